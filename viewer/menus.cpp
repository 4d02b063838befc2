/*
 * Holds the viewer's fixed menu tables and small helpers for message boxes and the tray tip. Each
 * table is built once, on its first call, and returned by reference.
 */
#include "viewer/menus.h"

namespace viewer {

const std::vector<MenuItem>& main_menu_items() {
  // The six line choices share one action, so the action alone does not tell which line was
  // picked.
  static const std::vector<MenuItem> items = {
      {1, "功能选项", MenuAction::kNone},
      {1, "百宝箱", MenuAction::kSubmenu},
      {2, "定时关机", MenuAction::kRunShutdownTimer},
      {2, "云点播", MenuAction::kCloudMessage},
      {1, "", MenuAction::kSeparator},
      {1, "线路选择", MenuAction::kSubmenu},
      {2, "电信线路", MenuAction::kOpenLineNotice},
      {2, "联通线路", MenuAction::kOpenLineNotice},
      {2, "移动线路", MenuAction::kOpenLineNotice},
      {2, "台湾线路", MenuAction::kOpenLineNotice},
      {2, "香港线路", MenuAction::kOpenLineNotice},
      {2, "美国线路", MenuAction::kOpenLineNotice},
      {1, "建议/投诉", MenuAction::kOpenMessageBoard},
      {1, "退出软件", MenuAction::kCloseMainWindow},
      {1, "", MenuAction::kSeparator},
  };
  return items;
}

const std::vector<MenuItem>& tray_menu_items() {
  static const std::vector<MenuItem> items = {
      {1, "官方网站", MenuAction::kOpenOfficialSite},
      {1, "在线升级", MenuAction::kRunUpdater},
      {1, "全局设置", MenuAction::kNone},
      {1, "退出Vexora", MenuAction::kCloseMainWindow},
  };
  return items;
}

unsigned message_box_flags(unsigned flags) {
  constexpr unsigned kSystemModal = 0x1000, kTaskModal = 0x2000;
  // A system-modal box keeps its flags, and any other gets task-modal added. For example, 0x0004
  // becomes 0x2004, while 0x1004 stays as it is.
  return (flags & kSystemModal) ? flags : flags | kTaskModal;
}

Text tray_tip(const Text& text) {
  std::size_t length = 0;
  while (length < text.size() && length < kTrayTipBytes) {
    const bool lead = vx::is_gbk_lead_byte(static_cast<unsigned char>(text[length]));
    // A lead byte with a byte after it counts as two, so a character is never split. A lead byte
    // as the last byte counts as one.
    const std::size_t width = lead && length + 1 < text.size() ? 2 : 1;
    // With a limit of 4 and a lead byte at index 3, the loop stops at 3 and cuts the whole
    // character.
    if (length + width > kTrayTipBytes) break;
    length += width;
  }
  return text.substr(0, length);
}

}  // namespace viewer
