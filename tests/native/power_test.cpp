/*
 * Checks that perform_power_action turns a mode from one to five and a force flag into the right
 * sequence of platform calls, using a fake platform that logs each call as text. Each test builds
 * a fresh RecordingPlatform, sets whether it reports the NT family and whether the privilege is
 * granted, and compares the logged lines. exit_windows_flags is also checked directly.
 */
#include "powoff/power.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every platform call as a line of text.
class RecordingPlatform : public powoff::PowerPlatform {
 public:
  // Both switches can be changed before the call; the defaults model an NT system that grants the
  // shutdown privilege.
  bool nt = true;
  bool privilege_granted = true;
  std::vector<std::string> calls;

  bool is_nt_family() override { return nt; }
  bool adjust_shutdown_privilege() override {
    calls.push_back("privilege");
    return privilege_granted;
  }
  // The flags are logged in decimal, so the expected strings hold the combined bit values.
  bool exit_windows(unsigned flags) override {
    calls.push_back("ExitWindowsEx " + std::to_string(flags));
    return true;
  }
  bool set_system_power_state(bool suspend, bool force) override {
    calls.push_back(std::string("SetSystemPowerState ") + (suspend ? "TRUE" : "FALSE") + (force ? " TRUE" : " FALSE"));
    return true;
  }
};

TEST(PowerActions, FlagTableOnNtAnd9x) {
  struct Case {
    int mode;
    bool nt;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {1, true, {"privilege", "ExitWindowsEx 12"}},
      {2, true, {"privilege", "ExitWindowsEx 6"}},
      {3, true, {"privilege", "ExitWindowsEx 4"}},
      {4, true, {"privilege", "SetSystemPowerState TRUE TRUE"}},
      {5, true, {"privilege", "SetSystemPowerState FALSE TRUE"}},
      // Windows 95/98/Me: no privilege step, and shut down is EWX_SHUTDOWN | EWX_FORCE.
      {1, false, {"ExitWindowsEx 5"}},
      {2, false, {"ExitWindowsEx 6"}},
      {4, false, {"SetSystemPowerState TRUE TRUE"}},
  };
  for (const Case& c : cases) {
    RecordingPlatform platform;
    platform.nt = c.nt;
    EXPECT_TRUE(powoff::perform_power_action(platform, c.mode, true)) << c.mode;
    EXPECT_EQ(platform.calls, c.calls) << "mode " << c.mode << (c.nt ? " NT" : " 9x");
  }
}

TEST(PowerActions, WithoutForceTheForceBitsAreClear) {
  // Dropping force takes 4 off each value: mode 1 on NT goes from 12 to 8, and mode 3 from 4 to 0.
  EXPECT_EQ(powoff::exit_windows_flags(1, true, false), 8u);
  EXPECT_EQ(powoff::exit_windows_flags(3, true, false), 0u);
  RecordingPlatform platform;
  powoff::perform_power_action(platform, 5, false);
  EXPECT_EQ(platform.calls.back(), "SetSystemPowerState FALSE FALSE");
}

TEST(PowerActions, ModeOutsideOneToFiveIsRefused) {
  for (int mode : {-1, 0, 6, 100}) {
    RecordingPlatform platform;
    EXPECT_FALSE(powoff::perform_power_action(platform, mode, true)) << mode;
    // A refused mode must log nothing, not even the privilege step.
    EXPECT_TRUE(platform.calls.empty()) << mode;
  }
}

TEST(PowerActions, RefusedPrivilegeCallsNothing) {
  RecordingPlatform platform;
  platform.privilege_granted = false;
  // A false privilege result stops before any shutdown call and makes the action fail.
  EXPECT_FALSE(powoff::perform_power_action(platform, 1, true));
  EXPECT_EQ(platform.calls, std::vector<std::string>{"privilege"});
}

}  // namespace
