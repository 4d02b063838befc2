// update.exe as a user meets it: started in a run directory of its own, fetching gx.zip from
// the test site on loopback (tests/servers/official_site.sh), under Wine.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shared/version.h"
#include "tests/win/interrupted_install.h"
#include "eventually.h"
#include "uidriver.h"
#include "updater/download.h"
#include "updater/win/updater_window.h"
#include "updater/win/wininet_transport.h"
#include "shared/server_config.h"

namespace {

using namespace std::chrono_literals;
using namespace updater::win;
using uidriver::utf8;

const std::string kSite = SITE_DIR;  // the site's folder, as Wine sees it

// A run of update.exe ends within its download's floor (a failed or stalled download, the
// stall period shortened where a test stalls) and its extraction: waited for that long and
// the driver's patience.
constexpr auto kRunPatience = std::chrono::seconds(updater::kDownloadFloorSeconds) + uidriver::kPatience;

using uidriver::exists;
using uidriver::read_file;
using uidriver::write_file;

// How the site serves gx.zip for the next request.
void serve_as(const std::string& mode, const std::string& fault = "") {
  // Every marker goes, whatever its name: one left behind would choose for the next test.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((kSite + "/mode/*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((kSite + "/mode/" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (!mode.empty()) write_file(kSite + "/mode/" + mode, fault);
}

// The downloaded-size field shows bytes received.
bool downloading(HWND window) {
  std::string received = uidriver::text(uidriver::control(window, k文件大小1));
  return received != "0" && received != "0 KB";
}

// The run directory's files and folders; the stand-ins' log of what was opened is left out.
std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> files = uidriver::file_tree(folder);
  files.erase("opened.log");
  return files;
}

// The files the update brings, relative to the run directory, compared with the payload.
const char* const kPayload[] = {"vexora.exe", "更新日志.txt", "sk\\mb.ht", "data\\big.bin", "data\\深层\\x.txt"};

// The destination held open in the test of a file in use. Wherever it comes in the archive
// (the last entry in the site's archive here), nothing may change.
const char kLockedFile[] = "vexora.exe";

