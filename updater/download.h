// The resumable download routine: fetches one file over HTTP with byte ranges into a
// temporary file, reporting status, total, progress, position, speed and remaining time to
// six sinks; nothing holds the file in memory. Portable: the transport, the clock, the files
// and the sinks are interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "shared/text.h"

namespace updater {

using vx::Bytes;
using vx::Text;

// Status texts, in the order in which they can appear.
inline constexpr char kStatusConnecting[] = "正在连接Internet";
inline constexpr char kStatusConnected[] = "Internet连接已建立";
inline constexpr char kStatusRanges[] = "服务器支持网络续传";
inline constexpr char kStatusNoRanges[] = "服务器不支持网络续传";
inline constexpr char kStatusStarted[] = "开始下载";
inline constexpr char kStatusFinished[] = "下载完毕";

// Where the routine's values go. Called on the routine's thread.
class DownloadSinks {
 public:
  virtual ~DownloadSinks() = default;
  virtual void set_progress(int percent) = 0;
  virtual void set_total(const Text& text) = 0;
  virtual void set_status(const Text& text) = 0;  // shown at once
  virtual void set_position(const Text& text) = 0;
  virtual void set_speed(const Text& text) = 0;
  virtual void set_remaining(const Text& text) = 0;
  // The values of one chunk: progress, then speed, remaining time and position, in that
  // order. A sink that hands values to another thread can take them in one step.
  virtual void set_chunk(int progress, const Text& speed, const Text& remaining, const Text& position) {
    set_progress(progress);
    set_speed(speed);
    set_remaining(remaining);
    set_position(position);
  }
};

// The buffer a header value is read into: room for any value a 64-bit byte range produces
// ("bytes " and three 19-digit numbers need 65).
inline constexpr std::size_t kHeaderBufferSize = 128;

// What one read of a response body gave: `size` bytes, 0 at the end of the data. `failed`
// when the read broke off (a reset connection, a time-out, a request ended for making no
// progress): the data did not end there. `stalled` when the transport gave the request up
// itself, for making too little progress or for the time the call has left.
struct ReadResult {
  std::size_t size = 0;
  bool failed = false;
  bool stalled = false;
};

// One HTTP request and its response.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  // Header values as the platform gives them in a buffer of kHeaderBufferSize spaces: a
  // header that cannot be read, or does not fit, leaves the spaces.
  virtual Text status_code_text() = 0;
  virtual Text content_length_text() = 0;
  virtual Text content_range_text() = 0;
  // Reads up to `size` bytes of the body into `buffer`, from its start; the transport may
  // give a buffer of its own in its place (of any size, the bytes read at its start). A read
  // of kFirstRead bytes or fewer returns as soon as some have arrived; a larger one may wait
  // until it has all of them (the routine asks for more only while the data arrives fast).
  virtual ReadResult read(Bytes& buffer, std::size_t size) = 0;
  // The request ends within `seconds` from now, whatever it is waiting for: a read under way
  // then fails.
  virtual void end_within(std::int64_t seconds) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // GET `object` from host:port with HTTP/1.1 and the given extra header block, ending within
  // `seconds` from now, whatever it is waiting for. Never null: a request that could not be
  // made (or did not end in time) answers with unreadable headers and no body.
  virtual std::unique_ptr<HttpResponse> get(const Text& host, int port, const Text& object, const Text& headers,
                                            std::int64_t seconds) = 0;
};

// Wall-clock seconds, and the tick count (milliseconds) that seeds the temporary name and
// times the reads.
class DownloadClock {
 public:
  virtual ~DownloadClock() = default;
  virtual std::int64_t now_seconds() = 0;
  virtual std::uint32_t tick_count() = 0;
};

// An open temporary file, appended to. Both calls answer false when the bytes did not all
// reach the file (a disk that is full, a file that could not be opened); a file that failed
// once stays failed.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual bool append(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool close() = 0;
};

class DownloadFiles {
 public:
  virtual ~DownloadFiles() = default;
  virtual Text environment(const Text& name) = 0;  // empty when not set
  virtual std::int64_t size(const Text& path) = 0;  // -1 when there is no such file
  virtual std::unique_ptr<AppendFile> open_append(const Text& path) = 0;  // creates when missing
  virtual void remove(const Text& path) = 0;
};

struct DownloadRequest {
  Text host;
  int port = 80;
  Text object;
  bool resume = false;
  int time_limit = 0;  // seconds; 0 means 300
};

// The routine's process-wide state: it outlasts a call.
struct DownloadState {
  Text temp_path;
  Text total_text;
};

