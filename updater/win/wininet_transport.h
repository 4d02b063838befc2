// The download routine's transport over WinINet, one session, connection and request per
// pass, closed in that order.
#pragma once

#include <chrono>

#include "updater/download.h"
#include "updater/stall_watchdog.h"

namespace updater::win {

class WinInetTransport : public HttpTransport {
 public:
  // A request that makes too little progress for `stall_period` (connecting, sending it,
  // waiting for its headers, or less than kStallMinBytes of its body), or whose time is up,
  // is ended: the waiting call fails, and the routine resumes or gives up by its rules.
  explicit WinInetTransport(std::chrono::milliseconds stall_period = kStallTimeout) : stall_period_(stall_period) {}
  std::unique_ptr<HttpResponse> get(const Text& host, int port, const Text& object, const Text& headers,
                                    std::int64_t seconds) override;

 private:
  std::chrono::milliseconds stall_period_;
};

}  // namespace updater::win
