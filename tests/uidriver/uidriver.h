// A small driver for UI tests under Wine: finds windows and controls, reads their state and
// acts as a user does, with real mouse and keyboard input (SendInput).
//
// Every action returns once the GUI thread of the window it acted on has handled the input
// (see `handled`), and every wait is a wait until a state holds, bounded by `kPatience`:
// nothing here, and no test, reads a window after a fixed pause. A test checks a window's
// state with the "eventually" checks of eventually.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uidriver {

using std::chrono::milliseconds;

// The one deadline of every wait in the UI tests. An emulated i686 program on a busy machine
// runs up to ten times slower than in WoW64 on a quiet one, so it is generous: a test that
// passes never comes near it, and only a failing one waits it out. A wait for a program that
// has a bound of its own (a download's stall period) is that bound plus this patience.
inline constexpr milliseconds kPatience{60000};

// Waits for a condition, letting this thread's own windows run meanwhile; true when it held
// before the time was up.
bool wait_until(const std::function<bool()>& condition, milliseconds patience = kPatience);

// A test server's running count (a decimal number in a file; 0 while there is no file), once
// it has not moved for `still`; nothing when it still moves at the patience.
std::optional<unsigned long long> settled_count(const std::string& path, milliseconds still = milliseconds(3000));

// Returns once the GUI thread of `window` has handled the messages and input queued for it
// when this was called: a window of this thread by pumping until its queue is empty, one of
// another thread by round trips of a sent message, which that thread handles only when it
// next looks at its queue, after what came before (a thread that is busy makes this wait, up
// to the patience). Nothing happens for a window that is gone.
void handled(HWND window);

// Handles this thread's messages until a timer of this thread, set now for `time`, has come.
// The timers of this thread's windows come in the order they fall due, so every one due
// before it has been handled by then: what such a timer would have done, and did not, is
// judged so on a machine however busy, not after a sleep.
void let_timers_run_for(milliseconds time);

// A visible top-level window by exact title (GBK) and optional class; null when none came.
HWND wait_for_window(const std::string& title, const char* class_name = nullptr, milliseconds patience = kPatience);
// A message box (class "#32770") with that title, whose owner process is `process_id`
// (0: any process).
HWND wait_for_message_box(const std::string& title, DWORD process_id = 0, milliseconds patience = kPatience);
// The visible message boxes of that title and process now, without waiting (for checks that
// none came, made once the program has done what could have shown one).
int message_boxes(const std::string& title, DWORD process_id);

// Notes every message box of that title a process shows, for as long as it watches: a box
// that waits for its answer stays up, so none that came before the process ended is missed.
class BoxWatcher {
 public:
  BoxWatcher(std::string title, DWORD process_id);
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;
  ~BoxWatcher();
  // Stops watching (once the process has ended); whether a box was seen.
  bool stop();

 private:
  std::atomic<bool> watching_{true}, seen_{false};
  std::thread watcher_;
};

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
// The control holding the keyboard focus in the GUI thread of `window` (null: none).
HWND focused_in(HWND window);

// Brings the window's top-level window to the front and clicks the middle of `target` (or
// the given point in its client area) with the real left button.
void click(HWND target);
void click_at(HWND target, POINT client_point);
// Clicks `target` until `effect` holds: a click that visibly did nothing once the window had
// handled it (Wine loses one now and then when emulated) is made again, a few times at most,
// each repeat logged. For clicks whose effect a second click would not undo before the check.
bool click_until(HWND target, const std::function<bool()>& effect);
// Brings the window to the front, presses the real left button at the point of `target`'s
// client area, moves the mouse by the offset in a few steps and releases it, as a user drags.
void drag(HWND target, POINT client_point, POINT offset);
// The pointer comes to rest over that point, without a click.
void point_at(HWND target, POINT client_point);
// A click where the pointer stands, without moving it: a pointer at rest while the window
// under it changes.
void click_here();
// Opens the combo box's list with a click on its arrow and clicks the item, as a user picks;
// returns once the list has closed with that item chosen (a pick Wine lost is made again).
void pick(HWND combo, int index);
// Clicks into an editable combo box or edit, selects its text and types `text` (GBK); returns
// once the box shows it.
void type_into(HWND edit_or_combo, const std::string& text);
// Presses and releases a key on the focused window.
void press_key(WORD virtual_key);
// Presses the keys in order and releases them in reverse, as a chord: {VK_SHIFT, VK_TAB}.
void press_keys(std::initializer_list<WORD> keys);
// Presses a message box's button by its identifier (IDOK, IDYES, ...); again if the box is
// still there once it has handled the click.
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
// The processes whose image path `which` picks, now (this one never).
std::vector<DWORD> processes_where(const std::function<bool(const std::string& image)>& which);
// Whether a process runs from that folder now (its image path compared without case).
bool runs_in(const std::string& folder);
// Ends every process whose image path `which` picks, and waits for each; again until none is
// left, since a program may start another as it ends (the updater its viewer).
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
