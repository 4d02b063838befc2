/*
 * Turns tables of control specs into child windows and supplies the suite's own control classes:
 * labels drawn over the window's background picture, picture buttons with hover and press states,
 * and containers that show the picture through. The state these controls need lives in window
 * properties: the root window holds the background bitmap, a transparent label its colour and
 * font, and a picture button its bitmap strip, state count and hover mark. build_controls
 * registers the classes before creating anything, then creates controls in table order, looking
 * each parent up by identifier among the controls already made. Every container that holds
 * controls is subclassed to pass their notifications on to its own parent.
 */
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

// Draws a part of a bitmap (source box) into a box of the device context, stretched when
// the sizes differ.
void draw_bitmap(HDC dc, HBITMAP picture, RECT target, RECT source_box) {
  // The bitmap is selected into a memory context as the copy's source; the old object goes back in
  // before the context is deleted, so the bitmap is no longer selected there.
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  // HALFTONE keeps a shrunk or enlarged picture smooth; with equal sizes the copy is pixel for
  // pixel.
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source,
             source_box.left, source_box.top, source_box.right - source_box.left, source_box.bottom - source_box.top,
             SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}
// The background is a property of the root window, the text colour one of each transparent label;
// both values are stored in the property handle itself.
constexpr char kBackgroundProperty[] = "vx.background";
constexpr char kTextColourProperty[] = "vx.text.colour";

// Fonts are made once per face, height and weight and live as long as the process, like
// the stock fonts.
HFONT font_for(const FontSpec& spec) {
  // The key copies the face name, so specs with equal faces at different addresses share one font.
  static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
  auto key = std::make_tuple(std::string(spec.face), spec.height, spec.bold);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  // A negative height asks for a character height of that many pixels rather than a cell height;
  // the GB2312 charset suits the GBK text the controls hold.
  HFONT font = CreateFontA(-spec.height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, spec.face);
  fonts.emplace(key, font);
  return font;
}

// Draws the label's text, one line, vertically centred, never wrapped, over the window's
// picture. Only the text's own box is painted: labels may overlap (one message broken over
// several labels), and each must leave the others' text visible around its own.
void paint_transparent_label(HWND label) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(label, &paint);
  RECT client;
  GetClientRect(label, &client);
  Text text = window_text(label);
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  const bool centred = (GetWindowLongPtrA(label, GWL_STYLE) & SS_CENTER) != 0;
  RECT box = {0, 0, 0, 0};
  // DT_CALCRECT only measures: box becomes the text's size, nothing is drawn.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  const int width = std::min<int>(box.right, client.right), height = std::min<int>(box.bottom, client.bottom);
  // Example: client 200 by 20, text 120 by 16, centred: the box is 40 to 160 across and 2 to 18
  // down; the size is clamped to the client first.
  box.left = centred ? (client.right - width) / 2 : 0;
  box.top = (client.bottom - height) / 2;
  box.right = box.left + width;
  box.bottom = box.top + height;
  HWND window = GetAncestor(label, GA_ROOT);
  // The picture is drawn at its own size from the root window's top-left, so the part under the
  // box is the box shifted by the label's place in the window: a label at (30, 50) with the box
  // above takes (70, 52) to (190, 68).
  if (auto picture = static_cast<HBITMAP>(GetPropA(window, kBackgroundProperty))) {
    POINT origin = {0, 0};
    MapWindowPoints(label, window, &origin, 1);
    draw_bitmap(dc, picture, box,
                {origin.x + box.left, origin.y + box.top, origin.x + box.right, origin.y + box.bottom});
  } else {
    // Without a background picture the text box gets the dialog face colour.
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  }
  SetBkMode(dc, TRANSPARENT);
  // A label with no colour property reads 0 here, which is black.
  SetTextColor(dc, static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropA(label, kTextColourProperty))));
  // Drawn over the whole client with the same alignment and vertical centring, the text lands in
  // the box painted above.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client,
            (centred ? DT_CENTER : DT_LEFT) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(label, &paint);
}

