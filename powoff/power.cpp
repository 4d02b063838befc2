/*
 * Maps the five power modes onto Windows calls. Modes 1 to 3 become ExitWindowsEx flags. Modes 4
 * and 5 become a SetSystemPowerState call, whose suspend argument is true only for mode 4. The
 * privilege step runs before either call.
 */
#include "powoff/power.h"

namespace powoff {

namespace {
constexpr unsigned kEwxLogOff = 0, kEwxShutdown = 1, kEwxReboot = 2, kEwxForce = 4, kEwxPowerOff = 8;
}

unsigned exit_windows_flags(int mode, bool nt_family, bool force) {
  unsigned flags = 0;
  switch (mode) {
    case kShutDown: flags = nt_family ? kEwxPowerOff : kEwxShutdown; break;
    case kRestart: flags = kEwxReboot; break;
    default: flags = kEwxLogOff; break;
  }
  return force ? flags | kEwxForce : flags;
}

bool enable_shutdown_privilege(PowerPlatform& platform) {
  return !platform.is_nt_family() || platform.adjust_shutdown_privilege();
}

bool perform_power_action(PowerPlatform& platform, int mode, bool force) {
  // The range check comes first, so an unknown mode such as -1 returns false without touching the
  // token.
  if (mode < kShutDown || mode > kHibernate) return false;
  if (!enable_shutdown_privilege(platform)) return false;
  if (mode <= kLogOff) return platform.exit_windows(exit_windows_flags(mode, platform.is_nt_family(), force));
  return platform.set_system_power_state(mode == kSleep, force);
}

}  // namespace powoff
