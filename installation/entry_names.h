// Entry names of an archive as paths below the target folder: the one place that makes an
// entry's path and judges it as Windows will read it, and the joins and cuts of paths the
// extraction makes. Paths are GBK byte strings; a byte that is the second byte of a GBK
// character is never taken for a separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "shared/text.h"
#include "shared/windows_names.h"
#include "installation/file_system.h"

namespace installation {

// The longest path the ANSI file functions take, in characters, with its terminating zero.
inline constexpr std::size_t kMaxPathChars = 260;
// CreateDirectoryA leaves room for an 8.3 file name inside the folder it makes.
inline constexpr std::size_t kMaxDirectoryPathChars = kMaxPathChars - 12;
// Characters the extraction appends to a file's path for the files it keeps beside it
// (".vxnew99", ".vxold").
inline constexpr std::size_t kBesideNameRoom = 8;

// The place on disk of an entry named `name` (the stored bytes, all of them) below
// target_dir, or nothing when the entry must not be written. The path is target_dir, the
// separator when target_dir does not end in one, and the name read as code page 936 reads
// it: a lead byte (0x81-0xFE) and the byte after it are one character whatever that byte
// is, and "/" and "\\" outside a character separate the parts. The path returned is then
// judged, exactly as it will be passed to the file system. Refused:
// - a part that is empty (a root, a UNC prefix, "a//b"), "." or ".."; one trailing
//   separator is allowed on a directory entry only;
// - ":" (a drive, a stream), a byte below 0x20 (a NUL among the stored bytes too), a
//   character Windows forbids in names (< > " | ? *), a lead byte without a valid second
//   byte (0x40-0xFE but 0x7F) or at the end;
// - a part ending in a dot or a blank (Windows would trim it), or naming a device (CON,
//   PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, CONFIG$, COM0-9, LPT0-9, in any case, with any extension);
// - a two-byte character code page 936 does not define (Windows would read another);
// - a part of the form of an 8.3 short name Windows makes ("ABCDEF~1.TXT": up to eight
//   bytes ending in "~" and digits, an extension of up to three): on a volume with short
//   names it may be another file's second name;
// - a path longer than the ANSI file functions take: kMaxDirectoryPathChars for a folder,
//   kMaxPathChars with kBesideNameRoom for a file, counting characters as Windows does.
std::optional<vx::Text> entry_destination(const vx::Text& target_dir, std::string_view name, bool directory,
                                          char separator);

// The places of the entries of one archive: refuses an entry that would land on the place
// of another file (names compared by their vx::windows_name_key, as Windows compares them)
// or that is a file where another entry needs a folder, or the reverse. Two directory
// entries for the same folder are allowed.
class EntryPlaces {
 public:
  explicit EntryPlaces(char separator) : separator_(separator) {}
  // Takes the destination of the next entry; false when it clashes with an earlier one.
  bool add(std::string_view destination, bool directory);

 private:
  char separator_;
  std::set<vx::NameKey> files_, folders_;
};

// A directory entry: external attributes with the DOS directory bit (0x10), or a Unix
// directory (S_IFDIR) as the file type in the high 16 bits.
bool is_directory_entry(std::uint32_t external_attributes);

// A symbolic link: the Unix file type S_IFLNK in the high 16 bits.
bool is_symbolic_link_entry(std::uint32_t external_attributes);

// The path ends in the separator.
bool ends_with_separator(std::string_view path, char separator);
// The folder's path with the separator it ends in: the start of the paths of its files.
vx::Text with_separator(const vx::Text& folder, char separator);

// The folder that holds `path` (trailing separators ignored): the part before its last
// separator, or the separator alone for a root ("/x" gives "/"); empty when there is none.
vx::Text parent_path(std::string_view path, char separator);

// Creates the folder at `path` with every missing level above it; true when a folder is
// there at the end (also when it was there before). Never removes anything.
// The levels of `path` that are not folders yet, from the nearest existing folder downwards
// (a loop rather than recursion: an entry name may hold thousands of levels).
std::vector<vx::Text> missing_directories(FileSystem& fs, const vx::Text& path);

bool create_directories(FileSystem& fs, const vx::Text& path);

}  // namespace installation
