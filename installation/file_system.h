// The file-system work of the archive extraction behind a narrow interface: POSIX natively
// (posix_file_system.cpp), the Win32 API on Windows (win/win_file_system.cpp, which reads
// the GBK bytes through code page 936). Paths are GBK byte strings; nothing here
// normalises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shared/text.h"

namespace installation {

// File times as Unix seconds (UTC). An absent time is left as the system set it.
struct FileTimes {
  std::optional<std::int64_t> creation;
  std::optional<std::int64_t> access;
  std::optional<std::int64_t> modification;
};

// A file open for reading (the archive). Closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; fewer only at the end of the file or on an error.
  virtual std::size_t read(void* buffer, std::size_t size) = 0;
  enum class Origin { kBegin, kCurrent, kEnd };
  // Moves the read position; false when the platform refuses (a position before the start).
  virtual bool seek(std::int64_t offset, Origin origin) = 0;
  // The read position, or -1 when it cannot be told.
  virtual std::int64_t tell() = 0;
};

// A newly created file open for writing, shared with nobody. Closed when destroyed; a file
// whose writes or close failed may hold anything and is for the caller to remove.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends `size` bytes (the implementation may hold them back until close()).
  virtual bool write(const void* data, std::size_t size) = 0;
  // Sets the file's times after the last write. The creation time is set where the platform
  // keeps one (Windows); elsewhere it is ignored.
  virtual bool set_times(const FileTimes& times) = 0;
  // Hands every byte written so far to the system, so that it outlives the end of the
  // process; with `to_disk`, also waits until the system has stored it on the disk (a power
  // cut keeps it). The file stays open.
  virtual bool sync(bool to_disk) = 0;
  // Writes what is held back and closes: true only when every byte reached the file.
  virtual bool close() = 0;
};

// An output file that gathers small writes into one system call per 256 KiB. A platform
// supplies the call that writes a run of bytes through; after a failed call every later
// write and flush fails.
class BufferedOutputFile : public OutputFile {
 public:
  bool write(const void* data, std::size_t size) final;

 protected:
  // Writes every byte, or returns false.
  virtual bool write_through(const char* bytes, std::size_t size) = 0;
  // Writes what is gathered; false when this or an earlier write failed.
  bool flush();

 private:
  bool write_counted(const char* bytes, std::size_t size);
  std::vector<char> buffer_;
  bool failed_ = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path separator of the platform: '\\' on Windows, '/' elsewhere.
  virtual char separator() const = 0;

  // Something (file, folder or link) is at the path.
  virtual bool exists(const vx::Text& path) = 0;
  // A folder is at the path.
  virtual bool is_directory(const vx::Text& path) = 0;
  // A file, not a folder, is at the path.
  virtual bool is_file(const vx::Text& path) = 0;
  // A link is at the path (a symbolic link; on Windows any reparse point, a junction too):
  // the path leads elsewhere than its folder.
  virtual bool is_link(const vx::Text& path) = 0;
  // Creates one folder whose parent exists; false when it was not created.
  virtual bool make_directory(const vx::Text& path) = 0;
  // Makes an existing file or folder an ordinary one that can be written, replaced and
  // deleted (FILE_ATTRIBUTE_NORMAL on Windows, the owner's write bit elsewhere). Never
  // follows a link. Nothing happens when nothing is at the path.
  virtual void set_normal(const vx::Text& path) = 0;

  // Opens an existing file for reading; null when it cannot be opened.
  virtual std::unique_ptr<InputFile> open_for_reading(const vx::Text& path) = 0;

  enum class CreateResult { kCreated, kExists, kFailed };
  // Creates a new empty file, shared with nobody, only when nothing is at the path yet:
  // kExists leaves what is there untouched, kFailed covers every other refusal (a missing
  // folder on the way, no permission). `file` is set only for kCreated.
  virtual CreateResult create_new_file(const vx::Text& path, std::unique_ptr<OutputFile>& file) = 0;

  // Puts the closed file `source` in the place of `destination`, in one step, replacing a
  // file that is there. On failure both stay as they were. Every installation of an
  // extracted file goes through here.
  virtual bool replace_file(const vx::Text& source, const vx::Text& destination) = 0;

  // Stores every file on the disk (OutputFile::sync(true)) and closes it; true when all
  // were. A platform may flush them side by side; this one does them in turn.
  virtual bool sync_and_close(std::vector<std::unique_ptr<OutputFile>>& files);

  // Deletes a file; nothing happens when it is not there. True when no file is at the path
  // afterwards, told by the deletion itself: asking again for a name that is gone costs
  // Wine a look through the whole folder.
  virtual bool remove_file(const vx::Text& path) = 0;
  // The file could be deleted by this process now: the folder lets it go and nobody holds it
  // open without sharing its deletion. Changes nothing. (A running program's file passes on
  // Windows, and its deletion still fails.)
  virtual bool can_remove(const vx::Text& path) = 0;

 protected:
  // sync_and_close with the files flushed side by side, on a few threads: a disk takes many
  // flushes at once in about the time of one.
  static bool sync_and_close_side_by_side(std::vector<std::unique_ptr<OutputFile>>& files);

 public:
  // Deletes an empty folder; nothing happens when it is not there or holds anything.
  virtual void remove_directory(const vx::Text& path) = 0;
};

// Deletes the file at `path`, a read-only one too (made ordinary when a plain deletion is
// refused); true when no file is there afterwards.
bool delete_file(FileSystem& fs, const vx::Text& path);

// The file system of the platform the program was built for.
FileSystem& platform_file_system();

}  // namespace installation
