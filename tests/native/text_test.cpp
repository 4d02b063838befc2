#include "shared/text.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <string>

namespace {

TEST(GbkLiteral, ChineseLiteralIsCompiledToGbkBytes) {
  const vx::Text text = "关机";
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xB9);
  EXPECT_EQ(static_cast<unsigned char>(text[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(text[2]), 0xBB);
  EXPECT_EQ(static_cast<unsigned char>(text[3]), 0xFA);
  EXPECT_TRUE(vx::is_gbk_lead_byte(static_cast<unsigned char>(text[0])));
}

TEST(TextFromBytes, StopsAtTheFirstZeroByte) {
  EXPECT_EQ(vx::text_from_bytes({'5', '.', '6'}), "5.6");
  EXPECT_EQ(vx::text_from_bytes({'a', 0, 'b'}), "a");
  EXPECT_EQ(vx::text_from_bytes({0, 'b'}), "");
  EXPECT_EQ(vx::text_from_bytes({}), "");
}

// A GBK text cut to a byte count never ends in half a character.
TEST(CutAtCharacter, NeverInsideATwoByteCharacter) {
  const struct {
    std::string text;
    std::size_t bytes;
    std::string cut;
  } cases[] = {
      {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"abc", 0, ""}, {"a新闻", 3, "a新"}, {"a新闻", 4, "a新"},
      {"a新闻", 2, "a"}, {"新", 1, ""}, {"\x81", 1, "\x81"},  // a lead byte alone at the end is one byte
  };
  for (const auto& c : cases) EXPECT_EQ(vx::cut_at_character(c.text, c.bytes), c.cut) << c.text << " " << c.bytes;
}

// An answer read one byte past its cap: a character the cap splits is left out whole.
TEST(CappedText, EndsAtTheLastWholeCharacter) {
  const std::size_t cap = 4096;
  const auto answer = [cap](const std::string& text) {
    const std::string taken = text.substr(0, cap + 1);  // what the fetch reads
    return vx::Bytes(taken.begin(), taken.end());
  };
  const std::string a4095(cap - 1, 'a');
  EXPECT_EQ(vx::capped_text(answer(a4095 + "新"), cap), a4095) << "the cap splits the character";
  EXPECT_EQ(vx::capped_text(answer(a4095 + "新" + std::string(100, 'b')), cap), a4095);
  EXPECT_EQ(vx::capped_text(answer(a4095.substr(1) + "新" + "b"), cap), a4095.substr(1) + "新");
  EXPECT_EQ(vx::capped_text(answer(std::string(cap + 50, 'a')), cap), std::string(cap, 'a'));
  EXPECT_EQ(vx::capped_text(answer(std::string("a\0b")), cap), "a");
}

TEST(NumberTexts, IntegersAndGeneralNotation) {
  EXPECT_EQ(vx::int_text(0), "0");
  EXPECT_EQ(vx::int_text(2010), "2010");
  EXPECT_EQ(vx::int_text(-7), "-7");
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{1.5, "1.5"}, Case{100, "100"}, Case{1.0 / 3, "0.3333333333333"},
                        Case{123.45, "123.45"}, Case{1e20, "1e+20"}, Case{-2.5, "-2.5"}}) {
    EXPECT_EQ(vx::float_text(c.value), c.text) << c.value;
  }
}

// The number is the double nearest the text's number, exactly as a compiler reads the same
// literal: whatever the digits, the fraction and the exponent, and beyond a double's range
// infinity or 0. Blanks, a sign and an exponent are read; a comma, hexadecimal, "inf" and
// "nan" are not numbers.
TEST(LeadingNumber, ReadsTheNumberAtTheStartOrZero) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const std::string k400Zeros(400, '0');
  struct Case {
    std::string text;
    double value;
  };
  for (const Case& c : {Case{"2013", 2013}, Case{"12abc", 12}, Case{"  7", 7}, Case{"-3.5x", -3.5},
                        Case{"+4", 4}, Case{"abc", 0}, Case{"", 0}, Case{"-", 0}, Case{".5", 0.5},
                        Case{"1e3", 1000}, Case{"2e", 2}, Case{"年", 0}, Case{"0x10", 0},
                        Case{"0.3", 0.3}, Case{"1.1", 1.1}, Case{"0.1e1", 1}, Case{"-0.7", -0.7}, Case{"-.5", -0.5},
                        Case{" \t+0.25", 0.25}, Case{"1.e2", 100}, Case{"2e+", 2}, Case{"2E-1", 0.2},
                        Case{"1e0005", 1e5}, Case{"1e2.5", 100}, Case{"12,5", 12}, Case{".", 0}, Case{"-.e1", 0},
                        Case{"inf", 0}, Case{"nan", 0}, Case{"- 1", 0},
                        Case{"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288},
                        Case{"0.1234567890123456789", 0.1234567890123456789},
                        Case{"123456789012345678901234567890", 123456789012345678901234567890.0},
                        Case{"1e23", 1e23}, Case{"1.5e300", 1.5e300}, Case{"123.456e-7", 123.456e-7},
                        Case{"2.2250738585072011e-308", 2.2250738585072011e-308},
                        Case{"1.7976931348623157e308", std::numeric_limits<double>::max()},
                        Case{"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
                        Case{"1e999", kInfinity}, Case{"-1e999", -kInfinity}, Case{"1e-999", 0},
                        Case{"1.7976931348623159e308", kInfinity}, Case{"2e-324", 0},
                        // The place of the first significant digit decides, not the exponent's sign.
                        Case{"1" + k400Zeros + "e-50", kInfinity}, Case{"0." + k400Zeros + "1e50", 0},
                        Case{"0e99999", 0}, Case{k400Zeros + "1", 1}}) {
    EXPECT_EQ(vx::leading_number(c.text), c.value) << c.text << " read as " << std::setprecision(17)
                                                    << vx::leading_number(c.text);
  }
}

}  // namespace

#include "shared/paths.h"

namespace {

TEST(Paths, RunDirectoryAndFileNameAreTheModulePathCutAtItsLastBackslash) {
  struct Case {
    const char* module;
    const char* directory;
    const char* file_name;
  };
  for (const Case& c : {Case{"C:\\Program Files\\Vexora\\vexora.exe", "C:\\Program Files\\Vexora", "vexora.exe"},
                        Case{"C:\\vexora.exe", "C:", "vexora.exe"}, Case{"vexora.exe", "vexora.exe", "vexora.exe"},
                        // The trail byte of "\xD5\x5C" is a backslash byte inside a character.
                        Case{"D:\\\xD5\x5C\\update.exe", "D:\\\xD5\x5C", "update.exe"},
                        Case{"D:\\tv\\\xD5\x5C.exe", "D:\\tv", "\xD5\x5C.exe"}}) {
    EXPECT_EQ(vx::run_directory_from_module_path(c.module), c.directory) << c.module;
    EXPECT_EQ(vx::module_file_name(c.module), c.file_name) << c.module;
  }
  EXPECT_EQ(vx::with_trailing_backslash("C:\\WINDOWS\\system32"), "C:\\WINDOWS\\system32\\");
  EXPECT_EQ(vx::with_trailing_backslash("C:\\"), "C:\\");
  EXPECT_EQ(vx::with_trailing_backslash("\xD5\x5C"), "\xD5\x5C\\");
}

}  // namespace
