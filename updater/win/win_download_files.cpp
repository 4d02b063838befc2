#include "updater/win/win_download_files.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace updater::win {

std::int64_t SystemClock::now_seconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER value;
  value.LowPart = now.dwLowDateTime;
  value.HighPart = now.dwHighDateTime;
  return static_cast<std::int64_t>(value.QuadPart / 10000000ULL);
}

std::uint32_t SystemClock::tick_count() { return GetTickCount(); }

Text WindowsFiles::environment(const Text& name) {
  char value[MAX_PATH * 2] = {};
  DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
  return length > 0 && length < sizeof value ? Text(value, length) : Text();
}

std::int64_t WindowsFiles::size(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// Files are read and written in pieces of this size: large enough that the platform calls
// cost little, small enough that a 512 MiB archive never needs more memory.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// Appends through a buffer, one WriteFile per piece instead of one per 512-byte chunk, on a
// thread of its own: the disk takes a piece while the routine reads and hashes the next. A
// file that could not be opened, or a write that did not take every byte, fails the file for
// good; the append that hears of it may come a piece later.
class BufferedAppendFile : public AppendFile {
 public:
  explicit BufferedAppendFile(HANDLE file) : file_(file), good_(file != INVALID_HANDLE_VALUE) {
    filling_.reserve(kPieceBytes);
    if (good_) writer_ = std::thread(&BufferedAppendFile::write_pieces, this);
  }
  ~BufferedAppendFile() override { close(); }
  bool append(const std::uint8_t* data, std::size_t size) override {
    if (!good()) return false;
    filling_.insert(filling_.end(), data, data + size);
    if (filling_.size() >= kPieceBytes) hand_over();
    return good();
  }
  bool close() override {
    if (writer_.joinable()) {
      hand_over();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
      }
      changed_.notify_all();
      writer_.join();
    }
    if (file_ != INVALID_HANDLE_VALUE) {
      if (!CloseHandle(file_)) good_ = false;
      file_ = INVALID_HANDLE_VALUE;
    }
    return good_;
  }

 private:
  bool good() {
    std::lock_guard<std::mutex> lock(mutex_);
    return good_;
  }
  // Gives the filled buffer to the writer once it has taken the one before.
  void hand_over() {
    if (filling_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !has_full_; });
    full_.swap(filling_);
    has_full_ = true;
    filling_.clear();
    changed_.notify_all();
  }
  void write_pieces() {
    std::vector<std::uint8_t> piece;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return has_full_ || closing_; });
      if (!has_full_) return;
      piece.swap(full_);
      has_full_ = false;
      changed_.notify_all();
      const bool write = good_;
      lock.unlock();
      DWORD written = 0;
      const bool wrote = !write || (WriteFile(file_, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) &&
                                    written == piece.size());
      piece.clear();
      lock.lock();
      if (!wrote) good_ = false;
    }
  }

  HANDLE file_;
  std::vector<std::uint8_t> filling_;  // the routine's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> full_;  // handed over, not yet taken by the writer
  bool has_full_ = false, closing_ = false;
  bool good_;
  std::thread writer_;  // last: started once everything it reads is set
};

}  // namespace

std::unique_ptr<AppendFile> WindowsFiles::open_append(const Text& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return std::make_unique<BufferedAppendFile>(file);
}

std::int64_t WindowsFiles::read(const Text& path, DataWatcher& watcher) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::int64_t total = 0;
  DWORD got = 0;
  while (ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) && got > 0) {
    watcher.add(piece.data(), got);
    total += got;
  }
  CloseHandle(file);
  return total;
}

void WindowsFiles::remove(const Text& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

bool keep_file(const Text& from, const Text& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace updater::win
