/*
 * Builds and runs the recommendation pop-up. create_popup_window creates the borderless window,
 * and its Popup object builds the picture, the controls and the browser page on WM_CREATE.
 * on_created then places the window and starts the fade. After that, two window timers drive
 * everything through handle: kFadeTimer steps the layered alpha through alphas_ until the last
 * step enables input and starts page_filter_, and kFilterRetryTimer feeds the filter's repeated
 * search.
 */
#include "viewer/win/popup_window.h"

#include <memory>
#include <vector>

#include "shared/win/picture.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "viewer/popup_rules.h"
#include "viewer/win/browser_host.h"
#include "viewer/win/page_filter.h"
#include "viewer/win/resource.h"

namespace viewer::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::kVisible;

// The last five controls lie wholly or mostly outside the 360x320 window.
constexpr ControlSpec kControls[] = {
    {kPopup外形框1, "外形框1", ControlKind::kContainer, -1, 24, 376, 300, 0, "", kVisible},
    {kPopup标签4, "标签4", ControlKind::kLabel, 2, 3, 310, 19, 0, "Vexora推荐↓您最新关注的信息", kVisible},
    {kPopup标签1, "标签1", ControlKind::kLabel, 0, 19, 359, 2, 0, "", kVisible},
    {kPopup图形按钮4, "图形按钮4", ControlKind::kPictureButton, 321, -1, 40, 20, 0, "", kVisible, nullptr, IDB_CLOSE, 3},
    {kPopup滑块条2, "滑块条2", ControlKind::kSlider, 64, 304, 152, 32, 0, "", kVisible},
    {kPopup按钮1, "按钮1", ControlKind::kPushButton, 64, 492, 80, 32, 0, "暂停\\继续", kVisible},
    {kPopup标签3, "标签3", ControlKind::kLabel, 64, 429, 208, 24, 0, "时间：", kVisible},
    {kPopup标签2, "标签2", ControlKind::kLabel, 64, 376, 208, 24, 0, "已加载：", kVisible},
};

// A borderless WS_POPUP window of 360x320; create_centred_window gives it this size, and
// on_created moves it without resizing.
constexpr vx::win::WindowSpec kWindow = {kPopupClass, "", 360, 320, WS_POPUP, 0};
// The two ids must differ, because handle routes each WM_TIMER by its id: one to page_filter_, the
// other to on_fade_step.
constexpr UINT_PTR kFilterRetryTimer = 2;
constexpr UINT_PTR kFadeTimer = 3;

