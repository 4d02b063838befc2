#include "updater/win/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/abandonable_call.h"

namespace updater::win {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// How often a wait for a call on a thread of its own looks whether the watchdog gave up.
constexpr std::chrono::milliseconds kLookForTheWatchdog{50};

void set_timeouts(HINTERNET handle, std::chrono::milliseconds period) {
  DWORD timeout = static_cast<DWORD>(std::min<long long>(period.count(), 0x7FFFFFFF));
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(handle, option, &timeout, sizeof timeout);
}

// Reads the body in large pieces on a thread of its own, one piece ahead of the routine:
// the next piece travels while the routine writes and hashes the last. Such a read waits
// until it has its whole size. On Windows closing the request ends it, but under Wine nothing
// does until its buffer is full, so a server that turns to a byte at a time would hold
// whoever waits for it: the thread owns its buffers, and when the request is ended the
// reader is given up and its read left to finish on its own (the process ends it if nothing
// else does).
class BodyReader {
 public:
  explicit BodyReader(HINTERNET request) : request_(request) {}
  static std::shared_ptr<BodyReader> start(HINTERNET request) {
    auto reader = std::make_shared<BodyReader>(request);
    std::thread([reader] { reader->run(); }).detach();
    return reader;
  }

  // The next bytes, up to `size`, waiting for the piece under way. With `ahead`, the thread
  // then reads the next piece, of `size`; without, it stops once this piece is taken.
  ReadResult read(std::vector<std::uint8_t>& out, std::size_t size, bool ahead) {
    std::unique_lock<std::mutex> lock(mutex_);
    next_size_ = ahead ? size : 0;
    changed_.notify_all();
    changed_.wait(lock, [this] { return given_up_ || has_piece_; });
    if (given_up_ || failed_) return {0, true};
    const std::size_t n = std::min(size, piece_size_ - taken_);
    if (taken_ == 0 && n == piece_size_) {
      out.swap(piece_);  // the whole piece: handed over, not copied
    } else {
      out.resize(std::max(out.size(), n));
      std::copy_n(piece_.data() + taken_, n, out.data());
    }
    taken_ += n;
    if (taken_ == piece_size_ && !data_ended_) {
      has_piece_ = false;
      changed_.notify_all();
    }
    return {n, false};
  }
  // Whether no piece is under way or waiting to be taken.
  bool idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !reading_ && !has_piece_;
  }
  // The request was ended, or the response is done: no piece is taken any more, and the
  // thread ends once its read returns.
  void give_up() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      given_up_ = true;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::vector<std::uint8_t> spare;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return given_up_ || (next_size_ > 0 && !has_piece_ && !data_ended_); });
      if (given_up_) return;
      const std::size_t size = next_size_;
      if (spare.size() < size) spare.resize(size);
      reading_ = true;
      lock.unlock();
      DWORD got = 0;
      const bool succeeded = InternetReadFile(request_, spare.data(), static_cast<DWORD>(size), &got) != FALSE;
      lock.lock();
      reading_ = false;
      if (given_up_) return;
      piece_.swap(spare);  // sizes stay: a buffer is never filled with zeros again
      piece_size_ = succeeded ? got : 0;
      taken_ = 0;
      has_piece_ = true;
      failed_ = !succeeded;
      data_ended_ = !succeeded || got == 0;
      changed_.notify_all();
    }
  }

  const HINTERNET request_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_size_ = 0;  // of the piece the thread reads next; 0: none
  std::vector<std::uint8_t> piece_;  // the last piece read: piece_size_ bytes, taken up to taken_
  std::size_t piece_size_ = 0, taken_ = 0;
  bool has_piece_ = false, reading_ = false, failed_ = false, data_ended_ = false, given_up_ = false;
};

// Owns the three handles of a pass, and bounds every wait of its request twice over, with
// the same period (and the watchdog by the time the whole download has left). The request's own time-outs: Wine honours those set on the request
// handle (not the session's), and a blocked HttpSendRequestA or InternetReadFile then fails.
// A watchdog that closes the request and the connection from its own thread: on Windows
// that ends a blocked call where a time-out does not; Wine lets the call run on until its
// time-out. Once the watchdog has acted, no call touches those handles again.
class WinInetResponse : public HttpResponse {
 public:
  WinInetResponse(HINTERNET session, HINTERNET connection, HINTERNET request, std::chrono::milliseconds stall_period)
      : session_(session),
        connection_(connection),
        request_(request),
        watchdog_(std::make_unique<StallWatchdog>(stall_period, [this] {
          end_request();
          std::lock_guard<std::mutex> lock(reader_mutex_);
          if (reader_) reader_->give_up();
        })) {}
  ~WinInetResponse() override {
    watchdog_.reset();  // its thread has ended: nothing else closes the handles now
    if (reader_) reader_->give_up();
    if (!ended_) end_request();
    if (session_) InternetCloseHandle(session_);
  }

