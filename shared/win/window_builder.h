// Windows as data: a table of controls per window, turned into child windows by one builder.
#pragma once

#include <windows.h>

#include <cstddef>

#include "shared/text.h"

namespace vx::win {

enum class ControlKind {
  kLabel,              // static text
  kGroupBox,           // a frame with an optional caption; may contain controls
  kPictureBox,         // static bitmap, filled by the window after building
  kComboDropDown,      // editable drop-down combo box (CBS_DROPDOWN)
  kComboDropDownList,  // drop-down list, not editable (CBS_DROPDOWNLIST)
  kPushButton,
  kTransparentLabel,  // one line drawn straight onto the window's picture, no background
  kProgressBar,       // range 0 to 100
  kShapeBox,          // a filled black strip
  kPictureButton,     // a button drawn from a strip of pictures: normal, hover, pressed
  kPictureLabel,      // a label that shows a picture
  kEdit,              // single-line edit box without a border
  kContainer,         // a plain frame holding other controls, clipping them; moves its window like a label
  kCanvas,            // a drawing surface holding other controls, clipping them; keeps its presses
  kSlider,            // a track bar
  kHyperlink,         // the viewer's hyperlink (class "VexoraHyperlink", registered by it)
};

enum ControlFlags : unsigned {
  kVisible = 1u << 0,
  kDisabled = 1u << 1,
  kTabStop = 1u << 2,
  kCentred = 1u << 3,    // labels: centred text
  kBlackText = 1u << 4,  // transparent labels: black instead of white
  kCyanText = 1u << 5,   // transparent labels: cyan (#00FFFF) instead of white
  kTealText = 1u << 6,   // transparent labels: teal (#008080) instead of white
};

// A font of its own for a control; controls without one use the window's font.
struct FontSpec {
  const char* face;
  int height;  // pixels
  bool bold;
};

struct ControlSpec {
  int id;            // the control identifier, the key of WM_COMMAND and of find_control
  const char* name;  // the control's name in the window data
  ControlKind kind;
  int x, y, width, height;  // relative to the parent
  int parent_id;            // 0 for the window, otherwise a group box earlier in the table
  const char* text;
  unsigned flags;
  const FontSpec* font = nullptr;
  int picture = 0;      // picture buttons and labels: the bitmap resource
  int picture_states = 1;  // picture buttons: how many pictures the strip holds
};

struct WindowSpec {
  const char* class_name;
  const char* title;
  int width, height;  // outer size
  DWORD style;
  DWORD ex_style;
};

// A drop-down combo box is created at least this high so that its list shows several rows.
inline constexpr int kMinimumComboHeight = 160;

// Registers a control class of the suite once; later calls find it registered.
void register_control_class(HINSTANCE instance, const char* name, WNDPROC procedure, LPCSTR cursor = IDC_ARROW,
                            HBRUSH background = nullptr);

// Registers the class (once) and creates the window centred on the screen. `parameter`
// reaches the procedure as CREATESTRUCT::lpCreateParams.
HWND create_centred_window(HINSTANCE instance, const WindowSpec& spec, HWND owner, WNDPROC procedure,
                           HICON icon, void* parameter);

// Creates the table's controls in order, all in `font`. A group box that contains controls
// hands their notifications (WM_COMMAND, WM_CTLCOLOR*) on to the window, so one window
// procedure handles every control.
void build_controls(HWND window, const ControlSpec* table, std::size_t count, HFONT font);
template <std::size_t N>
void build_controls(HWND window, const ControlSpec (&table)[N], HFONT font) {
  build_controls(window, table, N, font);
}

// The window's background picture, drawn from the top-left; transparent labels show it
// behind their text. The caller keeps the bitmap alive while the window lives.
void set_background_picture(HWND window, HBITMAP picture);
// Paints the background picture (WM_ERASEBKGND); false when the window has none.
bool paint_background_picture(HWND window, HDC dc);

// A picture button tells its window of a click with BN_CLICKED in WM_COMMAND.
// A transparent label tells its window of a left-button press with this notification
// code in WM_COMMAND.
inline constexpr WORD kLabelPressed = 0x0F01;

// The window classes of frames and canvases.
inline constexpr char kContainerClass[] = "VexoraContainer";
inline constexpr char kCanvasClass[] = "VexoraCanvas";

// A control of the window by identifier, at any depth.
HWND find_control(HWND window, int id);

// The window text as GBK bytes.
Text window_text(HWND window);

}  // namespace vx::win
