// Entry names of an archive as paths below the target folder: the check that keeps every
// entry inside it, and the joins and cuts of paths the extraction makes. Paths are GBK byte
// strings; a '\\' that is the second byte of a GBK character is never taken for a separator.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/text.h"
#include "updater/file_system.h"

namespace updater {

// True when the entry may be written below the target folder. Refused: an absolute name
// ("/x", "\\x"), a drive ("C:x", "C:\\x"), and a name whose ".." parts climb above the
// target under any reading of its separators: "/" alone (POSIX), every "/" and "\\" byte, and
// "/" and "\\" outside GBK characters (Windows). A part made only of dots and blanks counts
// as ".." when it holds two dots or more, since Windows trims trailing dots and blanks.
bool is_safe_entry_name(std::string_view name);

// A directory entry: external attributes with the DOS directory bit (0x10), or a Unix
// directory (S_IFDIR) as the file type in the high 16 bits.
bool is_directory_entry(std::uint32_t external_attributes);

// The entry's place on disk: target_dir, the separator when target_dir does not end in one,
// and the entry name with every '/' replaced by the separator. Nothing else is changed.
vx::Text output_path(const vx::Text& target_dir, std::string_view entry_name, char separator);

// The path ends in the separator.
bool ends_with_separator(std::string_view path, char separator);

// The folder that holds `path` (trailing separators ignored): the part before its last
// separator, or the separator alone for a root ("/x" gives "/"); empty when there is none.
vx::Text parent_path(std::string_view path, char separator);

// Creates the folder at `path` with every missing level above it; true when a folder is
// there at the end (also when it was there before). Never removes anything.
bool create_directories(FileSystem& fs, const vx::Text& path);

}  // namespace updater
