// The download routine's transport over WinINet, one session, connection and request per
// pass, closed in that order.
#pragma once

#include "updater/download.h"

namespace updater::win {

class WinInetTransport : public HttpTransport {
 public:
  std::unique_ptr<HttpResponse> get(const Text& host, int port, const Text& object, const Text& headers) override;
};

// A stalled server must not hang the updater: connect and receive time-outs, in ms.
inline constexpr unsigned long kConnectTimeoutMs = 30000;
inline constexpr unsigned long kReceiveTimeoutMs = 30000;

}  // namespace updater::win
