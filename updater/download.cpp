#include "updater/download.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace updater {

namespace {

constexpr std::size_t kChunk = 512;  // the routine's unit: every sink value after each
constexpr int kDefaultLimit = 300;

// Hands out the response body in chunks of at most 512 bytes, reading it in large pieces:
// under Wine every transport call costs tens of microseconds or more, and 512-byte reads add
// up to seconds. A fast link gets ever larger reads, up to kLargestRead; a slow one keeps
// the first size, so its progress still moves every few seconds.
class ChunkReader {
 public:
  ChunkReader(HttpResponse& response, DownloadClock& clock) : response_(response), clock_(clock) {}
  std::size_t next(const std::uint8_t** chunk) {
    if (begin_ == end_) {
      begin_ = 0;
      buffer_.resize(read_size_);
      const std::uint32_t started = clock_.tick_count();
      end_ = response_.read(buffer_.data(), read_size_);
      read_size_ = next_read_size(read_size_, end_, clock_.tick_count() - started);
      if (end_ == 0) return 0;
    }
    std::size_t n = std::min(kChunk, end_ - begin_);
    *chunk = buffer_.data() + begin_;
    begin_ += n;
    return n;
  }

 private:
  HttpResponse& response_;
  DownloadClock& clock_;
  std::vector<std::uint8_t> buffer_;
  std::size_t read_size_ = kFirstRead;
  std::size_t begin_ = 0, end_ = 0;
};

bool is_206(const Text& status_code_text) { return std::fabs(vx::leading_number(status_code_text) - 206) < 1e-7; }

bool is_success(const Text& status_code_text) {
  double code = vx::leading_number(status_code_text);
  return std::fabs(code - 206) < 1e-7 || std::fabs(code - 200) < 1e-7;
}

}  // namespace

std::size_t next_read_size(std::size_t asked, std::size_t got, std::uint32_t milliseconds) {
  if (milliseconds >= kSlowReadMs) return kFirstRead;
  if (got == asked && milliseconds < kFastReadMs) return std::min(asked * 2, kLargestRead);
  return asked;
}

Text range_headers(std::int64_t offset) {
  return Text("Accept:  */*\r\n") + "range:bytes=" + vx::int_text(offset) + "-\r\n" + "Content-Length: 0\r\n";
}

std::uint32_t draw_name_number(std::uint32_t tick_count) {
  std::minstd_rand generator(tick_count);
  return std::uniform_int_distribution<std::uint32_t>(1, 89999999)(generator);
}

Text temp_file_name(const Text& tmp, std::uint32_t random_value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(10000000u + random_value));
  const char* separator = !tmp.empty() && tmp.back() == '\\' ? "~~" : "\\~~";
  return tmp + separator + hex + ".tmp";
}

int progress_percent(std::int64_t position, std::int64_t total) {
  if (total == 0) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(position) * 100 / static_cast<double>(total)));
}

double round_half_up_2(double value) {
  double magnitude = std::fabs(value) * 100 + 1e-12;
  double whole = std::floor(magnitude);
  if (magnitude - whole >= 0.5) whole += 1;
  return std::copysign(whole / 100, value);
}

Text speed_text(std::int32_t bytes_per_second) {
  double rounded = round_half_up_2(bytes_per_second / 1024.0);
  return vx::float_text(rounded == 0 ? 0.0 : rounded);  // never "-0"
}

Text remaining_text(std::int64_t total, std::int64_t position, std::int32_t bytes_per_second) {
  if (bytes_per_second == 0) return "0";
  double value = static_cast<double>(total - position) / bytes_per_second;
  double whole = std::floor(value);
  if (value - whole > 0.999999999999) whole += 1;
  return vx::int_text(static_cast<long long>(whole));
}

std::int64_t content_range_start(const Text& text) {
  std::size_t at = text.find("bytes");
  if (at == Text::npos) return -1;
  std::size_t i = at + 5;
  while (i < text.size() && (text[i] == ' ' || text[i] == '=')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
  std::int64_t start = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) start = start * 10 + (text[i] - '0');
  return start;
}

