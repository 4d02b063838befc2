// The shutdown timer as a user meets it: the real program for the form, and the same window
// in this process with a recording power layer for the moment it fires.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/win/window_settings.h"
#include "shutdown_timer/calendar.h"
#include "shutdown_timer/schedule_form.h"
#include "shutdown_timer/trigger.h"
#include "shutdown_timer/win/local_clock.h"
#include "shutdown_timer/win/schedule_window.h"
#include "shutdown_timer/win/win_power.h"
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
    process_ = uidriver::start_program(POWOFF_EXE);
    ASSERT_NE(process_.hProcess, nullptr) << "cannot start " << POWOFF_EXE;
    window_ = uidriver::wait_for_window(kScheduleWindowTitle);
    ASSERT_NE(window_, nullptr) << "the schedule window did not open";
  }
  void TearDown() override { uidriver::end_program(process_); }
  HWND box(int id) { return uidriver::control(window_, id); }
  std::string text(int id) { return uidriver::text(box(id)); }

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
  // Read at once: before the first one-second tick could have come.
  const std::string shown = text(k标签_完整式时钟);
  const powoff::DateTime now = local_now();
  const powoff::DateTime before = powoff::from_serial_seconds(powoff::to_serial_seconds(now) - 1);
  EXPECT_TRUE(shown == powoff::clock_text(now) || shown == powoff::clock_text(before)) << utf8(shown);
}

TEST_F(PowoffProgram, PickingAMonthFollowsTheYearShown) {
  uidriver::pick(box(k组合框年), 2);  // 2012年
  uidriver::pick(box(k组合框月), 1);  // 2月
  EXPECT_EQ(text(k组合框月), "2月");
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 29);
  EXPECT_EQ(text(k组合框日), "1日");
  EXPECT_EQ(text(k组合框星期), "星期三");  // 1 February 2012

  uidriver::pick(box(k组合框年), 3);  // 2013年: picking a year refills nothing
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 29);
  uidriver::pick(box(k组合框月), 1);
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 28);

  uidriver::type_into(box(k组合框年), "2100年");
  EXPECT_EQ(text(k组合框年), "2100年");
  uidriver::pick(box(k组合框月), 1);
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 28);
}

TEST_F(PowoffProgram, TypingAMonthChangesNothingElse) {
  uidriver::type_into(box(k组合框月), "2月");
  EXPECT_EQ(text(k组合框月), "2月");
  EXPECT_EQ(uidriver::combo_count(box(k组合框日)), 31);
  EXPECT_EQ(text(k组合框星期), "星期五");
}

TEST_F(PowoffProgram, PickingADayShowsItsWeekdayInTheCurrentYear) {
  uidriver::pick(box(k组合框年), 4);  // 2014年
  uidriver::pick(box(k组合框月), 4);  // 5月
  EXPECT_EQ(text(k组合框星期), "星期四");  // 1 May 2014
  uidriver::pick(box(k组合框日), 8);  // 9日
  const int year = local_now().year;
  const int weekday = powoff::weekday_index({year, 5, 9, 0, 0, 0});
  EXPECT_EQ(uidriver::combo_selection(box(k组合框星期)), weekday) << "9 May " << year;
}

TEST_F(PowoffProgram, SetGreysTheSevenBoxesAndResetRestoresThem) {
  uidriver::click(box(k按钮1));
  EXPECT_EQ(text(k按钮1), "重设");
  for (int id : kArmedBoxes) EXPECT_FALSE(uidriver::enabled(box(id))) << id;
  EXPECT_FALSE(uidriver::enabled(box(k组合框星期)));
  EXPECT_TRUE(uidriver::enabled(box(k按钮1)));

  uidriver::click(box(k按钮1));
  EXPECT_EQ(text(k按钮1), "设定");
  for (int id : kArmedBoxes) EXPECT_TRUE(uidriver::enabled(box(id))) << id;
  EXPECT_FALSE(uidriver::enabled(box(k组合框星期)));
}

