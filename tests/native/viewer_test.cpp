/*
 * Tests the viewer's pure helpers, each with fixed inputs and no window: channel addresses built
 * from the run directory and the server hosts, the items of both menus, the message box flag rule
 * and the tray tip cut. It also covers URL fragment cutting and splitting, the fade's step at a
 * given time and the backoff delay for looking again.
 */
#include <gtest/gtest.h>

#include "shared/paths.h"
#include "viewer/addresses.h"
#include "viewer/menus.h"
#include "viewer/popup_rules.h"
#include "viewer/url.h"

namespace {

using viewer::Channel;

// Local pages are joined to the run directory as it stands, with a '/' after a backslash path, and
// web channels use the hosts. The channel host carries port 81 unless channel_port says otherwise,
// while run_directory_file joins a file name with a backslash.
TEST(ViewerAddresses, EveryChannelButton) {
  const viewer::ServerHosts hosts{"content.example", "channel.example", "banner.example", "www.example"};
  struct Case {
    Channel channel;
    const char* run_directory;
    const char* address;
  };
  const Case cases[] = {
      {Channel::k图形按钮1, "C:\\Program Files\\TV", "C:\\Program Files\\TV/sk/mb.ht"},
      {Channel::k图形按钮1, "C:", "C:/sk/mb.ht"},
      {Channel::k图形按钮9, "C:\\TV", "http://channel.example:81/tv/"},
      {Channel::k图形按钮2, "C:\\TV", "http://content.example/cmp/"},
      {Channel::k图形按钮3, "C:\\TV", "http://channel.example:81/tv/"},
      {Channel::k图形按钮8, "D:\\网视", "D:\\网视/sk/tv.vx"},
      {Channel::k图形按钮10, "C:\\TV", "http://content.example/ly/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewer::channel_address(c.channel, c.run_directory, hosts), c.address) << c.address;
  viewer::ServerHosts demo = hosts;
  demo.channel_port = 18491;
  EXPECT_EQ(viewer::channel_address(Channel::k图形按钮3, "C:\\TV", demo), "http://channel.example:18491/tv/");
  EXPECT_EQ(viewer::banner_address(hosts), "http://banner.example/ruanjian/468.htm");
  EXPECT_EQ(viewer::official_site_address(hosts), "http://www.example/");
  EXPECT_EQ(viewer::run_directory_file("C:", "update.exe"), "C:\\update.exe");
  EXPECT_EQ(viewer::run_directory_file(vx::run_directory_from_module_path("C:\\vexora.exe"), "powoff.exe"),
            "C:\\powoff.exe");
}

// Flattens the main menu into an outline, indenting level-2 items by two spaces and showing items
// with empty text as "-", then checks its order; six items open the line notice.
TEST(ViewerMenus, TheTwoTreesInOrder) {
  std::string main;
  for (const viewer::MenuItem& item : viewer::main_menu_items())
    main += std::string(item.level == 2 ? "  " : "") + (item.text[0] ? item.text : "-") + "\n";
  EXPECT_EQ(main,
            "功能选项\n百宝箱\n  定时关机\n  云点播\n-\n线路选择\n  电信线路\n  联通线路\n  移动线路\n  台湾线路\n"
            "  香港线路\n  美国线路\n建议/投诉\n退出软件\n-\n");
  int line_items = 0;
  for (const viewer::MenuItem& item : viewer::main_menu_items())
    line_items += item.action == viewer::MenuAction::kOpenLineNotice;
  EXPECT_EQ(line_items, 6);
  std::string tray;
  for (const viewer::MenuItem& item : viewer::tray_menu_items()) tray += std::string(item.text) + "\n";
  EXPECT_EQ(tray, "官方网站\n在线升级\n全局设置\n退出Vexora\n");
}

// Flags without 0x1000 get 0x2000 added, so 36 becomes 0x2024 and 292 (0x124) becomes 0x2124;
// flags that already carry 0x1000 or 0x2000 stay as given.
TEST(ViewerRules, MessageBoxFlagsAreTaskModalUnlessSystemModal) {
  struct Case {
    unsigned given, used;
  };
  for (const Case& c : {Case{0, 0x2000}, Case{36, 0x2024}, Case{64, 0x2040}, Case{292, 0x2124},
                        Case{0x1000, 0x1000}, Case{0x1024, 0x1024}, Case{0x2000, 0x2000}}) {
    EXPECT_EQ(viewer::message_box_flags(c.given), c.used) << c.given;
  }
}

// The cap is 62 bytes: 'a' followed by 30 two-byte characters is 61 bytes, and the 31st character
// would take bytes 62 and 63, so the tip stops at 61. Forty two-byte characters alone cut evenly
// at 62.
TEST(ViewerRules, TrayTipIsCutAt62BytesWithoutHalfACharacter) {
  EXPECT_EQ(viewer::tray_tip(viewer::kTrayTip), viewer::kTrayTip);  // 31 bytes: whole
  const std::string ascii(70, 'a');
  EXPECT_EQ(viewer::tray_tip(ascii), std::string(62, 'a'));
  std::string wide = "a";
  for (int i = 0; i < 40; ++i) wide += "网";  // 1 + 80 bytes
  EXPECT_EQ(viewer::tray_tip(wide).size(), 61u) << "the 31st character would reach byte 63";
  std::string even;
  for (int i = 0; i < 40; ++i) even += "网";
  EXPECT_EQ(viewer::tray_tip(even).size(), 62u);
}

}  // namespace

namespace {

// Everything from the first '#' is dropped, so a URL that starts with '#' becomes empty.
TEST(ViewerUrl, CutAtTheFirstFragmentMark) {
  EXPECT_EQ(viewer::without_fragment("http://a.example/p#x#y"), "http://a.example/p");
  EXPECT_EQ(viewer::without_fragment("#only"), "");
  EXPECT_EQ(viewer::without_fragment("http://a.example/"), "http://a.example/");
}

// The scheme is matched in any case, while the host keeps its case. The default port is 80, or 443
// for https, and it also applies when the port is empty. A query without a path gets a leading
// '/', the user and password are split at ':', and IPv6 brackets are removed. The fragment is cut
// first, so a '?' after '#' is not a query.
TEST(ViewerUrl, SplitAsTheBytesStand) {
  struct Case {
    const char* url;
    bool secure;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* object;
  };
  const Case cases[] = {
      {"http://content.example/ruanjian/sj.txt", false, "", "", "content.example", 80, "/ruanjian/sj.txt"},
      {"HTTP://Content.Example", false, "", "", "Content.Example", 80, "/"},
      {"https://s.example/a?b=1", true, "", "", "s.example", 443, "/a?b=1"},
      {"http://127.0.0.1:18390/ruanjian/ad.txt", false, "", "", "127.0.0.1", 18390, "/ruanjian/ad.txt"},
      {"http://h.example:/x", false, "", "", "h.example", 80, "/x"},
      {"http://h.example?q=1", false, "", "", "h.example", 80, "/?q=1"},
      {"http://u:p@h.example:81/tv/", false, "u", "p", "h.example", 81, "/tv/"},
      {"http://u@h.example/", false, "u", "", "h.example", 80, "/"},
      {"http://[::1]:8080/v", false, "", "", "::1", 8080, "/v"},
      // Nothing re-encoded: spaces, percent signs and GBK bytes go out as they stand.
      {"http://h.example/a b%20/网视.htm?q=新闻#top", false, "", "", "h.example", 80, "/a b%20/网视.htm?q=新闻"},
      {"http://h.example/p#frag?not=query", false, "", "", "h.example", 80, "/p"},
  };
  for (const Case& c : cases) {
    const std::optional<viewer::UrlParts> parts = viewer::split_url(c.url);
    ASSERT_TRUE(parts.has_value()) << c.url;
    EXPECT_EQ(parts->secure, c.secure) << c.url;
    EXPECT_EQ(parts->user, c.user) << c.url;
    EXPECT_EQ(parts->password, c.password) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->object, c.object) << c.url;
  }
}

// Rejected inputs: empty, a fragment only, a scheme other than http or https, no scheme, an empty
// host, a port of 0, above 65535 or with a non-digit, an unclosed bracket, and text after the
// closing bracket.
TEST(ViewerUrl, WhatCannotBeFetched) {
  for (const char* url : {"", "#x", "ftp://h.example/", "h.example/x", "http://", "http:///x", "http://:80/",
                          "http://h.example:0/", "http://h.example:65536/", "http://h.example:8o/",
                          "http://[::1/", "http://[::1]x/"})
    EXPECT_FALSE(viewer::split_url(url).has_value()) << url;
}

}  // namespace

// The fade shows the step due at the time passed, whatever pace its timer's ticks come at,
// and ends at its last step however late a tick comes.
TEST(ViewerPacing, TheFadeShowsTheStepDueAndEndsAtTheLast) {
  const std::size_t steps = viewer::fade_in_alphas().size();
  ASSERT_EQ(steps, 85u);
  EXPECT_EQ(viewer::fade_in_alphas().back(), 253);
  // About one step every 2 ms: 15 ms shows step 7 and 168 ms shows step 84. Any later time, up to
  // the largest unsigned value, stays on the last step, 84.
  const struct {
    unsigned elapsed_ms;
    std::size_t step;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {15, 7}, {167, 83}, {168, 84}, {169, 84}, {5000, 84}, {0xFFFFFFFFu, 84}};
  for (const auto& c : cases) EXPECT_EQ(viewer::fade_step_at(c.elapsed_ms, steps), c.step) << c.elapsed_ms;
}

// Looking again for what is not there yet: quick at first, then rarer up to once in 10 s,
// never stopping and never rarer than that.
TEST(ViewerPacing, LookingAgainIsQuickThenBacksOffToRare) {
  // The delay stays at 100 ms through try 30 and then doubles each try: try 31 gives 200 and try
  // 36 gives 6400. Try 37 would give 12800, so it is capped at 10000.
  const struct {
    int tries;
    unsigned delay_ms;
  } cases[] = {{0, 100},   {29, 100},   {30, 100},   {31, 200},    {32, 400},
               {36, 6400}, {37, 10000}, {100, 10000}, {1000000, 10000}};
  for (const auto& c : cases) EXPECT_EQ(viewer::look_again_delay_ms(c.tries), c.delay_ms) << c.tries;
  // Over the first minute of a window that never gets one: about 40 wake-ups, not 600.
  unsigned elapsed = 0;
  int wakeups = 0;
  while (elapsed < 60000) elapsed += viewer::look_again_delay_ms(wakeups++);
  EXPECT_LT(wakeups, 45);
}
