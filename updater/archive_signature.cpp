#include "updater/archive_signature.h"

#include <cstring>

namespace updater {

namespace {

constexpr unsigned char kEndRecordSignature[] = {0x50, 0x4B, 0x05, 0x06};
constexpr std::size_t kEndRecordBytes = 22;  // without its comment
constexpr std::size_t kCommentLengthOffset = 20;
constexpr std::size_t kTagBytes = sizeof kSignatureTag - 1;
constexpr std::size_t kReadPieceBytes = 1 << 20;

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case too: one spelling of each signature, nothing to normalise
}

bool is_version_byte(unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part == version.size()) return std::nullopt;
      version[part++] = static_cast<std::uint16_t>(value);
      digits = 0;
      value = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      if (value > 0xFFFF) return std::nullopt;
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  return version;
}

std::optional<ArchiveSignature> find_archive_signature(const unsigned char* archive, std::size_t size) {
  if (size < kEndRecordBytes + kTagBytes + 2 + kSignatureHexDigits) return std::nullopt;
  const unsigned char* digits = archive + size - kSignatureHexDigits;
  if (digits[-1] != ':') return std::nullopt;
  // The version runs back from the colon to the tag.
  const unsigned char* version_end = digits - 1;
  const unsigned char* version = version_end;
  while (version > archive && version_end - version < static_cast<std::ptrdiff_t>(kVersionTextMaxBytes) &&
         is_version_byte(version[-1]))
    --version;
  const unsigned char* tag = version - kTagBytes;
  if (tag < archive + kEndRecordBytes || std::memcmp(tag, kSignatureTag, kTagBytes) != 0) return std::nullopt;
  const unsigned char* end_record = tag - kEndRecordBytes;
  if (std::memcmp(end_record, kEndRecordSignature, sizeof kEndRecordSignature) != 0) return std::nullopt;
  const std::size_t comment_length = end_record[kCommentLengthOffset] | end_record[kCommentLengthOffset + 1] << 8;
  if (comment_length != static_cast<std::size_t>(archive + size - tag)) return std::nullopt;
  ArchiveSignature found;
  const std::optional<Version> named = parse_version(
      std::string_view(reinterpret_cast<const char*>(version), static_cast<std::size_t>(version_end - version)));
  if (!named) return std::nullopt;
  found.version = *named;
  found.signed_size = size - kSignatureHexDigits;
  for (std::size_t i = 0; i < found.signature.size(); ++i) {
    const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    found.signature[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return found;
}

std::optional<Version> signed_archive_version(const unsigned char* archive, std::size_t size, const SignatureCheck& check) {
  const std::optional<ArchiveSignature> found = find_archive_signature(archive, size);
  if (!found || !check.verify(archive, found->signed_size, found->signature)) return std::nullopt;
  return found->version;
}

bool is_newer_signed_archive(const unsigned char* archive, std::size_t size, const SignatureCheck& check,
                             const std::optional<Version>& installed) {
  const std::optional<Version> version = signed_archive_version(archive, size, check);
  return version && (!installed || *version > *installed);
}

std::unique_ptr<InputFile> hold_newer_signed_archive(FileSystem& fs, const vx::Text& path, const SignatureCheck& check,
                                                     const std::optional<Version>& installed) {
  std::unique_ptr<InputFile> file = fs.open_for_reading(path);
  if (!file) return nullptr;
  vx::Bytes bytes;
  vx::Bytes piece(kReadPieceBytes);
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
  return is_newer_signed_archive(bytes, check, installed) ? std::move(file) : nullptr;
}

}  // namespace updater
