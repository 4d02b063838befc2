#include "updater/download.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <random>

#include "updater/stall_watchdog.h"

namespace updater {

namespace {

constexpr std::size_t kChunk = 512;  // the routine's unit: every sink value after each
constexpr int kDefaultLimit = 300;

// Hands out the response body in chunks of at most 512 bytes, reading it in large pieces:
// under Wine every transport call costs tens of microseconds or more, and 512-byte reads add
// up to seconds. A fast link gets ever larger reads, up to kLargestRead; a slow one keeps
// the first size, so its progress still moves every few seconds. What was handed out goes to
// the file in one step per piece (take_handed_out), before the next piece is read.
class ChunkReader {
 public:
  ChunkReader(HttpResponse& response, DownloadClock& clock) : response_(response), clock_(clock) {}
  // Whether the next chunk needs a new piece.
  bool piece_done() const { return begin_ == end_; }
  std::size_t next(const std::uint8_t** chunk) {
    if (begin_ == end_) {
      begin_ = 0;
      handed_out_ = 0;
      const std::size_t asked = sizer_.size();
      const std::uint32_t started = clock_.tick_count();
      const ReadResult got = response_.read(buffer_, asked);
      end_ = std::min({got.size, asked, buffer_.size()});
      failed_ = got.failed;
      stalled_ = got.stalled;
      sizer_.read(end_, clock_.tick_count() - started);
      arrived_ = clock_.now_seconds();
      if (end_ == 0) return 0;
    }
    std::size_t n = std::min(kChunk, end_ - begin_);
    *chunk = buffer_.data() + begin_;
    begin_ += n;
    return n;
  }
  // When the piece of the last chunk arrived: the time of each of its chunks (under Wine a
  // clock reading per chunk costs as much as the rest of the chunk's work).
  std::int64_t arrived() const { return arrived_; }
  // The last chunk handed out is not taken after all.
  void put_back(std::size_t n) { begin_ -= n; }
  // The chunks handed out of this piece since the last call, as one span.
  std::size_t take_handed_out(const std::uint8_t** span) {
    *span = buffer_.data() + handed_out_;
    const std::size_t n = begin_ - handed_out_;
    handed_out_ = begin_;
    return n;
  }
  // Whether the last read of the transport broke off instead of ending the data.
  bool failed() const { return failed_; }
  // Whether the transport gave the request up as stalled at the last read.
  bool stalled() const { return stalled_; }

