// The shutdown timer as a user meets it: the real program for the form, and the same window
// in this process with a recording power layer for the moment it fires.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/win/window_settings.h"
#include "powoff/calendar.h"
#include "powoff/schedule_form.h"
#include "powoff/trigger.h"
#include "powoff/win/local_clock.h"
#include "powoff/win/schedule_window.h"
#include "powoff/win/win_power.h"
#include "eventually.h"
#include "uidriver.h"

namespace {

using namespace powoff::win;
using namespace std::chrono_literals;
using uidriver::utf8;

constexpr int kArmedBoxes[] = {k组合框年, k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作};

powoff::DateTime local_now() { return powoff::win::LocalClock().now(); }

// The real powoff.exe, started the way the viewer starts it.
class PowoffProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    started_ = local_now();
    process_ = uidriver::start_program(POWOFF_EXE);
    ASSERT_NE(process_.hProcess, nullptr) << "cannot start " << POWOFF_EXE;
    window_ = uidriver::wait_for_window(kScheduleWindowTitle);
    ASSERT_NE(window_, nullptr) << "the schedule window did not open";
  }
  void TearDown() override { uidriver::end_program(process_); }
  HWND box(int id) { return uidriver::control(window_, id); }
  std::string text(int id) { return uidriver::text(box(id)); }

  powoff::DateTime started_ = {};
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

TEST_F(PowoffProgram, AtStartTheBoxesReadTheFirstOfJanuary2010) {
  struct Case {
    int id;
    const char* text;
    int items;
  };
  const Case cases[] = {{k组合框年, "2010年", 30}, {k组合框月, "1月", 12}, {k组合框日, "1日", 31},
                        {k组合框星期, "星期五", 7}, {k组合框时, "00", 24},  {k组合框分, "00", 60},
                        {k组合框秒, "00", 60},     {k组合框操作, "关机", 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.id), c.text) << utf8(c.text);
    EXPECT_EQ(uidriver::combo_count(box(c.id)), c.items) << utf8(c.text);
  }
  EXPECT_FALSE(uidriver::enabled(box(k组合框星期)));
  EXPECT_EQ(text(k按钮1), "设定");
  EXPECT_EQ(text(k分组框1), "时钟");
  EXPECT_EQ(text(k分组框2), "定时操作");
  EXPECT_EQ(uidriver::text(window_), kScheduleWindowTitle);
  RECT r = uidriver::screen_rect(window_);
  EXPECT_EQ(r.right - r.left, 623);
  EXPECT_EQ(r.bottom - r.top, 455);
}

TEST_F(PowoffProgram, TheClockLineShowsTheTimeAsSoonAsTheWindowIsOpen) {
  // Read as soon as the window is found, whether or not a one-second tick came before: a
  // second of the window's life, not the table's placeholder.
  const std::string shown = text(k标签_完整式时钟);
  const long long now = powoff::to_serial_seconds(local_now());
  bool a_second_of_its_life = false;
  for (long long t = powoff::to_serial_seconds(started_) - 1; t <= now; ++t)
    a_second_of_its_life |= shown == powoff::clock_text(powoff::from_serial_seconds(t));
  EXPECT_TRUE(a_second_of_its_life) << uidriver::utf8(shown);
}

TEST_F(PowoffProgram, PickingAMonthFollowsTheYearShown) {
  uidriver::pick(box(k组合框年), 2);  // 2012年
  uidriver::pick(box(k组合框月), 1);  // 2月
  EXPECT_EVENTUALLY_EQ(text(k组合框月), "2月");
  EXPECT_EVENTUALLY_EQ(uidriver::combo_count(box(k组合框日)), 29);
  EXPECT_EVENTUALLY_EQ(text(k组合框日), "1日");
  EXPECT_EVENTUALLY_EQ(text(k组合框星期), "星期三");  // 1 February 2012

  uidriver::pick(box(k组合框年), 3);  // 2013年: picking a year refills nothing
  EXPECT_EVENTUALLY_EQ(text(k组合框年), "2013年");
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 29);
  uidriver::pick(box(k组合框月), 1);
  EXPECT_EVENTUALLY_EQ(uidriver::combo_count(box(k组合框日)), 28);

  uidriver::type_into(box(k组合框年), "2100年");
  EXPECT_EVENTUALLY_EQ(text(k组合框年), "2100年");
  // The month picked again: the days are refilled for the year the box reads.
  uidriver::pick(box(k组合框月), 0);
  EXPECT_EVENTUALLY_EQ(uidriver::combo_count(box(k组合框日)), 31);
  uidriver::pick(box(k组合框月), 1);
  EXPECT_EVENTUALLY_EQ(uidriver::combo_count(box(k组合框日)), 28);
}

