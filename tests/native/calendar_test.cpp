/*
 * Tests the calendar helpers against fixed cases: number-to-text forms, reading a number ahead of
 * a two-byte suffix, month lengths, reading a date from text, weekday index and serial seconds.
 * The fuzz test at the end ties them together: days_in_month is the judge of every date that
 * text_to_date returns.
 */
#include "powoff/calendar.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using powoff::DateTime;

TEST(Conversions, DecimalAndTwoDigitTexts) {
  EXPECT_EQ(powoff::decimal_text(2010), "2010");
  EXPECT_EQ(powoff::decimal_text(5), "5");
  EXPECT_EQ(powoff::two_digit_text(0), "00");
  EXPECT_EQ(powoff::two_digit_text(7), "07");
  EXPECT_EQ(powoff::two_digit_text(23), "23");
  // Only the last two digits are kept, so 2013 gives "13".
  EXPECT_EQ(powoff::two_digit_text(2013), "13");
}

TEST(Conversions, BoxNumberDropsTheTwoByteSuffix) {
  struct Case {
    const char* text;
    int number;
  };
  // The last two bytes are dropped whatever they are, so "2013" reads as 20. The leading digits of
  // what is left count: "12.9月" gives 12, and text with no leading digit gives 0.
  for (const Case& c : {Case{"2013年", 2013}, Case{"12月", 12}, Case{"1月", 1}, Case{"2013", 20}, Case{"年", 0},
                        Case{"", 0}, Case{"x", 0}, Case{"abc年", 0}, Case{"05月", 5}, Case{"12.9月", 12}}) {
    EXPECT_EQ(powoff::box_number(c.text), c.number) << c.text;
  }
}

TEST(Calendar, DaysInMonthWithLeapRules) {
  struct Case {
    int year, month, days;
  };
  // Years outside 100 to 9999 and months outside 1 to 12 give 0 days. 2100 has 28 in February (a
  // century), and 2000 has 29 (divisible by 400).
  for (const Case& c : {Case{2013, 1, 31}, Case{2013, 2, 28}, Case{2012, 2, 29}, Case{2016, 2, 29},
                        Case{2000, 2, 29}, Case{2100, 2, 28}, Case{2013, 4, 30}, Case{2013, 12, 31},
                        Case{100, 2, 28}, Case{9999, 12, 31}, Case{99, 1, 0}, Case{10000, 1, 0},
                        Case{2013, 0, 0}, Case{2013, 13, 0}, Case{20, 2, 0}}) {
    EXPECT_EQ(powoff::days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

TEST(Calendar, TextToDateReadsDatesAndTimes) {
  struct Case {
    const char* text;
    DateTime date;
  };
  // A text that is not a real date gives kEarliestDate, not an error, so these cases compare
  // against that constant.
  const Case cases[] = {
      {"2010年1月1日", {2010, 1, 1, 0, 0, 0}},
      {"2013年5月9日", {2013, 5, 9, 0, 0, 0}},
      {"2013-5-9", {2013, 5, 9, 0, 0, 0}},
      {"2013.05.09", {2013, 5, 9, 0, 0, 0}},
      {"2013/5/9 08:05:03", {2013, 5, 9, 8, 5, 3}},
      {"2013年5月9日8时5分3秒", {2013, 5, 9, 8, 5, 3}},
      {"2013-5-9 23:59:59", {2013, 5, 9, 23, 59, 59}},
      {"2013年5月9日 23:59:59", powoff::kEarliestDate},  // one separator after the day, not two
      {"2013:5:9", {2013, 5, 9, 0, 0, 0}},
      {"20130509", {2013, 5, 9, 0, 0, 0}},
      {"2012年2月29日", {2012, 2, 29, 0, 0, 0}},
      // Not a date: the earliest date.
      {"2013年2月29日", powoff::kEarliestDate},
      {"2013年13月1日", powoff::kEarliestDate},
      {"2013年1月32日", powoff::kEarliestDate},
      {"2013年1月0日", powoff::kEarliestDate},
      {"99年1月1日", powoff::kEarliestDate},
      {"2013年5月9日 24:00:00", powoff::kEarliestDate},
      {"2013年5月9日 23:60:00", powoff::kEarliestDate},
      {"2013年5月9日x", powoff::kEarliestDate},
      {"", powoff::kEarliestDate},
      {"星期五", powoff::kEarliestDate},
  };
  for (const Case& c : cases) EXPECT_EQ(powoff::text_to_date(c.text), c.date) << c.text;
}

TEST(Calendar, WeekdayIndexSundayIsZero) {
  struct Case {
    DateTime date;
    int weekday;
  };
  // These dates give only year, month and day; the time fields keep their defaults. 2026-12-12
  // gives 6 and 2026-12-13 gives 0, so the week ends on Saturday.
  for (const Case& c : {Case{{2010, 1, 1}, 5}, Case{{100, 1, 1}, 5}, Case{{2014, 5, 1}, 4}, Case{{2013, 5, 9}, 4},
                        Case{{2014, 5, 9}, 5}, Case{{2026, 12, 12}, 6}, Case{{2000, 2, 29}, 2}, Case{{1970, 1, 1}, 4},
                        Case{{2026, 12, 13}, 0}}) {
    EXPECT_EQ(powoff::weekday_index(c.date), c.weekday) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(Calendar, SerialSecondsRoundTripAcrossBoundaries) {
  for (const DateTime& t : {DateTime{2013, 12, 31, 23, 59, 59}, DateTime{2012, 2, 29, 0, 0, 0},
                            DateTime{100, 1, 1, 0, 0, 0}, DateTime{9999, 12, 31, 23, 59, 59}}) {
    EXPECT_EQ(powoff::from_serial_seconds(powoff::to_serial_seconds(t)), t);
  }
  // One second after the last second of 2013 must carry over the day, month and year at once.
  DateTime new_year = powoff::from_serial_seconds(powoff::to_serial_seconds({2013, 12, 31, 23, 59, 59}) + 1);
  EXPECT_EQ(new_year, (DateTime{2014, 1, 1, 0, 0, 0}));
}

// A bounded random walk over texts made of the characters the conversion cares about:
// it must neither crash nor hang, and whatever it returns is a real date.
TEST(CalendarFuzz, TextToDateAlwaysYieldsARealDate) {
  // The bytes \xB0 and \xFF make broken multibyte text. The std::string built with a length holds
  // a real NUL, which a plain literal would drop.
  const std::string pieces[] = {"0", "1", "2", "9", "5", "-", ".", "/", ":", " ", "年", "月", "日", "时", "分", "秒",
                                "\xB0", "\xFF", std::string(1, '\0'), "x", "2013", "99999"};
  // A fixed seed gives the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(20131);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    // Lengths run from 0 to 11 pieces, so the empty text is tried too.
    int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    DateTime d = powoff::text_to_date(text);
    ASSERT_GE(d.year, 100) << text;
    ASSERT_LE(d.year, 9999) << text;
    ASSERT_GE(d.day, 1) << text;
    // days_in_month gives 0 for a month outside 1 to 12, so this check also rejects a bad month.
    ASSERT_LE(d.day, powoff::days_in_month(d.year, d.month)) << text;
    ASSERT_LE(d.hour, 23) << text;
    ASSERT_LE(d.minute, 59) << text;
    ASSERT_LE(d.second, 59) << text;
  }
}

}  // namespace
