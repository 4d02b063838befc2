/*
 * Tests powoff's schedule check: clock_text turns a DateTime into display text, is_due compares
 * six box texts with a moment, and Trigger decides in which tick a schedule fires. A Trigger is
 * built with the time it was opened and told through on_armed when it was armed. Each tick then
 * passes the present time, whether it is armed and the box texts, and returns true only in the
 * tick that fires, after which spent() holds. boxes_for and plus build the inputs: box texts that
 * exactly match a moment, and a moment shifted by whole seconds.
 */
#include "powoff/trigger.h"

#include <gtest/gtest.h>

namespace {

using powoff::DateTime;
using powoff::ScheduleTexts;
using powoff::Trigger;

TEST(ClockText, DateWithoutZeroFillTimeWithTwoDigits) {
  EXPECT_EQ(powoff::clock_text({2013, 5, 9, 8, 5, 3}), "2013年5月9日 08:05:03");
  EXPECT_EQ(powoff::clock_text({2026, 12, 31, 23, 59, 59}), "2026年12月31日 23:59:59");
}

// is_due compares texts, not numbers: a zero-filled month or day, a box without its suffix, a
// one-digit hour or an hour with a suffix each fail, while moving the month into the year box
// still matches because only the joined text is compared.
TEST(DueCheck, ExactTextsOnly) {
  const DateTime moment{2013, 5, 9, 8, 5, 3};
  struct Case {
    ScheduleTexts boxes;
    bool due;
  };
  const Case cases[] = {
      {{"2013年", "5月", "9日", "08", "05", "03"}, true},
      {{"2013年", "05月", "9日", "08", "05", "03"}, false},
      {{"2013年", "5月", "09日", "08", "05", "03"}, false},
      {{"2013", "5月", "9日", "08", "05", "03"}, false},
      {{"2013年", "5月", "9日", "8", "05", "03"}, false},
      {{"2013年", "5月", "9日", "08时", "05", "03"}, false},
      {{"2013年", "5月", "9日", "08", "05", "04"}, false},
      {{"2013年5月", "", "9日", "08", "05", "03"}, true},  // only the concatenation counts
      {{"", "", "", "", "", ""}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powoff::is_due(c.boxes, moment), c.due) << c.boxes.year << c.boxes.month << c.boxes.day << " "
                                                      << c.boxes.hour << c.boxes.minute << c.boxes.second;
}

// Builds the one set of texts is_due accepts for t: year, month and day in plain decimal, each
// followed by its suffix, and hour, minute and second as two digits.
ScheduleTexts boxes_for(const DateTime& t) {
  return {powoff::decimal_text(t.year) + "年", powoff::decimal_text(t.month) + "月",
          powoff::decimal_text(t.day) + "日",  powoff::two_digit_text(t.hour),
          powoff::two_digit_text(t.minute),   powoff::two_digit_text(t.second)};
}

// Goes through serial seconds and back, so an offset that crosses midnight or the year end lands
// on a valid date: plus(kChosen, 1) is the first second of the next year.
DateTime plus(const DateTime& t, int seconds) {
  return powoff::from_serial_seconds(powoff::to_serial_seconds(t) + seconds);
}

// kOpened is nine seconds before kChosen, and kChosen is the last second of its year, so every
// late tick below crosses into a new year.
const DateTime kOpened{2013, 12, 31, 23, 59, 50};
const DateTime kChosen{2013, 12, 31, 23, 59, 59};

// Ticks at one to eight seconds after opening all come before the chosen second; the ninth, at
// kChosen itself, fires.
TEST(Trigger, FiresInTheTickOfTheChosenSecond) {
  Trigger trigger(kOpened);
  trigger.on_armed(kOpened);
  for (int s = 1; s < 9; ++s) EXPECT_FALSE(trigger.tick(plus(kOpened, s), true, boxes_for(kChosen))) << s;
  EXPECT_TRUE(trigger.tick(kChosen, true, boxes_for(kChosen)));
  EXPECT_TRUE(trigger.spent());
}

TEST(Trigger, ASkippedSecondIsCaughtUpInTheNextTick) {
  Trigger trigger(kOpened);
  trigger.on_armed(kOpened);
  EXPECT_FALSE(trigger.tick(plus(kOpened, 8), true, boxes_for(kChosen)));
  // No tick fell in 23:59:59; the next one, at 00:00:00, still sees it.
  EXPECT_TRUE(trigger.tick(plus(kChosen, 1), true, boxes_for(kChosen)));
}

// The previous tick is one second before kChosen and the next comes `late` seconds after it, at
// kChosen + late - 1. With late = 1 that tick is kChosen itself. With late = kCatchUpSeconds the
// chosen second is still within reach and it fires; with one second more it does not.
TEST(Trigger, CatchUpReachesAFewSecondsBackAndNoFurther) {
  for (int late = 1; late <= Trigger::kCatchUpSeconds + 3; ++late) {
    Trigger trigger(kOpened);
    trigger.on_armed(kOpened);
    EXPECT_FALSE(trigger.tick(plus(kChosen, -1), true, boxes_for(kChosen)));
    bool fired = trigger.tick(plus(kChosen, late - 1), true, boxes_for(kChosen));
    EXPECT_EQ(fired, late <= Trigger::kCatchUpSeconds) << "next tick " << late << " s after the last";
  }
}

// A one-hour jump puts the chosen second beyond catch-up reach, so it stays unfired. In set_back
// the clock moves back past kChosen; that backward gap fires nothing, and only a tick that reaches
// the chosen second itself fires.
TEST(Trigger, WakingFromSleepOrAClockSetBackNeverFiresAStaleSchedule) {
  Trigger trigger(kOpened);
  trigger.on_armed(kOpened);
  EXPECT_FALSE(trigger.tick(plus(kOpened, 1), true, boxes_for(kChosen)));
  EXPECT_FALSE(trigger.tick(plus(kChosen, 3600), true, boxes_for(kChosen)));  // slept an hour
  Trigger set_back(plus(kChosen, 1));
  set_back.on_armed(plus(kChosen, 1));
  EXPECT_FALSE(set_back.tick(plus(kChosen, 2), true, boxes_for(kChosen)));
  // The clock jumps back behind the chosen second: only the present second counts.
  EXPECT_FALSE(set_back.tick(plus(kChosen, -2), true, boxes_for(kChosen)));
  EXPECT_TRUE(set_back.tick(kChosen, true, boxes_for(kChosen)));  // and then it comes round
}

// The chosen second lies before the arming time, so it never fires, even though the later ticks
// are within catch-up reach of it.
TEST(Trigger, NeverForASecondThatPassedBeforeArming) {
  Trigger trigger(kOpened);
  EXPECT_FALSE(trigger.tick(plus(kChosen, -1), false, boxes_for(kChosen)));
  // Armed two seconds after the chosen one, before any tick examined it.
  trigger.on_armed(plus(kChosen, 2));
  EXPECT_FALSE(trigger.tick(plus(kChosen, 2), true, boxes_for(kChosen)));
  EXPECT_FALSE(trigger.tick(plus(kChosen, 3), true, boxes_for(kChosen)));
}

// The chosen second passes while the trigger is unarmed; arming afterwards does not reach back to
// it.
TEST(Trigger, UnarmedTheSecondPassesAndArmingAfterwardsDoesNotFire) {
  Trigger trigger(kOpened);
  EXPECT_FALSE(trigger.tick(kChosen, false, boxes_for(kChosen)));
  trigger.on_armed(plus(kChosen, 1));
  EXPECT_FALSE(trigger.tick(plus(kChosen, 1), true, boxes_for(kChosen)));
}

// Arming within the chosen second still counts, so the tick in that same second fires.
TEST(Trigger, ArmedDuringTheChosenSecondStillFires) {
  Trigger trigger(kOpened);
  EXPECT_FALSE(trigger.tick(plus(kChosen, -1), false, boxes_for(kChosen)));
  trigger.on_armed(kChosen);
  EXPECT_TRUE(trigger.tick(kChosen, true, boxes_for(kChosen)));
}

// Once spent, the trigger stays spent: re-arming it with boxes for kChosen + 3 and ticking through
// that second gives false each time.
TEST(Trigger, FiresAtMostOncePerRun) {
  Trigger trigger(kOpened);
  trigger.on_armed(kOpened);
  EXPECT_TRUE(trigger.tick(kChosen, true, boxes_for(kChosen)));
  // Reset and Set again, with a new second chosen: spent for good.
  const DateTime next = plus(kChosen, 3);
  trigger.on_armed(plus(kChosen, 1));
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(trigger.tick(plus(kChosen, s), true, boxes_for(next))) << s;
}

// These boxes name a moment long before kOpened, so none of the twenty ticks after opening can
// ever match them.
TEST(Trigger, StartBoxesNeverFire) {
  Trigger trigger(kOpened);
  trigger.on_armed(kOpened);
  ScheduleTexts start{"2010年", "1月", "1日", "00", "00", "00"};
  for (int s = 1; s <= 20; ++s) EXPECT_FALSE(trigger.tick(plus(kOpened, s), true, start));
}

}  // namespace
