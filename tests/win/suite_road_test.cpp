// The whole suite as a user meets it: installed by its installer (silent mode) from the
// demo release, run against the demo site (nginx on loopback), updated, refused, broken and
// uninstalled. Real programs, real files, real servers.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shared/version.h"
#include "shared/win/install_lock.h"
#include "powoff/win/schedule_window.h"
#include "tests/win/interrupted_install.h"
#include "eventually.h"
#include "uidriver.h"
#include "updater/download.h"
#include "updater/win/updater_window.h"
#include "viewer/menus.h"
#include "viewer/version_check.h"
#include "viewer/win/main_window.h"

namespace {

using namespace std::chrono_literals;
using uidriver::exists;
using uidriver::read_file;
using uidriver::utf8;

const std::string kBuild = uidriver::windows_path(DEMO_BUILD_DIR);  // the demo release
const std::string kSite = uidriver::windows_path(ROAD_SITE_DIR);    // the road site's folder

// A run of update.exe ends within its download's floor and its extraction; a run of the
// installer or the uninstaller within a few times the driver's patience (one with thousands
// of recorded files, emulated on a busy machine, takes a while). Waited for that long: these
// only stop a hang, they are no measure of speed (bench/ measures).
constexpr auto kUpdateRun = std::chrono::seconds(updater::kDownloadFloorSeconds) + uidriver::kPatience;
constexpr auto kInstallerRun = 3 * uidriver::kPatience;

// What the installer puts in the run directory, besides its uninstaller.
const std::vector<std::string> kInstalled = {"vexora.exe", "update.exe", "powoff.exe", "更新日志.txt",
                                             "sk\\mb.ht", "sk\\tv.vx"};
// What the record of files lists after an installation: those and the uninstaller.
const std::vector<std::string> kRecorded = {"vexora.exe", "update.exe", "powoff.exe", "更新日志.txt",
                                            "sk\\mb.ht", "sk\\tv.vx", "uninst.exe"};

using uidriver::process_image;
using uidriver::process_of;
std::string lower(const std::string& text) { return uidriver::lower_case(text); }

// A visible top-level window with that title whose process is not `other_than`.
HWND main_window_of_another_process(DWORD other_than) {
  for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, viewer::win::kMainWindowTitle); w;
       w = FindWindowExA(nullptr, w, nullptr, viewer::win::kMainWindowTitle))
    if (IsWindowVisible(w) && process_of(w) != other_than) return w;
  return nullptr;
}

class SuiteRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Text files open with the editor, as on every Windows (Wine's prefix has the editor's
    // class but not the ".txt" key that names it).
    static const char kEditor[] = "\"C:\\windows\\system32\\notepad.exe\" \"%1\"";
    RegSetValueA(HKEY_CLASSES_ROOT, ".txt", REG_SZ, "txtfile", 7);
    RegSetValueA(HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", REG_SZ, kEditor, sizeof kEditor - 1);
    install_ = uidriver::fresh_temp_directory("vxroad");
    PROCESS_INFORMATION setup = uidriver::start_program(kBuild + "\\vexora-setup.exe /S /D=" + install_);
    ASSERT_NE(setup.hProcess, nullptr);
    EXPECT_EQ(uidriver::wait_for_exit(setup.hProcess, kInstallerRun), 0u) << "the installer";
    CloseHandle(setup.hProcess);
    CloseHandle(setup.hThread);
    ASSERT_TRUE(exists(install_ + "\\vexora.exe"));
    // The desktop reads the icons of the new shortcuts' programs a moment after they appear:
    // the roads start once nobody else holds an installed file.
    // (Named through code page 936: one road runs in another code page.)
    for (const std::string& name : kInstalled) {
      wchar_t path[MAX_PATH] = {};
      MultiByteToWideChar(936, 0, (install_ + "\\" + name).c_str(), -1, path, MAX_PATH);
      EXPECT_TRUE(uidriver::wait_until([&] {
        const HANDLE alone = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (alone == INVALID_HANDLE_VALUE) return false;
        CloseHandle(alone);
        return true;
      })) << utf8(name) << " stays in use";
    }
    serve_version(VEXORA_VERSION);
    serve_archive("next.zip");
  }

  void TearDown() override { end_what_the_road_started(); }

  // Ends what a road left running from the installation, and the change log's editor.
  void end_what_the_road_started() {
    const std::string inside = lower(install_) + "\\";
    uidriver::end_programs([&](const std::string& image) {
      const std::string path = lower(image);
      return path.rfind(inside, 0) == 0 ||
             (path.size() >= 11 && path.compare(path.size() - 11, 11, "notepad.exe") == 0);
    });
  }

  static void serve_version(const std::string& version) {
    uidriver::write_file(kSite + "\\content\\ruanjian\\sj.txt", version);
  }
  // The official site's gx.zip: one of the road site's archives, or none (nginx's 404 page).
  static void serve_archive(const char* name) {
    const std::string served = kSite + "\\official\\gx.zip";
    DeleteFileA(served.c_str());
    if (name) CopyFileA((kSite + "\\" + name).c_str(), served.c_str(), FALSE);
  }
  static std::string access_log() { return read_file(kSite + "\\access.log"); }

  PROCESS_INFORMATION start_viewer() {
    PROCESS_INFORMATION viewer = uidriver::start_program(install_ + "\\vexora.exe");
    EXPECT_NE(viewer.hProcess, nullptr);
    CloseHandle(viewer.hThread);
    viewer.hThread = nullptr;
    return viewer;
  }

  std::vector<std::string> snapshot() const {
    std::vector<std::string> files;
    for (const std::string& name : kInstalled) files.push_back(read_file(install_ + "\\" + name));
    files.push_back(read_file(install_ + "\\uninst.exe"));
    return files;
  }

  std::string flag() const {
    char value[64] = {};
    GetPrivateProfileStringA("update", "ver", "", value, sizeof value, (install_ + "\\conver.ini").c_str());
    return value;
  }

  // Starts the viewer and answers Yes to the new-version question; the viewer ends with 0
  // and the updater's window comes. The server announces no version from then on, so the
  // viewer the updater reopens asks nothing and writes nothing: conver.ini stays as the
  // updater leaves it.
  HWND accept_update() {
    serve_version("5.7");
    PROCESS_INFORMATION viewer = start_viewer();
    HWND question = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId);
    EXPECT_NE(question, nullptr) << "no question";
    if (!question) return nullptr;
    EXPECT_EQ(uidriver::message_text(question), viewer::kNewVersionQuestion);
    DeleteFileA((kSite + "\\content\\ruanjian\\sj.txt").c_str());
    uidriver::press_button(question, IDYES);
    EXPECT_EQ(uidriver::wait_for_exit(viewer.hProcess), 0u) << "the viewer ends with 0";
    first_viewer_ = viewer.dwProcessId;
    CloseHandle(viewer.hProcess);
    return uidriver::wait_for_window(updater::win::kUpdaterTitle);
  }

  // The updater's status line until its window closes.
  static std::vector<std::string> follow_status(HWND updater) {
    return uidriver::follow_text(updater, updater::win::k透明标签1, kUpdateRun);
  }

  HWND wait_for_reopened_viewer() {
    HWND reopened = nullptr;
    uidriver::wait_until([&] { return (reopened = main_window_of_another_process(first_viewer_)) != nullptr; });
    return reopened;
  }

  void broken_update(const char* archive) {
    serve_archive(archive);
    const std::vector<std::string> before = snapshot();
    HWND updater = accept_update();
    ASSERT_NE(updater, nullptr) << "update.exe did not start";
    const std::vector<std::string> statuses = follow_status(updater);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "更新失败") << utf8(statuses.back());
    EXPECT_NE(wait_for_reopened_viewer(), nullptr) << "the viewer opens again";
    EXPECT_TRUE(snapshot() == before) << "the run directory is byte for byte as it was";
    EXPECT_FALSE(exists(install_ + "\\conver.ini"));
  }

  std::string install_;
  DWORD first_viewer_ = 0;
};

