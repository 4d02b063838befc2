#include "viewer/ad_list.h"

#include "viewer/limits.h"

#include <gtest/gtest.h>

namespace {

using viewer::AdList;

vx::Bytes bytes(const std::string& text) { return vx::Bytes(text.begin(), text.end()); }

using Pairs = std::vector<std::pair<std::string, std::string>>;
Pairs pairs(const AdList& list) {
  Pairs result;
  for (std::size_t i = 0; i < list.titles.size(); ++i) result.emplace_back(list.titles[i], list.addresses[i]);
  return result;
}

TEST(AdList, LinesInPairs) {
  struct Case {
    const char* what;
    std::string text;
    Pairs expected;
  };
  const Case cases[] = {
      {"LF", "新闻\nhttp://a/\n体育\nhttp://b/\n", {{"新闻", "http://a/"}, {"体育", "http://b/"}}},
      {"CR LF", "新闻\r\nhttp://a/\r\n体育\r\nhttp://b/\r\n", {{"新闻", "http://a/"}, {"体育", "http://b/"}}},
      {"no final LF", "新闻\nhttp://a/", {{"新闻", "http://a/"}}},
      {"odd last line", "a\nb\nc", {{"a", "b"}, {"c", ""}}},
      {"three lines with LF", "a\nb\nc\n", {{"a", "b"}, {"c", ""}}},
      {"empty caption", "\nhttp://a/\n", {{"", "http://a/"}}},
      {"empty lines kept", "\n\n\n\n", {{"", ""}, {"", ""}}},
      {"empty body", "", {}},
      {"nothing trimmed", " a \n\tb\n", {{" a ", "\tb"}}},
      // "\xB5\x0A" is not a GBK character but a lead byte takes the next byte with it: the LF
      // inside it ends no line.
      {"lead byte takes the next", "\xB5\nx\ny\n", {{"\xB5\nx", "y"}}},
      {"CR as a trail byte stays", "\x81\r\nz\n", {{"\x81\r", "z"}}},
      {"lead byte last", "a\n\xB5", {{"a", "\xB5"}}},
      {"zero byte ends the list", std::string("a\nb\nc\0d\ne\n", 11), {{"a", "b"}, {"c", ""}}},
      {"0x1A ends the list", "a\nb\x1A" "c\nd\n", {{"a", "b"}}},
      {"0x1A after the last line", "a\r\nb\r\n\x1A", {{"a", "b"}}},
      {"zero byte after the last line", std::string("a\nb\n\0", 5), {{"a", "b"}}},
      {"0x1A as the whole list", "\x1A", {}},
      {"0x1A at the start of an address line", "a\n\x1A", {{"a", ""}}},
      {"0x1A after an odd last line", "a\nb\nc\n\x1A", {{"a", "b"}, {"c", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs(viewer::read_ad_list(bytes(c.text))), c.expected) << c.what;
}

// A list past the limits: the ticker takes kMostAds pairs, each caption cut to
// kCaptionBytes at a character; an address is kept as it is (the link judges it).
TEST(AdList, ListsAndCaptionsPastTheirLimitsAreCut) {
  std::string text;
  for (std::size_t i = 0; i < viewer::kMostAds + 5; ++i) text += "t" + std::to_string(i) + "\nhttp://a/" + std::to_string(i) + "\n";
  const AdList many = viewer::read_ad_list(bytes(text));
  ASSERT_EQ(many.titles.size(), viewer::kMostAds);
  EXPECT_EQ(many.addresses.back(), "http://a/" + std::to_string(viewer::kMostAds - 1));

  // "新" is two bytes: a caption of kCaptionBytes + 1 bytes ending in one is cut before it.
  const std::string caption = std::string(viewer::kCaptionBytes - 1, 'a') + "新";
  const std::string address = "http://a/" + std::string(5000, 'x');
  const AdList cut = viewer::read_ad_list(bytes(caption + "\n" + address + "\n"));
  EXPECT_EQ(cut.titles, std::vector<std::string>{std::string(viewer::kCaptionBytes - 1, 'a')});
  EXPECT_EQ(cut.addresses, std::vector<std::string>{address});
  const AdList whole = viewer::read_ad_list(bytes(std::string(viewer::kCaptionBytes - 2, 'a') + "新\nx\n"));
  EXPECT_EQ(whole.titles.front().size(), viewer::kCaptionBytes);

  // The list as the fetch takes it, one byte past kAdListBytes: a caption that the limit
  // splits inside "新" ends before it, not in half a character.
  // Pairs of about 2 KB (fewer than kMostAds fill the limit), the last address padded so that
  // the last caption, 100 bytes and "新闻", crosses the limit at "新".
  const std::string pair = "t\nhttp://a/" + std::string(2000, 'x') + "\n";
  std::string list;
  while (list.size() + 2 * pair.size() < viewer::kAdListBytes) list += pair;
  list += "t\nhttp://a/" + std::string(viewer::kAdListBytes - 1 - 100 - list.size() - 12, 'x') + "\n";
  list += std::string(100, 'c') + "新闻";
  ASSERT_EQ(list.size(), viewer::kAdListBytes + 3);
  const AdList past = viewer::read_ad_list(bytes(list.substr(0, viewer::kAdListBytes + 1)));
  const std::string last = past.titles.back();
  EXPECT_EQ(last.back(), 'c') << "the last caption ends at a whole character";
}

TEST(Ticker, FirstPairStays22StepsLaterPairs44) {
  viewer::Ticker ticker(3);
  std::vector<int> stays;
  std::vector<int> positions = {ticker.position()};
  int steps = 0;
  for (int i = 0; i < 22 + 44 * 4; ++i) {
    ++steps;
    if (ticker.step()) {
      stays.push_back(steps);
      steps = 0;
      positions.push_back(ticker.position());
      EXPECT_EQ(ticker.top(), viewer::Ticker::kStripHeight);
    }
  }
  EXPECT_EQ(stays, (std::vector<int>{22, 44, 44, 44, 44}));
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST(Ticker, OnePairComesBackEachTime) {
  viewer::Ticker ticker(1);
  for (int i = 0; i < 22; ++i) ticker.step();
  EXPECT_EQ(ticker.position(), 1);
  EXPECT_EQ(ticker.top(), 23);
}

}  // namespace

#include <random>

#include "viewer/popup_rules.h"

namespace {

// A bounded random walk over lists made of the bytes the reader cares about: it ends, and
// every pair holds only bytes of the input.
TEST(AdListFuzz, AlwaysEndsAndKeepsTitlesAndAddressesInStep) {
  const std::uint8_t alphabet[] = {'\n', '\r', 0x00, 0x1A, 0x81, 0xB5, 0xFE, 'a', ' ', 0x0A, 0x80, 0xFF};
  std::mt19937 random(15);
  for (int round = 0; round < 50000; ++round) {
    vx::Bytes bytes(random() % 24);
    for (std::uint8_t& byte : bytes) byte = alphabet[random() % std::size(alphabet)];
    const viewer::AdList list = viewer::read_ad_list(bytes);
    ASSERT_EQ(list.titles.size(), list.addresses.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < list.titles.size(); ++i) total += list.titles[i].size() + list.addresses[i].size();
    ASSERT_LE(total, bytes.size());
    ASSERT_LE(list.titles.size(), bytes.size());
  }
}

TEST(Popup, PlaceAndFadeIn) {
  const viewer::Place small = viewer::popup_place(1024, 768, 360, 320);
  EXPECT_EQ(small.left, 664);
  EXPECT_EQ(small.top, 418);
  const viewer::Place large = viewer::popup_place(1920, 1080, 360, 320);
  EXPECT_EQ(large.left, 1560);
  EXPECT_EQ(large.top, 730);
  const std::vector<int> alphas = viewer::fade_in_alphas();
  ASSERT_EQ(alphas.size(), 85u);
  EXPECT_EQ(alphas.front(), 1);
  EXPECT_EQ(alphas[1], 4);
  EXPECT_EQ(alphas.back(), 253);
}

}  // namespace
