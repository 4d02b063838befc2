// The recommendation pop-up: fades in at the bottom-right corner of the screen with a page of
// the banner server.
#pragma once

#include <windows.h>

#include "viewer/addresses.h"
#include "viewer/win/frame.h"

namespace viewer::win {

inline constexpr char kPopupClass[] = "VexoraPopup";

enum PopupControlId {
  kPopup标签4 = 401,
  kPopup标签1,
  kPopup图形按钮4,
  kPopup外形框1,
  kPopup超文本浏览框5,
  kPopup滑块条2,
  kPopup按钮1,
  kPopup标签3,
  kPopup标签2,
};

// Creates the pop-up and runs its creation step: placed, shown at the fade's first step and
// taking no input; its timer then fades it in to alpha 253, and the right-button filter goes
// on its page once the page's document window is there. Null when it could not be made.
HWND create_popup_window(ViewerServices& services, const ServerHosts& hosts);

}  // namespace viewer::win