TEST_F(SuiteRoad, AnAcceptedUpdateReplacesEveryFileAndReopensTheViewer) {
  const std::size_t log_from = access_log().size();
  HWND updater = accept_update();
  ASSERT_NE(updater, nullptr) << "update.exe did not start";
  const std::vector<std::string> statuses = follow_status(updater);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "解压完毕") << utf8(statuses.back());
  HWND reopened = wait_for_reopened_viewer();
  ASSERT_NE(reopened, nullptr) << "the viewer opens again";
  EXPECT_EQ(lower(process_image(process_of(reopened))), lower(install_ + "\\vexora.exe"));

  for (const std::string& name : kInstalled) {
    const std::string next = read_file(kSite + "\\next\\" + name);
    ASSERT_FALSE(next.empty()) << utf8(name);
    EXPECT_TRUE(read_file(install_ + "\\" + name) == next) << utf8(name) << " is the new release's, byte for byte";
    if (name != "sk\\tv.vx") {
      EXPECT_FALSE(read_file(kBuild + "\\run\\" + name) == next) << utf8(name) << " differs from the installed one";
    }
  }
  const std::string log = access_log().substr(log_from);
  EXPECT_NE(log.find("\"GET /gx.zip HTTP/1.1\" 206"), std::string::npos) << log;
  EXPECT_NE(log.find("range=\"bytes="), std::string::npos) << "downloaded with a Range header\n" << log;
  HWND change_log = nullptr;
  EXPECT_TRUE(uidriver::wait_until(
      [&] { return (change_log = FindWindowA("Notepad", nullptr)) != nullptr && IsWindowVisible(change_log); }))
      << "the change log is opened";
  if (change_log) {
    EXPECT_NE(uidriver::text(change_log).find("更新日志"), std::string::npos) << utf8(uidriver::text(change_log));
  }
  EXPECT_FALSE(exists(install_ + "\\conver.ini")) << "conver.ini unchanged";

  // The running updater was set aside to be replaced; no start after the update leaves it.
  end_what_the_road_started();
  PROCESS_INFORMATION again = start_viewer();
  ASSERT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr);
  EXPECT_FALSE(exists(install_ + "\\update.exe.vxold"));
  EXPECT_TRUE(read_file(install_ + "\\update.exe") == read_file(kSite + "\\next\\update.exe"));
  CloseHandle(again.hProcess);
}

TEST_F(SuiteRoad, AnUpdateRefusedTwiceIsNotAskedForAgain) {
  serve_version("5.7");
  PROCESS_INFORMATION viewer = start_viewer();
  HWND question = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId);
  ASSERT_NE(question, nullptr);
  uidriver::press_button(question, IDNO);
  HWND site = uidriver::wait_for_message_box(viewer::kOfficialSiteTitle, viewer.dwProcessId);
  ASSERT_NE(site, nullptr);
  uidriver::press_button(site, IDNO);
  HWND notice = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId);
  ASSERT_NE(notice, nullptr);
  uidriver::press_button(notice, IDOK);
  EXPECT_EVENTUALLY_EQ(flag(), "yes") << "conver.ini holds ver=yes";
  uidriver::end_program(viewer);

  // The next start's workers fetch at once: judged once the notice and the ad list have been
  // answered and the viewer has ended.
  const std::size_t log_from = access_log().size();
  PROCESS_INFORMATION next = start_viewer();
  uidriver::BoxWatcher questions(viewer::kDefaultMessageTitle, next.dwProcessId);
  HWND window = uidriver::wait_for_window(viewer::win::kMainWindowTitle);
  ASSERT_NE(window, nullptr);
  ASSERT_EVENTUALLY(access_log().find("/ruanjian/ad.txt", log_from) != std::string::npos &&
                    access_log().find("/ruanjian/db/5.2.txt", log_from) != std::string::npos)
      << "the next start's workers ran";
  uidriver::click(uidriver::control(window, viewer::win::k编辑框1));
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EQ(uidriver::wait_for_exit(next.hProcess), 0u) << "Esc ends the viewer";
  EXPECT_FALSE(questions.stop()) << "a question was asked";
  EXPECT_EQ(access_log().find("/ruanjian/sj.txt", log_from), std::string::npos) << "no version request";
  CloseHandle(next.hProcess);
}

TEST_F(SuiteRoad, ATruncatedArchiveLeavesTheInstallationAsItWas) { broken_update("truncated.zip"); }

TEST_F(SuiteRoad, AnErrorPageLeavesTheInstallationAsItWas) { broken_update(nullptr); }

// The next release signed with another key (another build's development key): the installed
// updater, which knows only its own build's key, refuses it.
TEST_F(SuiteRoad, AnArchiveSignedWithAnotherKeyLeavesTheInstallationAsItWas) { broken_update("foreign.zip"); }

// The installed release's own archive, signed by the publisher as 5.6, announced as 5.7 by
// whoever answers the version check: the updater refuses to go back or stay.
TEST_F(SuiteRoad, TheInstalledReleaseServedAgainLeavesTheInstallationAsItWas) { broken_update("current.zip"); }

TEST_F(SuiteRoad, TheShutdownTimerOpensFromTheViewersMenuAndArms) {
  PROCESS_INFORMATION viewer = start_viewer();
  HWND window = uidriver::wait_for_window(viewer::win::kMainWindowTitle);
  ASSERT_NE(window, nullptr);
  // The main menu's button, then 百宝箱 > 定时关机.
  ASSERT_TRUE(uidriver::click_until(uidriver::control(window, viewer::win::k图形按钮4),
                                    [] { return FindWindowA("#32768", nullptr) != nullptr; }))
      << "the main menu did not open";
  for (WORD key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}) uidriver::press_key(key);
  HWND timer = uidriver::wait_for_window(powoff::win::kScheduleWindowTitle);
  ASSERT_NE(timer, nullptr) << "the shutdown timer did not open";
  EXPECT_EQ(lower(process_image(process_of(timer))), lower(install_ + "\\powoff.exe"));
  // Armed for the first of January 2010, as the boxes read at start: a second long past.
  HWND set = uidriver::control(timer, powoff::win::k按钮1);
  EXPECT_TRUE(uidriver::click_until(set, [&] { return uidriver::text(set) == "重设"; })) << utf8(uidriver::text(set));
  EXPECT_EVENTUALLY(!uidriver::enabled(uidriver::control(timer, powoff::win::k组合框操作))) << "armed";
  CloseHandle(viewer.hProcess);
}

// The installation as a standard user has it: in the user's folders and registry only, and
// never mixed: while a program of the installation runs, or when a file cannot be put in place
// or taken away, the installer and the uninstaller change nothing and end with a non-zero code.

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexora";
// The titles of the message boxes; the wizards' captions end in a space.
const std::string kSetupTitle = "Vexora网视 " VEXORA_VERSION " 安装";
const std::string kUninstallTitle = "Vexora网视 " VEXORA_VERSION " 卸载";
std::string wizard_title(const std::string& title) { return title + " "; }
// The exit codes of a run that changed nothing.
constexpr DWORD kCancelled = 1;  // the user chose Cancel
constexpr DWORD kRunning = 2;    // silent: a program of the installation did not close
constexpr DWORD kFailed = 3;     // a file could not be put in place or taken away
constexpr DWORD kBusy = 4;       // another installation was busy with the folder
constexpr DWORD kDamagedRecord = 5;  // the record of files is not the installation's own
// The exit code of an uninstall decided and not finished: a file could not be deleted.
constexpr DWORD kUnfinished = 6;

std::string running_question(const std::string& programs, const std::string& action) {
  return "以下程序正在运行：\r\n\r\n" + programs + "\r\n\r\n请先关闭这些程序，再点“重试”。\r\n点“取消”则退出" + action +
         "，不做任何改动。";
}

