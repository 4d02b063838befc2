/*
 * Verifies an ECDSA P-256 signature over a SHA-256 digest with CNG. The stored public key is
 * wrapped in a BCRYPT_ECCKEY_BLOB and imported. Any failing CNG call returns false, the same as a
 * bad signature.
 */
#include "updater/win/bcrypt_signature_check.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "shared/win/handle.h"

namespace updater::win {

bool BcryptSignatureCheck::verify(const vx::Sha256::Digest& digest, const Signature& signature) const {
  vx::win::AlgorithmHandle algorithm;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
    return false;
  // The blob is the header followed by the key's X and Y coordinates, back to back.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key_.size());
  // cbKey is the length of one coordinate: a 64-byte key gives 32.
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(key_.size() / 2)};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key_.data(), key_.size());
  vx::win::KeyHandle key;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(), blob.data(),
                                          static_cast<ULONG>(blob.size()), 0)))
    return false;
  // The call takes non-const buffers.
  vx::Sha256::Digest hashed = digest;
  Signature copy = signature;
  // True only when CNG reports success; a mismatch and a call error both give false.
  return BCRYPT_SUCCESS(BCryptVerifySignature(key.get(), nullptr, hashed.data(), static_cast<ULONG>(hashed.size()),
                                              copy.data(), static_cast<ULONG>(copy.size()), 0));
}

}  // namespace updater::win
