#include "uidriver.h"

#include <tlhelp32.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

#include "shared/win/window_builder.h"

namespace uidriver {

namespace {

using Clock = std::chrono::steady_clock;

// Lets the calling thread's own windows (an in-process window under test) handle what their
// queue holds; waits at most `at_most` for something to arrive.
void pump_own(DWORD at_most) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, at_most, QS_ALLINPUT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

DWORD milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

void send_mouse(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// The window the pointer is over, which gets the mouse's input (or the one holding the mouse).
HWND under_pointer() {
  POINT at = {};
  GetCursorPos(&at);
  return WindowFromPoint(at);
}

// The GUI thread that keys go to: the foreground window's.
HWND key_receiver() { return GetForegroundWindow(); }

void mouse_handled(HWND target) {
  handled(under_pointer());
  handled(target);
}

// Moves the pointer there in a few steps, as a hand does, so that the window under it sees
// the motion (a dropped list tracks it) before a press.
void move_mouse_to(POINT screen) {
  POINT from = {};
  GetCursorPos(&from);
  for (int step = 1; step <= 4; ++step) {
    SetCursorPos(from.x + (screen.x - from.x) * step / 4, from.y + (screen.y - from.y) * step / 4);
    handled(under_pointer());
  }
  // Under Wine the X server reports the pointer's moves back to the window's thread, and a
  // late report of an earlier step can put the pointer back: the place is set again until
  // the pointer is there before and after the window under it has handled all that came.
  wait_until([&] {
    POINT before = {};
    GetCursorPos(&before);
    if (before.x != screen.x || before.y != screen.y) SetCursorPos(screen.x, screen.y);
    handled(under_pointer());
    handled(under_pointer());
    POINT after = {};
    GetCursorPos(&after);
    return before.x == screen.x && before.y == screen.y && after.x == screen.x && after.y == screen.y;
  });
}

// A press and a release, each handled before the next: Wine drops a release that comes in
// the same instant as its press on a freshly shown list.
void press_and_release_left(HWND target) {
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  mouse_handled(target);
  send_mouse(MOUSEEVENTF_LEFTUP);
  mouse_handled(target);
}

void bring_to_front(HWND target) {
  HWND root = GetAncestor(target, GA_ROOT);
  if (root != nullptr && GetForegroundWindow() != root) {
    wait_until([&] {
      SetForegroundWindow(root);
      handled(root);
      return GetForegroundWindow() == root || !IsWindow(root);
    });
  }
}

void send_key(WORD virtual_key, WCHAR unicode, DWORD flags) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = unicode;
  input.ki.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// A repeat of an input that had no effect, said in the test's output.
void log_repeat(const char* what, int attempt) {
  std::fprintf(stderr, "uidriver: %s had no effect once handled; made again (attempt %d)\n", what, attempt + 1);
}

constexpr int kAttempts = 4;  // an input made again at most this many times in all

}  // namespace

bool wait_until(const std::function<bool()>& condition, milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    pump_own(20);
  }
  return true;
}

std::optional<unsigned long long> settled_count(const std::string& path, milliseconds still) {
  const auto count = [&] {
    const std::string text = read_file(path);
    return text.empty() ? 0ull : std::stoull(text);
  };
  unsigned long long last = count();
  auto still_since = Clock::now();
  const bool settled = wait_until([&] {
    const unsigned long long now = count();
    if (now != last) last = now, still_since = Clock::now();
    return Clock::now() - still_since >= still;
  }, still + kPatience);
  if (!settled) return std::nullopt;
  return last;
}

void handled(HWND window) {
  pump_own(0);
  if (window == nullptr || !IsWindow(window)) return;
  const auto deadline = Clock::now() + kPatience;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    // The queue of this thread can be read: pump until nothing is left in it but timers and
    // paints, which come last anyway.
    while (HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0 && Clock::now() < deadline) pump_own(0);
    pump_own(0);
    return;
  }
  // A sent message is handled when the thread next takes a message from its queue: after the
  // first round trip the input queued before it is the next thing it takes, after the second
  // that has been handled; the third covers a posted message that came first.
  for (int round = 0; round < 3 && IsWindow(window); ++round) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, milliseconds_left(deadline), &result);
    pump_own(0);
  }
}

void let_timers_run_for(milliseconds time) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(time.count()), nullptr);
  const auto deadline = Clock::now() + time + kPatience;
  for (bool came = false; !came && Clock::now() < deadline;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds_left(deadline), QS_ALLINPUT);
    MSG message;
    while (!came && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      came = message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer;
      if (came) break;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  KillTimer(nullptr, timer);
}

HWND wait_for_window(const std::string& title, const char* class_name, milliseconds patience) {
  HWND found = nullptr;
  wait_until(
      [&] {
        found = FindWindowA(class_name, title.c_str());
        return found != nullptr && IsWindowVisible(found);
      },
      patience);
  return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

namespace {

// The visible message boxes of that title and process (0: any), last found last.
std::vector<HWND> boxes(const std::string& title, DWORD process_id) {
  std::vector<HWND> found;
  for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", title.c_str()); w != nullptr;
       w = FindWindowExA(nullptr, w, "#32770", title.c_str())) {
    if (IsWindowVisible(w) && (process_id == 0 || process_of(w) == process_id)) found.push_back(w);
  }
  return found;
}

}  // namespace

