#include "shared/win/window_builder.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vx::win {

namespace {

constexpr char kTransparentLabelClass[] = "VexoraTransparentLabel";
constexpr char kBackgroundProperty[] = "vx.background";
constexpr char kTextColourProperty[] = "vx.text.colour";

// Fonts are made once per face, height and weight and live as long as the process, like
// the stock fonts.
HFONT font_for(const FontSpec& spec) {
  static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
  auto key = std::make_tuple(std::string(spec.face), spec.height, spec.bold);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  HFONT font = CreateFontA(-spec.height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, spec.face);
  fonts.emplace(key, font);
  return font;
}

// Draws the part of the window's picture that lies under the label, then the text: one
// line, vertically centred, never wrapped.
void paint_transparent_label(HWND label) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(label, &paint);
  RECT client;
  GetClientRect(label, &client);
  HWND window = GetParent(label);
  if (auto picture = static_cast<HBITMAP>(GetPropA(window, kBackgroundProperty))) {
    POINT origin = {0, 0};
    MapWindowPoints(label, window, &origin, 1);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    BitBlt(dc, 0, 0, client.right, client.bottom, source, origin.x, origin.y, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  } else {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  Text text = window_text(label);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropA(label, kTextColourProperty))));
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  UINT align = (GetWindowLongPtrA(label, GWL_STYLE) & SS_CENTER) ? DT_CENTER : DT_LEFT;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(label, &paint);
}

LRESULT CALLBACK transparent_label_procedure(HWND label, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint_transparent_label(label);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      SetPropA(label, "vx.font", reinterpret_cast<HANDLE>(wparam));
      if (LOWORD(lparam)) InvalidateRect(label, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropA(label, "vx.font"));
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(label, message, wparam, lparam);
      InvalidateRect(label, nullptr, FALSE);
      return result;
    }
    case WM_LBUTTONDOWN:
      SendMessageA(GetParent(label), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(label), kLabelPressed),
                   reinterpret_cast<LPARAM>(label));
      return 0;
    case WM_NCDESTROY:
      RemovePropA(label, "vx.font");
      RemovePropA(label, kTextColourProperty);
      break;
  }
  return DefWindowProcA(label, message, wparam, lparam);
}

void register_transparent_label(HINSTANCE instance) {
  WNDCLASSA label_class = {};
  if (GetClassInfoA(instance, kTransparentLabelClass, &label_class)) return;
  label_class.lpfnWndProc = transparent_label_procedure;
  label_class.hInstance = instance;
  label_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  label_class.lpszClassName = kTransparentLabelClass;
  RegisterClassA(&label_class);
}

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
    case ControlKind::kTransparentLabel:
      return {kTransparentLabelClass, 0};
    case ControlKind::kProgressBar:
      return {PROGRESS_CLASSA, 0};
    case ControlKind::kShapeBox:
      return {"Static", SS_BLACKRECT};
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
  register_transparent_label(instance);
  for (const ControlSpec& spec : std::vector<ControlSpec>(table, table + count)) {
    ClassAndStyle cs = class_and_style(spec);
    if (spec.kind == ControlKind::kTransparentLabel && (spec.flags & kCentred)) cs.style |= SS_CENTER;
    DWORD style = WS_CHILD | cs.style;
    if (spec.flags & kVisible) style |= WS_VISIBLE;
    if (spec.flags & kDisabled) style |= WS_DISABLED;
    if (spec.flags & kTabStop) style |= WS_TABSTOP;
    HWND parent = spec.parent_id == 0 ? window : find_control(window, spec.parent_id);
    int height = is_combo(spec.kind) ? std::max(spec.height, kMinimumComboHeight) : spec.height;
    HWND control = CreateWindowExA(0, cs.class_name, spec.text, style, spec.x, spec.y, spec.width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
    if (spec.kind == ControlKind::kTransparentLabel) {
      COLORREF colour = (spec.flags & kBlackText) ? RGB(0, 0, 0) : RGB(255, 255, 255);
      SetPropA(control, kTextColourProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(colour)));
    }
    if (spec.kind == ControlKind::kProgressBar) SendMessageA(control, PBM_SETRANGE32, 0, 100);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(spec.font ? font_for(*spec.font) : font), FALSE);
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

void set_background_picture(HWND window, HBITMAP picture) {
  SetPropA(window, kBackgroundProperty, picture);
}

bool paint_background_picture(HWND window, HDC dc) {
  auto picture = static_cast<HBITMAP>(GetPropA(window, kBackgroundProperty));
  if (!picture) return false;
  BITMAP info;
  GetObjectA(picture, sizeof info, &info);
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  return true;
}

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
