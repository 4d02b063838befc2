// The archive extraction end to end, on real archives and real folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "tests/native/extract_test_support.h"
#include "tests/native/forwarding_file_system.h"
#include "shared/windows_names.h"
#include "installation/file_record.h"
#include "installation/transaction.h"

namespace {

using extracttest::exists;
using extracttest::is_directory;
using extracttest::Outcome;
using extracttest::read_file;
using extracttest::write_file;
using updater::kExtractBadArgument;
using updater::kExtractDone;
using updater::kExtractFailed;
using Events = std::vector<int>;

class ExtractArchive : public extracttest::ScratchTest {
 protected:
  mode_t mode_of(const std::string& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode;
  }
};

// The viewer an update carries is checked where it was staged, complete and on the disk,
// before anything is swapped in: one that is not the release the signature names (here its
// bytes say which release it is) leaves the folder as it was; the right one goes in. An
// archive without a viewer is not checked.
TEST_F(ExtractArchive, AViewerThatIsNotTheSignedReleaseLeavesTheFolderAsItWas) {
  write_file(target_ + "/vexora.exe", "viewer 5.6");
  const auto before = extracttest::snapshot(target_);
  std::vector<std::string> checked;
  const updater::ViewerCheck is_5_7 = [&](const vx::Text& staged) {
    checked.push_back(staged);
    return read_file(staged) == "viewer 5.7";
  };
  const auto apply = [&](const std::string& viewer) {
    write_file(archive_, ziptest::build({ziptest::file("vexora.exe", viewer), ziptest::file("mb.ht", "skin")}));
    return updater::extract_archive(archive_, target_, nullptr, installation::Version{5, 7, 0, 0}, nullptr, is_5_7);
  };
  EXPECT_EQ(apply("viewer 5.5"), kExtractFailed);
  EXPECT_EQ(extracttest::snapshot(target_), before);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_NE(checked[0], target_ + "/vexora.exe") << "the staged file, not the installed one";
  EXPECT_EQ(apply("viewer 5.7"), kExtractDone);
  EXPECT_EQ(read_file(target_ + "/vexora.exe"), "viewer 5.7");
  checked.clear();
  write_file(archive_, ziptest::build({ziptest::file("tv.vx", "skin")}));
  EXPECT_EQ(updater::extract_archive(archive_, target_, nullptr, installation::Version{5, 7, 0, 0}, nullptr, is_5_7),
            kExtractDone);
  EXPECT_TRUE(checked.empty());
}

TEST_F(ExtractArchive, ThreeFilesReportZeroThirtyThreeSixtySixThenHundred) {
  const Outcome outcome = extract({ziptest::file("a.txt", "alpha"), ziptest::file("b.txt", "", 0),
                                   ziptest::file("c.txt", ziptest::sample_text(100000, 3))});
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(outcome.events, (Events{0, 33, 66, 100}));
  EXPECT_EQ(read_file(target_ + "/a.txt"), "alpha");
  EXPECT_TRUE(exists(target_ + "/b.txt"));
  EXPECT_EQ(read_file(target_ + "/b.txt"), "");
  EXPECT_EQ(read_file(target_ + "/c.txt"), ziptest::sample_text(100000, 3));
}

TEST_F(ExtractArchive, ManyPiecesStoredAndDeflatedComeOutExact) {
  // Larger than the 16 KiB pieces and the write buffers, and not a multiple of either.
  const std::string text = ziptest::sample_text(3 * 1024 * 1024 + 17, 1);
  std::string noise(300001, '\0');
  std::uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const Outcome outcome = extract({ziptest::file("text.txt", text, 8), ziptest::file("noise.bin", noise, 0),
                                   ziptest::file("noise.z", noise, 8)});
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(read_file(target_ + "/text.txt"), text);
  EXPECT_EQ(read_file(target_ + "/noise.bin"), noise);
  EXPECT_EQ(read_file(target_ + "/noise.z"), noise);
}

// The archive is read in two places at once, the central directory and the entries' data:
// here each is larger than the extraction reads at a time (thousands of records, large
// entries far from them), and the end record is searched for backwards through a comment
// near the longest minizip looks through (the end record within the last 65535 bytes).
TEST_F(ExtractArchive, LargeArchiveWithALongCommentComesOutExact) {
  std::vector<ziptest::Entry> entries;
  std::map<std::string, std::string> expected;
  std::uint32_t state = 11;
  for (int i = 0; i < 2500; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    std::string data = ziptest::sample_text(static_cast<std::size_t>(i % 40), static_cast<unsigned>(i));
    if (i % 500 == 250) {
      data.assign(200000, '\0');
      for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    }
    entries.push_back(ziptest::file(name, data, i % 2 == 0 ? 0 : 8));
    expected[name] = data;
  }
  std::string archive = ziptest::build(entries);
  const std::size_t comment = 65500;
  archive[archive.size() - 2] = static_cast<char>(comment & 0xFF);
  archive[archive.size() - 1] = static_cast<char>(comment >> 8);
  archive += ziptest::sample_text(comment, 12);
  const Outcome outcome = extract_bytes(archive);
  EXPECT_EQ(outcome.result, kExtractDone);
  std::map<std::string, std::string> installed = extracttest::snapshot(target_);
  installed.erase(installation::kFilesRecordName);
  EXPECT_TRUE(installed == expected) << installed.size() << " files of " << expected.size();
}

TEST_F(ExtractArchive, EmptyArgumentReturnsMinusOneWithoutEvent) {
  write_file(archive_, ziptest::build({ziptest::file("a.txt", "a")}));
  const std::pair<std::string, std::string> cases[] = {{"", target_}, {archive_, ""}, {"", ""}};
  for (const auto& [archive, target] : cases) {
    const Outcome outcome = extracttest::run_extract(archive, target);
    EXPECT_EQ(outcome.result, kExtractBadArgument) << "[" << archive << "] [" << target << "]";
    EXPECT_TRUE(outcome.events.empty());
  }
  EXPECT_FALSE(exists(target_ + "/a.txt"));
}

TEST_F(ExtractArchive, NoFileAtTheArchivePathReturnsMinusOneWithTheFinalEvent) {
  for (const std::string& archive : {sandbox_ + "/missing.zip", sandbox_ + "/outside"}) {
    const Outcome outcome = extracttest::run_extract(archive, target_ + "/new");
    EXPECT_EQ(outcome.result, kExtractBadArgument) << archive;
    EXPECT_EQ(outcome.events, Events{100}) << archive;
    EXPECT_FALSE(exists(target_ + "/new")) << "the target is made only for an archive that exists";
  }
}

TEST_F(ExtractArchive, SignatureCheckNeedsThirtyTwoBytesStartingWithALocalHeader) {
  const std::string valid = ziptest::build({ziptest::file("a.txt", ziptest::sample_text(200, 1), 0)});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zero bytes", ""},
      {"31 bytes of a valid archive", valid.substr(0, 31)},
      {"an error page", "<html><body><h1>404 Not Found</h1><hr>nginx</body></html>\n"},
      {"an archive of no entries", ziptest::build({})},
      {"the signature, then nothing readable", std::string("PK\x03\x04", 4) + std::string(60, 'x')},
      {"a valid archive behind a prefix", "MZ" + valid},
  };
  for (const auto& c : cases) {
    const Outcome outcome = extract_bytes(c.bytes);
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events, Events{100}) << c.what;
    EXPECT_FALSE(exists(target_ + "/a.txt")) << c.what;
  }
}

