// The whole suite as a user meets it: installed by its installer (silent mode) from the
// demo release, run against the demo site (nginx on loopback), updated, refused, broken and
// uninstalled. Real programs, real files, real servers.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shutdown_timer/win/schedule_window.h"
#include "uidriver.h"
#include "updater/win/updater_window.h"
#include "viewer/menus.h"
#include "viewer/version_check.h"
#include "viewer/win/main_window.h"

namespace {

using namespace std::chrono_literals;
using uidriver::exists;
using uidriver::read_file;
using uidriver::utf8;

std::string windows_path(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

const std::string kBuild = windows_path(DEMO_BUILD_DIR);  // the demo release
const std::string kSite = windows_path(ROAD_SITE_DIR);    // the road site's folder

// What the installer puts in the run directory, besides its uninstaller.
const std::vector<std::string> kInstalled = {"vexora.exe", "update.exe", "powoff.exe", "更新日志.txt",
                                             "sk\\mb.ht", "sk\\tv.vx"};

std::string lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::string image_of(DWORD process_id) {
  std::string image;
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) image.assign(path, size);
    CloseHandle(process);
  }
  return image;
}

DWORD process_of(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

BOOL CALLBACK collect_process(HWND window, LPARAM processes) {
  reinterpret_cast<std::vector<DWORD>*>(processes)->push_back(process_of(window));
  return TRUE;
}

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
    EXPECT_EQ(uidriver::wait_for_exit(setup.hProcess, 60s), 0u) << "the installer";
    CloseHandle(setup.hProcess);
    CloseHandle(setup.hThread);
    ASSERT_TRUE(exists(install_ + "\\vexora.exe"));
    serve_version("5.6");
    serve_archive("next.zip");
  }

  // Ends what a road left running from the installation, and the change log's editor.
  void TearDown() override {
    for (int round = 0; round < 3; ++round) {
      std::vector<DWORD> processes;
      EnumWindows(collect_process, reinterpret_cast<LPARAM>(&processes));
      for (DWORD id : processes) {
        const std::string image = lower(image_of(id));
        const bool ours = image.rfind(lower(install_) + "\\", 0) == 0;
        const bool editor = image.size() >= 11 && image.compare(image.size() - 11, 11, "notepad.exe") == 0;
        if (!ours && !editor) continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
          TerminateProcess(process, 9);
          WaitForSingleObject(process, 5000);
          CloseHandle(process);
        }
      }
      Sleep(200);
    }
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
    HWND question = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId, 20s);
    EXPECT_NE(question, nullptr) << "no question";
    if (!question) return nullptr;
    EXPECT_EQ(uidriver::message_text(question), viewer::kNewVersionQuestion);
    DeleteFileA((kSite + "\\content\\ruanjian\\sj.txt").c_str());
    uidriver::press_button(question, IDYES);
    EXPECT_EQ(uidriver::wait_for_exit(viewer.hProcess), 0u) << "the viewer ends with 0";
    first_viewer_ = viewer.dwProcessId;
    CloseHandle(viewer.hProcess);
    return uidriver::wait_for_window(updater::win::kUpdaterTitle, nullptr, 20s);
  }

  // The updater's status line until its window closes.
  static std::vector<std::string> follow_status(HWND updater) {
    return uidriver::follow_text(updater, updater::win::k透明标签1, 120s);
  }

  HWND wait_for_reopened_viewer() {
    HWND reopened = nullptr;
    uidriver::wait_until([&] { return (reopened = main_window_of_another_process(first_viewer_)) != nullptr; }, 30s);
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
  EXPECT_EQ(lower(image_of(process_of(reopened))), lower(install_ + "\\vexora.exe"));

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
      [&] { return (change_log = FindWindowA("Notepad", nullptr)) != nullptr && IsWindowVisible(change_log); }, 15s))
      << "the change log is opened";
  if (change_log) {
    EXPECT_NE(uidriver::text(change_log).find("更新日志"), std::string::npos) << utf8(uidriver::text(change_log));
  }
  EXPECT_FALSE(exists(install_ + "\\conver.ini")) << "conver.ini unchanged";

  // The running updater was set aside to be replaced; no start after the update leaves it.
  TearDown();
  PROCESS_INFORMATION again = start_viewer();
  ASSERT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle, nullptr, 20s), nullptr);
  EXPECT_FALSE(exists(install_ + "\\update.exe.vxold"));
  EXPECT_TRUE(read_file(install_ + "\\update.exe") == read_file(kSite + "\\next\\update.exe"));
  CloseHandle(again.hProcess);
}

TEST_F(SuiteRoad, AnUpdateRefusedTwiceIsNotAskedForAgain) {
  serve_version("5.7");
  PROCESS_INFORMATION viewer = start_viewer();
  HWND question = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId, 20s);
  ASSERT_NE(question, nullptr);
  uidriver::press_button(question, IDNO);
  HWND site = uidriver::wait_for_message_box(viewer::kOfficialSiteTitle, viewer.dwProcessId);
  ASSERT_NE(site, nullptr);
  uidriver::press_button(site, IDNO);
  HWND notice = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId);
  ASSERT_NE(notice, nullptr);
  uidriver::press_button(notice, IDOK);
  EXPECT_TRUE(uidriver::wait_until([&] { return flag() == "yes"; }, 10s)) << "conver.ini holds ver=yes";
  uidriver::end_program(viewer);

  const std::size_t log_from = access_log().size();
  PROCESS_INFORMATION next = start_viewer();
  ASSERT_TRUE(uidriver::wait_until(
      [&] { return access_log().find("/ruanjian/ad.txt", log_from) != std::string::npos; }, 20s))
      << "the next start's workers ran";
  EXPECT_EQ(uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, next.dwProcessId, 3s), nullptr);
  EXPECT_EQ(access_log().find("/ruanjian/sj.txt", log_from), std::string::npos) << "no version request";
  CloseHandle(next.hProcess);
}

