#include "viewer/win/frame.h"

#include <ole2.h>
#include <shellapi.h>

#include <memory>

#include "shared/win/run_directory.h"
#include "shared/win/window_settings.h"
#include "viewer/menus.h"

namespace viewer::win {

namespace {

// The hidden owner window's message that carries a worker's end-program request.
constexpr UINT kEndProgram = WM_APP + 0x101;
constexpr char kOwnerProperty[] = "vx.frame";

DWORD WINAPI run_routine(void* parameter) {
  std::unique_ptr<std::function<void()>> routine(static_cast<std::function<void()>*>(parameter));
  (*routine)();
  return 0;
}

}  // namespace

Frame::Frame(HINSTANCE instance, std::function<void()> exit_cleanup)
    : instance_(instance), exit_cleanup_(std::move(exit_cleanup)) {
  OleInitialize(nullptr);
  run_directory_ = vx::win::run_directory();
  SetCurrentDirectoryA(run_directory_.c_str());
  owner_ = vx::win::create_hidden_owner(instance);
  SetPropA(owner_, kOwnerProperty, this);
  SetWindowLongPtrA(owner_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(owner_procedure));
  gui_thread_ = GetCurrentThreadId();
}

LRESULT CALLBACK Frame::owner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kEndProgram) {
    if (auto* frame = static_cast<Frame*>(GetPropA(window, kOwnerProperty)))
      frame->end_on_gui_thread(static_cast<int>(wparam));
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool Frame::start_worker(std::function<void()> routine) {
  auto* parameter = new std::function<void()>(std::move(routine));
  HANDLE thread = CreateThread(nullptr, 0, run_routine, parameter, 0, nullptr);
  if (!thread) {
    delete parameter;
    return false;
  }
  CloseHandle(thread);
  return true;
}

void Frame::end_program(int exit_code) {
  if (GetCurrentThreadId() == gui_thread_) end_on_gui_thread(exit_code);
  if (ending_.load()) {
    // The GUI thread is already ending the program: this worker waits to be stopped with it.
    for (;;) Sleep(INFINITE);
  }
  // Carried out on the GUI thread, which handles sent messages even inside a message box;
  // the call does not come back when it is. If the GUI thread cannot take the request, the
  // worker ends the process itself, without the clean-up.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(owner_, kEndProgram, static_cast<WPARAM>(exit_code), 0, SMTO_NORMAL, INFINITE, &ignored);
  if (ending_.load()) for (;;) Sleep(INFINITE);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  for (;;) Sleep(INFINITE);
}

void Frame::end_on_gui_thread(int exit_code) {
  if (!ending_.exchange(true) && exit_cleanup_) exit_cleanup_();
  OleUninitialize();
  // Workers still running are stopped wherever they are; windows are not destroyed one by one.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  for (;;) Sleep(INFINITE);
}

void Frame::process_pending_events() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT) {
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    if (vx::win::pretranslate_window_settings(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void Frame::open_window(const char* key, const std::function<HWND()>& create) {
  auto found = open_windows_.find(key);
  if (found != open_windows_.end() && IsWindow(found->second)) {
    if (IsIconic(found->second))
      ShowWindow(found->second, SW_RESTORE);
    else
      SetForegroundWindow(found->second);
    return;
  }
  HWND window = create();
  if (!window) return;
  open_windows_[key] = window;
  ShowWindow(window, SW_SHOWNORMAL);
}

void Frame::close_window(HWND window) { PostMessageA(window, kDeferredClose, 0, 0); }

int Frame::message_box(const Text& text, unsigned flags, const Text& title) {
  return MessageBoxA(nullptr, text.c_str(), title.empty() ? kDefaultMessageTitle : title.c_str(),
                     message_box_flags(flags));
}

bool Frame::run_program(const Text& command_line) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  Text line = command_line;  // CreateProcessA may write into it
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForInputIdle(process.hProcess, 1000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void Frame::open_address(const Text& address) {
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

int Frame::run() { return vx::win::run_message_loop(); }

}  // namespace viewer::win
