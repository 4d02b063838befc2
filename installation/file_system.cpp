#include "installation/file_system.h"

namespace installation {

namespace {
constexpr std::size_t kWriteBufferBytes = 256 * 1024;
}  // namespace

bool BufferedOutputFile::write(const void* data, std::size_t size) {
  if (failed_) return false;
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size > kWriteBufferBytes && !flush()) return false;
  if (size >= kWriteBufferBytes) return write_counted(bytes, size);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool BufferedOutputFile::flush() {
  if (failed_) return false;
  const bool written = write_counted(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

bool BufferedOutputFile::write_counted(const char* bytes, std::size_t size) {
  if (size > 0 && !write_through(bytes, size)) failed_ = true;
  return !failed_;
}

}  // namespace installation
