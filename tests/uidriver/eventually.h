// "Eventually" checks for the UI tests: the state is read again and again until it holds or
// the driver's patience (uidriver::kPatience) is up, and a failure says what was last seen.
// A window's state after an action is always checked so: input reaches a window through the
// X server and Wine, and an emulated program on a busy machine is slow to show its effect.
//
//   EXPECT_EVENTUALLY_EQ(uidriver::text(button), "重设");
//   ASSERT_EVENTUALLY(!IsWindow(popup)) << "the pop-up did not close";
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "uidriver.h"

namespace uidriver {

// A value as a failure message shows it: GBK texts as UTF-8 between quotes.
inline std::string describe(const std::string& text) { return "\"" + utf8(text) + "\""; }
inline std::string describe(const char* text) { return describe(std::string(text)); }
inline std::string describe(bool value) { return value ? "true" : "false"; }
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
std::string describe(T value) {
  return std::to_string(value);
}
inline std::string describe(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}
template <class T>
std::string describe(const std::vector<T>& values) {
  std::string text = "{";
  for (const T& value : values) text += (text.size() > 1 ? ", " : "") + describe(value);
  return text + "}";
}

// True once `read()` equals `expected`; otherwise a failure naming the expression, what was
// expected and what `read()` gave last.
template <class Read, class Expected>
::testing::AssertionResult eventually_equal(const char* expression, Read read, const Expected& expected) {
  auto last = read();
  if (wait_until([&] { return (last = read()) == expected; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " did not become " << describe(expected) << " within "
                                       << kPatience.count() / 1000 << " s; last seen: " << describe(last);
}

template <class Condition>
::testing::AssertionResult eventually(const char* expression, Condition condition) {
  if (wait_until([&] { return static_cast<bool>(condition()); })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " did not hold within " << kPatience.count() / 1000 << " s";
}

}  // namespace uidriver

#define EXPECT_EVENTUALLY_EQ(actual, expected) \
  EXPECT_TRUE(::uidriver::eventually_equal(#actual, [&] { return (actual); }, (expected)))
#define ASSERT_EVENTUALLY_EQ(actual, expected) \
  ASSERT_TRUE(::uidriver::eventually_equal(#actual, [&] { return (actual); }, (expected)))
#define EXPECT_EVENTUALLY(condition) EXPECT_TRUE(::uidriver::eventually(#condition, [&] { return (condition); }))
#define ASSERT_EVENTUALLY(condition) ASSERT_TRUE(::uidriver::eventually(#condition, [&] { return (condition); }))
