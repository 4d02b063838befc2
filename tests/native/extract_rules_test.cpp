// The portable rules under the extraction: how entry names become paths and which are
// refused as Windows reads them, which entries clash, directory flags, entry times and
// progress figures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installation/entry_names.h"
#include "updater/entry_times.h"
#include "updater/extract.h"
#include "tests/native/zip_writer.h"

namespace {

// The destination is the name read as code page 936 reads it, with the platform's separator.
TEST(ExtractPaths, EntryDestinationReadsTheNameAsWindowsDoes) {
  const struct {
    std::string target, name;
    bool directory;
    char separator;
    std::string path;
  } cases[] = {
      {"/t", "a/b.txt", false, '/', "/t/a/b.txt"},
      {"/t/", "a/b.txt", false, '/', "/t/a/b.txt"},
      {"/t", "a\\b.txt", false, '/', "/t/a/b.txt"},  // Windows separates at '\' too
      {"C:\\t", "a/b/c.txt", false, '\\', "C:\\t\\a\\b\\c.txt"},
      {"C:\\t\\", "a/", true, '\\', "C:\\t\\a"},
      {"C:\\t", "a", true, '\\', "C:\\t\\a"},
      {"C:\\t", "a\\b", false, '\\', "C:\\t\\a\\b"},
      // 乗 (81 5C) stays one character: its second byte is no separator.
      {"C:\\t", "\x81\\/x.txt", false, '\\', "C:\\t\\\x81\\\\x.txt"},
      {"/t", "\x81\\.txt", false, '/', "/t/\x81\\.txt"},
      // A target ending in 乗 ends in a character, not a separator.
      {"C:\\\x81\\", "a", false, '\\', "C:\\\x81\\\\a"},
      {"/t", "\xCA\xFD/\xCB\xB5.txt", false, '/', "/t/\xCA\xFD/\xCB\xB5.txt"},
      {"C:\\t", "COMA/LPT10/CONX/CLOCK/.a/a..b/a b", false, '\\', "C:\\t\\COMA\\LPT10\\CONX\\CLOCK\\.a\\a..b\\a b"},
      // Near the short-name form but not of it: a base over eight bytes, an extension over
      // three, a second dot, no number, a letter after it, "~" as a GBK second byte (乛, 81 7E).
      {"/t", "ABCDEFGH~1.TXT/ABC~1.TXTX/A~1.B.C/A~.TXT/A~1B/\x81~1", false, '/',
       "/t/ABCDEFGH~1.TXT/ABC~1.TXTX/A~1.B.C/A~.TXT/A~1B/\x81~1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installation::entry_destination(c.target, c.name, c.directory, c.separator),
              c.path) << c.target << " + " << c.name;
  }
}

// Names Windows would read as something else than a plain path below the target, or could
// not create: refused under either separator, as file and as directory entry.
TEST(ExtractPaths, EntryDestinationRefusesNamesWindowsReadsOtherwise) {
  const std::string unsafe[] = {
      // leaving the target, or a dot part
      "..", "../a", "..\\a", "a/../b", "a/../..", "a\\..\\..\\b", "./a", "a/./b", ".", "a/.",
      // an empty part: root, UNC, doubled separator, empty name
      "", "/a", "\\a", "/", "\\\\server\\share\\a", "//server/share/a", "a//b", "a\\/b", "a/\\b",
      // drive, stream, forbidden characters, control bytes, a NUL inside the stored name
      "C:\\a", "C:a", "c:/a", "Z:", "a:b", "a/b:stream", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*", "a\tb", "a\x01", "\x1F",
      std::string("a\0b", 3), std::string("a\0", 2),
      // trailing dot or blank: Windows trims them, so "a." is "a" and ".. " is ".."
      "a.", "a ", "a./b", "a /b", ".. /x", "... /x", "....", "a/. /b",
      // devices, any case, any extension, a blank before the dot
      "CON", "con", "Con.txt", "PRN", "aux", "AUX.dll", "NUL", "nul.txt", "NUL .txt", "a/nul/b", "COM1", "com9.log",
      "LPT1", "lpt9.x.y", "CONIN$", "conout$", "x/CON", "con.d/x.txt", "COM0", "lpt0.txt", "CLOCK$", "config$.x",
      // a lead byte whose partner is no second byte: lead + '/' hides the separator from a
      // byte-wise check, but Windows sees one character (or none)
      "\x81/b/../../x", "\x81/b", "a\x81", "\x81", "\xFE\x7F", "\x81\x1F", "a/\xCA",
      // a pair code page 936 leaves undefined (user-defined areas, gaps): Windows reads it as
      // another character, the same for many
      "\xAA\xA1.txt", "\xA2\xA0", "a/\xFE\xFE/b",
      // the form of an 8.3 short name: it may be another file's second name
      "ABCDEF~1.TXT", "abcdef~1.txt", "FIRST~1.TXT", "A~1", "~1", "A~12345.T", "PROGRA~1/x.txt", "\xCA\xFD~2.txt",
  };
  for (const std::string& name : unsafe) {
    for (const char separator : {'\\', '/'}) {
      for (const bool directory : {false, true}) {
        EXPECT_EQ(installation::entry_destination(separator == '\\' ? "C:\\t" : "/t", name, directory, separator),
                  std::nullopt)
            << "[" << name << "] separator " << separator << (directory ? " directory" : " file");
      }
    }
  }
}

TEST(ExtractPaths, TrailingSeparatorOnlyOnADirectoryEntry) {
  EXPECT_EQ(installation::entry_destination("/t", "d/", true, '/'), "/t/d");
  EXPECT_EQ(installation::entry_destination("/t", "d\\", true, '/'), "/t/d");
  EXPECT_EQ(installation::entry_destination("/t", "d/", false, '/'), std::nullopt);
  EXPECT_EQ(installation::entry_destination("/t", "d//", true, '/'), std::nullopt);
}

// MAX_PATH for the ANSI functions, counted in characters (a GBK character is one), the target
// included; a file keeps room for the names made beside it, a folder for CreateDirectoryA's
// 8.3 name.
TEST(ExtractPaths, EntryDestinationFitsTheAnsiPathLimit) {
  const std::string target = "C:\\run";  // 6 characters, then the separator
  const auto name_of = [](std::size_t characters, const std::string& unit) {
    std::string name;
    for (std::size_t i = 0; i < characters; ++i) name += unit;
    return name;
  };
  const std::size_t file_room = installation::kMaxPathChars - 1 - installation::kBesideNameRoom - 7;
  const std::size_t folder_room = installation::kMaxDirectoryPathChars - 1 - 7;
  for (const std::string& unit : {std::string("a"), std::string("\xCA\xFD")}) {
    EXPECT_TRUE(installation::entry_destination(target, name_of(file_room, unit), false, '\\')) << unit;
    EXPECT_FALSE(installation::entry_destination(target, name_of(file_room + 1, unit), false, '\\')) << unit;
    EXPECT_TRUE(installation::entry_destination(target, name_of(folder_room, unit), true, '\\')) << unit;
    EXPECT_FALSE(installation::entry_destination(target, name_of(folder_room + 1, unit), true, '\\')) << unit;
  }
  // The target counts: the same name below a longer target no longer fits.
  EXPECT_FALSE(installation::entry_destination(target + "x", name_of(file_room, "a"), false, '\\'));
}

// Places of one archive's entries, as Windows finds them.
TEST(ExtractPaths, EntryPlacesRefuseTheSamePlaceTwiceAndFileFolderClashes) {
  struct Place {
    std::string destination;
    bool directory;
  };
  const struct {
    const char* what;
    std::vector<Place> places;
    bool accepted;
  } cases[] = {
      {"distinct files and folders", {{"C:\\t\\d", true}, {"C:\\t\\d\\a", false}, {"C:\\t\\b", false}}, true},
      {"a folder twice", {{"C:\\t\\d", true}, {"C:\\t\\D", true}}, true},
      {"a folder after a file below it", {{"C:\\t\\d\\a", false}, {"C:\\t\\d", true}}, true},
      {"the same file twice", {{"C:\\t\\a.txt", false}, {"C:\\t\\a.txt", false}}, false},
      {"the same file in another case", {{"C:\\t\\Read.ME", false}, {"C:\\t\\rEAD.me", false}}, false},
      {"a folder name in another case", {{"C:\\t\\Sub\\a", false}, {"C:\\t\\SUB\\A", false}}, false},
      {"a file, then a folder of that name", {{"C:\\t\\x", false}, {"C:\\t\\X", true}}, false},
      {"a folder, then a file of that name", {{"C:\\t\\x", true}, {"C:\\t\\x", false}}, false},
      {"a file, then an entry below it", {{"C:\\t\\x", false}, {"C:\\t\\x\\y", false}}, false},
      {"an entry below, then a file of the folder's name", {{"C:\\t\\x\\y", false}, {"C:\\t\\X", false}}, false},
      // GBK characters compare as they are: 數 (94 B5) and 擻 (94 D5) differ only by the case
      // of what would be a letter, and are different names.
      {"GBK second bytes are not letters", {{"C:\\t\\\x94\xB5", false}, {"C:\\t\\\x94\xD5", false}}, true},
      {"GBK second bytes 'A' and 'a'", {{"C:\\t\\\x81\x41", false}, {"C:\\t\\\x81\x61", false}}, true},
      {"乗 ends in 0x5C, no folder", {{"C:\\t\\\x81\\", false}, {"C:\\t\\\x81\\x", false}}, true},
      // Windows compares the UTF-16 of the names upper-cased, in every script with cases.
      {"Cyrillic А and а", {{"C:\\t\\А.txt", false}, {"C:\\t\\а.txt", false}}, false},
      {"Greek Ω and ω", {{"C:\\t\\Ω", false}, {"C:\\t\\ω", false}}, false},
      {"fullwidth Ｚ and ｚ", {{"C:\\t\\Ｚ", false}, {"C:\\t\\ｚ", false}}, false},
      {"Cyrillic Ё and ё", {{"C:\\t\\Ё", false}, {"C:\\t\\ё", false}}, false},
      {"a Greek folder in both cases", {{"C:\\t\\Σ\\a", false}, {"C:\\t\\σ", false}}, false},
      {"fullwidth and ASCII letters differ", {{"C:\\t\\Ａ", false}, {"C:\\t\\A", false}}, true},
      {"Latin ü has no capital in the code page", {{"C:\\t\\ü", false}, {"C:\\t\\u", false}}, true},
  };
  for (const auto& c : cases) {
    installation::EntryPlaces places('\\');
    bool accepted = true;
    for (const Place& place : c.places) accepted = places.add(place.destination, place.directory) && accepted;
    EXPECT_EQ(accepted, c.accepted) << c.what;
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
  for (const auto& c : cases) EXPECT_EQ(installation::parent_path(c.path, c.separator), c.parent) << c.path;
}

// Folders as a Windows file system sees them, recorded.
class RecordedFolders : public installation::FileSystem {
 public:
  std::set<std::string> folders{"C:", "C:\\existing"};
  std::vector<std::string> made;
  bool refuse = false;

  char separator() const override { return '\\'; }
  bool exists(const vx::Text& path) override { return folders.count(path) > 0; }
  bool is_directory(const vx::Text& path) override { return folders.count(path) > 0; }
  bool is_file(const vx::Text&) override { return false; }
  bool is_link(const vx::Text&) override { return false; }
  bool make_directory(const vx::Text& path) override {
    if (refuse) return false;
    made.push_back(path);
    folders.insert(path);
    return true;
  }
  void set_normal(const vx::Text&) override {}
  std::unique_ptr<installation::InputFile> open_for_reading(const vx::Text&) override { return nullptr; }
  CreateResult create_new_file(const vx::Text&, std::unique_ptr<installation::OutputFile>&) override {
    return CreateResult::kFailed;
  }
  bool replace_file(const vx::Text&, const vx::Text&) override { return false; }
  bool remove_file(const vx::Text&) override { return true; }
  bool can_remove(const vx::Text&) override { return false; }
  void remove_directory(const vx::Text&) override {}
};

TEST(ExtractPaths, CreateDirectoriesMakesTheMissingLevelsTopDown) {
  RecordedFolders fs;
  EXPECT_TRUE(installation::create_directories(fs, "C:\\existing\\a\\\x81\\\\c\\"));
  EXPECT_EQ(fs.made, (std::vector<std::string>{"C:\\existing\\a", "C:\\existing\\a\\\x81\\", "C:\\existing\\a\\\x81\\\\c"}));
  fs.made.clear();
  EXPECT_TRUE(installation::create_directories(fs, "C:\\existing"));
  EXPECT_TRUE(fs.made.empty());
  fs.refuse = true;
  EXPECT_FALSE(installation::create_directories(fs, "C:\\other\\x"));
}

TEST(ExtractPaths, DirectoryOrLinkEntryByDosBitOrUnixFileType) {
  const struct {
    std::uint32_t attributes;
    bool directory, link;
  } cases[] = {
      {0x10, true, false},     {ziptest::kUnixDirectory, true, false}, {0040700u << 16 | 0x10, true, false},
      {0, false, false},       {0x20, false, false},  {0x01, false, false},  // archive, read-only
      {ziptest::kUnixFile, false, false},
      {0120777u << 16, false, true},         // symbolic link
      {0120777u << 16 | 0x10, true, true},   // a link to a folder, as some tools mark it
      {0140755u << 16, false, false},  // socket: carries the S_IFDIR and S_IFLNK bits, but is neither
      {0060644u << 16, false, false},  // block device, the same
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installation::is_directory_entry(c.attributes), c.directory) << std::oct << c.attributes;
    EXPECT_EQ(installation::is_symbolic_link_entry(c.attributes), c.link) << std::oct << c.attributes;
  }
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
    const installation::FileTimes times = updater::extended_timestamp(bytes(c.extra));
    EXPECT_EQ((Times{times.modification, times.access, times.creation}), c.times) << c.what;
  }
}

TEST(ExtractTimes, EntryTimesAreDosReplacedByTheExtendedTimestamp) {
  const std::int64_t dos_seconds = 1558100730;
  installation::FileTimes times = updater::entry_times(dos(2019, 5, 17, 13, 45, 30),
                                                       bytes(ziptest::extended_timestamp(2, {7})));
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
