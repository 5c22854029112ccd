// The hot-key message: a live key was pressed. Its slot's text is pasted
// (hotkeys/Paste.cpp).
#include <utility>

#include "hotkeys/Paste.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

void TForm1::WMHotKey(forms::TMessage& msg) {
  // Every slot is looked at, even after a match; the identifiers are distinct atoms.
  for (const TSnippetSlot& slot : SnippetSlots) {
    if (std::cmp_equal(msg.WParam, HotKeyIds[static_cast<size_t>(slot.IdIndex)])) {
      Paste(*this, slot);
    }
  }
  msg.Result = 0;
}
