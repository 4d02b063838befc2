// The real viewer's start-up settings for the browser controls it hosts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win/interrupted_install.h"
#include "uidriver.h"
#include "shared/win/install_lock.h"
#include "viewer/win/main_window.h"

namespace {

using namespace std::chrono_literals;

constexpr char kEmulationKey[] =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// Whether the value is there, and its type and number.
struct Emulation {
  bool present = false;
  DWORD type = 0, mode = 0;
};

Emulation emulation_for(const std::string& file_name) {
  Emulation found;
  DWORD size = sizeof found.mode;
  found.present = RegGetValueA(HKEY_CURRENT_USER, kEmulationKey, file_name.c_str(), RRF_RT_ANY, &found.type,
                               &found.mode, &size) == ERROR_SUCCESS;
  return found;
}

void forget_emulation_for(const std::string& file_name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kEmulationKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, file_name.c_str());
  RegCloseKey(key);
}

// The pane renders with the current engine: the program sets the browser-emulation feature
// for its own file name, whatever the file is called, by the time its window is up.
TEST(VexoraStart, SetsTheCurrentBrowserEngineForItsFileName) {
  for (const std::string file_name : {"vexora.exe", "tv2013.exe"}) {
    forget_emulation_for(file_name);
    ASSERT_FALSE(emulation_for(file_name).present);
    const std::string run = uidriver::fresh_temp_directory("vxengine");
    ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run + "\\" + file_name).c_str(), FALSE));
    PROCESS_INFORMATION process = uidriver::start_program(run + "\\" + file_name);
    ASSERT_NE(process.hProcess, nullptr);
    EXPECT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr) << file_name;
    const Emulation set = emulation_for(file_name);
    EXPECT_TRUE(set.present) << file_name;
    EXPECT_EQ(set.type, static_cast<DWORD>(REG_DWORD)) << file_name;
    EXPECT_EQ(set.mode, 11001u) << file_name;
    uidriver::end_program(process);
  }
}

// The run directory with an installation killed in the middle of swapping its files in.
struct HalfInstalled {
  std::string run;
  installtest::Files update = {
      {"更新日志.txt", "3.0 half installed\r\n"}, {"sk\\新页.ht", "<html>new page</html>"}, {"zz.txt", "last"}};

  HalfInstalled() : run(uidriver::fresh_temp_directory("vxrecover")) {
    EXPECT_TRUE(CopyFileA(VEXORA_EXE, (run + "\\vexora.exe").c_str(), FALSE));
    CreateDirectoryA((run + "\\sk").c_str(), nullptr);
    uidriver::write_file(run + "\\更新日志.txt", "1.0 old log\r\n");
    uidriver::write_file(run + "\\notes.vxold", "the user's own");
    EXPECT_TRUE(installtest::leave_interrupted_install(run, update, installtest::Killed::kWhileSwapping));
  }
};

// The viewer's start completes the installation before its window is up, and deletes the
// old files the update set aside, not a user's own "*.vxold".
TEST(VexoraStart, CompletesAnInstallationAKilledUpdaterLeftHalfDone) {
  const HalfInstalled folder;
  PROCESS_INFORMATION process = uidriver::start_program(folder.run + "\\vexora.exe");
  ASSERT_NE(process.hProcess, nullptr);
  EXPECT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr);
  for (const auto& [name, content] : folder.update) {
    EXPECT_EQ(uidriver::read_file(folder.run + "\\" + name), content) << name;
    EXPECT_FALSE(uidriver::exists(folder.run + "\\" + name + ".vxnew")) << name;
    EXPECT_FALSE(uidriver::exists(folder.run + "\\" + name + ".vxold")) << name;
  }
  EXPECT_FALSE(uidriver::exists(folder.run + "\\update.vxjournal"));
  EXPECT_EQ(uidriver::read_file(folder.run + "\\notes.vxold"), "the user's own");
  uidriver::end_program(process);
}

// While an updater holds the installation, a start leaves its files alone.
TEST(VexoraStart, LeavesAnInstallationUnderWayAlone) {
  const HalfInstalled folder;
  const std::string journal = uidriver::read_file(folder.run + "\\update.vxjournal");
  vx::win::InstallLock installing(folder.run, 0);
  ASSERT_TRUE(installing.owned());
  PROCESS_INFORMATION process = uidriver::start_program(folder.run + "\\vexora.exe");
  ASSERT_NE(process.hProcess, nullptr);
  EXPECT_NE(uidriver::wait_for_window(viewer::win::kMainWindowTitle), nullptr);
  EXPECT_EQ(uidriver::read_file(folder.run + "\\update.vxjournal"), journal);
  EXPECT_TRUE(uidriver::exists(folder.run + "\\zz.txt.vxnew"));
  uidriver::end_program(process);
}

}  // namespace