HKEY open_uninstall_key(HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// The viewer's browser-emulation setting, as its start writes it.
constexpr char kBrowserEmulationKey[] =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
void set_browser_emulation() {
  const DWORD mode = 11001;
  RegSetKeyValueA(HKEY_CURRENT_USER, kBrowserEmulationKey, "vexora.exe", REG_DWORD, &mode, sizeof mode);
}
bool browser_emulation_set() {
  DWORD mode = 0, size = sizeof mode;
  return RegGetValueA(HKEY_CURRENT_USER, kBrowserEmulationKey, "vexora.exe", RRF_RT_REG_DWORD, nullptr, &mode, &size) ==
         ERROR_SUCCESS;
}

bool registered() {
  HKEY key = open_uninstall_key();
  if (key) RegCloseKey(key);
  return key != nullptr;
}

// A value of the uninstall entry: its type and its bytes (a string without its terminator).
struct RegistryValue {
  DWORD type = REG_NONE;
  std::string bytes;
};
RegistryValue uninstall_value(HKEY key, const char* name) {
  RegistryValue value;
  char data[2048] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return {};
  value.bytes.assign(data, size);
  if (value.type == REG_SZ && !value.bytes.empty() && value.bytes.back() == '\0') value.bytes.pop_back();
  return value;
}
DWORD dword_of(const RegistryValue& value) {
  DWORD number = 0;
  if (value.bytes.size() == sizeof number) std::memcpy(&number, value.bytes.data(), sizeof number);
  return number;
}

std::string special_folder(int id) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::string special_folder_temp() {
  char path[MAX_PATH + 1] = {};
  GetTempPathA(sizeof path, path);
  return path;
}

// The files (not folders) in a folder, by name.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// The current user's shortcuts, not the common ones: the installer runs without elevation.
std::vector<std::string> shortcuts() {
  const std::string desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  const std::string programs = special_folder(CSIDL_PROGRAMS) + "\\Vexora网视";
  return {desktop + "\\Vexora网视.lnk", desktop + "\\定时关机.lnk", programs + "\\Vexora网视.lnk",
          programs + "\\定时关机.lnk", programs + "\\卸载Vexora网视.lnk"};
}

std::string file_list(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) lines += name + "\r\n";
  return lines;
}

