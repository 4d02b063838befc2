/*
 * Takes an http or https address apart: the fragment cut off, the scheme matched in any case, the
 * rest split into authority and object, and the authority into user information, host and port.
 * Any failing step gives nothing, never partial parts.
 */
#include "viewer/url.h"

#include <cctype>

namespace viewer {

namespace {

// The prefix must be lower case, as both scheme names are; a text shorter than the prefix fails at
// its end.
bool starts_with_no_case(const Text& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Five digits at most, so the sum stays at most 99999 before the range check.
std::optional<int> port_number(const Text& digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

Text without_fragment(const Text& url) { return url.substr(0, url.find('#')); }

std::optional<UrlParts> split_url(const Text& whole) {
  const Text url = without_fragment(whole);
  UrlParts parts;
  std::size_t at = 0;
  if (starts_with_no_case(url, "http://")) {
    at = 7;
  } else if (starts_with_no_case(url, "https://")) {
    parts.secure = true;
    at = 8;
  } else {
    return std::nullopt;
  }
  const std::size_t authority_end = url.find_first_of("/?", at);
  Text authority = url.substr(at, authority_end == Text::npos ? Text::npos : authority_end - at);
  parts.object = authority_end == Text::npos ? "/" : url.substr(authority_end);
  if (parts.object[0] == '?') parts.object.insert(0, "/");

  // The last "@" ends the user information: "a:b@c@h" gives user "a", password "b@c" and host "h".
  const std::size_t user_end = authority.rfind('@');
  if (user_end != Text::npos) {
    const Text user_info = authority.substr(0, user_end);
    const std::size_t colon = user_info.find(':');
    parts.user = user_info.substr(0, colon);
    if (colon != Text::npos) parts.password = user_info.substr(colon + 1);
    authority.erase(0, user_end + 1);
  }

  // A bracketed IPv6 host keeps its colons.
  std::size_t port_colon = Text::npos;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == Text::npos) return std::nullopt;
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port_colon = close + 1;
    }
  } else {
    port_colon = authority.find(':');
    parts.host = authority.substr(0, port_colon);
  }
  if (parts.host.empty()) return std::nullopt;
  parts.port = parts.secure ? 443 : 80;
  // A colon with nothing after it keeps the default: "h:" over http gives port 80.
  if (port_colon != Text::npos && port_colon + 1 < authority.size()) {
    const std::optional<int> port = port_number(authority.substr(port_colon + 1));
    if (!port) return std::nullopt;
    parts.port = *port;
  }
  return parts;
}

}  // namespace viewer
