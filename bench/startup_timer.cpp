// Times a program from its start to its first visible top-level window with the given title:
//   startup_timer PROGRAM TITLE
// Prints "PROGRAM TITLE MILLISECONDS", or "-1" when no such window came within 30 s, then
// ends the program. The title is taken as GBK bytes, as the suite's windows carry it.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  DWORD process_id;
  const char* title;
  bool found;
};

BOOL CALLBACK match_window(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  if (owner == search->process_id && IsWindowVisible(window) && std::string(title) == search->title) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: startup_timer PROGRAM TITLE\n");
    return 2;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command_line = argv[1];
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }
  Search search{process.dwProcessId, argv[2], false};
  double elapsed_ms = 0;
  for (;;) {
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    elapsed_ms = static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    if (search.found || elapsed_ms > 30000) break;
    Sleep(5);
  }
  std::printf("%s %s %.0f\n", argv[1], argv[2], search.found ? elapsed_ms : -1.0);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return search.found ? 0 : 1;
}
