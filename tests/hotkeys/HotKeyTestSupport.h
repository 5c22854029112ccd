// What the hot-key tests share: the clipboard and hot keys seen from another
// program, reference counts of global atoms, and a running Moyuan with a paste
// target in front.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Keyboard.h"
#include "TestSupport.h"

namespace hk {

// The clipboard's Unicode text; empty when it holds none.
std::wstring ClipboardText();
// Replaces the clipboard's content with `text`.
void SetClipboardText(const std::wstring& text);

// A text of this program put on the clipboard with delayed rendering, as 墨鸢贴
// puts its own: nothing is copied until a program reads it, and the owner hears
// the read and which process made it. Its window lives on a thread of its own
// that always answers.
class DelayedText {
 public:
  DelayedText();
  ~DelayedText();
  DelayedText(const DelayedText&) = delete;
  DelayedText& operator=(const DelayedText&) = delete;
  // Empties the clipboard and puts `text` on it, owed until read.
  void Place(const std::wstring& text);
  struct TRead {
    DWORD process;  // whose window had the clipboard open; 0: opened naming no window
    std::chrono::steady_clock::time_point at;
  };
  // The reads that asked for the text while it was owed (the first only: the
  // system hands out rendered data itself).
  [[nodiscard]] std::vector<TRead> Reads() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::wstring text_;
  bool owed_ = false;
  std::vector<TRead> reads_;
};

// Another thread of this program that holds the clipboard open, as a clipboard
// manager does for a moment, while answering its messages, until told to let go.
class BusyClipboard {
 public:
  BusyClipboard();  // returns once the clipboard is held
  ~BusyClipboard();
  BusyClipboard(const BusyClipboard&) = delete;
  BusyClipboard& operator=(const BusyClipboard&) = delete;
  [[nodiscard]] bool Held() const { return held_; }
  // After `delay`, puts `text` on the clipboard and lets go; returns at once.
  void LetGo(std::chrono::milliseconds delay, const std::wstring& text);
  // Waits until it has let go, answering messages sent to this thread meanwhile.
  void Join();

 private:
  void Run();
  HANDLE ready_ = nullptr;
  HANDLE letGo_ = nullptr;
  HANDLE done_ = nullptr;
  std::chrono::milliseconds delay_{0};
  std::wstring text_;
  bool held_ = false;
  std::thread thread_;
};

// A low-level keyboard hook of this program on a thread of its own, installed when
// made and removed when destroyed. Hooks installed later are called first: a key
// this one does not pass on (it returns 0 without calling CallNextHookEx) still
// reaches the system, but no hook installed before it sees it, as no hook sees
// the keys let go on the secure desktop (after Win+L or a UAC prompt).
class KeyHook {
 public:
  // `passOn` tells, for each key, whether the hooks installed before see it.
  explicit KeyHook(std::function<bool(const KBDLLHOOKSTRUCT&)> passOn);
  // `passOn` as above; a key `swallow` names is passed on to the hooks installed
  // before, and then kept from the system: they see a key nobody else does.
  KeyHook(std::function<bool(const KBDLLHOOKSTRUCT&)> passOn,
          std::function<bool(const KBDLLHOOKSTRUCT&)> swallow);
  ~KeyHook();
  KeyHook(const KeyHook&) = delete;
  KeyHook& operator=(const KeyHook&) = delete;
  [[nodiscard]] bool Installed() const { return installed_; }
  // Keys it did not pass on.
  [[nodiscard]] int Kept() const { return kept_.load(); }

