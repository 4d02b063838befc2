#include "updater/archive_signature.h"

#include <cstring>

namespace updater {

namespace {

constexpr unsigned char kEndRecordSignature[] = {0x50, 0x4B, 0x05, 0x06};
constexpr std::size_t kEndRecordBytes = 22;  // without its comment
constexpr std::size_t kCommentLengthOffset = 20;
constexpr std::size_t kTagBytes = sizeof kSignatureTag - 1;
constexpr std::size_t kCommentBytes = kTagBytes + kSignatureHexDigits;
constexpr std::size_t kReadPieceBytes = 1 << 20;

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case too: one spelling of each signature, nothing to normalise
}

}  // namespace

std::optional<ArchiveSignature> find_archive_signature(const unsigned char* archive, std::size_t size) {
  if (size < kEndRecordBytes + kCommentBytes) return std::nullopt;
  const unsigned char* comment = archive + size - kCommentBytes;
  const unsigned char* end_record = comment - kEndRecordBytes;
  if (std::memcmp(end_record, kEndRecordSignature, sizeof kEndRecordSignature) != 0) return std::nullopt;
  const std::size_t comment_length = end_record[kCommentLengthOffset] | end_record[kCommentLengthOffset + 1] << 8;
  if (comment_length != kCommentBytes || std::memcmp(comment, kSignatureTag, kTagBytes) != 0) return std::nullopt;
  ArchiveSignature found;
  found.signed_size = size - kCommentBytes;
  const unsigned char* digits = comment + kTagBytes;
  for (std::size_t i = 0; i < found.signature.size(); ++i) {
    const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    found.signature[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return found;
}

bool is_signed_archive(const unsigned char* archive, std::size_t size, const SignatureCheck& check) {
  const std::optional<ArchiveSignature> found = find_archive_signature(archive, size);
  return found && check.verify(archive, found->signed_size, found->signature);
}

std::unique_ptr<InputFile> hold_signed_archive(FileSystem& fs, const vx::Text& path, const SignatureCheck& check) {
  std::unique_ptr<InputFile> file = fs.open_for_reading(path);
  if (!file) return nullptr;
  vx::Bytes bytes;
  vx::Bytes piece(kReadPieceBytes);
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
  return is_signed_archive(bytes, check) ? std::move(file) : nullptr;
}

}  // namespace updater
