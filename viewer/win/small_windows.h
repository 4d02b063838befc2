// The viewer's two small windows: the message board and the line notice.
#pragma once

#include <windows.h>

#include "viewer/win/frame.h"

namespace viewer::win {

inline constexpr char kMessageBoardClass[] = "vxly";
inline constexpr char kMessageBoardTitle[] = "功能详解";
inline constexpr char kLineNoticeClass[] = "VexoraLineNotice";
inline constexpr char kLineNoticeTitle[] = "友情提示";

enum SmallWindowControlId {
  kBoard透明标签1 = 301,
  kBoard透明标签2,
  kBoard透明标签3,
  kBoard透明标签4,
  kBoard透明标签5,
  kBoard透明标签6,
  kBoard透明标签7,
  kBoard透明标签8,
  kBoard图形按钮4,
  kNotice标签1 = 321,
};

// Create the windows hidden; the frame's open_window shows them (once).
HWND create_message_board(ViewerServices& services);
HWND create_line_notice(ViewerServices& services);

}  // namespace viewer::win