// What a killed installation was bringing: a file replaced and two new ones.
const installtest::Files kHalfInstalled = {
    {"更新日志.txt", "3.0 half installed\r\n"}, {"sk\\新页.ht", "<html>new page</html>"}, {"zz.txt", "last"}};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = uidriver::fresh_temp_directory("vxrun");
    CreateDirectoryA((run_ + "\\sk").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(UPDATE_EXE, (run_ + "\\update.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(STANDIN_EXE, (run_ + "\\vexora.exe").c_str(), FALSE));
    write_file(run_ + "\\更新日志.txt", "1.0 old log\r\n");
    write_file(run_ + "\\sk\\mb.ht", "<html>old start page</html>\r\n");
    SetFileAttributesA((run_ + "\\sk\\mb.ht").c_str(), FILE_ATTRIBUTE_READONLY);
    // What the updater opens is recorded by stand-ins: the viewer is one, and documents
    // open with one too.
    SetEnvironmentVariableA("VEXORA_STANDIN_LOG", (run_ + "\\opened.log").c_str());
    // A class of the test's own for ".txt", put back as it was afterwards: the prefix is
    // the whole run's.
    char previous[256] = {};
    LONG size = sizeof previous;
    had_txt_class_ = RegQueryValueA(HKEY_CLASSES_ROOT, ".txt", previous, &size) == ERROR_SUCCESS;
    previous_txt_class_ = previous;
    std::string open_command = std::string("\"") + STANDIN_EXE + "\" \"%1\"";
    RegSetValueA(HKEY_CLASSES_ROOT, ".txt", REG_SZ, kStandinClass, sizeof kStandinClass - 1);
    RegSetValueA(HKEY_CLASSES_ROOT, (std::string(kStandinClass) + "\\shell\\open\\command").c_str(), REG_SZ,
                 open_command.c_str(), static_cast<DWORD>(open_command.size()));
    // The archive is kept in the user's temporary folder (the one "tmp" names, as for the
    // download), where a standard user may write; never in the system directory.
    char tmp[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA("tmp", tmp, sizeof tmp), 0u);
    archive_ = std::string(tmp) + "\\gx.zip";
    DeleteFileA(archive_.c_str());
    char system_directory[MAX_PATH] = {};
    GetSystemDirectoryA(system_directory, sizeof system_directory);
    system_archive_ = std::string(system_directory) + "\\gx.zip";
    DeleteFileA(system_archive_.c_str());
    before_ = snapshot();
  }

  void TearDown() override {
    uidriver::end_program(process_);
    SetEnvironmentVariableA("VEXORA_TEST_STALL_MS", nullptr);
    if (had_txt_class_)
      RegSetValueA(HKEY_CLASSES_ROOT, ".txt", REG_SZ, previous_txt_class_.c_str(),
                   static_cast<DWORD>(previous_txt_class_.size()));
    else
      RegDeleteKeyA(HKEY_CLASSES_ROOT, ".txt");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kStandinClass);
    serve_as("");
  }

  std::vector<std::string> snapshot() {
    std::vector<std::string> files;
    for (const char* name : kPayload) files.push_back(exists(run_ + "\\" + name) ? read_file(run_ + "\\" + name) : "<none>");
    return files;
  }

  HWND start() {
    process_ = uidriver::start_program(run_ + "\\update.exe");
    EXPECT_NE(process_.hProcess, nullptr);
    HWND window = uidriver::wait_for_window(kUpdaterTitle);
    EXPECT_NE(window, nullptr);
    return window;
  }

  // Watches the status line until the window goes; the distinct texts in order.
  static std::vector<std::string> follow_status(HWND window) { return uidriver::follow_text(window, k透明标签1, kRunPatience); }

  // The texts seen must come in the order of the sequence (a short one may pass unseen).
  static void expect_in_order(const std::vector<std::string>& statuses, const std::vector<std::string>& order) {
    std::size_t at = 0;
    for (const std::string& status : statuses) {
      while (at < order.size() && order[at] != status) ++at;
      EXPECT_LT(at, order.size()) << utf8(status) << " out of order";
    }
  }

  // The stand-ins' log once update.exe has ended and so has every stand-in it started (each
  // writes its line and ends): nothing more can come then.
  std::string opened_when_all_ended() {
    uidriver::wait_for_exit(process_.hProcess);
    const std::string standin = uidriver::lower_case(uidriver::windows_path(STANDIN_EXE));
    uidriver::wait_until([&] {
      return uidriver::processes_where([&](const std::string& image) {
               const std::string path = uidriver::lower_case(image);
               return path == standin || path == uidriver::lower_case(run_ + "\\vexora.exe");
             }).empty();
    });
    return read_file(run_ + "\\opened.log");
  }

  // After a failed update the viewer opens again (the user keeps a working program), the
  // change log does not.
  void expect_only_the_viewer_opened(const std::string& context) {
    const std::string opened = opened_when_all_ended();
    EXPECT_NE(opened.find("vexora.exe|"), std::string::npos) << context << ": the user keeps a working program";
    EXPECT_EQ(opened.find("更新日志"), std::string::npos) << context << ": " << utf8(opened);
  }

  void expect_updated(const std::vector<std::string>& statuses) {
    ASSERT_FALSE(statuses.empty());
    expect_in_order(statuses, {"正在更新文件", "更新文件完毕", "更新完毕解压", "解压完毕"});
    EXPECT_EQ(statuses.front(), "正在更新文件");
    EXPECT_EQ(statuses.back(), "解压完毕") << utf8(statuses.back());
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
    for (const char* name : kPayload)
      EXPECT_TRUE(read_file(run_ + "\\" + name) == read_file(kSite + "/payload/" + name)) << utf8(name) << " replaced";
    EXPECT_FALSE(GetFileAttributesA((run_ + "\\sk\\mb.ht").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(read_file(archive_) == read_file(kSite + "/docroot/gx.zip")) << "the archive in the temporary folder";
    EXPECT_FALSE(exists(system_archive_)) << "nothing written to the system directory";
    // The installation's record of its files names every file the update brought.
    const std::string record = "\r\n" + read_file(run_ + "\\install.vxfiles");
    for (const char* name : kPayload)
      EXPECT_NE(record.find("\r\n" + std::string(name) + "\r\n"), std::string::npos) << utf8(name) << " recorded";
    // The viewer and the change log open as two programs that each note it when they have
    // started, in either order.
    const std::string opened = opened_when_all_ended();
    EXPECT_NE(opened.find("vexora.exe|"), std::string::npos) << utf8(opened);
    EXPECT_NE(opened.find(run_ + "\\更新日志.txt"), std::string::npos) << utf8(opened);
  }

  static constexpr char kStandinClass[] = "VexoraTest.txtstandin";
  std::string run_, archive_, system_archive_;
  bool had_txt_class_ = false;
  std::string previous_txt_class_;
  std::vector<std::string> before_;
  PROCESS_INFORMATION process_ = {};
};

TEST_F(Updater, RunsTheWholeSequenceAgainstAServerWithRanges) {
  serve_as("");
  HWND window = start();
  ASSERT_NE(window, nullptr);
  RECT r = uidriver::screen_rect(window);
  EXPECT_EQ(r.right - r.left, 608);
  EXPECT_EQ(r.bottom - r.top, 251);
  EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(uidriver::text(uidriver::control(window, k透明标签5)), "Vexora更新软件");
  expect_updated(follow_status(window));
}

TEST_F(Updater, RunsTheWholeSequenceAgainstAServerWithoutRanges) {
  serve_as("noranges");
  expect_updated(follow_status(start()));
}

TEST_F(Updater, ADroppedConnectionResumesAndCompletes) {
  serve_as("fault", "drop");
  expect_updated(follow_status(start()));
}

TEST_F(Updater, ARangeAnsweredFromTheWrongOffsetStartsOverAndCompletes) {
  serve_as("fault", "badrange");
  expect_updated(follow_status(start()));
}

// An error page, a truncated archive, a damaged entry and an entry whose name leaves the run
// directory as Windows reads it: the update fails, says so, and leaves the run directory
// byte for byte as it was and nothing beside it; the viewer still opens.
TEST_F(Updater, AFailedUpdateLeavesTheRunDirectoryAsItWasAndSaysSo) {
  for (const char* mode : {"missing", "truncated", "damaged", "hostile"}) {
    SetUp();
    // Where the hostile entry would land: beside the run directory.
    const std::string escaped = run_.substr(0, run_.rfind('\\') + 1) + "vxrun-escaped.txt";
    DeleteFileA(escaped.c_str());
    serve_as(mode);
    std::vector<std::string> statuses = follow_status(start());
    ASSERT_FALSE(statuses.empty()) << mode;
    EXPECT_EQ(statuses.back(), "更新失败") << mode << ": " << utf8(statuses.back());
    expect_in_order(statuses, {"正在更新文件", "更新文件完毕", "更新完毕解压", "更新失败"});
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u) << mode;
    EXPECT_TRUE(snapshot() == before_) << mode << ": the run directory is as it was";
    EXPECT_FALSE(exists(escaped)) << mode << ": nothing is written beside the run directory";
    expect_only_the_viewer_opened(mode);
    TearDown();
  }
}

// An archive the publisher did not sign: none at all, another key's signature, and the
// publisher's archive with one byte changed where the extraction alone would not see it.
// Each would install as it stands; each is refused before it is stored or extracted, the
// run directory stays byte for byte as it was, the archive stored from an earlier update is
// kept, and the viewer opens again.
// Neither is a release the publisher signed that is not newer than the installed viewer
// (the stand-in, 9.0): 8.9 or 9.0 again, replayed by whoever answers in the site's place.
// The download routine's temporary files in the temporary folder.
int temporary_downloads() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  int count = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(temp) + "~~*.tmp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return count;
}

