// The version of a release, as the signed comment of its archive names it and as the
// installation records what it installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace installation {

// The longest version text: four parts of five digits and three dots.
inline constexpr std::size_t kVersionTextMaxBytes = 23;

// A version as a Windows version resource holds it: four numbers, compared part by part,
// the parts a text leaves out being 0 ("5.6" is 5.6.0.0).
using Version = std::array<std::uint16_t, 4>;

// "5.6" as a Version; nothing unless the text is one to four parts of one to five decimal
// digits each, at most 65535, joined by single dots.
std::optional<Version> parse_version(std::string_view text);

// The version as parse_version reads it back: its parts joined by dots, the trailing zero
// parts after the second left out ("5.6" for 5.6.0.0).
std::string version_text(const Version& version);

// The installation's own record of the release it holds, in its folder: the version text and
// CR LF, written by the transaction that puts the release in place (the installer's, an
// update's) and swapped in with its files.
inline constexpr char kVersionFileName[] = "install.vxversion";

// The version the version file's bytes name; nothing when they name none.
std::optional<Version> recorded_version(std::string_view bytes);

// What is installed in a folder, as far as it can be told.
struct InstalledRelease {
  // The release recorded by the transaction that installed it (the version file), or for an
  // installation made before there was one, the version its uninstall entry shows.
  std::optional<Version> recorded;
  // The viewer program's own version; nothing when it is missing, unreadable, names no
  // version or is held: the installation is then not whole.
  std::optional<Version> viewer;
};

// Whether a release may be installed over `installed`: a newer one than the recorded
// release; the same one only to repair an installation that is not whole (its viewer not the
// recorded release's). Whatever state the viewer program is in, an older release never is.
// Only where nothing is recorded does the viewer's version stand in, and with neither any
// release repairs the folder.
bool accepts_release(const Version& release, const InstalledRelease& installed);

}  // namespace installation