  // Sends the request and waits for its headers on a thread of its own: under Wine a server
  // that keeps sending headers, a byte at a time, holds HttpSendRequestA for good (its receive
  // time-out never expires, and closing the handle does not wake it). The routine waits only
  // until the call returns or the watchdog gives the request up; a thread left behind ends
  // when its call does (the process ends it if nothing else does).
  void send(const Text& headers) {
    if (!request_ || watchdog_->fired()) return;
    vx::AbandonableCall<bool> sending([request = request_, headers] {
      return HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0) != FALSE;
    });
    const std::optional<bool> sent = sending.wait_until(std::chrono::steady_clock::time_point::max(),
                                                        [this] { return watchdog_->fired(); }, kLookForTheWatchdog);
    if (sent) watchdog_->progress();
  }
  Text status_code_text() override { return query(HTTP_QUERY_STATUS_CODE); }
  Text content_length_text() override { return query(HTTP_QUERY_CONTENT_LENGTH); }
  Text content_range_text() override { return query(HTTP_QUERY_CONTENT_RANGE); }
  // A synchronous InternetReadFile waits until it has filled what it was asked for, so a
  // server that feeds a byte at a time would hold it (and under Wine, where closing the
  // handle does not wake it, for good; IRF_NO_WAIT does not change that there). A small read
  // is asked only for what has arrived: the wait is InternetQueryDataAvailable's, which
  // returns with the first byte, and the watchdog's verdict is heard after each read. Those
  // reads are as large as what has arrived (under Wine at most its 8 KiB buffer), two calls
  // each, and cost 0.4 s per 64 MiB there; so once the data arrives fast the routine asks
  // for more, and such a read waits for its whole size on a thread that can be left behind.
  ReadResult read(std::vector<std::uint8_t>& buffer, std::size_t size) override {
    if (!request_ || watchdog_->fired()) return {0, true};
    if (size > kFirstRead) return read_piece(buffer, size, true);
    // A piece under way is taken first: two reads of one request never run at once.
    if (reader_ && !reader_->idle()) return read_piece(buffer, size, false);
    DWORD available = 0, n = 0;
    if (!InternetQueryDataAvailable(request_, &available, 0, 0) || watchdog_->fired()) return {0, true};
    // TRUE with 0 bytes is the end of the data; FALSE is a read that broke off.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::max<DWORD>(available, 1)));
    if (buffer.size() < asked) buffer.resize(asked);
    if (!InternetReadFile(request_, buffer.data(), asked, &n) || watchdog_->fired()) return {0, true};
    watchdog_->arrived(n);
    return {n, false};
  }
  void end_within(std::int64_t seconds) override {
    watchdog_->end_within(std::chrono::seconds(std::max<std::int64_t>(seconds, 0)));
  }

 private:
  // A buffer of spaces: a header that cannot be read, or does not fit, leaves the spaces,
  // which read as no number.
  Text query(DWORD what) {
    char buffer[kHeaderBufferSize + 1];
    FillMemory(buffer, kHeaderBufferSize, ' ');
    buffer[kHeaderBufferSize] = '\0';
    DWORD length = kHeaderBufferSize;
    if (request_ && !watchdog_->fired() && !HttpQueryInfoA(request_, what, buffer, &length, nullptr)) {
      FillMemory(buffer, kHeaderBufferSize, ' ');
      buffer[kHeaderBufferSize] = '\0';
    }
    return Text(buffer);
  }
  ReadResult read_piece(std::vector<std::uint8_t>& buffer, std::size_t size, bool ahead) {
    if (!reader_) {
      std::lock_guard<std::mutex> lock(reader_mutex_);
      reader_ = BodyReader::start(request_);
    }
    // The watchdog may have ended the request before it saw the reader.
    if (watchdog_->fired()) reader_->give_up();
    const ReadResult got = reader_->read(buffer, size, ahead);
    if (got.size > 0) watchdog_->arrived(got.size);
    return got;
  }

  void end_request() {
    ended_ = true;
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
  }

  const HINTERNET session_, connection_, request_;
  bool ended_ = false;  // the request and the connection are closed
  std::mutex reader_mutex_;
  std::shared_ptr<BodyReader> reader_;  // made for the first large read
  std::unique_ptr<StallWatchdog> watchdog_;
};

}  // namespace

std::unique_ptr<HttpResponse> WinInetTransport::get(const Text& host, int port, const Text& object,
                                                    const Text& headers, std::int64_t seconds) {
  HINTERNET session = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
  if (session) set_timeouts(session, stall_period_);
  HINTERNET connection = session ? InternetConnectA(session, host.c_str(), static_cast<INTERNET_PORT>(port), "", "",
                                                    INTERNET_SERVICE_HTTP, 0, 0)
                                 : nullptr;
  // Never from the local cache: a cached archive would install an old version again.
  HINTERNET request = connection ? HttpOpenRequestA(connection, "GET", object.c_str(), "HTTP/1.1", "", nullptr,
                                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                 : nullptr;
  // Under Wine only these time-outs end a blocked call: no longer than the time left.
  if (request) set_timeouts(request, std::min(stall_period_, std::chrono::milliseconds(std::max<std::int64_t>(seconds, 1) * 1000)));
  auto response = std::make_unique<WinInetResponse>(session, connection, request, stall_period_);
  response->end_within(seconds);
  response->send(headers);
  return response;
}

}  // namespace updater::win
