#include "viewer/win/main_window.h"

#include <shellapi.h>

#include <memory>
#include <new>
#include <utility>

#include "shared/win/gui_queue.h"
#include "shared/win/handle.h"
#include "shared/win/picture.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "viewer/menus.h"
#include "viewer/win/browser_host.h"
#include "viewer/win/resource.h"
#include "viewer/version_check.h"
#include "viewer/ad_list.h"
#include "viewer/popup_rules.h"
#include "viewer/limits.h"
#include "viewer/win/http_fetch.h"
#include "viewer/win/hyperlink.h"
#include "viewer/win/page_filter.h"
#include "viewer/win/popup_window.h"
#include "viewer/win/small_windows.h"
#include "shared/win/timer.h"

namespace viewer::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::kCyanText;
using vx::win::kVisible;

constexpr ControlSpec kControls[] = {
    {k外形框1, "外形框1", ControlKind::kContainer, 474, 31, 466, 58, 0, "", kVisible},
    {k标签4, "标签4", ControlKind::kPictureLabel, -8, -7, 592, 65, k外形框1, "标签", kVisible, nullptr, IDB_BANNER_FRAME},
    {k图形按钮1, "图形按钮1", ControlKind::kPictureButton, 6, 100, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL1, 2},
    {k图形按钮9, "图形按钮9", ControlKind::kPictureButton, 93, 100, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL9, 2},
    {k图形按钮2, "图形按钮2", ControlKind::kPictureButton, 164, 100, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL2, 2},
    {k图形按钮3, "图形按钮3", ControlKind::kPictureButton, 235, 100, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL3, 2},
    {k图形按钮8, "图形按钮8", ControlKind::kPictureButton, 306, 99, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL8, 2},
    {k图形按钮10, "图形按钮10", ControlKind::kPictureButton, 378, 98, 71, 30, 0, "", kVisible, nullptr, IDB_CHANNEL10, 2},
    {k图形按钮4, "图形按钮4", ControlKind::kPictureButton, 830, 2, 30, 22, 0, "", kVisible, nullptr, IDB_MENU, 3},
    {k图形按钮5, "图形按钮5", ControlKind::kPictureButton, 860, 2, 30, 22, 0, "", kVisible, nullptr, IDB_MINIMISE, 3},
    {k图形按钮6, "图形按钮6", ControlKind::kPictureButton, 890, 2, 30, 22, 0, "", kVisible, nullptr, IDB_RESTORE, 3},
    {k图形按钮7, "图形按钮7", ControlKind::kPictureButton, 919, 2, 40, 20, 0, "", kVisible, nullptr, IDB_CLOSE, 3},
    {k标签1, "标签1", ControlKind::kPictureLabel, -1, 131, 966, 2, 0, "", kVisible, nullptr, IDB_STRIP_TOP},
    {k标签2, "标签2", ControlKind::kPictureLabel, 1, 630, 963, 2, 0, "", kVisible, nullptr, IDB_STRIP_BOTTOM},
    {k编辑框1, "编辑框1", ControlKind::kEdit, 755, 106, 165, 18, 0, "Vexora提示:搜索节目...", kVisible | vx::win::kTabStop},
    {k透明标签2, "透明标签2", ControlKind::kTransparentLabel, 536, -3, 216, 32, 0, "透明标签", kVisible | kCyanText},
    {k画板1, "画板1", ControlKind::kCanvas, 92, 636, 232, 23, 0, "", kVisible},
    {k超级链接框1, "超级链接框1", ControlKind::kHyperlink, 6, 1, 231, 21, k画板1, "hold on 稍等下", kVisible},
    {k标签10, "标签10", ControlKind::kLabel, 440, 352, 272, 48, 0, "", 0},
};

constexpr vx::win::WindowSpec kWindow = {"VexoraMainWindow", kMainWindowTitle, 960, 670, WS_POPUP | WS_MINIMIZEBOX,
                                         WS_EX_APPWINDOW};

constexpr UINT_PTR kFilterRetryTimer = 2;

constexpr UINT_PTR k时钟3Id = 1003;
constexpr int kTickerPeriodMs = 210;
constexpr char kAdListFile[] = "ad.vxtxt";
constexpr char kSupportNumber[] = "400-800-5566";

