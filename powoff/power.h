// The five forced power actions behind a narrow platform interface.
#pragma once

namespace powoff {

// What the power actions need of Windows. The real one is in win/; tests record calls.
class PowerPlatform {
 public:
  virtual ~PowerPlatform() = default;
  // GetVersionExA reports the NT family (Windows 95/98/Me have no privileges).
  virtual bool is_nt_family() = 0;
  // Opens the process token and enables SeShutdownPrivilege; false when any step fails.
  virtual bool adjust_shutdown_privilege() = 0;
  virtual bool exit_windows(unsigned flags) = 0;
  virtual bool set_system_power_state(bool suspend, bool force) = 0;
};

enum PowerMode { kShutDown = 1, kRestart = 2, kLogOff = 3, kSleep = 4, kHibernate = 5 };

// ExitWindowsEx flags of modes 1 to 3 (EWX_LOGOFF 0, EWX_SHUTDOWN 1, EWX_REBOOT 2,
// EWX_FORCE 4, EWX_POWEROFF 8): shut down is 12 on NT and 5 on 9x, restart 6, log off 4.
unsigned exit_windows_flags(int mode, bool nt_family, bool force);

// Privilege step: nothing to do outside the NT family, else adjust the token.
bool enable_shutdown_privilege(PowerPlatform& platform);

// Performs mode 1 to 5; false for another mode or a refused privilege (then nothing is
// called), otherwise the platform call's result.
bool perform_power_action(PowerPlatform& platform, int mode, bool force);

}  // namespace powoff
