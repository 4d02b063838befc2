// vexora: the viewer. Start-up makes the frame, loads the main window and runs the loop.
#include <windows.h>

#include "shared/server_config.h"
#include "installation/win/recovery.h"
#include "viewer/menus.h"
#include "viewer/win/browser_host.h"
#include "viewer/win/frame.h"
#include "viewer/win/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // No exit clean-up: the ad pairs and the version texts belong to the main window and its
  // workers, and the process ends with them.
  viewer::win::Frame frame(instance, [] {});
  if (!installation::win::settle_run_directory_at_start(frame.run_directory())) return 0;
  std::string official = vx::servers::kOfficialHost;
  if (vx::servers::kOfficialPort != 80) official += ":" + vx::int_text(vx::servers::kOfficialPort);
  const viewer::ServerHosts hosts{vx::servers::kContentHost, vx::servers::kChannelHost, vx::servers::kBannerHost,
                                  official, vx::servers::kChannelPort};
  viewer::win::use_current_browser_engine();
  HWND main_window = viewer::win::create_main_window(frame, hosts);
  if (!main_window) {
    MessageBoxA(nullptr, "Vexora网视主窗口无法创建。", viewer::kDefaultMessageTitle, MB_OK | MB_ICONERROR);
    return 1;
  }
  ShowWindow(main_window, SW_SHOWNORMAL);
  UpdateWindow(main_window);
  return frame.run();
}
