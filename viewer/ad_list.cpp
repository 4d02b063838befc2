#include "viewer/ad_list.h"

#include "viewer/limits.h"

namespace viewer {

namespace {

bool ends_list(std::uint8_t byte) { return byte == 0x00 || byte == 0x1A; }

class LineReader {
 public:
  explicit LineReader(const Bytes& bytes) : bytes_(bytes) {}
  // A line that would start at a zero or end-of-file byte is no line: the list ends there,
  // so a DOS end-of-file mark after the last line adds no empty pair.
  bool at_end() const { return ended_ || position_ >= bytes_.size() || ends_list(bytes_[position_]); }

  Text read_line() {
    Text line;
    bool last_was_single = false;  // the last byte is not the trail of a two-byte character
    while (position_ < bytes_.size()) {
      const std::uint8_t byte = bytes_[position_];
      // A zero or end-of-file byte would leave the read position where it is for ever: the
      // list ends there.
      if (ends_list(byte)) {
        ended_ = true;
        break;
      }
      ++position_;
      if (byte == '\n') break;
      line += static_cast<char>(byte);
      last_was_single = byte < 0x80 || position_ >= bytes_.size();
      if (!last_was_single) line += static_cast<char>(bytes_[position_++]);
    }
    if (last_was_single && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  const Bytes& bytes_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace

AdList read_ad_list(const Bytes& answer) {
  const std::string_view whole(reinterpret_cast<const char*>(answer.data()), answer.size());
  const Bytes bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(vx::whole_characters(whole, kAdListBytes)));
  AdList list;
  LineReader reader(bytes);
  while (!reader.at_end() && list.titles.size() < kMostAds) {
    list.titles.push_back(vx::cut_at_character(reader.read_line(), kCaptionBytes));
    list.addresses.push_back(reader.read_line());
  }
  return list;
}

bool Ticker::step() {
  --top_;
  if (top_ + kLinkHeight > 0) return false;
  top_ = kStripHeight;
  position_ = position_ == count_ ? 1 : position_ + 1;
  return true;
}

}  // namespace viewer
