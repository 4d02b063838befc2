// The file-system seam over the Win32 API: paths are GBK bytes, read through code page 936
// (vx::win::wide_from_gbk) whatever the system's ANSI code page, so a name is the same file
// on every system.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "shared/win/handle.h"
#include "shared/win/wide.h"
#include "installation/file_system.h"

namespace installation {

namespace {

// Data is handed to WriteFile in blocks of this size: every call into the system is costly
// (under Wine most of all), the 16 KiB pieces of the extraction are not.
// Between 1601-01-01 (FILETIME) and 1970-01-01 (Unix), in seconds.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600LL;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;
// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = 1u << 30;


// A file or folder by its own name: a link is opened itself, not what it leads to.
HANDLE open_unfollowed(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Where the system has the opened file, as a full path; empty when it cannot say.
std::wstring final_path(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

class WinInputFile : public InputFile {
 public:
  explicit WinInputFile(HANDLE handle) : handle_(handle) {}

  std::size_t read(void* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      DWORD got = 0;
      const DWORD wanted = static_cast<DWORD>(std::min(size - done, kLargestTransfer));
      if (!ReadFile(handle_.get(), static_cast<char*>(buffer) + done, wanted, &got, nullptr) || got == 0) break;
      done += got;
    }
    return done;
  }

  bool seek(std::int64_t offset, Origin origin) override {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    const DWORD method = origin == Origin::kBegin ? FILE_BEGIN : origin == Origin::kCurrent ? FILE_CURRENT : FILE_END;
    return SetFilePointerEx(handle_.get(), distance, nullptr, method) != FALSE;
  }

  std::int64_t tell() override {
    LARGE_INTEGER zero, position;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle_.get(), zero, &position, FILE_CURRENT)) return -1;
    return position.QuadPart;
  }

 private:
  vx::win::FileHandle handle_;
};

class WinOutputFile : public BufferedOutputFile {
 public:
  explicit WinOutputFile(HANDLE handle) : handle_(handle) {}

  bool set_times(const FileTimes& times) override {
    if (!flush()) return false;
    FILETIME creation, access, modification;
    return SetFileTime(handle_.get(), to_file_time(times.creation, creation), to_file_time(times.access, access),
                       to_file_time(times.modification, modification)) != FALSE;
  }

  bool sync(bool to_disk) override { return flush() && (!to_disk || FlushFileBuffers(handle_.get()) != FALSE); }

  bool close() override {
    const bool flushed = flush();
    return handle_.close() && flushed;
  }

 private:
  // Null (left unchanged by SetFileTime) when the time is absent.
  static const FILETIME* to_file_time(const std::optional<std::int64_t>& seconds, FILETIME& value) {
    if (!seconds) return nullptr;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>((*seconds + kFileTimeEpochOffset) * kFileTimeTicksPerSecond);
    value.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    value.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return &value;
  }

  bool write_through(const char* bytes, std::size_t size) override {
    while (size > 0) {
      DWORD put = 0;
      const DWORD wanted = static_cast<DWORD>(std::min(size, kLargestTransfer));
      if (!WriteFile(handle_.get(), bytes, wanted, &put, nullptr) || put == 0) return false;
      bytes += put;
      size -= put;
    }
    return true;
  }

  vx::win::FileHandle handle_;
};

std::wstring wide(const vx::Text& path) { return vx::win::wide_from_gbk(path); }

DWORD attributes_of(const vx::Text& path) { return GetFileAttributesW(wide(path).c_str()); }

class WinFileSystem : public FileSystem {
 public:
  char separator() const override { return '\\'; }

  bool exists(const vx::Text& path) override { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

  bool is_directory(const vx::Text& path) override {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool is_file(const vx::Text& path) override {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  // A junction, a symbolic link or any other reparse point, judged on the name itself
  // (opened without following it), and any name whose file the system finds elsewhere than
  // in the folder the name is in: Wine follows a Unix symbolic link to a file even so and
  // shows no reparse point, but the final path of what it opened names the target. A name
  // that cannot be judged counts as a link, which is left alone.
  bool is_link(const vx::Text& path) override {
    const std::wstring name = wide(path);
    const std::wstring::size_type cut = name.find_last_of(L'\\');
    vx::win::FileHandle file(open_unfollowed(name));
    if (file.get() == INVALID_HANDLE_VALUE) return false;  // nothing there, nothing to follow
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) return true;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    if (cut == std::wstring::npos) return true;
    // "C:\\x" is in "C:\\", not in "C:" (the current folder of the drive).
    vx::win::FileHandle folder(open_unfollowed(name.substr(0, cut == 2 ? cut + 1 : cut)));
    const std::wstring found = final_path(file.get()), in = final_path(folder.get());
    if (found.empty() || in.empty()) return true;
    const std::wstring expected = in + (in.back() == L'\\' ? L"" : L"\\") + name.substr(cut + 1);
    return CompareStringOrdinal(found.c_str(), static_cast<int>(found.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
  }

  bool make_directory(const vx::Text& path) override { return CreateDirectoryW(wide(path).c_str(), nullptr) != FALSE; }

  void set_normal(const vx::Text& path) override { SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL); }

  std::unique_ptr<InputFile> open_for_reading(const vx::Text& path) override {
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WinInputFile>(handle);
  }

  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<OutputFile>& file) override {
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::kExists : CreateResult::kFailed;
    }
    file = std::make_unique<WinOutputFile>(handle);
    return CreateResult::kCreated;
  }

  bool replace_file(const vx::Text& source, const vx::Text& destination) override {
    return MoveFileExW(wide(source).c_str(), wide(destination).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }

  bool remove_file(const vx::Text& path) override {
    if (DeleteFileW(wide(path).c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  // Opened for deletion (not followed when a link) beside every other holder: fails when one
  // does not share deletion, or when the file or its folder denies it.
  bool can_remove(const vx::Text& path) override {
    vx::win::FileHandle file(CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.get() != INVALID_HANDLE_VALUE;
  }

  bool sync_and_close(std::vector<std::unique_ptr<OutputFile>>& files) override {
    return sync_and_close_side_by_side(files);
  }

  void remove_directory(const vx::Text& path) override { RemoveDirectoryW(wide(path).c_str()); }
};

}  // namespace

FileSystem& platform_file_system() {
  static WinFileSystem file_system;
  return file_system;
}

}  // namespace installation
