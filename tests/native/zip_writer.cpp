/*
 * Builds ZIP archives in memory for tests, returning the whole archive as a string. `build` writes
 * each entry's local header and data into one string while collecting its central-directory record
 * in a second string, then appends that directory and an end record that points back to it.
 * Numbers go through `put16`/`put32`, and deflated entries are compressed by zlib in raw mode.
 * Damage options are applied to the compressed bytes, while the CRC and size come from the intact
 * data unless overridden.
 */
#include "tests/native/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

// Little-endian, as ZIP stores numbers: 0x1234 appends 0x34, then 0x12. Bits above the low 16 are
// dropped.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Negative window bits make zlib write no header or checksum, which is the form ZIP's method 8
// holds. The buffer is sized by deflateBound, so a single Z_FINISH call is expected to end the
// stream; any other result throws.
std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

Entry file(const std::string& name, const std::string& data, int method) {
  Entry entry;
  entry.name = name;
  entry.data = data;
  entry.method = method;
  return entry;
}

Entry directory(const std::string& name, std::uint32_t attributes) {
  Entry entry;
  entry.name = name;
  entry.method = 0;
  entry.external_attributes = attributes;
  return entry;
}

// The size field counts the flags byte plus 4 bytes per time, so two times give 9.
std::string extended_timestamp(std::uint8_t flags, const std::vector<std::int32_t>& times) {
  std::string block;
  put16(block, 0x5455);
  put16(block, static_cast<std::uint32_t>(1 + 4 * times.size()));
  block += static_cast<char>(flags);
  for (std::int32_t time : times) put32(block, static_cast<std::uint32_t>(time));
  return block;
}

std::string build(const std::vector<Entry>& entries) {
  std::string archive, central;
  for (const Entry& entry : entries) {
    // Only method 8 is compressed; any other method stores the data as it is.
    std::string compressed = entry.method == 8 ? deflate_raw(entry.data) : entry.data;
    // Cutting and flipping change only the written bytes, after compression. The CRC and size
    // below still come from entry.data, so the headers describe the intact data. A limit or index
    // at or past the end leaves the data alone.
    if (entry.compressed_bytes && *entry.compressed_bytes < compressed.size()) compressed.resize(*entry.compressed_bytes);
    if (entry.flip_compressed_byte && *entry.flip_compressed_byte < compressed.size()) {
      compressed[*entry.flip_compressed_byte] = static_cast<char>(~compressed[*entry.flip_compressed_byte]);
    }
    const std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const std::uint32_t size = entry.uncompressed_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    // Taken before the local header is written, so the central record points at that header's
    // start.
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    const std::uint32_t version = 20;

    put32(archive, 0x04034B50);
    put16(archive, version);
    put16(archive, 0);  // flags
    put16(archive, static_cast<std::uint32_t>(entry.method));
    put32(archive, entry.dos_time);
    put32(archive, crc);
    put32(archive, static_cast<std::uint32_t>(compressed.size()));
    put32(archive, size);
    put16(archive, static_cast<std::uint32_t>(entry.name.size()));
    put16(archive, static_cast<std::uint32_t>(entry.local_extra.size()));
    archive += entry.name;
    archive += entry.local_extra;
    archive += compressed;

    put32(central, 0x02014B50);
    put16(central, 3u << 8 | version);  // made by Unix, so the high attribute word counts
    put16(central, version);
    put16(central, 0);
    put16(central, static_cast<std::uint32_t>(entry.method));
    put32(central, entry.dos_time);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(compressed.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(entry.name.size()));
    put16(central, static_cast<std::uint32_t>(entry.central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, entry.external_attributes);
    put32(central, offset);
    central += entry.name;
    central += entry.central_extra;
  }
  // The central directory follows the last entry's data. The end record gives the entry count
  // twice, the directory's size and this offset.
  const std::uint32_t central_offset = static_cast<std::uint32_t>(archive.size());
  archive += central;
  put32(archive, 0x06054B50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(central.size()));
  put32(archive, central_offset);
  put16(archive, 0);
  return archive;
}

// The same seed always gives the same text. Its lines share one pattern, so it deflates well. The
// text is cut to exactly `size` bytes, which can split the last line; 0 gives an empty string.
std::string sample_text(std::size_t size, unsigned seed) {
  std::string text;
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "line " + std::to_string(state >> 16) + " of the sample\n";
  }
  text.resize(size);
  return text;
}

}  // namespace ziptest
