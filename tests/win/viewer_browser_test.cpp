// The viewer's browser control host, document-window search and right-button filter, on
// windows the test makes itself.
#include <gtest/gtest.h>
#include <windows.h>
#include <exdispid.h>
#include <ole2.h>
#include <olectl.h>

#include "shared/win/window_settings.h"
#include "suite_loop.h"
#include "eventually.h"
#include "uidriver.h"
#include "viewer/win/browser_host.h"

namespace {

using namespace std::chrono_literals;
using viewer::win::BrowserHost;

// Handles no message itself, so windows made by make_window behave as the system's defaults.
LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// A repeat registration of the same name fails unchecked, and the window is then made from the
// class already registered. The window is 600 by 400: a visible child when a parent is given,
// otherwise a visible top-level overlapped window.
HWND make_window(const char* class_name, HWND parent) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = plain_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassA(&window_class);
  DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  return CreateWindowExA(0, class_name, "", style, 0, 0, 600, 400, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Each test runs between OleInitialize and OleUninitialize on its own thread, which is why every
// test resets its hosts before returning.
class Ole : public ::testing::Test {
 protected:
  void SetUp() override { OleInitialize(nullptr); }
  void TearDown() override { OleUninitialize(); }
};

// Raises NewWindow2 on every sink connected to the control's events; whether it was cancelled.
bool new_window_cancelled(BrowserHost& host) {
  // The pointers start null so that only interfaces actually obtained are released below. A
  // failure at any step skips straight to those releases, and cancel stays false.
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  IEnumConnections* connections = nullptr;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  if (SUCCEEDED(host.browser()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
      SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) &&
      SUCCEEDED(point->EnumConnections(&connections))) {
    CONNECTDATA connection;
    // Each enumerated connection carries a reference on pUnk. It is released whether or not that
    // sink answers IDispatch.
    while (connections->Next(1, &connection, nullptr) == S_OK) {
      IDispatch* sink = nullptr;
      if (SUCCEEDED(connection.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)))) {
        IDispatch* new_browser = nullptr;
        // IDispatch takes arguments in reverse order, so index 0 is NewWindow2's last parameter,
        // the by-reference Cancel flag. Index 1 is the out pointer for a new browser.
        VARIANTARG arguments[2];
        arguments[0].vt = VT_BYREF | VT_BOOL;
        arguments[0].pboolVal = &cancel;
        arguments[1].vt = VT_BYREF | VT_DISPATCH;
        arguments[1].ppdispVal = &new_browser;
        DISPPARAMS parameters = {arguments, nullptr, 2, 0};
        // The result of Invoke is ignored. Only what a sink writes through the shared cancel flag
        // counts, so the last sink to write it decides the answer.
        sink->Invoke(DISPID_NEWWINDOW2, IID_NULL, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
        sink->Release();
      }
      connection.pUnk->Release();
    }
  }
  if (connections) connections->Release();
  if (point) point->Release();
  if (container) container->Release();
  return cancel == VARIANT_TRUE;
}

TEST_F(Ole, TheControlNavigatesWhereItIsTold) {
  HWND window = make_window("VexoraBrowserTest", nullptr);
  // The host is made on the test's own window with id 1, a 500 by 300 rectangle, an empty string
  // and true.
  auto pane = BrowserHost::create(window, 1, {0, 0, 500, 300}, "", true);
  ASSERT_NE(pane, nullptr) << "the web-browser control could not be created";
  // The control's host window must be a direct child of the window made above.
  EXPECT_EQ(uidriver::class_name(GetParent(pane->host_window())), "VexoraBrowserTest");
  // Each address must come back from location exactly as given. Navigation completes after
  // navigate returns, so the check is made eventually rather than at once.
  for (const char* address : {"http://channel.example:81/tv/", "http://content.example/cmp/"}) {
    pane->navigate(address);
    EXPECT_EVENTUALLY_EQ(pane->location(), address);
  }
  pane->navigate("C:\\Program Files\\TV/sk/mb.ht");
  // The control canonicalises a local path into a file address with backslashes.
  EXPECT_EVENTUALLY(pane->location().find("sk\\mb.ht") != std::string::npos) << pane->location();
  // The pane is released before its parent window is destroyed and before the fixture
  // uninitialises OLE.
  pane.reset();
  DestroyWindow(window);
}

TEST_F(Ole, ThePaneRefusesNewWindowsAndTheBannerDoesNot) {
  HWND window = make_window("VexoraBrowserTest", nullptr);
  auto pane = BrowserHost::create(window, 1, {0, 0, 400, 300}, "", true);
  // The two hosts differ only in id, rectangle and last flag. The one made with true must cancel
  // NewWindow2, and the one made with false must leave cancel false.
  auto banner = BrowserHost::create(window, 2, {0, 300, 400, 380}, "", false);
  ASSERT_TRUE(pane && banner);
  EXPECT_TRUE(new_window_cancelled(*pane));
  EXPECT_FALSE(new_window_cancelled(*banner));
  pane.reset();
  banner.reset();
  DestroyWindow(window);
}

// The document window is expected three class levels down: Shell Embedding, then Shell DocObject
// View, then Internet Explorer_Server. Until the third level exists the search yields null, and
// starting one level too low, at the embedding, also yields null.
TEST(DocumentWindow, FoundThroughTheThreeClassesOnly) {
  HWND host = make_window("VexoraSearchHost", nullptr);
  HWND embedding = make_window("Shell Embedding", host);
  HWND view = make_window("Shell DocObject View", embedding);
  EXPECT_EQ(viewer::win::find_document_window(host), nullptr) << "a missing link yields none";
  HWND document = make_window("Internet Explorer_Server", view);
  EXPECT_EQ(viewer::win::find_document_window(host), document);
  EXPECT_EQ(viewer::win::find_document_window(embedding), nullptr);
  // Destroying the top window also destroys all the children made under it.
  DestroyWindow(host);
}

// The static pointer is set by WM_APP from lparam; before that, nothing is counted. Every message
// from WM_MOUSEFIRST to WM_MOUSELAST adds one, and WM_LBUTTONDOWN returns 42 so a passed message's
// result can be recognised.
LRESULT CALLBACK counting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  static int* count = nullptr;
  if (message == WM_APP) count = reinterpret_cast<int*>(lparam);
  else if (count && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ++*count;
  if (message == WM_LBUTTONDOWN) return 42;
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(RightButtonFilter, SwallowsTheRightButtonAndPassesTheRest) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = counting_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VexoraFilterTest";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "VexoraFilterTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  int seen = 0;
  SendMessageA(window, WM_APP, 0, reinterpret_cast<LPARAM>(&seen));
  // The filter is installed after WM_APP so that the message setting the counter reaches the
  // procedure unfiltered.
  viewer::win::install_right_button_filter(window);
  // Right-button down and up come back as 0 and are never counted.
  EXPECT_EQ(SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3)), 0);
  EXPECT_EQ(SendMessageA(window, WM_RBUTTONUP, 0, MAKELPARAM(3, 3)), 0);
  EXPECT_EQ(seen, 0) << "the right button never reaches the page";
  EXPECT_EQ(SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3)), 42) << "its result comes back";
  SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
  SendMessageA(window, WM_RBUTTONDBLCLK, 0, MAKELPARAM(4, 4));
  // The three counted messages are the left-button down, the mouse move and the right
  // double-click, which the filter lets through.
  EXPECT_EQ(seen, 3);
  DestroyWindow(window);
}

