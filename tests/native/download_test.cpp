#include "updater/download.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using updater::Bytes;
using updater::Text;

Bytes make_body(std::size_t size) {
  Bytes body(size);
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return body;
}

// A scripted web server: honours or ignores ranges, can drop the body after some bytes, lie
// about the range it sends, omit Content-Length, or be unreachable.
struct FakeServer : updater::HttpTransport {
  Bytes body;
  bool honour_ranges = true;
  bool reachable = true;
  bool send_length = true;
  int drops_left = 0;             // requests whose body stops early
  std::size_t drop_after = 0;     // bytes sent by such a request
  std::int64_t lie_about_start = -1;  // a 206 says it starts here, whatever was asked
  std::vector<Text> headers_seen;
  std::function<void()> on_read;     // runs at every read (the tests' clock)
  std::vector<std::size_t> asked;    // the size of every read
  std::function<void()> on_request;  // runs as each request arrives

  struct Response : updater::HttpResponse {
    Text code = std::string(32, ' '), length = std::string(32, ' '), range = std::string(32, ' ');
    Bytes data;
    std::size_t at = 0;
    FakeServer* server;
    Text status_code_text() override { return code; }
    Text content_length_text() override { return length; }
    Text content_range_text() override { return range; }
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
      server->asked.push_back(size);
      if (server->on_read) server->on_read();
      std::size_t n = std::min(size, data.size() - at);
      std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n), buffer);
      at += n;
      return n;
    }
  };

  std::unique_ptr<updater::HttpResponse> get(const Text& host, int port, const Text& object,
                                             const Text& headers) override {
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
    response->code = honour_ranges ? "206" : "200";
    if (honour_ranges) {
      std::int64_t said = lie_about_start >= 0 ? lie_about_start : start;
      response->range = "bytes " + vx::int_text(said) + "-" + vx::int_text(static_cast<long long>(body.size()) - 1) +
                        "/" + vx::int_text(static_cast<long long>(body.size()));
      start = said;
    }
    if (send_length) response->length = vx::int_text(static_cast<long long>(body.size()) - start);
    response->data.assign(body.begin() + start, body.end());
    if (drops_left > 0) {
      --drops_left;
      response->data.resize(std::min(response->data.size(), drop_after));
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
  Text environment(const Text& name) override { return name == "tmp" ? tmp : Text(); }
  std::int64_t size(const Text& path) override {
    auto it = files.find(path);
    return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
  }
  struct File : updater::AppendFile {
    Bytes* bytes;
    void append(const std::uint8_t* data, std::size_t size) override { bytes->insert(bytes->end(), data, data + size); }
    void close() override {}
  };
  std::unique_ptr<updater::AppendFile> open_append(const Text& path) override {
    ++opened;
    auto file = std::make_unique<File>();
    file->bytes = &files[path];
    return file;
  }
  Bytes read_all(const Text& path) override { return files.count(path) ? files[path] : Bytes(); }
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
  updater::DownloadResult run() { return updater::download(request, state, server, clock, files, sinks); }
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

  EXPECT_EQ(updater::content_range_start("bytes 100-199/200"), 100);
  EXPECT_EQ(updater::content_range_start("bytes=0-"), 0);
  EXPECT_EQ(updater::content_range_start("   "), -1);
}

TEST(DownloadRoutine, ServerHonouringRangesCompletesWithEveryValueInOrder) {
  Download d;
  d.server.body = make_body(3000);
  updater::DownloadResult result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  EXPECT_EQ(d.sinks.statuses, (std::vector<Text>{"正在连接Internet", "Internet连接已建立", "服务器支持网络续传", "开始下载", "下载完毕"}));
  EXPECT_EQ(d.sinks.total, "3000");
  EXPECT_EQ(d.sinks.position, "3000");
  EXPECT_EQ(d.sinks.progress, (std::vector<int>{17, 34, 51, 68, 85, 100}));  // 512-byte chunks
  EXPECT_EQ(d.sinks.speed, "");  // emptied at the end
  EXPECT_EQ(d.sinks.remainings.front(), "0");  // no speed in the first second
  EXPECT_TRUE(d.files.files.empty()) << "the temporary file is deleted";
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
  updater::DownloadResult result = d.run();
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
  updater::DownloadResult result = d.run();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.data, d.server.body);
  ASSERT_GT(d.server.headers_seen.size(), 2u);
  // The first pass read 64 KiB at its first second and one 512-byte chunk at its second.
  EXPECT_EQ(d.server.headers_seen[1], updater::range_headers(65536 + 512)) << "the second pass asks from where the first ended";
  EXPECT_EQ(d.sinks.total, "200000") << "the total of the first pass stays";
}

