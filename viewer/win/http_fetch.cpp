#include "viewer/win/http_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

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

FetchResult http_fetch(const vx::Text& whole_url) {
  FetchResult result;
  const vx::Text url = whole_url.substr(0, whole_url.find('#'));
  if (url.empty() || !session()) return result;

  char host[256] = {}, user[256] = {}, password[256] = {}, path[4096] = {}, extra[4096] = {};
  URL_COMPONENTSA parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUserName = user;
  parts.dwUserNameLength = sizeof user;
  parts.lpszPassword = password;
  parts.dwPasswordLength = sizeof password;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return result;

  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  Handle connection{InternetConnectA(session(), host, parts.nPort, user[0] ? user : nullptr,
                                     password[0] ? password : nullptr, INTERNET_SERVICE_HTTP, 0, 0)};
  if (!connection.value) return result;
  const vx::Text object = vx::Text(path[0] ? path : "/") + extra;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (secure ? INTERNET_FLAG_SECURE : 0);
  Handle request{HttpOpenRequestA(connection.value, "GET", object.c_str(), "HTTP/1.0", nullptr, nullptr, flags, 0)};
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