TEST_F(PowoffProgram, TypingAMonthChangesNothingElse) {
  uidriver::type_into(box(k组合框月), "2月");
  EXPECT_EVENTUALLY_EQ(text(k组合框月), "2月");
  // The form has handled the typing (the box shows it) and refilled nothing.
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 31);
  EXPECT_EQ(text(k组合框星期), "星期五");
}

TEST_F(PowoffProgram, PickingADayShowsItsWeekdayInTheCurrentYear) {
  uidriver::pick(box(k组合框年), 4);  // 2014年
  uidriver::pick(box(k组合框月), 4);  // 5月
  EXPECT_EVENTUALLY_EQ(text(k组合框星期), "星期四");  // 1 May 2014
  uidriver::pick(box(k组合框日), 8);  // 9日
  const int year = local_now().year;
  const int weekday = powoff::weekday_index({year, 5, 9, 0, 0, 0});
  EXPECT_EVENTUALLY_EQ(uidriver::combo_selection(box(k组合框星期)), weekday) << "9 May " << year;
}

TEST_F(PowoffProgram, SetGreysTheSevenBoxesAndResetRestoresThem) {
  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return text(k按钮1) == "重设"; }));
  for (int id : kArmedBoxes) EXPECT_EVENTUALLY(!uidriver::enabled(box(id))) << id;
  EXPECT_FALSE(uidriver::enabled(box(k组合框星期)));
  EXPECT_TRUE(uidriver::enabled(box(k按钮1)));

  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return text(k按钮1) == "设定"; }));
  for (int id : kArmedBoxes) EXPECT_EVENTUALLY(uidriver::enabled(box(id))) << id;
  EXPECT_FALSE(uidriver::enabled(box(k组合框星期)));
}

// The tab stops in the window's order: the boxes as they stand, the disabled weekday box
// left out, then the button.
TEST_F(PowoffProgram, TabAndShiftTabWalkTheTabStopsInOrderAndWrapAround) {
  const std::vector<int> order = {k组合框年, k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作, k按钮1};
  // The control holding the focus in powoff's GUI thread (the edit inside a combo box
  // counts as the box).
  auto focused = [&] {
    for (HWND w = uidriver::focused_in(window_); w; w = GetParent(w))
      for (int id : order)
        if (box(id) == w) return id;
    return 0;
  };
  ASSERT_TRUE(uidriver::click_until(box(k组合框年), [&] { return focused() == k组合框年; }));

  // Each key is handled before the next is pressed, and the focus it moved is read then.
  const std::vector<int> forward_order = {k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作, k按钮1, k组合框年};
  const std::vector<int> backward_order = {k按钮1, k组合框操作, k组合框秒, k组合框分, k组合框时, k组合框日, k组合框月, k组合框年};
  for (int expected : forward_order) {
    uidriver::press_key(VK_TAB);
    ASSERT_EVENTUALLY_EQ(focused(), expected) << "Tab";
  }
  for (int expected : backward_order) {
    uidriver::press_keys({VK_SHIFT, VK_TAB});
    ASSERT_EVENTUALLY_EQ(focused(), expected) << "Shift+Tab";
  }
  EXPECT_EQ(text(k组合框年), "2010年") << "Tab typed nothing into the box it left";

  // Armed, the boxes are grey and the button is the one tab stop left: the keys are handled
  // (the window answered after them) and the focus stayed.
  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return text(k按钮1) == "重设"; }));
  ASSERT_EVENTUALLY_EQ(focused(), k按钮1);
  uidriver::press_key(VK_TAB);
  EXPECT_EQ(focused(), k按钮1);
  uidriver::press_keys({VK_SHIFT, VK_TAB});
  EXPECT_EQ(focused(), k按钮1);
}

TEST_F(PowoffProgram, EscClosesTheProgramDisarmed) {
  ASSERT_TRUE(uidriver::click_until(box(k组合框年), [&] { return uidriver::focused_in(window_) != nullptr; }));
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
}

TEST_F(PowoffProgram, EscClosesTheProgramArmedWithoutAQuestion) {
  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return text(k按钮1) == "重设"; }));
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
}