// A new text: the picture under the whole label is drawn again (with the labels over it),
// so no trace of a longer old text stays.
void redraw_under(HWND label) {
  HWND parent = GetParent(label);
  RECT area;
  GetWindowRect(label, &area);
  // Two points are mapped, turning the label's screen rectangle into the parent's client
  // coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
  // RDW_ERASE makes the parent paint its picture again; RDW_ALLCHILDREN repaints overlapping
  // labels over it.
  RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK transparent_label_procedure(HWND label, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint_transparent_label(label);
      return 0;
    case WM_ERASEBKGND:
      // Nothing is erased: painting covers only the text box, leaving the parent's picture around
      // it.
      return 1;
    case WM_SETFONT:
      // The font is kept in a property for WM_GETFONT; the low word of lparam asks for a redraw,
      // as for standard controls.
      SetPropA(label, "vx.font", reinterpret_cast<HANDLE>(wparam));
      if (LOWORD(lparam)) InvalidateRect(label, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropA(label, "vx.font"));
    case WM_SETTEXT: {
      // The default procedure stores the text first, so the repaint that follows reads the new
      // one.
      LRESULT result = DefWindowProcA(label, message, wparam, lparam);
      redraw_under(label);
      return result;
    }
    case WM_LBUTTONDOWN:
      // The press reaches the parent as WM_COMMAND with the label's identifier, as a button's
      // click would.
      SendMessageA(GetParent(label), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(label), kLabelPressed),
                   reinterpret_cast<LPARAM>(label));
      return 0;
    case WM_NCDESTROY:
      // The font is not deleted here: it belongs to the font cache or to the caller.
      RemovePropA(label, "vx.font");
      RemovePropA(label, kTextColourProperty);
      break;
  }
  return DefWindowProcA(label, message, wparam, lparam);
}

void register_transparent_label(HINSTANCE instance) {
  register_control_class(instance, kTransparentLabelClass, transparent_label_procedure, IDC_ARROW);
}

constexpr char kPictureButtonClass[] = "VexoraPictureButton";

// A frame or canvas shows the window's picture behind its controls and lets presses through.
LRESULT CALLBACK container_class_procedure(HWND container, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      HWND window = GetAncestor(container, GA_ROOT);
      POINT origin = {0, 0};
      MapWindowPoints(container, window, &origin, 1);
      HDC dc = reinterpret_cast<HDC>(wparam);
      POINT previous;
      // Shifting the viewport by minus the container's place in the root window lines the picture
      // up with the window's own, then the old origin is put back.
      SetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
      const bool painted = paint_background_picture(window, dc);
      SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
      // Without a background picture the default erase runs instead.
      if (painted) return 1;
      break;
    }
    case WM_NCHITTEST:
      // Presses on the container's own area go to the window beneath it; both classes share this
      // procedure.
      return HTTRANSPARENT;
  }
  return DefWindowProcA(container, message, wparam, lparam);
}

void register_container(HINSTANCE instance) {
  register_control_class(instance, kContainerClass, container_class_procedure, IDC_ARROW);
  register_control_class(instance, kCanvasClass, container_class_procedure, IDC_ARROW);
}
constexpr char kPictureProperty[] = "vx.picture";
// A picture button owns its bitmap (deleted at WM_NCDESTROY) and holds how many pictures its strip
// has and whether the mouse is over it.
constexpr char kStatesProperty[] = "vx.picture.states";
constexpr char kHoverProperty[] = "vx.hover";

// A picture button shows the picture of its state: normal, under the mouse, pressed.
void paint_picture_button(HWND button) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(button, &paint);
  RECT client;
  GetClientRect(button, &client);
  auto picture = static_cast<HBITMAP>(GetPropA(button, kPictureProperty));
  const int states = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(button, kStatesProperty)));
  // Pressed only while the button holds the capture and the left button is down, so the pressed
  // look stays while the mouse is dragged outside.
  const bool pressed = GetCapture() == button && (GetKeyState(VK_LBUTTON) & 0x8000);
  const bool hover = GetPropA(button, kHoverProperty) != nullptr;
  // The state is clamped to the strip's last picture: with 2 states a press shows picture 1; 0
  // states count as 1, so only picture 0 shows.
  const int state = std::min(pressed ? 2 : hover ? 1 : 0, std::max(states, 1) - 1);
  if (picture) {
    BITMAP info;
    GetObjectA(picture, sizeof info, &info);
    // Each picture is an equal slice: a strip 240 wide with 3 states gives slices of 80, hover
    // taking 80 to 160, stretched to the client.
    const int width = info.bmWidth / std::max(states, 1);
    draw_bitmap(dc, picture, client, {width * state, 0, width * (state + 1), info.bmHeight});
  }
  EndPaint(button, &paint);
}