// The tab stops in the window's order: the boxes as they stand, the disabled weekday box
// left out, then the button.
TEST_F(PowoffProgram, TabAndShiftTabWalkTheTabStopsInOrderAndWrapAround) {
  const std::vector<int> order = {k组合框年, k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作, k按钮1};
  // The control holding the focus in powoff's GUI thread (the edit inside a combo box
  // counts as the box).
  auto focused = [&] {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
    for (HWND w = info.hwndFocus; w; w = GetParent(w))
      for (int id : order)
        if (box(id) == w) return id;
    return 0;
  };
  uidriver::click(box(k组合框年));
  ASSERT_EQ(focused(), k组合框年);

  std::vector<int> forward, backward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    uidriver::press_key(VK_TAB);
    forward.push_back(focused());
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    uidriver::press_keys({VK_SHIFT, VK_TAB});
    backward.push_back(focused());
  }
  EXPECT_EQ(forward, (std::vector<int>{k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作, k按钮1, k组合框年}));
  EXPECT_EQ(backward, (std::vector<int>{k按钮1, k组合框操作, k组合框秒, k组合框分, k组合框时, k组合框日, k组合框月, k组合框年}));
  EXPECT_EQ(text(k组合框年), "2010年") << "Tab typed nothing into the box it left";

  // Armed, the boxes are grey and the button is the one tab stop left.
  uidriver::click(box(k按钮1));
  ASSERT_EQ(text(k按钮1), "重设");
  uidriver::press_key(VK_TAB);
  EXPECT_EQ(focused(), k按钮1);
  uidriver::press_keys({VK_SHIFT, VK_TAB});
  EXPECT_EQ(focused(), k按钮1);
}

TEST_F(PowoffProgram, EscClosesTheProgramDisarmed) {
  uidriver::click(box(k组合框年));
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
}

TEST_F(PowoffProgram, EscClosesTheProgramArmedWithoutAQuestion) {
  uidriver::click(box(k按钮1));
  ASSERT_EQ(text(k按钮1), "重设");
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

// The schedule window on a GUI thread of its own, driven from the test's thread.
class ScheduleWindowHere : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = std::thread([this] {
      LocalClock clock;
      window_ = open_schedule_window(GetModuleHandleA(nullptr), power_, clock);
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

  RecordingPower power_;
  std::thread gui_;
  std::atomic<bool> opened_ = false;
  HWND window_ = nullptr;
};

TEST_F(ScheduleWindowHere, AnArmedScheduleFiresOnceAtTheChosenSecond) {
  // Choose a moment far enough ahead for the picks and the typing below.
  const powoff::DateTime chosen = powoff::from_serial_seconds(powoff::to_serial_seconds(local_now()) + 12);
  uidriver::pick(box(k组合框年), chosen.year - powoff::kFirstYear);
  uidriver::pick(box(k组合框月), chosen.month - 1);
  uidriver::pick(box(k组合框日), chosen.day - 1);
  uidriver::type_into(box(k组合框时), powoff::two_digit_text(chosen.hour));
  uidriver::type_into(box(k组合框分), powoff::two_digit_text(chosen.minute));
  uidriver::type_into(box(k组合框秒), powoff::two_digit_text(chosen.second));
  uidriver::pick(box(k组合框操作), 1);  // 重启
  ASSERT_EQ(uidriver::text(box(k组合框秒)), powoff::two_digit_text(chosen.second));
  uidriver::click(box(k按钮1));
  ASSERT_EQ(uidriver::text(box(k按钮1)), "重设");
  ASSERT_LT(powoff::to_serial_seconds(local_now()), powoff::to_serial_seconds(chosen))
      << "the set-up took longer than the margin";

  ASSERT_TRUE(uidriver::wait_until([&] { return !power_.calls().empty(); }, 20s)) << "the schedule never fired";
  std::vector<RecordingPower::Call> calls = power_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "ExitWindowsEx 6");
  // Fired in the chosen second, or in the next tick when no tick fell inside it.
  const auto late = powoff::to_serial_seconds(calls[0].when) - powoff::to_serial_seconds(chosen);
  EXPECT_GE(late, 0);
  EXPECT_LE(late, 1);

  // The timer is stopped for good: Reset and Set again, and a further wait, fire nothing.
  uidriver::click(box(k按钮1));
  uidriver::click(box(k按钮1));
  EXPECT_EQ(uidriver::text(box(k按钮1)), "重设");
  Sleep(2500);
  EXPECT_EQ(power_.calls().size(), 1u);
}

}  // namespace
