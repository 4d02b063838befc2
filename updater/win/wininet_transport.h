// The download routine's transport: a request of the suite's one transport per pass
// (shared/win/http_request.h), watched for stalls and for the time the download has left.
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
