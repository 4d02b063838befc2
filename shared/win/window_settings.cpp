#include "shared/win/window_settings.h"

#include <cstring>

namespace vx::win {

namespace {

constexpr char kSettingsProperty[] = "vx.window.settings";
constexpr UINT_PTR kPresent = 1, kEscCloses = 2, kDragAnywhere = 4;

UINT_PTR settings_of(HWND window) {
  return reinterpret_cast<UINT_PTR>(GetPropA(window, kSettingsProperty));
}

// Controls a press on which moves the window. Buttons, combo boxes, edit boxes, browser
// controls and the viewer's own canvases keep their presses.
bool passes_presses_to_drag(HWND target) {
  char class_name[64] = {};
  GetClassNameA(target, class_name, sizeof class_name);
  if (_stricmp(class_name, "Static") == 0 || _stricmp(class_name, "msctls_progress32") == 0) return true;
  if (_stricmp(class_name, "Button") == 0)
    return (GetWindowLongPtrA(target, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
  return false;
}

// Where Tab or Shift+Tab moves the focus from `focus` in the window `root`, as a dialog
// does: the next or previous enabled, visible control with a tab stop, wrapping around. Null
// when the key stays where it is: the window has no tab stops, the focus is in a control
// outside the tab order (the browser pane), or the focused control takes Tab itself.
HWND next_tab_stop(const MSG& message, HWND root) {
  HWND from = message.hwnd;
  while (from != root && !(GetWindowLongPtrA(from, GWL_STYLE) & WS_TABSTOP)) {
    from = GetParent(from);
    if (from == nullptr) return nullptr;
  }
  MSG asked = message;
  if (SendMessageA(message.hwnd, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&asked)) &
      (DLGC_WANTTAB | DLGC_WANTALLKEYS))
    return nullptr;
  const bool backwards = GetKeyState(VK_SHIFT) < 0;
  return GetNextDlgTabItem(root, from == root ? nullptr : from, backwards);
}

LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void apply_window_settings(HWND window, const WindowSettings& settings) {
  UINT_PTR bits = kPresent | (settings.esc_closes ? kEscCloses : 0) | (settings.drag_anywhere ? kDragAnywhere : 0);
  SetPropA(window, kSettingsProperty, reinterpret_cast<HANDLE>(bits));
}

Pretranslation classify_message(const MSG& message) {
  if (message.hwnd == nullptr) return Pretranslation::kNone;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (root == nullptr) return Pretranslation::kNone;
  UINT_PTR bits = settings_of(root);
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && (bits & kEscCloses))
    return Pretranslation::kCloseWindow;
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && (bits & kPresent) &&
      next_tab_stop(message, root) != nullptr)
    return Pretranslation::kMoveFocus;
  if (message.message == WM_LBUTTONDOWN && (bits & kDragAnywhere) &&
      (message.hwnd == root || passes_presses_to_drag(message.hwnd)))
    return Pretranslation::kCaptionDrag;
  return Pretranslation::kNone;
}

bool pretranslate_window_settings(const MSG& message) {
  switch (classify_message(message)) {
    case Pretranslation::kCloseWindow:
      SendMessageA(GetAncestor(message.hwnd, GA_ROOT), WM_CLOSE, 0, 0);
      return true;
    case Pretranslation::kCaptionDrag:
      ReleaseCapture();
      SendMessageA(GetAncestor(message.hwnd, GA_ROOT), WM_NCLBUTTONDOWN, HTCAPTION, 0);
      return true;
    case Pretranslation::kMoveFocus: {
      HWND next = next_tab_stop(message, GetAncestor(message.hwnd, GA_ROOT));
      SetFocus(next);
      // An edit box reached with Tab has its text selected, ready to be typed over.
      if (SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(next, EM_SETSEL, 0, -1);
      return true;
    }
    case Pretranslation::kNone:
      break;
  }
  return false;
}

int run_message_loop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (pretranslate_window_settings(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

HWND create_hidden_owner(HINSTANCE instance) {
  static const char kClass[] = "VexoraHiddenOwner";
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = owner_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClass;
  RegisterClassA(&window_class);  // a second call fails harmlessly: the class exists
  return CreateWindowExA(WS_EX_TOOLWINDOW, kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

}  // namespace vx::win
