// What the hot-key tests share: the clipboard and hot keys seen from another
// program, reference counts of global atoms, and a running Moyuan with a paste
// target in front.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Keyboard.h"
#include "TestSupport.h"

namespace hk {

// The clipboard's Unicode text; empty when it holds none.
std::wstring ClipboardText();
// Replaces the clipboard's content with `text`.
void SetClipboardText(const std::wstring& text);

// Holds the clipboard open from this program, as a clipboard manager does for a
// moment, until released or destroyed.
class ClipboardHold {
 public:
  ClipboardHold();
  ~ClipboardHold();
  ClipboardHold(const ClipboardHold&) = delete;
  ClipboardHold& operator=(const ClipboardHold&) = delete;
  void Release();
  [[nodiscard]] bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// Whether some program holds `key` (no modifiers) as a hot key: this program tries
// to take it and gives it back at once when it could.
bool KeyIsTaken(UINT key);

// Holds `key` as a hot key of this program until destroyed.
class HotKeyHold {
 public:
  explicit HotKeyHold(UINT key);
  ~HotKeyHold();
  HotKeyHold(const HotKeyHold&) = delete;
  HotKeyHold& operator=(const HotKeyHold&) = delete;
  [[nodiscard]] bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// References held on the global atom of `name`, counted by deleting them one by one
// and adding them back. 0 when the atom does not exist.
int AtomReferences(const std::wstring& name);
// The references of the atoms "0" to "12".
std::vector<int> HotKeyAtomReferences();

// Start and end of a text box's selection.
struct Selection {
  int start;
  int end;
  bool operator==(const Selection&) const = default;
};
Selection SelectionOf(HWND edit);
void Select(HWND edit, int start, int end);

// Virtual key of slot k (1 to 10).
inline WORD SlotKey(int k) { return static_cast<WORD>(VK_F1 + k - 1); }

// Moyuan with its window up, and helpers to fill slots, start and stop.
class Moyuan {
 public:
  Moyuan();
  test::App& App() { return app_; }
  // Sets slot k's text and check mark.
  void Fill(int k, const std::wstring& text, bool checked = true) const;
  // Presses 启用 / 停用 and waits until the handler has run.
  void Start() const;
  void Stop() const;
  [[nodiscard]] bool Active() const;
  [[nodiscard]] std::wstring Status() const;
  [[nodiscard]] HWND TextBox(int k) const;

 private:
  test::App app_;
};

// Wine's own notepad, a real application nobody here wrote.
class Notepad {
 public:
  Notepad();
  [[nodiscard]] HWND Window() const { return window_; }
  [[nodiscard]] HWND Edit() const { return edit_; }
  [[nodiscard]] std::wstring Text() const { return test::WindowText(edit_); }
  [[nodiscard]] bool Activate() const;

 private:
  test::Process process_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace hk
