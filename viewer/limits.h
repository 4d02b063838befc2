// What the viewer takes from its servers, at most. The notice, the version and the ad list
// come over plain HTTP: a broken or hostile server must not make the viewer hold, draw or
// hand on more than this. Each limit is stated here once.
#pragma once

#include <chrono>
#include <cstddef>

namespace viewer {

// Bytes taken of each answer. The notice and the ad list are read one byte further, so that
// a two-byte character the limit splits is seen whole and left out (vx::capped_text);
// what was taken is judged as usual.
inline constexpr std::size_t kNoticeBytes = 4096;      // the notice line
inline constexpr std::size_t kVersionBytes = 256;      // the version answer: a longer one is no version
inline constexpr std::size_t kAdListBytes = 1 << 20;   // the ad list (1 MiB)

// The longest a fetch of the notice, the version or the ad list may take, from its start to
// its last byte: a server that answers slowly, drips its headers or its body, or never ends,
// is given up then, whatever the platform's HTTP calls are still waiting for.
inline constexpr std::chrono::seconds kFetchTimeLimit{20};

// The ad list as the ticker takes it: at most this many pairs, each caption cut to this many
// bytes (at a character).
inline constexpr std::size_t kMostAds = 1000;
inline constexpr std::size_t kCaptionBytes = 512;

// The longest address the ticker's link opens: well below what the system's URL handling
// survives. Under Wine the shell overwrote its stack from about 1,600 bytes (1,450 opened,
// 1,525 opened nothing, 1,600 and 2,083 crashed the viewer); real ad links are far shorter.
// A longer one is refused.
inline constexpr std::size_t kAddressBytes = 1024;

}  // namespace viewer