HWND wait_for_message_box(const std::string& title, DWORD process_id, milliseconds patience) {
  HWND found = nullptr;
  wait_until(
      [&] {
        const std::vector<HWND> now = boxes(title, process_id);
        found = now.empty() ? nullptr : now.back();
        return found != nullptr;
      },
      patience);
  return found;
}

int message_boxes(const std::string& title, DWORD process_id) {
  return static_cast<int>(boxes(title, process_id).size());
}

BoxWatcher::BoxWatcher(std::string title, DWORD process_id)
    : watcher_([this, title = std::move(title), process_id] {
        while (watching_) {
          if (message_boxes(title, process_id) > 0) seen_ = true;
          Sleep(10);  // a sampler's pace: it looks again and again while the program runs
        }
      }) {}

BoxWatcher::~BoxWatcher() { stop(); }

bool BoxWatcher::stop() {
  watching_ = false;
  if (watcher_.joinable()) watcher_.join();
  return seen_;
}

HWND control(HWND window, int id) { return vx::win::find_control(window, id); }

std::vector<std::string> follow_text(HWND window, int control_id, milliseconds patience) {
  std::vector<std::string> seen;
  wait_until(
      [&] {
        if (!IsWindow(window)) return true;
        const std::string line = text(control(window, control_id));
        if (!line.empty() && (seen.empty() || seen.back() != line)) seen.push_back(line);
        return false;
      },
      patience);
  return seen;
}

std::string message_text(HWND message_box) {
  // The icon is a static control too, without text.
  for (HWND w = FindWindowExA(message_box, nullptr, "Static", nullptr); w; w = FindWindowExA(message_box, w, "Static", nullptr))
    if (!text(w).empty()) return text(w);
  return std::string();
}

std::string text(HWND window) {
  // WM_GETTEXT rather than GetWindowText: it reads controls of other processes too; within
  // the patience, so that a hung program fails the check instead of holding the test.
  const UINT patience = static_cast<UINT>(kPatience.count());
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, patience, &length)) return std::string();
  std::string result(static_cast<std::size_t>(length) + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, result.size(), reinterpret_cast<LPARAM>(result.data()), SMTO_NORMAL,
                           patience, &copied))
    return std::string();
  result.resize(static_cast<std::size_t>(copied));
  return result;
}

int combo_count(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)); }
int combo_selection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }
bool enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }
bool visible(HWND window) { return IsWindowVisible(window) != FALSE; }

RECT screen_rect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

std::string class_name(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND focused_in(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

void point_at(HWND target, POINT client_point) {
  bring_to_front(target);
  ClientToScreen(target, &client_point);
  move_mouse_to(client_point);
  mouse_handled(target);
}

void click_at(HWND target, POINT client_point) {
  point_at(target, client_point);
  press_and_release_left(target);
}

void click_here() {
  HWND under = under_pointer();
  handled(under);
  press_and_release_left(under);
}

void drag(HWND target, POINT client_point, POINT offset) {
  point_at(target, client_point);
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  mouse_handled(target);
  constexpr int kSteps = 5;
  for (int step = 0; step < kSteps; ++step) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = offset.x / kSteps;
    input.mi.dy = offset.y / kSteps;
    SendInput(1, &input, sizeof input);
    mouse_handled(target);
  }
  send_mouse(MOUSEEVENTF_LEFTUP);
  mouse_handled(target);
}

void click(HWND target) {
  RECT client = {};
  GetClientRect(target, &client);
  click_at(target, {client.right / 2, client.bottom / 2});
}

bool click_until(HWND target, const std::function<bool()>& effect) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) log_repeat(("a click on " + class_name(target) + " \"" + utf8(text(target)) + "\"").c_str(), attempt);
    click(target);
    if (effect()) return true;
  }
  return false;
}

// The parts of a combo box, found with plain messages and window searches: Wine answers
// GetComboBoxInfo only inside the combo box's own process.
HWND dropped_list_of(HWND combo) {
  DWORD thread = GetWindowThreadProcessId(combo, nullptr);
  HWND found = nullptr;
  for (HWND w = FindWindowExA(nullptr, nullptr, "ComboLBox", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "ComboLBox", nullptr)) {
    if (IsWindowVisible(w) && GetWindowThreadProcessId(w, nullptr) == thread) found = w;
  }
  return found;
}

namespace {

// Opens the list with a click on the arrow at the right end of the selection field, as a
// user does; the list, or null when the clicks opened none.
HWND open_list(HWND combo) {
  RECT client = {};
  GetClientRect(combo, &client);
  int field_height = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
  const POINT arrow = {client.right - GetSystemMetrics(SM_CXVSCROLL) / 2 - 2, field_height / 2};
  HWND list = nullptr;
  // A click that only activated a window opens nothing; a user clicks again.
  for (int attempt = 0; attempt < kAttempts && list == nullptr; ++attempt) {
    if (attempt > 0) log_repeat("a click on a combo box's arrow", attempt);
    click_at(combo, arrow);
    list = dropped_list_of(combo);
    if (SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0) list = nullptr;
  }
  return list;
}

}  // namespace

