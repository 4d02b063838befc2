#include "shared/win/gui_queue.h"

#include <memory>

#include "shared/win/handle.h"

namespace vx::win {

namespace {

// Runs the work waiting in the queue; lparam: the queue's Waiting.
constexpr UINT kRunWaiting = WM_APP + 0x200;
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
  if (window_) SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(waiting_.get()));
}

GuiQueue::~GuiQueue() {
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK GuiQueue::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWaiting) {
    if (auto* waiting = reinterpret_cast<Waiting*>(GetWindowLongPtrA(window, GWLP_USERDATA))) run_waiting(*waiting);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void GuiQueue::run_waiting(Waiting& waiting) {
  for (;;) {
    Work next;
    {
      std::lock_guard<std::mutex> lock(waiting.mutex);
      if (waiting.work.empty()) return;
      next = std::move(waiting.work.front());
      waiting.work.pop_front();
    }
    next();
  }
}

bool GuiQueue::hand_over(Work work) const {
  if (!window_) return false;
  std::lock_guard<std::mutex> lock(waiting_->mutex);
  waiting_->work.push_back(std::move(work));
  return true;
}

bool GuiQueue::post(Work work) const {
  if (!hand_over(std::move(work))) return false;
  // A wake-up the full message queue refuses is made up by the next one: the work waits.
  PostMessageA(window_, kRunWaiting, 0, 0);
  return true;
}

bool GuiQueue::send(Work work) const {
  if (on_gui_thread()) {
    work();
    return true;
  }
  // Runs with the work handed over before it, in order, before the call returns; `ran` is
  // set on the GUI thread by then.
  auto ran = std::make_shared<bool>(false);
  if (!hand_over([work = std::move(work), ran] {
        work();
        *ran = true;
      }))
    return false;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window_, kRunWaiting, 0, 0, SMTO_NORMAL, INFINITE, &ignored);
  return *ran;
}

bool start_worker(Work routine) {
  auto owned = std::make_unique<Work>(std::move(routine));
  const KernelHandle thread(CreateThread(nullptr, 0, run_routine, owned.get(), 0, nullptr));
  if (!thread) return false;
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace vx::win
