#include "viewer/win/popup_window.h"

#include <memory>

#include "shared/win/picture.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "viewer/popup_rules.h"
#include "viewer/win/browser_host.h"
#include "viewer/win/resource.h"

namespace viewer::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::kVisible;

// The last five controls lie wholly or mostly outside the 360x320 window.
constexpr ControlSpec kControls[] = {
    {kPopup外形框1, "外形框1", ControlKind::kContainer, -1, 24, 376, 300, 0, "", kVisible},
    {kPopup标签4, "标签4", ControlKind::kLabel, 2, 3, 150, 19, 0, "Vexora推荐↓您最新关注的信息", kVisible},
    {kPopup标签1, "标签1", ControlKind::kLabel, 0, 19, 359, 2, 0, "", kVisible},
    {kPopup图形按钮4, "图形按钮4", ControlKind::kPictureButton, 321, -1, 40, 20, 0, "", kVisible, nullptr, IDB_CLOSE, 3},
    {kPopup滑块条2, "滑块条2", ControlKind::kSlider, 64, 304, 152, 32, 0, "", kVisible},
    {kPopup按钮1, "按钮1", ControlKind::kPushButton, 64, 492, 80, 32, 0, "暂停\\继续", kVisible},
    {kPopup标签3, "标签3", ControlKind::kLabel, 64, 429, 208, 24, 0, "时间：", kVisible},
    {kPopup标签2, "标签2", ControlKind::kLabel, 64, 376, 208, 24, 0, "已加载：", kVisible},
};

constexpr vx::win::WindowSpec kWindow = {kPopupClass, "", 360, 320, WS_POPUP, 0};
constexpr UINT_PTR kFilterRetryTimer = 2;

class Popup {
 public:
  Popup(HWND window, ViewerServices& services) : window_(window), services_(services) {}

  void build(const ServerHosts& hosts) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    vx::win::set_background_picture(window_, background_.load_jpeg(instance, IDR_POPUP_JPEG));
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    yellow_on_black_ = CreateSolidBrush(RGB(0, 0, 0));
    green_ = CreateSolidBrush(RGB(0, 128, 0));
    HWND frame = vx::win::find_control(window_, kPopup外形框1);
    page_ = BrowserHost::create(frame, kPopup超文本浏览框5, {-11, -18, -11 + 399, -18 + 500},
                                "http://" + hosts.banner + "/ruanjian/ad.html", false);
  }

  // The creation step: placed, faded in while taking no input, then the page filtered. The
  // fade handles messages between its steps, and a close handled there destroys the window
  // and this object with it: false then, and nothing of the object is touched any more.
  bool on_created() {
    EnableWindow(window_, FALSE);
    RECT r;
    GetWindowRect(window_, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const Place place = popup_place(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
    SetWindowPos(window_, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int alpha : fade_in_alphas()) {
      set_layered_alpha(alpha);
      ShowWindow(window_, SW_SHOWNA);
      if (!wait_with_events(2)) return false;
    }
    EnableWindow(window_, TRUE);
    SetWindowLongPtrA(window_, GWL_STYLE, GetWindowLongPtrA(window_, GWL_STYLE) + WS_SYSMENU);
    // The page's document window is not waited for: the retry timer filters it once it is
    // there, so the pop-up holds nothing up (Wine never makes one).
    if (!try_install_filter()) SetTimer(window_, kFilterRetryTimer, kPopupFilterRetryMs, nullptr);
    return true;
  }

  void on_retry_filter() {
    if (try_install_filter()) KillTimer(window_, kFilterRetryTimer);
  }

  void on_command(int id, int code) {
    if (id == kPopup图形按钮4 && code == BN_CLICKED) services_.close_window(window_);
  }

  LRESULT on_static_colour(HWND control, HDC dc) {
    const int id = GetDlgCtrlID(control);
    if (id == kPopup标签4) {
      SetTextColor(dc, RGB(255, 255, 0));
      SetBkColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(yellow_on_black_);
    }
    if (id == kPopup标签1) return reinterpret_cast<LRESULT>(green_);
    return 0;
  }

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

  // Handles the pending messages until the time has passed, waiting for messages rather
  // than spinning on the tick count. False when the window was destroyed meanwhile.
  bool wait_with_events(DWORD milliseconds) {
    const HWND window = window_;
    ViewerServices& services = services_;
    const DWORD start = GetTickCount();
    for (;;) {
      services.process_pending_events();
      if (!vx::win::window_object_alive(window, this)) return false;
      const DWORD passed = GetTickCount() - start;
      if (passed > milliseconds) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - passed + 1, QS_ALLINPUT);
    }
  }

  bool try_install_filter() {
    HWND document = page_ ? find_document_window(page_->host_window()) : nullptr;
    if (!document) return false;
    install_right_button_filter(document);
    return true;
  }

  HWND window_;
  ViewerServices& services_;
  vx::win::ResourcePicture background_;
  std::unique_ptr<BrowserHost> page_;
  HBRUSH yellow_on_black_ = nullptr, green_ = nullptr;
};

struct CreateParameters {
  ViewerServices& services;
  const ServerHosts& hosts;
};

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = vx::win::window_object<Popup>(window);
  switch (message) {
    case WM_CREATE: {
      auto& parameters = vx::win::creation_parameter<CreateParameters>(lparam);
      self = vx::win::attach_window_object(window, new Popup(window, parameters.services));
      self->build(parameters.hosts);
      return 0;
    }
    case WM_ERASEBKGND:
      if (vx::win::paint_background_picture(window, reinterpret_cast<HDC>(wparam))) return 1;
      break;
    case WM_COMMAND:
      if (self) self->on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC:
      if (self) {
        if (LRESULT brush = self->on_static_colour(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam)))
          return brush;
      }
      break;
    case WM_TIMER:
      if (self && wparam == kFilterRetryTimer) self->on_retry_filter();
      return 0;
    case kDeferredClose:
      DestroyWindow(window);
      return 0;
    case WM_NCDESTROY:
      delete vx::win::detach_window_object<Popup>(window);
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

HWND create_popup_window(ViewerServices& services, const ServerHosts& hosts) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  CreateParameters parameters{services, hosts};
  HWND window = vx::win::create_centred_window(instance, kWindow, services.hidden_owner(), procedure,
                                               LoadIconA(instance, MAKEINTRESOURCEA(IDI_VEXORA)), &parameters);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  if (!vx::win::window_object<Popup>(window)->on_created()) return nullptr;
  return window;
}

}  // namespace viewer::win
