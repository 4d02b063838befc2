// A small ZIP writer for the extraction tests: real archives, correct by default, and every
// damage the extraction must survive on request (wrong CRC or sizes, cut or broken data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

// 2019-05-17 13:45:30 as DOS date (high 16 bits) and time.
inline constexpr std::uint32_t kDosTime = (39u << 25 | 5u << 21 | 17u << 16) | (13u << 11 | 45u << 5 | 15u);
inline constexpr std::uint32_t kDosDirectory = 0x10;
inline constexpr std::uint32_t kUnixDirectory = 0040755u << 16;
inline constexpr std::uint32_t kUnixFile = 0100644u << 16;

struct Entry {
  std::string name;
  std::string data;
  int method = 8;  // 0 stored, 8 deflated (raw deflate), anything else written as stored
  std::uint32_t dos_time = kDosTime;
  std::uint32_t external_attributes = kUnixFile;
  std::string local_extra;
  std::string central_extra;
  // Damage, written consistently into the local header and the central directory.
  std::optional<std::uint32_t> crc;                // instead of the data's CRC-32
  std::optional<std::uint32_t> uncompressed_size;  // instead of the data's size
  std::optional<std::size_t> compressed_bytes;     // compressed data cut to this many bytes
  std::optional<std::size_t> flip_compressed_byte; // this byte of the compressed data inverted
};

Entry file(const std::string& name, const std::string& data, int method = 8);
Entry directory(const std::string& name, std::uint32_t attributes = kDosDirectory);

// An extended-timestamp extra block ("UT") with the given flags and the times that follow.
std::string extended_timestamp(std::uint8_t flags, const std::vector<std::int32_t>& times);

// The archive: local headers with data, central directory, end record.
std::string build(const std::vector<Entry>& entries);

// Data that deflates well, `size` bytes, varied by `seed`.
std::string sample_text(std::size_t size, unsigned seed);

}  // namespace ziptest