// A pop-up menu from a table: level-2 items go into the submenu of the level-1 item above.
HMENU build_popup(const std::vector<MenuItem>& items, int command_base) {
  HMENU popup = CreatePopupMenu();
  HMENU submenu = nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    HMENU into = item.level == 2 && submenu ? submenu : popup;
    if (item.action == MenuAction::kSeparator) {
      AppendMenuA(into, MF_SEPARATOR, 0, nullptr);
    } else if (item.action == MenuAction::kSubmenu) {
      submenu = CreatePopupMenu();
      AppendMenuA(popup, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu), item.text);
    } else {
      AppendMenuA(into, MF_STRING, static_cast<UINT_PTR>(command_base + static_cast<int>(i)), item.text);
    }
  }
  return popup;
}

// Takes the main window's tray icon away; any thread may.
void remove_tray_icon_of(HWND window) {
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  Shell_NotifyIconA(NIM_DELETE, &data);
}

// The main window's three workers. Each keeps what it needs by value (the services live as
// long as the program) and hands what it found to the window through the GUI thread's queue:
// it never touches a control, and work for a window that is gone is dropped.
struct Workers {
  ViewerServices& services;
  HWND window;
  ServerHosts hosts;

  // The start page into the pane, then the server's notice into the notice line.
  void notice() const;
  void version() const;
  // The ad list: fetched, kept in "ad.vxtxt" in the run directory (the current directory),
  // read back, and handed to the window to start the ticker.
  void ads() const;

  Text content_url(const char* path) const { return "http://" + hosts.content + path; }
  template <typename Work>
  void to_window(Work work) const;
};

class MainWindow {
 public:
  struct Parameters {
    ViewerServices& services;
    const ServerHosts& hosts;
  };
  MainWindow(HWND window, const Parameters& parameters)
      : window_(window),
        services_(parameters.services),
        hosts_(parameters.hosts),
        时钟1_(window),
        时钟3_(window, k时钟3Id),
        pane_filter_(window, kFilterRetryTimer) {}

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void build() {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    vx::win::set_background_picture(window_, skin_.load_jpeg(instance, IDR_SKIN_JPEG));
    register_hyperlink_class(instance);
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    black_ = CreateSolidBrush(RGB(0, 0, 0));
    pane_ = BrowserHost::create(window_, k超文本浏览框1, {-2, 131, -2 + 965, 131 + 501}, "", true);
    HWND frame = vx::win::find_control(window_, k外形框1);
    banner_ = BrowserHost::create(frame, k超文本浏览框2, {-13, -18, -13 + 587, -18 + 84}, banner_address(hosts_), false);
    时钟1_.set_period(kPopupDelayMs);
  }

  // 时钟1: opens the recommendation pop-up, once a run. The pop-up belongs in front of a
  // window the user already sees: a tick that comes while the window is not shown yet (or is
  // hidden in the tray) looks again, soon at first, then rarely.
  void on_popup_timer() {
    if (!IsWindowVisible(window_)) {
      时钟1_.set_period(static_cast<int>(look_again_delay_ms(popup_looks_++)));
      return;
    }
    时钟1_.set_period(0);
    services_.open_window(kPopupClass, [this] { return create_popup_window(services_, hosts_); });
  }

  // The creation step, before the window is first shown. It waits for nothing: the pane's
  // document window, which the right-button filter goes on, is looked for by a timer from
  // here on (it appears a moment after the pane on Windows, never under Wine). The workers
  // keep what they need by value and reach the window only through the GUI thread's queue.
  void on_created() {
    SetWindowLongPtrA(window_, GWL_STYLE, GetWindowLongPtrA(window_, GWL_STYLE) | WS_SYSMENU);
    add_tray_icon();
    const Workers workers{services_, window_, hosts_};
    services_.start_worker([workers] { workers.notice(); });
    services_.start_worker([workers] { workers.version(); });
    services_.start_worker([workers] { workers.ads(); });
    pane_filter_.start(pane_.get());
  }

  // GUI side of the ad worker's last step: the lists are filled, the ticker starts.
  void on_start_ticker(AdList ads) {
    ads_ = std::move(ads);
    ticker_ = std::make_unique<Ticker>(static_cast<int>(ads_.addresses.size()));
    时钟3_.set_period(kTickerPeriodMs);
    show_pair(0);
  }

