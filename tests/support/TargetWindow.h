// The window set-up the programs the tests paste into have in common: the class
// and the top-level window, the edit box that fills it and takes the paste, the
// focus kept on that box, the window's end, and the message loop that counts the
// live keys reaching the program (TargetReport.h).
#pragma once

#include <windows.h>

#include "TargetReport.h"

namespace target {

// A program's top-level window: its class (registered for it), its first caption,
// style, place, size and background (a system colour).
struct TopLevel {
  const wchar_t* className = nullptr;
  const wchar_t* caption = nullptr;
  DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  int x = 20;
  int y = 20;
  int width = 420;
  int height = 320;
  int background = COLOR_WINDOW;
};

// Registers the window's class, its messages going to `proc`, and creates the window.
inline HWND CreateTopLevel(HINSTANCE instance, WNDPROC proc, const TopLevel& look) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = proc;
  cls.hInstance = instance;
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(look.background + 1));
  cls.lpszClassName = look.className;
  RegisterClassW(&cls);
  return CreateWindowExW(0, look.className, look.caption, look.style, look.x, look.y, look.width, look.height,
                         nullptr, nullptr, instance, nullptr);
}

// Lifts the limit on the edit control's text and sends its messages to `proc`
// first; returns the control's own procedure, which `proc` passes them on to.
inline WNDPROC TakeOver(HWND edit, WNDPROC proc) {
  SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

// Makes the multi-line edit box (control id 1) that fills `parent` and takes the
// paste, taken over by `proc` (TakeOver), its own procedure kept in `*original`.
// nullptr when it could not be made.
inline HWND CreatePasteBox(HWND parent, HINSTANCE instance, WNDPROC proc, WNDPROC* original) {
  const HWND edit =
      CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0,
                      0, 400, 300, parent, reinterpret_cast<HMENU>(1), instance, nullptr);
  if (edit != nullptr) {
    *original = TakeOver(edit, proc);
  }
  return edit;
}

// For a top-level window's procedure: moves the focus to `control` (none while it
// is nullptr) whenever the window is activated or given the focus. True when `msg`
// was one of those; the procedure then returns 0.
inline bool KeepFocusOn(HWND control, UINT msg, WPARAM wParam) {
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && control != nullptr) {
        SetFocus(control);
      }
      return true;
    case WM_SETFOCUS:
      if (control != nullptr) {
        SetFocus(control);
      }
      return true;
    default:
      return false;
  }
}

// As KeepFocusOn, and on WM_SIZE makes `child` fill the window's client area.
inline bool FillWith(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) {
    if (child != nullptr) {
      MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    }
    return true;
  }
  return KeepFocusOn(child, msg, wParam);
}

// The rest of a top-level window's procedure: on WM_DESTROY takes the counts off
// the window (report::RemoveAll) and ends the message loop; every other message
// goes to DefWindowProcW.
inline LRESULT DefaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    report::RemoveAll(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Brings `window` (the program's top-level window) to the front and runs the
// message loop until WM_QUIT, counting the live keys that reach the program
// (report::NoteMessage). `takes`, where given, sees each message before it is
// translated and dispatched, and keeps it from the window by returning true.
// Returns the program's exit code.
inline int RunInFront(HWND window, bool (*takes)(const MSG&) = nullptr) {
  SetForegroundWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    report::NoteMessage(msg, window);
    if (takes != nullptr && takes(msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace target