void pick(HWND combo, int index) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) log_repeat("a pick from a combo box's list", attempt);
    HWND list = open_list(combo);
    if (list == nullptr) return;
    // Scroll the item into view the way the list itself does for the keyboard, then click it.
    SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    handled(list);
    int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
    int item_height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    RECT list_client = {};
    GetClientRect(list, &list_client);
    POINT point = {list_client.right / 2, (index - top) * item_height + item_height / 2};
    ClientToScreen(list, &point);
    move_mouse_to(point);
    mouse_handled(list);
    press_and_release_left(list);
    wait_until([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; });
    handled(combo);
    // A click Wine lost on the item closes the list with nothing picked.
    if (combo_selection(combo) == index) return;
  }
}

void type_into(HWND edit_or_combo, const std::string& gbk) {
  HWND edit = edit_or_combo;
  if (class_name(edit_or_combo) == "ComboBox") edit = FindWindowExA(edit_or_combo, nullptr, "Edit", nullptr);
  int length = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::vector<WCHAR> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), length);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) log_repeat("typing into a box", attempt);
    click(edit);
    if (focused_in(edit) != edit) continue;
    SendMessageA(edit, EM_SETSEL, 0, -1);  // as a user's select-all before typing over
    for (WCHAR c : wide) {
      send_key(0, c, KEYEVENTF_UNICODE);
      send_key(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
    handled(edit);
    if (text(edit) == gbk) return;
  }
}

void press_key(WORD virtual_key) { press_keys({virtual_key}); }

void press_keys(std::initializer_list<WORD> keys) {
  HWND receiver = key_receiver();
  for (WORD key : keys) send_key(key, 0, 0);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) send_key(*key, 0, KEYEVENTF_KEYUP);
  handled(receiver);
  handled(key_receiver());
}

void press_button(HWND message_box, int button_id) {
  // Another window coming to the front at that moment can take the click; a user clicks
  // again. A box that handled its button's click is gone by then.
  for (int attempt = 0; attempt < kAttempts && IsWindow(message_box) && IsWindowVisible(message_box); ++attempt) {
    if (attempt > 0) log_repeat("a click on a message box's button", attempt);
    click(GetDlgItem(message_box, button_id));
  }
  wait_until([&] { return !IsWindow(message_box); });
}

DWORD wait_for_exit(HANDLE process, milliseconds patience) {
  DWORD code = STILL_ACTIVE;
  wait_until([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, patience);
  GetExitCodeProcess(process, &code);
  return code;
}

PROCESS_INFORMATION start_program(const std::string& path) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command_line = path;
  CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  return process;
}

void end_program(PROCESS_INFORMATION& process) {
  if (process.hProcess) {
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, static_cast<DWORD>(kPatience.count()));
    CloseHandle(process.hProcess);
  }
  if (process.hThread) CloseHandle(process.hThread);
  process = {};
}

namespace {

void add_tree(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[prefix + name] = "<dir>";
      add_tree(folder + "\\" + name, prefix + name + "\\", tree);
    } else {
      tree[prefix + name] = read_file(folder + "\\" + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

std::string process_image(DWORD process_id) {
  std::string image;
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) image.assign(path, size);
    CloseHandle(process);
  }
  return image;
}

DWORD process_of(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

std::string lower_case(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::vector<DWORD> processes_where(const std::function<bool(const std::string& image)>& which) {
  std::vector<DWORD> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID != GetCurrentProcessId() && which(process_image(entry.th32ProcessID)))
      found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

namespace {

std::function<bool(const std::string&)> inside(const std::string& folder) {
  return [prefix = lower_case(folder) + "\\"](const std::string& image) {
    return !image.empty() && lower_case(image).rfind(prefix, 0) == 0;
  };
}

}  // namespace

bool runs_in(const std::string& folder) { return !processes_where(inside(folder)).empty(); }

void end_programs(const std::function<bool(const std::string& image)>& which) {
  // A program ended may have started another first: look again until a look finds none.
  std::set<DWORD> ended;
  for (bool found = true; found;) {
    found = false;
    for (DWORD id : processes_where(which)) {
      if (ended.count(id)) continue;
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, static_cast<DWORD>(kPatience.count()));
        CloseHandle(process);
      }
      ended.insert(id);
      found = true;
    }
  }
}

void end_programs_in(const std::string& folder) { end_programs(inside(folder)); }

std::map<std::string, std::string> file_tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  add_tree(folder, "", tree);
  return tree;
}

std::string read_file(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char piece[65536];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
  CloseHandle(file);
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string fresh_temp_directory(const std::string& prefix) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + prefix + std::to_string(GetTickCount());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

std::string windows_path(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string utf8(const std::string& gbk) {
  int length = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), length);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, result.data(), bytes, nullptr, nullptr);
  return result;
}

}  // namespace uidriver
