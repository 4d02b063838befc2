// The installation's own logic over real folders: what it owns, taking it away all or
// nothing and exactly, and putting the installer's files in place as an update's are.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "installer/owned_files.h"
#include "installer/put_in_place.h"
#include "installer/uninstall.h"
#include "tests/native/extract_test_support.h"
#include "installation/file_record.h"
#include "installation/journal_format.h"
#include "installation/removal.h"
#include "installation/transaction.h"

namespace {

using extracttest::exists;
using extracttest::read_file;
using extracttest::write_file;
using Files = std::map<std::string, std::string>;
using Names = std::vector<vx::Text>;

// The record's lines as the uninstall reads them: names inside the folder only, each once as
// Windows compares names, whatever the line ends; the uninstaller and the record last.
TEST(OwnedFiles, TheRecordsNamesExactlyThenWhatTheProgramsMake) {
  const struct {
    const char* what;
    std::optional<std::string> record;
    Names set_aside;
    Names owned;
  } cases[] = {
      {"no record: the shipped files",
       std::nullopt,
       {},
       {"vexora.exe", "update.exe", "powoff.exe", "更新日志.txt", "sk/mb.ht", "sk/tv.vx"}},
      {"lines as the installer and updates write them",
       "vexora.exe\r\nsk\\mb.ht\r\nextra\\新文件.dat\nlast.txt",
       {"update.exe.vxold1"},
       {"vexora.exe", "sk/mb.ht", "extra/新文件.dat", "last.txt", "update.exe.vxold1"}},
      {"each name once, as Windows compares names",
       "Vexora.exe\r\nVEXORA.EXE\r\nsk/MB.HT\r\nsk\\mb.ht\r\nД.txt\r\nд.txt\r\n",
       {"VEXORA.EXE"},
       {"Vexora.exe", "sk/MB.HT", "Д.txt"}},
      {"lines that could name anything else are skipped",
       "..\\outside.txt\r\nC:\\outside.txt\r\n\\outside.txt\r\n\\\\server\\share\\x\r\n*.txt\r\nsk\\?.ht\r\n"
       "NUL\r\ncon.txt\r\nABCDEF~1.TXT\r\nsk\\..\\..\\x\r\n\r\nkept.txt\r\n",
       {},
       {"kept.txt"}},
      {"the uninstaller and the record only once, last",
       "install.vxfiles\r\nuninst.exe\r\nUNINST.EXE\r\na.txt\r\n",
       {},
       {"a.txt"}},
  };
  const Names made = {"conver.ini",     "ad.vxtxt",           "update.vxjournal",
                      "update.vxaside", "update.vxaside.tmp", "install.vxversion"};
  for (const auto& c : cases) {
    Names expected = c.owned;
    expected.insert(expected.end(), made.begin(), made.end());
    expected.push_back("uninst.exe");
    expected.push_back("install.vxfiles");
    EXPECT_EQ(installer::owned_files(c.record, c.set_aside, '/'), expected) << c.what;
  }
}

using Outcome = installation::Removal::Outcome;

class Uninstall : public extracttest::ScratchTest {
 protected:
  // An installation as the installer and an update leave it, with a user's files among its
  // own, and its entry.
  void SetUp() override {
    ScratchTest::SetUp();
    std::filesystem::create_directories(target_ + "/sk/mine");
    for (const auto& [name, content] : installed_) write_file(target_ + "/" + name, content);
    for (const auto& [name, content] : users_) write_file(target_ + "/" + name, content);
    parking_ = sandbox_ + "/parked-uninst.exe";
    beside_ = sandbox_ + "/beside/parked-uninst.exe";
    std::filesystem::create_directories(sandbox_ + "/beside");
    entry_ = kEntry();
  }

  installer::Uninstall uninstall(installation::FileSystem& fs, installation::Registration& registration) {
    return installer::uninstall(fs, registration, target_, "uninst.exe", {parking_, beside_});
  }
  installer::Uninstall uninstall(installation::FileSystem& fs) { return uninstall(fs, registration_); }

  // What is left when the uninstall is done: the user's files, in the folders that hold them.
  Files users_left() const {
    Files left;
    for (const auto& [name, content] : users_) left[name] = content;
    left["sk"] = left["sk/mine"] = "<dir>";
    return left;
  }
  std::string kEntry() const { return target_ + " 5.6"; }

