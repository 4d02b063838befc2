// A program on the viewer's frame for the frame's tests: a worker asks to end the program
// with code 7 while the GUI thread runs its loop; the exit clean-up notes each run in the
// file named by VEXORA_PROBE_LOG.
#include <windows.h>

#include "viewer/win/frame.h"

namespace {
void note(const char* line) {
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("VEXORA_PROBE_LOG", path, sizeof path)) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
  CloseHandle(file);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  viewer::win::Frame frame(instance, [] { note("cleanup\r\n"); });
  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof directory, directory);
  note(("current " + std::string(directory) + "\r\n").c_str());
  // Two workers end the program at once, once the GUI thread runs its loop (it answers
  // then): the clean-up still runs once.
  for (int i = 0; i < 2; ++i) {
    frame.start_worker([&frame] {
      SendMessageA(frame.hidden_owner(), WM_NULL, 0, 0);
      frame.end_program(7);
    });
  }
  return frame.run();
}
