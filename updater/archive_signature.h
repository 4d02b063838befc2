// The publisher's signature of an update archive, and the check that only an archive it
// signed is ever stored or extracted.
//
// The signature travels inside the archive, as its ZIP comment, so the official site still
// serves one file: the end record's comment is kSignatureTag, the archive's version (one to
// four decimal parts of at most 65535, joined by dots), a colon, and the ECDSA P-256
// signature (r then s, 32 bytes each, big-endian) in 128 lowercase hexadecimal digits. It
// signs the SHA-256 of every byte before the digits: the entries, the central directory, the
// end record itself with its comment length, the tag and the version, so nobody can serve an
// archive of one release as another. Neither the tag, the version nor hexadecimal digits hold
// the bytes of a record signature, so the end record an archive reader finds (it looks for
// the last one in the file) is a signed one, and every byte the extraction reads is either
// signed or these exact digits.
//
// An archive is applied only when its signed version is newer than the installed viewer's:
// an older or the same release, signed once by the publisher and replayed by whoever stands
// between the user and the site, would take the installation back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "shared/sha256.h"
#include "shared/text.h"
#include "installation/file_system.h"
#include "installation/version.h"

namespace updater {

using installation::kVersionTextMaxBytes;
using installation::parse_version;
using installation::Version;

inline constexpr char kSignatureTag[] = "vexora-signature-2:";
inline constexpr std::size_t kSignatureHexDigits = 128;
// An uncompressed P-256 point without its 04 prefix: X then Y, 32 bytes each, big-endian.
using PublicKey = std::array<unsigned char, 64>;
// r then s, 32 bytes each, big-endian.
using Signature = std::array<unsigned char, 64>;

// An archive read in pieces, in order, as it arrives or as it lies on disk: the SHA-256 of
// the bytes a signature covers is taken as they pass (the comment's last
// kSignatureHexDigits bytes are held back until more follow), and only the last bytes are
// kept, where the signature comment is. Its memory does not depend on the archive's size.
class ArchiveDigest {
 public:
  void add(const unsigned char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // The signature the archive ends with, as its end record's comment, and the SHA-256 of every byte before its digits; nothing unless the archive ends in an end
  // record whose comment is exactly a signature comment (the tag, a version, a colon, 128
  // lowercase hexadecimal digits, nothing more). Ends the reading: nothing may be added after.
  struct Signed {
    Version version{};
    Signature signature{};
    vx::Sha256::Digest digest{};
  };
  std::optional<Signed> finish();

 private:
  // The end record (22 bytes), the tag, the longest version, the colon and the digits.
  static constexpr std::size_t kTailBytes = 22 + sizeof kSignatureTag - 1 + kVersionTextMaxBytes + 1 + kSignatureHexDigits;
  vx::Sha256 hash_;
  unsigned char held_[kSignatureHexDigits] = {};  // the last bytes, not hashed yet
  std::size_t held_size_ = 0;
  unsigned char tail_[kTailBytes] = {};
  std::size_t tail_size_ = 0;
  std::uint64_t size_ = 0;
};

// A verifier of ECDSA P-256 signatures of SHA-256 digests with one public key (the
// platform's cryptography on Windows).
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  // True when `signature` is the key's signature of `digest`.
  virtual bool verify(const vx::Sha256::Digest& digest, const Signature& signature) const = 0;
};

// The version the publisher signed into the archive read by `archive`: nothing unless it
// carries a signature comment and `check` accepts its signature of everything before the
// digits. Ends the reading.
std::optional<Version> signed_archive_version(ArchiveDigest& archive, const SignatureCheck& check);

// The version of the archive read by `archive` when the publisher signed it and it may be
// installed over `installed` (installation::accepts_release); nothing otherwise. Ends the
// reading.
std::optional<Version> acceptable_signed_version(ArchiveDigest& archive, const SignatureCheck& check,
                                                 const installation::InstalledRelease& installed);

// The archive at `path`, checked as it lies: opened through `fs` and read in pieces. The open
// file is returned when the publisher signed it and it may be installed over `installed`
// (acceptable_signed_version, whose version goes to `version`), nothing otherwise. On
// Windows the file is opened for readers only, so while the caller keeps it, no writer can
// change what was checked: an extraction that reads the archive meanwhile reads those very
// bytes.
std::unique_ptr<installation::InputFile> hold_acceptable_signed_archive(installation::FileSystem& fs,
                                                                        const vx::Text& path, const SignatureCheck& check,
                                                                        const installation::InstalledRelease& installed,
                                                                        Version& version);

}  // namespace updater