TEST_F(Updater, AnArchiveThePublisherDidNotSignOrAnOlderReleaseIsNeitherStoredNorApplied) {
  const std::string kStored = "PK an archive from an earlier update";
  for (const char* mode : {"unsigned", "foreign", "tampered", "older", "equal"}) {
    SetUp();
    serve_as(mode);
    write_file(archive_, kStored);
    const std::map<std::string, std::string> before = tree(run_);
    const int downloads_before = temporary_downloads();
    std::vector<std::string> statuses = follow_status(start());
    ASSERT_FALSE(statuses.empty()) << mode;
    EXPECT_EQ(statuses.back(), "更新失败") << mode << ": " << utf8(statuses.back());
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u) << mode;
    EXPECT_TRUE(tree(run_) == before) << mode << ": the run directory is as it was";
    EXPECT_TRUE(read_file(archive_) == kStored) << mode << ": the stored archive is kept";
    EXPECT_EQ(temporary_downloads(), downloads_before) << mode << ": the downloaded file is removed";
    expect_only_the_viewer_opened(mode);
    TearDown();
  }
  DeleteFileA(archive_.c_str());
}

BOOL CALLBACK add_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Twenty runs in a row, updated and refused in turn, while another thread reads every text of
// the window as fast as the window answers (as an accessibility tool or a test does): each
// run ends by itself once its final status was shown, and each reopens the viewer.
TEST_F(Updater, TwentyRunsInARowEachEndAndReopenTheViewer) {
  for (int run = 0; run < 20; ++run) {
    SetUp();
    const bool updates = run % 2 == 0;
    serve_as(updates ? "" : "older");
    const HWND window = start();
    ASSERT_NE(window, nullptr) << "run " << run;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
      std::vector<HWND> windows{window};
      EnumChildWindows(window, add_window, reinterpret_cast<LPARAM>(&windows));
      char text[256];
      DWORD_PTR ignored = 0;
      while (reading) {
        for (HWND each : windows) {
          SendMessageTimeoutA(each, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 100,
                              &ignored);
        }
      }
    });
    const DWORD code = uidriver::wait_for_exit(process_.hProcess, kRunPatience);
    reading = false;
    reader.join();
    EXPECT_EQ(code, 0u) << "run " << run << " ended by itself";
    const std::string opened = opened_when_all_ended();
    EXPECT_NE(opened.find("vexora.exe|"), std::string::npos)
        << "run " << run << ": the viewer reopened: " << utf8(opened);
    EXPECT_EQ(opened.find("更新日志") != std::string::npos, updates) << "run " << run << ": " << utf8(opened);
    TearDown();
  }
}

