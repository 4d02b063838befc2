/*
 * Drives the schedule form's fill and handler functions against in-memory combo boxes, checking
 * the texts, counts and weekdays they produce. A Form holds eight MemoryBox objects, wraps them in
 * a ScheduleBoxes and fills them through fill_fixed_items and fill_lists. Picking an item only
 * changes a box's selection and text. The month and day handlers run only when a test calls them,
 * as Form::pick_month and the DayRule tests do, so picking or typing a year alone refills nothing.
 * The month handler reads the year box's text, so a typed year counts the same as a picked one.
 */
#include "powoff/schedule_form.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using powoff::Text;

// A combo box in memory, with the selection rules of a Win32 combo box: selecting an item
// shows its text, selecting none clears the text, typing changes only the text.
class MemoryBox : public powoff::ListBox {
 public:
  void add_item(const Text& text, std::intptr_t value) override { items_.push_back({text, value}); }
  void remove_all() override {
    // Clearing the items also drops the selection and the text, so a refilled box stays empty
    // until something selects an item.
    items_.clear();
    selection_ = -1;
    text_.clear();
  }
  int item_count() const override { return static_cast<int>(items_.size()); }
  void set_selection(int index) override {
    ASSERT_LT(index, item_count());
    selection_ = index;
    text_ = index < 0 ? Text() : items_[index].text;
  }
  int selection() const override { return selection_; }
  // Out-of-range indexes, including -1 for no selection, read as -1; ItemTextsAndActionValues
  // relies on this.
  std::intptr_t item_value(int index) const override {
    return index >= 0 && index < item_count() ? items_[index].value : -1;
  }
  Text text() const override { return text_; }

  void type(const Text& text) { text_ = text; }
  // What a user's pick does: select, and then the form's handler runs.
  void pick(const Text& item) {
    for (int i = 0; i < item_count(); ++i)
      if (items_[i].text == item) return set_selection(i);
    // Reached only when no item has that text, which fails the test.
    FAIL() << "no item " << item;
  }

 private:
  struct Item {
    Text text;
    std::intptr_t value;
  };
  std::vector<Item> items_;
  int selection_ = -1;
  Text text_;
};

struct Form {
  MemoryBox year, month, day, weekday, hour, minute, second, action;
  // Declared after the eight boxes, so they are constructed before ScheduleBoxes is built from
  // them.
  powoff::ScheduleBoxes boxes{year, month, day, weekday, hour, minute, second, action};
  Form() {
    powoff::fill_fixed_items(boxes);
    powoff::fill_lists(boxes);
  }
  void pick_month(const Text& month_item) {
    month.pick(month_item);
    powoff::on_month_chosen(boxes);
  }
};

TEST(ScheduleFill, BoxesAtStartReadTheFirstOfJanuary2010) {
  Form f;
  EXPECT_EQ(f.year.text(), "2010年");
  EXPECT_EQ(f.month.text(), "1月");
  EXPECT_EQ(f.day.text(), "1日");
  EXPECT_EQ(f.weekday.text(), "星期五");
  EXPECT_EQ(f.hour.text(), "00");
  EXPECT_EQ(f.minute.text(), "00");
  EXPECT_EQ(f.second.text(), "00");
  EXPECT_EQ(f.action.text(), "关机");
  // Thirty years from 2010, so index 29 reads 2039年 in the next test.
  EXPECT_EQ(f.year.item_count(), 30);
  EXPECT_EQ(f.month.item_count(), 12);
  EXPECT_EQ(f.day.item_count(), 31);
  EXPECT_EQ(f.weekday.item_count(), 7);
  EXPECT_EQ(f.hour.item_count(), 24);
  EXPECT_EQ(f.minute.item_count(), 60);
  EXPECT_EQ(f.second.item_count(), 60);
  EXPECT_EQ(f.action.item_count(), 5);
}

TEST(ScheduleFill, ItemTextsAndActionValues) {
  Form f;
  f.year.set_selection(29);
  EXPECT_EQ(f.year.text(), "2039年");
  f.month.set_selection(11);
  EXPECT_EQ(f.month.text(), "12月");
  f.hour.set_selection(23);
  EXPECT_EQ(f.hour.text(), "23");
  f.minute.set_selection(7);
  EXPECT_EQ(f.minute.text(), "07");
  f.second.set_selection(59);
  EXPECT_EQ(f.second.text(), "59");
  const char* actions[] = {"关机", "重启", "注销", "休眠", "冬眠"};
  for (int i = 0; i < 5; ++i) {
    f.action.set_selection(i);
    EXPECT_EQ(f.action.text(), actions[i]);
    // Action values run from 1 to 5 in list order, the same range that perform_power_action
    // accepts.
    EXPECT_EQ(f.action.item_value(i), i + 1);
  }
  EXPECT_EQ(f.action.item_value(-1), -1);
}

