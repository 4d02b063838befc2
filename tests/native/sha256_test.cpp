#include "shared/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/native/digest_text.h"

namespace {

using Implementation = vx::Sha256::Implementation;
constexpr Implementation kBoth[] = {Implementation::kAuto, Implementation::kPortable};

const char* name_of(Implementation implementation) {
  return implementation == Implementation::kAuto ? "auto" : "portable";
}

using sha256test::digest_text;

std::string digest_of(Implementation implementation, const std::string& message) {
  vx::Sha256 hash(implementation);
  hash.update(message.data(), message.size());
  return digest_text(hash.finish());
}

// The message in pieces of random sizes: empty ones, single bytes, sizes around a block and
// larger ones, so partial blocks are completed, kept and passed over in every way.
std::string digest_in_pieces(Implementation implementation, const std::string& message, std::mt19937& random) {
  vx::Sha256 hash(implementation);
  std::size_t done = 0;
  while (done < message.size()) {
    std::size_t piece = 0;
    switch (random() % 5) {
      case 0: piece = 0; break;
      case 1: piece = 1 + random() % 3; break;
      case 2: piece = 60 + random() % 10; break;
      case 3: piece = random() % 1000; break;
      default: piece = random() % (message.size() + 1); break;
    }
    piece = std::min(piece, message.size() - done);
    hash.update(message.data() + done, piece);
    done += piece;
  }
  return digest_text(hash.finish());
}

std::string random_bytes(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Bytes (31 i + 7) mod 256: python3 -c 'import hashlib; print(hashlib.sha256(bytes((i * 31 + 7) % 256
// for i in range(N))).hexdigest())' gives the digests below.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 256);
  return bytes;
}

struct KnownCase {
  const char* name;
  std::string message;
  const char* digest;
};

// FIPS 180-4's examples (NIST's SHA-256 example values) and lengths around the block and
// padding boundaries: 55 bytes is the longest message whose padding fits its block, 56 the
// shortest that needs another block.
const std::vector<KnownCase>& known_cases() {
  static const std::vector<KnownCase> cases = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"pattern 1", pattern(1), "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
      {"pattern 55", pattern(55), "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
      {"pattern 56", pattern(56), "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
      {"pattern 57", pattern(57), "5b46e502092be01b1100193e089fdda95638c12e19a1d24f308eb2c3d3ae849d"},
      {"pattern 63", pattern(63), "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
      {"pattern 64", pattern(64), "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
      {"pattern 65", pattern(65), "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
      {"pattern 119", pattern(119), "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
      {"pattern 120", pattern(120), "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
      {"pattern 127", pattern(127), "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d"},
      {"pattern 128", pattern(128), "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
      {"pattern 129", pattern(129), "81e89a7b2911aaa7795f9e3d4910cb47d6cd2b00d83b8399481527261a1a7519"},
      {"pattern 1000", pattern(1000), "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
  };
  return cases;
}

TEST(Sha256, KnownDigestsInOneCall) {
  for (Implementation implementation : kBoth) {
    for (const KnownCase& c : known_cases()) {
      EXPECT_EQ(digest_of(implementation, c.message), c.digest) << name_of(implementation) << ", " << c.name;
    }
  }
}

TEST(Sha256, KnownDigestsInRandomPieces) {
  std::mt19937 random(2024);
  for (Implementation implementation : kBoth) {
    for (const KnownCase& c : known_cases()) {
      for (int split = 0; split < 10; ++split) {
        EXPECT_EQ(digest_in_pieces(implementation, c.message, random), c.digest)
            << name_of(implementation) << ", " << c.name << ", split " << split;
      }
    }
  }
}

TEST(Sha256, KnownDigestsByteByByte) {
  for (Implementation implementation : kBoth) {
    for (const KnownCase& c : known_cases()) {
      vx::Sha256 hash(implementation);
      for (char byte : c.message) hash.update(&byte, 1);
      EXPECT_EQ(digest_text(hash.finish()), c.digest) << name_of(implementation) << ", " << c.name;
    }
  }
}

TEST(Sha256, NoBytesFromANullPointer) {
  vx::Sha256 hash;
  hash.update(nullptr, 0);
  hash.update("abc", 3);
  hash.update(nullptr, 0);
  EXPECT_EQ(digest_text(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A copy goes on from where the original was, and each finishes on its own.
TEST(Sha256, ACopyHashesOnIndependently) {
  for (Implementation implementation : kBoth) {
    vx::Sha256 hash(implementation);
    hash.update("ab", 2);
    vx::Sha256 copy = hash;
    hash.update("c", 1);
    EXPECT_EQ(digest_text(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_text(copy.finish()), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");  // "ab"
  }
}

// 512 MiB, the largest update archive, is 2^32 bits: the length at the end of the padding
// needs more than 32 bits there. Zeros, 1 MiB at a time, by the automatic implementation
// (the fast one where the processor has the SHA extensions; the test build is unoptimised).
TEST(Sha256, LengthsOfTwoToTheThirtyTwoBitsAndOver) {
  const std::string mebibyte(1 << 20, '\0');
  vx::Sha256 hash;
  for (int i = 0; i < 512; ++i) hash.update(mebibyte.data(), mebibyte.size());
  vx::Sha256 at_512_mib = hash;
  EXPECT_EQ(digest_text(at_512_mib.finish()), "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");
  hash.update(mebibyte.data(), 1);
  EXPECT_EQ(digest_text(hash.finish()), "7c40fe5ce847740d0f0d0cdde3949d6585804cdec3ae61a15b923165699c8137");
}

// The SHA extensions against the portable blocks on random data: every length up to five
// blocks, then random ones up to 256 KiB; whole and in random pieces.
TEST(Sha256, TheExtensionsAgreeWithThePortableImplementation) {
  if (!vx::Sha256::uses_sha_extensions()) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937 random(1807);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 5 * 64; ++size) sizes.push_back(size);
  for (int i = 0; i < 40; ++i) sizes.push_back(random() % (256 << 10));
  for (std::size_t size : sizes) {
    const std::string message = random_bytes(size, random);
    const std::string portable = digest_of(Implementation::kPortable, message);
    EXPECT_EQ(digest_of(Implementation::kAuto, message), portable) << size << " bytes";
    EXPECT_EQ(digest_in_pieces(Implementation::kAuto, message, random), portable) << size << " bytes in pieces";
  }
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// The cpuid bits read are the ones Linux reads for the same features.
TEST(Sha256, UsesTheExtensionsExactlyWhereTheProcessorHasThem) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  ASSERT_FALSE(line.empty()) << "no flags in /proc/cpuinfo";
  std::istringstream words(line);
  bool sha = false, sse41 = false, ssse3 = false;
  for (std::string word; words >> word;) {
    sha |= word == "sha_ni";
    sse41 |= word == "sse4_1";
    ssse3 |= word == "ssse3";
  }
  EXPECT_EQ(vx::Sha256::uses_sha_extensions(), sha && sse41 && ssse3) << line;
}
#endif

}  // namespace
