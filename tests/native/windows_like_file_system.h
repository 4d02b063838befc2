// A file system for tests: the platform's, behaving as Windows does where the updater meets
// it (names compared as Windows compares them, running programs, files in use), with a full
// disk and a killed process on purpose. Portable: the native tests and the Windows tests use
// it alike.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "installation/file_system.h"

namespace extracttest {

// The real file system, behaving as Windows does where the tests need it, with faults on
// purpose. Paths in the sets are full paths.
//
// A name finds the file of the same vx::windows_name_key: "FIRST.TXT" opens, replaces and
// removes "first.txt", and a file cannot be made beside another of the same key. On Windows
// the platform does this itself; elsewhere each level of a path is looked up in its folder.
class WindowsLikeFileSystem : public installation::FileSystem {
 public:
  // Programs running from these files: they can be renamed (the mark moves with them) but not
  // replaced or deleted.
  std::set<std::string> running;
  // Files another program holds open without sharing: not opened, renamed, replaced or deleted.
  std::set<std::string> locked;
  // A full disk: the writes fail once this many bytes were written in all.
  std::optional<std::size_t> disk_bytes;
  // The process ends at this changing step (1 for the first): the step is not taken, a write
  // then puts only half its bytes to the file, and nothing later has any effect. Reads go on.
  std::optional<int> kill_at;
  int steps = 0;  // changing steps taken or attempted
  bool killed = false;

  char separator() const override { return real_.separator(); }
  bool exists(const vx::Text& path) override { return real_.exists(found(path)); }
  bool is_directory(const vx::Text& path) override { return real_.is_directory(found(path)); }
  bool is_file(const vx::Text& path) override { return real_.is_file(found(path)); }
  bool is_link(const vx::Text& path) override { return real_.is_link(found(path)); }
  bool make_directory(const vx::Text& path) override;
  void set_normal(const vx::Text& path) override;
  std::unique_ptr<installation::InputFile> open_for_reading(const vx::Text& path) override;
  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<installation::OutputFile>& file) override;
  bool replace_file(const vx::Text& source, const vx::Text& destination) override;
  bool remove_file(const vx::Text& path) override;
  bool can_remove(const vx::Text& path) override;
  void remove_directory(const vx::Text& path) override;

  // Counts a changing step; false when the process is dead by now.
  bool step();
  // Bytes written in all.
  std::size_t written() const { return written_; }
  // How many of `size` bytes a write may put to the file (the disk and the kill decide).
  std::size_t room(std::size_t size, bool& whole);

  // The path of the file or folder Windows would find for `path`: each level as it is named
  // on disk when one of its folder's names has the same key; the rest as given.
  vx::Text found(const vx::Text& path) const;

 private:
  // `path` is marked in `marks` (compared as Windows compares names).
  bool marked(const std::set<std::string>& marks, const vx::Text& path) const;

  installation::FileSystem& real_ = installation::platform_file_system();
  std::size_t written_ = 0;
};

}  // namespace extracttest
