/*
 * Creates the viewer's two small windows. The message board is a borderless window with a picture
 * background, a message split across transparent labels and a close button; a Board object
 * attached to the window handles its messages. The line notice is a captioned window with one
 * centred label and a plain procedure that keeps no state. Both destroy themselves on
 * kDeferredClose.
 */
#include "viewer/win/small_windows.h"

#include "shared/win/picture.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "viewer/win/resource.h"

namespace viewer::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::kBlackText;
using vx::win::kVisible;

// Used only by the last label, the slogan.
constexpr vx::win::FontSpec kSloganFont = {"时尚中黑简体", 20, true};

// One message broken over several labels; three of them end in a space.
constexpr ControlSpec kBoardControls[] = {
    {kBoard透明标签1, "透明标签1", ControlKind::kTransparentLabel, 88, 97, 264, 51, 0, "因为不可避免的因素,留言板暂时关闭中,", kVisible | kBlackText},
    {kBoard透明标签2, "透明标签2", ControlKind::kTransparentLabel, 55, 120, 296, 51, 0, "这种因素Vexora是没办法解决的,但用户反馈,Vexora近期恢复", kVisible | kBlackText},
    {kBoard透明标签3, "透明标签3", ControlKind::kTransparentLabel, 56, 144, 288, 51, 0, "我算了算,Vexora运行了四年了,哎我真的没想到我居然坚 ", kVisible | kBlackText},
    {kBoard透明标签4, "透明标签4", ControlKind::kTransparentLabel, 56, 176, 288, 24, 0, "持了这么久,四年了Vexora经历了很多事情,很多我不想发 ", kVisible | kBlackText},
    {kBoard透明标签5, "透明标签5", ControlKind::kTransparentLabel, 56, 200, 288, 24, 0, "生的事,希望大家多多支持Vexora吧Vexora介绍给您身边的 ", kVisible | kBlackText},
    {kBoard透明标签6, "透明标签6", ControlKind::kTransparentLabel, 56, 224, 80, 24, 0, "好友。", kVisible | kBlackText},
    {kBoard透明标签7, "透明标签7", ControlKind::kTransparentLabel, 152, 272, 176, 24, 0, "Vexora将一直免费下去,永不放弃", kVisible | kBlackText},
    {kBoard透明标签8, "透明标签8", ControlKind::kTransparentLabel, 50, 316, 311, 32, 0, "Vexora网视  永不放弃  永不服输", kVisible | vx::win::kTealText, &kSloganFont},
    {kBoard图形按钮4, "图形按钮4", ControlKind::kPictureButton, 333, 3, 40, 20, 0, "", kVisible, nullptr, IDB_CLOSE, 3},
};

constexpr ControlSpec kNoticeControls[] = {
    {kNotice标签1, "标签1", ControlKind::kLabel, 1, 1, 120, 40, 0, "线路选择成功", kVisible | vx::win::kCentred},
};

// Borderless 404x392 window with no caption, so the picture button at 333,3 is its close control.
constexpr vx::win::WindowSpec kBoardWindow = {kMessageBoardClass, kMessageBoardTitle, 404, 392, WS_POPUP, 0};
// Unlike the board, it has a caption and system menu; its close box sends WM_CLOSE, which
// notice_procedure passes to DefWindowProcA, and that destroys the window.
constexpr vx::win::WindowSpec kNoticeWindow = {kLineNoticeClass, kLineNoticeTitle, 132, 77,
                                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0};

// The message board: its picture, its close button.
class Board {
 public:
  struct Parameters {
    ViewerServices& services;
  };
  Board(HWND window, const Parameters& parameters) : window_(window), services_(parameters.services) {}

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      // The background is loaded before the controls are built; background_ keeps the picture
      // alive for the window's whole life.
      case WM_CREATE: {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        vx::win::set_background_picture(window_, background_.load_jpeg(instance, IDR_MESSAGE_BOARD_JPEG));
        vx::win::build_controls(window_, kBoardControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        return 0;
      }
      // Returns 1 only when the picture was painted; otherwise the default erase runs.
      case WM_ERASEBKGND:
        if (vx::win::paint_background_picture(window_, reinterpret_cast<HDC>(wparam))) return 1;
        break;
      // Only a click on the close button acts; every other command is swallowed with 0.
      case WM_COMMAND:
        if (LOWORD(wparam) == kBoard图形按钮4 && HIWORD(wparam) == BN_CLICKED) services_.close_window(window_);
        return 0;
      // The board is destroyed only on this message; the close button asks services_ to close it.
      case kDeferredClose:
        DestroyWindow(window_);
        return 0;
    }
    return DefWindowProcA(window_, message, wparam, lparam);
  }

 private:
  HWND window_;
  ViewerServices& services_;
  vx::win::ResourcePicture background_;
};

// It has no per-window object, so create_line_notice builds the label after creation instead of on
// WM_CREATE.
LRESULT CALLBACK notice_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDeferredClose) {
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

HWND create_message_board(ViewerServices& services) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  Board::Parameters parameters{services};
  // Owned by the hidden owner window: no taskbar button.
  HWND window = vx::win::create_centred_window(instance, kBoardWindow, services.hidden_owner(),
                                               vx::win::object_procedure<Board>,
                                               LoadIconA(instance, MAKEINTRESOURCEA(IDI_VEXORA)), &parameters);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  return window;
}

HWND create_line_notice(ViewerServices&) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Created with no owner, unlike the board, and with no creation parameters.
  HWND window = vx::win::create_centred_window(instance, kNoticeWindow, nullptr, notice_procedure,
                                               LoadIconA(instance, MAKEINTRESOURCEA(IDI_VEXORA)), nullptr);
  if (!window) return nullptr;
  // Built here, since the procedure ignores WM_CREATE, using the stock GUI font like the board.
  vx::win::build_controls(window, kNoticeControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  vx::win::apply_window_settings(window, {true, false});
  return window;
}

}  // namespace viewer::win
