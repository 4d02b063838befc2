// The system web-browser control as an in-place OLE object in a white host window, with a
// client site and in-place site of our own and, where asked for, an event sink that lets
// navigations through and refuses new browser windows.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <wrl/client.h>

#include <memory>

#include "shared/text.h"

namespace viewer::win {

// Lets the browser controls of this program render pages with the system's current engine
// instead of the legacy mode a hosted control gets by default: the browser-emulation
// feature for the program's file name in the current user's settings. Must run before the
// first control is created.
void use_current_browser_engine();

class BrowserHost {
 public:
  // Creates the control at the place in `parent`, with text zoom 2, offline and silent off,
  // and navigates to `address` ("about:blank" when empty). With `refuse_new_windows` the
  // control's events are taken: BeforeNavigate2 allowed, NewWindow2 cancelled.
  // Null when the control cannot be created.
  static std::unique_ptr<BrowserHost> create(HWND parent, int id, RECT place, const vx::Text& address,
                                             bool refuse_new_windows);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Navigates with no flags, frame, post data or headers; empty means "about:blank".
  void navigate(const vx::Text& address);
  // The address the control reports (as the control canonicalised it), GBK.
  vx::Text location() const;
  HWND host_window() const { return host_; }
  IWebBrowser2* browser() const { return browser_.Get(); }

 private:
  BrowserHost() = default;
  class Site;
  class EventSink;

  HWND host_ = nullptr;
  Site* site_ = nullptr;
  Microsoft::WRL::ComPtr<IOleObject> object_;
  Microsoft::WRL::ComPtr<IWebBrowser2> browser_;
  Microsoft::WRL::ComPtr<IConnectionPoint> events_;
  EventSink* sink_ = nullptr;
  DWORD cookie_ = 0;
};

// The browser's document window: host > "Shell Embedding" > "Shell DocObject View" >
// "Internet Explorer_Server"; null when a link is missing.
HWND find_document_window(HWND host);

// The right-button filter: swallows WM_RBUTTONDOWN and WM_RBUTTONUP and passes every other
// message to the window's previous procedure, which it keeps on the window itself.
void install_right_button_filter(HWND window);

}  // namespace viewer::win