 private:
  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
  std::function<bool(const KBDLLHOOKSTRUCT&)> passOn_;
  std::function<bool(const KBDLLHOOKSTRUCT&)> swallow_;
  std::atomic<int> kept_{0};
  bool installed_ = false;
  DWORD threadId_ = 0;
  std::thread thread_;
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
  int id_;  // one per key: a second registration under the same id would replace the first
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

// A point inside `window` (screen pixels) for the n-th click into it: clicks in
// turn land 40 pixels apart, so two of them never make a double click, which
// moves no focus.
POINT PointIn(HWND window, int n);

// ClipboardGlance.exe (`arguments` as it takes them), once its window listens for
// changes of the clipboard; Window() gives that window.
class Glance {
 public:
  explicit Glance(const std::wstring& arguments = L"");
  [[nodiscard]] HWND Window() const { return window_; }
  // Its looks at the clipboard so far.
  [[nodiscard]] int Glances() const;

 private:
  test::Process process_;
  HWND window_ = nullptr;
};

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
  // Presses the key and waits until Moyuan has dealt with what the press caused:
  // a marker posted after the press comes out of its queue only after the
  // WM_HOTKEY the press posted. (A sent message is no such marker: Moyuan answers
  // those even in the middle of a paste, while it waits on a call into another
  // program.)
  void PressAndWaitHandled(WORD key) const;
  // How often the key hold found a rule of its stages broken (system/KeyHold.h); 0
  // when the program has gone.
  [[nodiscard]] int HoldBreaches();
  // How often the key hold installed its hooks again, finding input they had not seen.
  [[nodiscard]] int HooksInstalledAgain();
  // How often the system refused (or was taken as refusing) a send of kept input.
  [[nodiscard]] int KeptSendsRefused();

 private:
  test::App app_;
};

// The programs the tests paste into: Notepad; PasteTarget; PasteTarget taking 150
// ms before it reads the clipboard; PasteTarget taking 600 ms, longer than a paste
// may wait for its target's read when another program read first; a window whose
// read is made by a helper process it started, opening the clipboard with a window
// of its own or with none (as a console's host does); a window whose focused edit
// box belongs to another process (as in a WebView2 app); a window that answers at
// once and reads 300 ms, 1.5 s or 4 s after the Ctrl+V, from a timer on its window's
// thread or on another thread (as a browser, a Java program; 4 s is later than a
// paste waits for a late read, as a remote desktop on a slow link or a busy IDE).
enum class TTarget {
  Notepad,
  PasteTarget,
  SlowTarget,
  SlowerThanTheBound,
  HelperWithWindow,
  HelperWithoutWindow,
  ForeignChild,
  ReadsAfter300msOnTimer,
  ReadsAfter300msOnThread,
  ReadsAfter1500msOnTimer,
  ReadsAfter1500msOnThread,
  ReadsAfter4000msOnTimer,
  ReadsAfter4000msOnThread,
  // Reads on a thread at once, and sends the text to its window 100 ms after
  // letting the clipboard go (a reading thread that lost the processor).
  HandsOverLateOnThread,
  // The 300 ms late reader standing in for the shell, which started a clipboard
  // manager that reads every change 100 ms late.
  ShellReading300msLate,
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

// Whichever program of TTarget receives the pastes.
class Receiver {
 public:
  explicit Receiver(TTarget target);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  [[nodiscard]] std::wstring Text() const;
  [[nodiscard]] bool Activate() const;
  [[nodiscard]] HWND Window() const;
  // Empties its edit box.
  void Clear() const;
  // Live keys (F1 to F10) that reached it as plain keys; 0 for notepad, which does
  // not tell.
  [[nodiscard]] int PlainLiveKeys() const;
  // No read it was asked for is still to come (the late readers read after the
  // Ctrl+V; the others while they take it).
  [[nodiscard]] bool Settled() const;
  // The reporting programs' own counts (TargetReport.h); nullptr for the others.
  [[nodiscard]] const test::ReportingTarget* Reporting() const { return reporting_.get(); }

 private:
  std::unique_ptr<Notepad> notepad_;
  std::unique_ptr<test::PasteTarget> pasteTarget_;
  std::unique_ptr<test::ReportingTarget> reporting_;
};

}  // namespace hk
