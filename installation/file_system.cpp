/*
 * Gathers small writes in a buffer of up to 256 KiB and hands them to write_through. The first
 * failure is remembered, so every later write or flush fails at once. Also deletes a file with one
 * retry after set_normal, and syncs and closes a batch of files, either one by one or on up to
 * eight threads.
 */
#include "installation/file_system.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace installation {

namespace {
constexpr std::size_t kWriteBufferBytes = 256 * 1024;
}  // namespace

bool BufferedOutputFile::write(const void* data, std::size_t size) {
  if (failed_) return false;
  const char* bytes = static_cast<const char*>(data);
  // Example: with 200 KiB buffered, a 100 KiB write first flushes the 200 KiB and then buffers the
  // 100 KiB.
  if (buffer_.size() + size > kWriteBufferBytes && !flush()) return false;
  // The flush above has already emptied the buffer, so a large block bypasses it without
  // reordering bytes.
  if (size >= kWriteBufferBytes) return write_counted(bytes, size);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool BufferedOutputFile::flush() {
  if (failed_) return false;
  // The buffer is cleared even when the write fails; failed_ then blocks further output.
  const bool written = write_counted(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

bool BufferedOutputFile::write_counted(const char* bytes, std::size_t size) {
  // An empty buffer never reaches write_through.
  if (size > 0 && !write_through(bytes, size)) failed_ = true;
  return !failed_;
}

bool delete_file(FileSystem& fs, const vx::Text& path) {
  if (fs.remove_file(path)) return true;
  fs.set_normal(path);
  return fs.remove_file(path);
}

bool FileSystem::sync_and_close(std::vector<std::unique_ptr<OutputFile>>& files) {
  bool all = true;
  // Putting all last keeps every file handled after an earlier one failed.
  for (std::unique_ptr<OutputFile>& file : files) all = file->sync(true) && file->close() && all;
  return all;
}

bool FileSystem::sync_and_close_side_by_side(std::vector<std::unique_ptr<OutputFile>>& files) {
  constexpr std::size_t kFlushingThreads = 8;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> all{true};
  const auto flush_some = [&] {
    // The atomic post-increment gives each index to exactly one thread.
    for (std::size_t i; (i = next++) < files.size();) {
      if (!(files[i]->sync(true) && files[i]->close())) all = false;
    }
  };
  std::vector<std::thread> threads;
  // The calling thread also works, so extra threads start at 1. Three files give two extra
  // threads, and zero files give none.
  for (std::size_t t = 1; t < std::min(kFlushingThreads, files.size()); ++t) threads.emplace_back(flush_some);
  flush_some();
  for (std::thread& thread : threads) thread.join();
  return all;
}

}  // namespace installation
