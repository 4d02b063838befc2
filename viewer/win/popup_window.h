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

// Creates the pop-up and runs its creation step (placement, fade-in to alpha 253, the
// right-button filter on its page once the page's document window is there); it is visible
// when this returns. Null when it could not be made, or was closed during its fade.
HWND create_popup_window(ViewerServices& services, const ServerHosts& hosts);

// How often the pop-up looks again for its page's document window until it can filter it.
inline constexpr UINT kPopupFilterRetryMs = 100;

}  // namespace viewer::win