// Every file and folder below `folder`, by relative path: a file's bytes, "<folder>" for a folder.
using FolderContents = std::map<std::string, std::string>;
void collect(const std::string& folder, const std::string& relative, FolderContents& contents) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + relative + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative.substr(1) + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      contents[path] = "<folder>";
      collect(folder, relative + "\\" + name, contents);
    } else {
      contents[path] = read_file(folder + "\\" + path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}
FolderContents contents_of(const std::string& folder) {
  FolderContents contents;
  collect(folder, "", contents);
  return contents;
}
std::vector<std::string> names_in(const FolderContents& contents) {
  std::vector<std::string> names;
  for (const auto& entry : contents) names.push_back(entry.first);
  return names;
}

// Runs a command line to its end; its exit code (STILL_ACTIVE when it did not end).
DWORD run(const std::string& command_line) {
  PROCESS_INFORMATION process = uidriver::start_program(command_line);
  if (!process.hProcess) return STILL_ACTIVE;
  const DWORD code = uidriver::wait_for_exit(process.hProcess, kInstallerRun);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

bool still_runs(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

const std::string kSetup = kBuild + "\\vexora-setup.exe";

// The wizard's buttons: next (install, uninstall, finish) and cancel; the finish page's
// check box that starts the viewer.
constexpr int kNextButton = 1;
constexpr int kRunViewerBox = 1203;

// Clicks the wizard's next button (install, finish) until the click shows: the wizard is
// gone, waits for a question's answer, or its button is disabled while the installer works or
// says something else on the next page. A click Wine lost is made again.
bool press_next(HWND wizard) {
  HWND next = GetDlgItem(wizard, kNextButton);
  const std::string label = uidriver::text(next);
  return uidriver::click_until(next, [&] {
    return uidriver::wait_until([&] {
      return !IsWindow(wizard) || !IsWindowEnabled(wizard) || !IsWindowEnabled(next) || uidriver::text(next) != label;
    }, std::chrono::seconds(5));
  });
}

// Starts the installer and presses the wizard's install button, or starts the uninstaller
// and answers Yes to its question; the process is the caller's.
PROCESS_INFORMATION start_wizard_and_proceed(const std::string& command_line, const std::string& title) {
  PROCESS_INFORMATION process = uidriver::start_program(command_line);
  EXPECT_NE(process.hProcess, nullptr) << utf8(command_line);
  if (title == kUninstallTitle) {
    HWND question = uidriver::wait_for_message_box(title, process.dwProcessId);
    EXPECT_NE(question, nullptr) << "no question";
    if (question) {
      EXPECT_EQ(uidriver::message_text(question), "确实要完全移除 Vexora网视 及其所有组件吗？");
      uidriver::press_button(question, IDYES);
    }
    return process;
  }
  HWND wizard = uidriver::wait_for_window(wizard_title(title), "#32770");
  EXPECT_NE(wizard, nullptr) << "no wizard " << utf8(title);
  if (wizard) {
    EXPECT_TRUE(press_next(wizard)) << "the install button";
  }
  return process;
}

// Runs the wizard to the question about the running shutdown timer (asked by uninst.exe, the
// installer's child while it installs), checks the question and answers Cancel; the exit
// code of the run.
DWORD cancel_at_running_question(const std::string& command_line, const std::string& title, const std::string& action) {
  PROCESS_INFORMATION process = start_wizard_and_proceed(command_line, title);
  HWND question = uidriver::wait_for_message_box(title, 0);
  EXPECT_NE(question, nullptr) << "no question";
  if (question) {
    EXPECT_EQ(uidriver::message_text(question), running_question("定时关机（powoff.exe）", action))
        << utf8(uidriver::message_text(question));
    uidriver::press_button(question, IDCANCEL);
  }
  const DWORD code = uidriver::wait_for_exit(process.hProcess, kInstallerRun);
  uidriver::end_program(process);
  return code;
}

class Installation {
 public:
  explicit Installation(std::string folder) : folder_(std::move(folder)) {}

  std::string path(const std::string& name) const { return folder_ + "\\" + name; }
  FolderContents contents() const { return contents_of(folder_); }

  // Overwrites each installed file with bytes of its own, to see afterwards whether an
  // upgrade replaced it.
  void mark() const {
    for (const std::string& name : kInstalled) uidriver::write_file(path(name), "old " + name);
  }
  bool holds_release() const {
    bool all = true;
    for (const std::string& name : kInstalled) {
      const bool same = read_file(path(name)) == read_file(kBuild + "\\run\\" + name);
      EXPECT_TRUE(same) << utf8(name) << " is the release's";
      all = all && same;
    }
    return all;
  }

  // The shutdown timer of the installation, started as the user starts it, with its window up.
  PROCESS_INFORMATION start_powoff() const {
    PROCESS_INFORMATION timer = uidriver::start_program(path("powoff.exe"));
    EXPECT_NE(uidriver::wait_for_window(powoff::win::kScheduleWindowTitle), nullptr);
    return timer;
  }
  // A program in the place of the shutdown timer that no request closes: the system's editor,
  // whose window is of no class the suite has.
  PROCESS_INFORMATION start_program_that_stays() const {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    EXPECT_TRUE(CopyFileA((std::string(system) + "\\notepad.exe").c_str(), path("powoff.exe").c_str(), FALSE));
    PROCESS_INFORMATION stays = uidriver::start_program(path("powoff.exe"));
    EXPECT_NE(stays.hProcess, nullptr);
    WaitForInputIdle(stays.hProcess, static_cast<DWORD>(uidriver::kPatience.count()));
    return stays;
  }

  // The uninstaller as the entry names it, with these options; it ends when the uninstall
  // has, with its exit code.
  std::string uninstall_command(const std::string& options) const {
    return "\"" + path("uninst.exe") + "\"" + (options.empty() ? "" : " ") + options;
  }
  // Runs the entry's quiet command; true when it ended with 0 and its uninstaller is gone.
  bool uninstall_silently() const {
    const DWORD code = run(uninstall_command("/S"));
    EXPECT_EQ(code, 0u) << "the silent uninstall";
    return code == 0 && !exists(path("uninst.exe"));
  }

 private:
  std::string folder_;
};

// The installation is whole and registered: the files as they were, the entry and the
// shortcuts.
// Files as updates add them, in a folder "extra" of the installation: made, and their lines
// (CR LF each), to be recorded; empty when the folder could not be made.
std::string files_updates_added(const Installation& installation, int count) {
  if (!CreateDirectoryA(installation.path("extra").c_str(), nullptr)) return {};
  std::string added;
  for (int i = 0; i < count; ++i) {
    const std::string name = "extra\\f" + std::to_string(10000 + i) + ".dat";
    uidriver::write_file(installation.path(name), "added by an update");
    added += name + "\r\n";
  }
  return added;
}

void expect_untouched(const Installation& installation, const FolderContents& before) {
  const FolderContents after = installation.contents();
  EXPECT_EQ(names_in(after), names_in(before));
  EXPECT_TRUE(after == before) << "every file byte for byte as it was";
  EXPECT_TRUE(registered()) << "the entry stays";
  for (const std::string& shortcut : shortcuts()) EXPECT_TRUE(exists(shortcut)) << utf8(shortcut);
}

TEST_F(SuiteRoad, TheInstallerPutsTheReleaseInPlaceAndTheUninstallerTakesOnlyThatAway) {
  Installation installation(install_);
  installation.holds_release();
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded)) << "the record";
  EXPECT_FALSE(exists(install_ + "\\conver.ini"));
  EXPECT_FALSE(exists(install_ + "\\ad.vxtxt"));
  for (const std::string& shortcut : shortcuts()) EXPECT_TRUE(exists(shortcut)) << utf8(shortcut);
  HKEY key = open_uninstall_key();
  ASSERT_NE(key, nullptr) << "the uninstaller is registered";
  EXPECT_EQ(uninstall_value(key, "UninstallString").bytes, "\"" + install_ + "\\uninst.exe\"");
  RegCloseKey(key);

  // What the programs make, what an update left aside or staged, and what the user keeps in
  // the folder.
  for (const char* made : {"conver.ini", "ad.vxtxt", "update.exe.vxold", "update.exe.vxold1", "update.vxjournal"})
    uidriver::write_file(install_ + "\\" + made, "made by the programs");
  // The updater records the old files it set aside; names that merely look like its
  // leftovers are the user's.
  uidriver::write_file(install_ + "\\update.vxaside", "VXA1\nA16:update.exe.vxold\nA17:update.exe.vxold1\n");
  uidriver::write_file(install_ + "\\vexora.exe.vxold.txt", "mine");
  uidriver::write_file(install_ + "\\sk\\mb.ht.vxnew-draft", "mine");
  uidriver::write_file(install_ + "\\我的笔记.txt", "mine");
  uidriver::write_file(install_ + "\\sk\\我的皮肤.ht", "mine too");
  CreateDirectoryA((install_ + "\\sk\\mine").c_str(), nullptr);
  uidriver::write_file(install_ + "\\sk\\mine\\keep.txt", "mine as well");

  set_browser_emulation();

  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_EQ(names_in(installation.contents()),
            (std::vector<std::string>{"sk", "sk\\mb.ht.vxnew-draft", "sk\\mine", "sk\\mine\\keep.txt", "sk\\我的皮肤.ht",
                                      "vexora.exe.vxold.txt", "我的笔记.txt"}));
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
  EXPECT_FALSE(browser_emulation_set()) << "the viewer's setting goes with it";
}

// Two installations: the entry, the shortcuts and the viewer's setting are the one registered
// last. Uninstalling the other folder takes its files and leaves those; uninstalling the
// registered one takes them too.
TEST_F(SuiteRoad, UninstallingAnotherFolderLeavesTheRegisteredInstallationsEntryAndShortcuts) {
  const std::string other_folder = uidriver::fresh_temp_directory("vxroadb");
  ASSERT_EQ(run("\"" + kSetup + "\" /S /D=" + other_folder), 0u);
  Installation first(install_), registered_last(other_folder);
  set_browser_emulation();

  // The uninstall has taken every step when its program ends.
  EXPECT_EQ(run(first.uninstall_command("/S")), 0u);
  EXPECT_FALSE(exists(install_)) << "the first folder goes";
  HKEY key = open_uninstall_key();
  ASSERT_NE(key, nullptr) << "the registered installation's entry stays";
  EXPECT_EQ(uninstall_value(key, "InstallLocation").bytes, other_folder);
  RegCloseKey(key);
  for (const std::string& shortcut : shortcuts()) EXPECT_TRUE(exists(shortcut)) << utf8(shortcut);
  EXPECT_TRUE(browser_emulation_set());
  EXPECT_TRUE(registered_last.holds_release());

  EXPECT_TRUE(registered_last.uninstall_silently());
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
  EXPECT_FALSE(browser_emulation_set());
}

TEST_F(SuiteRoad, WithoutAFolderGivenTheInstallerInstallsForTheUserAlone) {
  // SetUp's installation is registered, and an installation without a folder given goes to
  // the registered one: it goes first.
  ASSERT_TRUE(Installation(install_).uninstall_silently());
  const std::string folder = special_folder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Vexora";
  Installation installation(folder);
  ASSERT_FALSE(exists(installation.path("vexora.exe"))) << "an earlier run left " << utf8(folder);

  EXPECT_EQ(run("\"" + kSetup + "\" /S"), 0u);
  const bool installed = installation.holds_release();
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded)) << "the record";
  for (const std::string& shortcut : shortcuts()) EXPECT_TRUE(exists(shortcut)) << utf8(shortcut);

  HKEY key = open_uninstall_key();
  EXPECT_NE(key, nullptr) << "the entry is the user's";
  if (key) {
    const std::string uninstaller = "\"" + folder + "\\uninst.exe\"";
    const struct {
      const char* name;
      std::string text;
    } texts[] = {{"DisplayName", "Vexora网视"},
                 {"DisplayVersion", VEXORA_VERSION},
                 {"Publisher", "Vexora"},
                 {"DisplayIcon", folder + "\\vexora.exe"},
                 {"InstallLocation", folder},
                 {"UninstallString", uninstaller},
                 {"QuietUninstallString", uninstaller + " /S"}};
    for (const auto& expected : texts) {
      const RegistryValue value = uninstall_value(key, expected.name);
      EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << expected.name;
      EXPECT_EQ(value.bytes, expected.text) << expected.name << ": " << utf8(value.bytes);
    }
    for (const char* name : {"NoModify", "NoRepair"}) {
      const RegistryValue value = uninstall_value(key, name);
      EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << name;
      EXPECT_EQ(dword_of(value), 1u) << name;
    }
    // KB of what was installed: the files of the record (the uninstaller among them) and the record.
    std::size_t bytes = read_file(installation.path("install.vxfiles")).size();
    for (const std::string& name : kRecorded) bytes += read_file(installation.path(name)).size();
    const RegistryValue size = uninstall_value(key, "EstimatedSize");
    EXPECT_EQ(size.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_GE(dword_of(size), bytes / 1024);
    EXPECT_LE(dword_of(size), bytes / 1024 + 1);
    RegCloseKey(key);
  }
  HKEY machine = open_uninstall_key(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(machine, nullptr) << "nothing for the whole machine";
  if (machine) RegCloseKey(machine);

  if (installed) {
    EXPECT_TRUE(installation.uninstall_silently());
    EXPECT_FALSE(exists(folder)) << "nothing but the installation was in the folder: "
                                 << utf8(names_in(installation.contents()).empty() ? "" : names_in(installation.contents())[0]);
  }
}

TEST_F(SuiteRoad, ASilentUpgradeClosesTheRunningProgramsAndReplacesEveryFile) {
  Installation installation(install_);
  PROCESS_INFORMATION viewer = start_viewer();
  ASSERT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr);
  PROCESS_INFORMATION timer = installation.start_powoff();
  installation.mark();
  // No folder given: the upgrade goes to the registered installation.
  EXPECT_EQ(run("\"" + kSetup + "\" /S"), 0u);
  EXPECT_FALSE(still_runs(viewer.hProcess)) << "the viewer was closed";
  EXPECT_FALSE(still_runs(timer.hProcess)) << "the shutdown timer was closed";
  installation.holds_release();
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded));
  uidriver::end_program(viewer);
  uidriver::end_program(timer);
}

// An update killed while swapping its files in, then the installer run over it: the fresh
// installation wins. The interrupted update's journal goes, so the viewer's next start does
// not take the half-swapped files for its own and put the old ones back.
TEST_F(SuiteRoad, AnInstallationOverAnInterruptedUpdateStaysTheRelease) {
  Installation installation(install_);
  installation.mark();  // an earlier release, which the update was replacing
  ASSERT_TRUE(installtest::leave_interrupted_install(
      install_, {{"vexora.exe", "half updated viewer"}, {"sk\\mb.ht", "half updated page"}},
      installtest::Killed::kWhileSwapping));
  ASSERT_TRUE(exists(installation.path("update.vxjournal")));
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u);
  EXPECT_FALSE(exists(installation.path("update.vxjournal")));
  PROCESS_INFORMATION viewer = start_viewer();
  ASSERT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr);
  installation.holds_release();
  uidriver::end_program(viewer);
}

