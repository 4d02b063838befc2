/*
 * Implements PowerPlatform with direct Win32 calls, each returning whether its call reported
 * success. adjust_shutdown_privilege enables SeShutdownPrivilege on the current process token.
 */
#include "powoff/win/win_power.h"

#include <windows.h>

#include "shared/win/handle.h"

namespace powoff::win {

bool WindowsPower::is_nt_family() {
  OSVERSIONINFOA version = {};
  // GetVersionExA needs the size field filled in before the call.
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&version);
#pragma GCC diagnostic pop
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool WindowsPower::adjust_shutdown_privilege() {
  vx::win::KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
  // Clearing the last error first means the check below sees only what AdjustTokenPrivileges sets.
  SetLastError(0);
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  // AdjustTokenPrivileges succeeds even when it could not enable the privilege; only the
  // last error (ERROR_NOT_ALL_ASSIGNED) tells.
  return GetLastError() == 0;
}

// Reason code 0 is passed; ExitWindowsEx returns once the request is accepted, so true does not
// mean the session has ended yet.
bool WindowsPower::exit_windows(unsigned flags) { return ExitWindowsEx(flags, 0) != FALSE; }

bool WindowsPower::set_system_power_state(bool suspend, bool force) {
  return SetSystemPowerState(suspend, force) != FALSE;
}

}  // namespace powoff::win
