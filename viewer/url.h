// How the viewer's fetch takes an address apart: the fragment cut off, then scheme, user,
// password, host, port and the object to request, as the bytes stand (nothing re-encoded).
#pragma once

#include <optional>

#include "shared/text.h"

namespace viewer {

using vx::Text;

// The address before its first "#".
Text without_fragment(const Text& url);

struct UrlParts {
  bool secure = false;  // https
  Text user, password;
  Text host;
  int port = 0;  // 80 or 443 when the address names none
  Text object;   // path and query; "/" when the address has no path
};

// The parts of an http or https address, its fragment cut off first; nothing for any
// other scheme, an empty host or a port that is not a number from 1 to 65535.
std::optional<UrlParts> split_url(const Text& url);

}  // namespace viewer