DownloadResult download(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                        DownloadClock& clock, DownloadFiles& files, DownloadSinks& sinks) {
  int limit = request.time_limit == 0 ? kDefaultLimit : request.time_limit;
  auto draw_name = [&] { state.temp_path = temp_file_name(files.environment("tmp"), draw_name_number(clock.tick_count())); };

  bool first_pass = true;
  bool restarted_from_zero = false;
  int short_resumes = 0;
  std::int32_t speed = 0;
  std::int32_t shown_speed = 0;
  Text shown_speed_text = speed_text(0);  // formatted again only when the speed changes
  bool window_started = false;
  std::int64_t window_start = 0, window_count = 0;
  // What this call appended to the temporary file, kept in memory as well: when the file
  // holds nothing else, the result comes from here instead of reading the file back, which
  // under Wine costs as much as the transfer itself.
  Bytes received;
  bool file_is_received = true;

  for (;;) {
    // 1. The temporary file and the offset. After a segment end or a short transfer the
    // same file is continued from its length, so a long transfer always completes.
    std::int64_t offset = 0;
    if (request.resume || !first_pass) {
      if (state.temp_path.empty()) draw_name();
      offset = std::max<std::int64_t>(files.size(state.temp_path), 0);
    } else {
      draw_name();
    }
    first_pass = false;

    // 2. The request.
    sinks.set_status(kStatusConnecting);
    std::unique_ptr<HttpResponse> response = transport.get(request.host, request.port, request.object, range_headers(offset));
    sinks.set_status(kStatusConnected);

    // 3. Does the server honour the range? The bytes must start exactly at the offset:
    // anything else appended to the file would corrupt it. A 200 brings the file from byte 0.
    const Text code = response->status_code_text();
    bool wrong_bytes = offset > 0;
    if (is_206(code)) {
      sinks.set_status(kStatusRanges);
      const std::int64_t start = content_range_start(response->content_range_text());
      wrong_bytes = start >= 0 ? start != offset : offset > 0;
    } else {
      sinks.set_status(kStatusNoRanges);
      limit = -1;
    }
    if (wrong_bytes) {
      // Start over from byte 0 under the same name, once.
      response.reset();
      files.remove(state.temp_path);
      received.clear();
      file_is_received = true;
      if (restarted_from_zero || offset == 0) break;
      restarted_from_zero = true;
      continue;
    }

    // 4-6. The total, and reading begins.
    if (files.size(state.temp_path) < 0) state.total_text = response->content_length_text();
    sinks.set_total(state.total_text);
    sinks.set_status(kStatusStarted);
    const std::int64_t pass_start = clock.now_seconds();
    std::int64_t position = std::max<std::int64_t>(files.size(state.temp_path), 0);
    if (position != static_cast<std::int64_t>(received.size())) file_is_received = false;
    std::unique_ptr<AppendFile> file = files.open_append(state.temp_path);
    const std::int64_t total = static_cast<std::int64_t>(vx::leading_number(state.total_text));  // once a pass
    if (file_is_received && total > 0 && total < (std::int64_t{1} << 31)) received.reserve(static_cast<std::size_t>(total));

    // 7. The read loop, chunk by chunk.
    ChunkReader reader(*response, clock);
    for (;;) {
      const std::uint8_t* chunk = nullptr;
      std::size_t n = reader.next(&chunk);
      if (n == 0) break;
      file->append(chunk, n);
      if (file_is_received) received.insert(received.end(), chunk, chunk + n);
      const std::int64_t now = clock.now_seconds();
      if (limit > 0) {
        if (!window_started) {
          window_started = true;
          window_start = now;
          window_count = static_cast<std::int64_t>(n);
        } else if (now - window_start >= limit) {
          window_start = now;
          window_count = 0;
        } else {
          window_count += static_cast<std::int64_t>(n);
        }
      }
      position += static_cast<std::int64_t>(n);
      if (limit > 0) {
        if (now - window_start >= 1) speed = static_cast<std::int32_t>(window_count / (now - window_start));
      } else {
        speed = now - pass_start >= 1 ? static_cast<std::int32_t>(position / (now - pass_start)) : 0;
      }
      if (speed != shown_speed) {
        shown_speed = speed;
        shown_speed_text = speed_text(speed);
      }
      sinks.set_chunk(progress_percent(position, total), shown_speed_text, remaining_text(total, position, speed),
                      vx::int_text(position));
      if (limit > 0 && now - pass_start >= limit) break;
    }

    // 8. A segment end: the next pass continues the file.
    file->close();
    response.reset();
    if (limit > 0 && clock.now_seconds() - pass_start >= limit) continue;

    // A transfer that ended before its announced total is resumed, a bounded number of times.
    const bool short_transfer = total > 0 && position < total;
    if (short_transfer && short_resumes < kMaxShortResumes) {
      ++short_resumes;
      continue;
    }

    // 9. The data has ended.
    sinks.set_status(kStatusFinished);
    DownloadResult result;
    result.data = file_is_received ? std::move(received) : files.read_all(state.temp_path);
    result.complete = is_success(code) && !short_transfer;
    files.remove(state.temp_path);
    sinks.set_speed("");
    state.temp_path.clear();
    return result;
  }

  // The server answered with bytes that do not belong at the offset, even from the start.
  sinks.set_status(kStatusFinished);
  files.remove(state.temp_path);
  sinks.set_speed("");
  state.temp_path.clear();
  return {};
}

}  // namespace updater
