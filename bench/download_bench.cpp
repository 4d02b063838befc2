// Times the updater's download step as update.exe takes it (WinINet transport, Windows
// files, sinks handed over coalesced), and a bare 64 KiB WinINet read loop, against the same server; the bare loop once
// dropping what it reads and once keeping it in memory. In its "update" mode it takes a
// whole update (download, check, apply) and prints the process's peak memory.
//   download_bench routine|bare|bare-kept HOST PORT OBJECT
//   download_bench update HOST PORT OBJECT FOLDER
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/archive_signature.h"
#include "updater/download.h"
#include "updater/extract.h"
#include "updater/update_key.h"
#include "updater/win/archive_download.h"
#include "updater/win/bcrypt_signature_check.h"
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The updater's download step as update.exe takes it: the archive into a temporary file.
updater::win::ArchiveDownload download_step(const char* host, int port, const char* object) {
  updater::win::WinInetTransport transport;
  LatestValueSinks sinks;
  updater::DownloadState state;
  return updater::win::download_archive({host, port, object, false, 0}, state, transport, sinks);
}

// The whole update in one process, step by step as update.exe takes them: download, the
// downloaded archive checked while held, the extraction into `folder`, the archive stored.
// Prints each step's time and the process's peak memory.
int update(const char* host, int port, const char* object, const std::string& folder) {
  const std::string archive = folder + "\\..\\bench-gx.zip";
  auto start = std::chrono::steady_clock::now();
  const updater::win::ArchiveDownload downloaded = download_step(host, port, object);
  const double download_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  const updater::win::BcryptSignatureCheck publisher(updater::kUpdateKey);
  installation::Version release{};
  std::unique_ptr<installation::InputFile> held =
      downloaded.complete ? updater::win::hold_downloaded_archive(downloaded.file, publisher,
                                                                  installation::InstalledRelease{}, release)
                          : nullptr;
  const double check_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  const int extracted =
      held ? updater::extract_archive(downloaded.file, folder + "\\", nullptr, release) : updater::kExtractFailed;
  const double apply_seconds = seconds_since(start);
  if (held) updater::win::store_archive(std::move(held), downloaded.file, archive);
  DeleteFileA(archive.c_str());
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  std::printf("update %lld bytes: download %.3f s, check %.3f s, apply %.3f s (%s); peak private %.1f MiB, peak working set %.1f MiB\n",
              static_cast<long long>(downloaded.bytes), download_seconds, check_seconds, apply_seconds,
              extracted == updater::kExtractDone ? "applied" : "NOT applied", counters.PeakPagefileUsage / 1048576.0,
              counters.PeakWorkingSetSize / 1048576.0);
  return extracted == updater::kExtractDone ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "update" && argc == 6) return update(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_bench routine|bare|bare-kept HOST PORT OBJECT | update HOST PORT OBJECT FOLDER\n");
    return 2;
  }
  const int port = std::atoi(argv[3]);
  auto start = std::chrono::steady_clock::now();
  long long bytes = 0;
  if (mode == "bare" || mode == "bare-kept") {
    bytes = bare_loop(argv[2], port, argv[4], mode == "bare-kept");
  } else {
    const updater::win::ArchiveDownload downloaded = download_step(argv[2], port, argv[4]);
    bytes = downloaded.bytes;
    if (downloaded.complete) DeleteFileA(downloaded.file.c_str());
  }
  std::printf("%s %lld %.3f\n", mode.c_str(), bytes, seconds_since(start));
  return 0;
}
