// The file-system seam over POSIX, for the native build and its tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "installation/file_system.h"

namespace installation {

namespace {

// Data is handed to the kernel in blocks of this size rather than piece by piece.

class Descriptor {
 public:
  // Owns one descriptor. close marks it -1, so the destructor's close after an explicit one does
  // nothing.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}

  std::size_t read(void* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd_.get(), static_cast<char*>(buffer) + done, size - done);
      // A read interrupted by a signal is retried rather than taken as the end.
      if (got < 0 && errno == EINTR) continue;
      // A 0 (end) or any other error stops the loop; the bytes gathered so far are returned.
      if (got <= 0) break;
      // A regular file reads short only at its end: no second call to learn that.
      const bool at_end = static_cast<std::size_t>(got) < size - done;
      done += static_cast<std::size_t>(got);
      if (at_end) break;
    }
    return done;
  }

  bool seek(std::int64_t offset, Origin origin) override {
    const int whence = origin == Origin::kBegin ? SEEK_SET : origin == Origin::kCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_.get(), static_cast<off_t>(offset), whence) >= 0;
  }

  // lseek's -1 on failure matches tell's contract.
  std::int64_t tell() override { return ::lseek(fd_.get(), 0, SEEK_CUR); }

 private:
  Descriptor fd_;
};

class PosixOutputFile : public BufferedOutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}

  bool set_times(const FileTimes& times) override {
    // Held-back bytes are written first, because a later write would reset the modification time
    // just set.
    if (!flush()) return false;
    timespec values[2];
    set_time(values[0], times.access);
    set_time(values[1], times.modification);
    return ::futimens(fd_.get(), values) == 0;
  }

  // Flushes to the kernel, then calls fsync only when `to_disk` is set.
  bool sync(bool to_disk) override { return flush() && (!to_disk || ::fsync(fd_.get()) == 0); }

  bool close() override {
    const bool flushed = flush();
    // The descriptor is closed even when the flush failed, so it is never left open.
    return fd_.close() && flushed;
  }

 private:
  static void set_time(timespec& value, const std::optional<std::int64_t>& seconds) {
    value.tv_sec = seconds ? static_cast<time_t>(*seconds) : 0;
    // UTIME_OMIT leaves an absent time as it is. The creation time has no place in futimens and is
    // dropped.
    value.tv_nsec = seconds ? 0 : UTIME_OMIT;
  }

  bool write_through(const char* bytes, std::size_t size) override {
    while (size > 0) {
      const ssize_t put = ::write(fd_.get(), bytes, size);
      if (put < 0 && errno == EINTR) continue;
      // A write that puts 0 bytes counts as a failure, so the loop cannot spin.
      if (put <= 0) return false;
      bytes += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  Descriptor fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  char separator() const override { return '/'; }

  bool exists(const vx::Text& path) override {
    struct stat info;
    // lstat: a dangling link still counts as something at the path.
    return ::lstat(path.c_str(), &info) == 0;
  }

  bool is_directory(const vx::Text& path) override {
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool is_file(const vx::Text& path) override {
    struct stat info;
    // Anything that is not a folder passes, a device or a socket too.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }

  bool is_link(const vx::Text& path) override {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  // The 0777 mode is reduced by the process's umask.
  bool make_directory(const vx::Text& path) override { return ::mkdir(path.c_str(), 0777) == 0; }

  void set_normal(const vx::Text& path) override {
    // lstat, and only files and folders: a link in the target must not lend its target's
    // permissions to the extraction.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return;
    // Only the owner's write bit is added, and only when it is missing; the other permission bits
    // are kept.
    if ((info.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
  }

  std::unique_ptr<InputFile> open_for_reading(const vx::Text& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixInputFile>(fd);
  }

  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<OutputFile>& file) override {
    // O_EXCL with O_NOFOLLOW refuses any name already there, a link too, with EEXIST, which maps
    // to kExists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
    file = std::make_unique<PosixOutputFile>(fd);
    return CreateResult::kCreated;
  }

  bool replace_file(const vx::Text& source, const vx::Text& destination) override {
    // rename replaces the destination in one step, but only within one file system.
    return ::rename(source.c_str(), destination.c_str()) == 0;
  }

  // Gone too when a level on the way is missing or is no folder (as Windows' path not found).
  bool remove_file(const vx::Text& path) override {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
  }

  // Deleting a name takes writing its folder.
  bool can_remove(const vx::Text& path) override {
    struct stat status;
    const vx::Text::size_type cut = path.find_last_of('/');
    // For "a/b" the folder is "a", for "/x" it is "/", and for "x" it is ".".
    const vx::Text folder = cut == vx::Text::npos ? vx::Text(".") : cut == 0 ? vx::Text("/") : path.substr(0, cut);
    // The folder needs write and search permission for the name to be unlinked.
    return ::lstat(path.c_str(), &status) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
  }

  bool sync_and_close(std::vector<std::unique_ptr<OutputFile>>& files) override {
    return sync_and_close_side_by_side(files);
  }

  // rmdir fails on a folder that holds anything; the failure is ignored.
  void remove_directory(const vx::Text& path) override { ::rmdir(path.c_str()); }
};

}  // namespace

FileSystem& platform_file_system() {
  // Built on the first call and shared by every later one.
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace installation