// The real privilege step, with the final call recorded instead of made: the test must not
// end the Wine session it runs in.
class RecordingPower : public WindowsPower {
 public:
  struct Call {
    std::string what;
    powoff::DateTime when;
  };
  bool exit_windows(unsigned flags) override { return record("ExitWindowsEx " + std::to_string(flags)); }
  bool set_system_power_state(bool suspend, bool force) override {
    return record(std::string("SetSystemPowerState ") + (suspend ? "1 " : "0 ") + (force ? "1" : "0"));
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  bool record(const std::string& what) {
    std::lock_guard lock(mutex_);
    calls_.push_back({what, local_now()});
    return true;
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// The schedule window on a GUI thread of its own, driven from the test's thread. That thread
// also runs a reference timer of 250 ms, whose ticks tell how much time the window's thread
// has seen go by.
class ScheduleWindowHere : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = std::thread([this] {
      LocalClock clock;
      window_ = open_schedule_window(GetModuleHandleA(nullptr), power_, clock);
      SetTimer(nullptr, 0, 250, count_reference_tick);
      opened_ = true;
      vx::win::run_message_loop();
    });
    ASSERT_TRUE(uidriver::wait_until([this] { return opened_.load(); }));
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
    gui_.join();
  }
  HWND box(int id) { return uidriver::control(window_, id); }

  // Sets the boxes for that second and action, and arms.
  void arm_for(const powoff::DateTime& chosen, int action) {
    uidriver::pick(box(k组合框年), chosen.year - powoff::kFirstYear);
    uidriver::pick(box(k组合框月), chosen.month - 1);
    uidriver::pick(box(k组合框日), chosen.day - 1);
    uidriver::type_into(box(k组合框时), powoff::two_digit_text(chosen.hour));
    uidriver::type_into(box(k组合框分), powoff::two_digit_text(chosen.minute));
    uidriver::type_into(box(k组合框秒), powoff::two_digit_text(chosen.second));
    uidriver::pick(box(k组合框操作), action);
    ASSERT_EQ(uidriver::text(box(k组合框秒)), powoff::two_digit_text(chosen.second));
    ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return uidriver::text(box(k按钮1)) == "重设"; }));
  }

  static void CALLBACK count_reference_tick(HWND, UINT, UINT_PTR, DWORD) { ++reference_ticks_; }

  RecordingPower power_;
  std::thread gui_;
  std::atomic<bool> opened_ = false;
  HWND window_ = nullptr;
  static inline std::atomic<int> reference_ticks_{0};
};

TEST_F(ScheduleWindowHere, AnArmedScheduleFiresOnceAtTheChosenSecond) {
  // A moment far enough ahead for the picks and the typing: when they took longer than the
  // margin (a slow machine), the schedule is set again for a moment further ahead.
  powoff::DateTime chosen = {};
  for (long long margin = 12;; margin *= 2) {
    chosen = powoff::from_serial_seconds(powoff::to_serial_seconds(local_now()) + margin);
    arm_for(chosen, 1);  // 重启
    if (HasFatalFailure()) return;
    if (powoff::to_serial_seconds(local_now()) < powoff::to_serial_seconds(chosen)) break;
    ASSERT_LT(margin, 200) << "the set-up never fitted in its margin";
    std::printf("the set-up took longer than %lld s; set again\n", margin);
    ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return uidriver::text(box(k按钮1)) == "设定"; }));
  }

  ASSERT_EVENTUALLY(!power_.calls().empty()) << "the schedule never fired";
  std::vector<RecordingPower::Call> calls = power_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "ExitWindowsEx 6");
  // Never early. The tick that fired shows its second on the clock line: the chosen one, or
  // a later one when no tick fell inside it (a tick looks back at most five seconds).
  EXPECT_GE(powoff::to_serial_seconds(calls[0].when), powoff::to_serial_seconds(chosen));
  const std::string fired_at = uidriver::text(box(k标签_完整式时钟));
  bool within_look_back = false;
  for (long long back = 0; back <= 5; ++back)
    within_look_back |= fired_at == powoff::clock_text(powoff::from_serial_seconds(powoff::to_serial_seconds(chosen) + back));
  EXPECT_TRUE(within_look_back) << "the firing tick's second: " << uidriver::utf8(fired_at);

  // The timer is stopped for good: Reset and Set again fire nothing, and while the window's
  // thread sees two seconds go by (eight ticks of its reference timer) its clock line, which
  // every tick of its timer refreshes, stays at the second that fired.
  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return uidriver::text(box(k按钮1)) == "设定"; }));
  ASSERT_TRUE(uidriver::click_until(box(k按钮1), [&] { return uidriver::text(box(k按钮1)) == "重设"; }));
  const int ticks = reference_ticks_;
  ASSERT_EVENTUALLY(reference_ticks_ >= ticks + 8);
  uidriver::handled(window_);
  EXPECT_EQ(uidriver::text(box(k标签_完整式时钟)), fired_at) << "the clock still ticks";
  EXPECT_EQ(power_.calls().size(), 1u);
}

}  // namespace