TEST_F(ExtractArchive, MissingTargetIsCreatedWithEveryLevel) {
  write_file(archive_, ziptest::build({ziptest::file("a.txt", "a")}));
  const std::string target = sandbox_ + "/new/deeper/deepest";
  const Outcome outcome = extracttest::run_extract(archive_, target);
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(read_file(target + "/a.txt"), "a");
  // With a trailing separator the same.
  const Outcome again = extracttest::run_extract(archive_, sandbox_ + "/other/level/");
  EXPECT_EQ(again.result, kExtractDone);
  EXPECT_EQ(read_file(sandbox_ + "/other/level/a.txt"), "a");
}

TEST_F(ExtractArchive, TargetThatCannotBeCreatedFails) {
  write_file(archive_, ziptest::build({ziptest::file("a.txt", "a")}));
  write_file(sandbox_ + "/plain", "a file, not a folder");
  for (const std::string& target : {sandbox_ + "/plain", sandbox_ + "/plain/below"}) {
    const Outcome outcome = extracttest::run_extract(archive_, target);
    EXPECT_EQ(outcome.result, kExtractFailed) << target;
    EXPECT_EQ(outcome.events, Events{100}) << target;
  }
  EXPECT_EQ(read_file(sandbox_ + "/plain"), "a file, not a folder");
}

TEST_F(ExtractArchive, FileEntryNeedsItsFolder) {
  const struct {
    const char* what;
    std::vector<ziptest::Entry> entries;
    int result;
    Events events;
  } cases[] = {
      {"no directory entry before the file", {ziptest::file("sub/f.txt", "f")}, kExtractFailed, {100}},
      {"the directory entry after the file",
       {ziptest::file("sub/f.txt", "f"), ziptest::directory("sub/")},
       kExtractFailed,
       {100}},
      {"the directory entry first", {ziptest::directory("sub/"), ziptest::file("sub/f.txt", "f")}, kExtractDone, {0, 50, 100}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    const Outcome outcome = extract(c.entries);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.events, c.events) << c.what;
    EXPECT_EQ(exists(target_ + "/sub/f.txt"), c.result == kExtractDone) << c.what;
    if (c.result == kExtractFailed) {
      EXPECT_EQ(extracttest::snapshot(target_).size(), 0u) << c.what << ": nothing at all is extracted";
    }
  }
}

TEST_F(ExtractArchive, FileInAFolderThatAlreadyExists) {
  std::filesystem::create_directories(target_ + "/sub");
  EXPECT_EQ(extract({ziptest::file("sub/f.txt", "f")}).result, kExtractDone);
  EXPECT_EQ(read_file(target_ + "/sub/f.txt"), "f");
}

