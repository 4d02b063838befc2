// The bytes of the installation's journals (an installation's, an uninstall's) and of its
// small records: a kind byte, fields as "<length>:<bytes>", a newline. Lengths make every
// byte of a GBK name safe to store; a record cut short does not parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "shared/text.h"
#include "installation/file_system.h"

namespace installation {

vx::Text record(char kind, std::initializer_list<vx::Text> fields);

// The closing record of a journal whose earlier bytes are `before` in `records` records: a
// reader takes the journal as decided only when both match.
vx::Text decided_record(char kind, std::size_t records, const vx::Text& before);

class RecordReader {
 public:
  RecordReader(const vx::Text& bytes, std::size_t start) : bytes_(bytes), at_(start) {}

  std::size_t position() const { return at_; }
  bool kind(char& out);
  bool field(vx::Text& out);
  // A name an installation wrote: relative, inside the folder, judged as an archive entry's name is.
  bool name(vx::Text& out);
  bool number(std::uint64_t& out);
  bool end();
  // After the kind byte of a closing record (decided_record) that starts at `start`, with
  // `records` records before it: true when it is whole and matches what it closes.
  bool closes(std::size_t records, std::size_t start);

 private:
  const vx::Text& bytes_;
  std::size_t at_;
};

std::uint32_t crc_of(const vx::Text& bytes);

// The whole file at `path` into `out`; false when it cannot be opened.
bool read_whole(FileSystem& fs, const vx::Text& path, vx::Text& out);

}  // namespace installation