  const Files installed_ = {
      {"vexora.exe", "v"},
      {"update.exe", "u"},
      {"sk/mb.ht", "m"},
      {"uninst.exe", "the uninstaller"},
      {"conver.ini", "[update]"},
      {"update.exe.vxold1", "set aside"},
      {"update.vxaside", "VXA1\nA17:update.exe.vxold1\n"},
      {"install.vxfiles", kRecord},
  };
  // The user's: names that merely start like leftovers of an update, and a folder's content.
  const Files users_ = {
      {"vexora.exe.vxold.notes", "mine"},
      {"update.exe.vxnew-plan.txt", "mine"},
      {"sk/mine/skin.ht", "mine"},
  };
  std::string parking_, beside_;  // the parking places, in the order tried
  // Every shipped file, as the installer records them (not all are installed here), and a
  // line naming a device, which no file of the folder can have.
  static constexpr char kRecord[] =
      "vexora.exe\r\nupdate.exe\r\npowoff.exe\r\n更新日志.txt\r\nsk\\mb.ht\r\nsk\\tv.vx\r\nNUL\r\nuninst.exe\r\n";
};

TEST_F(Uninstall, TakesExactlyWhatTheInstallationOwnsAndLeavesTheUsersFiles) {
  extracttest::WindowsLikeFileSystem windows;
  const installer::Uninstall result = uninstall(windows);
  EXPECT_EQ(result.removal.outcome, Outcome::kDone);
  EXPECT_EQ(extracttest::snapshot(target_), users_left());
  EXPECT_EQ(read_file(parking_), "the uninstaller") << "the running uninstaller is moved out of the folder";
  EXPECT_EQ(result.removal.parked, parking_);
  EXPECT_FALSE(entry_) << "the entry and the shortcuts go with the files";
}

// The first parking place cannot take the running uninstaller (on Windows: another volume,
// which a move cannot reach): the next one does, and the uninstall is done. With no place
// that takes it, the uninstaller stays with the journal, and a later run finishes.
TEST_F(Uninstall, AParkingPlaceThatRefusesTheUninstallerIsPassedForTheNext) {
  extracttest::WindowsLikeFileSystem windows;
  windows.locked = {parking_};
  const installer::Uninstall result = uninstall(windows);
  EXPECT_EQ(result.removal.outcome, Outcome::kDone);
  EXPECT_EQ(result.removal.parked, beside_);
  EXPECT_EQ(read_file(beside_), "the uninstaller");
  EXPECT_FALSE(exists(target_ + "/vexora.exe"));

  SetUp();
  std::filesystem::remove(beside_);
  extracttest::WindowsLikeFileSystem nowhere;
  nowhere.locked = {parking_, beside_};
  const installer::Uninstall stuck = uninstall(nowhere);
  EXPECT_EQ(stuck.removal.outcome, Outcome::kUnfinished);
  EXPECT_EQ(stuck.removal.failed, "uninst.exe");
  EXPECT_EQ(read_file(target_ + "/uninst.exe"), "the uninstaller");
  EXPECT_TRUE(installation::removal_under_way(installation::platform_file_system(), target_));
  extracttest::WindowsLikeFileSystem later;
  EXPECT_EQ(uninstall(later).removal.outcome, Outcome::kDone);
  EXPECT_EQ(extracttest::snapshot(target_), users_left());
}

TEST_F(Uninstall, WithNothingOfTheUserLeftTheFolderGoes) {
  for (const auto& [name, content] : users_) std::filesystem::remove(target_ + "/" + name);
  std::filesystem::remove(target_ + "/sk/mine");
  extracttest::WindowsLikeFileSystem windows;
  EXPECT_EQ(uninstall(windows).removal.outcome, Outcome::kDone);
  EXPECT_FALSE(exists(target_));
}

// One file another program holds open without sharing its deletion: found before anything
// goes, and nothing changes, the entry and the uninstaller stay.
TEST_F(Uninstall, AFileHeldByAnotherProgramChangesNothing) {
  // What any start of a program does first: the old files updates set aside go.
  installation::tidy_run_directory(installation::platform_file_system(), registration_, target_);
  for (const char* held : {"sk/mb.ht", "install.vxfiles", "uninst.exe"}) {
    const Files before = extracttest::snapshot(target_);
    extracttest::WindowsLikeFileSystem windows;
    windows.locked = {target_ + "/" + held};
    const installer::Uninstall result = uninstall(windows);
    EXPECT_EQ(result.removal.outcome, Outcome::kUnchanged) << held;
    EXPECT_EQ(result.removal.failed, held);
    EXPECT_EQ(extracttest::snapshot(target_), before) << held;
    EXPECT_EQ(entry_, kEntry()) << held;
    EXPECT_FALSE(exists(parking_)) << held;
  }
}

// A program the check missed, or one started after it: its file cannot be deleted. The
// uninstall says so (not done), the file, the uninstaller and the entry stay, and the next
// run, once the program has ended, takes the rest away.
TEST_F(Uninstall, AProgramStartedAfterTheCheckIsLeftAndTheNextRunFinishes) {
  extracttest::WindowsLikeFileSystem windows;
  windows.running = {target_ + "/vexora.exe"};
  const installer::Uninstall result = uninstall(windows);
  EXPECT_EQ(result.removal.outcome, Outcome::kUnfinished);
  EXPECT_EQ(result.removal.failed, "vexora.exe");
  EXPECT_EQ(read_file(target_ + "/vexora.exe"), "v");
  EXPECT_EQ(read_file(target_ + "/uninst.exe"), "the uninstaller");
  EXPECT_FALSE(exists(target_ + "/update.exe"));
  EXPECT_EQ(entry_, kEntry());
  EXPECT_TRUE(installation::removal_under_way(installation::platform_file_system(), target_));

  extracttest::WindowsLikeFileSystem ended;
  EXPECT_EQ(uninstall(ended).removal.outcome, Outcome::kDone);
  EXPECT_EQ(extracttest::snapshot(target_), users_left());
  EXPECT_FALSE(entry_);
}

// A name of the record through a link (a junction on Windows) is never followed out of the
// folder: what the link leads to stays.
TEST_F(Uninstall, ALinkInTheFolderIsNeverFollowed) {
  std::filesystem::create_directories(sandbox_ + "/elsewhere");
  write_file(sandbox_ + "/elsewhere/mb.ht", "not the installation's");
  std::filesystem::remove_all(target_ + "/sk");
  ASSERT_EQ(::symlink((sandbox_ + "/elsewhere").c_str(), (target_ + "/sk").c_str()), 0);
  std::filesystem::remove(target_ + "/vexora.exe");
  ASSERT_EQ(::symlink((sandbox_ + "/outside/keep.txt").c_str(), (target_ + "/vexora.exe").c_str()), 0);
  extracttest::WindowsLikeFileSystem windows;
  EXPECT_EQ(uninstall(windows).removal.outcome, Outcome::kDone);
  EXPECT_EQ(read_file(sandbox_ + "/elsewhere/mb.ht"), "not the installation's");
  EXPECT_EQ(read_file(sandbox_ + "/outside/keep.txt"), "must stay");
}

// A record that is not the installation's own, whole: the uninstall stops before it takes
// anything away, and says why.
TEST_F(Uninstall, ARecordThatIsNotWholeChangesNothing) {
  std::string noise(4096, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string record = kRecord;
  const struct {
    const char* what;
    std::string record;
  } cases[] = {
      {"emptied", ""},
      {"overwritten with 4 KiB of other bytes", noise},
      {"its first line cut off", record.substr(record.find('\n') + 1)},
      {"cut short inside its last line", record.substr(0, record.size() - 3)},
      {"a line ending in a bare line feed", "vexora.exe\n" + record},
      {"a control byte inside a line", "vexora.exe\r\nup\x01" "date.exe\r\n" + record},
  };
  // What any start of a program does first: the old files updates set aside go.
  installation::tidy_run_directory(installation::platform_file_system(), registration_, target_);
  for (const auto& c : cases) {
    write_file(target_ + "/install.vxfiles", c.record);
    const Files before = extracttest::snapshot(target_);
    extracttest::WindowsLikeFileSystem windows;
    const installer::Uninstall result = uninstall(windows);
    EXPECT_EQ(result.removal.outcome, Outcome::kUnchanged) << c.what;
    EXPECT_TRUE(result.record_damaged) << c.what;
    EXPECT_EQ(extracttest::snapshot(target_), before) << c.what;
    EXPECT_EQ(entry_, kEntry()) << c.what;
    EXPECT_FALSE(exists(parking_)) << c.what;
  }
  // The record as the installer writes it, in either case of its names, is whole.
  std::string upper = record;
  for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  EXPECT_TRUE(installer::is_whole_record(upper, '/'));
}

// A half-done update is finished or undone before the uninstall reads what the folder owns.
TEST_F(Uninstall, AHalfDoneUpdateIsSettledFirst) {
  write_file(target_ + "/update.vxjournal", "VXJ1\nN13:new.dat.vxnew\n");
  write_file(target_ + "/new.dat.vxnew", "staged");
  extracttest::WindowsLikeFileSystem windows;
  EXPECT_EQ(uninstall(windows).removal.outcome, Outcome::kDone);
  EXPECT_FALSE(exists(target_ + "/new.dat.vxnew"));
  EXPECT_FALSE(exists(target_ + "/update.vxjournal"));
}

// Killed at every step (a power cut too: nothing written after the kill stays): the next run
// finds the installation whole, with its entry, or an uninstall under way, which it
// finishes (a program's start hands over to the uninstaller for that). Never a mix, never a
// folder of leftovers.
TEST_F(Uninstall, KilledAtAnyStepTheNextRunLeavesItWholeOrGone) {
  installation::tidy_run_directory(installation::platform_file_system(), registration_, target_);
  const Files installed = extracttest::snapshot(target_);
  bool reached_the_end = false;
  int finished_by_next_run = 0;
  for (int step = 1; !reached_the_end && step < 200; ++step) {
    std::filesystem::remove_all(target_);
    std::filesystem::remove(parking_);
    std::filesystem::create_directories(target_);
    for (const auto& [name, content] : installed) {
      if (content == "<dir>") {
        std::filesystem::create_directories(target_ + "/" + name);
      } else {
        write_file(target_ + "/" + name, content);
      }
    }
    entry_ = kEntry();
    extracttest::WindowsLikeFileSystem killed;
    killed.kill_at = step;
    extracttest::RecordedRegistration dying(entry_, &killed);
    reached_the_end = uninstall(killed, dying).removal.outcome == Outcome::kDone && !killed.killed;
    installation::tidy_run_directory(installation::platform_file_system(), registration_, target_);
    if (installation::removal_under_way(installation::platform_file_system(), target_)) {
      ++finished_by_next_run;
      extracttest::WindowsLikeFileSystem next_run;
      EXPECT_EQ(uninstall(next_run).removal.outcome, Outcome::kDone) << "killed at step " << step;
    }
    const Files after = extracttest::snapshot(target_);
    if (after == installed) {
      EXPECT_EQ(entry_, kEntry()) << "killed at step " << step;
      EXPECT_FALSE(exists(parking_)) << "killed at step " << step;
    } else {
      EXPECT_EQ(after, users_left()) << "killed at step " << step;
      EXPECT_FALSE(entry_) << "killed at step " << step;
    }
  }
  EXPECT_TRUE(reached_the_end);
  EXPECT_GT(finished_by_next_run, 5) << "kills after the decision were tried";
}

class PutInPlace : public extracttest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    source_ = sandbox_ + "/stage";
    std::filesystem::create_directories(source_ + "/sk");
    for (const auto& [name, content] : release_) write_file(source_ + "/" + name, content);
  }
  Names names() const {
    Names all;
    for (const auto& entry : release_) all.push_back(entry.first);
    return all;
  }
  const Files release_ = {{"vexora.exe", "new viewer"}, {"sk/mb.ht", "new skin"}, {"uninst.exe", "new uninstaller"}};
  static constexpr installation::Version kRelease{5, 6, 0, 0};
  std::string source_;
};

