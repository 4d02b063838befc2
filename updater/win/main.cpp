// update: downloads the update archive, extracts it over the run directory, reopens the
// viewer and closes. It reads no command line.
#include <windows.h>
#include <objbase.h>

#include "shared/server_config.h"
#include "shared/win/gui_queue.h"
#include "shared/win/run_directory.h"
#include "shared/win/window_settings.h"
#include "installation/win/recovery.h"
#include "updater/win/updater_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The archive is kept in the user's temporary folder, the one "tmp" names (as for the
  // download's temporary file): a standard user cannot write the system directory.
  char tmp[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA("tmp", tmp, sizeof tmp);
  if (length == 0 || length >= sizeof tmp) GetTempPathA(sizeof tmp, tmp);
  if (!installation::win::settle_run_directory_at_start(vx::win::run_directory())) return 0;
  // The end of a run opens the viewer and the change log through the shell, which may hand
  // them to handlers that are COM objects: the window's thread is a COM apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  updater::win::UpdaterSettings settings{vx::servers::kOfficialHost, vx::servers::kOfficialPort,
                                         vx::win::run_directory(), updater::win::archive_path_in(tmp)};
  // Never destroyed: a worker still downloading when the window is closed may hand work to the
  // queue until the process ends, after this function returns.
  const vx::win::GuiQueue& queue = *new vx::win::GuiQueue(instance);
  if (!updater::win::open_updater_window(instance, queue, settings)) return 1;
  return vx::win::run_message_loop();
}
