// The signature check of update archives with the platform's cryptography (CNG).
#pragma once

#include "updater/archive_signature.h"

namespace updater::win {

// ECDSA P-256 of SHA-256 digests with `key`, by bcrypt. Any failure of the platform (no provider,
// a key it refuses) makes every signature fail: an archive is never taken unchecked.
class BcryptSignatureCheck : public SignatureCheck {
 public:
  explicit BcryptSignatureCheck(const PublicKey& key) : key_(key) {}
  bool verify(const vx::Sha256::Digest& digest, const Signature& signature) const override;

 private:
  PublicKey key_;
};

}  // namespace updater::win
