// Shared pieces of the extraction tests: a scratch folder per test, file helpers, and a run
// of the extraction that records its progress events.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/native/recorded_registration.h"
#include "tests/native/windows_like_file_system.h"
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

struct Outcome {
  int result = 0;
  std::vector<int> events;
};

// With `release` and `registration`, as update.exe extracts a signed release (the entry shows it).
Outcome run_extract(const std::string& archive, const std::string& target, installation::FileSystem* fs = nullptr,
                    const std::optional<installation::Version>& release = std::nullopt,
                    installation::Registration* registration = nullptr);

// root/                       removed after the test
//   sandbox/archive.zip       the archive under test
//   sandbox/target/           where it is extracted
//   sandbox/outside/keep.txt  the canary: nothing may appear or change outside target/
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the archive and extracts it into target_.
  Outcome extract(const std::vector<ziptest::Entry>& entries, installation::FileSystem* fs = nullptr,
                  const std::optional<installation::Version>& release = std::nullopt,
                  installation::Registration* registration = nullptr);
  Outcome extract_bytes(const std::string& archive_bytes, installation::FileSystem* fs = nullptr,
                        const std::optional<installation::Version>& release = std::nullopt,
                        installation::Registration* registration = nullptr);
  // Everything below root_ except target/ and the archive.
  std::map<std::string, std::string> outside_target() const;

  std::string root_, sandbox_, archive_, target_;
  // The entry of the installation, and the registration that changes it.
  Entry entry_;
  RecordedRegistration registration_{entry_};
};

}  // namespace extracttest
