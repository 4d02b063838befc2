#include "viewer/win/frame.h"

#include <ole2.h>
#include <shellapi.h>

#include <memory>

#include "shared/win/handle.h"
#include "shared/win/run_directory.h"
#include "shared/win/window_settings.h"
#include "viewer/menus.h"

namespace viewer::win {

Frame::Frame(HINSTANCE instance, std::function<void()> exit_cleanup)
    : instance_(instance), exit_cleanup_(std::move(exit_cleanup)), queue_(instance) {
  OleInitialize(nullptr);
  run_directory_ = vx::win::run_directory();
  SetCurrentDirectoryA(run_directory_.c_str());
  owner_ = vx::win::create_hidden_owner(instance);
}

bool Frame::start_worker(std::function<void()> routine) { return vx::win::start_worker(std::move(routine)); }

void Frame::end_program(int exit_code) {
  if (queue_.on_gui_thread()) end_on_gui_thread(exit_code);
  if (ending_.load()) {
    // The GUI thread is already ending the program: this worker waits to be stopped with it.
    for (;;) Sleep(INFINITE);
  }
  // Carried out on the GUI thread, which runs sent work even inside a message box; the call
  // does not come back when it is. If the GUI thread cannot take the request, the worker ends
  // the process itself, without the clean-up.
  queue_.send([this, exit_code] { end_on_gui_thread(exit_code); });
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
  const vx::win::KernelHandle program(process.hProcess), thread(process.hThread);
  WaitForInputIdle(program.get(), 1000);
  return true;
}

void Frame::open_address(const Text& address) {
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

int Frame::run() { return vx::win::run_message_loop(); }

}  // namespace viewer::win
