// Text this program puts on the clipboard as its owner. The text is rendered only
// when a program first reads it (delayed rendering), so the owner hears that first
// read and which process made it; text still owed when the owner goes away (the
// program ends) is rendered then, so the clipboard keeps it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace forms {

class TClipboardText {
 public:
  TClipboardText() = default;
  // Renders what is still owed, then gives up the owner's window.
  ~TClipboardText();
  TClipboardText(const TClipboardText&) = delete;
  TClipboardText& operator=(const TClipboardText&) = delete;

  // Runs once the text last placed has been read for the first time, after the
  // read: `reader` is the process whose window had the clipboard open, 0 when the
  // reader opened it without naming a window. Later reads are not heard: the data
  // is then on the clipboard and the system hands it out itself.
  std::function<void(DWORD reader)> OnRead;

  // Empties the clipboard and puts `text` on it, to be rendered when read. False,
  // with the clipboard untouched, while another program holds it open.
  bool Place(const std::wstring& text);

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
};

}  // namespace forms