TEST_F(SuiteRoad, ASilentUpgradeChangesNothingWhileAProgramWillNotClose) {
  Installation installation(install_);
  PROCESS_INFORMATION stays = installation.start_program_that_stays();
  installation.mark();
  const FolderContents before = installation.contents();
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), kRunning);
  EXPECT_TRUE(still_runs(stays.hProcess));
  expect_untouched(installation, before);
  uidriver::end_program(stays);
}

TEST_F(SuiteRoad, AnInteractiveUpgradeAsksToCloseTheRunningProgramAndWaitsForIt) {
  Installation installation(install_);
  PROCESS_INFORMATION timer = installation.start_powoff();
  installation.mark();
  const FolderContents before = installation.contents();
  const std::string setup = "\"" + kSetup + "\" /D=" + install_;

  EXPECT_EQ(cancel_at_running_question(setup, kSetupTitle, "安装"), kCancelled);
  expect_untouched(installation, before);
  EXPECT_TRUE(still_runs(timer.hProcess)) << "the installer closes nothing itself";

  PROCESS_INFORMATION retried = start_wizard_and_proceed(setup, kSetupTitle);
  HWND question = uidriver::wait_for_message_box(kSetupTitle, 0);
  ASSERT_NE(question, nullptr) << "no question";
  uidriver::end_program(timer);  // the user closes it
  uidriver::press_button(question, IDRETRY);
  HWND wizard = uidriver::wait_for_window(wizard_title(kSetupTitle), "#32770");
  ASSERT_NE(wizard, nullptr);
  HWND run_viewer = nullptr;
  ASSERT_TRUE(uidriver::wait_until([&] {
    return (run_viewer = uidriver::control(wizard, kRunViewerBox)) != nullptr && uidriver::visible(run_viewer);
  })) << "the finish page";
  if (SendMessageA(run_viewer, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    EXPECT_TRUE(uidriver::click_until(run_viewer, [&] { return SendMessageA(run_viewer, BM_GETCHECK, 0, 0) != BST_CHECKED; }));
  }
  EXPECT_TRUE(press_next(wizard)) << "the finish button";
  EXPECT_EQ(uidriver::wait_for_exit(retried.hProcess, kInstallerRun), 0u);
  uidriver::end_program(retried);
  installation.holds_release();
}

// A file of the installation that cannot be replaced although no program runs: the upgrade
// puts back what it replaced already and ends with the installation as it was.
TEST_F(SuiteRoad, AnUpgradeThatCannotReplaceAFileChangesNothing) {
  enum class Block { kHeldOpen, kFolderInTheWay };
  const struct {
    const char* name;
    Block block;
    bool silent;
  } cases[] = {{"sk\\tv.vx", Block::kHeldOpen, true},
               {"更新日志.txt", Block::kFolderInTheWay, true},
               {"sk\\tv.vx", Block::kHeldOpen, false}};
  Installation installation(install_);
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.name) + (c.silent ? " silent" : " interactive"));
    installation.mark();
    const std::string blocked = installation.path(c.name);
    if (c.block == Block::kFolderInTheWay) {
      ASSERT_TRUE(DeleteFileA(blocked.c_str()));
      ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
    }
    const FolderContents before = installation.contents();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.block == Block::kHeldOpen) {
      held = CreateFileA(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const std::string setup = "\"" + kSetup + "\"" + (c.silent ? " /S" : "") + " /D=" + install_;
    if (c.silent) {
      EXPECT_EQ(run(setup), kFailed);
    } else {
      PROCESS_INFORMATION process = start_wizard_and_proceed(setup, kSetupTitle);
      HWND error = uidriver::wait_for_message_box(kSetupTitle, 0);
      EXPECT_NE(error, nullptr) << "no error message";
      if (error) {
        EXPECT_EQ(uidriver::message_text(error),
                  "无法写入文件：\r\n" + blocked + "\r\n\r\n安装未完成，已恢复原有文件，没有做任何改动。")
            << utf8(uidriver::message_text(error));
        uidriver::press_button(error, IDOK);
      }
      EXPECT_EQ(uidriver::wait_for_exit(process.hProcess, kInstallerRun), kFailed);
      uidriver::end_program(process);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    expect_untouched(installation, before);
    if (c.block == Block::kFolderInTheWay) RemoveDirectoryA(blocked.c_str());
  }
}

TEST_F(SuiteRoad, AnUpgradeKeepsWhatUpdatesAddedToTheRecordOnce) {
  Installation installation(install_);
  // As the updater appends: GBK, CRLF; then the same names again in other forms, shipped
  // names, and lines no installation can own.
  const std::string added = "extra\\new.dat\r\nextra\\新文件.dat\r\n";
  uidriver::write_file(installation.path("install.vxfiles"),
                       read_file(installation.path("install.vxfiles")) + added +
                           "EXTRA\\NEW.DAT\r\nextra/新文件.dat\r\nvexora.exe\r\nSK/MB.HT\r\n\r\n..\\outside.txt\r\n"
                           "C:\\outside.txt\r\n\\outside.txt\r\n*.txt\r\n");
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u);
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded) + added);
}

TEST_F(SuiteRoad, AnUninstallChangesNothingWhileAProgramOfTheInstallationRuns) {
  Installation installation(install_);
  uidriver::write_file(installation.path("conver.ini"), "[update]\r\nver=yes\r\n");
  {
    SCOPED_TRACE("silent, a program that does not close");
    PROCESS_INFORMATION stays = installation.start_program_that_stays();
    const FolderContents before = installation.contents();
    EXPECT_EQ(run(installation.uninstall_command("/S")), kRunning);
    EXPECT_TRUE(still_runs(stays.hProcess));
    expect_untouched(installation, before);
    uidriver::end_program(stays);
    CopyFileA((kBuild + "\\run\\powoff.exe").c_str(), installation.path("powoff.exe").c_str(), FALSE);
  }
  {
    SCOPED_TRACE("interactive, cancelled");
    PROCESS_INFORMATION timer = installation.start_powoff();
    const FolderContents before = installation.contents();
    EXPECT_EQ(cancel_at_running_question(installation.uninstall_command(""), kUninstallTitle, "卸载"), kCancelled);
    expect_untouched(installation, before);
    EXPECT_TRUE(still_runs(timer.hProcess));
    uidriver::end_program(timer);
  }
}

// A program of the installation is any process whose image is inside the folder, found by
// its image path: a read-only program (whose file opens with "access denied", not a sharing
// violation) is asked to close and the folder goes whole; a set-aside updater that does not
// close keeps the installation whole, with exit code 2.
// The entry's quiet command, run as a deployment tool runs it, ends when the uninstall has,
// with its real outcome: 2 while a program of the folder will not close (everything kept),
// then 0 with the folder and the entry already gone.
TEST_F(SuiteRoad, TheQuietUninstallCommandReturnsTheRealOutcome) {
  Installation installation(install_);
  HKEY key = open_uninstall_key();
  ASSERT_NE(key, nullptr);
  const std::string quiet = uninstall_value(key, "QuietUninstallString").bytes;
  RegCloseKey(key);
  PROCESS_INFORMATION stays = installation.start_program_that_stays();
  const FolderContents before = installation.contents();
  EXPECT_EQ(run(quiet), kRunning);
  expect_untouched(installation, before);
  uidriver::end_program(stays);
  EXPECT_EQ(run(quiet), 0u);
  EXPECT_FALSE(exists(install_)) << "gone when the command ends";
  EXPECT_FALSE(registered());
}

