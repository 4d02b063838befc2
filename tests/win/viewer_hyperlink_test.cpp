// The ticker's hyperlink control under the real pointer, in a window of this process: its
// hovered state and which address a click opens while the link moves under a pointer that
// stands still, as the ticker moves it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "protocol_standin.h"
#include "eventually.h"
#include "uidriver.h"
#include "viewer/win/hyperlink.h"

namespace {

using namespace std::chrono_literals;

LRESULT CALLBACK strip_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// A 300x120 window with the link at 10,40 (231x21), as the ticker strip holds it.
class Hyperlink : public ::testing::Test {
 protected:
  void SetUp() override {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    viewer::win::register_hyperlink_class(instance);
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = strip_procedure;
    window_class.hInstance = instance;
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = "HyperlinkTestStrip";
    RegisterClassA(&window_class);
    strip_ = CreateWindowExA(0, "HyperlinkTestStrip", "strip", WS_POPUP | WS_VISIBLE, 100, 100, 300, 120, nullptr,
                             nullptr, instance, nullptr);
    link_ = CreateWindowExA(0, viewer::win::kHyperlinkClass, "新闻新闻", WS_CHILD | WS_VISIBLE, 10, 40, 231, 21,
                            strip_, nullptr, instance, nullptr);
    ASSERT_NE(link_, nullptr);
    SetForegroundWindow(strip_);
    uidriver::wait_until([&] { return GetForegroundWindow() == strip_; });
    log_ = uidriver::fresh_temp_directory("vxhover") + "\\opened.log";
    SetEnvironmentVariableA("VEXORA_STANDIN_LOG", log_.c_str());
  }
  void TearDown() override {
    ReleaseCapture();
    DestroyWindow(strip_);
  }
  // The pair the ticker shows, set as it sets it: the address, then the caption.
  void show(const char* caption, const char* address) {
    SendMessageA(link_, viewer::win::kHyperlinkSetTarget, 1, reinterpret_cast<LPARAM>(address));
    SetWindowTextA(link_, caption);
  }
  void move_link_to(int top) {
    SetWindowPos(link_, nullptr, 10, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Whether the link's text is drawn in the hovered colour (#316AC5) on the screen, not in
  // its white.
  bool drawn_hovered() {
    UpdateWindow(link_);
    RECT r = uidriver::screen_rect(link_);
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    bool found = false;
    const auto* pixels = static_cast<const DWORD*>(bits);
    // The text is smoothed onto the dark background: its pixels run from the background
    // towards the text colour, and only the hovered colour makes them clearly blue.
    for (int i = 0; i < width * height && !found; ++i) {
      const int red = (pixels[i] >> 16) & 0xFF, blue = pixels[i] & 0xFF;
      found = blue - red >= 0x40;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return found;
  }
  // The stand-ins' log once every program a click started from `folder` has ended: a
  // click opens its address before the link has handled it, and what it started writes its
  // line before it ends.
  std::string log_when_ended(const std::string& folder) {
    uidriver::handled(link_);
    uidriver::wait_until([&] { return !uidriver::runs_in(folder); });
    return uidriver::read_file(log_);
  }

  HWND strip_ = nullptr, link_ = nullptr;
  std::string log_;
};

TEST_F(Hyperlink, LosesItsHoverWhenAnotherWindowTakesTheMouse) {
  uidriver::point_at(link_, {115, 10});
  ASSERT_EVENTUALLY(GetCapture() == link_) << "entering captures the mouse";
  EXPECT_EVENTUALLY(drawn_hovered());

  SetCapture(strip_);  // as a menu or a drag takes it, while the pointer stays on the link
  EXPECT_EVENTUALLY(!drawn_hovered()) << "still drawn as hovered";

  // Leaving and entering again is seen again.
  uidriver::point_at(strip_, {280, 100});
  ReleaseCapture();
  uidriver::point_at(link_, {115, 10});
  EXPECT_EVENTUALLY(GetCapture() == link_) << "entering no longer captures";
  EXPECT_EVENTUALLY(drawn_hovered());
}

// The ticker moves the link and changes its pair under a pointer that stands still: a click
// opens the pair whose caption is under the pointer then, and nothing when none is.
TEST_F(Hyperlink, AClickOpensOnlyThePairUnderThePointer) {
  const std::string handlers = uidriver::fresh_temp_directory("vxhandler");
  const std::string handler = handlers + "\\linkopen.exe";
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, handler.c_str(), FALSE));
  const ProtocolStandIn standin("http", handler);
  ASSERT_TRUE(standin.registered());
  show("第一条", "http://first.example/");
  const POINT pointer = {125, 50};  // over the link's middle, in the strip
  uidriver::point_at(strip_, pointer);
  ASSERT_EVENTUALLY(GetCapture() == link_);

  move_link_to(0);  // rolled up: its lower edge is above the pointer
  show("第二条", "http://second.example/");
  uidriver::click_here();
  EXPECT_EQ(log_when_ended(handlers), "") << "the click opened something";
  EXPECT_EQ(SendMessageA(link_, viewer::win::kHyperlinkIsVisited, 0, 0), 0);

  move_link_to(40);  // back under the pointer, with the next pair
  show("第三条", "http://third.example/");
  uidriver::click_here();
  ASSERT_EVENTUALLY(uidriver::exists(log_)) << "the click opened nothing";
  EXPECT_EQ(log_when_ended(handlers), "linkopen.exe|\"" + handler + "\" \"http://third.example/\"\r\n");
}

// A click on an address that is not a web address opens nothing and, as a failed open,
// takes the visited state from a link that a web address had marked.
TEST_F(Hyperlink, AnAddressThatIsNoWebAddressOpensNothingAndClearsTheVisitedState) {
  const std::string folder = uidriver::fresh_temp_directory("vxrefused");
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (folder + "\\browser.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (folder + "\\prog.exe").c_str(), FALSE));
  const ProtocolStandIn browser("http", folder + "\\browser.exe");
  ASSERT_TRUE(browser.registered());
  const std::string opened = "browser.exe|\"" + folder + "\\browser.exe\" \"http://first.example/\"\r\n";
  uidriver::point_at(link_, {115, 10});
  ASSERT_EVENTUALLY(GetCapture() == link_);

  show("第一条", "http://first.example/");
  uidriver::click_here();
  ASSERT_EVENTUALLY_EQ(uidriver::read_file(log_), opened);
  EXPECT_NE(SendMessageA(link_, viewer::win::kHyperlinkIsVisited, 0, 0), 0);

  show("第二条", (folder + "\\prog.exe").c_str());
  uidriver::click_here();
  EXPECT_EVENTUALLY(SendMessageA(link_, viewer::win::kHyperlinkIsVisited, 0, 0) == 0) << "still visited";

  // The same web address again: its line is the second, nothing came between.
  show("第三条", "http://first.example/");
  uidriver::click_here();
  EXPECT_EVENTUALLY_EQ(uidriver::read_file(log_), opened + opened);
  EXPECT_EQ(log_when_ended(folder), opened + opened);
}

}  // namespace
