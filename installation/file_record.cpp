/*
 * Reads and rebuilds the installation's record of owned files. for_each_record_line cuts the text
 * into lines, recorded_name judges each line as an archive entry name placed below an empty
 * folder, and a set of vx::windows_name_key values keeps only the first of names Windows would
 * take as the same. recorded_files returns the names with the caller's separator, while
 * with_installed_files writes the old lines first and then the new paths with "\\".
 */
#include "installation/file_record.h"

#include <set>

#include "shared/windows_names.h"
#include "installation/entry_names.h"

namespace installation {

std::optional<vx::Text> recorded_name(std::string_view line, char separator) {
  if (line.empty()) return std::nullopt;
  // Judged below an empty folder: the name comes back after one separator.
  const std::optional<vx::Text> path = entry_destination(vx::Text(1, separator), line, false, separator);
  if (!path) return std::nullopt;
  // With separator '/', the line "a\\b" is judged as "/a/b", and dropping the first byte gives
  // "a/b".
  return path->substr(1);
}

void for_each_record_line(std::string_view record, const std::function<void(std::string_view)>& line) {
  for (std::size_t start = 0; start < record.size();) {
    std::size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    std::string_view text = record.substr(start, end - start);
    // Only one CR is removed, so "x\r\n" and "x\n" both give "x". A final "\n" ends the loop
    // without an empty last line.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text);
    start = end + 1;
  }
}

std::vector<vx::Text> recorded_files(std::string_view record, char separator) {
  std::vector<vx::Text> names;
  std::set<vx::NameKey> listed;
  for_each_record_line(record, [&](std::string_view line) {
    std::optional<vx::Text> name = recorded_name(line, separator);
    // When insert finds the key already there, the later duplicate is skipped and the first
    // spelling stays.
    if (name && listed.insert(vx::windows_name_key(*name)).second) names.push_back(std::move(*name));
  });
  return names;
}

vx::Text with_installed_files(const vx::Text& record, const std::vector<vx::Text>& installed, char separator) {
  vx::Text out;
  std::set<vx::NameKey> listed;
  const auto add = [&](std::string_view line) {
    // Lines are judged with '\\', the record's own separator, but the raw line is stored and
    // keyed. Refused lines, empty ones included, are dropped here.
    if (!recorded_name(line, '\\') || !listed.insert(vx::windows_name_key(line)).second) return;
    out.append(line.data(), line.size());
    out += "\r\n";
  };
  for_each_record_line(record, add);
  for (vx::Text path : installed) {
    // "/" is never the second byte of a GBK character: every one is a separator.
    if (separator != '\\') {
      for (char& c : path)
        if (c == separator) c = '\\';
    }
    add(path);
  }
  return out;
}

}  // namespace installation
