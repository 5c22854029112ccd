// What the programs the tests paste into tell the tests about themselves: counts
// kept as properties of their windows, which another process reads with GetPropW
// without a message, so they answer while the program is busy in a paste.
//
// Every such program counts the live keys (F1 to F10) that reached it as plain
// keys: a WM_KEYDOWN or WM_SYSKEYDOWN of one of them, with no modifier down, taken
// out of its message queue. A live key is for 墨鸢贴 alone; one that reaches the
// window in front reloads a web form (F5) or opens its help (F1).
#pragma once

#include <windows.h>

#include <initializer_list>

namespace report {

// Live keys that reached the program as plain keys.
inline constexpr wchar_t kPlainLiveKeys[] = L"MoyuanTest.PlainLiveKeys";
// Ctrl+V (WM_PASTE) the program took.
inline constexpr wchar_t kPastes[] = L"MoyuanTest.Pastes";
// Reads of the clipboard it made for them, and those of them that found no text.
inline constexpr wchar_t kReads[] = L"MoyuanTest.Reads";
inline constexpr wchar_t kEmptyReads[] = L"MoyuanTest.EmptyReads";
// Reads asked for and not made yet.
inline constexpr wchar_t kPendingReads[] = L"MoyuanTest.PendingReads";
// The process that reads the clipboard for it, where that is not its own.
inline constexpr wchar_t kReaderProcess[] = L"MoyuanTest.ReaderProcess";

inline INT_PTR Get(HWND window, const wchar_t* name) {
  return reinterpret_cast<INT_PTR>(GetPropW(window, name));
}

inline void Set(HWND window, const wchar_t* name, INT_PTR value) {
  SetPropW(window, name, reinterpret_cast<HANDLE>(value));
}

// Properties must be gone before the window is destroyed.
inline void RemoveAll(HWND window) {
  for (const wchar_t* name : {kPlainLiveKeys, kPastes, kReads, kEmptyReads, kPendingReads, kReaderProcess}) {
    RemovePropW(window, name);
  }
}

inline bool IsPlainLiveKey(const MSG& msg) {
  if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam < VK_F1 ||
      msg.wParam > VK_F10) {
    return false;
  }
  for (const int modifier : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
    if ((GetKeyState(modifier) & 0x8000) != 0) {
      return false;
    }
  }
  return true;
}

// Called for every message the program's loop takes out of its queue; counts a
// live key that reached it on `window` (its top-level window).
inline void NoteMessage(const MSG& msg, HWND window) {
  if (IsPlainLiveKey(msg)) {
    Set(window, kPlainLiveKeys, Get(window, kPlainLiveKeys) + 1);
  }
}

}  // namespace report
