#include "viewer/win/hyperlink.h"

#include <shellapi.h>

#include "shared/text.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "viewer/link_target.h"

namespace viewer::win {

namespace {

// Link kind 0 would open "mailto:" and its e-mail address, which nothing ever sets: such a
// link opens nothing and shows only its caption.
struct Link {
  using Parameters = void;
  explicit Link(HWND window) : window(window) {}
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  HWND window;
  int kind = 0;
  vx::Text web_address;
  bool visited = false, hover = false;
};

constexpr COLORREF kTextColour = RGB(0xFF, 0xFF, 0xFF), kVisitedColour = RGB(0xFF, 0xFF, 0xFF),
                   kHoverColour = RGB(0x31, 0x6A, 0xC5), kBackground = RGB(0x1B, 0x18, 0x16);

vx::Text registry_default(HKEY root, const vx::Text& key) {
  char value[1024] = {};
  LONG size = sizeof value;
  return RegQueryValueA(root, key.c_str(), value, &size) == ERROR_SUCCESS ? vx::Text(value) : vx::Text();
}

// The shell's "open" verb; when the shell fails, the browser registered for ".htm" files.
// Only web addresses go either way: a program, a share or a "file:" address that the ad
// list names is never started.
bool open_target(const vx::Text& target) {
  if (!viewer::is_openable_web_address(target)) return false;
  if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOW)) > 32)
    return true;
  const vx::Text htm_class = registry_default(HKEY_CLASSES_ROOT, ".htm");
  const vx::Text command =
      viewer::htm_open_command(registry_default(HKEY_CLASSES_ROOT, htm_class + "\\shell\\open\\command"), target);
  return !command.empty() && WinExec(command.c_str(), SW_SHOW) > 31;
}

void paint(HWND window, const Link& link) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &client, background);
  DeleteObject(background);
  vx::Text text = vx::win::window_text(window);
  if (text.empty() && link.kind == 1) text = link.web_address;
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, link.hover ? kHoverColour : link.visited ? kVisitedColour : kTextColour);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

POINT screen_point(HWND window, LPARAM client_point) {
  POINT point = {static_cast<short>(LOWORD(client_point)), static_cast<short>(HIWORD(client_point))};
  ClientToScreen(window, &point);
  return point;
}

// Hovered while the pointer is over the visible link: entering captures the mouse so that
// leaving can be seen; leaving releases it; each change repaints.
void follow_pointer(HWND window, Link& link, POINT pointer) {
  const bool over = WindowFromPoint(pointer) == window;
  if (over == link.hover) return;
  if (over) {
    // A window of this thread holding the mouse (a drag, a dropped list) keeps it.
    HWND holder = GetCapture();
    if (holder && holder != window) return;
    link.hover = true;
    SetCapture(window);
  } else {
    link.hover = false;
    if (GetCapture() == window) ReleaseCapture();
  }
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT Link::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint(window, *this);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    case WM_SETFONT:
      SetPropA(window, "vx.font", reinterpret_cast<HANDLE>(wparam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropA(window, "vx.font"));
    case kHyperlinkSetTarget:
      kind = static_cast<int>(wparam);
      web_address = lparam ? reinterpret_cast<const char*>(lparam) : "";
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case kHyperlinkIsVisited:
      return visited;
    case WM_MOUSEMOVE:
      follow_pointer(window, *this, screen_point(window, lparam));
      return 0;
    case WM_WINDOWPOSCHANGED:
      // The ticker rolls the link under a pointer that stands still.
      {
        POINT pointer;
        GetCursorPos(&pointer);
        follow_pointer(window, *this, pointer);
      }
      break;
    case WM_CAPTURECHANGED:
      // Another window took the mouse (a menu, a message box, a drag): leaving can no longer
      // be seen, so the link is no longer hovered.
      if (hover && reinterpret_cast<HWND>(lparam) != window) {
        hover = false;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN: {
      // The link holds the mouse while hovered and may have rolled away from under the
      // pointer: only the caption under the pointer opens its address.
      follow_pointer(window, *this, screen_point(window, lparam));
      if (!hover) return 0;
      if (kind != 1 || web_address.empty()) return 0;
      visited = open_target(web_address);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void register_hyperlink_class(HINSTANCE instance) {
  vx::win::register_control_class(instance, kHyperlinkClass, vx::win::object_procedure<Link>, IDC_HAND, nullptr);
}

}  // namespace viewer::win
