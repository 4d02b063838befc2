// A small driver for UI tests under Wine: finds windows and controls, reads their state and
// acts as a user does, with real mouse and keyboard input (SendInput).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace uidriver {

using std::chrono::milliseconds;
inline constexpr milliseconds kPatience{10000};

// Waits for a condition, letting this thread's own windows run meanwhile; true when it held
// before the time was up.
bool wait_until(const std::function<bool()>& condition, milliseconds patience = kPatience);

// A visible top-level window by exact title (GBK) and optional class; null when none came.
HWND wait_for_window(const std::string& title, const char* class_name = nullptr, milliseconds patience = kPatience);
// A message box (class "#32770") with that title, whose owner process is `process_id`
// (0: any process).
HWND wait_for_message_box(const std::string& title, DWORD process_id = 0, milliseconds patience = kPatience);

HWND control(HWND window, int id);  // by identifier, at any depth
// The texts a control of the window shows, each change once and in order, until the window
// closes or the time is up.
std::vector<std::string> follow_text(HWND window, int control_id, milliseconds patience = kPatience);
// The message of a message box: its text control's text.
std::string message_text(HWND message_box);
std::string text(HWND window);      // window text as GBK bytes
int combo_count(HWND combo);
int combo_selection(HWND combo);
bool enabled(HWND window);
bool visible(HWND window);
RECT screen_rect(HWND window);
std::string class_name(HWND window);

// Brings the window's top-level window to the front and clicks the middle of `target` (or
// the given point in its client area) with the real left button.
void click(HWND target);
void click_at(HWND target, POINT client_point);
// Brings the window to the front, presses the real left button at the point of `target`'s
// client area, moves the mouse by the offset in a few steps and releases it, as a user drags.
void drag(HWND target, POINT client_point, POINT offset);
// The pointer comes to rest over that point, without a click.
void point_at(HWND target, POINT client_point);
// A click where the pointer stands, without moving it: a pointer at rest while the window
// under it changes.
void click_here();
// Opens the combo box's list with a click on its arrow and clicks the item, as a user picks.
void pick(HWND combo, int index);
// Clicks into an editable combo box or edit, selects its text and types `text` (GBK).
void type_into(HWND edit_or_combo, const std::string& text);
// Presses and releases a key on the focused window.
void press_key(WORD virtual_key);
// Presses the keys in order and releases them in reverse, as a chord: {VK_SHIFT, VK_TAB}.
void press_keys(std::initializer_list<WORD> keys);
// Presses a message box's button by its identifier (IDOK, IDYES, ...), again if the box is
// still there.
void press_button(HWND message_box, int button_id);

// Waits until the process has ended; its exit code, or STILL_ACTIVE when it did not end.
DWORD wait_for_exit(HANDLE process, milliseconds patience = kPatience);

// Starts a program with its full path as the whole command line; the process information
// is the caller's to close.
PROCESS_INFORMATION start_program(const std::string& path);
// Ends a program a test started when it still runs, waits for it, closes what handles the
// information holds and clears it.
void end_program(PROCESS_INFORMATION& process);

// The full path of a process's program file (empty when it cannot be read), and the process
// of a window.
std::string process_image(DWORD process_id);
DWORD process_of(HWND window);
// Ends every program with a window whose image path `which` picks, and waits for each; a few
// rounds, since a program may start another as it ends (the updater its viewer).
void end_programs(const std::function<bool(const std::string& image)>& which);
// The same for every program whose image lies in the folder (compared without case): what
// the suite started from an installation, a reopened viewer, a timer.
void end_programs_in(const std::string& folder);
// Letters in lower case, GBK characters as they are (for comparing paths).
std::string lower_case(std::string text);

// A new, empty folder in the temporary folder, named from the prefix and the tick count: a
// run directory of the test's own.
std::string fresh_temp_directory(const std::string& prefix);

// Files as a test reads and writes them: the whole content (empty when the file cannot be
// opened; others may keep it open for writing, as a server its log), a whole new content,
// and whether anything is at a path.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Every file and folder below `folder` by relative path ("sk\\mb.ht"): a file maps to its
// content, a folder to "<dir>".
std::map<std::string, std::string> file_tree(const std::string& folder);

// A path with "/" turned into "\\" (the build's paths, which CMake writes with "/").
std::string windows_path(std::string path);

// Converts between GBK bytes and UTF-8, for readable failure messages.
std::string utf8(const std::string& gbk);

}  // namespace uidriver
