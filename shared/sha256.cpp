#include "shared/sha256.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VX_SHA256_X86 1
#endif

namespace vx {

namespace {

using BlockFunction = void (*)(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// ---- Portable blocks ----

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint32_t big_sigma0(std::uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t big_sigma1(std::uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline std::uint32_t small_sigma0(std::uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
inline std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

inline std::uint32_t load_big_endian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// One round, with the working variables a..h passed in their current roles: only d and h
// change (d becomes e's successor, h becomes the new a), and the next round passes the same
// variables shifted by one place instead of moving eight values.
inline void sha_round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t k_plus_w) {
  const std::uint32_t t1 = h + big_sigma1(e) + choose(e, f, g) + k_plus_w;
  d += t1;
  h = t1 + big_sigma0(a) + majority(a, b, c);
}

void portable_blocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load_big_endian(data + 4 * t);
    for (int t = 16; t < 64; ++t) w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t += 8) {
      sha_round(a, b, c, d, e, f, g, h, kRound[t] + w[t]);
      sha_round(h, a, b, c, d, e, f, g, kRound[t + 1] + w[t + 1]);
      sha_round(g, h, a, b, c, d, e, f, kRound[t + 2] + w[t + 2]);
      sha_round(f, g, h, a, b, c, d, e, kRound[t + 3] + w[t + 3]);
      sha_round(e, f, g, h, a, b, c, d, kRound[t + 4] + w[t + 4]);
      sha_round(d, e, f, g, h, a, b, c, kRound[t + 5] + w[t + 5]);
      sha_round(c, d, e, f, g, h, a, b, kRound[t + 6] + w[t + 6]);
      sha_round(b, c, d, e, f, g, h, a, kRound[t + 7] + w[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef VX_SHA256_X86
// ---- Blocks by the SHA extensions ----
//
// sha256rnds2 takes the working variables as two registers, A B E F and C D G H (the first
// named in the highest 32 bits), and two message words plus round constants in the low 64
// bits of its implicit third operand; it does two rounds and returns the new A B E F. Two
// rounds on make the old A B E F the new C D G H, so the two registers trade roles at every
// instruction and are back in place after four rounds. sha256msg1 and sha256msg2 compute
// the message schedule four words at a time.
//
// 32-bit Windows keeps the stack 4-byte aligned: the function realigns it for its 16-byte
// spills.
#if defined(__i386__)
#define VX_SHA_TARGET __attribute__((target("sha,sse4.1"), force_align_arg_pointer))
#else
#define VX_SHA_TARGET __attribute__((target("sha,sse4.1")))
#endif
#define VX_SHA_INLINE __attribute__((target("sha,sse4.1"), always_inline)) inline

// Four rounds from round t on, with the message words W[t..t+3] (W[t] lowest).
VX_SHA_INLINE void four_rounds(__m128i& abef, __m128i& cdgh, __m128i words, int t) {
  const __m128i k_plus_w =
      _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + t)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k_plus_w);  // now A B E F after round t+1
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k_plus_w, 0x0E));
}

// W[t..t+3] from W[t-16..t-1] in four registers, oldest first:
// W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16].
VX_SHA_INLINE __m128i next_words(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
  // W[t-16+i] + sigma0(W[t-15+i]), plus W[t-7+i] (the top three of w8 and the lowest of w4).
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
  // Adds sigma1(W[t-2+i]); W[t] and W[t+1] feed the last two.
  return _mm_sha256msg2_epu32(partial, w4);
}

VX_SHA_TARGET void sha_extension_blocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  // Reverses the bytes of each 32-bit word: the message is big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // Register lanes are listed lowest first here; memory holds a b c d e f g h.
  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);     // f e b a
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);  // h g d c
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i saved_abef = abef;
    const __m128i saved_cdgh = cdgh;
    const __m128i* words = reinterpret_cast<const __m128i*>(data);
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(words), byte_swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), byte_swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), byte_swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), byte_swap);
    four_rounds(abef, cdgh, w0, 0);
    four_rounds(abef, cdgh, w1, 4);
    four_rounds(abef, cdgh, w2, 8);
    four_rounds(abef, cdgh, w3, 12);
    for (int t = 16; t < 64; t += 16) {
      w0 = next_words(w0, w1, w2, w3);
      four_rounds(abef, cdgh, w0, t);
      w1 = next_words(w1, w2, w3, w0);
      four_rounds(abef, cdgh, w1, t + 4);
      w2 = next_words(w2, w3, w0, w1);
      four_rounds(abef, cdgh, w2, t + 8);
      w3 = next_words(w3, w0, w1, w2);
      four_rounds(abef, cdgh, w3, t + 12);
    }
    abef = _mm_add_epi32(abef, saved_abef);
    cdgh = _mm_add_epi32(cdgh, saved_cdgh);
  }
  const __m128i abef_lowest_first = _mm_shuffle_epi32(abef, 0x1B);  // a b e f
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);                // g h c d
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef_lowest_first, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef_lowest_first, 8));
}

bool has_sha_extensions() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool sse41 = ecx & bit_SSE4_1;  // bit 19
  const bool ssse3 = ecx & bit_SSSE3;   // bit 9
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = ebx & bit_SHA;  // bit 29
  return sha && sse41 && ssse3;
}

BlockFunction automatic_blocks_once() { return has_sha_extensions() ? sha_extension_blocks : portable_blocks; }
#else
BlockFunction automatic_blocks_once() { return portable_blocks; }
#endif

BlockFunction automatic_blocks() {
  static const BlockFunction chosen = automatic_blocks_once();
  return chosen;
}

}  // namespace

Sha256::Sha256() : Sha256(Implementation::kAuto) {}

Sha256::Sha256(Implementation implementation)
    : blocks_(implementation == Implementation::kAuto ? automatic_blocks() : portable_blocks), state_(kInitial) {}

bool Sha256::uses_sha_extensions() { return automatic_blocks() != portable_blocks; }

void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  if (partial_size_ > 0) {
    const std::size_t taken = size < partial_.size() - partial_size_ ? size : partial_.size() - partial_size_;
    std::memcpy(partial_.data() + partial_size_, bytes, taken);
    partial_size_ += taken;
    bytes += taken;
    size -= taken;
    if (partial_size_ < partial_.size()) return;
    blocks_(state_.data(), partial_.data(), 1);
    partial_size_ = 0;
  }
  const std::size_t blocks = size / 64;
  if (blocks > 0) blocks_(state_.data(), bytes, blocks);
  partial_size_ = size % 64;
  std::memcpy(partial_.data(), bytes + blocks * 64, partial_size_);
}

Sha256::Digest Sha256::finish() {
  // The padding: one bit, zeros, and the length in bits as 64 bits big-endian ending a block.
  const std::uint64_t bits = length_ * 8;
  partial_[partial_size_++] = 0x80;
  if (partial_size_ > 56) {
    std::memset(partial_.data() + partial_size_, 0, partial_.size() - partial_size_);
    blocks_(state_.data(), partial_.data(), 1);
    partial_size_ = 0;
  }
  std::memset(partial_.data() + partial_size_, 0, 56 - partial_size_);
  for (int i = 0; i < 8; ++i) partial_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  blocks_(state_.data(), partial_.data(), 1);
  Digest digest;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(state_[i]);
  }
  return digest;
}

}  // namespace vx
