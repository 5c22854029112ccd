// The snippets and check marks in the settings file beside the executable.
#include "settings/SettingsFile.h"

#include "forms/Application.h"
#include "forms/Exception.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

std::wstring IniPath;
std::unique_ptr<profile::TIniFile> IniFile;

void TForm1::FormCreate() {
  IniPath = IniPathFor(ExecutablePath());
  IniFile = std::make_unique<profile::TIniFile>(IniPath);
  // The hidden button's click is the load; it runs only here.
  读取配置.Click();
}

// Every slot's text and mark are replaced: a missing key clears its slot. The
// file is read once, by the reader a save writes through.
void TForm1::读取配置Click() {
  const profile::TIniFileReading reading(*IniFile);
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.TextBoxIn(*this).SetText(reading.ReadString(SettingsSection, slot.TextKey, L""));
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.EnableBoxIn(*this).SetChecked(reading.ReadBool(SettingsSection, slot.MarkKey, false));
  }
}

// The save is all or nothing: the settings file's text with the twenty keys
// written into it goes, in one write, into a new file beside it, which takes its
// place only once its bytes read back from the disk as they were meant. A failure
// leaves the old file as it was; the error box shows it and no confirmation
// follows.
void TForm1::保存配置Click() {
  try {
    profile::TIniFileUpdate update(*IniFile);
    for (const TSnippetSlot& slot : SnippetSlots) {
      update.WriteString(SettingsSection, slot.TextKey, slot.TextBoxIn(*this).Text());
    }
    for (const TSnippetSlot& slot : SnippetSlots) {
      update.WriteBool(SettingsSection, slot.MarkKey, slot.EnableBoxIn(*this).Checked());
    }
    update.Commit();
  } catch (const profile::EIniFileException& e) {
    throw forms::Exception(e.Message());
  }
  forms::ShowMessage(L"配置文件保存成功.");
}
