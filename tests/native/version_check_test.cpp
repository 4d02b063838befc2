/*
 * Runs viewer::run_version_check against a scripted fake of its ports, then checks the exact order
 * of what it did and the label it left. The fake records every action as a text in `calls`, stores
 * the update flag and the label in fields, and answers each message box from a queue. Each case
 * fixes the starting flag, the announced version and the answers in turn.
 */
#include "viewer/version_check.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using viewer::Announcement;

// Records what the rule does; answers the message boxes from a script.
struct Ports : viewer::VersionCheckPorts {
  std::string flag;
  Announcement announcement;
  std::deque<int> answers;
  std::string label;
  std::vector<std::string> calls;

  std::string read_update_flag() override { return flag; }
  void write_update_flag_yes() override {
    calls.push_back("write ver=yes");
    flag = "yes";
  }
  Announcement fetch_announced_version() override {
    calls.push_back("fetch");
    return announcement;
  }
  void set_label10(const std::string& text) override { label = text; }
  std::string label10() override { return label; }
  int message_box(const std::string& text, unsigned flags, const std::string& title) override {
    // Records the flags in decimal and the title in brackets, which is the form kAsk, kSite and
    // kNotice are written in.
    calls.push_back("box " + std::to_string(flags) + " [" + title + "] " + text);
    // Once the script runs out the fake answers 7, the same value as kNo, so any box left
    // unscripted takes the No path.
    int answer = answers.empty() ? 7 : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  void run_updater() override { calls.push_back("run update.exe"); }
  void close_main_window() override { calls.push_back("close"); }
  void open_official_site() override { calls.push_back("open site"); }
  void end_program(int code) override { calls.push_back("end " + std::to_string(code)); }
};

const std::string kAsk = "box 36 [] 发现新版本,是否更新?如不升级体验不到最新功能";
const std::string kSite = "box 36 [您放弃了自动下载] 是否打开官网下载？";
const std::string kNotice = "box 64 [] 当前不为最新版本 会无法体验新版新功能！";
constexpr int kYes = 6, kNo = 7;
// The built-in version followed by CR LF. The cases show that the texts are compared byte for
// byte, so this counts as a different version and the label shows it with its line end.
const std::string kCurrentWithLineEnd = std::string(viewer::kBuiltInVersion) + "\r\n";

TEST(VersionCheck, Paths) {
  struct Case {
    const char* what;
    std::string flag;
    Announcement announcement;
    std::deque<int> answers;
    std::vector<std::string> calls;
    std::string label;
  };
  // Only the exact flag "yes" skips the fetch; "YES" still checks. An announced newer version
  // leads to the ask box: Yes runs the updater, closes the window and ends with 0. No leads to the
  // site box, where Yes opens the site and ends. A second No shows the notice and writes the flag.
  // When nothing is announced, only the fetch is recorded and the label stays empty.
  const Case cases[] = {
      {"ver=yes: nothing fetched", "yes", {true, "9.9"}, {}, {}, ""},
      {"the same version", "", {true, viewer::kBuiltInVersion}, {}, {"fetch", "write ver=yes"}, "当前为最新版本"},
      {"ver=YES still checks", "YES", {true, viewer::kBuiltInVersion}, {}, {"fetch", "write ver=yes"}, "当前为最新版本"},
      {"update accepted", "", {true, "5.7"}, {kYes}, {"fetch", kAsk, "run update.exe", "close", "end 0"}, "5.7"},
      {"official site", "", {true, "5.7"}, {kNo, kYes}, {"fetch", kAsk, kSite, "open site", "end 0"}, "5.7"},
      {"No, No", "", {true, "5.7"}, {kNo, kNo}, {"fetch", kAsk, kSite, kNotice, "write ver=yes"}, "5.7"},
      {"the same version with CR LF is another version", "", {true, kCurrentWithLineEnd}, {kNo, kNo},
       {"fetch", kAsk, kSite, kNotice, "write ver=yes"}, kCurrentWithLineEnd},
      // No network, an error status, no bytes: no version was announced.
      {"nothing announced", "", {false, ""}, {}, {"fetch"}, ""},
  };
  for (const Case& c : cases) {
    Ports ports;
    ports.flag = c.flag;
    ports.announcement = c.announcement;
    ports.answers = c.answers;
    viewer::run_version_check(ports);
    EXPECT_EQ(ports.calls, c.calls) << c.what;
    EXPECT_EQ(ports.label, c.label) << c.what;
  }
}

}  // namespace