class Popup {
 public:
  // The constructor copies from it; services must outlive the window, but hosts need not, since
  // hosts_ is held by value.
  struct Parameters {
    ViewerServices& services;
    const ServerHosts& hosts;
  };
  Popup(HWND window, const Parameters& parameters)
      : window_(window), services_(parameters.services), hosts_(parameters.hosts), page_filter_(window, kFilterRetryTimer) {}

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void build(const ServerHosts& hosts) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    vx::win::set_background_picture(window_, background_.load_jpeg(instance, IDR_POPUP_JPEG));
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    yellow_on_black_ = CreateSolidBrush(RGB(0, 0, 0));
    green_ = CreateSolidBrush(RGB(0, 128, 0));
    HWND frame = vx::win::find_control(window_, kPopup外形框1);
    // The page is made with the frame container as its first argument, at -11,-18 and 399x500,
    // which is larger than the frame's 376x300.
    page_ = BrowserHost::create(frame, kPopup超文本浏览框5, {-11, -18, -11 + 399, -18 + 500},
                                "http://" + hosts.banner + "/ruanjian/ad.html", false);
  }

  // The creation step: placed and shown at the fade's first step, taking no input until the
  // fade's timer has shown its last (on_fade_step); nothing here waits.
  void on_created() {
    // Disabled first so no click reaches the window before the fade ends; on_fade_step enables it.
    EnableWindow(window_, FALSE);
    RECT r;
    GetWindowRect(window_, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const Place place = popup_place(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
    SetWindowPos(window_, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Each step shown is chosen from the time elapsed since here, not from how many ticks have
    // arrived.
    fade_started_ = GetTickCount();
    set_layered_alpha(alphas_.front());
    ShowWindow(window_, SW_SHOWNA);
    SetTimer(window_, kFadeTimer, USER_TIMER_MINIMUM, nullptr);
  }

  // A tick of the fade: the step due now. After the last, the pop-up takes input and its page
  // is filtered once the page's document window is there (looked for by a timer: the pop-up
  // holds nothing up, and Wine never makes one).
  void on_fade_step() {
    // DWORD subtraction stays correct even if GetTickCount wraps, since unsigned arithmetic is
    // modulo 2^32.
    const std::size_t step = fade_step_at(GetTickCount() - fade_started_, alphas_.size());
    set_layered_alpha(alphas_[step]);
    if (step + 1 < alphas_.size()) return;
    KillTimer(window_, kFadeTimer);
    EnableWindow(window_, TRUE);
    SetWindowLongPtrA(window_, GWL_STYLE, GetWindowLongPtrA(window_, GWL_STYLE) | WS_SYSMENU);
    // The filter looks once at once and rearms kFilterRetryTimer itself until the document window
    // appears.
    page_filter_.start(page_.get());
  }

  void on_command(int id, int code) {
    if (id == kPopup图形按钮4 && code == BN_CLICKED) services_.close_window(window_);
  }

  // Returning 0 for controls it does not colour makes handle fall through to DefWindowProcA.
  LRESULT on_static_colour(HWND control, HDC dc) {
    const int id = GetDlgCtrlID(control);
    if (id == kPopup标签4) {
      SetTextColor(dc, RGB(255, 255, 0));
      SetBkColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(yellow_on_black_);
    }
    // This label is 2 pixels high and has no text, so this brush draws it as a green line.
    if (id == kPopup标签1) return reinterpret_cast<LRESULT>(green_);
    return 0;
  }

  // page_ is destroyed first, ahead of the brushes and of every member.
  ~Popup() {
    page_.reset();
    if (yellow_on_black_) DeleteObject(yellow_on_black_);
    if (green_) DeleteObject(green_);
  }

 private:
  // An alpha outside 0..255 is 255; the extended style becomes exactly WS_EX_LAYERED.
  void set_layered_alpha(int alpha) {
    if (alpha < 0 || alpha > 255) alpha = 255;
    SetWindowLongPtrA(window_, GWL_EXSTYLE, WS_EX_LAYERED);
    SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
  }

  HWND window_;
  ViewerServices& services_;
  ServerHosts hosts_;
  vx::win::ResourcePicture background_;
  std::unique_ptr<BrowserHost> page_;
  PageFilter page_filter_;
  HBRUSH yellow_on_black_ = nullptr, green_ = nullptr;
  // Built once per window; its first entry is shown on creation, and reaching its last entry ends
  // the fade.
  const std::vector<int> alphas_ = fade_in_alphas();
  DWORD fade_started_ = 0;
};

LRESULT Popup::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      build(hosts_);
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 tells Windows the background is erased; when no picture was painted, the
      // default erase runs instead.
      if (vx::win::paint_background_picture(window_, reinterpret_cast<HDC>(wparam))) return 1;
      break;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC:
      if (LRESULT brush = on_static_colour(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam)))
        return brush;
      break;
    case WM_TIMER:
      if (wparam == kFilterRetryTimer) page_filter_.on_timer();
      if (wparam == kFadeTimer) on_fade_step();
      return 0;
    // The window is destroyed only here; the close button goes through services_.close_window
    // instead.
    case kDeferredClose:
      DestroyWindow(window_);
      return 0;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

}  // namespace

HWND create_popup_window(ViewerServices& services, const ServerHosts& hosts) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  Popup::Parameters parameters{services, hosts};
  HWND window = vx::win::create_centred_window(instance, kWindow, services.hidden_owner(),
                                               vx::win::object_procedure<Popup>,
                                               LoadIconA(instance, MAKEINTRESOURCEA(IDI_VEXORA)), &parameters);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  // Runs after creation returns, so WM_CREATE has already built the controls and the page before
  // the window is placed and shown.
  vx::win::window_object<Popup>(window)->on_created();
  return window;
}

}  // namespace viewer::win