TEST_F(ExtractArchive, DirectoryEntriesByDosBitOrUnixTypeCreateEveryLevel) {
  const Outcome outcome = extract({
      ziptest::directory("dos/", ziptest::kDosDirectory),
      ziptest::directory("unix", ziptest::kUnixDirectory),  // no trailing slash: the flag decides
      ziptest::directory("deep/er/est/"),
      ziptest::file("deep/er/est/f.txt", "f"),
      ziptest::file("plain", "a file", 0),
  });
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_TRUE(is_directory(target_ + "/dos"));
  EXPECT_TRUE(is_directory(target_ + "/unix"));
  EXPECT_TRUE(is_directory(target_ + "/deep/er/est"));
  EXPECT_EQ(read_file(target_ + "/deep/er/est/f.txt"), "f");
  EXPECT_EQ(read_file(target_ + "/plain"), "a file");
}

TEST_F(ExtractArchive, DirectoryEntryBlockedByAFileStopsAndLeavesTheFile) {
  write_file(target_ + "/taken", "old");
  const Outcome outcome = extract({ziptest::directory("taken/"), ziptest::file("after.txt", "after")});
  EXPECT_EQ(outcome.result, kExtractFailed);
  EXPECT_EQ(outcome.events, Events{100});
  EXPECT_EQ(extracttest::snapshot(target_), (std::map<std::string, std::string>{{"taken", "old"}}));
}

TEST_F(ExtractArchive, ReadOnlyFileIsReplacedAndTheNewOneIsWritable) {
  write_file(target_ + "/app.dll", "old version");
  ::chmod((target_ + "/app.dll").c_str(), 0444);
  const Outcome outcome = extract({ziptest::file("app.dll", "new version")});
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(read_file(target_ + "/app.dll"), "new version");
  EXPECT_NE(mode_of(target_ + "/app.dll") & S_IWUSR, 0u);
}

TEST_F(ExtractArchive, AFileLeftUnderTheNewFileNameIsNeverTouched) {
  write_file(target_ + "/f.txt.vxnew", "someone else's");
  ::chmod((target_ + "/f.txt.vxnew").c_str(), 0444);
  const Outcome outcome = extract({ziptest::file("f.txt", "new")});
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(read_file(target_ + "/f.txt"), "new");
  EXPECT_EQ(extracttest::snapshot(target_),
            (std::map<std::string, std::string>{
                {"f.txt", "new"}, {"f.txt.vxnew", "someone else's"}, {installation::kFilesRecordName, "f.txt\r\n"}}));
}

TEST_F(ExtractArchive, GbkNamesAreUsedByteForByte) {
  // "数据/说明.txt" in GBK, and 乗 whose second byte is 0x5C, the byte of '\'.
  const std::string folder = "\xCA\xFD\xBE\xDD", file = "\xCB\xB5\xC3\xF7.txt", backslash_trail = "\x81\\.txt";
  ASSERT_EQ(std::string("数据"), folder) << "the tests are compiled with GBK literals";
  const Outcome outcome = extract({ziptest::directory(folder + "/"), ziptest::file(folder + "/" + file, "gbk"),
                                   ziptest::file(backslash_trail, "trail")});
  EXPECT_EQ(outcome.result, kExtractDone);
  // The record of the installation's files names them as Windows does, with "\\" between the
  // parts; the 0x5C byte inside 乗 is no separator to change.
  EXPECT_EQ(extracttest::snapshot(target_),
            (std::map<std::string, std::string>{{folder, "<dir>"},
                                                {folder + "/" + file, "gbk"},
                                                {backslash_trail, "trail"},
                                                {installation::kFilesRecordName,
                                                 folder + "\\" + file + "\r\n" + backslash_trail + "\r\n"}}));
}

// Dates as the file system reports them, in UTC.
std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return ::timegm(&fields);
}