LRESULT CALLBACK picture_button_procedure(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint_picture_button(button);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      // Hover is marked once per entry; TrackMouseEvent asks for the single WM_MOUSELEAVE that
      // clears the mark.
      if (!GetPropA(button, kHoverProperty)) {
        SetPropA(button, kHoverProperty, reinterpret_cast<HANDLE>(1));
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
        InvalidateRect(button, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSELEAVE:
      RemovePropA(button, kHoverProperty);
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      // The capture brings the button-up here even when the mouse is released outside.
      SetCapture(button);
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const bool captured = GetCapture() == button;
      ReleaseCapture();
      InvalidateRect(button, nullptr, FALSE);
      // Signed shorts, since with the capture held the point can lie left of or above the client.
      POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      RECT client;
      GetClientRect(button, &client);
      // A click needs the press to have started on this button and the release to be inside it.
      if (captured && PtInRect(&client, point))
        SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      return 0;
    }
    case WM_NCDESTROY:
      // Deletes the bitmap loaded in build_controls, then clears the properties.
      if (auto picture = static_cast<HBITMAP>(GetPropA(button, kPictureProperty))) DeleteObject(picture);
      RemovePropA(button, kPictureProperty);
      RemovePropA(button, kStatesProperty);
      RemovePropA(button, kHoverProperty);
      break;
  }
  return DefWindowProcA(button, message, wparam, lparam);
}

void register_picture_button(HINSTANCE instance) {
  register_control_class(instance, kPictureButtonClass, picture_button_procedure, IDC_HAND);
}

struct ClassAndStyle {
  const char* class_name;
  DWORD style;
};

// The window class and class-specific style of each kind; the table's flags add the common styles
// later.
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
    case ControlKind::kPictureButton:
      return {kPictureButtonClass, 0};
    case ControlKind::kPictureLabel:
      return {"Static", SS_BITMAP};
    case ControlKind::kEdit:
      return {"Edit", ES_LEFT | ES_AUTOHSCROLL};
    case ControlKind::kContainer:
      // WS_CLIPCHILDREN keeps the container's background painting off its children.
      return {kContainerClass, WS_CLIPCHILDREN};
    case ControlKind::kCanvas:
      return {kCanvasClass, WS_CLIPCHILDREN};
    case ControlKind::kSlider:
      return {TRACKBAR_CLASSA, 0};
    case ControlKind::kHyperlink:
      return {"VexoraHyperlink", 0};
  }
  // Reached only for a value outside the enumeration.
  return {"Static", 0};
}

bool is_combo(ControlKind kind) {
  return kind == ControlKind::kComboDropDown || kind == ControlKind::kComboDropDownList;
}

// Group boxes are plain buttons: notifications of the controls inside them would stop there.
LRESULT CALLBACK container_procedure(HWND container, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR) {
  // The container itself passes these on: notifications and colour requests of the controls inside
  // climb to its parent, container by container, up to the window.
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      return SendMessageA(GetParent(container), message, wparam, lparam);
    case WM_NCDESTROY:
      // The subclass is taken off at the last message the window gets.
      RemoveWindowSubclass(container, container_procedure, 1);
      break;
  }
  return DefSubclassProc(container, message, wparam, lparam);
}

}  // namespace

void register_control_class(HINSTANCE instance, const char* name, WNDPROC procedure, LPCSTR cursor,
                            HBRUSH background) {
  WNDCLASSA control_class = {};
  // A class this instance already registered is left as it is, so building every window may call
  // this again.
  if (GetClassInfoA(instance, name, &control_class)) return;
  control_class.lpfnWndProc = procedure;
  control_class.hInstance = instance;
  // A null instance loads a system cursor.
  control_class.hCursor = LoadCursor(nullptr, cursor);
  control_class.hbrBackground = background;
  control_class.lpszClassName = name;
  RegisterClassA(&control_class);
}

HWND create_centred_window(HINSTANCE instance, const WindowSpec& spec, HWND owner, WNDPROC procedure, HICON icon,
                           void* parameter) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof window_class;
  // Registered on the first call only: later windows of the same class keep the first procedure
  // and icon.
  if (!GetClassInfoExA(instance, spec.class_name, &window_class)) {
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icon;
    window_class.hIconSm = icon;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour index plus one stands for that colour's brush in a class.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = spec.class_name;
    RegisterClassExA(&window_class);
  }
  // Centred on the primary screen: 800 wide on 1920 gives x 560; a window larger than the screen
  // gets a negative place.
  int x = (GetSystemMetrics(SM_CXSCREEN) - spec.width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - spec.height) / 2;
  return CreateWindowExA(spec.ex_style, spec.class_name, spec.title, spec.style, x, y, spec.width, spec.height,
                         owner, nullptr, instance, parameter);
}