TEST_F(PutInPlace, AFreshFolderGetsEveryFileAndTheRecord) {
  std::filesystem::remove_all(target_);
  vx::Text failed;
  extracttest::WindowsLikeFileSystem windows;
  ASSERT_TRUE(installer::put_in_place(windows, registration_, source_, names(), target_ + "/deeper", kRelease, failed));
  EXPECT_EQ(entry_, target_ + "/deeper 5.6") << "the entry is made with the files";
  Files expected = release_;
  expected["sk"] = "<dir>";
  expected["install.vxfiles"] = "sk\\mb.ht\r\nuninst.exe\r\nvexora.exe\r\n";
  expected["install.vxversion"] = "5.6\r\n";
  EXPECT_EQ(extracttest::snapshot(target_ + "/deeper"), expected);
}

// Over an installation with a record that updates added to: the record keeps their lines.
TEST_F(PutInPlace, AnUpgradeKeepsWhatUpdatesAddedToTheRecord) {
  write_file(target_ + "/vexora.exe", "old viewer");
  write_file(target_ + "/install.vxfiles", "vexora.exe\r\nextra\\added.dat\r\n");
  vx::Text failed;
  extracttest::WindowsLikeFileSystem windows;
  ASSERT_TRUE(installer::put_in_place(windows, registration_, source_, names(), target_, kRelease, failed));
  EXPECT_EQ(read_file(target_ + "/vexora.exe"), "new viewer");
  EXPECT_EQ(read_file(target_ + "/install.vxfiles"), "vexora.exe\r\nextra\\added.dat\r\nsk\\mb.ht\r\nuninst.exe\r\n");
}

