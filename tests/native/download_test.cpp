#include "updater/download.h"
#include "updater/stall_watchdog.h"

#include <gtest/gtest.h>

#include <map>
#include <new>

namespace {

using updater::Bytes;
using updater::Text;

Bytes make_body(std::size_t size) {
  Bytes body(size);
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return body;
}

// A header as the platform hands it over: a header that is missing, or whose value does not
// fit the buffer with its terminating zero, cannot be read and leaves the spaces.
Text header(const Text& value) {
  return !value.empty() && value.size() < updater::kHeaderBufferSize ? value : Text(updater::kHeaderBufferSize, ' ');
}

// A scripted web server: honours or ignores ranges, can drop the body after some bytes
// (cleanly or with a failed read), lie about the range it sends, omit or misstate
// Content-Length, or be unreachable.
struct FakeServer : updater::HttpTransport {
  Bytes body;
  bool honour_ranges = true;
  bool reachable = true;
  bool send_length = true;
  int drops_left = 0;             // requests whose body stops early
  std::size_t drop_after = 0;     // bytes sent by such a request
  bool drop_fails = false;        // such a request ends with a failed read, not a clean end
  bool drop_stalls = false;       // ... read that failed as a stalled request given up does
  Text announced_length;          // Content-Length sent instead of the true one, when set
  Text status_code;               // the status code sent instead of 206 or 200, when set
  std::size_t most_per_read = SIZE_MAX;  // a read brings at most this many bytes (a drip)
  std::int64_t announced_total = -1;  // the length a 206's Content-Range gives, when set
  std::int64_t lie_about_start = -1;  // a 206 says it starts here, whatever was asked
  std::vector<Text> headers_seen;
  std::function<void()> on_read;     // runs at every read (the tests' clock)
  std::vector<std::size_t> asked;    // the size of every read
  std::function<void()> on_request;  // runs as each request arrives
  std::vector<std::int64_t> time_left;  // what the routine allowed each request, and each end_within

  struct Response : updater::HttpResponse {
    Text code, length, range;
    Bytes data;
    std::size_t at = 0;
    bool fails_at_end = false, stalls_at_end = false;
    FakeServer* server;
    Text status_code_text() override { return header(code); }
    Text content_length_text() override { return header(length); }
    Text content_range_text() override { return header(range); }
    updater::ReadResult read(Bytes& buffer, std::size_t size) override {
      server->asked.push_back(size);
      if (server->on_read) server->on_read();
      std::size_t n = std::min({size, data.size() - at, server->most_per_read});
      buffer.resize(size);
      std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n), buffer.begin());
      at += n;
      return {n, n == 0 && (fails_at_end || stalls_at_end), n == 0 && stalls_at_end};
    }
    void end_within(std::int64_t seconds) override { server->time_left.push_back(seconds); }
  };

  std::unique_ptr<updater::HttpResponse> get(const Text& host, int port, const Text& object, const Text& headers,
                                             std::int64_t seconds) override {
    time_left.push_back(seconds);
    EXPECT_EQ(host, "update.example");
    EXPECT_EQ(port, 80);
    EXPECT_EQ(object, "gx.zip");
    headers_seen.push_back(headers);
    if (on_request) on_request();
    auto response = std::make_unique<Response>();
    response->server = this;
    if (!reachable) return response;
    std::int64_t offset = std::stoll(headers.substr(headers.find("bytes=") + 6));
    std::int64_t start = honour_ranges ? offset : 0;
    response->code = !status_code.empty() ? status_code : honour_ranges ? "206" : "200";
    if (honour_ranges) {
      std::int64_t said = lie_about_start >= 0 ? lie_about_start : start;
      response->range = "bytes " + vx::int_text(said) + "-" + vx::int_text(static_cast<long long>(body.size()) - 1) +
                        "/" + vx::int_text(announced_total >= 0 ? announced_total : static_cast<long long>(body.size()));
      start = said;
    }
    if (send_length) response->length = vx::int_text(static_cast<long long>(body.size()) - start);
    if (!announced_length.empty()) response->length = announced_length;
    response->data.assign(body.begin() + start, body.end());
    if (drops_left > 0) {
      --drops_left;
      response->data.resize(std::min(response->data.size(), drop_after));
      response->fails_at_end = drop_fails;
      response->stalls_at_end = drop_stalls;
    }
    return response;
  }
};

struct ManualClock : updater::DownloadClock {
  std::int64_t now = 1000000;
  std::int64_t now_seconds() override { return now; }
  std::uint32_t ticks = 4242;
  std::uint32_t tick_count() override { return ticks; }
};

