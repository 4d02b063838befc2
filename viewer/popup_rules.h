// Where the recommendation pop-up goes, how it fades in, and how often a window looks again
// for its page's document window.
#pragma once

#include <cstddef>
#include <vector>

namespace viewer {

struct Place {
  int left, top;
};

// The right edge on the screen's right edge, the lower edge 30 pixels above its bottom.
inline Place popup_place(int screen_width, int screen_height, int width, int height) {
  return {screen_width - width, screen_height - height - 30};
}

// 1, 4, 7, ..., 253: 85 steps, left at 253.
inline std::vector<int> fade_in_alphas() {
  std::vector<int> alphas;
  for (int alpha = 1; alpha <= 255; alpha += 3) alphas.push_back(alpha);
  return alphas;
}

// The fade's pace: one step of fade_in_alphas() every kFadeStepMs. A timer drives the fade
// and its ticks come at the system's pace (10 ms or more apart), so each tick shows the step
// due at the time passed since the fade began: the last one once kFadeStepMs times the steps
// have passed.
inline constexpr int kFadeStepMs = 2;
inline std::size_t fade_step_at(unsigned elapsed_ms, std::size_t steps) {
  const std::size_t due = elapsed_ms / kFadeStepMs;
  return due < steps ? due : steps - 1;
}

// How long a window waits before it looks again for what is not there yet (its page's
// document window, which the right-button filter goes on; a visible main window for the
// pop-up), after `tries` looks found none: kLookAgainMs for the first kQuickLooks (the
// control makes its document window a moment after the page, on Windows), then twice as long
// each time, up to kRarestLookMs, where it stays: a window waiting for what never comes (Wine
// makes no document window; a viewer hidden in the tray) wakes rarely, and what comes late
// is still found.
inline constexpr unsigned kLookAgainMs = 100;
inline constexpr int kQuickLooks = 30;
inline constexpr unsigned kRarestLookMs = 10000;
inline unsigned look_again_delay_ms(int tries) {
  unsigned delay = kLookAgainMs;
  for (int i = kQuickLooks; i < tries && delay < kRarestLookMs; ++i) delay *= 2;
  return delay < kRarestLookMs ? delay : kRarestLookMs;
}

}  // namespace viewer
