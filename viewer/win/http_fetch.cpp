/*
 * Splits a viewer address into its parts and hands them, with the byte cap and the viewer's time
 * limit, to the shared fetch.
 */
#include "viewer/win/http_fetch.h"

#include <optional>

#include "viewer/limits.h"
#include "viewer/url.h"

namespace viewer::win {

FetchResult http_fetch(const vx::Text& url, std::size_t cap) {
  const std::optional<UrlParts> parts = split_url(url);
  // An address that cannot be split returns an empty result without making any request.
  if (!parts) return {};
  return vx::win::http_fetch({parts->host, parts->port, parts->object, parts->secure, parts->user, parts->password},
                             cap, kFetchTimeLimit);
}

}  // namespace viewer::win