  // 时钟3: one pixel up; a link that has left the strip comes back at the bottom with the
  // next pair.
  void on_ticker_step() {
    if (!ticker_) return;
    const bool next_pair = ticker_->step();
    HWND link = vx::win::find_control(window_, k超级链接框1);
    SetWindowPos(link, nullptr, 6, ticker_->top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (next_pair) show_pair(static_cast<std::size_t>(ticker_->position() - 1));
  }

  // GUI side of the workers' hand-over.
  void set_text(int id, const Text& text) { SetWindowTextA(vx::win::find_control(window_, id), text.c_str()); }
  void navigate_to(const Text& address) {
    if (pane_) pane_->navigate(address);
  }

  void on_command(int id, int code) {
    if (id >= kTrayMenuCommandBase) return menu_action(tray_menu_items(), id - kTrayMenuCommandBase);
    if (id >= kMenuCommandBase) return menu_action(main_menu_items(), id - kMenuCommandBase);
    if (code != BN_CLICKED) return;
    switch (id) {
      case k图形按钮1: navigate(Channel::k图形按钮1); break;
      case k图形按钮9: navigate(Channel::k图形按钮9); break;
      case k图形按钮2: navigate(Channel::k图形按钮2); break;
      case k图形按钮3: navigate(Channel::k图形按钮3); break;
      case k图形按钮8: navigate(Channel::k图形按钮8); break;
      case k图形按钮10: navigate(Channel::k图形按钮10); break;
      case k图形按钮4: open_popup(main_menu_items(), kMenuCommandBase); break;
      case k图形按钮5: ShowWindow(window_, SW_MINIMIZE); break;
      case k图形按钮7: confirm_close(); break;
      default: break;
    }
  }

  void on_tray(UINT mouse_message) {
    if (mouse_message == WM_LBUTTONUP) {
      ShowWindow(window_, SW_SHOW);
      SetForegroundWindow(window_);
    } else if (mouse_message == WM_RBUTTONUP || mouse_message == WM_CONTEXTMENU) {
      open_popup(tray_menu_items(), kTrayMenuCommandBase);
    }
  }

  HBRUSH on_edit_colour(HDC dc) {
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    return black_;
  }

  vx::Text location() const { return pane_ ? pane_->location() : vx::Text(); }
  HWND pane_host_window() const { return pane_ ? pane_->host_window() : nullptr; }

  // The destruction step. Every way out takes the tray icon with the window (the confirmed
  // close button has removed it already): an icon left behind would stay in the
  // notification area until the pointer passes over it.
  void on_destroy() {
    if (tray_icon_) remove_tray_icon();
    pane_.reset();
    banner_.reset();
    if (black_) DeleteObject(black_);
    services_.end_program(0);
  }

  // Windows ends the session: the way out Esc takes, before the session goes (the process
  // may be ended without clean-up once this returns).
  void on_end_session() { DestroyWindow(window_); }

 private:
  // The menu's own loop handles messages: nothing after it relies on this object.
  void open_popup(const std::vector<MenuItem>& items, int command_base) {
    const HWND window = window_;
    HMENU popup = build_popup(items, command_base);
    POINT pointer;
    GetCursorPos(&pointer);
    // A menu of a window that is not in the foreground would not close when the user
    // clicks elsewhere.
    SetForegroundWindow(window);
    TrackPopupMenu(popup, TPM_RIGHTALIGN, pointer.x - 5, pointer.y - 5, 0, window, nullptr);
    PostMessageA(window, WM_NULL, 0, 0);
    DestroyMenu(popup);
  }

  void menu_action(const std::vector<MenuItem>& items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const Text& run = services_.run_directory();
    switch (items[static_cast<std::size_t>(index)].action) {
      case MenuAction::kRunShutdownTimer: services_.run_program(run_directory_file(run, "powoff.exe")); break;
      case MenuAction::kRunUpdater: services_.run_program(run_directory_file(run, "update.exe")); break;
      case MenuAction::kCloudMessage: services_.message_box(kCloudMessageText, 0, kCloudMessageTitle); break;
      case MenuAction::kOpenLineNotice:
        services_.open_window(kLineNoticeClass, [this] { return create_line_notice(services_); });
        break;
      case MenuAction::kOpenMessageBoard:
        services_.open_window(kMessageBoardClass, [this] { return create_message_board(services_); });
        break;
      case MenuAction::kCloseMainWindow: services_.close_window(window_); break;
      case MenuAction::kOpenOfficialSite: services_.open_address(official_site_address(hosts_)); break;
      case MenuAction::kNone:
      case MenuAction::kSubmenu:
      case MenuAction::kSeparator: break;
    }
  }

  void show_pair(std::size_t index) {
    HWND link = vx::win::find_control(window_, k超级链接框1);
    SendMessageA(link, kHyperlinkSetTarget, 1, reinterpret_cast<LPARAM>(ads_.addresses[index].c_str()));
    SetWindowTextA(link, ads_.titles[index].c_str());
  }

  void navigate(Channel channel) {
    if (pane_) pane_->navigate(channel_address(channel, services_.run_directory(), hosts_));
  }

  // The message box handles messages while it waits for the answer: the window may be gone
  // when it returns.
  void confirm_close() {
    const HWND window = window_;
    const int answer = services_.message_box(kCloseQuestion, kCloseFlags, kCloseTitle);
    if (answer != IDYES || !vx::win::window_object_alive(window, this)) return;
    services_.close_window(window_);
    remove_tray_icon();
  }

  NOTIFYICONDATAA tray_data() const {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayIconId;
    return data;
  }

  void add_tray_icon() {
    auto icon = reinterpret_cast<HICON>(GetClassLongPtrA(window_, GCLP_HICON));
    if (!icon) return;
    NOTIFYICONDATAA data = tray_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = CopyIcon(icon);
    const vx::Text tip = tray_tip(kTrayTip);
    CopyMemory(data.szTip, tip.c_str(), tip.size() + 1);
    tray_icon_ = data.hIcon;
    Shell_NotifyIconA(NIM_ADD, &data);
  }

  void remove_tray_icon() {
    remove_tray_icon_of(window_);
    if (tray_icon_) DestroyIcon(tray_icon_);
    tray_icon_ = nullptr;
  }

  HWND window_;
  ViewerServices& services_;
  ServerHosts hosts_;
  vx::win::ResourcePicture skin_;
  std::unique_ptr<BrowserHost> pane_, banner_;
  HBRUSH black_ = nullptr;
  HICON tray_icon_ = nullptr;
  vx::win::Timer 时钟1_;
  vx::win::Timer 时钟3_;
  PageFilter pane_filter_;
  int popup_looks_ = 0;  // 时钟1's ticks that found the window not shown
  AdList ads_;
  std::unique_ptr<Ticker> ticker_;
};

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      build();
      return 0;
    case WM_ERASEBKGND:
      if (vx::win::paint_background_picture(window_, reinterpret_cast<HDC>(wparam))) return 1;
      break;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLOREDIT:
      return reinterpret_cast<LRESULT>(on_edit_colour(reinterpret_cast<HDC>(wparam)));
    case WM_TIMER:
      if (wparam == kFilterRetryTimer)
        pane_filter_.on_timer();
      else if (wparam == vx::win::Timer::kId)
        on_popup_timer();
      else if (wparam == k时钟3Id)
        on_ticker_step();
      return 0;
    case kTrayMessage:
      on_tray(static_cast<UINT>(lparam));
      return 0;
    case kDeferredClose:
      DestroyWindow(window_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) on_end_session();
      return 0;
    case WM_DESTROY:
      on_destroy();  // ends the program
      return 0;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

template <typename Work>
void Workers::to_window(Work work) const {
  vx::win::post_to<MainWindow>(services.gui_queue(), window, std::move(work));
}

void Workers::notice() const {
  const Text start_page = channel_address(Channel::k图形按钮1, services.run_directory(), hosts);
  to_window([start_page](MainWindow& main) { main.navigate_to(start_page); });
  // Cut once, on arrival, at a character: the line is drawn at every repaint.
  const FetchResult notice = http_fetch(content_url("/ruanjian/db/5.2.txt"), kNoticeBytes + 1);
  to_window([text = vx::capped_text(notice.body, kNoticeBytes)](MainWindow& main) { main.set_text(k透明标签2, text); });
}

// The version check's ports on the version worker. The text of 标签10 is kept here, where the
// check reads it back, and shown in the label by the window.
class VersionPorts : public VersionCheckPorts {
 public:
  explicit VersionPorts(const Workers& workers)
      : workers_(workers), ini_(workers.services.run_directory() + "\\conver.ini") {}
  Text read_update_flag() override {
    std::vector<char> value(10240);
    GetPrivateProfileStringA("update", "ver", "", value.data(), static_cast<DWORD>(value.size()), ini_.c_str());
    return value.data();
  }
  void write_update_flag_yes() override { WritePrivateProfileStringA("update", "ver", kUpdateFlagYes, ini_.c_str()); }
  Announcement fetch_announced_version() override {
    // An answer longer than any version is no version.
    FetchResult fetched = http_fetch(workers_.content_url("/ruanjian/sj.txt"), kVersionBytes);
    return {fetched.status == 200 && !fetched.body.empty() && !fetched.cut, vx::text_from_bytes(fetched.body)};
  }
  void set_label10(const Text& text) override {
    label10_ = text;
    workers_.to_window([text](MainWindow& main) { main.set_text(k标签10, text); });
  }
  Text label10() override { return label10_; }
  int message_box(const Text& text, unsigned flags, const Text& title) override {
    return workers_.services.message_box(text, flags, title);
  }
  void run_updater() override {
    workers_.services.run_program(run_directory_file(workers_.services.run_directory(), "update.exe"));
  }
  void close_main_window() override { workers_.services.close_window(workers_.window); }
  void open_official_site() override { workers_.services.open_address(official_site_address(workers_.hosts)); }
  // The program ends from this worker, before the main window's destruction (which would
  // take the icon) comes: the icon goes first.
  void end_program(int exit_code) override {
    remove_tray_icon_of(workers_.window);
    workers_.services.end_program(exit_code);
  }

