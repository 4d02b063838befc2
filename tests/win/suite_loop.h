#pragma once
// The suite's message loop, as a test thread runs it for a while: every message goes
// through the window settings' pre-translation (Esc, drags, Tab) before it is dispatched.
#include <windows.h>

#include <chrono>
#include <functional>

#include "shared/win/window_settings.h"
#include "uidriver.h"

// Presses Esc with the real keyboard without letting the UI driver handle this thread's
// messages: they must go through the suite's pre-translation (run_suite_loop_until_idle).
inline void press_escape_raw() {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = VK_ESCAPE;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// Runs the suite's loop on this thread's messages until nothing but timers and paints is
// left in its queue: the input sent before (real keys and clicks go straight into the queue
// of the window's thread under Wine) has been handled then.
inline void run_suite_loop_until_idle() {
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (vx::win::pretranslate_window_settings(message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  } while (HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0);
}

// Runs the suite's loop on this thread's messages until the condition holds or the UI
// driver's patience is up; whether it held.
inline bool run_suite_loop_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + uidriver::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    run_suite_loop_until_idle();
  }
  return true;
}

// Presses Esc with the real keyboard, once this thread holds the foreground (the keys go to
// its queue then), and lets the suite's loop handle it.
inline void press_escape_through_the_loop() {
  run_suite_loop_until([] { return GetWindowThreadProcessId(GetForegroundWindow(), nullptr) == GetCurrentThreadId(); });
  press_escape_raw();
  run_suite_loop_until_idle();
}
