// Window settings used throughout the suite, and the message loop that applies them.
//
// A window's settings are stored on the window itself (a window property), so the one
// message loop of a program can apply them to every window without a registry of its own.
#pragma once

#include <windows.h>

namespace vx::win {

struct WindowSettings {
  // Esc pressed while the window or one of its controls has the focus closes the window
  // (WM_CLOSE), unless the focused control asks for the key (WM_GETDLGCODE) or a key taker
  // around the focus takes it.
  bool esc_closes = true;
  // A left-button press on the window's surface, a label, a picture box, a group box, a
  // frame or a progress bar becomes a caption drag; presses on anything else (buttons,
  // picture buttons, canvases, transparent labels, edit and combo boxes, sliders, browser
  // controls) do not. What counts is the control the user sees under the pointer.
  bool drag_anywhere = false;
};

void apply_window_settings(HWND window, const WindowSettings& settings);

// Something in a window with keys of its own beside the focused control's (the page of a
// web-browser control): offered Esc before the window closes on it.
class KeyTaker {
 public:
  // True when the key was used; it then goes no further.
  virtual bool take_key(const MSG& message) = 0;

 protected:
  ~KeyTaker() = default;
};

// Registers the taker on the window that hosts it; it is asked when the focus is in that
// window or below it. Null removes it. The taker must outlive its registration.
void set_key_taker(HWND host, KeyTaker* taker);

// What the loop's pre-translation makes of a message: kCloseWindow is an Esc that the
// focused control does not ask for (a key taker is still offered it).
enum class Pretranslation { kNone, kCloseWindow, kCaptionDrag, kMoveFocus };
Pretranslation classify_message(const MSG& message);

// The loop's pre-translation: true when the message was consumed (Esc closed a window or
// was taken by a key taker, a press became a drag, or Tab or Shift+Tab moved the focus to
// the next or previous control with a tab stop, wrapping around, as in a dialog).
bool pretranslate_window_settings(const MSG& message);

// Runs the message loop until WM_QUIT and returns its exit code.
int run_message_loop();

// An invisible top-level window: windows it owns get no taskbar button.
HWND create_hidden_owner(HINSTANCE instance);

}  // namespace vx::win