// Esc and the page. The page's in-place active object is a stand-in: Wine's control has no
// page that takes keys. It names itself to the control's frame, as a page does when it
// becomes UI-active, and takes Esc or not.
class StandInPage final : public IOleInPlaceActiveObject {
 public:
  // takes is the answer TranslateAccelerator gives, and offered counts the Esc key-downs it was
  // handed.
  bool takes = false;
  int offered = 0;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceActiveObject) {
      *object = static_cast<IOleInPlaceActiveObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object lives on the test's stack and must never delete
  // itself. It is therefore unnamed from the frame before it goes out of scope.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = nullptr;
    return E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // S_OK reports the key as used and S_FALSE as not used. Only Esc key-downs are counted, whatever
  // the answer.
  STDMETHODIMP TranslateAccelerator(LPMSG message) override {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) ++offered;
    return takes ? S_OK : S_FALSE;
  }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
};

// The page names itself (or, with null, no longer) to the control's in-place frame.
void set_active_page(BrowserHost& host, IOleInPlaceActiveObject* page) {
  // The path runs from the control to the client site the host gave it, then on to that site's
  // in-place frame. An ASSERT failing here returns from this helper only.
  IOleObject* object = nullptr;
  IOleClientSite* site = nullptr;
  IOleInPlaceFrame* frame = nullptr;
  ASSERT_TRUE(SUCCEEDED(host.browser()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))));
  ASSERT_TRUE(SUCCEEDED(object->GetClientSite(&site)) && site);
  ASSERT_TRUE(SUCCEEDED(site->QueryInterface(IID_IOleInPlaceFrame, reinterpret_cast<void**>(&frame))));
  frame->SetActiveObject(page, nullptr);
  frame->Release();
  site->Release();
  object->Release();
}