TEST_F(SuiteRoad, ATruncatedArchiveLeavesTheInstallationAsItWas) { broken_update("truncated.zip"); }

TEST_F(SuiteRoad, AnErrorPageLeavesTheInstallationAsItWas) { broken_update(nullptr); }

TEST_F(SuiteRoad, TheShutdownTimerOpensFromTheViewersMenuAndArms) {
  PROCESS_INFORMATION viewer = start_viewer();
  HWND window = uidriver::wait_for_window(viewer::win::kMainWindowTitle, nullptr, 20s);
  ASSERT_NE(window, nullptr);
  HWND timer = nullptr;
  // The main menu's button, then 百宝箱 > 定时关机; a click that only activated the window
  // opens nothing, so a user tries again.
  for (int attempt = 0; attempt < 3 && !timer; ++attempt) {
    uidriver::click(uidriver::control(window, viewer::win::k图形按钮4));
    if (!uidriver::wait_until([] { return FindWindowA("#32768", nullptr) != nullptr; }, 3s)) continue;
    for (WORD key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}) uidriver::press_key(key);
    timer = uidriver::wait_for_window(powoff::win::kScheduleWindowTitle, nullptr, 10s);
  }
  ASSERT_NE(timer, nullptr) << "the shutdown timer did not open";
  EXPECT_EQ(lower(image_of(process_of(timer))), lower(install_ + "\\powoff.exe"));
  // Armed for the first of January 2010, as the boxes read at start: a second long past.
  HWND set = uidriver::control(timer, powoff::win::k按钮1);
  bool armed = false;
  for (int attempt = 0; attempt < 3 && !armed; ++attempt) {
    uidriver::click(set);
    armed = uidriver::wait_until([&] { return uidriver::text(set) == "重设"; }, 2s);
  }
  EXPECT_TRUE(armed) << utf8(uidriver::text(set));
  EXPECT_FALSE(uidriver::enabled(uidriver::control(timer, powoff::win::k组合框操作))) << "armed";
  CloseHandle(viewer.hProcess);
}

HKEY open_uninstall_key() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexora", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

std::string special_folder(int id) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::vector<std::string> shortcuts() {
  const std::string desktop = special_folder(CSIDL_COMMON_DESKTOPDIRECTORY);
  const std::string programs = special_folder(CSIDL_COMMON_PROGRAMS) + "\\Vexora网视";
  return {desktop + "\\Vexora网视.lnk", desktop + "\\定时关机.lnk", programs + "\\Vexora网视.lnk",
          programs + "\\定时关机.lnk", programs + "\\卸载Vexora网视.lnk"};
}

TEST_F(SuiteRoad, TheInstallerPutsTheReleaseInPlaceAndTheUninstallerTakesOnlyThatAway) {
  for (const std::string& name : kInstalled)
    EXPECT_TRUE(read_file(install_ + "\\" + name) == read_file(kBuild + "\\run\\" + name)) << utf8(name);
  EXPECT_FALSE(exists(install_ + "\\conver.ini"));
  EXPECT_FALSE(exists(install_ + "\\ad.vxtxt"));
  for (const std::string& shortcut : shortcuts()) EXPECT_TRUE(exists(shortcut)) << utf8(shortcut);
  HKEY key = open_uninstall_key();
  ASSERT_NE(key, nullptr) << "the uninstaller is registered";
  char command[MAX_PATH * 2] = {};
  DWORD size = sizeof command;
  RegQueryValueExA(key, "UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &size);
  RegCloseKey(key);
  EXPECT_STREQ(command, ("\"" + install_ + "\\uninst.exe\"").c_str());

  // What the programs make, and what the user keeps in the folder.
  for (const char* made : {"conver.ini", "ad.vxtxt", "update.exe.vxold"})
    uidriver::write_file(install_ + "\\" + made, "made by the programs");
  uidriver::write_file(install_ + "\\我的笔记.txt", "mine");
  uidriver::write_file(install_ + "\\sk\\我的皮肤.ht", "mine too");

  PROCESS_INFORMATION uninstaller = uidriver::start_program("\"" + install_ + "\\uninst.exe\" /S");
  ASSERT_NE(uninstaller.hProcess, nullptr);
  CloseHandle(uninstaller.hProcess);
  CloseHandle(uninstaller.hThread);
  // The uninstaller runs on from a copy of itself in the temporary folder.
  EXPECT_TRUE(uidriver::wait_until(
      [&] {
        HKEY still = open_uninstall_key();
        if (still) RegCloseKey(still);
        return !exists(install_ + "\\uninst.exe") && !still;
      },
      30s));
  Sleep(500);
  std::vector<std::string> left;
  WIN32_FIND_DATAA found;
  for (const std::string& folder : {install_, install_ + "\\sk"}) {
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != ".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        left.push_back(folder.substr(install_.size()) + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"\\我的笔记.txt", "\\sk\\我的皮肤.ht"}));
  for (const std::string& shortcut : shortcuts()) EXPECT_FALSE(exists(shortcut)) << utf8(shortcut);
}

}  // namespace
