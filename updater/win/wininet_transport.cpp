#include "updater/win/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/win/http_request.h"

namespace updater::win {

namespace {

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

// Owns the request of a pass, and bounds every wait of it twice over, with the same period
// (and the watchdog by the time the whole download has left): the request's own time-outs,
// and a watchdog that closes the request and its connection from its own thread (on Windows
// that ends a blocked call where a time-out does not; Wine lets the call run on until its
// time-out, and the routine then waits no longer). Once the watchdog has acted, no call
// touches the request again.
class WinInetResponse : public HttpResponse {
 public:
  WinInetResponse(const vx::win::HttpTarget& target, std::chrono::milliseconds timeouts,
                  std::chrono::milliseconds stall_period)
      : request_(target, timeouts),
        watchdog_(std::make_unique<StallWatchdog>(stall_period, [this] {
          request_.close();
          std::lock_guard<std::mutex> lock(reader_mutex_);
          if (reader_) reader_->give_up();
        })) {}
  ~WinInetResponse() override {
    watchdog_.reset();  // its thread has ended: nothing else closes the request now
    if (reader_) reader_->give_up();
    // A body the routine stopped taking (past the size cap, or not the answer it asked
    // for) is not read to its end by a close.
    if (!finished_) request_.leave_open();
  }

  // Sends the request and waits for its headers until the watchdog gives the request up:
  // under Wine a server that keeps sending headers, a byte at a time, holds HttpSendRequestA
  // for good (its receive time-out never expires, and closing the handle does not wake it).
  void send(const Text& headers) {
    if (!request_.opened() || watchdog_->fired()) return;
    if (request_.send(headers, vx::win::Deadline::max(), [this] { return watchdog_->fired(); }))
      watchdog_->progress();
  }
  Text status_code_text() override { return query(HTTP_QUERY_STATUS_CODE); }
  Text content_length_text() override { return query(HTTP_QUERY_CONTENT_LENGTH); }
  Text content_range_text() override { return query(HTTP_QUERY_CONTENT_RANGE); }
  ReadResult read(std::vector<std::uint8_t>& buffer, std::size_t size) override {
    ReadResult got = take(buffer, size);
    if (got.failed || got.size == 0) finished_ = true;
    // A read that failed because the watchdog gave the request up.
    got.stalled = got.failed && watchdog_->fired();
    return got;
  }
  void end_within(std::int64_t seconds) override {
    watchdog_->end_within(std::chrono::seconds(std::max<std::int64_t>(seconds, 0)));
  }

 private:
  // A synchronous InternetReadFile waits until it has filled what it was asked for, so a
  // server that feeds a byte at a time would hold it (and under Wine, where closing the
  // handle does not wake it, for good; IRF_NO_WAIT does not change that there). A small read
  // is asked only for what has arrived: the wait is InternetQueryDataAvailable's, which
  // returns with the first byte, and the watchdog's verdict is heard after each read. Those
  // reads are as large as what has arrived (under Wine at most its 8 KiB buffer), two calls
  // each, and cost 0.4 s per 64 MiB there; so once the data arrives fast the routine asks
  // for more, and such a read waits for its whole size on a thread that can be left behind.
  ReadResult take(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (!request_.opened() || watchdog_->fired()) return {0, true};
    if (size > kFirstRead) return read_piece(buffer, size, true);
    // A piece under way is taken first: two reads of one request never run at once.
    if (reader_ && !reader_->idle()) return read_piece(buffer, size, false);
    DWORD available = 0, n = 0;
    if (!InternetQueryDataAvailable(request_.handle(), &available, 0, 0) || watchdog_->fired()) return {0, true};
    // TRUE with 0 bytes is the end of the data; FALSE is a read that broke off.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::max<DWORD>(available, 1)));
    if (buffer.size() < asked) buffer.resize(asked);
    if (!InternetReadFile(request_.handle(), buffer.data(), asked, &n) || watchdog_->fired()) return {0, true};
    watchdog_->arrived(n);
    return {n, false};
  }
  // A buffer of spaces: a header that cannot be read, or does not fit, leaves the spaces,
  // which read as no number.
  Text query(DWORD what) {
    char buffer[kHeaderBufferSize + 1];
    FillMemory(buffer, kHeaderBufferSize, ' ');
    buffer[kHeaderBufferSize] = '\0';
    DWORD length = kHeaderBufferSize;
    if (request_.opened() && !watchdog_->fired() &&
        !HttpQueryInfoA(request_.handle(), what, buffer, &length, nullptr)) {
      FillMemory(buffer, kHeaderBufferSize, ' ');
      buffer[kHeaderBufferSize] = '\0';
    }
    return Text(buffer);
  }
  ReadResult read_piece(std::vector<std::uint8_t>& buffer, std::size_t size, bool ahead) {
    if (!reader_) {
      std::lock_guard<std::mutex> lock(reader_mutex_);
      reader_ = BodyReader::start(request_.handle());
    }
    // The watchdog may have ended the request before it saw the reader.
    if (watchdog_->fired()) reader_->give_up();
    const ReadResult got = reader_->read(buffer, size, ahead);
    if (got.size > 0) watchdog_->arrived(got.size);
    return got;
  }

  vx::win::HttpRequest request_;
  bool finished_ = false;  // the body was read to its end, or reading it failed
  std::mutex reader_mutex_;
  std::shared_ptr<BodyReader> reader_;  // made for the first large read
  std::unique_ptr<StallWatchdog> watchdog_;
};

}  // namespace

std::unique_ptr<HttpResponse> WinInetTransport::get(const Text& host, int port, const Text& object,
                                                    const Text& headers, std::int64_t seconds) {
  // Under Wine only the request's time-outs end a blocked call: no longer than the time left.
  const auto timeouts = std::min(stall_period_, std::chrono::milliseconds(std::max<std::int64_t>(seconds, 1) * 1000));
  const vx::win::HttpTarget target{host, port, object, false, "", ""};
  auto response = std::make_unique<WinInetResponse>(target, timeouts, stall_period_);
  response->end_within(seconds);
  response->send(headers);
  return response;
}

}  // namespace updater::win
