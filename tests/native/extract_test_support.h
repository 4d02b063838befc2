// Shared pieces of the extraction tests: a scratch folder per test, file helpers, and a run
// of the extraction that records its progress events.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/extract.h"
#include "tests/native/zip_writer.h"

namespace extracttest {

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
bool is_directory(const std::string& path);

// Every file and folder below `root`, by relative path: a file maps to its content, a folder
// to "<dir>".
std::map<std::string, std::string> snapshot(const std::string& root);

// The real file system, behaving as Windows does where the tests need it, with faults on
// purpose. Paths in the sets are full paths.
class WindowsLikeFileSystem : public updater::FileSystem {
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
  bool exists(const vx::Text& path) override { return real_.exists(path); }
  bool is_directory(const vx::Text& path) override { return real_.is_directory(path); }
  bool is_file(const vx::Text& path) override { return real_.is_file(path); }
  bool make_directory(const vx::Text& path) override;
  void set_normal(const vx::Text& path) override;
  std::unique_ptr<updater::InputFile> open_for_reading(const vx::Text& path) override;
  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<updater::OutputFile>& file) override;
  bool replace_file(const vx::Text& source, const vx::Text& destination) override;
  void remove_file(const vx::Text& path) override;
  void remove_directory(const vx::Text& path) override;

  // Counts a changing step; false when the process is dead by now.
  bool step();
  // Bytes written in all.
  std::size_t written() const { return written_; }
  // How many of `size` bytes a write may put to the file (the disk and the kill decide).
  std::size_t room(std::size_t size, bool& whole);

 private:
  updater::FileSystem& real_ = updater::platform_file_system();
  std::size_t written_ = 0;
};

struct Outcome {
  int result = 0;
  std::vector<int> events;
};

Outcome run_extract(const std::string& archive, const std::string& target, updater::FileSystem* fs = nullptr);

// root/                       removed after the test
//   sandbox/archive.zip       the archive under test
//   sandbox/target/           where it is extracted
//   sandbox/outside/keep.txt  the canary: nothing may appear or change outside target/
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the archive and extracts it into target_.
  Outcome extract(const std::vector<ziptest::Entry>& entries, updater::FileSystem* fs = nullptr);
  Outcome extract_bytes(const std::string& archive_bytes, updater::FileSystem* fs = nullptr);
  // Everything below root_ except target/ and the archive.
  std::map<std::string, std::string> outside_target() const;

  std::string root_, sandbox_, archive_, target_;
};

}  // namespace extracttest
