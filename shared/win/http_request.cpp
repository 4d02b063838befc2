#include "shared/win/http_request.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "shared/abandonable_call.h"
#include "shared/win/handle.h"

namespace vx::win {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::size_t kPieceBytes = 64 * 1024;

// Opened on the first request and kept until the process ends; a function-local static is
// initialised once even when two workers get here together.
HINTERNET session() {
  static const HINTERNET handle = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return handle;
}

}  // namespace

HttpRequest::HttpRequest(const HttpTarget& target, std::chrono::milliseconds timeouts) {
  if (!session()) return;
  connection_ = InternetConnectA(session(), target.host.c_str(), static_cast<INTERNET_PORT>(target.port),
                                 target.user.empty() ? nullptr : target.user.c_str(),
                                 target.password.empty() ? nullptr : target.password.c_str(), INTERNET_SERVICE_HTTP,
                                 0, 0);
  if (!connection_) return;
  // Never from the local cache: a cached answer would be an old notice, or install an old
  // release again.
  const DWORD flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (target.secure ? INTERNET_FLAG_SECURE : 0);
  request_ = HttpOpenRequestA(connection_, "GET", target.object.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0);
  if (!request_) return;
  DWORD timeout = static_cast<DWORD>(std::clamp<long long>(timeouts.count(), 1, 0x7FFFFFFF));
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(request_, option, &timeout, sizeof timeout);
}

HttpRequest::~HttpRequest() { close(); }

bool HttpRequest::send_waiting(const vx::Text& headers) {
  return request_ && !done_ &&
         HttpSendRequestA(request_, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0) != FALSE;
}

bool HttpRequest::send(const vx::Text& headers, Deadline deadline, const std::function<bool()>& give_up) {
  if (!request_ || done_) return false;
  // The call left behind keeps the handle's value only: once this object closes it, the
  // call fails or returns in its own time.
  vx::AbandonableCall<bool> sending([request = request_, headers] {
    return HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0) != FALSE;
  });
  return sending.wait_until(deadline, give_up).value_or(false);
}

int HttpRequest::status() const {
  DWORD status = 0, size = sizeof status;
  if (!request_ || done_ ||
      !HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    return 0;
  return static_cast<int>(status);
}

void HttpRequest::close() {
  if (done_.exchange(true)) return;
  // The handles stay in place (another thread may be reading their values): done_ makes this
  // the one close, by the kit's rule for WinINet handles.
  if (request_) InternetTraits::close(request_);
  if (connection_) InternetTraits::close(connection_);
}

void HttpRequest::leave_open() { done_ = true; }

namespace {

// The fetch itself, as long as the server makes it.
FetchResult fetch_waiting(const HttpTarget& target, std::size_t cap, std::chrono::milliseconds time_limit) {
  FetchResult result;
  HttpRequest request(target, time_limit);
  static const char kHeaders[] = "Accept: */*\r\n";
  // The deadline is the caller's: this thread is the one left behind.
  if (!request.send_waiting(kHeaders)) return result;
  result.status = request.status();
  try {
    std::vector<std::uint8_t> piece(kPieceBytes);
    DWORD got = 0;
    // One byte past the cap tells a body that goes on from one that ends there.
    while (result.body.size() <= cap) {
      const std::size_t wanted = std::min(piece.size(), cap + 1 - result.body.size());
      if (!InternetReadFile(request.handle(), piece.data(), static_cast<DWORD>(wanted), &got) || got == 0) break;
      result.body.insert(result.body.end(), piece.begin(), piece.begin() + got);
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (result.body.size() > cap) {
    result.body.resize(cap);
    result.cut = true;
    request.leave_open();
  }
  return result;
}

}  // namespace

FetchResult http_fetch(const HttpTarget& target, std::size_t cap, std::chrono::milliseconds time_limit) {
  // On a thread of its own, which the caller leaves behind at the time limit.
  vx::AbandonableCall<FetchResult> fetching(
      [target, cap, time_limit] { return fetch_waiting(target, cap, time_limit); });
  return fetching.wait_until(std::chrono::steady_clock::now() + time_limit).value_or(FetchResult{});
}

}  // namespace vx::win
