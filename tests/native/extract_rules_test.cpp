// The portable rules under the extraction: which names stay inside the target, how entry
// names become paths, directory flags, entry times and progress figures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "updater/archive_paths.h"
#include "updater/entry_times.h"
#include "updater/extract.h"
#include "tests/native/zip_writer.h"

namespace {

TEST(ExtractPaths, NamesThatStayInsideTheTarget) {
  const char* const safe[] = {
      "a.txt", "dir/", "dir/sub/file", "a/../b.txt", "a/b/../../c.txt", "./a.txt", "a/./b", "a//b", "a..b",
      "..a", "a..", "...a/..", "a\\..\\b", "", ".", "./", "\xCA\xFD\xBE\xDD/\xCB\xB5\xC3\xF7.txt",
      "\x81\\/..",      // 乗 then up: back at the top, whichever way the 0x5C byte is read
      "1:x", "a/C:x",   // a colon after the first place is no drive
  };
  for (const char* name : safe) EXPECT_TRUE(updater::is_safe_entry_name(name)) << name;
}

TEST(ExtractPaths, NamesThatWouldLeaveTheTarget) {
  const char* const unsafe[] = {
      "..", "../", "../a", "..\\a", "a/../..", "a/../../b", "a\\..\\..\\b", "a/..\\..\\b", "./../a",
      "/a", "/", "\\a", "\\\\server\\share\\a", "//server/share/a", "C:\\a", "C:a", "c:/a", "Z:", "C:",
      "a\\b/../../c",       // POSIX reads "a\b" as one name
      "\x81\\a\x81\\b\\..\\..\\c",  // only Windows reads each 乗 as one character: "乗a乗b" climbs out
      "a/.. /../b", "a/ ../../b", "a/.../../b", "....", "a/. ./../b",
  };
  for (const char* name : unsafe) EXPECT_FALSE(updater::is_safe_entry_name(name)) << name;
}

TEST(ExtractPaths, OutputPathJoinsTargetAndNameWithThePlatformSeparator) {
  const struct {
    std::string target, name;
    char separator;
    std::string path;
  } cases[] = {
      {"/t", "a/b.txt", '/', "/t/a/b.txt"},
      {"/t/", "a/b.txt", '/', "/t/a/b.txt"},
      {"/t", "a\\b.txt", '/', "/t/a\\b.txt"},
      {"C:\\t", "a/b/c.txt", '\\', "C:\\t\\a\\b\\c.txt"},
      {"C:\\t\\", "a/", '\\', "C:\\t\\a\\"},
      {"C:\\t", "a\\b", '\\', "C:\\t\\a\\b"},
      // A target ending in 乗 ends in a character, not a separator.
      {"C:\\\x81\\", "a", '\\', "C:\\\x81\\\\a"},
      {"C:\\\x81\\\\", "a", '\\', "C:\\\x81\\\\a"},
      {"/t", "\xCA\xFD/\xCB\xB5", '/', "/t/\xCA\xFD/\xCB\xB5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updater::output_path(c.target, c.name, c.separator), c.path) << c.target << " + " << c.name;
  }
}

TEST(ExtractPaths, ParentPath) {
  const struct {
    std::string path;
    char separator;
    std::string parent;
  } cases[] = {
      {"/a/b", '/', "/a"}, {"/a/b/", '/', "/a"}, {"/a", '/', "/"}, {"/", '/', ""}, {"a", '/', ""},
      {"a//b", '/', "a"},  {"C:\\a\\b", '\\', "C:\\a"}, {"C:\\a", '\\', "C:"}, {"C:", '\\', ""},
      {"C:\\\x81\\", '\\', "C:"},  // the last '\' belongs to 乗
  };
  for (const auto& c : cases) EXPECT_EQ(updater::parent_path(c.path, c.separator), c.parent) << c.path;
}

// Folders as a Windows file system sees them, recorded.
class RecordedFolders : public updater::FileSystem {
 public:
  std::set<std::string> folders{"C:", "C:\\existing"};
  std::vector<std::string> made;
  bool refuse = false;

  char separator() const override { return '\\'; }
  bool exists(const vx::Text& path) override { return folders.count(path) > 0; }
  bool is_directory(const vx::Text& path) override { return folders.count(path) > 0; }
  bool is_file(const vx::Text&) override { return false; }
  bool make_directory(const vx::Text& path) override {
    if (refuse) return false;
    made.push_back(path);
    folders.insert(path);
    return true;
  }
  void set_normal(const vx::Text&) override {}
  std::unique_ptr<updater::InputFile> open_for_reading(const vx::Text&) override { return nullptr; }
  CreateResult create_new_file(const vx::Text&, std::unique_ptr<updater::OutputFile>&) override {
    return CreateResult::kFailed;
  }
  bool replace_file(const vx::Text&, const vx::Text&) override { return false; }
  void remove_file(const vx::Text&) override {}
  void remove_directory(const vx::Text&) override {}
};

TEST(ExtractPaths, CreateDirectoriesMakesTheMissingLevelsTopDown) {
  RecordedFolders fs;
  EXPECT_TRUE(updater::create_directories(fs, "C:\\existing\\a\\\x81\\\\c\\"));
  EXPECT_EQ(fs.made, (std::vector<std::string>{"C:\\existing\\a", "C:\\existing\\a\\\x81\\", "C:\\existing\\a\\\x81\\\\c"}));
  fs.made.clear();
  EXPECT_TRUE(updater::create_directories(fs, "C:\\existing"));
  EXPECT_TRUE(fs.made.empty());
  fs.refuse = true;
  EXPECT_FALSE(updater::create_directories(fs, "C:\\other\\x"));
}

TEST(ExtractPaths, DirectoryEntryByDosBitOrUnixFileType) {
  const struct {
    std::uint32_t attributes;
    bool directory;
  } cases[] = {
      {0x10, true},           {ziptest::kUnixDirectory, true}, {0040700u << 16 | 0x10, true},
      {0, false},             {0x20, false},                   {0x01, false},  // archive, read-only
      {ziptest::kUnixFile, false},
      {0120777u << 16, false},  // symbolic link
      {0140755u << 16, false},  // socket: carries the S_IFDIR bit, but is no folder
      {0060644u << 16, false},  // block device, the same
  };
  for (const auto& c : cases) EXPECT_EQ(updater::is_directory_entry(c.attributes), c.directory) << std::oct << c.attributes;
}

constexpr std::uint32_t dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
         static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
         static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second / 2);
}