// A publisher's mistake, or a forged release: the archive is signed as 9.2 and its viewer is
// release 9.1. Applied, it would make 9.1 and every release up to 9.2 look new again; it is
// refused once its viewer is staged, before anything is swapped in.
TEST_F(Updater, AnArchiveWhoseViewerIsNotTheSignedReleaseIsNotApplied) {
  serve_as("mismatch");
  const std::map<std::string, std::string> before = tree(run_);
  const std::vector<std::string> statuses = follow_status(start());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "更新失败") << utf8(statuses.back());
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  EXPECT_TRUE(tree(run_) == before) << "the run directory is as it was";
  expect_only_the_viewer_opened("mismatch");
}

// The installed release is the one the folder's version file records: whatever state the
// viewer program is in (missing, emptied, renamed, held open by a program that lets others
// only delete it, so that its version cannot be read), an older release is refused and the
// folder stays as it was; the same release repairs it.
TEST_F(Updater, AnOlderReleaseIsRefusedWhateverStateTheViewerIsIn) {
  const auto viewer = [this] { return run_ + "\\vexora.exe"; };
  const struct {
    const char* state;
    std::function<HANDLE()> make;
  } states[] = {
      {"missing", [&] { DeleteFileA(viewer().c_str()); return INVALID_HANDLE_VALUE; }},
      {"emptied", [&] { write_file(viewer(), ""); return INVALID_HANDLE_VALUE; }},
      {"renamed", [&] { MoveFileA(viewer().c_str(), (viewer() + ".bak").c_str()); return INVALID_HANDLE_VALUE; }},
      {"held", [&] { return CreateFileA(viewer().c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                        nullptr); }},
  };
  for (const auto& c : states) {
    for (const char* mode : {"older", "equal"}) {
      SetUp();
      write_file(run_ + "\\install.vxversion", "9.0\r\n");
      const HANDLE held = c.make();
      if (std::string(c.state) == "held") {
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
      }
      serve_as(mode);
      const std::map<std::string, std::string> before = tree(run_);
      const std::vector<std::string> statuses = follow_status(start());
      ASSERT_FALSE(statuses.empty()) << c.state << ", " << mode;
      EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u) << c.state << ", " << mode;
      // Read as before, while the viewer is still held.
      const std::map<std::string, std::string> after = tree(run_);
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      if (std::string(mode) == "older") {
        EXPECT_EQ(statuses.back(), "更新失败") << c.state << ": " << utf8(statuses.back());
        EXPECT_TRUE(after == before) << c.state << ": the run directory is as it was";
      } else if (std::string(c.state) != "held") {
        // The viewer held open cannot be replaced: that repair fails, and changes nothing.
        EXPECT_EQ(statuses.back(), "解压完毕") << c.state << ": the same release repairs the folder";
        EXPECT_EQ(read_file(run_ + "\\install.vxversion"), "9.0\r\n") << c.state;
      }
      TearDown();
    }
  }
}