struct DownloadResult {
  // True when the server answered 200 or 206, every byte was written to the temporary file,
  // and the data ended where the response said it would: at the end
  // Content-Length or Content-Range gives, or, when a 200 gives neither, at a clean end of
  // the connection (a read that failed is never an end).
  bool complete = false;
  // The temporary file holding the data, when complete: from here on the caller's, to keep
  // or remove. An incomplete call removes it itself.
  Text file;
  std::int64_t size = 0;  // of the data when it ended
};

// The largest archive the routine accepts. A response announcing more (or bringing more) is
// refused before or while reading, and the call ends incomplete.
inline constexpr std::int64_t kMaxArchiveBytes = std::int64_t{512} * 1024 * 1024;

// How long a whole call may take: kDownloadFloorSeconds, and as long again as the announced
// size takes at kSlowestBytesPerSecond once a size is announced (the first announcement
// counts; a later one cannot lengthen it), never more than kDownloadMostSeconds: however
// large a size a server announces, it cannot hold the updater longer (a release is a few
// megabytes; at the slowest rate 15 minutes carry about 7 MB). A server that never answers,
// answers with nothing, or feeds the data too slowly, ends the call incomplete when that
// time is up: a dead or silent one within kDownloadFloorSeconds of the start.
inline constexpr std::int64_t kDownloadFloorSeconds = 45;
inline constexpr std::int64_t kSlowestBytesPerSecond = 8 * 1024;
inline constexpr std::int64_t kDownloadMostSeconds = 15 * 60;
// In seconds; `announced_bytes` is -1 before a size is announced.
std::int64_t download_time_limit(std::int64_t announced_bytes);

// Runs passes until the data has ended; blocks. A transfer that ends before its announced
// end, or whose read failed, resumes from the received length up to kMaxShortResumes times;
// but after kMaxIdlePasses passes in a row that the transport gave up as stalled, each with
// less than kStallMinBytes brought, the server (silent, or one that drips) is not asked again.
// A failed write to the temporary file, a refused size, or the end of the time a call may
// take (download_time_limit) ends the call at once.
inline constexpr int kMaxShortResumes = 5;
inline constexpr int kMaxIdlePasses = 2;
DownloadResult download(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                        DownloadClock& clock, DownloadFiles& files, DownloadSinks& sinks);

// How much the routine asks of the transport at a time: kFirstRead first; twice as much (up
// to kLargestRead) once as many bytes as were asked arrived within kFastReadMs, in one read
// or several; kFirstRead again after a read that took kSlowReadMs or more. Only a link seen
// to be fast is asked for more than kFirstRead at once (see HttpResponse::read).
inline constexpr std::size_t kFirstRead = 64 * 1024;
inline constexpr std::size_t kLargestRead = 1024 * 1024;
inline constexpr std::uint32_t kFastReadMs = 50;
inline constexpr std::uint32_t kSlowReadMs = 250;
class ReadSizer {
 public:
  explicit ReadSizer(std::size_t first = kFirstRead) : size_(first) {}
  std::size_t size() const { return size_; }
  // A read of size() brought `got` bytes in `milliseconds`.
  void read(std::size_t got, std::uint32_t milliseconds);

 private:
  std::size_t size_;
  std::size_t gathered_ = 0;  // bytes since the size was last judged
  std::uint32_t gathered_ms_ = 0;
};

// The pieces of the routine, for its tests.
Text range_headers(std::int64_t offset);
Text temp_file_name(const Text& tmp, std::uint32_t random_value);
// A random value from 1 to 89999999 from a generator seeded with the tick count.
std::uint32_t draw_name_number(std::uint32_t tick_count);
// trunc(position * 100 / total); 0 when the total is 0 (no Content-Length).
int progress_percent(std::int64_t position, std::int64_t total);
double round_half_up_2(double value);
Text speed_text(std::int32_t bytes_per_second);
Text remaining_text(std::int64_t total, std::int64_t position, std::int32_t bytes_per_second);
// A "bytes first-last/length" Content-Range; length is -1 when it is "*".
struct ContentRange {
  std::int64_t first = -1, last = -1, length = -1;
};
// False unless the text is such a range with first <= last (and last < length when given),
// every number fitting a signed 64-bit count. Blanks around it are allowed.
bool parse_content_range(const Text& text, ContentRange& range);
// A Content-Length: the decimal count, blanks around it allowed; -1 for anything else
// (empty, signed, not a number, beyond a signed 64-bit count).
std::int64_t parse_content_length(const Text& text);

}  // namespace updater