struct MemoryFiles : updater::DownloadFiles {
  std::map<Text, Bytes> files;
  Text tmp = "C:\\TEMP";
  int opened = 0;
  std::int64_t writable = -1;  // bytes the disk takes in all before writes fail; -1: no end
  bool out_of_memory = false;  // appends throw std::bad_alloc, as a full address space does
  Text environment(const Text& name) override { return name == "tmp" ? tmp : Text(); }
  std::int64_t size(const Text& path) override {
    auto it = files.find(path);
    return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
  }
  struct File : updater::AppendFile {
    Bytes* bytes;
    std::int64_t* writable;
    bool* out_of_memory;
    bool append(const std::uint8_t* data, std::size_t size) override {
      if (*out_of_memory) throw std::bad_alloc();
      if (*writable >= 0 && static_cast<std::int64_t>(size) > *writable) {
        bytes->insert(bytes->end(), data, data + *writable);  // a full disk takes what fits
        *writable = 0;
        return false;
      }
      if (*writable >= 0) *writable -= static_cast<std::int64_t>(size);
      bytes->insert(bytes->end(), data, data + size);
      return true;
    }
    bool close() override { return true; }
  };
  std::unique_ptr<updater::AppendFile> open_append(const Text& path) override {
    ++opened;
    auto file = std::make_unique<File>();
    file->bytes = &files[path];
    file->writable = &writable;
    file->out_of_memory = &out_of_memory;
    return file;
  }
  void remove(const Text& path) override { files.erase(path); }
};

struct RecordingSinks : updater::DownloadSinks {
  std::vector<Text> statuses;
  Text total, position, speed = "unset", remaining;
  std::vector<int> progress;
  std::vector<Text> speeds, remainings;
  void set_progress(int percent) override { progress.push_back(percent); }
  void set_total(const Text& text) override { total = text; }
  void set_status(const Text& text) override { statuses.push_back(text); }
  void set_position(const Text& text) override { position = text; }
  void set_speed(const Text& text) override {
    speed = text;
    speeds.push_back(text);
  }
  void set_remaining(const Text& text) override {
    remaining = text;
    remainings.push_back(text);
  }
};

struct Download {
  FakeServer server;
  ManualClock clock;
  MemoryFiles files;
  RecordingSinks sinks;
  updater::DownloadState state;
  updater::DownloadRequest request{"update.example", 80, "gx.zip", false, 0};
  // The call's result with the data of the file it handed over.
  struct Result {
    bool complete = false;
    Bytes data;
    std::int64_t size = 0;
    Text file;
  };
  Result run() {
    const updater::DownloadResult got = updater::download(request, state, server, clock, files, sinks);
    Result result{got.complete, {}, got.size, got.file};
    EXPECT_EQ(got.complete, !got.file.empty()) << "a file is handed over when, and only when, the data is complete";
    if (got.complete) {
      EXPECT_EQ(files.files.count(got.file), 1u) << "the file handed over is there";
      result.data = files.files[got.file];
      EXPECT_EQ(got.size, static_cast<std::int64_t>(result.data.size()));
    }
    return result;
  }
};

TEST(DownloadPieces, HeaderBlockByteForByte) {
  EXPECT_EQ(updater::range_headers(0), "Accept:  */*\r\nrange:bytes=0-\r\nContent-Length: 0\r\n");
  EXPECT_EQ(updater::range_headers(5000000000LL), "Accept:  */*\r\nrange:bytes=5000000000-\r\nContent-Length: 0\r\n");
}

TEST(DownloadPieces, TemporaryNames) {
  EXPECT_EQ(updater::temp_file_name("C:\\TEMP", 1), "C:\\TEMP\\~~989681.tmp");
  EXPECT_EQ(updater::temp_file_name("C:\\TEMP\\", 89999999), "C:\\TEMP\\~~5F5E0FF.tmp");
  EXPECT_EQ(updater::temp_file_name("", 0x98A3F1 - 10000000), "\\~~98A3F1.tmp");
  for (std::uint32_t tick : {0u, 1u, 4242u, 0xFFFFFFFFu}) {
    std::uint32_t r = updater::draw_name_number(tick);
    EXPECT_GE(r, 1u);
    EXPECT_LE(r, 89999999u);
    EXPECT_EQ(r, updater::draw_name_number(tick)) << "seeded from the tick count";
  }
}

