#include "viewer/win/http_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

#include "viewer/url.h"

namespace viewer::win {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Opened on the first fetch and kept until the process ends; a function-local static is
// initialised once even when two workers get here together.
HINTERNET session() {
  static const HINTERNET handle = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  return handle;
}

struct Handle {
  HINTERNET value = nullptr;
  ~Handle() {
    if (value) InternetCloseHandle(value);
  }
};

}  // namespace

FetchResult http_fetch(const vx::Text& url) {
  FetchResult result;
  const std::optional<UrlParts> parts = split_url(url);
  if (!parts || !session()) return result;
  Handle connection{InternetConnectA(session(), parts->host.c_str(), static_cast<INTERNET_PORT>(parts->port),
                                     parts->user.empty() ? nullptr : parts->user.c_str(),
                                     parts->password.empty() ? nullptr : parts->password.c_str(),
                                     INTERNET_SERVICE_HTTP, 0, 0)};
  if (!connection.value) return result;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (parts->secure ? INTERNET_FLAG_SECURE : 0);
  Handle request{HttpOpenRequestA(connection.value, "GET", parts->object.c_str(), "HTTP/1.0", nullptr, nullptr, flags, 0)};
  if (!request.value) return result;
  static const char kHeaders[] = "Accept: */*\r\n";
  if (!HttpSendRequestA(request.value, kHeaders, sizeof kHeaders - 1, nullptr, 0)) return result;

  DWORD status = 0, size = sizeof status;
  if (HttpQueryInfoA(request.value, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    result.status = static_cast<int>(status);
  std::vector<std::uint8_t> piece(64 * 1024);
  DWORD got = 0;
  while (InternetReadFile(request.value, piece.data(), static_cast<DWORD>(piece.size()), &got) && got > 0)
    result.body.insert(result.body.end(), piece.begin(), piece.begin() + got);
  return result;
}

}  // namespace viewer::win
