// The viewer's HTTP fetch over WinINet: one session for the whole process with the user's
// proxy settings, GET with HTTP/1.1, never from or into the local cache, redirects followed.
#pragma once

#include "shared/text.h"

namespace viewer::win {

struct FetchResult {
  vx::Bytes body;    // every byte read, up to the cap; the bytes so far when reading fails part-way
  int status = 0;    // the HTTP status code, 0 when there was no answer
  bool cut = false;  // the body went on past the cap
};

// The URL is cut at its first "#" and split without re-encoding; an address that cannot
// be split (an empty one too) gives nothing at once. At most `cap` bytes of the body are
// kept (viewer/limits.h); reading stops after the first byte past them. Memory that cannot
// be had means nothing fetched. A fetch not done within kFetchTimeLimit (limits.h) gives
// nothing at that time, whatever the server and WinINet still do. Blocking: called from
// workers, possibly two at the same moment.
FetchResult http_fetch(const vx::Text& url, std::size_t cap);

}  // namespace viewer::win