TEST(DownloadPieces, NumbersAndTheirRounding) {
  struct SpeedCase {
    std::int32_t bytes_per_second;
    const char* text;
  };
  for (const SpeedCase& c : {SpeedCase{0, "0"}, SpeedCase{1024, "1"}, SpeedCase{12646, "12.35"},
                             SpeedCase{1536, "1.5"}, SpeedCase{10, "0.01"}, SpeedCase{5, "0"},
                             SpeedCase{-12646, "-12.35"}, SpeedCase{1048576, "1024"}}) {
    EXPECT_EQ(updater::speed_text(c.bytes_per_second), c.text) << c.bytes_per_second;
  }
  EXPECT_DOUBLE_EQ(updater::round_half_up_2(0.125), 0.13);
  EXPECT_DOUBLE_EQ(updater::round_half_up_2(-0.125), -0.13);
  EXPECT_DOUBLE_EQ(updater::round_half_up_2(2.344), 2.34);

  EXPECT_EQ(updater::remaining_text(1000, 0, 0), "0");
  EXPECT_EQ(updater::remaining_text(1000, 100, 300), "3");
  EXPECT_EQ(updater::remaining_text(1000, 1000, 300), "0");
  EXPECT_EQ(updater::remaining_text(0, 512, 100), "-6");  // no Content-Length: negative
  EXPECT_EQ(updater::remaining_text(2999999999999LL, 0, 3), "999999999999");

  EXPECT_EQ(updater::progress_percent(512, 1024), 50);
  EXPECT_EQ(updater::progress_percent(1023, 1024), 99);
  EXPECT_EQ(updater::progress_percent(512, 0), 0);

}

