#include "updater/win/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>

namespace updater::win {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

void set_timeouts(HINTERNET handle, std::chrono::milliseconds period) {
  DWORD timeout = static_cast<DWORD>(std::min<long long>(period.count(), 0x7FFFFFFF));
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(handle, option, &timeout, sizeof timeout);
}

// Owns the three handles of a pass, and bounds every wait of its request twice over, with
// the same period (and the watchdog by the time the whole download has left). The request's own time-outs: Wine honours those set on the request
// handle (not the session's), and a blocked HttpSendRequestA or InternetReadFile then fails.
// A watchdog that closes the request and the connection from its own thread: on Windows
// that ends a blocked call where a time-out does not; Wine lets the call run on until its
// time-out. Once the watchdog has acted, no call touches those handles again.
class WinInetResponse : public HttpResponse {
 public:
  WinInetResponse(HINTERNET session, HINTERNET connection, HINTERNET request, std::chrono::milliseconds stall_period)
      : session_(session),
        connection_(connection),
        request_(request),
        watchdog_(std::make_unique<StallWatchdog>(stall_period, [this] { end_request(); })) {}
  ~WinInetResponse() override {
    watchdog_.reset();  // its thread has ended: nothing else closes the handles now
    if (!ended_) end_request();
    if (session_) InternetCloseHandle(session_);
  }

  void send(const Text& headers) {
    if (request_ && !watchdog_->fired())
      HttpSendRequestA(request_, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0);
    watchdog_->progress();
  }
  Text status_code_text() override { return query(HTTP_QUERY_STATUS_CODE); }
  Text content_length_text() override { return query(HTTP_QUERY_CONTENT_LENGTH); }
  Text content_range_text() override { return query(HTTP_QUERY_CONTENT_RANGE); }
  // A synchronous InternetReadFile waits until it has filled what it was asked for, so a
  // server that feeds a byte at a time would hold it (and under Wine, where closing the
  // handle does not wake it, for good; IRF_NO_WAIT does not change that there). It is asked
  // only for what has arrived: the wait is InternetQueryDataAvailable's, which returns with
  // the first byte, and the watchdog's verdict is heard after each read. Reads are then as
  // large as what has arrived (under Wine at most its 8 KiB buffer): 64 MiB from loopback
  // took 0.55 s instead of 0.2 s, far beyond any user's link either way.
  ReadResult read(std::uint8_t* buffer, std::size_t size) override {
    DWORD available = 0, n = 0;
    if (!request_ || watchdog_->fired() || !InternetQueryDataAvailable(request_, &available, 0, 0) ||
        watchdog_->fired())
      return {0, true};
    // TRUE with 0 bytes is the end of the data; FALSE is a read that broke off.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::max<DWORD>(available, 1)));
    if (!InternetReadFile(request_, buffer, asked, &n) || watchdog_->fired()) return {0, true};
    watchdog_->arrived(n);
    return {n, false};
  }
  void end_within(std::int64_t seconds) override {
    watchdog_->end_within(std::chrono::seconds(std::max<std::int64_t>(seconds, 0)));
  }

 private:
  // A buffer of spaces: a header that cannot be read, or does not fit, leaves the spaces,
  // which read as no number.
  Text query(DWORD what) {
    char buffer[kHeaderBufferSize + 1];
    FillMemory(buffer, kHeaderBufferSize, ' ');
    buffer[kHeaderBufferSize] = '\0';
    DWORD length = kHeaderBufferSize;
    if (request_ && !watchdog_->fired() && !HttpQueryInfoA(request_, what, buffer, &length, nullptr)) {
      FillMemory(buffer, kHeaderBufferSize, ' ');
      buffer[kHeaderBufferSize] = '\0';
    }
    return Text(buffer);
  }
  void end_request() {
    ended_ = true;
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
  }

  const HINTERNET session_, connection_, request_;
  bool ended_ = false;  // the request and the connection are closed
  std::unique_ptr<StallWatchdog> watchdog_;
};

}  // namespace

std::unique_ptr<HttpResponse> WinInetTransport::get(const Text& host, int port, const Text& object,
                                                    const Text& headers, std::int64_t seconds) {
  HINTERNET session = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
  if (session) set_timeouts(session, stall_period_);
  HINTERNET connection = session ? InternetConnectA(session, host.c_str(), static_cast<INTERNET_PORT>(port), "", "",
                                                    INTERNET_SERVICE_HTTP, 0, 0)
                                 : nullptr;
  // Never from the local cache: a cached archive would install an old version again.
  HINTERNET request = connection ? HttpOpenRequestA(connection, "GET", object.c_str(), "HTTP/1.1", "", nullptr,
                                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                 : nullptr;
  // Under Wine only these time-outs end a blocked call: no longer than the time left.
  if (request) set_timeouts(request, std::min(stall_period_, std::chrono::milliseconds(std::max<std::int64_t>(seconds, 1) * 1000)));
  auto response = std::make_unique<WinInetResponse>(session, connection, request, stall_period_);
  response->end_within(seconds);
  response->send(headers);
  return response;
}

}  // namespace updater::win
