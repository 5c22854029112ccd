// The one read of the clipboard's text that a program makes for a Ctrl+V, as an
// edit control makes it: one try; a clipboard another program holds open gives
// nothing.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace report {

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
