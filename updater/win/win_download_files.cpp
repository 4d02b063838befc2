#include "updater/win/win_download_files.h"

#include <windows.h>

#include "shared/win/handle.h"
#include "updater/background_pieces.h"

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

// Appends in pieces, one WriteFile each instead of one per 512-byte chunk, on a thread of
// their own: the disk takes a piece while the routine reads and hashes the next. A file
// that could not be opened, or a write that did not take every byte, fails the file for
// good; the append that hears of it may come a piece later.
class BufferedAppendFile : public AppendFile {
 public:
  explicit BufferedAppendFile(HANDLE file)
      : file_(file), pieces_(kPieceBytes, [file](const std::uint8_t* data, std::size_t size) {
          DWORD written = 0;
          return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
        }) {}
  ~BufferedAppendFile() override { close(); }
  bool append(const std::uint8_t* data, std::size_t size) override { return file_ && pieces_.add(data, size); }
  bool close() override {
    const bool written = pieces_.finish() && file_;
    return file_.close() && written;
  }

 private:
  vx::win::FileHandle file_;
  BackgroundPieces pieces_;
};

}  // namespace

std::unique_ptr<AppendFile> WindowsFiles::open_append(const Text& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return std::make_unique<BufferedAppendFile>(file);
}

void WindowsFiles::remove(const Text& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

bool keep_file(const Text& from, const Text& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace updater::win
