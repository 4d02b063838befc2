// The viewer's two pop-up menus as data, and the small rules of its message boxes and tray
// icon. No user interface here: the Windows layer builds the menus from these tables.
#pragma once

#include <cstddef>
#include <vector>

#include "shared/text.h"

namespace viewer {

using vx::Text;

// What a menu item does when chosen.
enum class MenuAction {
  kNone,               // "功能选项", "全局设置"
  kSubmenu,            // opens its level-2 items
  kSeparator,
  kRunShutdownTimer,   // run directory + "\powoff.exe"
  kCloudMessage,       // "云点播": a message box
  kOpenLineNotice,     // the six line items
  kOpenMessageBoard,   // "建议/投诉"
  kCloseMainWindow,    // "退出软件", "退出Vexora"
  kOpenOfficialSite,   // "官方网站"
  kRunUpdater,         // "在线升级": run directory + "\update.exe"
};

struct MenuItem {
  int level;  // 1: an item of the pop-up menu; 2: an item of the submenu above it
  const char* text;
  MenuAction action;
};

// The main menu (the hidden "内部右键") and the tray menu (the hidden "项目"), in order.
const std::vector<MenuItem>& main_menu_items();
const std::vector<MenuItem>& tray_menu_items();

inline constexpr char kCloudMessageText[] = "已被独立出去!Vexora暂不支持! \r\n\r\n这天正JB冷!如发现BUG请联系我";
inline constexpr char kCloudMessageTitle[] = "错误提示";

// Message boxes: the flags plus MB_TASKMODAL (0x2000) unless they hold MB_SYSTEMMODAL
// (0x1000); "信息：" when no title is given.
unsigned message_box_flags(unsigned flags);
inline constexpr char kDefaultMessageTitle[] = "信息：";

// The tray tip: at most 62 bytes of the text, never half a GBK character.
inline constexpr char kTrayTip[] = "我的好朋友,欢迎您使用Vexora网视";
inline constexpr std::size_t kTrayTipBytes = 62;
Text tray_tip(const Text& text);

}  // namespace viewer
