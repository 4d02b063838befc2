// The publisher's signature of an update archive, and the check that only an archive it
// signed is ever stored or extracted.
//
// The signature travels inside the archive, as its ZIP comment, so the official site still
// serves one file: the end record's comment is kSignatureTag followed by the ECDSA P-256
// signature (r then s, 32 bytes each, big-endian) in 128 lowercase hexadecimal digits. It
// signs the SHA-256 of every byte before the comment: the entries, the central directory and
// the end record itself with its comment length. Neither the tag nor hexadecimal digits hold
// the bytes of a record signature, so the end record an archive reader finds (it looks for
// the last one in the file) is a signed one, and every byte the extraction reads is either
// signed or this exact comment.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "shared/text.h"
#include "updater/file_system.h"

namespace updater {

inline constexpr char kSignatureTag[] = "vexora-signature-1:";
inline constexpr std::size_t kSignatureHexDigits = 128;

// An uncompressed P-256 point without its 04 prefix: X then Y, 32 bytes each, big-endian.
using PublicKey = std::array<unsigned char, 64>;
// r then s, 32 bytes each, big-endian.
using Signature = std::array<unsigned char, 64>;

// Where an archive's signature is: the bytes it covers are the first `signed_size`.
struct ArchiveSignature {
  std::size_t signed_size = 0;
  Signature signature{};
};

// The signature of `archive`; nothing unless the file ends in an end record whose comment is
// exactly a signature comment (the tag, 128 lowercase hexadecimal digits, nothing more).
std::optional<ArchiveSignature> find_archive_signature(const unsigned char* archive, std::size_t size);

// A verifier of ECDSA P-256 signatures over SHA-256 with one public key (the platform's
// cryptography on Windows).
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  // True when `signature` is the key's signature of the SHA-256 of the `size` bytes at `data`.
  virtual bool verify(const unsigned char* data, std::size_t size, const Signature& signature) const = 0;
};

// True when the archive carries a signature comment and `check` accepts its signature of
// everything before it.
bool is_signed_archive(const unsigned char* archive, std::size_t size, const SignatureCheck& check);
inline bool is_signed_archive(const vx::Bytes& archive, const SignatureCheck& check) {
  return is_signed_archive(archive.data(), archive.size(), check);
}

// The archive at `path`, checked as it lies: opened through `fs` and read whole. The open
// file is returned when `check` accepts its signature, nothing otherwise. On Windows the
// file is opened for readers only, so while the caller keeps it, no writer can change what
// was checked: an extraction that reads the archive meanwhile reads those very bytes.
std::unique_ptr<InputFile> hold_signed_archive(FileSystem& fs, const vx::Text& path, const SignatureCheck& check);

}  // namespace updater