// Header values are hostile until checked: only a well-formed count that fits 64 bits counts.
TEST(DownloadPieces, ContentLengthAndContentRange) {
  struct LengthCase {
    const char* text;
    std::int64_t value;
  };
  for (const LengthCase& c : {LengthCase{"0", 0}, LengthCase{"3000", 3000}, LengthCase{"  3000  ", 3000},
                              LengthCase{"20000000", 20000000}, LengthCase{"5000000000", 5000000000LL},
                              LengthCase{"9223372036854775807", 9223372036854775807LL},
                              LengthCase{"9223372036854775808", -1}, LengthCase{"99999999999999999999999", -1},
                              LengthCase{"", -1}, LengthCase{"    ", -1}, LengthCase{"-5", -1}, LengthCase{"+5", -1},
                              LengthCase{"12abc", -1}, LengthCase{"1 2", -1}}) {
    EXPECT_EQ(updater::parse_content_length(c.text), c.value) << c.text;
  }

  struct RangeCase {
    const char* text;
    bool valid;
    std::int64_t first, last, length;
  };
  for (const RangeCase& c : {
           RangeCase{"bytes 100-199/200", true, 100, 199, 200},
           RangeCase{"bytes 10000000-19999999/20000000", true, 10000000, 19999999, 20000000},
           RangeCase{"bytes 5000000000-5999999999/6000000000", true, 5000000000LL, 5999999999LL, 6000000000LL},
           RangeCase{"bytes 0-0/*", true, 0, 0, -1},
           RangeCase{"  bytes 7-9/10  ", true, 7, 9, 10},
           RangeCase{"bytes 0-9223372036854775806/9223372036854775807", true, 0, 9223372036854775806LL,
                     9223372036854775807LL},
           RangeCase{"bytes 0-9223372036854775808/*", false, 0, 0, 0},
           RangeCase{"bytes 9-7/10", false, 0, 0, 0},
           RangeCase{"bytes 0-10/10", false, 0, 0, 0},
           RangeCase{"bytes -5/10", false, 0, 0, 0},
           RangeCase{"bytes */10", false, 0, 0, 0},
           RangeCase{"bytes 1-2", false, 0, 0, 0},
           RangeCase{"bytes 1-2/3x", false, 0, 0, 0},
           RangeCase{"items 1-2/3", false, 0, 0, 0},
           RangeCase{"", false, 0, 0, 0},
           RangeCase{"                                ", false, 0, 0, 0},
       }) {
    updater::ContentRange range;
    ASSERT_EQ(updater::parse_content_range(c.text, range), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(range.first, c.first) << c.text;
    EXPECT_EQ(range.last, c.last) << c.text;
    EXPECT_EQ(range.length, c.length) << c.text;
  }
}

TEST(DownloadRoutine, ServerHonouringRangesCompletesWithEveryValueInOrder) {
  Download d;
  d.server.body = make_body(3000);
  Download::Result result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  EXPECT_EQ(d.sinks.statuses, (std::vector<Text>{"正在连接Internet", "Internet连接已建立", "服务器支持网络续传", "开始下载", "下载完毕"}));
  EXPECT_EQ(d.sinks.total, "3000");
  EXPECT_EQ(d.sinks.position, "3000");
  EXPECT_EQ(d.sinks.progress, (std::vector<int>{17, 34, 51, 68, 85, 100}));  // 512-byte chunks
  EXPECT_EQ(d.sinks.speed, "");  // emptied at the end
  EXPECT_EQ(d.sinks.remainings.front(), "0");  // no speed in the first second
  EXPECT_EQ(result.file.rfind("C:\\TEMP\\~~", 0), 0u) << result.file;
  EXPECT_EQ(d.files.files.size(), 1u) << "the temporary file is the caller's";
  EXPECT_TRUE(d.state.temp_path.empty());
  EXPECT_EQ(d.server.headers_seen, std::vector<Text>{updater::range_headers(0)});
}

TEST(DownloadRoutine, ServerIgnoringRangesAveragesSinceThePassBegan) {
  Download d;
  d.server.honour_ranges = false;
  d.server.body = make_body(4096);
  int reads = 0;
  d.server.on_read = [&] { d.clock.now += reads++ == 0 ? 0 : 1; };
  d.request.time_limit = 1;  // would cut segments, but a 200 switches them off
  Download::Result result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  EXPECT_EQ(d.sinks.statuses[2], "服务器不支持网络续传");
  EXPECT_EQ(d.server.headers_seen.size(), 1u) << "no segments after a 200";
}

TEST(DownloadRoutine, SegmentEndsContinueTheSameFileFromItsLength) {
  Download d;
  d.server.body = make_body(200000);
  d.request.time_limit = 2;
  // Every read of the transport takes a second, so each pass ends after two seconds.
  d.server.on_read = [&] { d.clock.now += 1; };
  Download::Result result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  ASSERT_GT(d.server.headers_seen.size(), 2u);
  // The first pass read 64 KiB at its first second and one 512-byte chunk at its second.
  EXPECT_EQ(d.server.headers_seen[1], updater::range_headers(65536 + 512)) << "the second pass asks from where the first ended";
  EXPECT_EQ(d.sinks.total, "200000") << "the total of the first pass stays";
}

TEST(DownloadRoutine, ReadsGrowOnAFastLinkAndShrinkOnASlowOne) {
  const std::size_t K = 1024;
  struct Read {
    std::size_t got;
    std::uint32_t milliseconds;
  };
  struct Case {
    const char* what;
    std::size_t first;
    std::vector<Read> reads;
    std::size_t next;
  };
  const Case cases[] = {
      {"full and fast", 64 * K, {{64 * K, 0}}, 128 * K},
      {"full just under the fast bound", 64 * K, {{64 * K, updater::kFastReadMs - 1}}, 128 * K},
      {"full but not fast", 64 * K, {{64 * K, updater::kFastReadMs}}, 64 * K},
      {"fast but short", 256 * K, {{1000, 0}}, 256 * K},
      // A transport that gives what has arrived, 8 KiB at a time: the size grows once as
      // much as was asked has arrived fast, and not before.
      {"seven small fast reads", 64 * K, std::vector<Read>(7, {8 * K, 1}), 64 * K},
      {"eight small fast reads", 64 * K, std::vector<Read>(8, {8 * K, 1}), 128 * K},
      {"eight small reads, slower in all", 64 * K, std::vector<Read>(8, {8 * K, 7}), 64 * K},
      {"at the largest", 1024 * K, {{1024 * K, 0}}, 1024 * K},
      {"slow", 1024 * K, {{1024 * K, updater::kSlowReadMs}}, 64 * K},
      {"slow and short", 512 * K, {{100, 4000}}, 64 * K},
      {"short reads, then a slow one", 256 * K, {{100 * K, 1}, {100 * K, updater::kSlowReadMs}, {60 * K, 1}}, 64 * K},
  };
  for (const Case& c : cases) {
    updater::ReadSizer sizer(c.first);
    for (const Read& read : c.reads) sizer.read(read.got, read.milliseconds);
    EXPECT_EQ(sizer.size(), c.next) << c.what;
  }

  // In the routine: the sizes the transport is asked for, with a slow read in the middle.
  Download d;
  d.server.body = make_body(8 * 1024 * 1024);
  int reads = 0;
  d.server.on_read = [&] { d.clock.ticks += ++reads == 7 ? 300 : 5; };
  Download::Result result = d.run();
  EXPECT_EQ(result.data, d.server.body) << "every byte, in order";
  const std::vector<std::size_t> first(d.server.asked.begin(), d.server.asked.begin() + 9);
  EXPECT_EQ(first, (std::vector<std::size_t>{64 * K, 128 * K, 256 * K, 512 * K, 1024 * K, 1024 * K, 1024 * K, 64 * K,
                                             128 * K}));
}

TEST(DownloadRoutine, SpeedIsMeasuredOverTheWindow) {
  Download d;
  d.server.body = make_body(64 * 1024 * 3);
  d.request.time_limit = 100;
  int reads = 0;
  d.server.on_read = [&] { d.clock.now += reads++ == 0 ? 0 : 2; };
  d.run();
  // First read at t0: 65536 bytes counted over 0 s -> speed stays 0. Second read at t0+2:
  // (65536 + 512) / 2 after its first chunk.
  EXPECT_EQ(d.sinks.speeds.front(), "0");
  EXPECT_EQ(d.sinks.speeds[128], updater::speed_text((65536 + 512) / 2));
}

TEST(DownloadRoutine, AShortTransferResumesAndCompletes) {
  Download d;
  d.server.body = make_body(10000);
  d.server.drops_left = 2;
  d.server.drop_after = 3000;
  Download::Result result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  EXPECT_EQ(d.server.headers_seen,
            (std::vector<Text>{updater::range_headers(0), updater::range_headers(3000), updater::range_headers(6000)}));
}

TEST(DownloadRoutine, AnEndlesslyShortTransferIsReportedIncomplete) {
  Download d;
  d.server.body = make_body(10000);
  d.server.drops_left = 1000;
  d.server.drop_after = 0;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(d.server.headers_seen.size(), 1u + updater::kMaxShortResumes);
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
}

// A pass the transport gave up as stalled, having brought less than kStallMinBytes, is idle:
// after two in a row the server is not asked again (a silent or dripping server ended only at
// the time limit before: 115 s for a 500 KiB archive). A pass that brought more, or one that
// broke off at once, still resumes up to the usual count. Each stalled pass takes the stall
// period on the clock.
TEST(DownloadRoutine, TwoIdleStalledPassesInARowEndTheDownload) {
  const struct {
    const char* what;
    std::size_t bytes_per_pass;
    bool stalls;
    std::size_t requests;
  } cases[] = {
      {"a silent server", 0, true, updater::kMaxIdlePasses},
      {"a drip", 1, true, updater::kMaxIdlePasses},
      {"just under a stall's worth", updater::kStallMinBytes - 1, true, updater::kMaxIdlePasses},
      {"a stall's worth each pass", updater::kStallMinBytes, true, 1u + updater::kMaxShortResumes},
      {"a drop at once, no stall", 0, false, 1u + updater::kMaxShortResumes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Download d;
    d.server.body = make_body(2000000);  // time for six stalled passes (download_time_limit)
    d.server.drops_left = 1000;
    d.server.drop_after = c.bytes_per_pass;
    d.server.drop_fails = !c.stalls;
    d.server.drop_stalls = c.stalls;
    const std::int64_t start = d.clock.now;
    d.server.on_request = [&] { d.clock.now += c.stalls ? 30 : 0; };
    Download::Result result = d.run();
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(d.server.headers_seen.size(), c.requests);
    if (c.requests == updater::kMaxIdlePasses) {
      EXPECT_LE(d.clock.now - start, 60) << "two stall periods";
    }
  }
}

// The whole call is bounded: the floor before a size is announced, then the floor and the
// announced size at the slowest rate; each request is told the time left.
TEST(DownloadPieces, TheTimeADownloadMayTake) {
  EXPECT_EQ(updater::download_time_limit(-1), updater::kDownloadFloorSeconds);
  EXPECT_EQ(updater::download_time_limit(0), updater::kDownloadFloorSeconds);
  EXPECT_EQ(updater::download_time_limit(1), updater::kDownloadFloorSeconds + 1);
  EXPECT_EQ(updater::download_time_limit(300 * 1024), updater::kDownloadFloorSeconds + 38) << "37.5 s, rounded up";
  EXPECT_EQ(updater::download_time_limit(updater::kMaxArchiveBytes), updater::kDownloadMostSeconds)
      << "the largest archive announced: 15 minutes, not 18 hours";
  EXPECT_EQ(updater::kDownloadMostSeconds, 900);
}

// A server that announces 512 MiB and sends 1,100 bytes every 29 s on one connection (never
// a stall by the 1 KiB in 30 s rule) ends when the most a download may take is up.
TEST(DownloadRoutine, ADripUnderAHugeAnnouncementEndsWithinFifteenMinutes) {
  Download d;
  d.server.body = make_body(4000000);
  d.server.honour_ranges = false;
  d.server.announced_length = vx::int_text(updater::kMaxArchiveBytes);
  d.server.most_per_read = 1100;
  d.server.on_read = [&] { d.clock.now += 29; };
  const std::int64_t start = d.clock.now;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_LE(d.clock.now - start, updater::kDownloadMostSeconds + 29) << "ended within 15 minutes, give or take one read";
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
}

// A server that feeds the archive a byte every 20 s: the call ends incomplete when the time
// its announced size allows is up, however long the server would go on.
TEST(DownloadRoutine, AServerThatDripsEndsWhenTheTimeIsUp) {
  Download d;
  d.server.body = make_body(10000);
  const std::int64_t start = d.clock.now;
  d.server.on_read = [&] { d.clock.now += 20; };
  d.server.drops_left = 1000;  // every pass stops early, as a stall does
  d.server.drop_after = 1;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  const std::int64_t allowed = updater::download_time_limit(10000);
  EXPECT_LE(d.clock.now - start, allowed + 20) << "ended within the time, give or take one read";
  ASSERT_GE(d.server.time_left.size(), 2u);
  EXPECT_EQ(d.server.time_left[0], updater::kDownloadFloorSeconds) << "the first request: the floor";
  EXPECT_EQ(d.server.time_left[1], allowed) << "once the size is announced";
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
}

// A server that keeps every request waiting until it is ended (each request takes the
// stall period and brings nothing): the call ends when its time is up, not after every
// resume has waited its own period (six periods, three minutes, before).
TEST(DownloadRoutine, AServerThatNeverSendsTheBodyEndsWhenTheTimeIsUp) {
  Download d;
  d.server.body = make_body(10000);
  d.server.drops_left = 1000;
  d.server.drop_after = 0;
  d.server.drop_fails = true;
  const std::int64_t start = d.clock.now;
  d.server.on_request = [&] { d.clock.now += 30; };
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(d.server.headers_seen.size(), 2u) << "a second request, then the time is up";
  EXPECT_LE(d.clock.now - start, updater::download_time_limit(10000) + 30);
  EXPECT_EQ(d.server.time_left.front(), updater::kDownloadFloorSeconds);
}

// Resuming deep into a large archive: the Content-Range of the resumed pass has eight-digit
// numbers and more, and must still be read.
TEST(DownloadRoutine, ResumesAtAnyOffsetOfALargeArchive) {
  for (std::size_t cut : {std::size_t{10000000}, std::size_t{12345678}, std::size_t{19999999}}) {
    Download d;
    d.server.body = make_body(20000000);
    d.server.drops_left = 1;
    d.server.drop_after = cut;
    Download::Result result = d.run();
    EXPECT_TRUE(result.complete) << cut;
    EXPECT_TRUE(result.data == d.server.body) << cut;
    EXPECT_EQ(d.server.headers_seen,
              (std::vector<Text>{updater::range_headers(0), updater::range_headers(static_cast<std::int64_t>(cut))}));
    EXPECT_EQ(d.sinks.total, "20000000");
    EXPECT_EQ(d.sinks.position, "20000000");
  }
}

// When the data has ended. A read that fails is never an end; without Content-Length a
// 206's Content-Range names the last byte; only a 200 that gives no length ends where the
// connection cleanly ends.
TEST(DownloadRoutine, TheDataEndsOnlyWhereTheResponseSaysOrAtACleanEnd) {
  struct Case {
    const char* what;
    bool honour_ranges, send_length, drop_fails;
    int drops;
    bool complete;
    std::size_t size;  // of the result
  };
  const Case cases[] = {
      {"206 with a length, cut cleanly", true, true, false, 1, true, 10000},
      {"206 with a length, cut by a failed read", true, true, true, 1, true, 10000},
      {"206 without a length, cut cleanly", true, false, false, 1, true, 10000},
      {"206 without a length, cut by a failed read", true, false, true, 1, true, 10000},
      {"200 without a length, cut by a failed read, then whole", false, false, true, 1, true, 10000},
      {"200 without a length, every read failing", false, false, true, 100, false, 0},
      {"206 without a length, always cut cleanly", true, false, false, 100, false, 1000 * (1 + updater::kMaxShortResumes)},
      // The one case no rule can catch: the connection ended cleanly and nothing said where
      // the data should end. The archive check downstream is what remains.
      {"200 without a length, cut cleanly", false, false, false, 1, true, 1000},
  };
  for (const Case& c : cases) {
    Download d;
    d.server.body = make_body(10000);
    d.server.honour_ranges = c.honour_ranges;
    d.server.send_length = c.send_length;
    d.server.drops_left = c.drops;
    d.server.drop_after = 1000;
    d.server.drop_fails = c.drop_fails;
    Download::Result result = d.run();
    EXPECT_EQ(result.complete, c.complete) << c.what;
    EXPECT_EQ(result.size, static_cast<std::int64_t>(c.size)) << c.what;
    if (c.complete) {
      EXPECT_TRUE(result.data == Bytes(d.server.body.begin(), d.server.body.begin() + static_cast<long>(c.size))) << c.what;
    }
    EXPECT_LE(d.server.headers_seen.size(), 2u + updater::kMaxShortResumes) << c.what;
    EXPECT_EQ(d.sinks.statuses.back(), "下载完毕") << c.what;
    EXPECT_EQ(d.files.files.size(), c.complete ? 1u : 0u) << c.what << ": only a complete file stays, for the caller";
  }
}

// A temporary file that stops taking bytes (a full disk) ends the call at once: nothing is
// returned as if it were the archive, and no resume appends to a file with a hole in it.
TEST(DownloadRoutine, AFailedWriteToTheTemporaryFileFailsTheDownload) {
  for (std::int64_t writable : {std::int64_t{0}, std::int64_t{5000}, std::int64_t{9999}}) {
    Download d;
    d.server.body = make_body(10000);
    d.files.writable = writable;
    Download::Result result = d.run();
    EXPECT_FALSE(result.complete) << writable;
    EXPECT_TRUE(result.data.empty()) << writable;
    EXPECT_EQ(d.server.headers_seen.size(), 1u) << writable;
    EXPECT_TRUE(d.files.files.empty()) << writable << ": the temporary file is deleted";
    EXPECT_EQ(d.sinks.statuses.back(), "下载完毕") << writable;
  }
}

// A 32-bit process can run out of address space for a large archive: the download fails,
// the program goes on.
TEST(DownloadRoutine, RunningOutOfMemoryFailsTheDownloadInsteadOfEndingTheProgram) {
  Download d;
  d.server.body = make_body(10000);
  d.files.out_of_memory = true;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.data.empty());
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
  EXPECT_TRUE(d.files.files.empty());
  EXPECT_TRUE(d.state.temp_path.empty());
}

// A server announcing more than any archive may be is refused before a byte is read, and the
// routine never sizes anything by what it was told.
TEST(DownloadRoutine, AnArchiveLargerThanTheCapIsRefused) {
  struct Case {
    const char* what;
    bool honour_ranges;
    const char* length;
    std::int64_t range_length;  // the length a 206's Content-Range gives; -1: the body's
  };
  const Case cases[] = {
      {"600 MB by Content-Length", true, "629145600", -1},
      {"just over the cap", false, "536870913", -1},
      {"5 GB by Content-Length", true, "5000000000", -1},
      {"a length beyond 64 bits", false, "99999999999999999999999", -1},
      {"6 GB by Content-Range alone", true, "", 6000000000LL},
  };
  for (const Case& c : cases) {
    Download d;
    d.server.body = make_body(10000);
    d.server.honour_ranges = c.honour_ranges;
    d.server.announced_length = c.length;
    d.server.send_length = *c.length != 0;
    d.server.announced_total = c.range_length;
    Download::Result result = d.run();
    EXPECT_TRUE(d.server.asked.empty()) << c.what << ": nothing is read";
    EXPECT_EQ(d.server.headers_seen.size(), 1u) << c.what;
    EXPECT_FALSE(result.complete) << c.what;
    EXPECT_TRUE(result.data.empty()) << c.what;
    EXPECT_EQ(d.sinks.statuses.back(), "下载完毕") << c.what;
    EXPECT_TRUE(d.files.files.empty()) << c.what;
  }
}

TEST(DownloadRoutine, AResumedPassAnsweredWithTheWrongBytesStartsOverOnce) {
  for (bool lie : {false, true}) {
    Download d;
    d.server.body = make_body(10000);
    d.server.drops_left = 1;
    d.server.drop_after = 4000;
    d.server.on_request = [&] {
      // From the second request on, the server forgets ranges or lies about them.
      if (lie) d.server.lie_about_start = d.server.headers_seen.size() == 2 ? 100 : -1;
      else if (d.server.headers_seen.size() >= 2) d.server.honour_ranges = false;
    };
    Download::Result result = d.run();
    EXPECT_EQ(result.data, d.server.body) << (lie ? "wrong Content-Range" : "200 to a range");
    EXPECT_EQ(d.server.headers_seen.back(), updater::range_headers(0));
  }
}

TEST(DownloadRoutine, ARangeThatNeverStartsAtTheOffsetFails) {
  Download d;
  d.server.body = make_body(10000);
  d.server.lie_about_start = 100;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.data.empty());
  EXPECT_TRUE(d.files.files.empty());
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
}

