// The record of the files an installation owns, which its uninstaller removes.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/text.h"

namespace installation {

// In the installation's folder: one path a line, relative to the folder, "\\" between its
// parts, in the ANSI code page (GBK), each line ended by CR LF; no folders. The installer
// writes it and every update adds the files it installed.
inline constexpr char kFilesRecordName[] = "install.vxfiles";

// A line of the record (its line end removed) as a name inside the folder, parts joined by
// `separator`; nothing when it could name anything else. Judged as an archive entry's name
// is (entry_destination): a root, a drive, "..", a wildcard, a device name (NUL), an 8.3
// alias form or a character code page 936 does not define is refused.
std::optional<vx::Text> recorded_name(std::string_view line, char separator);

// Calls `line` with each line of the record, without its line end (LF, or CR LF), in order.
void for_each_record_line(std::string_view record, const std::function<void(std::string_view)>& line);

// The names the record lists (recorded_name), each once as Windows compares names, in the
// record's order. Time and memory grow in proportion to it.
std::vector<vx::Text> recorded_files(std::string_view record, char separator);

// The record `record` with the files `installed` added (paths relative to the folder, parts
// joined by `separator`). Every name already listed stays as it stands and in its place; an
// installed path is appended once unless it is listed already, as Windows compares names
// (vx::windows_name_key). Lines are ended by CR LF; empty lines and lines that name nothing
// inside the folder (recorded_name) go.
vx::Text with_installed_files(const vx::Text& record, const std::vector<vx::Text>& installed, char separator);

}  // namespace installation
