// Small facts about windows that several units of the layer need.
#pragma once

#include <windows.h>

namespace forms {

// The process a window belongs to; 0 for no window.
DWORD ProcessOf(HWND window);

// A message-only window of `className` (registered with `procedure` on first use):
// never shown, no part of broadcasts, there to receive messages for `object`, which
// comes to the procedure in CREATESTRUCTW::lpCreateParams (see RouteToObject).
HWND CreateMessageWindow(const wchar_t* className, WNDPROC procedure, void* object);

}  // namespace forms
