// The viewer's fetch of its own addresses, over the suite's one transport.
#pragma once

#include <cstddef>

#include "shared/text.h"
#include "shared/win/http_request.h"

namespace viewer::win {

using vx::win::FetchResult;

// The URL is cut at its first "#" and split without re-encoding; an address that cannot
// be split (an empty one too) gives nothing at once. At most `cap` bytes of the body are
// kept (viewer/limits.h), and a fetch not done within kFetchTimeLimit (limits.h) gives
// nothing at that time, whatever the server and WinINet still do (vx::win::http_fetch).
// Blocking: called from workers, possibly two at the same moment.
FetchResult http_fetch(const vx::Text& url, std::size_t cap);

}  // namespace viewer::win
