// What an installation owns: the files its uninstall takes away, named exactly.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shared/text.h"

namespace installer {

// The uninstaller, in the installation folder.
inline constexpr char kUninstallerName[] = "uninst.exe";

// What the installer ships, as the record of files names it ("\\" between parts).
inline constexpr const char* kShippedFiles[] = {"vexora.exe", "update.exe", "powoff.exe", "更新日志.txt", "sk\\mb.ht",
                                                "sk\\tv.vx"};

// What the programs make in the folder: the viewer's settings and ad list, an update's
// journal and its record of the old files it set aside (with that record's temporary), the
// version file of the release installed.
inline constexpr const char* kMadeByPrograms[] = {"conver.ini",         "ad.vxtxt",          "update.vxjournal",
                                                  "update.vxaside",     "update.vxaside.tmp", "install.vxversion"};

// The record of files as the installer and the updates write it: lines each ending in CRLF,
// no other byte below 0x20, and every shipped file among its names. Anything else (emptied,
// cut short, overwritten) is not the installation's own record: an uninstall that went by
// it would leave programs behind and say it had taken them away.
bool is_whole_record(std::string_view record, char separator);

// What an uninstall takes away, each name once (compared as Windows compares names), parts
// joined by `separator`, in this order: the names the record of files lists (`record`, its
// bytes; the shipped files when there is none), the old files updates set aside and
// recorded (`set_aside`), what the programs make, the uninstaller, the record last. Time
// and memory grow in proportion to the record.
std::vector<vx::Text> owned_files(const std::optional<vx::Text>& record, const std::vector<vx::Text>& set_aside,
                                  char separator);

}  // namespace installer