 private:
  HttpResponse& response_;
  DownloadClock& clock_;
  std::vector<std::uint8_t> buffer_;
  ReadSizer sizer_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t handed_out_ = 0;  // the start of what is not yet taken
  std::int64_t arrived_ = 0;
  bool failed_ = false, stalled_ = false;
};

// A decimal count at `i` (advanced past it); -1 when there is no digit or it does not fit a
// signed 64-bit count.
std::int64_t parse_count(const Text& text, std::size_t& i) {
  const std::size_t begin = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return i == begin ? -1 : value;
}

void skip_blanks(const Text& text, std::size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

// The status code of a response: its three digits, blanks around them allowed; -1 for any
// other text (WinINet gives the digits plain, or the spaces of a status it could not read).
int status_code(const Text& status_code_text) {
  std::size_t i = 0;
  skip_blanks(status_code_text, i);
  const std::size_t begin = i;
  const std::int64_t code = parse_count(status_code_text, i);
  const bool three_digits = i - begin == 3;
  skip_blanks(status_code_text, i);
  return three_digits && i == status_code_text.size() ? static_cast<int>(code) : -1;
}

bool is_206(const Text& status_code_text) { return status_code(status_code_text) == 206; }

bool is_success(const Text& status_code_text) {
  const int code = status_code(status_code_text);
  return code == 200 || code == 206;
}

}  // namespace

void ReadSizer::read(std::size_t got, std::uint32_t milliseconds) {
  if (milliseconds >= kSlowReadMs) {
    size_ = kFirstRead;
    gathered_ = 0;
    gathered_ms_ = 0;
    return;
  }
  gathered_ += got;
  gathered_ms_ += milliseconds;
  if (gathered_ < size_) return;
  if (gathered_ms_ < kFastReadMs) size_ = std::min(size_ * 2, kLargestRead);
  gathered_ = 0;
  gathered_ms_ = 0;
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

bool parse_content_range(const Text& text, ContentRange& range) {
  std::size_t i = 0;
  skip_blanks(text, i);
  if (text.compare(i, 5, "bytes") != 0) return false;
  i += 5;
  skip_blanks(text, i);
  ContentRange parsed;
  parsed.first = parse_count(text, i);
  if (parsed.first < 0 || i >= text.size() || text[i++] != '-') return false;
  parsed.last = parse_count(text, i);
  if (parsed.last < parsed.first || i >= text.size() || text[i++] != '/') return false;
  if (i < text.size() && text[i] == '*') {
    ++i;
  } else {
    parsed.length = parse_count(text, i);
    if (parsed.length <= parsed.last) return false;
  }
  skip_blanks(text, i);
  if (i != text.size()) return false;
  range = parsed;
  return true;
}

std::int64_t parse_content_length(const Text& text) {
  std::size_t i = 0;
  skip_blanks(text, i);
  const std::int64_t value = parse_count(text, i);
  skip_blanks(text, i);
  return i == text.size() ? value : -1;
}

std::int64_t download_time_limit(std::int64_t announced_bytes) {
  if (announced_bytes < 0) return kDownloadFloorSeconds;
  return std::min(kDownloadMostSeconds,
                  kDownloadFloorSeconds + (announced_bytes + kSlowestBytesPerSecond - 1) / kSlowestBytesPerSecond);
}

namespace {

// Ends a call that has no data to give: the last status, no temporary file left.
DownloadResult end_without_data(DownloadState& state, DownloadFiles& files, DownloadSinks& sinks) {
  sinks.set_status(kStatusFinished);
  files.remove(state.temp_path);
  sinks.set_speed("");
  state.temp_path.clear();
  return {};
}

// The time the whole call may take, from its start (download_time_limit): the floor until a
// size is announced, then as long as the first size announced allows.
class CallTime {
 public:
  explicit CallTime(DownloadClock& clock) : clock_(clock), started_(clock.now_seconds()) {}
  std::int64_t left_at(std::int64_t now) const { return started_ + allowed_ - now; }
  std::int64_t left() const { return left_at(clock_.now_seconds()); }
  // A size announced (-1: none); whether it was the first, which sets the time.
  bool announce(std::int64_t bytes) {
    if (announced_ || bytes < 0) return false;
    announced_ = true;
    allowed_ = download_time_limit(bytes);
    return true;
  }

 private:
  DownloadClock& clock_;
  const std::int64_t started_;
  std::int64_t allowed_ = download_time_limit(-1);
  bool announced_ = false;
};

// The speed shown with each chunk. While segments are cut it is measured over a window that
// starts again every segment's length (and goes on across passes); otherwise it is the
// average since the pass began.
class SpeedMeter {
 public:
  // `n` bytes arrived at `now`, bringing the file to `position`; `limit` is the segment's
  // length in seconds, 0 or less when there are no segments.
  std::int32_t count(std::int64_t now, std::int64_t n, int limit, std::int64_t position, std::int64_t pass_start) {
    if (limit > 0) {
      if (!window_started_) {
        window_started_ = true;
        window_start_ = now;
        window_count_ = n;
      } else if (now - window_start_ >= limit) {
        window_start_ = now;
        window_count_ = 0;
      } else {
        window_count_ += n;
      }
      if (now - window_start_ >= 1) speed_ = static_cast<std::int32_t>(window_count_ / (now - window_start_));
    } else {
      speed_ = now - pass_start >= 1 ? static_cast<std::int32_t>(position / (now - pass_start)) : 0;
    }
    if (speed_ != shown_speed_) {
      shown_speed_ = speed_;
      text_ = speed_text(speed_);
    }
    return speed_;
  }
  // The speed as shown: formatted again only when it changes.
  const Text& text() const { return text_; }

 private:
  bool window_started_ = false;
  std::int64_t window_start_ = 0, window_count_ = 0;
  std::int32_t speed_ = 0, shown_speed_ = 0;
  Text text_ = speed_text(0);
};

// What a pass's response says about the bytes it brings.
struct Answer {
  Text code;
  bool wrong_bytes = false;  // they would not start at the offset
  std::int64_t end = -1;  // where they must end; -1: where the connection cleanly ends
  bool too_large = false;  // more than an archive may be, or a length that is no count
  std::int64_t announced = -1;  // the size of the whole archive, when the response gives it
};

// What a pass's reading came to.
struct PassEnd {
  std::int64_t started = 0;  // the clock when the reading began
  std::int64_t from = 0, position = 0;  // the file's length before and after
  std::int64_t end = -1;  // Answer::end
  bool written = true;  // every byte reached the file
  bool too_much = false;  // the data went past the largest archive
  bool out_of_time = false;  // the call's time was up before the data's end
  bool failed = false, stalled = false;  // how the transport's last read ended
  // The transfer ended before its end, or its read broke off.
  bool short_transfer() const { return failed || (end >= 0 && position < end); }
};

// One call of the routine: its passes, and what outlasts a pass.
class DownloadCall {
 public:
  DownloadCall(const DownloadRequest& request, DownloadState& state, HttpTransport& transport, DownloadClock& clock,
               DownloadFiles& files, DownloadSinks& sinks)
      : request_(request), state_(state), transport_(transport), clock_(clock), files_(files), sinks_(sinks),
        limit_(request.time_limit == 0 ? kDefaultLimit : request.time_limit), time_(clock) {}
  // The routine proper; download() adds what happens when memory runs out.
  DownloadResult run();

 private:
  enum class Next { kPass, kFinish, kGiveUp };
  std::int64_t file_and_offset();
  Answer judge_answer(HttpResponse& response, std::int64_t offset);
  PassEnd read_pass(HttpResponse& response, std::int64_t end);
  void show_chunk(std::int64_t now, std::size_t n, const PassEnd& pass, std::int64_t total);
  Next after_pass(const PassEnd& pass);
  DownloadResult finish(const Text& code, const PassEnd& pass);
  void draw_name() {
    state_.temp_path = temp_file_name(files_.environment("tmp"), draw_name_number(clock_.tick_count()));
  }

  const DownloadRequest& request_;
  DownloadState& state_;
  HttpTransport& transport_;
  DownloadClock& clock_;
  DownloadFiles& files_;
  DownloadSinks& sinks_;
  int limit_;  // a segment's length in seconds; -1 once a response ignored the range
  CallTime time_;
  SpeedMeter speed_;
  bool first_pass_ = true;
  bool restarted_from_zero_ = false;
  int short_resumes_ = 0;
  int idle_passes_ = 0;  // stalled passes in a row that brought less than kStallMinBytes
};

DownloadResult DownloadCall::run() {
  for (;;) {
    const std::int64_t offset = file_and_offset();

    // 2. The request, unless the call's time is up.
    if (time_.left() <= 0) break;
    sinks_.set_status(kStatusConnecting);
    std::unique_ptr<HttpResponse> response =
        transport_.get(request_.host, request_.port, request_.object, range_headers(offset), time_.left());
    sinks_.set_status(kStatusConnected);

    const Answer answer = judge_answer(*response, offset);
    if (answer.wrong_bytes) {
      // Start over from byte 0 under the same name, once.
      response.reset();
      files_.remove(state_.temp_path);
      if (restarted_from_zero_ || offset == 0) break;
      restarted_from_zero_ = true;
      continue;
    }
    // The first size announced sets the time the call may take.
    if (!answer.too_large && time_.announce(answer.announced)) response->end_within(time_.left());

    // 4-6. The total, and reading begins.
    if (files_.size(state_.temp_path) < 0) state_.total_text = response->content_length_text();
    sinks_.set_total(state_.total_text);
    sinks_.set_status(kStatusStarted);
    if (answer.too_large) break;
    const PassEnd pass = read_pass(*response, answer.end);
    response.reset();

    const Next next = after_pass(pass);
    if (next == Next::kGiveUp) break;
    if (next == Next::kFinish) return finish(answer.code, pass);
  }

  // The server answered with bytes that do not belong at the offset, even from the start, or
  // announced or brought too much, or the temporary file could not take the bytes (or be
  // read back).
  return end_without_data(state_, files_, sinks_);
}

// 1. The temporary file and the offset. After a segment end or a short transfer the
// same file is continued from its length, so a long transfer always completes.
std::int64_t DownloadCall::file_and_offset() {
  std::int64_t offset = 0;
  if (request_.resume || !first_pass_) {
    if (state_.temp_path.empty()) draw_name();
    offset = std::max<std::int64_t>(files_.size(state_.temp_path), 0);
  } else {
    draw_name();
  }
  first_pass_ = false;
  return offset;
}

// 3. Does the server honour the range? The bytes must start exactly at the offset:
// anything else appended to the file would corrupt it. A 200 brings the file from byte 0.
Answer DownloadCall::judge_answer(HttpResponse& response, std::int64_t offset) {
  Answer answer;
  answer.code = response.status_code_text();
  const Text length_text = response.content_length_text();
  const std::int64_t length = parse_content_length(length_text);
  ContentRange range;
  bool has_range = false;
  answer.wrong_bytes = offset > 0;
  if (is_206(answer.code)) {
    sinks_.set_status(kStatusRanges);
    has_range = parse_content_range(response.content_range_text(), range);
    answer.wrong_bytes = has_range ? range.first != offset : offset > 0;
    // A range whose size disagrees with Content-Length is not the body that follows.
    if (has_range && length >= 0 && length != range.last - range.first + 1) answer.wrong_bytes = true;
  } else {
    sinks_.set_status(kStatusNoRanges);
    limit_ = -1;
  }

  // Where this pass's data must end: Content-Length counts from the offset, a range names
  // its last byte; a 200 without a length ends where the connection cleanly ends (-1).
  if (length >= 0) answer.end = length > kMaxArchiveBytes ? kMaxArchiveBytes + 1 : offset + length;
  else if (has_range) answer.end = std::min(range.last, kMaxArchiveBytes) + 1;
  // A Content-Length that is there but is no count (or no 64-bit count) is refused too.
  const bool bad_length = length < 0 && length_text.find_first_not_of(' ') != Text::npos;
  answer.too_large = bad_length || answer.end > kMaxArchiveBytes || (has_range && range.length > kMaxArchiveBytes);
  answer.announced = has_range && range.length >= 0 ? range.length : length >= 0 ? offset + length : -1;
  return answer;
}

PassEnd DownloadCall::read_pass(HttpResponse& response, std::int64_t end) {
  PassEnd pass;
  pass.started = clock_.now_seconds();
  pass.position = std::max<std::int64_t>(files_.size(state_.temp_path), 0);
  pass.from = pass.position;
  pass.end = end;
  std::unique_ptr<AppendFile> file = files_.open_append(state_.temp_path);
  const std::int64_t total = std::max<std::int64_t>(parse_content_length(state_.total_text), 0);  // once a pass

  // 7. The read loop, chunk by chunk; each piece read goes to the file before the next.
  ChunkReader reader(response, clock_);
  auto write_handed_out = [&] {
    const std::uint8_t* span = nullptr;
    const std::size_t n = reader.take_handed_out(&span);
    if (n == 0 || !pass.written) return pass.written;
    pass.written = file->append(span, n);
    return pass.written;
  };
  for (;;) {
    if (reader.piece_done() && !write_handed_out()) break;
    const std::uint8_t* chunk = nullptr;
    std::size_t n = reader.next(&chunk);
    if (n == 0) break;
    pass.too_much = pass.position + static_cast<std::int64_t>(n) > kMaxArchiveBytes;
    if (pass.too_much) {
      reader.put_back(n);
      break;
    }
    const std::int64_t now = reader.arrived();
    pass.position += static_cast<std::int64_t>(n);
    show_chunk(now, n, pass, total);
    if (time_.left_at(now) <= 0 && !(end >= 0 && pass.position >= end)) {
      pass.out_of_time = true;
      break;
    }
    if (limit_ > 0 && now - pass.started >= limit_) break;
  }

  // 8. A segment end: the next pass continues the file.
  write_handed_out();
  if (!file->close()) pass.written = false;
  pass.failed = reader.failed();
  pass.stalled = reader.stalled();
  return pass;
}

// The values of a chunk `n` bytes long that arrived at `now`.
void DownloadCall::show_chunk(std::int64_t now, std::size_t n, const PassEnd& pass, std::int64_t total) {
  const std::int32_t speed = speed_.count(now, static_cast<std::int64_t>(n), limit_, pass.position, pass.started);
  sinks_.set_chunk(progress_percent(pass.position, total), speed_.text(), remaining_text(total, pass.position, speed),
                   vx::int_text(pass.position));
}

DownloadCall::Next DownloadCall::after_pass(const PassEnd& pass) {
  // A file that lost bytes cannot be continued, more data than allowed is refused, and a
  // call whose time is up ends.
  if (!pass.written || pass.too_much || pass.out_of_time) return Next::kGiveUp;
  // A segment end continues the file; but data that has reached its known end is
  // complete, since asking for the bytes after the last one gets no 206.
  const bool at_known_end = pass.end >= 0 && !pass.short_transfer();
  if (limit_ > 0 && clock_.now_seconds() - pass.started >= limit_ && !at_known_end) return Next::kPass;

  // A transfer that ended before its end, or whose read broke off, is resumed a bounded
  // number of times.
  const bool idle = pass.stalled && pass.position - pass.from < static_cast<std::int64_t>(kStallMinBytes);
  idle_passes_ = idle ? idle_passes_ + 1 : 0;
  if (pass.short_transfer() && short_resumes_ < kMaxShortResumes && idle_passes_ < kMaxIdlePasses) {
    ++short_resumes_;
    return Next::kPass;
  }
  return Next::kFinish;
}

// 9. The data has ended: a complete file is the caller's, anything else goes.
DownloadResult DownloadCall::finish(const Text& code, const PassEnd& pass) {
  sinks_.set_status(kStatusFinished);
  DownloadResult result;
  result.size = pass.position;
  result.complete = is_success(code) && !pass.short_transfer() && (pass.end < 0 || pass.position == pass.end);
  if (result.complete) result.file = state_.temp_path;
  else files_.remove(state_.temp_path);
  sinks_.set_speed("");
  state_.temp_path.clear();
  return result;
}

}  // namespace

DownloadResult download(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                        DownloadClock& clock, DownloadFiles& files, DownloadSinks& sinks) {
  try {
    return DownloadCall(request, state, transport, clock, files, sinks).run();
  } catch (const std::bad_alloc&) {
    // Memory that runs out (a 32-bit process has 2 GiB of addresses for everything it does):
    // the update fails, the program goes on.
    return end_without_data(state, files, sinks);
  }
}

}  // namespace updater
