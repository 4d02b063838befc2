#include "viewer/win/http_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "shared/abandonable_call.h"
#include "viewer/limits.h"
#include "viewer/url.h"

namespace viewer::win {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Opened on the first fetch and kept until the process ends; a function-local static is
// initialised once even when two workers get here together. The user's proxy settings are
// the session's, as they are the updater's: behind a proxy the viewer sees its servers too.
HINTERNET session() {
  static const HINTERNET handle = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return handle;
}

// The request's own time-outs, the fetch's time limit: a request left behind at the limit
// ends by itself in most cases (under Wine a receive time-out expires only when nothing
// arrives for that long).
void set_timeouts(HINTERNET request) {
  DWORD timeout = static_cast<DWORD>(std::chrono::milliseconds(kFetchTimeLimit).count());
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(request, option, &timeout, sizeof timeout);
}

struct Handle {
  HINTERNET value = nullptr;
  ~Handle() {
    if (value) InternetCloseHandle(value);
  }
};

// Closes a request given up past the cap, and its connection, on a thread of their own:
// closing a request whose body goes on makes Wine's WinINet read the rest of it first (a
// 50 MB body in about a minute), which the caller, who has its bytes, must not wait for.
void close_in_background(Handle& request, Handle& connection) {
  try {
    std::thread([given_up = request.value, its_connection = connection.value] {
      InternetCloseHandle(given_up);
      InternetCloseHandle(its_connection);
    }).detach();
    request.value = connection.value = nullptr;
  } catch (const std::system_error&) {
    // No thread to be had: closed here, the caller waits.
  }
}

// The fetch itself, as long as the server makes it.
FetchResult fetch_waiting(const vx::Text& url, std::size_t cap) {
  FetchResult result;
  const std::optional<UrlParts> parts = split_url(url);
  if (!parts || !session()) return result;
  Handle connection{InternetConnectA(session(), parts->host.c_str(), static_cast<INTERNET_PORT>(parts->port),
                                     parts->user.empty() ? nullptr : parts->user.c_str(),
                                     parts->password.empty() ? nullptr : parts->password.c_str(),
                                     INTERNET_SERVICE_HTTP, 0, 0)};
  if (!connection.value) return result;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (parts->secure ? INTERNET_FLAG_SECURE : 0);
  Handle request{HttpOpenRequestA(connection.value, "GET", parts->object.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0)};
  if (!request.value) return result;
  set_timeouts(request.value);
  static const char kHeaders[] = "Accept: */*\r\n";
  if (!HttpSendRequestA(request.value, kHeaders, sizeof kHeaders - 1, nullptr, 0)) return result;

  DWORD status = 0, size = sizeof status;
  if (HttpQueryInfoA(request.value, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    result.status = static_cast<int>(status);
  try {
    std::vector<std::uint8_t> piece(kPieceBytes);
    DWORD got = 0;
    // One byte past the cap tells a body that goes on from one that ends there.
    while (result.body.size() <= cap) {
      const std::size_t wanted = std::min(piece.size(), cap + 1 - result.body.size());
      if (!InternetReadFile(request.value, piece.data(), static_cast<DWORD>(wanted), &got) || got == 0) break;
      result.body.insert(result.body.end(), piece.begin(), piece.begin() + got);
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (result.body.size() > cap) {
    result.body.resize(cap);
    result.cut = true;
    close_in_background(request, connection);
  }
  return result;
}

}  // namespace

FetchResult http_fetch(const vx::Text& url, std::size_t cap) {
  // On a thread of its own, which the worker leaves behind at the time limit.
  vx::AbandonableCall<FetchResult> fetching([url, cap] { return fetch_waiting(url, cap); });
  return fetching.wait_until(std::chrono::steady_clock::now() + kFetchTimeLimit).value_or(FetchResult{});
}

}  // namespace viewer::win
