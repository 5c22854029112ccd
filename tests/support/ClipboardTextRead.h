// How the test programs open the clipboard: the one read of its text that a
// program makes for a Ctrl+V, as an edit control makes it (one try; a clipboard
// another program holds open gives nothing), and the opening of a program told of
// a change (a clipboard reader, a glancer), which tries again for a moment.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace report {

// Opens the clipboard with `opener` as a program told of a change does: the
// program that changed it may still hold it for a moment, so it is tried every
// millisecond, 50 times at most. False when it stayed held.
inline bool OpenClipboardSoon(HWND opener) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(opener) != FALSE) {
      return true;
    }
    Sleep(1);
  }
  return false;
}

// The clipboard's Unicode text, opened with `opener` (nullptr: no window); empty
// when it holds none or could not be opened.
inline std::wstring ReadClipboardText(HWND opener) {
  std::wstring text;
  if (OpenClipboard(opener) == FALSE) {
    return text;
  }
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace report
