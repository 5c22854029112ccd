// The snippets and check marks in the settings file beside the executable.
#include "settings/SettingsFile.h"

#include "forms/Application.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

std::wstring IniPath;
std::unique_ptr<forms::TIniFile> IniFile;

void TForm1::FormCreate() {
  IniPath = IniPathFor(ExecutablePath());
  IniFile = std::make_unique<forms::TIniFile>(IniPath);
  // The hidden button's click is the load; it runs only here.
  读取配置.Click();
}

// Every slot's text and mark are replaced: a missing key clears its slot.
void TForm1::读取配置Click() {
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.TextBoxIn(*this).SetText(IniFile->ReadString(SettingsSection, slot.TextKey, L""));
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.EnableBoxIn(*this).SetChecked(IniFile->ReadBool(SettingsSection, slot.MarkKey, false));
  }
}

// A failed write ends the save there; the error box shows it.
void TForm1::保存配置Click() {
  for (const TSnippetSlot& slot : SnippetSlots) {
    IniFile->WriteString(SettingsSection, slot.TextKey, slot.TextBoxIn(*this).Text());
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    IniFile->WriteBool(SettingsSection, slot.MarkKey, slot.EnableBoxIn(*this).Checked());
  }
  forms::ShowMessage(L"配置文件保存成功.");
}
