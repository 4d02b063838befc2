// powoff: the shutdown timer. One window; closing it ends the program.
#include <windows.h>

#include "shared/win/run_directory.h"
#include "shared/win/window_settings.h"
#include "powoff/win/local_clock.h"
#include "powoff/win/schedule_window.h"
#include "powoff/win/win_power.h"
#include "installation/win/recovery.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Like every program of the suite: an installation a killed process left half done is
  // settled first.
  if (!installation::win::settle_run_directory_at_start(vx::win::run_directory())) return 0;
  powoff::win::WindowsPower power;
  powoff::win::LocalClock clock;
  if (!powoff::win::open_schedule_window(instance, power, clock)) return 1;
  return vx::win::run_message_loop();
}
