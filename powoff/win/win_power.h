// The power actions on Windows: ExitWindowsEx, SetSystemPowerState and the privilege step.
#pragma once

#include "powoff/power.h"

namespace powoff::win {

class WindowsPower : public PowerPlatform {
 public:
  bool is_nt_family() override;
  bool adjust_shutdown_privilege() override;
  bool exit_windows(unsigned flags) override;
  bool set_system_power_state(bool suspend, bool force) override;
};

}  // namespace powoff::win
