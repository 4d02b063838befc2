// The suite's one way to its servers, over WinINet: one session for the whole process with
// the user's proxy settings and one user agent, GET with HTTP/1.1, never from or into the
// local cache. A request's waits are its caller's: every blocking call runs where the caller
// can leave it at its deadline (under Wine no time-out and no closed handle wakes a call
// held by a server that trickles), and a request past its deadline has failed then,
// whatever WinINet still does.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "shared/text.h"

namespace vx::win {

using Deadline = std::chrono::steady_clock::time_point;

struct HttpTarget {
  vx::Text host;
  int port = 80;
  vx::Text object;  // the path and query, as sent
  bool secure = false;
  vx::Text user, password;  // empty: none
};

// One request and its connection. Their handles are closed when the object goes, unless
// the request was left behind (leave_open).
class HttpRequest {
 public:
  // Opens the connection and the request; `timeouts` become the request's own connect,
  // send and receive time-outs (Wine honours those set on the request handle, not the
  // session's), which end a request left behind in most cases.
  HttpRequest(const HttpTarget& target, std::chrono::milliseconds timeouts);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool opened() const { return request_ != nullptr; }
  HINTERNET handle() const { return request_; }

  // Sends the request with the extra `headers` and waits for the response's headers, on a
  // thread of its own: until `deadline`, or until `give_up` (asked every 50 ms) says so.
  // False when the request was not answered by then; the call left behind ends on its own.
  bool send(const vx::Text& headers, Deadline deadline, const std::function<bool()>& give_up = nullptr);
  // The same wait on the caller's thread, for a caller that is itself left behind at its
  // deadline.
  bool send_waiting(const vx::Text& headers);

  // The HTTP status code; 0 when there is none to read.
  int status() const;

  // Closes the request and its connection now; safe from another thread while a call on
  // the request is blocked (it returns in its own time), and once only.
  void close();

  // Leaves a request whose body goes on past what its caller takes: closing it would make
  // Wine's WinINet read the rest of a body of known length first (a 50 MB body whole). Left
  // open and no longer read, the connection carries no more than the system's buffers hold
  // until the program ends.
  void leave_open();

 private:
  HINTERNET connection_ = nullptr, request_ = nullptr;
  std::atomic<bool> done_{false};  // closed or left open: the handles are not touched again
};

struct FetchResult {
  vx::Bytes body;    // every byte read, up to the cap; the bytes so far when reading fails part-way
  int status = 0;    // the HTTP status code, 0 when there was no answer
  bool cut = false;  // the body went on past the cap
};

// A whole body: at most `cap` bytes are kept, and reading stops after the first byte past
// them (the request is then left open, see leave_open). Done within `time_limit` or given up
// then: the result is empty. Memory that cannot be had means nothing fetched. Blocking, and
// safe from two threads at once.
FetchResult http_fetch(const HttpTarget& target, std::size_t cap, std::chrono::milliseconds time_limit);

}  // namespace vx::win
