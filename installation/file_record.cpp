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
  return path->substr(1);
}

vx::Text with_installed_files(const vx::Text& record, const std::vector<vx::Text>& installed, char separator) {
  vx::Text out;
  std::set<vx::NameKey> listed;
  const auto add = [&](vx::Text line) {
    if (!recorded_name(line, '\\') || !listed.insert(vx::windows_name_key(line)).second) return;
    out += line + "\r\n";
  };
  std::size_t start = 0;
  while (start < record.size()) {
    std::size_t end = record.find('\n', start);
    if (end == vx::Text::npos) end = record.size();
    vx::Text line = record.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    add(line);
    start = end + 1;
  }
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
