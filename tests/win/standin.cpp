// Stands in for a program the suite starts or a document it opens: it writes its own file
// name and its command line, one line, to the file named by VEXORA_STANDIN_LOG and ends.
// With "--fault" on its command line it then writes through a null pointer: a program that
// crashes.
#include <windows.h>

#include <cstring>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("VEXORA_STANDIN_LOG", log, sizeof log)) return 1;
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  const char* name = std::strrchr(module, '\\') ? std::strrchr(module, '\\') + 1 : module;
  const char* command_line = GetCommandLineA();
  std::string line = std::string(name) + "|" + command_line + "\r\n";
  // Stand-ins started together (the viewer and the change log after an update) share the
  // log: Wine appends by seeking to the end, so two appending at once can write over each
  // other. One writer at a time, one write each.
  HANDLE turn = CreateMutexA(nullptr, FALSE, "VexoraStandinLog");
  if (turn) WaitForSingleObject(turn, 30000);
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool logged = file != INVALID_HANDLE_VALUE &&
                      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (turn) {
    ReleaseMutex(turn);
    CloseHandle(turn);
  }
  if (!logged) return 1;
  if (std::strstr(command_line, " --fault")) {
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  return 0;
}