// A file in use: nothing changes, the folder made for the installation goes again, and the
// failure names the file.
TEST_F(PutInPlace, AFileInUseChangesNothing) {
  write_file(target_ + "/vexora.exe", "old viewer");
  const Files before = extracttest::snapshot(target_);
  vx::Text failed;
  extracttest::WindowsLikeFileSystem windows;
  windows.running = {target_ + "/vexora.exe"};
  windows.locked = {target_ + "/vexora.exe"};
  EXPECT_FALSE(installer::put_in_place(windows, registration_, source_, names(), target_, kRelease, failed));
  EXPECT_EQ(failed, "vexora.exe");
  EXPECT_EQ(extracttest::snapshot(target_), before);
  EXPECT_FALSE(entry_) << "no entry for files that are not in";
}

// An uninstall a killed run left is finished before the installer puts anything in: the
// folder then holds the release alone.
TEST_F(PutInPlace, AnUninstallLeftByAKilledRunIsFinishedFirst) {
  write_file(target_ + "/vexora.exe", "old viewer");
  write_file(target_ + "/old.dat", "left by the killed uninstall");
  const std::string journal = "VXU1\nR10:vexora.exe\nR7:old.dat\n";
  write_file(target_ + "/uninstall.vxjournal",
             journal + "G1:2" + std::to_string(std::to_string(installation::crc_of(journal)).size()) + ":" +
                 std::to_string(installation::crc_of(journal)) + "\n");
  ASSERT_TRUE(installation::removal_under_way(installation::platform_file_system(), target_));
  vx::Text failed;
  extracttest::WindowsLikeFileSystem windows;
  ASSERT_TRUE(installer::put_in_place(windows, registration_, source_, names(), target_, kRelease, failed)) << failed;
  EXPECT_FALSE(exists(target_ + "/old.dat"));
  EXPECT_FALSE(exists(target_ + "/uninstall.vxjournal"));
  EXPECT_EQ(read_file(target_ + "/vexora.exe"), "new viewer");
}

