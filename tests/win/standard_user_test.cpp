// The suite as a standard user meets an installation in Program Files: a folder the user may
// read and run from but not write (tests/wine/protected_install.sh puts the demo release
// there, as root). The viewer runs on without caching anything; the updater refuses at once,
// downloads nothing and changes nothing, and still reopens the viewer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shared/version.h"
#include "eventually.h"
#include "uidriver.h"
#include "updater/updater_display.h"
#include "updater/win/updater_window.h"
#include "viewer/menus.h"
#include "viewer/version_check.h"
#include "viewer/win/main_window.h"

namespace {

using namespace std::chrono_literals;
using uidriver::exists;
using uidriver::read_file;
using uidriver::utf8;

const std::string kSite = uidriver::windows_path(ROAD_SITE_DIR);
const std::string kInstallation = "C:\\Program Files (x86)\\Vexora";

std::string temporary_folder() {
  char tmp[MAX_PATH] = {};
  GetEnvironmentVariableA("tmp", tmp, sizeof tmp);
  return tmp;
}

// A new file in the folder: whether the system lets this user make one (and removes it).
bool can_make_a_file_in(const std::string& folder) {
  const std::string probe = folder + "\\vexora-probe.txt";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The window of a viewer started from the installation, by its process's image.
HWND viewer_window_of_installation() {
  for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, viewer::win::kMainWindowTitle); w;
       w = FindWindowExA(nullptr, w, nullptr, viewer::win::kMainWindowTitle)) {
    DWORD id = 0;
    GetWindowThreadProcessId(w, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) continue;
    char image[MAX_PATH * 2] = {};
    DWORD size = sizeof image;
    const bool ours = QueryFullProcessImageNameA(process, 0, image, &size) &&
                      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, image, static_cast<int>(kInstallation.size()),
                                     kInstallation.c_str(), -1) == CSTR_EQUAL;
    CloseHandle(process);
    if (ours && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

class ProtectedInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(exists(kInstallation + "\\vexora.exe")) << "no protected installation: tests/wine/protected_install.sh";
    // The announced version is the installed one: the viewer asks nothing.
    uidriver::write_file(kSite + "\\content\\ruanjian\\sj.txt", VEXORA_VERSION);
    before_ = uidriver::file_tree(kInstallation);
  }
  void TearDown() override { uidriver::end_programs_in(kInstallation); }

  std::map<std::string, std::string> before_;
};

// The simulation is what a standard user meets on Windows: the system folders and Program
// Files take no file from the tests' user, the user's temporary folder does.
TEST_F(ProtectedInstallation, TheUserCannotWriteTheSystemFoldersOrProgramFiles) {
  char system[MAX_PATH] = {}, wow64[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  GetSystemWow64DirectoryA(wow64, sizeof wow64);
  for (const std::string& folder : {std::string(system), std::string(wow64), std::string("C:\\windows\\system32"),
                                    std::string("C:\\Program Files (x86)"), kInstallation}) {
    EXPECT_FALSE(can_make_a_file_in(folder)) << utf8(folder);
  }
  EXPECT_TRUE(can_make_a_file_in(temporary_folder()));
}

// The viewer comes up and stays up; conver.ini and ad.vxtxt cannot be written, and nothing of
// the folder changes.
TEST_F(ProtectedInstallation, TheViewerRunsOnAndWritesNothing) {
  const std::size_t log_before = read_file(kSite + "\\access.log").size();
  PROCESS_INFORMATION viewer = uidriver::start_program(kInstallation + "\\vexora.exe");
  ASSERT_NE(viewer.hProcess, nullptr);
  ASSERT_EVENTUALLY(viewer_window_of_installation() != nullptr);
  HWND window = viewer_window_of_installation();
  // Judged once each worker has tried to store what it stores: the version worker shows the
  // version is the latest just before it writes conver.ini, its last step; the ad worker,
  // which cannot keep the list in ad.vxtxt nor read it back, says so in a message box.
  EXPECT_EVENTUALLY_EQ(uidriver::text(uidriver::control(window, viewer::win::k标签10)), viewer::kLatestVersionText);
  HWND failure = uidriver::wait_for_message_box(viewer::kDefaultMessageTitle, viewer.dwProcessId);
  ASSERT_NE(failure, nullptr) << "the ad worker did not end";
  EXPECT_EQ(uidriver::message_text(failure).rfind("读取 网络 失败", 0), 0u) << utf8(uidriver::message_text(failure));
  uidriver::handled(window);
  EXPECT_EQ(WaitForSingleObject(viewer.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the viewer still runs";
  EXPECT_NE(viewer_window_of_installation(), nullptr);
  EXPECT_TRUE(uidriver::file_tree(kInstallation) == before_) << "the installation is as it was";
  const std::string log = read_file(kSite + "\\access.log").substr(log_before);
  EXPECT_NE(log.find("/ruanjian/sj.txt"), std::string::npos) << "the version was fetched";
  uidriver::end_program(viewer);
}

// The updater says "更新失败" without downloading anything, leaves the folder as it was and
// opens the viewer again.
TEST_F(ProtectedInstallation, TheUpdaterRefusesAtOnceAndReopensTheViewer) {
  const std::string archive = temporary_folder() + "\\gx.zip";
  DeleteFileA(archive.c_str());
  const std::size_t log_before = read_file(kSite + "\\access.log").size();
  PROCESS_INFORMATION updater = uidriver::start_program(kInstallation + "\\update.exe");
  ASSERT_NE(updater.hProcess, nullptr);
  HWND window = uidriver::wait_for_window(updater::win::kUpdaterTitle);
  ASSERT_NE(window, nullptr);
  const std::vector<std::string> statuses = uidriver::follow_text(window, updater::win::k透明标签1);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), updater::kLineFailed) << utf8(statuses.back());
  for (const std::string& status : statuses) {
    EXPECT_TRUE(status == updater::kLineUpdating || status == updater::kLineFailed) << utf8(status);
  }
  EXPECT_EQ(uidriver::wait_for_exit(updater.hProcess), 0u);
  EXPECT_EVENTUALLY(viewer_window_of_installation() != nullptr) << "the viewer opens again";
  const std::string requests = read_file(kSite + "\\access.log").substr(log_before);
  EXPECT_EQ(requests.find("gx.zip"), std::string::npos) << "nothing downloaded: " << requests;
  EXPECT_FALSE(exists(archive));
  EXPECT_TRUE(uidriver::file_tree(kInstallation) == before_) << "the installation is as it was";
  uidriver::end_program(updater);
}

}  // namespace