void build_controls(HWND window, const ControlSpec* table, std::size_t count, HFONT font) {
  // Controls belong to the instance that created the window, so the suite's classes are registered
  // there.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  std::vector<HWND> containers;
  register_transparent_label(instance);
  register_picture_button(instance);
  register_container(instance);
  for (const ControlSpec& spec : std::vector<ControlSpec>(table, table + count)) {
    ClassAndStyle cs = class_and_style(spec);
    // The transparent label's class ignores this style; its painting reads SS_CENTER back as the
    // centred mark.
    if (spec.kind == ControlKind::kTransparentLabel && (spec.flags & kCentred)) cs.style |= SS_CENTER;
    DWORD style = WS_CHILD | cs.style;
    if (spec.flags & kVisible) style |= WS_VISIBLE;
    if (spec.flags & kDisabled) style |= WS_DISABLED;
    if (spec.flags & kTabStop) style |= WS_TABSTOP;
    // A parent not yet created is not found, so children must follow their parent in the table.
    HWND parent = spec.parent_id == 0 ? window : find_control(window, spec.parent_id);
    // A combo box's height includes its dropped list, so a short one gets 160.
    int height = is_combo(spec.kind) ? std::max(spec.height, kMinimumComboHeight) : spec.height;
    HWND control = CreateWindowExA(0, cs.class_name, spec.text, style, spec.x, spec.y, spec.width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
    // A group box or container holding controls with tab stops takes part in its window's
    // tab order, so Tab reaches the controls inside it.
    if ((spec.flags & kTabStop) && parent != window)
      SetWindowLongPtrA(parent, GWL_EXSTYLE, GetWindowLongPtrA(parent, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    if (spec.kind == ControlKind::kTransparentLabel) {
      // When several colour flags are set, black wins over cyan, cyan over teal; white otherwise.
      COLORREF colour = (spec.flags & kBlackText)  ? RGB(0, 0, 0)
                        : (spec.flags & kCyanText) ? RGB(0, 255, 255)
                        : (spec.flags & kTealText) ? RGB(0, 128, 128)
                                                   : RGB(255, 255, 255);
      SetPropA(control, kTextColourProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(colour)));
    }
    // Standard progress bars start at 0 to 100 as well; the range is set explicitly here.
    if (spec.kind == ControlKind::kProgressBar) SendMessageA(control, PBM_SETRANGE32, 0, 100);
    if (spec.picture != 0) {
      // The picture button keeps the bitmap in a property and deletes it itself; a static gets it
      // through STM_SETIMAGE.
      HANDLE picture = LoadImageA(instance, MAKEINTRESOURCEA(spec.picture), IMAGE_BITMAP, 0, 0, 0);
      if (spec.kind == ControlKind::kPictureButton) {
        SetPropA(control, kPictureProperty, picture);
        SetPropA(control, kStatesProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(spec.picture_states)));
      } else {
        // The static keeps its picture; the label's size stays the one of the window data.
        SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
        // STM_SETIMAGE sizes a bitmap static to its picture; this puts back the table's size.
        SetWindowPos(control, nullptr, 0, 0, spec.width, spec.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    // The control's own font comes from the cache, otherwise the window's font; FALSE asks for no
    // redraw.
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(spec.font ? font_for(*spec.font) : font), FALSE);
    // The list keeps each container to one subclassing, however many controls it holds.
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
  // EnumChildWindows visits every descendant; returning FALSE stops at the first match, so with
  // duplicate identifiers the first one enumerated is found.
  if (GetDlgCtrlID(child) != search->id) return TRUE;
  search->found = child;
  return FALSE;
}
}  // namespace

void set_background_picture(HWND window, HBITMAP picture) {
  // Only the handle is stored: the bitmap stays the caller's.
  SetPropA(window, kBackgroundProperty, picture);
}

bool paint_background_picture(HWND window, HDC dc) {
  auto picture = static_cast<HBITMAP>(GetPropA(window, kBackgroundProperty));
  if (!picture) return false;
  BITMAP info;
  GetObjectA(picture, sizeof info, &info);
  // Drawn at its own size from the top-left, unstretched; any part of the window beyond the
  // picture is not painted here.
  draw_bitmap(dc, picture, {0, 0, info.bmWidth, info.bmHeight}, {0, 0, info.bmWidth, info.bmHeight});
  return true;
}

HWND find_control(HWND window, int id) {
  ControlSearch search{id, nullptr};
  EnumChildWindows(window, match_control_id, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

Text window_text(HWND window) {
  int length = GetWindowTextLengthA(window);
  // One more byte for the terminator GetWindowTextA writes.
  Text text(static_cast<std::size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(window, text.data(), length + 1);
  // The length asked for first can exceed the text, so the string is cut to what was copied, and
  // to nothing when the copy fails.
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

}  // namespace vx::win
