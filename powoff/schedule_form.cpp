/*
 * Fills and updates the schedule window's boxes through the ListBox interface. fill_fixed_items
 * and fill_lists run once when the window is built, the month and day handlers run after a pick,
 * and toggle_arm gives the Set button's next state. The day list and the weekday are derived from
 * box texts, read back with box_number and text_to_date, so they follow whatever the year and
 * month boxes show.
 */
#include "powoff/schedule_form.h"

#include <algorithm>

namespace powoff {

const char* const kWeekdayNames[7] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const ActionItem kActionItems[5] = {{"关机", 1}, {"重启", 2}, {"注销", 3}, {"休眠", 4}, {"冬眠", 5}};

void select_item(ListBox& box, int index) {
  int count = box.item_count();
  // Clamps the index: index 9 in a box of 7 items selects 6, and an empty box gets -1.
  box.set_selection(count == 0 ? -1 : std::min(index, count - 1));
}

namespace {

void add_days(ScheduleBoxes& boxes) {
  // A year or month text that box_number cannot read gives 0 days, which leaves the day list
  // empty.
  int days = days_in_month(box_number(boxes.year.text()), box_number(boxes.month.text()));
  for (int day = 1; day <= days; ++day) boxes.day.add_item(decimal_text(day) + "日", 0);
}

void show_weekday_of(ScheduleBoxes& boxes, const Text& date_text) {
  select_item(boxes.weekday, weekday_index(text_to_date(date_text)));
}

void add_two_digit_items(ListBox& box, int count) {
  for (int i = 0; i < count; ++i) box.add_item(two_digit_text(i), 0);
  select_item(box, 0);
}

}  // namespace

void fill_fixed_items(ScheduleBoxes& boxes) {
  for (const char* name : kWeekdayNames) boxes.weekday.add_item(name, 0);
  for (const ActionItem& item : kActionItems) boxes.action.add_item(item.text, item.value);
  select_item(boxes.action, 0);
}

void fill_lists(ScheduleBoxes& boxes) {
  for (int i = 0; i < kYearCount; ++i) boxes.year.add_item(decimal_text(kFirstYear + i) + "年", 0);
  select_item(boxes.year, 0);
  for (int month = 1; month <= 12; ++month) boxes.month.add_item(decimal_text(month) + "月", 0);
  select_item(boxes.month, 0);
  add_days(boxes);
  select_item(boxes.day, 0);
  // The three box texts joined, such as 2010年1月1日, are read as one date to pick the weekday.
  show_weekday_of(boxes, boxes.year.text() + boxes.month.text() + boxes.day.text());
  add_two_digit_items(boxes.hour, 24);
  add_two_digit_items(boxes.minute, 60);
  add_two_digit_items(boxes.second, 60);
}

void on_month_chosen(ScheduleBoxes& boxes) {
  boxes.day.remove_all();
  add_days(boxes);
  select_item(boxes.day, 0);
  show_weekday_of(boxes, boxes.year.text() + boxes.month.text() + boxes.day.text());
}

void on_day_chosen(ScheduleBoxes& boxes, int current_year) {
  show_weekday_of(boxes, decimal_text(current_year) + boxes.month.text() + boxes.day.text());
}

ArmState toggle_arm(const Text& caption) {
  if (caption == kSetCaption) return {kResetCaption, true, false};
  return {kSetCaption, false, true};
}

}  // namespace powoff
