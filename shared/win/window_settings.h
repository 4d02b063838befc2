// Window settings used throughout the suite, and the message loop that applies them.
//
// A window's settings are stored on the window itself (a window property), so the one
// message loop of a program can apply them to every window without a registry of its own.
#pragma once

#include <windows.h>

namespace vx::win {

struct WindowSettings {
  // Esc pressed while the window or one of its controls has the focus closes the window:
  // the loop catches the key before the focused control and sends WM_CLOSE.
  bool esc_closes = true;
  // A left-button press on the window's surface, a label, a picture box, a group box or a
  // progress bar becomes a caption drag.
  bool drag_anywhere = false;
};

void apply_window_settings(HWND window, const WindowSettings& settings);

// What the loop's pre-translation makes of a message.
enum class Pretranslation { kNone, kCloseWindow, kCaptionDrag, kMoveFocus };
Pretranslation classify_message(const MSG& message);

// The loop's pre-translation: true when the message was consumed (Esc closed a window, a
// press became a drag, or Tab or Shift+Tab moved the focus to the next or previous control
// with a tab stop, wrapping around, as in a dialog).
bool pretranslate_window_settings(const MSG& message);

// Runs the message loop until WM_QUIT and returns its exit code.
int run_message_loop();

// An invisible top-level window: windows it owns get no taskbar button.
HWND create_hidden_owner(HINSTANCE instance);

}  // namespace vx::win