TEST(ExtractTimes, DosFieldsReadAsUtcWithoutTimeZone) {
  const struct {
    std::uint32_t dos;
    std::optional<std::int64_t> unix_seconds;
  } cases[] = {
      {dos(1980, 1, 1, 0, 0, 0), 315532800},
      {dos(2019, 5, 17, 13, 45, 30), 1558100730},
      {dos(2000, 2, 29, 23, 59, 58), 951868798},
      {dos(2038, 1, 19, 3, 14, 8), 2147483648LL},  // past the signed 32-bit range
      {dos(2107, 12, 31, 23, 59, 58), 4354819198LL},
      {dos(2001, 2, 29, 0, 0, 0), std::nullopt},
      {dos(2019, 4, 31, 0, 0, 0), std::nullopt},
      {dos(2019, 0, 1, 0, 0, 0), std::nullopt},
      {dos(2019, 13, 1, 0, 0, 0), std::nullopt},
      {dos(2019, 1, 0, 0, 0, 0), std::nullopt},
      {dos(2019, 1, 1, 24, 0, 0), std::nullopt},
      {dos(2019, 1, 1, 0, 60, 0), std::nullopt},
      {dos(2019, 1, 1, 0, 0, 60), std::nullopt},
      {0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::dos_time_to_unix(c.dos), c.unix_seconds) << std::hex << c.dos;
}

vx::Bytes bytes(const std::string& text) { return vx::Bytes(text.begin(), text.end()); }

TEST(ExtractTimes, ExtendedTimestampTakesTheTimesItsFlagsAnnounce) {
  using Times = std::vector<std::optional<std::int64_t>>;  // modification, access, creation
  const std::string other_block("\x0a\x00\x04\x00wxyz", 8);
  const struct {
    const char* what;
    std::string extra;
    Times times;
  } cases[] = {
      {"none", "", {std::nullopt, std::nullopt, std::nullopt}},
      {"modification", ziptest::extended_timestamp(1, {100}), {100, std::nullopt, std::nullopt}},
      {"access alone comes first", ziptest::extended_timestamp(2, {200}), {std::nullopt, 200, std::nullopt}},
      {"creation alone", ziptest::extended_timestamp(4, {300}), {std::nullopt, std::nullopt, 300}},
      {"all three in order", ziptest::extended_timestamp(7, {100, 200, 300}), {100, 200, 300}},
      {"modification and creation", ziptest::extended_timestamp(5, {100, 300}), {100, std::nullopt, 300}},
      {"signed", ziptest::extended_timestamp(1, {-5}), {-5, std::nullopt, std::nullopt}},
      {"flags announce more than the block holds (central form)", ziptest::extended_timestamp(7, {100}),
       {100, std::nullopt, std::nullopt}},
      {"higher flag bits are ignored", ziptest::extended_timestamp(0xF9, {100}), {100, std::nullopt, std::nullopt}},
      {"after another block", other_block + ziptest::extended_timestamp(3, {100, 200}), {100, 200, std::nullopt}},
      {"the first UT block counts",
       ziptest::extended_timestamp(1, {100}) + ziptest::extended_timestamp(1, {999}),
       {100, std::nullopt, std::nullopt}},
      {"block longer than the field", ziptest::extended_timestamp(1, {100}).substr(0, 7), {std::nullopt, std::nullopt, std::nullopt}},
      {"no flags byte", std::string("UT\x00\x00", 4), {std::nullopt, std::nullopt, std::nullopt}},
      {"three stray bytes", "UT\x05", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    const updater::FileTimes times = updater::extended_timestamp(bytes(c.extra));
    EXPECT_EQ((Times{times.modification, times.access, times.creation}), c.times) << c.what;
  }
}

TEST(ExtractTimes, EntryTimesAreDosReplacedByTheExtendedTimestamp) {
  const std::int64_t dos_seconds = 1558100730;
  updater::FileTimes times = updater::entry_times(dos(2019, 5, 17, 13, 45, 30), bytes(ziptest::extended_timestamp(2, {7})));
  EXPECT_EQ(times.modification, dos_seconds);
  EXPECT_EQ(times.access, 7);
  EXPECT_EQ(times.creation, dos_seconds);
  times = updater::entry_times(dos(2019, 0, 17, 13, 45, 30), bytes(ziptest::extended_timestamp(1, {7})));
  EXPECT_EQ(times.modification, 7);
  EXPECT_EQ(times.access, std::nullopt);
  EXPECT_EQ(times.creation, std::nullopt);
}

TEST(ExtractProgress, TruncatedPercentInDoublePrecision) {
  const struct {
    unsigned long long i, n;
    int percent;
  } cases[] = {
      {0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {0, 1, 0}, {1, 7, 14}, {6, 7, 85},
      {29, 100, 28},  // 29 / 100 * 100 is 28.999999999999996 in double
      {57, 100, 56},  // and 57 / 100 * 100 is 56.99999999999999
      {99999, 100000, 99},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::progress_percent(c.i, c.n), c.percent) << c.i << "/" << c.n;
}

}  // namespace
