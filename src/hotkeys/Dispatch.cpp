// A live key was pressed: paste its slot's text into the focused application.
#include <chrono>
#include <string>
#include <utility>

#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

namespace {

// How long a paste may try to get the slot's text onto a busy clipboard. Another
// program (a clipboard manager, or the target still pasting the previous text)
// holds it open for a moment at most; beyond this the paste is given up.
constexpr std::chrono::milliseconds kCopyBound{50};

// Whether the clipboard holds what `box` copied since the clipboard's sequence
// number was `before`. The edit box's copy empties the clipboard and puts its
// selection on it, which makes the box the clipboard's owner. When another program
// holds the clipboard open, the copy fails, or (under Wine) lands without making
// the box the owner and can be overwritten by that program before it lets go.
// Reading the data back would tell the same, but under Wine every read of data set
// by another window leaks a copy of it.
// `after` gets the sequence number, read before the owner so that a change in
// between can only make the check fail.
bool ClipboardHoldsCopyOf(HWND box, DWORD before, DWORD& after) {
  after = GetClipboardSequenceNumber();
  return after != before && GetClipboardOwner() == box && IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
}

// The text this program last copied and found on the clipboard, with the
// clipboard's sequence number at that moment.
struct TVerifiedCopy {
  DWORD Sequence = 0;
  std::wstring Text;
};
TVerifiedCopy LastCopy;

// Copies the text box's whole text to the clipboard and makes sure it arrived.
// WM_COPY reports nothing: while another program holds the clipboard open it fails
// on Windows, and that program may put its own content back before letting go, so
// the clipboard may still hold whatever was copied before.
bool CopyToClipboardChecked(forms::TEdit& box, const std::wstring& text) {
  // While the sequence number has not moved, nobody has touched the clipboard
  // since the last copy: it still holds that text. Copying again would only race
  // the target, which may still be pasting it (a key pressed in quick succession),
  // and whose paste silently fails while we hold the clipboard open.
  if (!LastCopy.Text.empty() && LastCopy.Text == text && GetClipboardSequenceNumber() == LastCopy.Sequence) {
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + kCopyBound;
  for (;;) {
    const DWORD before = GetClipboardSequenceNumber();
    box.CopyToClipboard();
    DWORD after = 0;
    if (ClipboardHoldsCopyOf(box.Handle(), before, after)) {
      LastCopy = {after, text};
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(1);
  }
}

BYTE ScanCodeOf(BYTE key) { return static_cast<BYTE>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)); }

// Ctrl down, V down, V up, Ctrl up, one right after the other.
void InjectCtrlV() {
  constexpr BYTE kV = 0x56;
  keybd_event(VK_CONTROL, ScanCodeOf(VK_CONTROL), 0, 0);
  keybd_event(kV, ScanCodeOf(kV), 0, 0);
  keybd_event(kV, ScanCodeOf(kV), KEYEVENTF_KEYUP, 0);
  keybd_event(VK_CONTROL, ScanCodeOf(VK_CONTROL), KEYEVENTF_KEYUP, 0);
}

void PasteSnippet(forms::TEdit& box) {
  box.SelectAll();
  const std::wstring text = box.Text();
  // WM_COPY of an empty selection leaves the clipboard as it was: a Ctrl+V would
  // paste whatever the user copied last, so an empty slot pastes nothing.
  if (text.empty()) {
    return;
  }
  if (!CopyToClipboardChecked(box, text)) {
    (void)MessageBeep(MB_ICONERROR);
    return;
  }
  InjectCtrlV();
}

}  // namespace

void TForm1::WMHotKey(forms::TMessage& msg) {
  // Every slot is looked at, even after a match; the identifiers are distinct atoms.
  for (const TSnippetSlot& slot : SnippetSlots) {
    if (std::cmp_equal(msg.WParam, HotKeyIds[static_cast<size_t>(slot.IdIndex)])) {
      PasteSnippet(slot.TextBoxIn(*this));
    }
  }
  msg.Result = 0;
}