// Killed at every step: the next start of a program (tidy_run_directory) leaves the folder
// wholly old or wholly new, never mixed.
TEST_F(PutInPlace, KilledAtAnyStepTheNextStartLeavesTheFolderOldOrNew) {
  write_file(target_ + "/vexora.exe", "old viewer");
  write_file(target_ + "/install.vxfiles", "vexora.exe\r\n");
  const Files old_folder = extracttest::snapshot(target_);
  Files new_folder = release_;
  new_folder["sk"] = "<dir>";
  new_folder["install.vxfiles"] = "vexora.exe\r\nsk\\mb.ht\r\nuninst.exe\r\n";
  new_folder["install.vxversion"] = "5.6\r\n";
  // An upgrade over 5.5: the entry shows the version of the files that are in.
  const extracttest::Entry old_entry = target_ + " 5.5", new_entry = target_ + " 5.6";
  bool reached_the_end = false;
  for (int step = 1; !reached_the_end && step < 200; ++step) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    for (const auto& [name, content] : old_folder) write_file(target_ + "/" + name, content);
    extracttest::WindowsLikeFileSystem killed;
    killed.kill_at = step;
    vx::Text failed;
    entry_ = old_entry;
    extracttest::RecordedRegistration dying(entry_, &killed);
    reached_the_end =
        installer::put_in_place(killed, dying, source_, names(), target_, kRelease, failed) && !killed.killed;
    installation::tidy_run_directory(installation::platform_file_system(), registration_, target_);
    const Files after = extracttest::snapshot(target_);
    EXPECT_TRUE((after == old_folder && entry_ == old_entry) || (after == new_folder && entry_ == new_entry))
        << "killed at step " << step;
  }
  EXPECT_TRUE(reached_the_end);
}

}  // namespace
