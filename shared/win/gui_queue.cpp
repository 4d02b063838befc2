#include "shared/win/gui_queue.h"

#include <memory>

#include "shared/win/handle.h"

namespace vx::win {

namespace {

// wparam: std::function<void()>*, the queue's own copy of the work, deleted once it ran.
constexpr UINT kRunWork = WM_APP + 0x200;
constexpr char kClassName[] = "VexoraGuiQueue";

using Work = std::function<void()>;

DWORD WINAPI run_routine(void* parameter) {
  std::unique_ptr<Work> routine(static_cast<Work*>(parameter));
  (*routine)();
  return 0;
}

}  // namespace

GuiQueue::GuiQueue(HINSTANCE instance) : thread_(GetCurrentThreadId()) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  RegisterClassA(&window_class);  // a second queue of the process finds the class there
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

GuiQueue::~GuiQueue() {
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK GuiQueue::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWork) {
    std::unique_ptr<Work> work(reinterpret_cast<Work*>(wparam));
    (*work)();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool GuiQueue::post(Work work) const {
  auto owned = std::make_unique<Work>(std::move(work));
  if (!window_ || !PostMessageA(window_, kRunWork, reinterpret_cast<WPARAM>(owned.get()), 0)) return false;
  owned.release();  // the message owns it now
  return true;
}

bool GuiQueue::send(Work work) const {
  if (on_gui_thread()) {
    work();
    return true;
  }
  if (!window_ || !IsWindow(window_)) return false;
  // Handed over only when the window takes the message: it deletes the work once it ran.
  auto owned = std::make_unique<Work>(std::move(work));
  Work* handed = owned.release();
  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutA(window_, kRunWork, reinterpret_cast<WPARAM>(handed), 0, SMTO_NORMAL, INFINITE, &ignored))
    return true;
  delete handed;
  return false;
}

bool start_worker(Work routine) {
  auto owned = std::make_unique<Work>(std::move(routine));
  const KernelHandle thread(CreateThread(nullptr, 0, run_routine, owned.get(), 0, nullptr));
  if (!thread) return false;
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace vx::win
