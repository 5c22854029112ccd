// Real key presses through the system's input stream, and the foreground window.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "TestSupport.h"

namespace test {

// Presses and releases `key`, holding the modifier keys around it.
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {});
// Whether the system sees the key as held down now.
bool KeyIsDown(WORD key);

// Makes the window the foreground window; false when it did not become it in time.
bool BringToFront(HWND window);
// The window with the keyboard focus in the thread that owns `window`.
HWND FocusOf(HWND window);

// PasteTarget.exe: a window whose edit box receives what is pasted or typed.
class PasteTarget {
 public:
  // `arguments` as PasteTarget.exe takes them: "--slow MS", "--no-paste".
  explicit PasteTarget(const std::wstring& arguments = L"");
  [[nodiscard]] HWND Window() const { return window_; }
  [[nodiscard]] HWND Edit() const { return edit_; }
  [[nodiscard]] std::wstring Text() const;
  void Clear() const;
  // Brings it to the foreground with the focus in its edit box.
  [[nodiscard]] bool Activate() const;
  [[nodiscard]] Process& Proc() { return process_; }

 private:
  Process process_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace test
