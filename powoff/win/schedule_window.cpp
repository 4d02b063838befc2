/*
 * Builds the shutdown timer's window from a control table and connects its messages to the
 * portable rules. on_create lays out the controls, loads the picture, wraps the combo boxes in a
 * Form, fills them and starts a one-second timer. Month and day picks are deferred through a
 * posted kItemChosen message. Each WM_TIMER refreshes the clock line and asks the Trigger whether
 * to fire, passing armed_, which only the Set button changes. When the Trigger fires, the timer
 * period is set to 0 and the action box's item value goes to perform_power_action with force.
 */
#include "powoff/win/schedule_window.h"

#include <memory>

#include "shared/win/picture.h"
#include "shared/win/timer.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "powoff/schedule_form.h"
#include "powoff/trigger.h"
#include "powoff/win/resource.h"

namespace powoff::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::kCentred;
using vx::win::kDisabled;
using vx::win::kTabStop;
using vx::win::kVisible;

// The notice beside the picture: 18 lines, each ending in CR LF.
constexpr char kNotice[] =
    " Vexora网视免费运三年,三年来一直无任何广告\r\n"
    " \r\n"
    " 虽然一直免费着 但是有了大家的支持Vexora\r\n"
    " \r\n"
    " 才可以坚持了这么久 现Vexora技术慢慢成熟\r\n"
    " \r\n"
    " 但目前经济支持不下去,所以Vexora数字版本\r\n"
    " \r\n"
    " 即将提供下载了 当然Vexora网视还是免费下去\r\n"
    " 也不会说出了数字版 标准版就不会更新了\r\n"
    " Vexora既然能免费三年,就会一直免费下去\r\n"
    " 直到大家放弃了Vexora。\r\n"
    "\r\n"
    " Vexora数字版:\r\n"
    " \r\n"
    " 1.高清翡翠台 2.18+点播+直播 3.免任何上传\r\n"
    " \r\n"
    " 功能很多很强的就不一 一介绍了.\r\n";

// Combo boxes are visible and reachable by Tab; the weekday box also gets kDisabled because it
// only shows a computed value.
constexpr unsigned kBox = kVisible | kTabStop;

// Each row gives an id, a name, a kind, a position and size, a parent id (0 for none), a text and
// style flags; every group box row comes before the rows that name it as parent.
constexpr ControlSpec kControls[] = {
    {k图片框1, "图片框1", ControlKind::kPictureBox, -5, 0, 365, 424, 0, "", kVisible},
    {k标签5, "标签5", ControlKind::kLabel, 368, 160, 248, 256, 0, kNotice, kVisible},
    {k分组框1, "分组框1", ControlKind::kGroupBox, 362, 0, 256, 40, 0, "时钟", kVisible},
    {k标签_完整式时钟, "标签_完整式时钟", ControlKind::kLabel, 12, 15, 232, 16, k分组框1, "标签", kVisible | kCentred},
    {k分组框2, "分组框2", ControlKind::kGroupBox, 362, 40, 256, 74, 0, "定时操作", kVisible},
    {k组合框年, "组合框年", ControlKind::kComboDropDown, 8, 14, 72, 20, k分组框2, "", kBox},
    {k组合框月, "组合框月", ControlKind::kComboDropDown, 80, 14, 51, 20, k分组框2, "", kBox},
    {k组合框日, "组合框日", ControlKind::kComboDropDown, 130, 14, 51, 20, k分组框2, "", kBox},
    {k组合框星期, "组合框星期", ControlKind::kComboDropDown, 184, 14, 64, 20, k分组框2, "", kBox | kDisabled},
    {k组合框时, "组合框时", ControlKind::kComboDropDown, 8, 46, 45, 20, k分组框2, "", kBox},
    {k标签2, "标签2", ControlKind::kLabel, 53, 46, 4, 16, k分组框2, "：", kVisible | kCentred},
    {k组合框分, "组合框分", ControlKind::kComboDropDown, 57, 46, 45, 20, k分组框2, "", kBox},
    {k标签3, "标签3", ControlKind::kLabel, 102, 46, 4, 16, k分组框2, "：", kVisible | kCentred},
    {k组合框秒, "组合框秒", ControlKind::kComboDropDown, 107, 46, 45, 20, k分组框2, "", kBox},
    {k组合框操作, "组合框操作", ControlKind::kComboDropDownList, 153, 46, 48, 20, k分组框2, "", kBox},
    {k按钮1, "按钮1", ControlKind::kPushButton, 204, 46, 44, 20, k分组框2, kSetCaption, kBox},
    {k分组框3, "分组框3", ControlKind::kGroupBox, 362, 115, 256, 38, 0, "", kVisible},
};

constexpr vx::win::WindowSpec kWindow = {
    "VexoraScheduleWindow", kScheduleWindowTitle, 623, 455, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    0};

// A list item was picked: handled once the pick has completed and the box shows the item.
constexpr UINT kItemChosen = WM_APP + 1;

// The boxes the Set button disables and enables.
constexpr int kArmedBoxes[] = {k组合框年, k组合框月, k组合框日, k组合框时, k组合框分, k组合框秒, k组合框操作};