 private:
  const Workers& workers_;
  Text ini_;
  Text label10_;
};

void Workers::version() const {
  VersionPorts ports(*this);
  run_version_check(ports);
}

void Workers::ads() const {
  const FetchResult fetched = http_fetch(content_url("/ruanjian/ad.txt"), kAdListBytes + 1);
  {
    const vx::win::FileHandle out(
        CreateFileA(kAdListFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (out && !fetched.body.empty())
      WriteFile(out.get(), fetched.body.data(), static_cast<DWORD>(fetched.body.size()), &written, nullptr);
  }
  const vx::win::FileHandle in(CreateFileA(kAdListFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    services.message_box(Text("读取 网络 失败 联系客服:") + kSupportNumber + " 报错", 0, "");
    return;
  }
  // The file holds what the fetch kept, or what another run left: read as much as a fetch
  // keeps. Memory that cannot be had means no list.
  AdList ads;
  try {
    Bytes bytes(kAdListBytes + 1);
    DWORD got = 0;
    std::size_t length = 0;
    while (length < bytes.size() &&
           ReadFile(in.get(), bytes.data() + length, static_cast<DWORD>(bytes.size() - length), &got, nullptr) &&
           got > 0) {
      length += got;
    }
    bytes.resize(length);
    ads = read_ad_list(bytes);
  } catch (const std::bad_alloc&) {
    ads = AdList();
  }
  if (ads.addresses.empty()) return;
  // Handed over, not copied: the window takes the lists.
  to_window([ads = std::move(ads)](MainWindow& main) mutable { main.on_start_ticker(std::move(ads)); });
}

}  // namespace

HWND create_main_window(ViewerServices& services, const ServerHosts& hosts) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  MainWindow::Parameters parameters{services, hosts};
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_VEXORA));
  HWND window = vx::win::create_centred_window(instance, kWindow, nullptr, vx::win::object_procedure<MainWindow>,
                                               icon, &parameters);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  vx::win::window_object<MainWindow>(window)->on_created();
  return window;
}

vx::Text pane_location(HWND main_window) {
  auto* self = vx::win::window_object<MainWindow>(main_window);
  return self ? self->location() : vx::Text();
}

}  // namespace viewer::win

namespace viewer::win {

HWND pane_host(HWND main_window) {
  auto* self = vx::win::window_object<MainWindow>(main_window);
  return self ? self->pane_host_window() : nullptr;
}

}  // namespace viewer::win