TEST_F(ExtractArchive, TimesComeFromTheDosFieldsAndTheLocalExtendedTimestamp) {
  const std::time_t dos = utc(2019, 5, 17, 13, 45, 30);
  const std::int32_t modified = 1600000000, accessed = 1500000000, created = 1400000000, early = -86400;
  const struct {
    const char* what;
    std::string local_extra, central_extra;
    std::time_t modification, access;
  } cases[] = {
      {"DOS fields only", "", "", dos, dos},
      {"UT modification", ziptest::extended_timestamp(1, {modified}), "", modified, dos},
      {"UT access only", ziptest::extended_timestamp(2, {accessed}), "", dos, accessed},
      {"UT all three", ziptest::extended_timestamp(7, {modified, accessed, created}), "", modified, accessed},
      {"UT after another block", std::string("\x0a\x00\x04\x00wxyz", 8) + ziptest::extended_timestamp(3, {modified, accessed}),
       "", modified, accessed},
      {"UT before 1970", ziptest::extended_timestamp(1, {early}), "", early, dos},
      {"UT only in the central directory", "", ziptest::extended_timestamp(1, {modified}), dos, dos},
  };
  for (const auto& c : cases) {
    ziptest::Entry entry = ziptest::file("f.txt", "data");
    entry.local_extra = c.local_extra;
    entry.central_extra = c.central_extra;
    ASSERT_EQ(extract({entry}).result, kExtractDone) << c.what;
    struct stat info{};
    ASSERT_EQ(::stat((target_ + "/f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, c.modification) << c.what;
    EXPECT_EQ(info.st_atime, c.access) << c.what;
  }
}

TEST_F(ExtractArchive, InvalidDosFieldsLeaveTheTimeOfExtraction) {
  ziptest::Entry entry = ziptest::file("f.txt", "data");
  entry.dos_time = 39u << 25 | 0u << 21 | 17u << 16;  // month 0
  // File times come from a coarser clock than time(): a second of slack either way.
  const std::time_t before = std::time(nullptr) - 1;
  ASSERT_EQ(extract({entry}).result, kExtractDone);
  const std::time_t after = std::time(nullptr) + 1;
  struct stat info{};
  ASSERT_EQ(::stat((target_ + "/f.txt").c_str(), &info), 0);
  EXPECT_GE(info.st_mtime, before);
  EXPECT_LE(info.st_mtime, after);
}

// Damaged entries: an unsupported method refuses the archive before anything is written;
// damaged data is found as the entry is staged, after the good entry before it (hence its
// progress event), and everything staged goes again. Either way the installed file stays
// byte for byte, and no new file is left beside it.
TEST_F(ExtractArchive, DamagedEntryNeverReplacesTheInstalledFile) {
  const std::string installed = "installed version, must survive";
  const std::string data = ziptest::sample_text(50000, 9);
  const auto damaged = [&data](int method, auto damage) {
    ziptest::Entry entry = ziptest::file("app.exe", data, method);
    damage(entry);
    return entry;
  };
  const Events refused{100}, found_while_staging{0, 100};
  const struct {
    const char* what;
    ziptest::Entry entry;
    Events events;
  } cases[] = {
      {"wrong CRC, deflated", damaged(8, [](ziptest::Entry& e) { e.crc = 0x12345678; }), found_while_staging},
      {"wrong CRC, stored", damaged(0, [](ziptest::Entry& e) { e.crc = 0x12345678; }), found_while_staging},
      {"size announced larger, deflated",
       damaged(8, [&](ziptest::Entry& e) { e.uncompressed_size = data.size() + 1; }), found_while_staging},
      {"size announced smaller, deflated",
       damaged(8, [&](ziptest::Entry& e) { e.uncompressed_size = data.size() - 1; }), found_while_staging},
      {"size announced larger, stored",
       damaged(0, [&](ziptest::Entry& e) { e.uncompressed_size = data.size() + 1; }), found_while_staging},
      {"deflated data cut short", damaged(8, [](ziptest::Entry& e) { e.compressed_bytes = 100; }), found_while_staging},
      {"stored data cut short", damaged(0, [](ziptest::Entry& e) { e.compressed_bytes = 100; }), found_while_staging},
      {"deflated data corrupted", damaged(8, [](ziptest::Entry& e) { e.flip_compressed_byte = 40; }),
       found_while_staging},
      {"stored data corrupted", damaged(0, [](ziptest::Entry& e) { e.flip_compressed_byte = 40; }),
       found_while_staging},
      {"method 12 (bzip2)", damaged(12, [](ziptest::Entry&) {}), refused},
      {"method 99 (AES)", damaged(99, [](ziptest::Entry&) {}), refused},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    write_file(target_ + "/app.exe", installed);
    ::chmod((target_ + "/app.exe").c_str(), 0444);
    const Outcome outcome = extract({ziptest::file("before.txt", "before"), c.entry, ziptest::file("after.txt", "after")});
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events, c.events) << c.what;
    EXPECT_EQ(extracttest::snapshot(target_), (std::map<std::string, std::string>{{"app.exe", installed}}))
        << c.what << ": nothing written, not even the good entry before it, no new file beside app.exe";
    EXPECT_EQ(mode_of(target_ + "/app.exe") & 07777, 0444u) << c.what << ": still read-only";
  }
}

// A file system that fails at a chosen step, over the real one.
class FailingFileSystem : public extracttest::ForwardingFileSystem {
 public:
  enum class Fault {
    kWriteAfter4096Bytes,
    kClose,
    kReplace,
    kCreate,
  };
  explicit FailingFileSystem(Fault fault) : ForwardingFileSystem(installation::platform_file_system()), fault_(fault) {}

  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<installation::OutputFile>& file) override {
    if (fault_ == Fault::kCreate) return CreateResult::kFailed;
    std::unique_ptr<installation::OutputFile> real_file;
    const CreateResult result = inner_.create_new_file(path, real_file);
    if (result == CreateResult::kCreated) file = std::make_unique<File>(std::move(real_file), fault_);
    return result;
  }
  bool replace_file(const vx::Text& source, const vx::Text& destination) override {
    if (fault_ == Fault::kReplace) return false;
    return inner_.replace_file(source, destination);
  }

 private:
  class File : public installation::OutputFile {
   public:
    File(std::unique_ptr<installation::OutputFile> real, Fault fault) : real_(std::move(real)), fault_(fault) {}
    bool write(const void* data, std::size_t size) override {
      written_ += size;
      if (fault_ == Fault::kWriteAfter4096Bytes && written_ > 4096) return false;
      return real_->write(data, size);
    }
    bool set_times(const installation::FileTimes& times) override { return real_->set_times(times); }
    bool sync(bool to_disk) override { return real_->sync(to_disk); }
    bool close() override { return real_->close() && fault_ != Fault::kClose; }

   private:
    std::unique_ptr<installation::OutputFile> real_;
    Fault fault_;
    std::size_t written_ = 0;
  };

  Fault fault_;
};

TEST_F(ExtractArchive, FailedWriteCloseOrReplaceKeepsTheInstalledFile) {
  using Fault = FailingFileSystem::Fault;
  const struct {
    const char* what;
    Fault fault;
    Events events;
  } cases[] = {
      {"disk full", Fault::kWriteAfter4096Bytes, {100}},
      // Staged, then refused when closed with the other staged files before the swap, or
      // when swapped in.
      {"close fails", Fault::kClose, {0, 100}},
      {"replace fails", Fault::kReplace, {0, 100}},
      {"new file cannot be created", Fault::kCreate, {100}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    write_file(target_ + "/app.exe", "installed");
    FailingFileSystem failing(c.fault);
    const Outcome outcome = extract({ziptest::file("app.exe", ziptest::sample_text(100000, 2))}, &failing);
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events, c.events) << c.what;
    EXPECT_EQ(extracttest::snapshot(target_), (std::map<std::string, std::string>{{"app.exe", "installed"}})) << c.what;
  }
}

// The updater meets its own running program among the entries: the old file is set aside
// under the leftover name, recorded for the next start, and the new one takes its place;
// when the update fails later the old file comes back under its own name.
TEST_F(ExtractArchive, ARunningProgramIsSetAsideAndNeverLeftMissing) {
  using Files = std::map<std::string, std::string>;
  using Names = std::vector<vx::Text>;
  const std::string update = ziptest::sample_text(100000, 3);
  const struct {
    const char* what;
    bool leftover_before;  // a file of that name that no update recorded: someone else's
    bool other_locked;     // the entry after it is in use elsewhere
    int result;
    Files after;
    Names recorded;
  } cases[] = {
      {"running", false, false, kExtractDone,
       {{"app.exe", update}, {"app.exe.vxold", "installed"}, {"other.txt", "new"}}, {"app.exe.vxold"}},
      {"running, beside a leftover name not set aside by an update", true, false, kExtractDone,
       {{"app.exe", update}, {"app.exe.vxold", "older"}, {"app.exe.vxold1", "installed"}, {"other.txt", "new"}},
       {"app.exe.vxold1"}},
      {"running, and the next file is in use", false, true, kExtractFailed,
       {{"app.exe", "installed"}, {"other.txt", "old"}}, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    write_file(target_ + "/app.exe", "installed");
    write_file(target_ + "/other.txt", "old");
    if (c.leftover_before) write_file(target_ + "/app.exe.vxold", "older");
    extracttest::WindowsLikeFileSystem windows;
    windows.running = {target_ + "/app.exe"};
    if (c.other_locked) windows.locked = {target_ + "/other.txt"};
    const Outcome outcome =
        extract({ziptest::file("app.exe", update), ziptest::file("other.txt", "new")}, &windows);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(installation::recorded_set_aside_files(windows, target_), c.recorded) << c.what;
    Files files = extracttest::snapshot(target_);
    files.erase(installation::kSetAsideRecordName);
    files.erase(installation::kFilesRecordName);
    EXPECT_EQ(files, c.after) << c.what;
  }
}

// Names that would leave the target or that Windows reads as something else: the whole
// archive is refused before anything is written (not even the good entries around the bad
// one), whether file or directory entry, and nothing appears or changes outside the target.
TEST_F(ExtractArchive, RefusedNamesRefuseTheWholeArchiveAndNothingIsWrittenOutside) {
  const std::map<std::string, std::string> outside_before = outside_target();
  const std::string absolute = sandbox_ + "/outside/abs.txt";
  const struct {
    std::string name;
    bool directory;
  } cases[] = {
      {"../evil.txt", false},
      {"../outside/keep.txt", false},
      {"..\\evil.txt", false},
      {"sub/../../evil.txt", false},
      {"sub\\..\\..\\evil.txt", false},
      {"sub/..\\..\\evil.txt", false},
      {"./../evil.txt", false},
      {"sub/./../../../evil.txt", false},
      {"sub/x/../../../evil.txt", false},
      {"sub\\x/../../evil.txt", false},
      {"\x81\\x/../../evil.txt", false},
      {"sub/.. /../evil.txt", false},           // Windows trims the blank: ".."
      // A lead byte before '/': Windows reads one character there, not a separator, so each
      // such pair climbs one folder higher than a byte-wise reading counts.
      {"\x81/x/../../evil.txt", false},
      {"\x81/x/../../outside/keep.txt", false},
      {"sub/\x81/x/../../../evil.txt", false},
      {"\x81/", true},
      // Dot parts that would stay inside, and empty parts.
      {"sub/../inside.txt", false},
      {"sub/./inside.txt", false},
      {"./inside.txt", false},
      {"sub//inside.txt", false},
      {"", false},
      {"", true},
      {".", true},
      {absolute, false},
      {"\\evil.txt", false},
      {"\\\\server\\share\\evil.txt", false},
      {"C:\\evil.txt", false},
      {"C:evil.txt", false},
      {"c:/evil.txt", false},
      {"a.txt:stream", false},
      {"../evil/", true},
      {"sub/../../evil/", true},
      {"..\\evil\\", true},
      {"/" + sandbox_ + "/outside/evil/", true},
      // Windows devices and names it trims or cannot make.
      {"CON", false},
      {"NUL.txt", false},
      {"aux", false},
      {"COM1", false},
      {"sub/lpt9.dll", false},
      {"nul/", true},
      {"trailing.", false},
      {"trailing ", false},
      {"sub./", true},
      {"what?.txt", false},
      {"tab\there", false},
      {std::string("cut\0.txt", 8), false},  // a NUL before the stored length ends
      {"file.txt/", false},                  // a file entry named like a folder
      {std::string(300, 'n'), false},        // beyond MAX_PATH
      {std::string(250, 'd') + "/", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    ziptest::Entry entry = c.directory ? ziptest::directory(c.name) : ziptest::file(c.name, "escaped");
    // Folders for the names to climb from, as POSIX reads them: "乗x" is one name.
    const Outcome outcome = extract({ziptest::directory("sub/"), ziptest::directory("sub/x/"),
                                     ziptest::directory("\x81\\x/"), ziptest::file("first.txt", "first"), entry,
                                     ziptest::file("after.txt", "after")});
    EXPECT_EQ(outcome.result, kExtractFailed) << c.name;
    EXPECT_EQ(outcome.events, (Events{100})) << c.name;
    EXPECT_FALSE(exists(target_ + "/sub")) << c.name << ": the archive is refused before anything is written";
    EXPECT_FALSE(exists(target_ + "/first.txt")) << c.name;
    EXPECT_FALSE(exists(target_ + "/after.txt")) << c.name;
    EXPECT_EQ(outside_target(), outside_before) << c.name;
  }
}

// Entries that Windows would put in one place, and links: refused before anything is written.
TEST_F(ExtractArchive, ClashingEntriesAndLinksRefuseTheWholeArchive) {
  ziptest::Entry link = ziptest::file("link", "../outside", 0);
  link.external_attributes = 0120777u << 16;
  ziptest::Entry folder_link = ziptest::directory("dlink/");
  folder_link.external_attributes = 0120777u << 16 | 0x10;
  const struct {
    const char* what;
    std::vector<ziptest::Entry> entries;
  } cases[] = {
      {"the same name twice", {ziptest::file("a.txt", "1"), ziptest::file("a.txt", "2")}},
      {"names differing in case", {ziptest::file("Read.me", "1"), ziptest::file("READ.ME", "2")}},
      {"a folder named in another case", {ziptest::directory("Sub/"), ziptest::file("Sub/a", "1"), ziptest::file("SUB/A", "2")}},
      {"a file, then a folder of that name", {ziptest::file("x", "file"), ziptest::directory("X/")}},
      {"a folder, then a file of that name", {ziptest::directory("x/"), ziptest::file("x", "file")}},
      {"the same place by '\\' and '/'", {ziptest::directory("d/"), ziptest::file("d/f", "1"), ziptest::file("d\\f", "2")}},
      {"a symbolic link", {link}},
      {"a symbolic link marked as folder", {folder_link}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    std::vector<ziptest::Entry> entries = c.entries;
    entries.insert(entries.begin(), ziptest::file("first.txt", "first"));
    const Outcome outcome = extract(entries);
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events, (Events{100})) << c.what;
    EXPECT_FALSE(exists(target_ + "/first.txt")) << c.what << ": the archive is refused before anything is written";
  }
}

// Names that Windows takes for one file, in every script with cases and against the names
// the installation makes for itself, on a file system that compares names as Windows does.
// Over an installation of first.txt: two entries of one file are refused with the folder
// unchanged; entries that merely resemble the installation's own names (".vxnew", ".vxold",
// its record) are distinct files and are installed, each with its own bytes.
TEST_F(ExtractArchive, NamesWindowsTakesForOneFileAreOneFile) {
  using Files = std::map<std::string, std::string>;
  const Files installed = {{"first.txt", "old"}, {installation::kFilesRecordName, "first.txt\r\n"}};
  const struct {
    const char* what;
    std::vector<ziptest::Entry> entries;
    std::vector<std::string> locked;
    int result;
    Files after;  // the folder's files; the record of files compared on its own
  } cases[] = {
      {"a staging name, then the file", {ziptest::file("FIRST.TXT.VXNEW", "n"), ziptest::file("first.txt", "new")}, {},
       kExtractDone, {{"FIRST.TXT.VXNEW", "n"}, {"first.txt", "new"}}},
      {"the file, then a staging name", {ziptest::file("first.txt", "new"), ziptest::file("FIRST.TXT.VXNEW", "n")}, {},
       kExtractDone, {{"FIRST.TXT.VXNEW", "n"}, {"first.txt", "new"}}},
      {"a set-aside name, then the file", {ziptest::file("FIRST.TXT.VXOLD", "o"), ziptest::file("first.txt", "new")}, {},
       kExtractDone, {{"FIRST.TXT.VXOLD", "o"}, {"first.txt", "new"}}},
      {"a set-aside name, the file, and a file in use",
       {ziptest::file("FIRST.TXT.VXOLD", "o"), ziptest::file("first.txt", "new"), ziptest::file("held.txt", "h")},
       {"held.txt"}, kExtractFailed, {{"first.txt", "old"}, {"held.txt", "in use"}}},
      {"the record's staging name", {ziptest::file("INSTALL.VXFILES.VXNEW", "r"), ziptest::file("first.txt", "new")}, {},
       kExtractDone, {{"INSTALL.VXFILES.VXNEW", "r"}, {"first.txt", "new"}}},
      {"a staging name as a folder", {ziptest::file("first.txt", "new"), ziptest::directory("First.Txt.VxNew/"),
                                        ziptest::file("First.Txt.VxNew/in.txt", "i")}, {},
       kExtractDone, {{"First.Txt.VxNew", "<dir>"}, {"First.Txt.VxNew/in.txt", "i"}, {"first.txt", "new"}}},
      {"Cyrillic А and а", {ziptest::file("А.txt", "1"), ziptest::file("а.txt", "2")}, {}, kExtractFailed, installed},
      {"Greek Α and α", {ziptest::file("Α.txt", "1"), ziptest::file("α.txt", "2")}, {}, kExtractFailed, installed},
      {"fullwidth Ａ and ａ", {ziptest::file("Ａ.txt", "1"), ziptest::file("ａ.txt", "2")}, {}, kExtractFailed, installed},
      {"Roman numerals Ⅹ and ⅹ", {ziptest::file("Ⅹ", "1"), ziptest::file("ⅹ", "2")}, {}, kExtractFailed, installed},
      {"one folder in both Cyrillic cases", {ziptest::directory("Д/"), ziptest::file("Д/a", "1"), ziptest::file("д/b", "2")}, {}, kExtractDone,
       {{"Д", "<dir>"}, {"Д/a", "1"}, {"Д/b", "2"}, {"first.txt", "old"}}},
      // The new file takes the name as the entry spells it, as a rename onto it does on Windows.
      {"the installed file in another case", {ziptest::file("FIRST.TXT", "new")}, {}, kExtractDone,
       {{"FIRST.TXT", "new"}}},
      {"a short-name alias", {ziptest::file("FIRST~1.TXT", "alias")}, {}, kExtractFailed, installed},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    for (const auto& [name, content] : installed) write_file(target_ + "/" + name, content);
    extracttest::WindowsLikeFileSystem windows;
    for (const std::string& name : c.locked) {
      write_file(target_ + "/" + name, "in use");
      windows.locked.insert(target_ + "/" + name);
    }
    EXPECT_EQ(extract(c.entries, &windows).result, c.result) << c.what;
    Files files = extracttest::snapshot(target_);
    if (c.result == kExtractFailed) {
      Files before = installed;
      for (const std::string& name : c.locked) before[name] = "in use";
      EXPECT_EQ(files, before) << c.what << ": the folder is as it was";
      continue;
    }
    // The record lists each file once, under the name it was installed as.
    std::set<vx::NameKey> listed;
    const std::string record = files[installation::kFilesRecordName];
    for (std::size_t at = 0, end; (end = record.find("\r\n", at)) != std::string::npos; at = end + 2) {
      EXPECT_TRUE(listed.insert(vx::windows_name_key(record.substr(at, end - at))).second) << c.what << ": " << record;
    }
    for (const auto& [name, content] : c.after) {
      if (content == "<dir>") continue;
      EXPECT_EQ(listed.count(vx::windows_name_key(name)), 1u) << c.what << ": " << name;
    }
    files.erase(installation::kFilesRecordName);
    EXPECT_EQ(files, c.after) << c.what;
  }
}

// A leftover of another case under the name the installation would stage a file as is
// someone else's file: found as Windows finds it, and never touched.
TEST_F(ExtractArchive, ALeftoverInAnotherCaseIsFoundAndNeverTouched) {
  write_file(target_ + "/first.txt", "old");
  write_file(target_ + "/FIRST.TXT.VXNEW", "someone else's");
  write_file(target_ + "/First.txt.VXOLD", "another's");
  extracttest::WindowsLikeFileSystem windows;
  EXPECT_EQ(extract({ziptest::file("first.txt", "new")}, &windows).result, kExtractDone);
  EXPECT_EQ(extracttest::snapshot(target_),
            (std::map<std::string, std::string>{{"FIRST.TXT.VXNEW", "someone else's"},
                                                {"First.txt.VXOLD", "another's"},
                                                {"first.txt", "new"},
                                                {installation::kFilesRecordName, "first.txt\r\n"}}));
}

// The offsets of an archive's central-directory records and its end record.
struct Layout {
  std::vector<std::size_t> central_records;
  std::size_t end_record = 0;
};

Layout layout_of(const std::string& archive) {
  Layout layout;
  for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 1)) {
    layout.central_records.push_back(at);
  }
  layout.end_record = archive.rfind("PK\x05\x06");
  return layout;
}

void put16_at(std::string& archive, std::size_t at, unsigned value) {
  archive[at] = static_cast<char>(value & 0xFF);
  archive[at + 1] = static_cast<char>(value >> 8);
}

// The walk over the entries ends only at minizip's end of the list, after as many records as
// the end record counts, and with no record behind them: otherwise the archive is damaged and
// refused before anything is written, not installed in part.
TEST_F(ExtractArchive, CentralDirectoryThatDoesNotEndWhereTheEndRecordSaysIsRefused) {
  const std::string archive = ziptest::build({ziptest::file("a.txt", "alpha"), ziptest::file("b.txt", "beta"),
                                              ziptest::file("c.txt", "gamma")});
  const Layout layout = layout_of(archive);
  ASSERT_EQ(layout.central_records.size(), 3u);
  ASSERT_NE(layout.end_record, std::string::npos);
  const auto damaged = [&archive](auto damage) {
    std::string copy = archive;
    damage(copy);
    return copy;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"second record's signature broken", damaged([&](std::string& a) { a[layout.central_records[1]] = 'X'; })},
      {"third record's signature broken", damaged([&](std::string& a) { a[layout.central_records[2] + 3] = 9; })},
      {"second record's name length runs past the directory",
       damaged([&](std::string& a) { put16_at(a, layout.central_records[1] + 28, 0xFFFF); })},
      {"count one short: a record behind the last one counted", damaged([&](std::string& a) {
         put16_at(a, layout.end_record + 8, 2);
         put16_at(a, layout.end_record + 10, 2);
       })},
      {"count one too many", damaged([&](std::string& a) {
         put16_at(a, layout.end_record + 8, 4);
         put16_at(a, layout.end_record + 10, 4);
       })},
      {"count one, three records", damaged([&](std::string& a) {
         put16_at(a, layout.end_record + 8, 1);
         put16_at(a, layout.end_record + 10, 1);
       })},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(target_);
    const Outcome outcome = extract_bytes(c.bytes);
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events, (Events{100})) << c.what;
    EXPECT_FALSE(exists(target_ + "/a.txt")) << c.what << ": not even the first entry is installed";
  }
  // The undamaged archive, for comparison.
  std::filesystem::remove_all(target_);
  EXPECT_EQ(extract_bytes(archive).result, kExtractDone);
  EXPECT_EQ(extracttest::snapshot(target_),
            (std::map<std::string, std::string>{{"a.txt", "alpha"},
                                                {"b.txt", "beta"},
                                                {"c.txt", "gamma"},
                                                {installation::kFilesRecordName, "a.txt\r\nb.txt\r\nc.txt\r\n"}}));
}