// A Win32 combo box as the rules see it.
class ComboListBox : public ListBox {
 public:
  explicit ComboListBox(HWND combo) : combo_(combo) {}
  void add_item(const Text& text, std::intptr_t value) override {
    // The value is stored at the index CB_ADDSTRING returned, so it stays with its item wherever
    // the item lands.
    LRESULT index = SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(combo_, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
  }
  void remove_all() override { SendMessageA(combo_, CB_RESETCONTENT, 0, 0); }
  int item_count() const override { return static_cast<int>(SendMessageA(combo_, CB_GETCOUNT, 0, 0)); }
  void set_selection(int index) override {
    SendMessageA(combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // An index of -1 removes the selection, and the explicit empty text keeps ListBox's promise
    // that no selection means an empty text, even after typing.
    if (index < 0) SetWindowTextA(combo_, "");
  }
  int selection() const override { return static_cast<int>(SendMessageA(combo_, CB_GETCURSEL, 0, 0)); }
  std::intptr_t item_value(int index) const override {
    // With no selection, selection() is -1, so this returns -1, and perform_power_action rejects
    // -1 as a mode.
    if (index < 0 || index >= item_count()) return -1;
    return static_cast<std::intptr_t>(SendMessageA(combo_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }
  Text text() const override { return vx::win::window_text(combo_); }

 private:
  HWND combo_;
};

// The boxes of the form over the window's combo boxes, made once the controls exist.
struct Form {
  explicit Form(HWND window)
      : year(vx::win::find_control(window, k组合框年)),
        month(vx::win::find_control(window, k组合框月)),
        day(vx::win::find_control(window, k组合框日)),
        weekday(vx::win::find_control(window, k组合框星期)),
        hour(vx::win::find_control(window, k组合框时)),
        minute(vx::win::find_control(window, k组合框分)),
        second(vx::win::find_control(window, k组合框秒)),
        action(vx::win::find_control(window, k组合框操作)) {}
  ComboListBox year, month, day, weekday, hour, minute, second, action;
  // Refers to the eight members above; the Form is held by unique_ptr and not copied here, so
  // these references stay valid.
  ScheduleBoxes boxes{year, month, day, weekday, hour, minute, second, action};
  ScheduleTexts texts() const {
    return {year.text(), month.text(), day.text(), hour.text(), minute.text(), second.text()};
  }
};

class ScheduleWindow {
 public:
  struct Parameters {
    PowerPlatform& power;
    Clock& clock;
  };
  // The trigger's start is read when the object is constructed, so seconds before that are never
  // examined.
  ScheduleWindow(HWND window, const Parameters& parameters)
      : window_(window),
        power_(parameters.power),
        clock_(parameters.clock),
        timer_(window),
        trigger_(parameters.clock.now()) {}

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void on_create() {
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    // When no bitmap is returned, the picture box stays empty and the window still opens.
    if (HBITMAP bitmap = picture_.load_jpeg(instance, IDR_PROMO_JPEG))
      SendMessageA(control(k图片框1), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    form_ = std::make_unique<Form>(window_);
    fill_fixed_items(form_->boxes);
    // Fixed items come first because fill_lists selects the weekday in the weekday box; with that
    // box still empty, select_item would give -1.
    fill_lists(form_->boxes);
    refresh_clock_line(clock_.now());
    // Ticks every 1000 ms; a late tick is covered by the trigger's catch-up of up to five seconds.
    timer_.set_period(1000);
  }

  void on_command(int id, int code) {
    // The rules read box texts, so month and day picks are posted rather than handled here, where
    // the box may not yet show the picked item.
    if (code == CBN_SELENDOK && (id == k组合框月 || id == k组合框日))
      PostMessageA(window_, kItemChosen, static_cast<WPARAM>(id), 0);
    else if (id == k按钮1 && code == BN_CLICKED)
      on_set_clicked();
  }

  void on_item_chosen(int id) {
    if (id == k组合框月) on_month_chosen(form_->boxes);
    if (id == k组合框日) on_day_chosen(form_->boxes, clock_.now().year);
  }

  void on_tick() {
    const DateTime now = clock_.now();
    refresh_clock_line(now);
    // The trigger is consulted on every tick, armed or not, so its record of examined seconds
    // keeps pace with the clock.
    if (!trigger_.tick(now, armed_, form_->texts())) return;
    timer_.set_period(0);
    const ComboListBox& action = form_->action;
    // The action's item value, 1 to 5 from kActionItems, is the power mode; force is always true
    // here.
    perform_power_action(power_, static_cast<int>(action.item_value(action.selection())), true);
  }

 private:
  HWND control(int id) const { return vx::win::find_control(window_, id); }

  void refresh_clock_line(const DateTime& now) { SetWindowTextA(control(k标签_完整式时钟), clock_text(now).c_str()); }

  void on_set_clicked() {
    HWND button = control(k按钮1);
    // The next state comes from the current caption: kSetCaption arms and disables the boxes, and
    // kResetCaption disarms and enables them.
    ArmState next = toggle_arm(vx::win::window_text(button));
    SetWindowTextA(button, next.caption.c_str());
    armed_ = next.armed;
    // Example: last tick at second 98 and arming at 101 make the next tick examine from 101
    // instead of 99.
    if (armed_) trigger_.on_armed(clock_.now());
    for (int id : kArmedBoxes) EnableWindow(control(id), next.boxes_enabled);
  }

  HWND window_;
  PowerPlatform& power_;
  Clock& clock_;
  vx::win::Timer timer_;
  Trigger trigger_;
  vx::win::ResourcePicture picture_;
  bool armed_ = false;
  std::unique_ptr<Form> form_;
};

// Unhandled messages go to DefWindowProcA; WM_TIMER from another timer id is answered with 0 and
// ignored.
LRESULT ScheduleWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create();
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case kItemChosen:
      on_item_chosen(static_cast<int>(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == vx::win::Timer::kId) on_tick();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

}  // namespace

HWND open_schedule_window(HINSTANCE instance, PowerPlatform& power, Clock& clock) {
  ScheduleWindow::Parameters parameters{power, clock};
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_POWOFF));
  HWND window = vx::win::create_centred_window(instance, kWindow, nullptr, vx::win::object_procedure<ScheduleWindow>,
                                               icon, &parameters);
  // A failed creation returns null, and WinMain then exits with 1.
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, false});
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

}  // namespace powoff::win
