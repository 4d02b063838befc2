#include "updater/win/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

namespace updater::win {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

class WinInetResponse : public HttpResponse {
 public:
  WinInetResponse(HINTERNET session, HINTERNET connection, HINTERNET request)
      : session_(session), connection_(connection), request_(request) {}
  ~WinInetResponse() override {
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
    if (session_) InternetCloseHandle(session_);
  }
  Text status_code_text() override { return query(HTTP_QUERY_STATUS_CODE); }
  Text content_length_text() override { return query(HTTP_QUERY_CONTENT_LENGTH); }
  Text content_range_text() override { return query(HTTP_QUERY_CONTENT_RANGE); }
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    DWORD n = 0;
    if (!request_ || !InternetReadFile(request_, buffer, static_cast<DWORD>(size), &n)) return 0;
    return n;
  }

 private:
  // A buffer of 32 spaces, its length given as 32: a header that cannot be read leaves
  // the spaces, which read as no number.
  Text query(DWORD what) {
    char buffer[33];
    FillMemory(buffer, 32, ' ');
    buffer[32] = '\0';
    DWORD length = 32;
    if (request_) HttpQueryInfoA(request_, what, buffer, &length, nullptr);
    return Text(buffer);
  }

  HINTERNET session_, connection_, request_;
};

}  // namespace

std::unique_ptr<HttpResponse> WinInetTransport::get(const Text& host, int port, const Text& object,
                                                    const Text& headers) {
  HINTERNET session = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
  if (session) {
    DWORD connect_timeout = kConnectTimeoutMs, receive_timeout = kReceiveTimeoutMs;
    InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_timeout, sizeof connect_timeout);
    InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_timeout, sizeof receive_timeout);
  }
  HINTERNET connection = session ? InternetConnectA(session, host.c_str(), static_cast<INTERNET_PORT>(port), "", "",
                                                    INTERNET_SERVICE_HTTP, 0, 0)
                                 : nullptr;
  // Never from the local cache: a cached archive would install an old version again.
  HINTERNET request = connection ? HttpOpenRequestA(connection, "GET", object.c_str(), "HTTP/1.1", "", nullptr,
                                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                 : nullptr;
  if (request) HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0);
  return std::make_unique<WinInetResponse>(session, connection, request);
}

}  // namespace updater::win
