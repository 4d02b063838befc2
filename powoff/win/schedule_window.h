// The schedule window: the window data of the shutdown timer and its event handlers, a thin
// layer over the portable rules.
#pragma once

#include <windows.h>

#include "powoff/clock.h"
#include "powoff/power.h"

namespace powoff::win {

// Control identifiers, shared with the UI tests.
enum ControlId {
  k图片框1 = 101,
  k标签5,
  k分组框1,
  k标签_完整式时钟,
  k分组框2,
  k组合框年,
  k组合框月,
  k组合框日,
  k组合框星期,
  k组合框时,
  k标签2,
  k组合框分,
  k标签3,
  k组合框秒,
  k组合框操作,
  k按钮1,
  k分组框3,
};

inline constexpr char kScheduleWindowTitle[] = "Vexora-定时关机功能选择项";

// Creates and shows the schedule window; closing it posts WM_QUIT. The platform and clock
// must outlive the window. Returns the window, or null when it cannot be created.
HWND open_schedule_window(HINSTANCE instance, PowerPlatform& power, Clock& clock);

}  // namespace powoff::win
