// The object behind a window of the suite: kept in the window's GWLP_USERDATA from its
// WM_CREATE, so its procedure finds its state without process-wide variables. When the
// object goes is each window's own rule (see its WM_DESTROY or WM_NCDESTROY).
#pragma once

#include <windows.h>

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

// Whether `object` is still the window's object. A handler that handles messages in the
// middle of its work (a nested message pump) asks this after each pump: a close handled in
// the pump destroys the window and its object, and then only the handle and the old address
// may be looked at, never the object.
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

}  // namespace vx::win
