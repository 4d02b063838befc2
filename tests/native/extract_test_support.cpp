/*
 * Gives each test its own temporary folder, writes an archive there and extracts it into
 * `target_`, recording every progress percent reported. `snapshot` turns a folder tree into a map
 * of relative paths so tests can compare whole trees. `outside_target` uses that map to prove
 * nothing outside `target/` changed. `SetUp` must run before `extract`, and `TearDown` deletes
 * everything under `root_`.
 */
#include "tests/native/extract_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace extracttest {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// `lstat` does not follow links, so a dangling symlink still counts as existing; `is_directory`
// uses `stat` and follows them.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    // A symlink to a folder is also reported as a directory, so it maps to "<dir>".
    entries[relative] = item.is_directory() ? "<dir>" : read_file(item.path().string());
  }
  return entries;
}

Outcome run_extract(const std::string& archive, const std::string& target, installation::FileSystem* fs,
                    const std::optional<installation::Version>& release, installation::Registration* registration) {
  Outcome outcome;
  // Percents are appended in the order they arrive, so `events.back()` is the last one reported.
  const auto record = [&outcome](int percent) { outcome.events.push_back(percent); };
  outcome.result = fs != nullptr ? updater::extract_archive(*fs, archive, target, record, release, registration)
                                 : updater::extract_archive(archive, target, record, release, registration);
  return outcome;
}

void ScratchTest::SetUp() {
  // `mkdtemp` overwrites the trailing XXXXXX in place, which is why it gets the string's own
  // writable buffer.
  std::string pattern = ::testing::TempDir() + "vx-extract-XXXXXX";
  ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
  root_ = pattern;
  sandbox_ = root_ + "/sandbox";
  archive_ = sandbox_ + "/archive.zip";
  target_ = sandbox_ + "/target";
  fs::create_directories(sandbox_ + "/outside");
  fs::create_directories(target_);
  write_file(sandbox_ + "/outside/keep.txt", "must stay");
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  // The `error_code` overload keeps clean-up from throwing when `root_` is already gone.
  fs::remove_all(root_, ignored);
}

Outcome ScratchTest::extract(const std::vector<ziptest::Entry>& entries, installation::FileSystem* fs,
                             const std::optional<installation::Version>& release,
                             installation::Registration* registration) {
  return extract_bytes(ziptest::build(entries), fs, release, registration);
}

Outcome ScratchTest::extract_bytes(const std::string& archive_bytes, installation::FileSystem* fs,
                                   const std::optional<installation::Version>& release,
                                   installation::Registration* registration) {
  write_file(archive_, archive_bytes);
  return run_extract(archive_, target_, fs, release, registration);
}

std::map<std::string, std::string> ScratchTest::outside_target() const {
  std::map<std::string, std::string> entries = snapshot(root_);
  entries.erase("sandbox/archive.zip");
  for (auto item = entries.begin(); item != entries.end();) {
    // The prefix check uses the trailing slash, so "sandbox/target/a" is dropped but
    // "sandbox/targetx" is kept.
    const bool in_target = item->first == "sandbox/target" || item->first.rfind("sandbox/target/", 0) == 0;
    // `erase` returns the following iterator, which keeps the loop valid while removing entries.
    item = in_target ? entries.erase(item) : std::next(item);
  }
  return entries;
}

}  // namespace extracttest