// A status code is three digits (WinINet gives them plain; blanks around them are allowed):
// only 206 says the range is honoured, only 200 or 206 brings the archive. Any other text,
// however near a number it reads, is no status the routine knows.
TEST(DownloadRoutine, TheStatusCodeIsThreeDigits) {
  struct Case {
    const char* code;
    bool ranges, complete;
  };
  for (const Case& c : {Case{"206", true, true}, Case{"200", false, true}, Case{" 206", true, true},
                        Case{"\t200  ", false, true}, Case{"206 ", true, true}, Case{"204", false, false},
                        Case{"404", false, false}, Case{"206.0", false, false}, Case{"206.00000001", false, false},
                        Case{"206.0000001", false, false}, Case{"2.06e2", false, false}, Case{"+206", false, false},
                        Case{"0206", false, false}, Case{"2060", false, false}, Case{"20", false, false},
                        Case{"206abc", false, false}, Case{"2 06", false, false}, Case{"abc", false, false},
                        Case{"   ", false, false}}) {
    Download d;
    d.server.body = make_body(3000);
    d.server.status_code = c.code;
    Download::Result result = d.run();
    EXPECT_EQ(d.sinks.statuses[2], c.ranges ? updater::kStatusRanges : updater::kStatusNoRanges) << c.code;
    EXPECT_EQ(result.complete, c.complete) << c.code;
    if (c.complete) {
      EXPECT_EQ(result.data, d.server.body) << c.code;
    }
  }
}

