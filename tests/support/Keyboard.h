// Real key presses through the system's input stream, and the foreground window.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "TestSupport.h"

namespace test {

// Presses and releases `key`, holding the modifier keys around it.
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {});
// Sends the key down alone, or up: a key held sends further downs as it repeats.
void KeyDown(WORD key);
void KeyUp(WORD key);
// Moves the mouse to `point` (screen pixels) and clicks its left button there.
void ClickAt(POINT point);
// Whether the system sees the key as held down now.
bool KeyIsDown(WORD key);

// Makes the window the foreground window, its process past what Wine does when
// one of its windows gets the X focus (SettleKeyState); false when it did not
// become the foreground window in time.
bool BringToFront(HWND window);
// Returns once Wine has set its key state anew for the window's process, as it
// does from the X server's (where no injected key is down) when one of the
// process's windows gets the X focus or the pointer enters one. That reset comes
// late on a busy machine, and landing between an injected Ctrl and the key after
// it, it lets go of the Ctrl: a Ctrl+V then types "v". Windows has no such reset.
void SettleKeyState(HWND window);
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
  // Live keys (F1 to F10) that reached it as plain keys (TargetReport.h).
  [[nodiscard]] int PlainLiveKeys() const;

 private:
  Process process_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

// FormTarget.exe: a form of three single-line fields that Tab moves between.
class FormTarget {
 public:
  static constexpr int kFields = 3;
  // `arguments` as FormTarget.exe takes them: "--slow MS".
  explicit FormTarget(const std::wstring& arguments = L"");
  [[nodiscard]] HWND Window() const { return window_; }
  [[nodiscard]] HWND Field(int i) const { return fields_[i]; }  // 0 to 2
  [[nodiscard]] std::wstring Text(int i) const;
  // The three fields' texts, separated by " | ", for messages.
  [[nodiscard]] std::wstring Texts() const;
  // Empties the fields and puts the focus back in the first: a fresh form.
  void Reset() const;
  // Brings it to the foreground with the focus in the first field.
  [[nodiscard]] bool Activate() const;
  [[nodiscard]] Process& Proc() { return process_; }
  // Live keys (F1 to F10) that reached it as plain keys (TargetReport.h).
  [[nodiscard]] int PlainLiveKeys() const;

 private:
  Process process_;
  HWND window_ = nullptr;
  HWND fields_[kFields] = {};
};

// A program the tests paste into whose edit box (control id 1 in its window, made
// by whichever of its processes) takes the paste, and which tells its counts
// (TargetReport.h): HelperPasteTarget.exe, ForeignChildTarget.exe, LateReadTarget.exe.
class ReportingTarget {
 public:
  // Starts `exe` (in the tests' folder) and waits for its window captioned `caption`.
  ReportingTarget(const std::wstring& exe, const std::wstring& arguments, const std::wstring& caption);
  [[nodiscard]] HWND Window() const { return window_; }
  [[nodiscard]] HWND Edit() const { return edit_; }
  [[nodiscard]] std::wstring Text() const;
  // Brings it to the foreground with the focus in its edit box.
  [[nodiscard]] bool Activate() const;
  [[nodiscard]] DWORD ProcessId() const { return process_.Id(); }
  // A count (a name from TargetReport.h), summed over its window and its edit box.
  [[nodiscard]] int Count(const wchar_t* name) const;
  [[nodiscard]] int PlainLiveKeys() const;
  // The process that reads the clipboard for it: the one it names, or its own.
  [[nodiscard]] DWORD ReaderProcess() const;

 private:
  Process process_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace test
