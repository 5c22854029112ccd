// The window procedure shared by the classes whose every window belongs to one
// object: the object comes as CreateWindowExW's last argument and is kept in the
// window's user data, its handle member is set at WM_NCCREATE and cleared at
// WM_NCDESTROY, and its Dispatch answers every message in between, behind the
// exception wall (nothing unwinds through the system's frames).
#pragma once

#include <windows.h>

#include "forms/Application.h"

namespace forms {

template <class T>
LRESULT RouteToObject(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, HWND T::*handle,
                      LRESULT (T::*dispatch)(UINT, WPARAM, LPARAM)) {
  T* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->*handle = hwnd;
    (void)SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  if (msg == WM_NCDESTROY) {
    (void)SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->*handle = nullptr;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  try {
    return (self->*dispatch)(msg, wParam, lParam);
  } catch (...) {
    Application.HandleException();
    return 0;
  }
}

}  // namespace forms
