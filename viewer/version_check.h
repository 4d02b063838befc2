// The version worker's rule: compare the built-in version with the one the content server
// announces and offer the updater or the official site. The platform is reached through
// VersionCheckPorts, so the rule runs and is tested without Windows.
#pragma once

#include "shared/text.h"
#include "shared/version.h"

namespace viewer {

using vx::Text;

inline constexpr char kBuiltInVersion[] = VEXORA_VERSION;
inline constexpr char kUpdateFlagYes[] = "yes";
inline constexpr char kNewVersionQuestion[] = "发现新版本,是否更新?如不升级体验不到最新功能";
inline constexpr char kOfficialSiteQuestion[] = "是否打开官网下载？";
inline constexpr char kOfficialSiteTitle[] = "您放弃了自动下载";
inline constexpr char kNotLatestNotice[] = "当前不为最新版本 会无法体验新版新功能！";
inline constexpr char kLatestVersionText[] = "当前为最新版本";
inline constexpr unsigned kYesNoQuestion = 36;
inline constexpr unsigned kInformation = 64;
inline constexpr int kAnswerYes = 6;  // IDYES

// The announced version as fetched: only a 200 answer with at least one byte announces a
// version (its text may still be empty when the first byte is zero).
struct Announcement {
  bool announced = false;
  Text version;  // the bytes before the first zero byte
};

class VersionCheckPorts {
 public:
  virtual ~VersionCheckPorts() = default;
  virtual Text read_update_flag() = 0;     // conver.ini [update] ver, empty when absent
  virtual void write_update_flag_yes() = 0;
  virtual Announcement fetch_announced_version() = 0;
  // `标签10`: the change has taken effect when the call returns.
  virtual void set_label10(const Text& text) = 0;
  virtual Text label10() = 0;
  virtual int message_box(const Text& text, unsigned flags, const Text& title) = 0;  // the button
  virtual void run_updater() = 0;          // run directory + "\update.exe"
  virtual void close_main_window() = 0;
  virtual void open_official_site() = 0;   // its home page, a full address the shell can open
  virtual void end_program(int exit_code) = 0;
};

// The version worker's routine. When the fetch fails, gives no bytes or answers with
// another status than 200, no version was announced: nothing is asked and conver.ini stays
// as it was, so the next start checks again.
void run_version_check(VersionCheckPorts& ports);

}  // namespace viewer
