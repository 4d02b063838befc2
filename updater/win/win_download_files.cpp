#include "updater/win/win_download_files.h"

#include <windows.h>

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

// Appends through a buffer: one WriteFile per 64 KiB instead of one per 512-byte chunk. A
// file that could not be opened, or a write that did not take every byte, fails the file
// for good.
class BufferedAppendFile : public AppendFile {
 public:
  explicit BufferedAppendFile(HANDLE file) : file_(file), good_(file != INVALID_HANDLE_VALUE) { buffer_.reserve(kBuffer); }
  ~BufferedAppendFile() override { close(); }
  bool append(const std::uint8_t* data, std::size_t size) override {
    if (!good_) return false;
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() >= kBuffer) flush();
    return good_;
  }
  bool close() override {
    if (file_ != INVALID_HANDLE_VALUE) {
      flush();
      if (!CloseHandle(file_)) good_ = false;
      file_ = INVALID_HANDLE_VALUE;
    }
    return good_;
  }

 private:
  static constexpr std::size_t kBuffer = 1024 * 1024;
  void flush() {
    if (good_ && !buffer_.empty()) {
      DWORD written = 0;
      good_ = WriteFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written, nullptr) &&
              written == buffer_.size();
    }
    buffer_.clear();
  }
  HANDLE file_;
  bool good_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<AppendFile> WindowsFiles::open_append(const Text& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return std::make_unique<BufferedAppendFile>(file);
}

Bytes WindowsFiles::read_all(const Text& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Bytes bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    std::size_t at = 0;
    while (at < bytes.size() &&
           ReadFile(file, bytes.data() + at, static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 24)),
                    &got, nullptr) &&
           got > 0)
      at += got;
    bytes.resize(at);
  }
  CloseHandle(file);
  return bytes;
}

void WindowsFiles::remove(const Text& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

bool store_file(const Text& path, const Bytes& bytes) {
  // Beside the destination, so the rename stays within one directory.
  const Text part = path + ".part";
  HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::size_t at = 0;
  DWORD written = 0;
  while (at < bytes.size() &&
         WriteFile(file, bytes.data() + at, static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 24)),
                   &written, nullptr) &&
         written > 0)
    at += written;
  const bool complete = at == bytes.size() && FlushFileBuffers(file);
  const bool closed = CloseHandle(file) != FALSE;
  if (complete && closed && MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileA(part.c_str());
  return false;
}

}  // namespace updater::win