// A record of files that is not the installation's own (emptied, overwritten, cut): the
// uninstall could not know what to take away, so it takes nothing, silent or asked, and ends
// with 5; a new installation over it writes a whole record again.
TEST_F(SuiteRoad, AnUninstallRefusesADamagedRecordAndChangesNothing) {
  Installation installation(install_);
  const std::string record = read_file(installation.path("install.vxfiles"));
  std::string noise(4096, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const struct {
    const char* what;
    std::string record;
  } cases[] = {{"emptied", ""}, {"4 KiB of other bytes", noise}, {"its first line cut off", record.substr(record.find('\n') + 1)}};
  for (const auto& c : cases) {
    uidriver::write_file(installation.path("install.vxfiles"), c.record);
    const FolderContents before = installation.contents();
    EXPECT_EQ(run(installation.uninstall_command("/S")), kDamagedRecord) << c.what;
    expect_untouched(installation, before);
  }
  PROCESS_INFORMATION asked = start_wizard_and_proceed(installation.uninstall_command(""), kUninstallTitle);
  HWND told = uidriver::wait_for_message_box(kUninstallTitle, asked.dwProcessId);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(uidriver::message_text(told), "安装记录文件已损坏：\r\n" + install_ +
                                              "\\install.vxfiles\r\n\r\n无法确定要删除哪些文件，卸载未进行，所有文件保持不变。"
                                              "请重新安装后再卸载。");
  uidriver::press_button(told, IDOK);
  EXPECT_EQ(uidriver::wait_for_exit(asked.hProcess, kInstallerRun), kDamagedRecord);
  uidriver::end_program(asked);

  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u) << "the installation again";
  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_FALSE(exists(install_));
}

// What deployment tools do, uninstall and then install, while a program of the folder runs:
// both end with 2, and the installation stays whole and registered to its folder.
TEST_F(SuiteRoad, UninstallThenInstallWhileAProgramRunsKeepsTheInstallationWhole) {
  Installation installation(install_);
  PROCESS_INFORMATION stays = installation.start_program_that_stays();
  const FolderContents before = installation.contents();
  EXPECT_EQ(run(installation.uninstall_command("/S")), kRunning);
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), kRunning);
  expect_untouched(installation, before);
  HKEY key = open_uninstall_key();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(uninstall_value(key, "InstallLocation").bytes, install_);
  RegCloseKey(key);
  uidriver::end_program(stays);
}

// Two installers started at once into one folder take turns: both end with 0 and the folder
// holds the release, its record whole. One that finds the folder busy past its patience (10
// s) ends with 4 and changes nothing; so does the uninstaller.
TEST_F(SuiteRoad, TwoInstallersAtOnceTakeTurnsAndABusyFolderIsLeftAlone) {
  Installation installation(install_);
  installation.mark();
  const std::string setup = "\"" + kSetup + "\" /S /D=" + install_;
  PROCESS_INFORMATION first = uidriver::start_program(setup), second = uidriver::start_program(setup);
  EXPECT_EQ(uidriver::wait_for_exit(first.hProcess, kInstallerRun), 0u);
  EXPECT_EQ(uidriver::wait_for_exit(second.hProcess, kInstallerRun), 0u);
  uidriver::end_program(first);
  uidriver::end_program(second);
  EXPECT_TRUE(installation.holds_release());
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded));
  std::vector<std::string> expected = kRecorded;
  expected.push_back("install.vxfiles");
  expected.push_back("install.vxversion");
  expected.push_back("sk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(installation.contents()), expected) << "nothing left over";

  installation.mark();
  const FolderContents before = installation.contents();
  const vx::win::InstallLock busy(install_, 0);
  ASSERT_TRUE(busy.owned());
  EXPECT_EQ(run(setup), kBusy);
  EXPECT_EQ(run(installation.uninstall_command("/S")), kBusy);
  expect_untouched(installation, before);
}

// An installer killed while it puts its files in place leaves what a killed installation
// leaves (it is the same journaled installation, killed here in the test's file-system seam):
// killed while swapping, the next start of a program of the suite finishes it; killed while
// staging, the next run of the installer settles it and installs. Never a mixed folder.
TEST_F(SuiteRoad, AKilledInstallerIsSettledByTheNextStart) {
  Installation installation(install_);
  installtest::Files release;
  for (const std::string& name : kInstalled) release.emplace_back(name, read_file(kBuild + "\\run\\" + name));
  const auto holds = [&](bool release_files) {
    bool all = true;
    for (const std::string& name : kInstalled) {
      const std::string content = read_file(installation.path(name));
      all = all && content == (release_files ? read_file(kBuild + "\\run\\" + name) : "old " + name);
    }
    return all;
  };
  {
    SCOPED_TRACE("killed while swapping, then a program starts");
    installation.mark();
    ASSERT_TRUE(installtest::leave_interrupted_install(install_, release, installtest::Killed::kWhileSwapping));
    ASSERT_FALSE(holds(true) || holds(false)) << "a mixed folder to settle";
    std::string program;
    for (const char* name : {"powoff.exe", "vexora.exe", "update.exe"}) {
      if (program.empty() && read_file(installation.path(name)) == read_file(kBuild + "\\run\\" + name)) program = name;
    }
    ASSERT_FALSE(program.empty());
    PROCESS_INFORMATION next = uidriver::start_program(installation.path(program));
    EXPECT_EVENTUALLY(!exists(installation.path("update.vxjournal")));
    uidriver::end_program(next);
    EXPECT_TRUE(holds(true)) << "finished by " << program << "'s start";
  }
  {
    SCOPED_TRACE("killed while staging, then the installer runs again");
    installation.mark();
    ASSERT_TRUE(installtest::leave_interrupted_install(install_, release, installtest::Killed::kWhileStaging));
    EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u);
    EXPECT_TRUE(holds(true));
    EXPECT_FALSE(exists(installation.path("update.vxjournal")));
    for (const std::string& name : kInstalled) EXPECT_FALSE(exists(installation.path(name + ".vxnew"))) << utf8(name);
  }
}

// A record of 2,000 files that updates added: an upgrade keeps every line once and an
// uninstall takes every file away, each well within the patience of a deployment tool (the
// runs are given 60 s).
TEST_F(SuiteRoad, AnInstallationWithTwoThousandRecordedFilesIsUpgradedAndTakenAway) {
  Installation installation(install_);
  const std::string added = files_updates_added(installation, 2000);
  ASSERT_FALSE(added.empty());
  uidriver::write_file(installation.path("install.vxfiles"), read_file(installation.path("install.vxfiles")) + added);
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u);
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded) + added);
  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_FALSE(exists(install_));
}

// The uninstaller writes nothing for the whole machine (no PendingFileRenameOperations, which
// a standard user may not write): its own file, moved to the user's temporary folder while it
// ran, is removed by the next run of the installation's program.
TEST_F(SuiteRoad, TheUninstallerLeavesNothingForTheMachineAndItsFileGoesNextTime) {
  const std::string parking = special_folder_temp() + "VexoraUninstall";
  ASSERT_TRUE(Installation(install_).uninstall_silently());
  EXPECT_FALSE(files_in(parking).empty()) << "the uninstaller moved itself out of the folder";
  char pending[65536] = {};
  DWORD size = sizeof pending - 2;
  RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
               "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, pending, &size);
  EXPECT_EQ(std::string(pending, size).find("VexoraUninstall"), std::string::npos);
  EXPECT_EQ(run("\"" + kSetup + "\" /S /D=" + install_), 0u);
  EXPECT_EQ(files_in(parking), std::vector<std::string>{}) << "the next run removed it";
}

// Under another ANSI code page (a Western European one: suite_road_tests_in_another_code_page
// runs this test so) the record still names the files in GBK, and the uninstall takes every
// one away, 更新日志.txt included. In the suite's own code page there is nothing to show.
TEST_F(SuiteRoad, TheRecordIsGbkWhateverTheSystemsCodePage) {
  if (GetACP() == 936) GTEST_SKIP() << "run by suite_road_tests_in_another_code_page";
  Installation installation(install_);
  EXPECT_EQ(read_file(installation.path("install.vxfiles")), file_list(kRecorded));
  wchar_t changelog[MAX_PATH] = {};
  const std::string name = installation.path("更新日志.txt");
  MultiByteToWideChar(936, 0, name.c_str(), -1, changelog, MAX_PATH);
  EXPECT_NE(GetFileAttributesW(changelog), INVALID_FILE_ATTRIBUTES) << "the change log under its GBK name";
  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_FALSE(exists(install_)) << "every file went";
}

