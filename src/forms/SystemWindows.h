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

// A function of shell32, loaded at its first use rather than imported: imported,
// shell32 (and the DLLs it brings, shlwapi and shcore) would be loaded at every
// start, before the window shows, for what comes after it. Loaded by its full
// path, from the system folder only, and kept loaded: the shell may go on using
// it after a call. Null when it cannot be had.
FARPROC ShellFunction(const char* name);

// ShellFunction's function as its type.
template <typename TFunction>
TFunction* ShellFunctionOf(const char* name) {
  return reinterpret_cast<TFunction*>(reinterpret_cast<void*>(ShellFunction(name)));
}

}  // namespace forms
