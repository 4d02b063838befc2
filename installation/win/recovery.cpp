/*
 * At a program's start, takes the run directory's install lock without waiting, settles any
 * half-done change of the installation with the user's registration, and, when an uninstall is
 * found under way, starts the folder's silent uninstaller and tells the caller to stop.
 */
#include "installation/win/recovery.h"

#include <windows.h>

#include <string>

#include "shared/win/handle.h"
#include "shared/win/install_lock.h"
#include "shared/win/wide.h"
#include "installation/removal.h"
#include "installation/transaction.h"
#include "installation/win/registration.h"

namespace installation::win {

namespace {

// The uninstaller of the folder, silent: it waits until the programs of the folder ended.
void start_uninstaller(const vx::Text& run_directory) {
  const std::wstring folder = vx::win::wide_from_gbk(run_directory);
  std::wstring command = L"\"" + folder + L"\\uninst.exe\" /S";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    const vx::win::KernelHandle program(process.hProcess), thread(process.hThread);  // never waited for
  }
}

}  // namespace

bool settle_run_directory_at_start(const vx::Text& run_directory) {
  // A wait of 0: if another process holds the lock, this start does not touch the folder at all.
  vx::win::InstallLock lock(run_directory, 0);
  if (!lock.owned()) return true;
  UserRegistration registration;
  tidy_run_directory(platform_file_system(), registration, run_directory);
  if (!removal_under_way(platform_file_system(), run_directory)) return true;
  // The uninstaller is only started, never awaited, so it can finish once this program has ended.
  start_uninstaller(run_directory);
  return false;
}

}  // namespace installation::win