// The installer's entry among the user's programs shows the installed release's version after an update
// of its own folder (named there in another case and with a closing separator), and only
// then: the entry of another folder, and a failed update, leave it as it was.
TEST_F(Updater, TheInstallersEntryShowsTheVersionAnUpdateOfItsFolderInstalled) {
  const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexora";
  const struct {
    const char* what;
    bool own_folder;
    const char* mode;
    const char* shown;
  } cases[] = {
      {"an update of the entry's folder", true, "", "9.1"},  // the release the update installed
      {"an update of another folder", false, "", VEXORA_VERSION},
      {"a failed update", true, "missing", VEXORA_VERSION},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string location = run_ + "\\";
    CharUpperBuffA(location.data(), static_cast<DWORD>(location.size()));
    if (!c.own_folder) location = run_ + "-elsewhere";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>(location.size() + 1));
    RegSetValueExA(key, "DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(VEXORA_VERSION),
                   sizeof VEXORA_VERSION);
    serve_as(c.mode);
    const std::vector<std::string> statuses = follow_status(start());
    ASSERT_FALSE(statuses.empty()) << c.what;
    EXPECT_EQ(statuses.back(), *c.mode ? "更新失败" : "解压完毕") << c.what << ": " << utf8(statuses.back());
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u) << c.what;
    char shown[64] = {};
    DWORD size = sizeof shown;
    RegQueryValueExA(key, "DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(shown), &size);
    EXPECT_STREQ(shown, c.shown) << c.what;
    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    TearDown();
  }
}

// A destination another program holds open without sharing: nothing of the update is
// installed, not even the files before it, and the folder is byte for byte as it was.
TEST_F(Updater, AFileInUseFailsTheWholeUpdateAndChangesNothing) {
  write_file(run_ + "\\notes.vxold", "the user's own");
  const std::map<std::string, std::string> before = tree(run_);
  serve_as("");
  HANDLE held = CreateFileA((run_ + "\\" + kLockedFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<std::string> statuses = follow_status(start());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "更新失败") << utf8(statuses.back());
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  CloseHandle(held);
  EXPECT_TRUE(tree(run_) == before) << "the run directory byte for byte as it was, update.vxjournal and *.vxnew gone";
  EXPECT_TRUE(GetFileAttributesA((run_ + "\\sk\\mb.ht").c_str()) & FILE_ATTRIBUTE_READONLY) << "attributes kept";
}

// The updater killed while installing: its next start completes the installation when
// every new file was staged whole and swapping had begun, and undoes it otherwise, before
// anything else; the old files it set aside go, a user's own "*.vxold" stays.
TEST_F(Updater, AnInstallationLeftHalfDoneIsCompletedOrUndoneAtTheNextStart) {
  write_file(run_ + "\\notes.vxold", "the user's own");
  write_file(run_ + "\\vexora.exe.vxold", "not set aside by an update");
  const std::map<std::string, std::string> before = tree(run_);
  for (const installtest::Killed when : {installtest::Killed::kWhileSwapping, installtest::Killed::kWhileStaging}) {
    const bool swapping = when == installtest::Killed::kWhileSwapping;
    SCOPED_TRACE(swapping ? "killed while swapping" : "killed while staging");
    ASSERT_TRUE(installtest::leave_interrupted_install(run_, kHalfInstalled, when));
    // This run's own download fails: only the start's recovery changes the folder.
    serve_as("missing");
    std::vector<std::string> statuses = follow_status(start());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "更新失败") << utf8(statuses.back());
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
    if (swapping) {
      std::map<std::string, std::string> expected = before;
      std::string record;
      for (const auto& [name, content] : kHalfInstalled) expected[name] = content, record += name + "\r\n";
      expected["install.vxfiles"] = record;
      EXPECT_TRUE(tree(run_) == expected) << "the new files in, nothing else left of the installation";
    } else {
      EXPECT_TRUE(tree(run_) == before) << "byte for byte as before the installation";
    }
    EXPECT_EQ(read_file(run_ + "\\notes.vxold"), "the user's own");
    EXPECT_EQ(read_file(run_ + "\\vexora.exe.vxold"), "not set aside by an update");
    // The next case starts from the folder as it was.
    std::vector<std::string> changed = {"install.vxfiles"};
    for (const auto& file : kHalfInstalled) changed.push_back(file.first);
    for (const std::string& name : changed) {
      const auto old = before.find(name);
      if (old != before.end())
        write_file(run_ + "\\" + name, old->second);
      else
        DeleteFileA((run_ + "\\" + name).c_str());
    }
    uidriver::end_program(process_);
  }
}

