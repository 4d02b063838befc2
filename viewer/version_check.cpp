/*
 * Offers the update through VersionCheckPorts alone. The flag must be unset and a version
 * announced; the label then shows that version, and the comparison reads it back from the label.
 */
#include "viewer/version_check.h"

namespace viewer {

void run_version_check(VersionCheckPorts& ports) {
  if (ports.read_update_flag() == kUpdateFlagYes) return;
  const Announcement announcement = ports.fetch_announced_version();
  if (!announcement.announced) return;
  ports.set_label10(announcement.version);
  // Byte for byte, nothing trimmed: "5.6" with a line break after it is another version.
  if (ports.label10() != kBuiltInVersion) {
    if (ports.message_box(kNewVersionQuestion, kYesNoQuestion, "") == kAnswerYes) {
      ports.run_updater();
      ports.close_main_window();
      ports.end_program(0);
      return;
    }
    if (ports.message_box(kOfficialSiteQuestion, kYesNoQuestion, kOfficialSiteTitle) == kAnswerYes) {
      ports.open_official_site();
      ports.end_program(0);
      return;
    }
    ports.message_box(kNotLatestNotice, kInformation, "");
  }
  // Only the latest case is relabelled, because after the notice the label still shows the
  // announced version. Both cases then store the flag.
  if (ports.label10() == kBuiltInVersion) ports.set_label10(kLatestVersionText);
  ports.write_update_flag_yes();
}

}  // namespace viewer
