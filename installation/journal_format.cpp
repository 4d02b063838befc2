/*
 * Builds and parses the length-prefixed records of the journals and computes the CRC-32 that
 * closes them. record joins a kind byte, then each field as its decimal length, a colon and its
 * bytes, then a newline. RecordReader walks the same bytes from a start offset: each call consumes
 * one piece and returns false when the bytes do not fit. closes checks a closing record made by
 * decided_record against the record count and the CRC of every byte before the closing record's
 * start.
 */
#include "installation/journal_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "installation/entry_names.h"

namespace installation {

namespace {
constexpr std::size_t kReadPiece = 65536;
}  // namespace

vx::Text record(char kind, std::initializer_list<vx::Text> fields) {
  vx::Text out(1, kind);
  for (const vx::Text& field : fields) out += std::to_string(field.size()) + ":" + field;
  return out + "\n";
}

vx::Text decided_record(char kind, std::size_t records, const vx::Text& before) {
  return record(kind, {std::to_string(records), std::to_string(crc_of(before))});
}

bool RecordReader::kind(char& out) {
  if (at_ >= bytes_.size()) return false;
  out = bytes_[at_++];
  return true;
}

bool RecordReader::field(vx::Text& out) {
  std::size_t length = 0, digits = 0;
  // At most 12 digits are taken, so the length cannot overflow; a thirteenth digit then fails the
  // ':' test. For "5:hello" this gives length 5.
  while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9' && digits < 12) {
    length = length * 10 + static_cast<std::size_t>(bytes_[at_++] - '0');
    ++digits;
  }
  // The last test rejects a field whose length runs past the end of the bytes, so a record cut
  // short does not parse.
  if (digits == 0 || at_ >= bytes_.size() || bytes_[at_++] != ':' || bytes_.size() - at_ < length) return false;
  out = bytes_.substr(at_, length);
  at_ += length;
  return true;
}

bool RecordReader::name(vx::Text& out) {
  // The name is judged with an empty root and '/' as the separator.
  return field(out) && !out.empty() && entry_destination(vx::Text(), out, false, '/').has_value();
}

bool RecordReader::number(std::uint64_t& out) {
  vx::Text text;
  if (!field(text) || text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  out = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool RecordReader::end() { return at_ < bytes_.size() && bytes_[at_++] == '\n'; }

bool RecordReader::closes(std::size_t records, std::size_t start) {
  std::uint64_t count = 0, crc = 0;
  // `start` is the offset of the kind byte, so the CRC covers exactly the bytes before the closing
  // record.
  return number(count) && number(crc) && end() && count == records && crc == crc_of(bytes_.substr(0, start));
}

std::uint32_t crc_of(const vx::Text& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a uInt length, so the bytes are fed in 64 KiB pieces.
  for (std::size_t at = 0; at < bytes.size(); at += kReadPiece) {
    const std::size_t count = std::min(kReadPiece, bytes.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(count));
  }
  return static_cast<std::uint32_t>(crc);
}

bool read_whole(FileSystem& fs, const vx::Text& path, vx::Text& out) {
  std::unique_ptr<InputFile> file = fs.open_for_reading(path);
  if (!file) return false;
  out.clear();
  vx::Text piece(kReadPiece, '\0');
  // The first read that returns 0 ends the loop.
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) out.append(piece.data(), got);
  return true;
}

}  // namespace installation