// A 20 MB archive whose first answer breaks off at 12 MB: the resumed answer's Content-Range
// ("bytes 12345678-...") must be read, and the file continued from there.
TEST_F(Updater, ResumesDeepIntoALargeArchive) {
  serve_as("fault", "cut 12345678");
  std::vector<std::string> statuses = follow_status(start());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "解压完毕") << utf8(statuses.back());
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  EXPECT_TRUE(read_file(archive_) == read_file(kSite + "/docroot/big/gx.zip")) << "the archive in the temporary folder";
  EXPECT_TRUE(read_file(run_ + "\\data\\large.bin") == read_file(kSite + "/payload-big/data/large.bin"));
  // One resume at the cut, and no start over from byte 0.
  std::string requests;
  const std::string log = read_file(kSite + "/fault.log");
  for (std::size_t at = log.find("cut "); at != std::string::npos; at = log.find("cut ", at + 1))
    requests += log.substr(at, log.find('\n', at) - at) + "|";
  EXPECT_EQ(requests, "cut range:bytes=0-|cut range:bytes=12345678-|");
}

// A body without Content-Length that stops early: the 206's Content-Range says where it
// ends, so the routine resumes and completes instead of taking half an archive.
TEST_F(Updater, ABodyWithoutLengthThatStopsEarlyResumesAndCompletes) {
  serve_as("fault", "nolength-cut");
  expect_updated(follow_status(start()));
}

// Downloads that cannot succeed: a 404, a server that stalls after its headers, one that
// feeds the body a byte a second (less than 1 KiB in a stall period is a stall too), one
// that sends a megabyte at once and then a byte a second (the routine has gone over to
// large reads, which wait for their whole size: under Wine nothing ends such a read, and
// the watchdog gives it up), one that never answers, and an archive announced larger than
// any update. Each ends in
// "更新失败" (the stalled ones once the stall period, shortened here, has ended every pass),
// and the archive stored from an earlier update stays as it was.
TEST_F(Updater, AFailedDownloadEndsInFailureAndKeepsTheStoredArchive) {
  const std::string kStored = "PK an archive from an earlier update";
  for (const char* fault : {"", "stall", "drip", "burst-drip", "silent", "huge"}) {
    SetUp();
    if (*fault) serve_as("fault", fault);
    else serve_as("missing");
    SetEnvironmentVariableA("VEXORA_TEST_STALL_MS", "2000");
    write_file(archive_, kStored);
    std::vector<std::string> statuses = follow_status(start());
    ASSERT_FALSE(statuses.empty()) << fault;
    EXPECT_EQ(statuses.back(), "更新失败") << fault << ": " << utf8(statuses.back());
    EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u) << fault;
    EXPECT_TRUE(read_file(archive_) == kStored) << fault << ": the stored archive is kept";
    EXPECT_FALSE(exists(archive_ + ".part")) << fault;
    EXPECT_TRUE(snapshot() == before_) << fault << ": the run directory is as it was";
    TearDown();
  }
  DeleteFileA(archive_.c_str());
}

// At the real stall period and download time limit: a server that never answers, one that
// sends its headers and then a byte a second, and one whose headers never end (behind the
// site's nginx, which holds an upstream's headers until they are whole, the updater meets
// silence) each end in "更新失败" with the viewer opened again, within 90 s of the start.
TEST_F(Updater, AtTheRealPeriodsEachBrokenServerEndsInFailureWithinNinetySeconds) {
  for (const char* fault : {"silent", "drip", "slowheader"}) {
    SetUp();
    serve_as("fault", fault);
    const auto begun = std::chrono::steady_clock::now();
    const std::vector<std::string> statuses = follow_status(start());
    const DWORD code = uidriver::wait_for_exit(process_.hProcess, std::chrono::seconds(90) + uidriver::kPatience);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::printf("%s: the updater ended after %.1f s\n", fault, took);
    ASSERT_FALSE(statuses.empty()) << fault;
    EXPECT_EQ(statuses.back(), "更新失败") << fault << ": " << utf8(statuses.back());
    EXPECT_EQ(code, 0u) << fault;
    EXPECT_LT(took, 90.0) << fault;
    expect_only_the_viewer_opened(fault);
    TearDown();
  }
}

// An archive announced at 600 MiB, more than any update may be, and sent as fast as it is
// taken: refused on its headers, and the updater takes no more of it than the system's
// buffers hold (closing the request would have Wine's WinINet read all of it first).
TEST_F(Updater, AnArchiveAnnouncedLargerThanAnyUpdateIsRefusedUnread) {
  const std::string counter = kSite + "/mode/fault.sent";
  const std::optional<unsigned long long> before = uidriver::settled_count(counter);
  ASSERT_TRUE(before);
  serve_as("fault", "huge");
  const std::vector<std::string> statuses = follow_status(start());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "更新失败") << utf8(statuses.back());
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  expect_only_the_viewer_opened("huge");
  const std::optional<unsigned long long> after = uidriver::settled_count(counter);
  ASSERT_TRUE(after) << "the server still sends";
  std::printf("the server sent %.1f MiB of the 600 MiB it announced\n", (*after - *before) / 1048576.0);
  EXPECT_LT(*after - *before, 128ull << 20);
}