TEST_F(ExtractArchive, ArchiveMadeByInfoZipZip) {
  namespace fs = std::filesystem;
  const std::string source = root_ + "/source";
  fs::create_directories(source + "/docs/deep");
  fs::create_directories(source + "/empty");
  write_file(source + "/readme.txt", ziptest::sample_text(5000, 4));
  write_file(source + "/docs/big.txt", ziptest::sample_text(2 * 1024 * 1024, 5));
  write_file(source + "/docs/deep/zero.bin", "");
  const std::time_t modified = utc(2021, 3, 4, 5, 6, 8);
  for (const char* file : {"/readme.txt", "/docs/big.txt", "/docs/deep/zero.bin"}) {
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, (source + file).c_str(), times, 0);
  }
  const std::string command = "cd '" + source + "' && zip -q -r '" + archive_ + "' . 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "Info-ZIP zip is needed: tools/setup.sh installs it";

  const Outcome outcome = extracttest::run_extract(archive_, target_);
  EXPECT_EQ(outcome.result, kExtractDone);
  EXPECT_EQ(outcome.events.back(), 100);
  std::map<std::string, std::string> installed = extracttest::snapshot(target_);
  installed.erase(installation::kFilesRecordName);
  EXPECT_EQ(installed, extracttest::snapshot(source));
  struct stat info{};
  ASSERT_EQ(::stat((target_ + "/docs/big.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, modified) << "from the UT block zip writes";
}

}  // namespace
