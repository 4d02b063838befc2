/*
 * Checks that an update archive ends with a signature in its ZIP end-record comment and that the
 * version named there is acceptable. ArchiveDigest::add takes the archive in pieces of any size.
 * It keeps the last kTailBytes bytes and hashes every byte except the trailing kSignatureHexDigits
 * ones, which may be the hex signature itself. finish parses the kept tail as end record, tag,
 * version, colon and digits, and pairs that with the hash. signed_archive_version verifies the
 * signature against the hash, acceptable_signed_version then asks installation::accepts_release,
 * and hold_acceptable_signed_archive runs a whole file through these steps.
 */
#include "updater/archive_signature.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater {

namespace {

constexpr unsigned char kEndRecordSignature[] = {0x50, 0x4B, 0x05, 0x06};
constexpr std::size_t kEndRecordBytes = 22;  // without its comment
constexpr std::size_t kCommentLengthOffset = 20;
constexpr std::size_t kTagBytes = sizeof kSignatureTag - 1;
// The file is read 1 MiB at a time, and add keeps only a bounded tail, so the archive is never
// held whole in memory.
constexpr std::size_t kReadPieceBytes = 1 << 20;

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case too: one spelling of each signature, nothing to normalise
}

bool is_version_byte(unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

namespace {

// Where a signature is, in the last bytes of an archive: the bytes it covers end with the
// version it names, just before the digits.
struct FoundSignature {
  Version version{};
  Signature signature{};
};

// The signature comment `tail` (the archive's last bytes, or all of it) ends with.
std::optional<FoundSignature> find_signature(const unsigned char* tail, std::size_t size) {
  // The tail must have room for the 22-byte end record, the tag, a colon, at least one version
  // byte and every hex digit; a shorter tail cannot hold a signature.
  if (size < kEndRecordBytes + kTagBytes + 2 + kSignatureHexDigits) return std::nullopt;
  const unsigned char* digits = tail + size - kSignatureHexDigits;
  if (digits[-1] != ':') return std::nullopt;
  // The version runs back from the colon to the tag.
  const unsigned char* version_end = digits - 1;
  const unsigned char* version = version_end;
  // The version stops at the tail's start, at kVersionTextMaxBytes bytes, or at the first byte
  // that is neither a digit nor a dot.
  while (version > tail && version_end - version < static_cast<std::ptrdiff_t>(kVersionTextMaxBytes) &&
         is_version_byte(version[-1]))
    --version;
  const unsigned char* tag = version - kTagBytes;
  if (tag < tail + kEndRecordBytes || std::memcmp(tag, kSignatureTag, kTagBytes) != 0) return std::nullopt;
  const unsigned char* end_record = tag - kEndRecordBytes;
  if (std::memcmp(end_record, kEndRecordSignature, sizeof kEndRecordSignature) != 0) return std::nullopt;
  // The comment length is a little-endian 16-bit field at offset 20 of the end record.
  const std::size_t comment_length = end_record[kCommentLengthOffset] | end_record[kCommentLengthOffset + 1] << 8;
  // The comment must be exactly the tag, version, colon and digits, so no byte follows the
  // signature and none precedes the tag in the comment.
  if (comment_length != static_cast<std::size_t>(tail + size - tag)) return std::nullopt;
  FoundSignature found;
  const std::optional<Version> named = parse_version(
      std::string_view(reinterpret_cast<const char*>(version), static_cast<std::size_t>(version_end - version)));
  if (!named) return std::nullopt;
  found.version = *named;
  for (std::size_t i = 0; i < found.signature.size(); ++i) {
    // Each signature byte is two lower-case hex digits, high nibble first: "a3" gives 0xA3.
    const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    found.signature[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return found;
}

// Keeps the last `capacity` bytes of what `held` and `data` make together, in `held`.
void keep_last(unsigned char* held, std::size_t& held_size, std::size_t capacity, const unsigned char* data,
               std::size_t size) {
  if (size >= capacity) {
    std::memcpy(held, data + size - capacity, capacity);
    held_size = capacity;
    return;
  }
  // With capacity 4, held "ab" and data "xyz", kept is 1, so held becomes "bxyz".
  const std::size_t kept = std::min(held_size, capacity - size);
  std::memmove(held, held + held_size - kept, kept);
  std::memcpy(held + kept, data, size);
  held_size = kept + size;
}

}  // namespace

void ArchiveDigest::add(const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  size_ += size;
  keep_last(tail_, tail_size_, kTailBytes, data, size);
  // Everything but the last kSignatureHexDigits bytes seen is hashed: those may be the digits.
  const std::size_t together = held_size_ + size;
  if (together <= kSignatureHexDigits) {
    std::memcpy(held_ + held_size_, data, size);
    held_size_ = together;
    return;
  }
  // With kSignatureHexDigits bytes already held and 3 new bytes, to_hash is 3. The 3 oldest held
  // bytes are hashed, and the remaining held bytes plus the new ones stay held.
  const std::size_t to_hash = together - kSignatureHexDigits;
  const std::size_t from_held = std::min(held_size_, to_hash);
  hash_.update(held_, from_held);
  hash_.update(data, to_hash - from_held);
  keep_last(held_, held_size_, kSignatureHexDigits, data + (to_hash - from_held), size - (to_hash - from_held));
}

std::optional<ArchiveDigest::Signed> ArchiveDigest::finish() {
  const std::optional<FoundSignature> found = find_signature(tail_, tail_size_);
  if (!found) return std::nullopt;
  return Signed{found->version, found->signature, hash_.finish()};
}

std::optional<Version> signed_archive_version(ArchiveDigest& archive, const SignatureCheck& check) {
  const std::optional<ArchiveDigest::Signed> found = archive.finish();
  // A missing or unparsable signature and a failed verification both give nullopt.
  if (!found || !check.verify(found->digest, found->signature)) return std::nullopt;
  return found->version;
}

std::optional<Version> acceptable_signed_version(ArchiveDigest& archive, const SignatureCheck& check,
                                                 const installation::InstalledRelease& installed) {
  const std::optional<Version> version = signed_archive_version(archive, check);
  if (!version || !installation::accepts_release(*version, installed)) return std::nullopt;
  return version;
}

std::unique_ptr<installation::InputFile> hold_acceptable_signed_archive(installation::FileSystem& fs,
                                                                        const vx::Text& path, const SignatureCheck& check,
                                                                        const installation::InstalledRelease& installed,
                                                                        Version& version) {
  std::unique_ptr<installation::InputFile> file = fs.open_for_reading(path);
  if (!file) return nullptr;
  ArchiveDigest archive;
  std::vector<unsigned char> piece(kReadPieceBytes);
  // The whole file is hashed before finish is called; a read that returns zero bytes ends the
  // loop.
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) archive.add(piece.data(), got);
  const std::optional<Version> acceptable = acceptable_signed_version(archive, check, installed);
  if (!acceptable) return nullptr;
  version = *acceptable;
  // The caller gets the same open file that was read for the check. version is only written here,
  // so it is unchanged on every refusal.
  return file;
}

}  // namespace updater