// The updater's transport against the fault server itself (behind the site's nginx, which
// waits for an upstream's whole headers and meanwhile sends nothing, a request would only
// meet silence): a server whose headers never end, a byte every half second, so that no
// receive time-out expires. The request is given up once the watchdog's period has passed
// without its body, and the call returns then; its read fails.
TEST_F(Updater, TheTransportGivesUpAServerWhoseHeadersNeverEnd) {
  serve_as("fault", "slowheader");
  const auto period = std::chrono::milliseconds(2000);
  struct Outcome {
    std::atomic<bool> returned{false};
    std::atomic<bool> read_failed{false};
  };
  auto outcome = std::make_shared<Outcome>();
  const DWORD began = GetTickCount();
  // On a thread of its own, so that a call that never returns fails the test at its deadline.
  std::thread([outcome, period] {
    updater::win::WinInetTransport transport(period);
    std::unique_ptr<updater::HttpResponse> response = transport.get(
        "127.0.0.1", vx::servers::kOfficialPort + 1000, "gx.zip", updater::range_headers(0), 45);
    std::vector<std::uint8_t> buffer;
    outcome->read_failed = response->read(buffer, 1024).failed;
    outcome->returned = true;
  }).detach();
  const bool returned = uidriver::wait_until([&] { return outcome->returned.load(); }, period + uidriver::kPatience);
  std::printf("the request was given up after %lu ms\n", static_cast<unsigned long>(GetTickCount() - began));
  ASSERT_TRUE(returned) << "the request is still waiting for the headers";
  EXPECT_TRUE(outcome->read_failed) << "a request given up reads nothing";
  EXPECT_NE(read_file(kSite + "/fault.log").find("slowheader"), std::string::npos) << "the server was asked";
}