TEST(MonthRule, DayListFollowsTheYearShown) {
  struct Case {
    const char* year;
    bool typed;
    const char* month;
    int days;
    const char* weekday;
  };
  const Case cases[] = {
      {"2012年", false, "2月", 29, "星期三"}, {"2013年", false, "2月", 28, "星期五"},
      {"2016年", false, "2月", 29, "星期一"}, {"2000年", true, "2月", 29, "星期二"},
      {"2100年", true, "2月", 28, "星期一"},  {"2014年", false, "5月", 31, "星期四"},
      {"2013年", false, "4月", 30, "星期一"},
  };
  for (const Case& c : cases) {
    Form f;
    if (c.typed)
      f.year.type(c.year);
    else
      f.year.pick(c.year);
    // Day 9 is picked first so that the check below shows the month handler resetting the day to
    // 1日.
    f.day.pick("9日");
    f.pick_month(c.month);
    EXPECT_EQ(f.day.item_count(), c.days) << c.year << c.month;
    EXPECT_EQ(f.day.text(), "1日") << c.year << c.month;
    // The weekday shown is that of the first of the chosen month in the year shown; for example,
    // 2012年 with 2月 gives 星期三.
    EXPECT_EQ(f.weekday.text(), c.weekday) << c.year << c.month;
  }
}

TEST(MonthRule, YearWithoutSuffixLeavesTheDayBoxEmpty) {
  Form f;
  f.year.type("2013");  // box number 20: no such year
  f.pick_month("3月");
  EXPECT_EQ(f.day.item_count(), 0);
  EXPECT_EQ(f.day.text(), "");
  // With no readable year, the handler falls back to the earliest date, the Friday of 1 January
  // 2010 shown at start.
  EXPECT_EQ(f.weekday.text(), "星期五");  // the earliest date
}

TEST(MonthRule, ChoosingAYearAfterwardsRefillsNothing) {
  Form f;
  f.year.pick("2012年");
  f.pick_month("2月");
  f.year.pick("2013年");
  // The box still has 29 days and the weekday for February 2012, because picking a year runs no
  // handler.
  EXPECT_EQ(f.day.item_count(), 29);
  EXPECT_EQ(f.weekday.text(), "星期三");
}

TEST(MonthRule, TypingAMonthRaisesNothing) {
  Form f;
  f.month.type("2月");  // no handler runs for typed text
  EXPECT_EQ(f.day.item_count(), 31);
  EXPECT_EQ(f.weekday.text(), "星期五");
}

TEST(DayRule, UsesTheCurrentCalendarYear) {
  Form f;
  f.year.pick("2014年");
  f.pick_month("5月");
  f.day.pick("9日");
  // The second argument is the year used in place of the year box, here 2013 while the box shows
  // 2014年.
  powoff::on_day_chosen(f.boxes, 2013);
  EXPECT_EQ(f.weekday.text(), "星期四");  // 9 May 2013, not 9 May 2014 (a Friday)
  powoff::on_day_chosen(f.boxes, 2014);
  EXPECT_EQ(f.weekday.text(), "星期五");
}

TEST(DayRule, ADayThatDoesNotExistThisYearShowsTheEarliestDate) {
  Form f;
  f.year.pick("2012年");
  f.pick_month("2月");
  f.day.pick("29日");
  // 29 February does not exist in 2013, so the weekday falls back to the earliest date's Friday.
  powoff::on_day_chosen(f.boxes, 2013);
  EXPECT_EQ(f.weekday.text(), "星期五");
}

TEST(SelectItem, ClampsToTheLastItemAndClearsAnEmptyBox) {
  MemoryBox box;
  // On a box with no items, any index leaves no selection and empty text.
  powoff::select_item(box, 3);
  EXPECT_EQ(box.selection(), -1);
  EXPECT_EQ(box.text(), "");
  box.add_item("a", 0);
  box.add_item("b", 0);
  powoff::select_item(box, 6);
  EXPECT_EQ(box.selection(), 1);
  EXPECT_EQ(box.text(), "b");
}

TEST(SetReset, CaptionDecidesTheNextState) {
  // The state follows from the caption passed in: 设定 arms and disables the boxes, and 重设 disarms
  // and enables them.
  powoff::ArmState armed = powoff::toggle_arm("设定");
  EXPECT_EQ(armed.caption, "重设");
  EXPECT_TRUE(armed.armed);
  EXPECT_FALSE(armed.boxes_enabled);
  powoff::ArmState disarmed = powoff::toggle_arm(armed.caption);
  EXPECT_EQ(disarmed.caption, "设定");
  EXPECT_FALSE(disarmed.armed);
  EXPECT_TRUE(disarmed.boxes_enabled);
}

}  // namespace
