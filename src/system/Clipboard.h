// Text this program puts on the clipboard as its owner. The text is rendered only
// when a program first reads it (delayed rendering), so the owner hears that first
// read and which process made it; text still owed when the owner goes away (the
// program ends) is rendered then, so the clipboard keeps it.
//
// Beside the text go the marks that keep it out of clipboard histories and the
// cloud clipboard (the formats Windows and clipboard tools document for content
// such as passwords), and the locale of the system's ANSI code page, so that a
// program reading ANSI text gets it in that code page whatever the keyboard
// language was when the text was placed.
#pragma once

#include <windows.h>

#include "system/Thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace sys {

class TClipboardText {
 public:
  TClipboardText() = default;
  // Renders what is still owed, then gives up the owner's window.
  ~TClipboardText();
  TClipboardText(const TClipboardText&) = delete;
  TClipboardText& operator=(const TClipboardText&) = delete;

  // Asked when a program reads the text while it is owed, with the process whose
  // window has the clipboard open (0 when the reader opened it without naming a
  // window): false leaves that reader without the text, which stays owed, so the
  // next read is heard too. Without it every reader gets the text.
  std::function<bool(DWORD reader)> MayRender;
  // Runs after a read of the text while it was owed: `rendered` says whether the
  // reader got it. Reads after it was rendered are not heard: the data is then on
  // the clipboard and the system hands it out itself.
  std::function<void(DWORD reader, bool rendered)> OnRead;
  // Runs after another program emptied the clipboard while a text of ours was on it.
  std::function<void()> OnLost;
  // A thread of the owner looks every millisecond (on Windows, every timer tick)
  // who has the clipboard open while watched, so a short opening may be missed.
  // While watched: runs when the program that had the clipboard open has let it go.
  std::function<void()> OnClosed;
  // While watched: runs when another program has opened the clipboard, with the
  // process whose window has it open (0: opened naming no window). Whether it
  // read anything is told by OnRead.
  std::function<void(DWORD opener)> OnOpened;
  // Starts watching afresh, or stops.
  void Watch(bool on);
  [[nodiscard]] bool Watching() const { return watching_.load(); }
  // Whether another program has been seen with the clipboard open since the watch
  // began, and how long ago.
  [[nodiscard]] bool SeenOpen() const { return lastOpened_.load() != 0; }
  [[nodiscard]] std::chrono::milliseconds SinceOpened() const;
  // While watched: whether another program had the clipboard open at the last look.
  [[nodiscard]] bool HeldNow() const { return heldNow_.load(); }

  // Empties the clipboard and puts `text` on it, to be rendered when read. False,
  // with the clipboard untouched, while another program holds it open.
  bool Place(const std::wstring& text);

  // Renders what is still owed now, for whoever reads it from now on: the owner is
  // going. A reader waiting for the text is answered first; a clipboard held open
  // is tried again for kKeepBound.
  void Keep();

  // Whether the text last placed has been read by anyone.
  [[nodiscard]] bool Read() const { return read_; }
  // The window the latest read of it came with (the one that had the clipboard
  // open while it asked), null when the reader named none.
  [[nodiscard]] HWND ReadWith() const { return readWith_; }

  // Whether no program holds the clipboard open at this moment (it is opened and
  // closed again to find out, which changes nothing on it).
  [[nodiscard]] bool Free();

 private:
  HWND Handle();
  void Render();
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND handle_ = nullptr;
  std::wstring text_;
  bool owed_ = false;
  bool read_ = false;
  HWND readWith_ = nullptr;
  bool placing_ = false;  // emptying the clipboard ourselves
  void WatchLoop(HWND owner);

  // The watcher: made at the first watch, kept until the owner goes.
  TThread watcher_;
  HANDLE wake_ = nullptr;
  std::atomic<bool> watching_{false};
  std::atomic<bool> ending_{false};
  // steady_clock ticks of the last opening seen; 0: none.
  std::atomic<std::chrono::steady_clock::rep> lastOpened_{0};
  std::atomic<bool> heldNow_{false};
};

}  // namespace sys
