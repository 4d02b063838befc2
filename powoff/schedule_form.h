// The schedule window's rules: filling the lists, the month and day rules, Set/Reset.
// They work on list boxes through the small ListBox interface, which the Windows layer
// implements over combo boxes and the tests implement in memory.
#pragma once

#include <cstdint>

#include "shared/text.h"
#include "powoff/calendar.h"

namespace powoff {

// What the rules need of a combo box.
class ListBox {
 public:
  virtual ~ListBox() = default;
  virtual void add_item(const Text& text, std::intptr_t value) = 0;
  // Removes every item and clears the box's text.
  virtual void remove_all() = 0;
  virtual int item_count() const = 0;
  // Selects an existing item (index < item_count()), or none with -1, which clears the text.
  virtual void set_selection(int index) = 0;
  virtual int selection() const = 0;
  // The item value stored with an item; -1 for an index without an item.
  virtual std::intptr_t item_value(int index) const = 0;
  // The box's own text: what the user sees in it, picked or typed.
  virtual Text text() const = 0;
};

// Sets a box's selection: an index past the last item selects the last one; a box without
// items is left with no selection and an empty text.
void select_item(ListBox& box, int index);

struct ScheduleBoxes {
  ListBox& year;
  ListBox& month;
  ListBox& day;
  ListBox& weekday;
  ListBox& hour;
  ListBox& minute;
  ListBox& second;
  ListBox& action;
};

inline constexpr int kFirstYear = 2010;
inline constexpr int kYearCount = 30;

// The seven weekday names, Sunday first, and the five power actions with their values.
extern const char* const kWeekdayNames[7];
struct ActionItem {
  const char* text;
  int value;
};
extern const ActionItem kActionItems[5];

// Fills the weekday and action boxes as the window data gives them (no selection in the
// weekday box, the first action selected).
void fill_fixed_items(ScheduleBoxes& boxes);
// Window created: years, months, days of the chosen month, weekday, hours, minutes, seconds.
void fill_lists(ScheduleBoxes& boxes);
// A month picked from the list: the day list follows the year and month shown, 1日 is
// selected, and the weekday follows.
void on_month_chosen(ScheduleBoxes& boxes);
// A day picked from the list: the weekday of that month and day in the current calendar
// year (not the year shown in the year box).
void on_day_chosen(ScheduleBoxes& boxes, int current_year);

// Set/Reset: the state the Set button leads to from its caption.
struct ArmState {
  Text caption;
  bool armed;
  bool boxes_enabled;
};
inline constexpr const char* kSetCaption = "设定";
inline constexpr const char* kResetCaption = "重设";
ArmState toggle_arm(const Text& caption);

}  // namespace powoff
