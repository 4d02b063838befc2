// The right-button filter on a page's document window, which the browser control makes a
// moment after the page (on Windows; Wine makes none): looked for at once, then again by a
// timer of the window, at look_again_delay_ms, until it is there.
#pragma once

#include <windows.h>

#include "viewer/popup_rules.h"
#include "viewer/win/browser_host.h"

namespace viewer::win {

class PageFilter {
 public:
  // `window` owns the timer `timer_id` and hands its ticks to on_timer.
  PageFilter(HWND window, UINT_PTR timer_id) : window_(window), timer_id_(timer_id) {}
  ~PageFilter() { KillTimer(window_, timer_id_); }
  PageFilter(const PageFilter&) = delete;
  PageFilter& operator=(const PageFilter&) = delete;

  // `page` must outlive this object or the next start.
  void start(const BrowserHost* page) {
    page_ = page;
    tries_ = 0;
    look();
  }
  void on_timer() { look(); }

 private:
  void look() {
    HWND document = page_ ? find_document_window(page_->host_window()) : nullptr;
    if (document) {
      KillTimer(window_, timer_id_);
      install_right_button_filter(document);
      return;
    }
    SetTimer(window_, timer_id_, look_again_delay_ms(tries_++), nullptr);
  }

  HWND window_;
  UINT_PTR timer_id_;
  const BrowserHost* page_ = nullptr;
  int tries_ = 0;
};

}  // namespace viewer::win
