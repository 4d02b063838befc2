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

}  // namespace

bool BcryptSignatureCheck::verify(const vx::Sha256::Digest& digest, const Signature& signature) const {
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
  // The call takes non-const buffers.
  vx::Sha256::Digest hashed = digest;
  Signature copy = signature;
  return BCRYPT_SUCCESS(BCryptVerifySignature(key.handle, nullptr, hashed.data(), static_cast<ULONG>(hashed.size()),
                                              copy.data(), static_cast<ULONG>(copy.size()), 0));
}

}  // namespace updater::win