TEST_F(SuiteRoad, AnUninstallFindsEveryProgramRunningFromTheFolder) {
  Installation installation(install_);
  {
    SCOPED_TRACE("a set-aside program that does not close");
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\notepad.exe").c_str(), installation.path("update.exe.vxold").c_str(),
                          FALSE));
    PROCESS_INFORMATION stays = uidriver::start_program("\"" + installation.path("update.exe.vxold") + "\"");
    ASSERT_NE(stays.hProcess, nullptr);
    WaitForInputIdle(stays.hProcess, static_cast<DWORD>(uidriver::kPatience.count()));
    const FolderContents before = installation.contents();
    EXPECT_EQ(run(installation.uninstall_command("/S")), kRunning);
    EXPECT_TRUE(still_runs(stays.hProcess));
    expect_untouched(installation, before);
    uidriver::end_program(stays);
    DeleteFileA(installation.path("update.exe.vxold").c_str());
  }
  {
    SCOPED_TRACE("a read-only shutdown timer");
    ASSERT_TRUE(SetFileAttributesA(installation.path("powoff.exe").c_str(), FILE_ATTRIBUTE_READONLY));
    PROCESS_INFORMATION timer = installation.start_powoff();
    EXPECT_TRUE(installation.uninstall_silently());
    EXPECT_EQ(uidriver::wait_for_exit(timer.hProcess), 0u) << "asked to close, it closed";
    uidriver::end_program(timer);
    EXPECT_FALSE(exists(install_)) << "nothing of the installation is left: " << utf8(names_in(installation.contents()).empty() ? "" : names_in(installation.contents()).front());
  }
}

// A file of the installation that cannot be removed although no program runs: the uninstaller
// puts back what it took and keeps the installation whole and registered, to be run again.
TEST_F(SuiteRoad, AnUninstallThatCannotRemoveAFileKeepsTheInstallationWhole) {
  Installation installation(install_);
  CreateDirectoryA(installation.path("extra").c_str(), nullptr);
  uidriver::write_file(installation.path("extra\\new.dat"), "added by an update");
  uidriver::write_file(installation.path("install.vxfiles"),
                       read_file(installation.path("install.vxfiles")) + "extra\\new.dat\r\n");
  const std::string blocked = installation.path("sk\\tv.vx");
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    const FolderContents before = installation.contents();
    HANDLE held = CreateFileA(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    if (silent) {
      EXPECT_EQ(run(installation.uninstall_command("/S")), kFailed);
    } else {
      PROCESS_INFORMATION process = start_wizard_and_proceed(installation.uninstall_command(""), kUninstallTitle);
      HWND error = uidriver::wait_for_message_box(kUninstallTitle, 0);
      EXPECT_NE(error, nullptr) << "no error message";
      if (error) {
        EXPECT_EQ(uidriver::message_text(error),
                  "无法删除文件：\r\n" + blocked +
                      "\r\n\r\n卸载未完成，所有文件保持不变。请关闭使用该文件的程序后重新卸载。")
            << utf8(uidriver::message_text(error));
        uidriver::press_button(error, IDOK);
      }
      EXPECT_EQ(uidriver::wait_for_exit(process.hProcess, kInstallerRun), kFailed);
      uidriver::end_program(process);
    }
    CloseHandle(held);
    expect_untouched(installation, before);
  }
  EXPECT_TRUE(installation.uninstall_silently()) << "and then it can be run again";
  EXPECT_FALSE(exists(install_));
}

TEST_F(SuiteRoad, ASilentUninstallClosesTheShutdownTimerAndLeavesTheUsersOwnFiles) {
  Installation installation(install_);
  uidriver::write_file(installation.path("mine.txt"), "mine");
  CreateDirectoryA(installation.path("sk\\mine").c_str(), nullptr);
  uidriver::write_file(installation.path("sk\\mine\\keep.txt"), "mine too");
  PROCESS_INFORMATION timer = installation.start_powoff();
  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_FALSE(still_runs(timer.hProcess)) << "the shutdown timer was closed";
  EXPECT_EQ(names_in(installation.contents()),
            (std::vector<std::string>{"mine.txt", "sk", "sk\\mine", "sk\\mine\\keep.txt"}));
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
  uidriver::end_program(timer);
}

// Starts a program of the system beneath Wine. Wine's `start /unix` does not wait for it,
// whatever it is told: the caller waits for its effect. Its arguments go through the ANSI
// code page: they are ASCII here.
void run_unix(const std::string& arguments) { run("start.exe /unix " + arguments); }

// The Unix path of a Windows path, under Wine.
std::string unix_path(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return {};
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(936, 0, path.c_str(), -1, wide, MAX_PATH);
  char* name = unix_name(wide);
  const std::string text = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// A Unix symbolic link, as one made on the disk under Wine or by another program: Wine's
// own calls make none (CreateSymbolicLinkW does nothing, FSCTL_SET_REPARSE_POINT is refused).
void make_unix_link(const std::string& target, const std::string& link) {
  run_unix("/bin/ln -s \"" + unix_path(target) + "\" \"" + unix_path(link) + "\"");
  ASSERT_TRUE(uidriver::wait_until([&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; }))
      << "no link " << utf8(link);
}

// A drive of the session's own, on another file system than C: (a memory file system): a
// file moved between the two is refused, as between two volumes on Windows. The user's D:,
// where many install to spare C:. Gone with the object.
class AnotherDrive {
 public:
  // With `onto` (a folder), the drive is that folder under another name, as a drive letter
  // given to a folder is on Windows: another path to the same files.
  explicit AnotherDrive(const std::string& onto = {}) {
    const DWORD taken = GetLogicalDrives();
    for (char letter = 'D'; letter <= 'Y' && !letter_; ++letter) {
      if (!(taken & (1u << (letter - 'A')))) letter_ = letter;
    }
    const std::string c = unix_path("C:\\");
    owned_ = onto.empty();
    unix_folder_ = owned_ ? "/dev/shm/vexora-drive-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount())
                          : unix_path(onto);
    // C: as Wine names it: "<prefix>/dosdevices/c:/" (or "<prefix>/drive_c/").
    std::string devices = c.substr(0, c.find_last_of('/', c.size() - 2));
    if (devices.size() < 11 || devices.compare(devices.size() - 11, 11, "/dosdevices") != 0) devices += "/../dosdevices";
    link_ = devices + "/" + static_cast<char>(letter_ + 32) + ":";
    if (owned_) run_unix("/bin/mkdir -p " + unix_folder_);
    // The link may come first: the drive is there once both have run.
    run_unix("/bin/ln -s " + unix_folder_ + " " + link_);
    uidriver::wait_until([this] { return there(); });
  }
  ~AnotherDrive() {
    run_unix("/bin/rm -f " + link_);
    if (owned_) run_unix("/bin/rm -rf " + unix_folder_);
  }
  AnotherDrive(const AnotherDrive&) = delete;
  AnotherDrive& operator=(const AnotherDrive&) = delete;
  // "D:", once the drive is there.
  std::string root() const { return std::string(1, letter_) + ":"; }
  bool there() const { return letter_ && GetFileAttributesA((root() + "\\").c_str()) != INVALID_FILE_ATTRIBUTES; }
  // What it is made of, for a failure's message.
  std::string made_of() const { return root() + " as " + link_ + " -> " + unix_folder_; }

 private:
  char letter_ = 0;
  bool owned_ = true;  // the drive's folder is its own, made and removed with it
  std::string unix_folder_, link_;
};

// The running uninstaller cannot be moved from another drive to the temporary folder: it
// goes to a hidden folder beside the installation folder, which the user's next logon
// removes, and the uninstall is whole.
TEST_F(SuiteRoad, AnInstallationOnAnotherDriveIsTakenAwayWhole) {
  AnotherDrive drive;
  ASSERT_TRUE(drive.there()) << "no second drive: " << drive.made_of();
  const std::string folder = drive.root() + "\\Vexora";
  ASSERT_EQ(run("\"" + kSetup + "\" /S /D=" + folder), 0u);
  ASSERT_TRUE(exists(folder + "\\uninst.exe"));
  EXPECT_TRUE(registered());
  Installation installation(folder);
  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_FALSE(exists(folder)) << "the folder goes";
  EXPECT_FALSE(registered()) << "the entry goes";
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
  const std::vector<std::string> parked = files_in(drive.root() + "\\VexoraUninstall.vxparked");
  EXPECT_EQ(parked.size(), 1u) << "the running uninstaller, beside the folder";
  // Every uninstaller's cleanup waiting for the next logon (earlier tests' too), taken away.
  HKEY run_once = nullptr;
  std::string cleanup;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                    KEY_READ | KEY_SET_VALUE, &run_once) == ERROR_SUCCESS) {
    char name[256], value[2048];
    DWORD name_size = sizeof name, value_size = sizeof value;
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumValueA(run_once, i, name, &name_size, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                    &value_size) == ERROR_SUCCESS;
         ++i, name_size = sizeof name, value_size = sizeof value) {
      if (std::string(name).rfind("uninst-", 0) == 0) {
        cleanup += std::string(value) + "\n";
        names.push_back(name);
      }
    }
    for (const std::string& done : names) RegDeleteValueA(run_once, done.c_str());
    RegCloseKey(run_once);
  }
  ASSERT_FALSE(parked.empty());
  EXPECT_NE(cleanup.find(parked[0]), std::string::npos)
      << "the next logon removes " << utf8(parked[0]) << ": " << utf8(cleanup);
}