TEST(DownloadRoutine, ReadsGrowOnAFastLinkAndShrinkOnASlowOne) {
  struct Case {
    const char* what;
    std::size_t asked, got;
    std::uint32_t milliseconds;
    std::size_t next;
  };
  const Case cases[] = {
      {"full and fast", 64 * 1024, 64 * 1024, 0, 128 * 1024},
      {"full just under the fast bound", 64 * 1024, 64 * 1024, updater::kFastReadMs - 1, 128 * 1024},
      {"full but not fast", 64 * 1024, 64 * 1024, updater::kFastReadMs, 64 * 1024},
      {"fast but short", 256 * 1024, 1000, 0, 256 * 1024},
      {"at the largest", 1024 * 1024, 1024 * 1024, 0, 1024 * 1024},
      {"slow", 1024 * 1024, 1024 * 1024, updater::kSlowReadMs, 64 * 1024},
      {"slow and short", 512 * 1024, 100, 4000, 64 * 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(updater::next_read_size(c.asked, c.got, c.milliseconds), c.next) << c.what;

  // In the routine: the sizes the transport is asked for, with a slow read in the middle.
  Download d;
  d.server.body = make_body(8 * 1024 * 1024);
  int reads = 0;
  d.server.on_read = [&] { d.clock.ticks += ++reads == 7 ? 300 : 5; };
  updater::DownloadResult result = d.run();
  EXPECT_EQ(result.data, d.server.body) << "every byte, in order";
  const std::size_t K = 1024;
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
  updater::DownloadResult result = d.run();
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
  updater::DownloadResult result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(d.server.headers_seen.size(), 1u + updater::kMaxShortResumes);
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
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
    updater::DownloadResult result = d.run();
    EXPECT_EQ(result.data, d.server.body) << (lie ? "wrong Content-Range" : "200 to a range");
    EXPECT_EQ(d.server.headers_seen.back(), updater::range_headers(0));
  }
}

TEST(DownloadRoutine, ARangeThatNeverStartsAtTheOffsetFails) {
  Download d;
  d.server.body = make_body(10000);
  d.server.lie_about_start = 100;
  updater::DownloadResult result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.data.empty());
  EXPECT_TRUE(d.files.files.empty());
  EXPECT_EQ(d.sinks.statuses.back(), "下载完毕");
}

TEST(DownloadRoutine, NoNetworkEndsAtOnceEmptyAndIncomplete) {
  Download d;
  d.server.reachable = false;
  updater::DownloadResult result = d.run();
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.data.empty());
  EXPECT_EQ(d.sinks.statuses, (std::vector<Text>{"正在连接Internet", "Internet连接已建立", "服务器不支持网络续传", "开始下载", "下载完毕"}));
  EXPECT_EQ(d.sinks.total, std::string(32, ' '));
}

TEST(DownloadRoutine, WithoutContentLengthProgressStaysZero) {
  Download d;
  d.server.body = make_body(2000);
  d.server.send_length = false;
  updater::DownloadResult result = d.run();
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
  updater::DownloadResult result = d.run();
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
                        Case{"                                ", "0 KB", "0 KB"}, Case{"67108864", "65536 KB", "67108864 KB"}}) {
    EXPECT_EQ(updater::kilobytes_text(c.hidden), c.kilobytes) << c.hidden;
    EXPECT_EQ(updater::speed_field_text(c.hidden), c.speed) << c.hidden;
  }
}

}  // namespace
