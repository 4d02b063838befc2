// The viewer's main window: the skinned 960x670 window with the browser pane, the banner
// strip, the title-bar and channel buttons, the notice line and the ticker's place.
#pragma once

#include <windows.h>

#include "viewer/addresses.h"
#include "viewer/win/frame.h"

namespace viewer::win {

enum MainControlId {
  k超文本浏览框1 = 201,
  k外形框1,
  k超文本浏览框2,
  k标签4,
  k图形按钮1,
  k图形按钮9,
  k图形按钮2,
  k图形按钮3,
  k图形按钮8,
  k图形按钮10,
  k图形按钮4,
  k图形按钮5,
  k图形按钮6,
  k图形按钮7,
  k标签1,
  k标签2,
  k编辑框1,
  k透明标签2,
  k画板1,
  k超级链接框1,
  k标签10,
};

inline constexpr char kMainWindowTitle[] = "Vexora网视2013 Beta 5";
inline constexpr char kCloseQuestion[] = "是否关闭Vexora网视？";
inline constexpr char kCloseTitle[] = "确认";
inline constexpr unsigned kCloseFlags = 292;

// The tray icon's notification message and identifier.
inline constexpr UINT kTrayMessage = WM_APP + 1;
inline constexpr UINT kTrayIconId = 100;
// Menu items send WM_COMMAND with this identifier plus their index in the menu's table;
// the main menu's items first, then the tray menu's.
inline constexpr int kMenuCommandBase = 1000;
inline constexpr int kTrayMenuCommandBase = 1100;

// 时钟1 opens the recommendation pop-up this long after the main window's creation.
inline constexpr int kPopupDelayMs = 2000;

// Creates the main window with its controls and runs its creation step; the caller shows
// it. Null when it cannot be created.
HWND create_main_window(ViewerServices& services, const ServerHosts& hosts);

// The address the browser pane reports (tests and the workers' hand-over read it).
vx::Text pane_location(HWND main_window);
// The browser pane's host window, in which the control makes its document window.
HWND pane_host(HWND main_window);

}  // namespace viewer::win
