#include "shared/win/window_builder.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace vx::win {

namespace {

struct ClassAndStyle {
  const char* class_name;
  DWORD style;
};

ClassAndStyle class_and_style(const ControlSpec& spec) {
  switch (spec.kind) {
    case ControlKind::kLabel:
      return {"Static", static_cast<DWORD>((spec.flags & kCentred) ? SS_CENTER : SS_LEFT)};
    case ControlKind::kGroupBox:
      return {"Button", BS_GROUPBOX};
    case ControlKind::kPictureBox:
      return {"Static", SS_BITMAP};
    case ControlKind::kComboDropDown:
      return {"ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL};
    case ControlKind::kComboDropDownList:
      return {"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL};
    case ControlKind::kPushButton:
      return {"Button", BS_PUSHBUTTON};
  }
  return {"Static", 0};
}

bool is_combo(ControlKind kind) {
  return kind == ControlKind::kComboDropDown || kind == ControlKind::kComboDropDownList;
}

// Group boxes are plain buttons: notifications of the controls inside them would stop there.
LRESULT CALLBACK container_procedure(HWND container, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      return SendMessageA(GetParent(container), message, wparam, lparam);
    case WM_NCDESTROY:
      RemoveWindowSubclass(container, container_procedure, 1);
      break;
  }
  return DefSubclassProc(container, message, wparam, lparam);
}

}  // namespace

HWND create_centred_window(HINSTANCE instance, const WindowSpec& spec, HWND owner, WNDPROC procedure, HICON icon,
                           void* parameter) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof window_class;
  if (!GetClassInfoExA(instance, spec.class_name, &window_class)) {
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icon;
    window_class.hIconSm = icon;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = spec.class_name;
    RegisterClassExA(&window_class);
  }
  int x = (GetSystemMetrics(SM_CXSCREEN) - spec.width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - spec.height) / 2;
  return CreateWindowExA(spec.ex_style, spec.class_name, spec.title, spec.style, x, y, spec.width, spec.height,
                         owner, nullptr, instance, parameter);
}

void build_controls(HWND window, const ControlSpec* table, std::size_t count, HFONT font) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  std::vector<HWND> containers;
  for (const ControlSpec& spec : std::vector<ControlSpec>(table, table + count)) {
    ClassAndStyle cs = class_and_style(spec);
    DWORD style = WS_CHILD | cs.style;
    if (spec.flags & kVisible) style |= WS_VISIBLE;
    if (spec.flags & kDisabled) style |= WS_DISABLED;
    if (spec.flags & kTabStop) style |= WS_TABSTOP;
    HWND parent = spec.parent_id == 0 ? window : find_control(window, spec.parent_id);
    int height = is_combo(spec.kind) ? std::max(spec.height, kMinimumComboHeight) : spec.height;
    HWND control = CreateWindowExA(0, cs.class_name, spec.text, style, spec.x, spec.y, spec.width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (parent != window && std::find(containers.begin(), containers.end(), parent) == containers.end()) {
      SetWindowSubclass(parent, container_procedure, 1, 0);
      containers.push_back(parent);
    }
  }
}

namespace {
struct ControlSearch {
  int id;
  HWND found;
};

// EnumChildWindows calls back with the stdcall convention, which a lambda lacks on i686.
BOOL CALLBACK match_control_id(HWND child, LPARAM lparam) {
  auto* search = reinterpret_cast<ControlSearch*>(lparam);
  if (GetDlgCtrlID(child) != search->id) return TRUE;
  search->found = child;
  return FALSE;
}
}  // namespace

HWND find_control(HWND window, int id) {
  ControlSearch search{id, nullptr};
  EnumChildWindows(window, match_control_id, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

Text window_text(HWND window) {
  int length = GetWindowTextLengthA(window);
  Text text(static_cast<std::size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

}  // namespace vx::win