TEST(DownloadRoutine, NoNetworkEndsAtOnceEmptyAndIncomplete) {
  Download d;
  d.server.reachable = false;
  Download::Result result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.data.empty());
  EXPECT_EQ(d.sinks.statuses, (std::vector<Text>{"正在连接Internet", "Internet连接已建立", "服务器不支持网络续传", "开始下载", "下载完毕"}));
  EXPECT_EQ(d.sinks.total, std::string(updater::kHeaderBufferSize, ' '));
}

TEST(DownloadRoutine, WithoutContentLengthProgressStaysZero) {
  Download d;
  d.server.body = make_body(2000);
  d.server.send_length = false;
  Download::Result result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  for (int p : d.sinks.progress) EXPECT_EQ(p, 0);
}

TEST(DownloadRoutine, ResumeSwitchOnContinuesAnExistingPartialFile) {
  Download d;
  d.server.body = make_body(5000);
  d.request.resume = true;
  d.state.temp_path = "C:\\TEMP\\~~989681.tmp";
  d.files.files[d.state.temp_path] = Bytes(d.server.body.begin(), d.server.body.begin() + 1234);
  d.state.total_text = "5000";
  Download::Result result = d.run();
  EXPECT_EQ(d.server.headers_seen.front(), updater::range_headers(1234));
  EXPECT_EQ(result.data, d.server.body);
}

}  // namespace

#include "updater/updater_display.h"

namespace {

TEST(UpdaterDisplay, SizeAndSpeedFields) {
  struct Case {
    const char* hidden;
    const char* kilobytes;
    const char* speed;
  };
  for (const Case& c : {Case{"", "0 KB", "0 KB"}, Case{"1536", "1.5 KB", "1536 KB"}, Case{"1000", "0.9765625 KB", "1000 KB"},
                        Case{"12.35", "0.01171875 KB", "12 KB"}, Case{"  7", "0.0068359375 KB", "7 KB"},
                        Case{"                                ", "0 KB", "0 KB"}, Case{"67108864", "65536 KB", "67108864 KB"},
                        Case{"5368709120", "5242880 KB", "5368709120 KB"}}) {
    EXPECT_EQ(updater::kilobytes_text(c.hidden), c.kilobytes) << c.hidden;
    EXPECT_EQ(updater::speed_field_text(c.hidden), c.speed) << c.hidden;
  }
}

}  // namespace