// WM_CLOSE only sets a "closed" property and returns 0 without calling DefWindowProcA, so the
// window survives and the case can read the mark afterwards.
LRESULT CALLBACK close_noting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    SetPropA(window, "closed", window);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(Ole, EscClosesTheWindowUnlessThePageTakesIt) {
  struct Case {
    const char* what;
    bool page_named;   // the stand-in page is the control's active object
    bool page_takes;   // it uses Esc
    bool focus_in_pane;
    bool closes;
  };
  // In the second case the page is offered Esc once and answers S_FALSE, so the window closes. In
  // the last case the focus is on the edit, so the page is never offered Esc (offered stays 0) and
  // the window closes even though the page would take it.
  const Case cases[] = {
      {"the page takes Esc", true, true, true, false},
      {"the page lets Esc go", true, false, true, true},
      {"the control's own object, with no page that takes keys", false, false, true, true},
      {"the focus is outside the pane", true, true, false, true},
  };
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = close_noting_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VexoraEscPageTest";
  RegisterClassA(&window_class);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = CreateWindowExA(0, "VexoraEscPageTest", "esc", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    vx::win::apply_window_settings(window, {true, false});
    HWND outside = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 310, 200, 20, window, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    auto pane = BrowserHost::create(window, 1, {0, 0, 500, 300}, "", true);
    ASSERT_NE(pane, nullptr);
    StandInPage page;
    page.takes = c.page_takes;
    if (c.page_named) set_active_page(*pane, &page);
    SetForegroundWindow(window);
    // Waits until the window is in the foreground so the key press is delivered to it.
    uidriver::wait_until([&] { return GetForegroundWindow() == window; });
    SetFocus(c.focus_in_pane ? pane->host_window() : outside);
    press_escape_through_the_loop();
    EXPECT_EQ(GetPropA(window, "closed") != nullptr, c.closes);
    if (c.page_named) {
      EXPECT_EQ(page.offered, c.focus_in_pane ? 1 : 0) << "the page is offered Esc only with the focus";
      // The page is unnamed while the pane still exists and before the page leaves scope.
      set_active_page(*pane, nullptr);
    }
    pane.reset();
    // Each case gets a fresh window; the property is removed before the window is destroyed.
    RemovePropA(window, "closed");
    DestroyWindow(window);
  }
}

}  // namespace
