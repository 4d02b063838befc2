#include "uidriver.h"

#include <iterator>
#include <vector>

#include "shared/win/window_builder.h"

namespace uidriver {

namespace {

// Lets the calling thread's own windows (an in-process window under test) handle their
// messages while the driver waits.
void pump_briefly() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void send_mouse(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void settle();

// Moves the pointer there in a few steps, as a hand does, so that the window under it sees
// the motion (a dropped list tracks it) before a press.
void move_mouse_to(POINT screen) {
  POINT from = {};
  GetCursorPos(&from);
  for (int step = 1; step <= 4; ++step) {
    SetCursorPos(from.x + (screen.x - from.x) * step / 4, from.y + (screen.y - from.y) * step / 4);
    pump_briefly();
  }
  // Under Wine a late motion event of an earlier step can put the pointer back; set the
  // place again until it stays.
  int steady = 0;
  wait_until(
      [&] {
        POINT now = {};
        GetCursorPos(&now);
        steady = now.x == screen.x && now.y == screen.y ? steady + 1 : 0;
        if (steady == 0) SetCursorPos(screen.x, screen.y);
        return steady >= 3;
      },
      milliseconds(2000));
}

void settle() {
  // Input reaches the window through the X server and Wine; give it time to be handled.
  for (int i = 0; i < 5; ++i) pump_briefly();
}

// A press and a release with a human pause between them: Wine drops a release that comes
// in the same instant as its press on a freshly shown list.
void press_and_release_left() {
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  settle();
  send_mouse(MOUSEEVENTF_LEFTUP);
  settle();
}

void bring_to_front(HWND target) {
  HWND root = GetAncestor(target, GA_ROOT);
  if (root != nullptr && GetForegroundWindow() != root) {
    SetForegroundWindow(root);
    wait_until([&] { return GetForegroundWindow() == root; }, milliseconds(2000));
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

}  // namespace

bool wait_until(const std::function<bool()>& condition, milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump_briefly();
  }
  return true;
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

HWND wait_for_message_box(const std::string& title, DWORD process_id, milliseconds patience) {
  HWND found = nullptr;
  wait_until(
      [&] {
        found = nullptr;
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", title.c_str()); w != nullptr;
             w = FindWindowExA(nullptr, w, "#32770", title.c_str())) {
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          if (IsWindowVisible(w) && (process_id == 0 || owner == process_id)) found = w;
        }
        return found != nullptr;
      },
      patience);
  return found;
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
  // WM_GETTEXT rather than GetWindowText: it reads controls of other processes too.
  LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  std::string result(static_cast<std::size_t>(length) + 1, '\0');
  LRESULT copied = SendMessageA(window, WM_GETTEXT, result.size(), reinterpret_cast<LPARAM>(result.data()));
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

void point_at(HWND target, POINT client_point) {
  bring_to_front(target);
  ClientToScreen(target, &client_point);
  move_mouse_to(client_point);
  settle();
}

void click_at(HWND target, POINT client_point) {
  point_at(target, client_point);
  press_and_release_left();
}

void click_here() {
  settle();
  press_and_release_left();
}

void drag(HWND target, POINT client_point, POINT offset) {
  bring_to_front(target);
  ClientToScreen(target, &client_point);
  move_mouse_to(client_point);
  settle();
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  settle();
  constexpr int kSteps = 5;
  for (int step = 0; step < kSteps; ++step) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = offset.x / kSteps;
    input.mi.dy = offset.y / kSteps;
    SendInput(1, &input, sizeof input);
    settle();
  }
  send_mouse(MOUSEEVENTF_LEFTUP);
  settle();
}

void click(HWND target) {
  RECT client = {};
  GetClientRect(target, &client);
  click_at(target, {client.right / 2, client.bottom / 2});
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

void pick(HWND combo, int index) {
  // The arrow button at the right end of the selection field, as a user opens the list.
  RECT client = {};
  GetClientRect(combo, &client);
  int field_height = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
  const POINT arrow = {client.right - GetSystemMetrics(SM_CXVSCROLL) / 2 - 2, field_height / 2};
  HWND list = nullptr;
  // A click that only activated a window opens nothing; a user clicks again.
  for (int attempt = 0; attempt < 3 && list == nullptr; ++attempt) {
    click_at(combo, arrow);
    wait_until(
        [&] {
          list = dropped_list_of(combo);
          return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0 && list != nullptr;
        },
        milliseconds(1500));
  }
  if (list == nullptr) return;
  settle();
  // Scroll the item into view the way the list itself does for the keyboard, then click it.
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  settle();
  int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  int item_height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  RECT list_client = {};
  GetClientRect(list, &list_client);
  POINT point = {list_client.right / 2, (index - top) * item_height + item_height / 2};
  ClientToScreen(list, &point);
  move_mouse_to(point);
  settle();
  press_and_release_left();
  wait_until([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }, milliseconds(3000));
  settle();
}

void type_into(HWND edit_or_combo, const std::string& gbk) {
  HWND edit = edit_or_combo;
  if (class_name(edit_or_combo) == "ComboBox") edit = FindWindowExA(edit_or_combo, nullptr, "Edit", nullptr);
  click(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);  // as a user's select-all before typing over
  int length = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::vector<WCHAR> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), length);
  for (WCHAR c : wide) {
    send_key(0, c, KEYEVENTF_UNICODE);
    send_key(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
  }
  settle();
}

void press_key(WORD virtual_key) { press_keys({virtual_key}); }

void press_keys(std::initializer_list<WORD> keys) {
  for (WORD key : keys) send_key(key, 0, 0);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) send_key(*key, 0, KEYEVENTF_KEYUP);
  settle();
}

void press_button(HWND message_box, int button_id) {
  // Another window coming to the front at that moment can take the click; a user clicks again.
  for (int attempt = 0; attempt < 3 && IsWindow(message_box); ++attempt) {
    click(GetDlgItem(message_box, button_id));
    wait_until([&] { return !IsWindow(message_box); }, milliseconds(1500));
  }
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
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
  }
  if (process.hThread) CloseHandle(process.hThread);
  process = {};
}

namespace {

BOOL CALLBACK collect_window_process(HWND window, LPARAM processes) {
  reinterpret_cast<std::vector<DWORD>*>(processes)->push_back(process_of(window));
  return TRUE;
}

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

void end_programs(const std::function<bool(const std::string& image)>& which) {
  for (int round = 0; round < 3; ++round) {
    std::vector<DWORD> processes;
    EnumWindows(collect_window_process, reinterpret_cast<LPARAM>(&processes));
    for (DWORD id : processes) {
      if (!which(process_image(id))) continue;
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
      }
    }
    Sleep(200);
  }
}

void end_programs_in(const std::string& folder) {
  const std::string inside = lower_case(folder) + "\\";
  end_programs([&](const std::string& image) { return lower_case(image).rfind(inside, 0) == 0; });
}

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
