// A SHA-256 digest as hashlib and the published vectors write it: 64 lowercase hex digits.
#pragma once

#include <string>

#include "shared/sha256.h"

namespace sha256test {

inline std::string digest_text(const vx::Sha256::Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace sha256test
