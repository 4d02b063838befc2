#include "installation/entry_names.h"

#include <vector>

namespace installation {

namespace {

bool is_gbk_pair(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && vx::is_gbk_lead_byte(static_cast<unsigned char>(text[i])) &&
         vx::is_gbk_trail_byte(static_cast<unsigned char>(text[i + 1]));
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

vx::Text without_trailing_separators(std::string_view path, char separator) {
  vx::Text result(path);
  while (result.size() > 1 && ends_with_separator(result, separator)) result.pop_back();
  return result;
}

// Characters as Windows counts them for its path limit: a GBK character is one.
std::size_t character_count(std::string_view path) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < path.size(); ++i, ++count) {
    if (vx::is_gbk_lead_byte(static_cast<unsigned char>(path[i]))) ++i;
  }
  return count;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Windows opens the device whatever extension follows the name, and trims blanks before it.
// Its naming rules tell to avoid every port number from 0 and the clock and configuration
// devices of old as well.
bool names_a_device(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$", "CONFIG$"}) {
    if (equals_ignoring_case(base, device)) return true;
  }
  const bool port = equals_ignoring_case(base.substr(0, 3), "COM") || equals_ignoring_case(base.substr(0, 3), "LPT");
  return base.size() == 4 && port && base[3] >= '0' && base[3] <= '9';
}

// Windows gives a long name a second, short one: up to eight bytes (of the OEM code page,
// 936 here) ending in "~" and a number, and an extension of up to three bytes. An entry of
// that form could name another file of the folder on a volume that makes short names.
bool has_short_name_form(std::string_view part) {
  const std::size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  if (dot != std::string_view::npos && (part.size() - dot - 1 > 3 || part.find('.', dot + 1) != std::string_view::npos)) {
    return false;
  }
  if (base.size() > 8 || base.empty() || !is_ascii_digit(base.back())) return false;
  std::size_t digits_start = base.size();
  while (digits_start > 0 && is_ascii_digit(base[digits_start - 1])) --digits_start;
  // "~" is also a second byte of GBK characters: it counts only as a character of its own.
  if (digits_start == 0 || base[digits_start - 1] != '~') return false;
  for (std::size_t i = 0; i + 1 < digits_start; ++i) {
    if (vx::is_gbk_lead_byte(static_cast<unsigned char>(base[i])) && ++i == digits_start - 1) return false;
  }
  return true;
}

bool is_forbidden_single_byte(unsigned char byte) {
  constexpr std::string_view kForbidden = ":<>\"|?*";
  return byte < 0x20 || kForbidden.find(static_cast<char>(byte)) != std::string_view::npos;
}

// One part of the path between separators, as Windows would take it as a name.
bool is_acceptable_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto byte = static_cast<unsigned char>(part[i]);
    if (vx::is_gbk_lead_byte(byte)) {
      if (!is_gbk_pair(part, i) || !vx::is_defined_gbk_character(byte, static_cast<unsigned char>(part[i + 1]))) {
        return false;
      }
      ++i;
    } else if (is_forbidden_single_byte(byte)) {
      return false;
    }
  }
  return !names_a_device(part) && !has_short_name_form(part);
}

// The part of a destination below the target, split where Windows separates names: at "/"
// and "\\" outside GBK characters. A lead byte takes the next byte with it whatever it is,
// so a '/' or '\\' after one stays inside the part (which is then refused for it).
bool all_parts_acceptable(std::string_view relative) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size()) {
      if (vx::is_gbk_lead_byte(static_cast<unsigned char>(relative[i])) && i + 1 < relative.size()) {
        ++i;
        continue;
      }
      if (relative[i] != '/' && relative[i] != '\\') continue;
    }
    if (!is_acceptable_part(relative.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

std::optional<vx::Text> entry_destination(const vx::Text& target_dir, std::string_view name, bool directory,
                                          char separator) {
  vx::Text path = with_separator(target_dir, separator);
  const std::size_t name_start = path.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (vx::is_gbk_lead_byte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      path += name[i];
      path += name[++i];
    } else {
      path += name[i] == '/' || name[i] == '\\' ? separator : name[i];
    }
  }
  if (directory && path.size() > name_start + 1 && ends_with_separator(std::string_view(path).substr(name_start), separator)) {
    path.pop_back();
  }
  // From here on the path itself is judged, byte for byte as the file system will get it.
  if (!all_parts_acceptable(std::string_view(path).substr(name_start))) return std::nullopt;
  const std::size_t limit = directory ? kMaxDirectoryPathChars : kMaxPathChars - kBesideNameRoom;
  if (character_count(path) >= limit) return std::nullopt;
  return path;
}

bool EntryPlaces::add(std::string_view destination, bool directory) {
  const vx::NameKey key = vx::windows_name_key(without_trailing_separators(destination, separator_));
  if (files_.count(key) > 0 || (!directory && folders_.count(key) > 0)) return false;
  const std::vector<vx::NameKey> levels = vx::folder_keys(key);
  for (const vx::NameKey& level : levels) {
    if (files_.count(level) > 0) return false;
  }
  folders_.insert(levels.begin(), levels.end());
  (directory ? folders_ : files_).insert(key);
  return true;
}

bool is_directory_entry(std::uint32_t external_attributes) {
  constexpr std::uint32_t kDosDirectory = 0x10;
  constexpr std::uint32_t kUnixFileType = 0170000, kUnixDirectory = 0040000;
  return (external_attributes & kDosDirectory) != 0 || ((external_attributes >> 16) & kUnixFileType) == kUnixDirectory;
}

bool is_symbolic_link_entry(std::uint32_t external_attributes) {
  constexpr std::uint32_t kUnixFileType = 0170000, kUnixLink = 0120000;
  return ((external_attributes >> 16) & kUnixFileType) == kUnixLink;
}

bool ends_with_separator(std::string_view path, char separator) {
  const std::vector<std::size_t> positions = separator_positions(path, separator);
  return !positions.empty() && positions.back() + 1 == path.size();
}

vx::Text with_separator(const vx::Text& folder, char separator) {
  return ends_with_separator(folder, separator) ? folder : folder + separator;
}

vx::Text parent_path(std::string_view path, char separator) {
  const vx::Text trimmed = without_trailing_separators(path, separator);
  const std::vector<std::size_t> positions = separator_positions(trimmed, separator);
  if (positions.empty() || trimmed.size() == 1) return {};
  if (positions.back() == 0) return trimmed.substr(0, 1);
  return without_trailing_separators(std::string_view(trimmed).substr(0, positions.back()), separator);
}

std::vector<vx::Text> missing_directories(FileSystem& fs, const vx::Text& path) {
  std::vector<vx::Text> missing;
  for (vx::Text level = without_trailing_separators(path, fs.separator()); !level.empty() && !fs.is_directory(level);
       level = parent_path(level, fs.separator())) {
    missing.push_back(level);
  }
  return {missing.rbegin(), missing.rend()};
}

bool create_directories(FileSystem& fs, const vx::Text& path) {
  for (const vx::Text& level : missing_directories(fs, path)) {
    if (!fs.make_directory(level) && !fs.is_directory(level)) return false;
  }
  return true;
}

}  // namespace installation
