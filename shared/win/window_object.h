// The object behind a window of the suite, and the one rule of its life, for every window:
// the object is made when the window is (WM_NCCREATE, from the creation parameter), kept in
// the window's GWLP_USERDATA, handed every message after that, and deleted at WM_NCDESTROY,
// the window's last message. Work that outlives a message (a worker's, a posted one) keeps
// the window's handle, never the object, and finds the object through it (window_object,
// post_to in gui_queue.h): a window closed meanwhile has none.
#pragma once

#include <windows.h>

#include <type_traits>

namespace vx::win {

// The parameter given to CreateWindowEx, as WM_CREATE's lparam carries it.
template <typename Parameter>
Parameter& creation_parameter(LPARAM create_lparam) {
  return *static_cast<Parameter*>(reinterpret_cast<CREATESTRUCTA*>(create_lparam)->lpCreateParams);
}

template <typename Object>
Object* attach_window_object(HWND window, Object* object) {
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return object;
}

// The window's object; null before WM_CREATE and after it was detached.
template <typename Object>
Object* window_object(HWND window) {
  return reinterpret_cast<Object*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Whether `object` is still the window's object. A handler whose call handles messages
// before it returns (a message box, a menu) asks this afterwards: a close handled meanwhile
// destroys the window and its object, and then only the handle and the old address may be
// looked at, never the object.
template <typename Object>
bool window_object_alive(HWND window, const Object* object) {
  return IsWindow(window) && window_object<Object>(window) == object;
}

// Forgets the window's object and hands it to the caller.
template <typename Object>
Object* detach_window_object(HWND window) {
  auto* object = window_object<Object>(window);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  return object;
}

// The window procedure of every window class of the suite with an object: `Object` is made
// as `Object(window, parameters)` from the creation parameter, a `typename
// Object::Parameters*` (as `Object(window)` when Parameters is void: a control), and answers through `LRESULT Object::handle(UINT, WPARAM, LPARAM)`
// (which calls DefWindowProcA for what it leaves). Messages before WM_NCCREATE and after
// WM_NCDESTROY go to DefWindowProcA.
template <typename Object>
LRESULT CALLBACK object_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    if constexpr (std::is_void_v<typename Object::Parameters>)
      attach_window_object(window, new Object(window));
    else
      attach_window_object(window, new Object(window, creation_parameter<typename Object::Parameters>(lparam)));
  }
  Object* object = window_object<Object>(window);
  if (!object) return DefWindowProcA(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    delete detach_window_object<Object>(window);
    return DefWindowProcA(window, message, wparam, lparam);
  }
  return object->handle(message, wparam, lparam);
}

}  // namespace vx::win
