#include "updater/archive_paths.h"

#include <vector>

namespace updater {

namespace {

bool is_gbk_pair(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || !vx::is_gbk_lead_byte(static_cast<unsigned char>(text[i]))) return false;
  const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

// Positions of the separator bytes, skipping the second byte of every GBK character.
std::vector<std::size_t> separator_positions(std::string_view path, char separator) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_gbk_pair(path, i)) {
      ++i;
    } else if (path[i] == separator) {
      positions.push_back(i);
    }
  }
  return positions;
}

// How the separators of an entry name can be read: a name is only safe when it stays inside
// the target under each, since the same archive meets POSIX and Windows and a checker that
// reads it differently from the platform would let a crafted name through.
enum class SeparatorReading { kSlashOnly, kEverySlashAndBackslash, kSlashAndBackslashOutsideGbk };

bool dots_and_blanks_only(std::string_view part, int& dots) {
  dots = 0;
  for (char c : part) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots > 0;
}

bool climbs_above_start(std::string_view name, SeparatorReading reading) {
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size()) {
      if (reading == SeparatorReading::kSlashAndBackslashOutsideGbk && is_gbk_pair(name, i)) {
        ++i;
        continue;
      }
      const bool separator = name[i] == '/' || (name[i] == '\\' && reading != SeparatorReading::kSlashOnly);
      if (!separator) continue;
    }
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    int dots = 0;
    if (part.empty()) continue;
    if (dots_and_blanks_only(part, dots)) {
      if (dots >= 2 && --depth < 0) return true;
    } else {
      ++depth;
    }
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

vx::Text without_trailing_separators(std::string_view path, char separator) {
  vx::Text result(path);
  while (result.size() > 1 && ends_with_separator(result, separator)) result.pop_back();
  return result;
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  for (SeparatorReading reading : {SeparatorReading::kSlashOnly, SeparatorReading::kEverySlashAndBackslash,
                                   SeparatorReading::kSlashAndBackslashOutsideGbk}) {
    if (climbs_above_start(name, reading)) return false;
  }
  return true;
}

bool is_directory_entry(std::uint32_t external_attributes) {
  constexpr std::uint32_t kDosDirectory = 0x10;
  constexpr std::uint32_t kUnixFileType = 0170000, kUnixDirectory = 0040000;
  return (external_attributes & kDosDirectory) != 0 || ((external_attributes >> 16) & kUnixFileType) == kUnixDirectory;
}

bool ends_with_separator(std::string_view path, char separator) {
  const std::vector<std::size_t> positions = separator_positions(path, separator);
  return !positions.empty() && positions.back() + 1 == path.size();
}

vx::Text output_path(const vx::Text& target_dir, std::string_view entry_name, char separator) {
  vx::Text path = target_dir;
  if (!ends_with_separator(path, separator)) path += separator;
  const std::size_t name_start = path.size();
  path.append(entry_name.data(), entry_name.size());
  for (std::size_t i = name_start; i < path.size(); ++i) {
    if (path[i] == '/') path[i] = separator;
  }
  return path;
}

vx::Text parent_path(std::string_view path, char separator) {
  const vx::Text trimmed = without_trailing_separators(path, separator);
  const std::vector<std::size_t> positions = separator_positions(trimmed, separator);
  if (positions.empty() || trimmed.size() == 1) return {};
  if (positions.back() == 0) return trimmed.substr(0, 1);
  return without_trailing_separators(std::string_view(trimmed).substr(0, positions.back()), separator);
}

bool create_directories(FileSystem& fs, const vx::Text& path) {
  // Climb to the nearest folder that exists, then create the missing levels downwards. A loop
  // rather than recursion: an entry name may hold thousands of levels.
  std::vector<vx::Text> missing;
  for (vx::Text level = without_trailing_separators(path, fs.separator()); !level.empty() && !fs.is_directory(level);
       level = parent_path(level, fs.separator())) {
    missing.push_back(level);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!fs.make_directory(*level) && !fs.is_directory(*level)) return false;
  }
  return true;
}

}  // namespace updater
