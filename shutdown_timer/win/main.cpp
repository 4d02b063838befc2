// powoff: the shutdown timer. One window; closing it ends the program.
#include <windows.h>

#include "shared/win/window_settings.h"
#include "shutdown_timer/win/local_clock.h"
#include "shutdown_timer/win/schedule_window.h"
#include "shutdown_timer/win/win_power.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  powoff::win::WindowsPower power;
  powoff::win::LocalClock clock;
  if (!powoff::win::open_schedule_window(instance, power, clock)) return 1;
  return vx::win::run_message_loop();
}
