#include "shared/win/window_settings.h"

#include <cstring>

#include "shared/win/window_builder.h"

namespace vx::win {

namespace {

constexpr char kSettingsProperty[] = "vx.window.settings";
constexpr char kKeyTakerProperty[] = "vx.key.taker";
constexpr UINT_PTR kPresent = 1, kEscCloses = 2, kDragAnywhere = 4;

UINT_PTR settings_of(HWND window) {
  return reinterpret_cast<UINT_PTR>(GetPropA(window, kSettingsProperty));
}

// Controls a press on which moves the window. Buttons, combo boxes, edit boxes, browser
// controls and canvases keep their presses.
bool passes_presses_to_drag(HWND target) {
  char class_name[64] = {};
  GetClassNameA(target, class_name, sizeof class_name);
  if (_stricmp(class_name, "Static") == 0 || _stricmp(class_name, "msctls_progress32") == 0 ||
      _stricmp(class_name, kContainerClass) == 0)
    return true;
  if (_stricmp(class_name, "Button") == 0)
    return (GetWindowLongPtrA(target, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
  return false;
}

// What the focused control asks for of a key, as in a dialog (WM_GETDLGCODE): a multi-line
// edit wants all keys, a combo box with its list dropped wants Esc, an edit box wants Tab
// only when it says so.
LRESULT dialog_code(const MSG& message) {
  MSG copy = message;
  return SendMessageA(message.hwnd, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&copy));
}

bool focused_control_wants(const MSG& message) {
  return (dialog_code(message) & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
}

// The first key taker from the focused window up to its top-level window.
bool key_taken(const MSG& message) {
  for (HWND window = message.hwnd; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    if (auto* taker = static_cast<KeyTaker*>(GetPropA(window, kKeyTakerProperty))) {
      if (taker->take_key(message)) return true;
    }
    if (window == GetAncestor(window, GA_ROOT)) break;
  }
  return false;
}

// The control the user sees at a point: the topmost visible child there, at any depth.
// Labels and frames let presses fall through to whatever lies below them (HTTRANSPARENT), so
// the window that receives a press is not always the one under the pointer.
HWND control_under(HWND root, POINT screen) {
  HWND window = root;
  for (;;) {
    POINT client = screen;
    ScreenToClient(window, &client);
    HWND child = ChildWindowFromPointEx(window, client, CWP_SKIPINVISIBLE);
    if (child == nullptr || child == window) return window;
    window = child;
  }
}

// Where Tab or Shift+Tab moves the focus from the focused control in the window `root`, as a dialog
// does: the next or previous enabled, visible control with a tab stop, wrapping around. Null
// when the key stays where it is: the window has no tab stops, the focus is in a control
// outside the tab order (the browser pane), or the focused control takes Tab itself.
HWND next_tab_stop(const MSG& message, HWND root) {
  HWND from = message.hwnd;
  while (from != root && !(GetWindowLongPtrA(from, GWL_STYLE) & WS_TABSTOP)) {
    from = GetParent(from);
    if (from == nullptr) return nullptr;
  }
  if (dialog_code(message) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return nullptr;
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

void set_key_taker(HWND host, KeyTaker* taker) {
  if (taker)
    SetPropA(host, kKeyTakerProperty, static_cast<HANDLE>(taker));
  else
    RemovePropA(host, kKeyTakerProperty);
}

Pretranslation classify_message(const MSG& message) {
  if (message.hwnd == nullptr) return Pretranslation::kNone;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (root == nullptr) return Pretranslation::kNone;
  UINT_PTR bits = settings_of(root);
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && (bits & kEscCloses))
    return focused_control_wants(message) ? Pretranslation::kNone : Pretranslation::kCloseWindow;
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && (bits & kPresent) &&
      next_tab_stop(message, root) != nullptr)
    return Pretranslation::kMoveFocus;
  if (message.message == WM_LBUTTONDOWN && (bits & kDragAnywhere)) {
    HWND target = control_under(root, message.pt);
    if (target == root || passes_presses_to_drag(target)) return Pretranslation::kCaptionDrag;
  }
  return Pretranslation::kNone;
}

bool pretranslate_window_settings(const MSG& message) {
  switch (classify_message(message)) {
    case Pretranslation::kCloseWindow:
      if (!key_taken(message)) SendMessageA(GetAncestor(message.hwnd, GA_ROOT), WM_CLOSE, 0, 0);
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
