// Times the download routine as the updater runs it (WinINet transport, Windows files, sinks
// handed over coalesced), and a bare 64 KiB WinINet read loop, against the same server; the
// bare loop once dropping what it reads and once keeping it in memory, as the routine must.
//   download_bench routine|bare|bare-kept HOST PORT OBJECT
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "updater/download.h"
#include "updater/win/win_download_files.h"
#include "updater/win/wininet_transport.h"

namespace {

// Stores each value under a lock, one lock a chunk, as the updater window's sinks do before
// the GUI thread takes them.
class LatestValueSinks : public updater::DownloadSinks {
 public:
  void set_progress(int percent) override { store([&] { progress_ = percent; }); }
  void set_total(const updater::Text& text) override { store([&] { total_ = text; }); }
  void set_status(const updater::Text& text) override { store([&] { status_ = text; }); }
  void set_position(const updater::Text& text) override { store([&] { position_ = text; }); }
  void set_speed(const updater::Text& text) override { store([&] { speed_ = text; }); }
  void set_remaining(const updater::Text& text) override { store([&] { remaining_ = text; }); }
  void set_chunk(int progress, const updater::Text& speed, const updater::Text& remaining,
                 const updater::Text& position) override {
    store([&] { progress_ = progress, speed_ = speed, remaining_ = remaining, position_ = position; });
  }
  std::string position() const { return position_; }

 private:
  template <typename F>
  void store(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
  }
  std::mutex mutex_;
  int progress_ = 0;
  updater::Text total_, status_, position_, speed_, remaining_;
};

long long bare_loop(const char* host, int port, const char* object, bool keep) {
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(session, host, static_cast<INTERNET_PORT>(port), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", object, "HTTP/1.1", "", nullptr,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  HttpSendRequestA(request, nullptr, 0, nullptr, 0);
  static char buffer[64 * 1024];
  std::vector<char> kept;
  DWORD length = 0, length_size = sizeof length;
  if (keep && HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &length_size, nullptr))
    kept.reserve(length);
  long long total = 0;
  DWORD n = 0;
  while (InternetReadFile(request, buffer, sizeof buffer, &n) && n > 0) {
    total += n;
    if (keep) kept.insert(kept.end(), buffer, buffer + n);
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_bench routine|bare|bare-kept HOST PORT OBJECT\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int port = std::atoi(argv[3]);
  auto start = std::chrono::steady_clock::now();
  long long bytes = 0;
  if (mode == "bare" || mode == "bare-kept") {
    bytes = bare_loop(argv[2], port, argv[4], mode == "bare-kept");
  } else {
    updater::win::WinInetTransport transport;
    updater::win::SystemClock clock;
    updater::win::WindowsFiles files;
    LatestValueSinks sinks;
    updater::DownloadState state;
    updater::DownloadResult result =
        updater::download({argv[2], port, argv[4], false, 0}, state, transport, clock, files, sinks);
    bytes = static_cast<long long>(result.data.size());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %lld %.3f\n", mode.c_str(), bytes, seconds);
  return 0;
}