// A program started through another path to the folder (a drive letter given to it) is not
// among those the uninstaller finds running, and its file cannot be deleted: the uninstall
// says so with a non-zero code, that file, the uninstaller and the entry stay, and the next
// run, once the program has ended, takes everything away.
TEST_F(SuiteRoad, AProgramStartedThroughAnotherPathIsLeftAndTheNextUninstallFinishes) {
  Installation installation(install_);
  AnotherDrive alias(install_);
  ASSERT_TRUE(alias.there()) << "no drive onto the folder: " << alias.made_of();
  PROCESS_INFORMATION timer = uidriver::start_program(alias.root() + "\\powoff.exe");
  ASSERT_NE(uidriver::wait_for_window(powoff::win::kScheduleWindowTitle), nullptr);
  const DWORD code = run(installation.uninstall_command("/S"));
  EXPECT_TRUE(code == kFailed || code == kUnfinished || code == kRunning) << "exit code " << code;
  std::printf("an uninstall beside a program it did not find ended with %lu\n", code);
  EXPECT_TRUE(exists(installation.path("powoff.exe"))) << "the running program's file stays";
  EXPECT_TRUE(exists(installation.path("uninst.exe"))) << "so does the uninstaller";
  EXPECT_TRUE(registered()) << "and the entry";
  uidriver::end_program(timer);
  EXPECT_TRUE(installation.uninstall_silently()) << "the next run finishes";
  EXPECT_FALSE(exists(install_));
  EXPECT_FALSE(registered());
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
}

// The uninstaller killed on its way (its journal decided, files going): the next start of a
// program of the folder hands over to the uninstaller, silent, which takes the rest away,
// the entry and the shortcuts with it. The record lists 2,000 files ahead of the programs,
// so that the kill comes while they are still there.
TEST_F(SuiteRoad, AnUninstallKilledOnItsWayIsFinishedByTheNextStartOfAProgram) {
  Installation installation(install_);
  const std::string added = files_updates_added(installation, 2000);
  ASSERT_FALSE(added.empty());
  uidriver::write_file(installation.path("install.vxfiles"), added + read_file(installation.path("install.vxfiles")));
  PROCESS_INFORMATION uninstaller = uidriver::start_program(installation.uninstall_command("/S"));
  ASSERT_NE(uninstaller.hProcess, nullptr);
  const std::string first = installation.path("extra\\f10000.dat");
  ASSERT_TRUE(uidriver::wait_until([&] { return !exists(first) || !still_runs(uninstaller.hProcess); }));
  TerminateProcess(uninstaller.hProcess, 9);
  uidriver::end_program(uninstaller);
  ASSERT_TRUE(exists(installation.path("uninstall.vxjournal"))) << "killed on its way";
  ASSERT_TRUE(exists(installation.path("powoff.exe"))) << "killed before the programs went";
  EXPECT_TRUE(registered()) << "the entry stays until the files are gone";
  PROCESS_INFORMATION timer = uidriver::start_program(installation.path("powoff.exe"));
  EXPECT_EQ(uidriver::wait_for_exit(timer.hProcess), 0u) << "it hands over and ends";
  uidriver::end_program(timer);
  EXPECT_TRUE(uidriver::wait_until([&] { return !exists(install_); }, kInstallerRun)) << "the uninstall is finished";
  EXPECT_TRUE(uidriver::wait_until([] { return !registered(); })) << "the entry goes";
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
}

TEST_F(SuiteRoad, TheUninstallerNeverFollowsALinkOutOfTheFolder) {
  Installation installation(install_);
  const std::string outside = uidriver::fresh_temp_directory("vxlinked");
  uidriver::write_file(outside + "\\keep.txt", "the user's");
  CreateDirectoryA((outside + "\\folder").c_str(), nullptr);
  uidriver::write_file(outside + "\\folder\\tv.vx", "the user's too");
  // A file link and a folder link in the place of names the record lists.
  DeleteFileA(installation.path("update.exe").c_str());
  make_unix_link(outside + "\\keep.txt", installation.path("update.exe"));
  uidriver::write_file(installation.path("install.vxfiles"),
                       read_file(installation.path("install.vxfiles")) + "linked\\tv.vx\r\n");
  make_unix_link(outside + "\\folder", installation.path("linked"));

  EXPECT_EQ(run(installation.uninstall_command("/S")), 0u);
  EXPECT_EQ(read_file(outside + "\\keep.txt"), "the user's");
  EXPECT_EQ(read_file(outside + "\\folder\\tv.vx"), "the user's too");
  EXPECT_FALSE(exists(installation.path("vexora.exe"))) << "the installation's own files go";
}

// What an update added is in the record, and goes with the installation; a record line that
// points anywhere but into the installation removes nothing.
TEST_F(SuiteRoad, TheUninstallerRemovesWhatTheRecordListsAndNothingOutsideTheInstallation) {
  Installation installation(install_);
  const std::string outside = uidriver::fresh_temp_directory("vxoutside");
  const std::string parent = install_.substr(0, install_.rfind('\\'));
  const std::string beside = "vxbeside" + std::to_string(GetTickCount()) + ".txt";
  std::string forward = outside.substr(2) + "\\forward.txt";
  for (char& c : forward)
    if (c == '\\') c = '/';
  const struct {
    std::string line;
    std::string victim;
  } hostile[] = {{"..\\" + beside, parent + "\\" + beside},
                 {"sk\\..\\..\\" + beside, parent + "\\" + beside},
                 {outside + "\\absolute.txt", outside + "\\absolute.txt"},
                 {outside.substr(2) + "\\rooted.txt", outside + "\\rooted.txt"},
                 {"\\\\?\\" + outside + "\\device.txt", outside + "\\device.txt"},
                 {forward, outside + "\\forward.txt"},
                 {"*.txt", install_ + "\\mine.txt"},
                 {"mine.tx?", install_ + "\\mine.txt"},
                 {"sk\\mine", install_ + "\\sk\\mine\\keep.txt"}};
  CreateDirectoryA(installation.path("sk\\mine").c_str(), nullptr);
  // A device's name, which no file of the folder can have, is passed over, not refused.
  std::string lines = "NUL\r\n";
  for (const auto& h : hostile) {
    uidriver::write_file(h.victim, "not the installation's");
    lines += h.line + "\r\n";
  }
  const std::vector<std::string> added = {"extra\\new.dat", "extra\\deeper\\新文件.dat", "sk\\added.ht"};
  CreateDirectoryA(installation.path("extra").c_str(), nullptr);
  CreateDirectoryA(installation.path("extra\\deeper").c_str(), nullptr);
  for (const std::string& name : added) uidriver::write_file(installation.path(name), "added by an update");
  // What an update left of an added file, set aside while it ran and recorded.
  uidriver::write_file(installation.path("extra\\new.dat.vxold"), "set aside");
  uidriver::write_file(installation.path("update.vxaside"), "VXA1\nA19:extra\\new.dat.vxold\n");
  uidriver::write_file(installation.path("install.vxfiles"),
                       read_file(installation.path("install.vxfiles")) + file_list(added) + lines);

  EXPECT_TRUE(installation.uninstall_silently());
  EXPECT_EQ(names_in(installation.contents()),
            (std::vector<std::string>{"mine.txt", "sk", "sk\\mine", "sk\\mine\\keep.txt"}));
  for (const auto& h : hostile) EXPECT_TRUE(exists(h.victim)) << utf8(h.line) << " removed " << utf8(h.victim);
  DeleteFileA((parent + "\\" + beside).c_str());
}

}  // namespace
