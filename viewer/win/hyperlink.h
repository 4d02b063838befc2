// The hyperlink control of the ticker: one centred line on its own background, a hand over
// it, the hovered colour while the pointer is on it, and a click that opens its address when
// it is a web address (viewer/link_target.h).
#pragma once

#include <windows.h>

namespace viewer::win {

inline constexpr char kHyperlinkClass[] = "VexoraHyperlink";
// wparam: link kind (1 web address; 0, the e-mail kind, neither shows nor opens an address:
// nothing ever sets an e-mail address); lparam: const char* address.
inline constexpr UINT kHyperlinkSetTarget = WM_USER + 1;
// Returns whether the last click opened its target (the visited state).
inline constexpr UINT kHyperlinkIsVisited = WM_USER + 2;

void register_hyperlink_class(HINSTANCE instance);

}  // namespace viewer::win
