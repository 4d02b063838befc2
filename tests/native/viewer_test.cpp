#include <gtest/gtest.h>

#include "shared/paths.h"
#include "viewer/addresses.h"
#include "viewer/menus.h"

namespace {

using viewer::Channel;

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
  EXPECT_EQ(viewer::banner_address(hosts), "http://banner.example/ruanjian/468.htm");
  EXPECT_EQ(viewer::official_site_address(hosts), "http://www.example/");
  EXPECT_EQ(viewer::run_directory_file("C:", "update.exe"), "C:\\update.exe");
  EXPECT_EQ(viewer::run_directory_file(vx::run_directory_from_module_path("C:\\vexora.exe"), "powoff.exe"),
            "C:\\powoff.exe");
}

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

TEST(ViewerRules, MessageBoxFlagsAreTaskModalUnlessSystemModal) {
  struct Case {
    unsigned given, used;
  };
  for (const Case& c : {Case{0, 0x2000}, Case{36, 0x2024}, Case{64, 0x2040}, Case{292, 0x2124},
                        Case{0x1000, 0x1000}, Case{0x1024, 0x1024}, Case{0x2000, 0x2000}}) {
    EXPECT_EQ(viewer::message_box_flags(c.given), c.used) << c.given;
  }
}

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
