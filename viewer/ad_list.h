// The ad list: caption and address lines in pairs, and the ticker that rolls them.
#pragma once

#include <vector>

#include "shared/text.h"

namespace viewer {

using vx::Bytes;
using vx::Text;

struct AdList {
  std::vector<Text> titles;
  std::vector<Text> addresses;
};

// Reads the list's lines in pairs: a line ends at LF (consumed) with a CR before it removed;
// a byte of 0x80 or above takes the next byte with it; a final LF adds no line; an odd last
// line pairs with an empty address; empty lines are entries. A zero or 0x1A byte ends the
// list there (at the start of a line it adds no line), and a lead byte as the very last
// byte ends its line. At most kMostAds pairs are read, each caption cut to kCaptionBytes
// (limits.h). Bytes past kAdListBytes (read one further) are left out, and with them a
// character the limit splits.
AdList read_ad_list(const Bytes& bytes);

// The ticker link's place and the pair it shows; one step every 210 ms.
class Ticker {
 public:
  static constexpr int kLinkHeight = 21;
  static constexpr int kStripHeight = 23;
  static constexpr int kDesignTop = 1;

  explicit Ticker(int count) : count_(count), position_(count > 0 ? 1 : 0) {}
  // Moves the link up one pixel; true when it re-entered at the bottom with the next pair.
  bool step();
  int top() const { return top_; }
  int position() const { return position_; }  // 1..count, the pair shown

 private:
  int count_;
  int position_;
  int top_ = kDesignTop;
};

}  // namespace viewer
