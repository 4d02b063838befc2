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

class Uninstall : public extracttest::ScratchTest {
 protected:
  // An installation as the installer and an update leave it, with a user's files among its own.
  void SetUp() override {
    ScratchTest::SetUp();
    std::filesystem::create_directories(target_ + "/sk/mine");
    for (const auto& [name, content] : installed_) write_file(target_ + "/" + name, content);
    for (const auto& [name, content] : users_) write_file(target_ + "/" + name, content);
    parking_ = sandbox_ + "/parked-uninst.exe";
    beside_ = sandbox_ + "/beside/parked-uninst.exe";
    std::filesystem::create_directories(sandbox_ + "/beside");
  }

  installer::Removal remove(installation::FileSystem& fs) {
    return installer::remove_installation(fs, target_, "uninst.exe", {parking_, beside_});
  }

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
  const installer::Removal removal = remove(windows);
  EXPECT_TRUE(removal.done);
  Files expected;
  for (const auto& [name, content] : users_) expected[name] = content;
  expected["sk"] = expected["sk/mine"] = "<dir>";
  EXPECT_EQ(extracttest::snapshot(target_), expected);
  EXPECT_EQ(read_file(parking_), "the uninstaller") << "the running uninstaller is moved out of the folder";
  EXPECT_EQ(removal.parked, parking_);
}

// The first parking place cannot take the running uninstaller (on Windows: another volume,
// which a move cannot reach): the next one does, and the uninstall is done.
TEST_F(Uninstall, AParkingPlaceThatRefusesTheUninstallerIsPassedForTheNext) {
  extracttest::WindowsLikeFileSystem windows;
  windows.locked = {parking_};
  const installer::Removal removal = remove(windows);
  EXPECT_TRUE(removal.done);
  EXPECT_EQ(removal.parked, beside_);
  EXPECT_EQ(read_file(beside_), "the uninstaller");
  EXPECT_FALSE(exists(target_ + "/vexora.exe"));
  // With no place that takes it, nothing changes.
  SetUp();
  installation::tidy_run_directory(installation::platform_file_system(), target_);
  const Files before = extracttest::snapshot(target_);
  extracttest::WindowsLikeFileSystem nowhere;
  nowhere.locked = {parking_, beside_};
  std::filesystem::remove(beside_);
  EXPECT_FALSE(remove(nowhere).done);
  EXPECT_EQ(extracttest::snapshot(target_), before);
}

TEST_F(Uninstall, WithNothingOfTheUserLeftTheFolderGoes) {
  for (const auto& [name, content] : users_) std::filesystem::remove(target_ + "/" + name);
  std::filesystem::remove(target_ + "/sk/mine");
  extracttest::WindowsLikeFileSystem windows;
  EXPECT_TRUE(remove(windows).done);
  EXPECT_FALSE(exists(target_));
}

// One file that cannot be moved (held open by another program, or a program running from
// it): everything moved goes back, the uninstaller too, and the folder is as it was.
TEST_F(Uninstall, AFileThatCannotBeMovedChangesNothing) {
  // What any start of a program does first: the old files updates set aside go.
  installation::tidy_run_directory(installation::platform_file_system(), target_);
  for (const char* held : {"sk/mb.ht", "install.vxfiles"}) {
    const Files before = extracttest::snapshot(target_);
    extracttest::WindowsLikeFileSystem windows;
    windows.locked = {target_ + "/" + held};
    const installer::Removal removal = remove(windows);
    EXPECT_FALSE(removal.done) << held;
    EXPECT_EQ(removal.failed, held);
    EXPECT_EQ(extracttest::snapshot(target_), before) << held;
    EXPECT_FALSE(exists(parking_)) << held;
  }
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
  EXPECT_TRUE(remove(windows).done);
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
  installation::tidy_run_directory(installation::platform_file_system(), target_);
  for (const auto& c : cases) {
    write_file(target_ + "/install.vxfiles", c.record);
    const Files before = extracttest::snapshot(target_);
    extracttest::WindowsLikeFileSystem windows;
    const installer::Removal removal = remove(windows);
    EXPECT_FALSE(removal.done) << c.what;
    EXPECT_TRUE(removal.record_damaged) << c.what;
    EXPECT_EQ(extracttest::snapshot(target_), before) << c.what;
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
  EXPECT_TRUE(remove(windows).done);
  EXPECT_FALSE(exists(target_ + "/new.dat.vxnew"));
  EXPECT_FALSE(exists(target_ + "/update.vxjournal"));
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
  ASSERT_TRUE(installer::put_in_place(windows, source_, names(), target_ + "/deeper", kRelease, failed));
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
  ASSERT_TRUE(installer::put_in_place(windows, source_, names(), target_, kRelease, failed));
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
  EXPECT_FALSE(installer::put_in_place(windows, source_, names(), target_, kRelease, failed));
  EXPECT_EQ(failed, "vexora.exe");
  EXPECT_EQ(extracttest::snapshot(target_), before);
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
  bool reached_the_end = false;
  for (int step = 1; !reached_the_end && step < 200; ++step) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    for (const auto& [name, content] : old_folder) write_file(target_ + "/" + name, content);
    extracttest::WindowsLikeFileSystem killed;
    killed.kill_at = step;
    vx::Text failed;
    reached_the_end = installer::put_in_place(killed, source_, names(), target_, kRelease, failed) && !killed.killed;
    installation::tidy_run_directory(installation::platform_file_system(), target_);
    const Files after = extracttest::snapshot(target_);
    EXPECT_TRUE(after == old_folder || after == new_folder) << "killed at step " << step;
  }
  EXPECT_TRUE(reached_the_end);
}

}  // namespace
