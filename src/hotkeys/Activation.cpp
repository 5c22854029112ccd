// Start and stop: turning the checked slots into system-wide hot keys and back.
#include <bitset>
#include <string>

#include "hotkeys/Paste.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

namespace {

// Shown in the status bar while active when some checked keys could not be taken,
// typically because another program holds them; bit k - 1 of `refused` stands for
// slot k. Three or more keys in a row go as a range ("F1–F3、F5"), so that even
// the longest list fits the status bar.
std::wstring RefusedKeysText(unsigned refused) {
  std::wstring text = L"以下按键已被其他程序占用，未启用：";
  const auto isRefused = [refused](size_t i) {
    return i < SnippetSlots.size() && ((refused >> i) & 1U) != 0;
  };
  bool first = true;
  for (size_t i = 0; i < SnippetSlots.size(); ++i) {
    if (!isRefused(i)) {
      continue;
    }
    size_t last = i;
    while (isRefused(last + 1)) {
      ++last;
    }
    text += first ? L"" : L"、";
    text += SnippetSlots[i].KeyLabel;
    if (last > i) {
      text += last - i >= 2 ? L"–" : L"、";
      text += SnippetSlots[last].KeyLabel;
    }
    first = false;
    i = last;
  }
  return text;
}

}  // namespace

std::wstring DecimalText(int value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return digits;
}

void TForm1::ButtonStartClick() {
  GroupBox1.SetEnabled(false);
  ButtonStart.SetEnabled(false);
  ButtonStop.SetEnabled(true);

  for (int i = 0; i < HotKeyIdCount; ++i) {
    const ATOM atom = GlobalAddAtomW(DecimalText(i).c_str());
    HotKeyIds[static_cast<size_t>(i)] = static_cast<std::int32_t>(atom);  // zero-extended
  }

  // A key another program already holds cannot be registered. Its slot stays dead
  // for this activation while the others work; the status bar names it, so the
  // window does not claim a key is live when it is not.
  unsigned refused = 0;
  std::bitset<256> live;
  LiveKeyLabels.clear();
  for (const TSnippetSlot& slot : SnippetSlots) {
    if (!slot.EnableBoxIn(*this).Checked()) {
      continue;
    }
    if (RegisterHotKey(Handle(), HotKeyIds[static_cast<size_t>(slot.IdIndex)], 0, slot.VirtualKey) == FALSE) {
      refused |= 1U << static_cast<unsigned>(slot.Number - 1);
    } else {
      live.set(slot.VirtualKey);
      LiveKeyLabels += LiveKeyLabels.empty() ? L"" : L"、";
      LiveKeyLabels += slot.KeyLabel;
    }
  }
  BeginPastes(live);
  if (refused != 0) {
    StatusBar1.SetPanelText(RefusedKeysText(refused));
  }
}

void TForm1::ButtonStopClick() {
  GroupBox1.SetEnabled(true);
  ButtonStop.SetEnabled(false);
  ButtonStart.SetEnabled(true);
  EndPastes();
  LiveKeyLabels.clear();

  // All thirteen alike, registered or not; the values stay in the table.
  for (const std::int32_t id : HotKeyIds) {
    (void)UnregisterHotKey(Handle(), id);
    (void)GlobalDeleteAtom(static_cast<ATOM>(id & 0xFFFF));
  }
  StatusBar1.SetPanelText(PublisherStatusText());
}
