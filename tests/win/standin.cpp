// Stands in for a program the suite starts or a document it opens: it writes its own file
// name and its command line, one line, to the file named by VEXORA_STANDIN_LOG and ends.
// With "--fault" on its command line it then writes through a null pointer: a program that
// crashes.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("VEXORA_STANDIN_LOG", log, sizeof log)) return 1;
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  const char* name = std::strrchr(module, '\\') ? std::strrchr(module, '\\') + 1 : module;
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const char* command_line = GetCommandLineA();
  WriteFile(file, name, static_cast<DWORD>(std::strlen(name)), &written, nullptr);
  WriteFile(file, "|", 1, &written, nullptr);
  WriteFile(file, command_line, static_cast<DWORD>(std::strlen(command_line)), &written, nullptr);
  WriteFile(file, "\r\n", 2, &written, nullptr);
  CloseHandle(file);
  if (std::strstr(command_line, " --fault")) {
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  return 0;
}
