// Where the recommendation pop-up goes and how it fades in.
#pragma once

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

}  // namespace viewer
