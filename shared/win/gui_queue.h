// The one way back to the GUI thread: work handed over as a function, run by a message-only
// window of the GUI thread, in the order it was handed over. A worker never touches a control
// itself and never hands over a pointer to its own data: what the work needs is captured by
// value (or moved) into the function, which the queue owns until it has run.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vx::win {

class GuiQueue {
 public:
  // Made on the GUI thread, before any worker that hands it work starts.
  explicit GuiQueue(HINSTANCE instance);
  ~GuiQueue();
  GuiQueue(const GuiQueue&) = delete;
  GuiQueue& operator=(const GuiQueue&) = delete;

  // Runs `work` on the GUI thread after what was handed over before; returns at once. False
  // when the queue's window is gone: the work is then dropped, never run.
  bool post(std::function<void()> work) const;
  // Runs `work` on the GUI thread after what was handed over before, and returns once it has
  // run (at once, ahead of the rest, when called there). The GUI thread runs it even while a
  // message box or a menu of its own waits. False when the queue's window is gone: the work
  // did not run.
  bool send(std::function<void()> work) const;

  bool on_gui_thread() const { return GetCurrentThreadId() == thread_; }

 private:
  // The work handed over and not run yet, in order. A message to the window only wakes the
  // GUI thread to run what is waiting: a sent message is handled ahead of posted ones, so the
  // order lies here, not in the thread's message queue.
  struct Waiting {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
  };
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static void run_waiting(Waiting& waiting);
  bool hand_over(std::function<void()> work) const;

  std::unique_ptr<Waiting> waiting_ = std::make_unique<Waiting>();
  HWND window_ = nullptr;
  DWORD thread_ = 0;
};

// Work for one window's object, posted: it runs only if the window still has an object of
// that type when the GUI thread comes to it, so work for a window closed meanwhile is dropped
// (see window_object.h for the one rule of a window's object).
template <typename Object, typename Work>
bool post_to(const GuiQueue& queue, HWND window, Work work);
// The same, sent: returns once the work has run, or was dropped.
template <typename Object, typename Work>
bool send_to(const GuiQueue& queue, HWND window, Work work);

// Starts `routine` on a thread of its own that nobody waits for or joins. False when no thread
// could be made (the routine did not run).
bool start_worker(std::function<void()> routine);

}  // namespace vx::win

#include "shared/win/window_object.h"

namespace vx::win {

// Work that runs only while `window` still has its object.
template <typename Object, typename Work>
auto for_window_object(HWND window, Work work) {
  return [window, work = std::move(work)]() mutable {
    if (Object* object = window_object<Object>(window)) work(*object);
  };
}

template <typename Object, typename Work>
bool post_to(const GuiQueue& queue, HWND window, Work work) {
  return queue.post(for_window_object<Object>(window, std::move(work)));
}

template <typename Object, typename Work>
bool send_to(const GuiQueue& queue, HWND window, Work work) {
  return queue.send(for_window_object<Object>(window, std::move(work)));
}

}  // namespace vx::win