// The files a and b hold the same bytes, compared a piece at a time.
bool same_content(const std::string& a, const std::string& b) {
  HANDLE files[2];
  for (int i = 0; i < 2; ++i)
    files[i] = CreateFileA((i ? b : a).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = files[0] != INVALID_HANDLE_VALUE && files[1] != INVALID_HANDLE_VALUE;
  std::vector<char> pieces[2] = {std::vector<char>(1 << 20), std::vector<char>(1 << 20)};
  for (DWORD got[2] = {1, 1}; same && got[0] > 0;) {
    for (int i = 0; i < 2; ++i) same = same && ReadFile(files[i], pieces[i].data(), 1 << 20, &got[i], nullptr);
    same = same && got[0] == got[1] && std::equal(pieces[0].begin(), pieces[0].begin() + got[0], pieces[1].begin());
  }
  for (HANDLE file : files)
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return same;
}

// The update.exe's run to its end: the last status it showed, and its peak memory. The peak
// only grows: the last readings before the program ends cover the whole update (its outcome
// stays on the screen a while before it ends). An ending process reads as zeros: the largest
// reading counts.
struct MeasuredRun {
  std::string status;
  PROCESS_MEMORY_COUNTERS counters = {};
  DWORD exit_code = 0;
};
MeasuredRun run_to_the_end(const PROCESS_INFORMATION& process, HWND window) {
  MeasuredRun run;
  EXPECT_TRUE(uidriver::wait_until(
      [&] {
        PROCESS_MEMORY_COUNTERS now = {};
        now.cb = sizeof now;
        if (GetProcessMemoryInfo(process.hProcess, &now, sizeof now)) {
          run.counters.PeakPagefileUsage = std::max(run.counters.PeakPagefileUsage, now.PeakPagefileUsage);
          run.counters.PeakWorkingSetSize = std::max(run.counters.PeakWorkingSetSize, now.PeakWorkingSetSize);
        }
        // A window on its way out reads as empty.
        const std::string status = IsWindow(window) ? uidriver::text(uidriver::control(window, k透明标签1)) : "";
        if (!status.empty()) run.status = status;
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
      },
      2 * kRunPatience));  // the largest archive: its download, its check and its extraction
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  EXPECT_GT(run.counters.PeakPagefileUsage, 0u) << "the peak was read";
  return run;
}

// A 256 MiB update of incompressible stored entries, downloaded, checked and applied by the
// 32-bit program, whose memory stays far below the archive's size and barely above that of
// an update of a few hundred kilobytes: nothing holds the archive in memory, neither while
// it arrives nor while it is checked or extracted.
TEST_F(Updater, A256MiBUpdateIsAppliedInLittleMemory) {
  serve_as("");
  const MeasuredRun small = run_to_the_end(process_, start());
  EXPECT_EQ(small.status, "解压完毕") << utf8(small.status);
  uidriver::end_program(process_);
  serve_as("heavy");
  const MeasuredRun heavy = run_to_the_end(process_, start());
  std::printf("peak private bytes: %.1f MiB for the 256 MiB update, %.1f MiB for the %.0f KiB one (peak working set %.1f and %.1f MiB)\n",
              heavy.counters.PeakPagefileUsage / 1048576.0, small.counters.PeakPagefileUsage / 1048576.0,
              read_file(kSite + "/docroot/gx.zip").size() / 1024.0, heavy.counters.PeakWorkingSetSize / 1048576.0,
              small.counters.PeakWorkingSetSize / 1048576.0);
  EXPECT_EQ(heavy.status, "解压完毕") << utf8(heavy.status);
  EXPECT_EQ(heavy.exit_code, 0u);
  for (int part = 0; part < 8; ++part) {
    const std::string name = "\\data\\heavy\\part" + std::to_string(part) + ".bin";
    EXPECT_TRUE(same_content(run_ + name, kSite + "/payload-heavy/data/heavy/part" + std::to_string(part) + ".bin")) << name;
  }
  EXPECT_TRUE(same_content(archive_, kSite + "/docroot/heavy/gx.zip")) << "the stored archive";
  EXPECT_LT(heavy.counters.PeakPagefileUsage, small.counters.PeakPagefileUsage + (16u << 20))
      << "the 256 MiB update needs no more than its fixed buffers beyond a small one";
  // Under emulation the process's counters hold the emulator's own memory as well (a small
  // update peaks at about 55 MiB there): the program's bound is judged where they are its own.
  const char* way = std::getenv("VEXORA_I686_WAY");
  if (way && std::string(way) == "emulated")
    std::printf("emulated: the 32 MiB bound is not judged, the comparison with a small update is\n");
  else
    EXPECT_LT(heavy.counters.PeakPagefileUsage, 32u << 20) << "peak private bytes";
  for (int part = 0; part < 8; ++part) DeleteFileA((run_ + "\\data\\heavy\\part" + std::to_string(part) + ".bin").c_str());
  RemoveDirectoryA((run_ + "\\data\\heavy").c_str());
  DeleteFileA(archive_.c_str());
}

TEST_F(Updater, SizeFieldsShowKilobytesWhileDownloading) {
  serve_as("slow");
  HWND window = start();
  ASSERT_NE(window, nullptr);
  const std::string total = std::to_string(read_file(kSite + "/docroot/gx.zip").size());
  ASSERT_EVENTUALLY(downloading(window));
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.13g KB", std::stod(total) / 1024);
  EXPECT_EVENTUALLY_EQ(uidriver::text(uidriver::control(window, k文件大小)), std::string(expected));
  const auto speed = [&] { return uidriver::text(uidriver::control(window, k文件大小2)); };
  EXPECT_EVENTUALLY(speed().size() > 3 && speed().substr(speed().size() - 3) == " KB") << speed();
  EXPECT_EQ(uidriver::text(uidriver::control(window, k透明标签1)), "正在更新文件");
}

TEST_F(Updater, XEndsTheProgramAtOnceMidDownloadAndLeavesTheTemporaryFile) {
  serve_as("slow");
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  HWND window = start();
  ASSERT_NE(window, nullptr);
  ASSERT_EVENTUALLY(downloading(window));
  uidriver::click(uidriver::control(window, k透明标签2));
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(temp) + "~~*.tmp").c_str(), &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << "the temporary file stays";
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    DeleteFileA((std::string(temp) + found.cFileName).c_str());
  }
  EXPECT_TRUE(snapshot() == before_) << "the run directory is as it was";
}

TEST_F(Updater, MinusMinimisesAndTheSquareDoesNothing) {
  serve_as("slow");
  HWND window = start();
  ASSERT_NE(window, nullptr);
  uidriver::click(uidriver::control(window, k透明标签3));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  uidriver::click(uidriver::control(window, k透明标签4));
  EXPECT_EVENTUALLY(IsIconic(window) != FALSE);
}

}  // namespace
