/*
 * Reads and writes the four-part versions of releases, and decides from them whether a release may
 * go over what is installed. parse_version takes the text the other functions take in,
 * version_text gives the text parse_version reads back, and recorded_version reads the bytes of
 * the version file.
 */
#include "installation/version.h"

namespace installation {

std::optional<Version> parse_version(std::string_view text) {
  Version version{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // An empty part ("5..6", ".5", or an empty text) or a fifth part makes the text no version.
      if (digits == 0 || part == version.size()) return std::nullopt;
      version[part++] = static_cast<std::uint16_t>(value);
      digits = 0;
      value = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      // Five digits can still go past a part's range: "70000" is rejected here, and a sixth digit
      // falls to the else below.
      if (value > 0xFFFF) return std::nullopt;
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  return version;
}

std::string version_text(const Version& version) {
  std::size_t parts = version.size();
  while (parts > 2 && version[parts - 1] == 0) --parts;
  std::string text;
  for (std::size_t i = 0; i < parts; ++i) text += (i ? "." : "") + std::to_string(version[i]);
  return text;
}

std::optional<Version> recorded_version(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return std::nullopt;
  return parse_version(bytes.substr(0, bytes.size() - 2));
}

bool accepts_release(const Version& release, const InstalledRelease& installed) {
  // The same release is accepted again when the viewer's version differs from the recorded one,
  // and also when the viewer has no version at all.
  if (installed.recorded) return release > *installed.recorded || (release == *installed.recorded && installed.viewer != installed.recorded);
  if (installed.viewer) return release > *installed.viewer;
  return true;
}

}  // namespace installation
