// The viewer's frame: start-up, the operations every viewer window and worker uses, and the
// one way the program ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>

#include "shared/text.h"
#include "shared/win/gui_queue.h"

namespace viewer::win {

using vx::Text;

// A viewer window that closes itself when asked through close_window: its procedure passes
// this message to DestroyWindow.
inline constexpr UINT kDeferredClose = WM_APP + 0x100;

// The operations of the frame that the viewer's windows use; tests stand in for them.
class ViewerServices {
 public:
  virtual ~ViewerServices() = default;
  virtual const Text& run_directory() const = 0;
  virtual HWND hidden_owner() const = 0;
  // The GUI thread's queue: a worker's only way to the windows.
  virtual const vx::win::GuiQueue& gui_queue() const = 0;
  virtual bool start_worker(std::function<void()> routine) = 0;
  virtual void end_program(int exit_code) = 0;
  virtual void open_window(const char* key, const std::function<HWND()>& create) = 0;
  virtual void close_window(HWND window) = 0;
  virtual int message_box(const Text& text, unsigned flags, const Text& title) = 0;
  virtual bool run_program(const Text& command_line) = 0;
  virtual void open_address(const Text& address) = 0;
};

class Frame : public ViewerServices {
 public:
  // Start-up steps 1 to 5: OLE for this thread, the run directory made current, the hidden
  // owner window, the GUI thread's queue, the exit clean-up registered.
  Frame(HINSTANCE instance, std::function<void()> exit_cleanup);
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  HINSTANCE instance() const { return instance_; }
  const Text& run_directory() const override { return run_directory_; }
  HWND hidden_owner() const override { return owner_; }
  const vx::win::GuiQueue& gui_queue() const override { return queue_; }

  // A detached worker (vx::win::start_worker): never joined.
  bool start_worker(std::function<void()> routine) override;

  // Runs the exit clean-up once and ends the process with the code, from any thread: a
  // worker's request is carried out on the GUI thread. Never returns.
  [[noreturn]] void end_program(int exit_code) override;

  // Opens a window once: `create` makes it (hidden); later calls restore a minimised one or
  // activate it. Keyed by the window's class name.
  void open_window(const char* key, const std::function<HWND()>& create) override;
  // Destroys the window when the GUI thread next handles its messages; returns at once.
  void close_window(HWND window) override;

  // The system message box with no owner: "信息：" without a title, task-modal unless
  // system-modal. The button pressed.
  int message_box(const Text& text, unsigned flags, const Text& title) override;
  // Starts a program with the command line unchanged and waits at most 1000 ms for it to
  // become idle, never for it to end.
  bool run_program(const Text& command_line) override;
  // The shell's "open" verb on an address.
  void open_address(const Text& address) override;

  // The message loop with the window settings' pre-translation; its exit code.
  int run();

 private:
  [[noreturn]] void end_on_gui_thread(int exit_code);

  HINSTANCE instance_;
  std::function<void()> exit_cleanup_;
  Text run_directory_;
  HWND owner_ = nullptr;
  vx::win::GuiQueue queue_;
  std::atomic<bool> ending_{false};
  std::map<Text, HWND> open_windows_;
};

}  // namespace viewer::win
