#include "updater/win/bcrypt_signature_check.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>


namespace updater::win {

namespace {

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Algorithm(const wchar_t* name) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) handle = nullptr;
  }
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) BCryptDestroyKey(handle);
  }
};

struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

constexpr ULONG kDigestBytes = 32;
// BCryptHashData takes a ULONG length: larger archives are hashed in pieces.
constexpr std::size_t kHashPieceBytes = 1u << 30;

bool sha256(const unsigned char* data, std::size_t size, unsigned char (&digest)[kDigestBytes]) {
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  Hash hash;
  if (!algorithm.handle || !BCRYPT_SUCCESS(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)))
    return false;
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = size - done < kHashPieceBytes ? size - done : kHashPieceBytes;
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle, const_cast<PUCHAR>(data + done), static_cast<ULONG>(piece), 0)))
      return false;
    done += piece;
  }
  return BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, digest, kDigestBytes, 0));
}

}  // namespace

bool BcryptSignatureCheck::verify(const unsigned char* data, std::size_t size, const Signature& signature) const {
  unsigned char digest[kDigestBytes];
  if (!sha256(data, size, digest)) return false;
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.handle) return false;
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key_.size());
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(key_.size() / 2)};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key_.data(), key_.size());
  Key key;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.handle, blob.data(),
                                          static_cast<ULONG>(blob.size()), 0)))
    return false;
  Signature copy = signature;  // the call takes a non-const buffer
  return BCRYPT_SUCCESS(
      BCryptVerifySignature(key.handle, nullptr, digest, kDigestBytes, copy.data(), static_cast<ULONG>(copy.size()), 0));
}

}  // namespace updater::win
