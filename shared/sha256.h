// SHA-256 (FIPS 180-4), taken incrementally: the updater hashes an update archive as it
// arrives and again in pieces before applying it.
//
// Two ways to process blocks give the same digests: portable C++, and the x86 SHA
// extensions (sha256rnds2, sha256msg1, sha256msg2), which the processor is asked about once
// per process (cpuid: SHA, SSE4.1 and SSSE3) and which are used wherever it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx {

class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;
  // kAuto takes the SHA extensions where the processor has them, kPortable never does.
  enum class Implementation { kAuto, kPortable };

  Sha256();
  explicit Sha256(Implementation implementation);
  // Any sizes, any number of calls. The whole 64-byte blocks of a call are processed at once;
  // only a partial block is kept for the next call.
  void update(const void* data, std::size_t size);
  // The digest of every byte given. Ends the hash: the object may not be updated or finished
  // after.
  Digest finish();

  // Whether kAuto uses the SHA extensions in this process.
  static bool uses_sha_extensions();

 private:
  using Blocks = void (*)(std::uint32_t* state, const unsigned char* data, std::size_t blocks);
  Blocks blocks_;
  std::array<std::uint32_t, 8> state_;
  std::uint64_t length_ = 0;  // bytes given
  std::array<unsigned char, 64> partial_{};
  std::size_t partial_size_ = 0;
};

}  // namespace vx
