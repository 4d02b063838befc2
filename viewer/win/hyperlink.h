// The hyperlink control of the ticker: one centred line on its own background, a hand over
// it, the hovered colour while the pointer is on it, and a click that opens its address.
#pragma once

#include <windows.h>

namespace viewer::win {

inline constexpr char kHyperlinkClass[] = "VexoraHyperlink";
// wparam: link kind (0 e-mail address, 1 web address); lparam: const char* address.
inline constexpr UINT kHyperlinkSetTarget = WM_USER + 1;
// Returns whether the last click opened its target (the visited state).
inline constexpr UINT kHyperlinkIsVisited = WM_USER + 2;

void register_hyperlink_class(HINSTANCE instance);

}  // namespace viewer::win
