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

#include "shared/text.h"
#include "updater/file_system.h"

namespace updater {

inline constexpr char kSignatureTag[] = "vexora-signature-2:";
inline constexpr std::size_t kSignatureHexDigits = 128;
// The longest version text: four parts of five digits and three dots.
inline constexpr std::size_t kVersionTextMaxBytes = 23;

// A version as a Windows version resource holds it: four numbers, compared part by part,
// the parts a text leaves out being 0 ("5.6" is 5.6.0.0).
using Version = std::array<std::uint16_t, 4>;

// "5.6" as a Version; nothing unless the text is one to four parts of one to five decimal
// digits each, at most 65535, joined by single dots.
std::optional<Version> parse_version(std::string_view text);

// An uncompressed P-256 point without its 04 prefix: X then Y, 32 bytes each, big-endian.
using PublicKey = std::array<unsigned char, 64>;
// r then s, 32 bytes each, big-endian.
using Signature = std::array<unsigned char, 64>;

// Where an archive's signature is: the bytes it covers are the first `signed_size`, which
// end with the version it names.
struct ArchiveSignature {
  std::size_t signed_size = 0;
  Version version{};
  Signature signature{};
};

// The signature of `archive`; nothing unless the file ends in an end record whose comment is
// exactly a signature comment (the tag, a version, a colon, 128 lowercase hexadecimal digits,
// nothing more).
std::optional<ArchiveSignature> find_archive_signature(const unsigned char* archive, std::size_t size);

// A verifier of ECDSA P-256 signatures over SHA-256 with one public key (the platform's
// cryptography on Windows).
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  // True when `signature` is the key's signature of the SHA-256 of the `size` bytes at `data`.
  virtual bool verify(const unsigned char* data, std::size_t size, const Signature& signature) const = 0;
};

// The version the publisher signed into the archive: nothing unless the archive carries a
// signature comment and `check` accepts its signature of everything before the digits.
std::optional<Version> signed_archive_version(const unsigned char* archive, std::size_t size, const SignatureCheck& check);

// True when the publisher signed the archive and its version is newer than `installed`, the
// installed viewer's (nothing when there is no viewer to compare with: a folder the update
// repairs).
bool is_newer_signed_archive(const unsigned char* archive, std::size_t size, const SignatureCheck& check,
                             const std::optional<Version>& installed);
inline bool is_newer_signed_archive(const vx::Bytes& archive, const SignatureCheck& check,
                                    const std::optional<Version>& installed) {
  return is_newer_signed_archive(archive.data(), archive.size(), check, installed);
}

// The archive at `path`, checked as it lies: opened through `fs` and read whole. The open
// file is returned when it is a newer signed archive (is_newer_signed_archive), nothing
// otherwise. On Windows the file is opened for readers only, so while the caller keeps it,
// no writer can change what was checked: an extraction that reads the archive meanwhile
// reads those very bytes.
std::unique_ptr<InputFile> hold_newer_signed_archive(FileSystem& fs, const vx::Text& path, const SignatureCheck& check,
                                                     const std::optional<Version>& installed);

}  // namespace updater
