#pragma once
// The suite's message loop, as a test thread runs it for a while: every message goes
// through the window settings' pre-translation (Esc, drags, Tab) before it is dispatched.
#include <windows.h>

#include <chrono>

#include "shared/win/window_settings.h"

// Presses Esc with the real keyboard without letting the UI driver handle this thread's
// messages: they must go through the suite's pre-translation in run_suite_loop_for.
inline void press_escape_raw() {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = VK_ESCAPE;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

inline void run_suite_loop_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (vx::win::pretranslate_window_settings(message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}
