// The snippets and check marks in the settings file beside the executable.
#include "settings/SettingsFile.h"

#include <string>

#include "forms/Application.h"
#include "forms/Exception.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

std::wstring IniPath;
std::unique_ptr<profile::TIniFile> IniFile;
TStoredValues StoredValues = TStoredValues::NoFile;

namespace {

// Why the load could not read the settings file, until the window shows it.
std::wstring unreadBecause;

// What the start says when it could not read the settings file: which file, why,
// and what to do. The system's own words end as it ends them.
std::wstring UnreadText(const profile::TIniFileReading& reading) {
  std::wstring system;
  const wchar_t* why = nullptr;
  const wchar_t* next = L"请检查这个文件，然后重新启动墨鸢贴。";
  switch (reading.Unread()) {
    case profile::TIniFileUnread::Held:
      why = L"文件正被其他程序占用。";
      next = L"文件里的内容没有丢失，只是这次没有显示出来。请关闭占用它的程序，然后重新启动墨鸢贴。";
      break;
    case profile::TIniFileUnread::Folder:
      why = L"这个位置是一个文件夹，不是文件。";
      next = L"请把这个文件夹移走或改名，然后重新启动墨鸢贴。";
      break;
    case profile::TIniFileUnread::AccessDenied:
      why = L"没有读取这个文件的权限。";
      next = L"请检查这个文件的权限，然后重新启动墨鸢贴。";
      break;
    case profile::TIniFileUnread::Other:
      system = profile::SystemErrorText(reading.Error());
      if (system.empty()) {
        system = L"错误代码 " + std::to_wstring(reading.Error()) + L"。";
      }
      why = system.c_str();
      break;
  }
  std::wstring text = L"未能读取配置文件 ";
  text += IniPath;
  text += L"：";
  text += why;
  text += L"\n\n";
  text += next;
  return text;
}

// Whether `stored` holds for some slot a text or a mark other than the window
// shows: stored values a save would write over. A key the file lacks holds none.
bool WouldWriteOverStoredValues(TForm1& form, const profile::TIniFileReading& stored) {
  const profile::TProfileText& text = stored.Text();
  for (const TSnippetSlot& slot : SnippetSlots) {
    const auto storedText = text.Value(SettingsSection, slot.TextKey);
    if (storedText && *storedText != slot.TextBoxIn(form).Text()) {
      return true;
    }
    if (text.Value(SettingsSection, slot.MarkKey) &&
        stored.ReadBool(SettingsSection, slot.MarkKey, false) != slot.EnableBoxIn(form).Checked()) {
      return true;
    }
  }
  return false;
}

// Fills the slots the user has left as the load left them (an empty text box, an
// enable box not checked) with what `stored` holds; what the user typed or ticked
// stays.
void ShowStoredInUntouchedSlots(TForm1& form, const profile::TIniFileReading& stored) {
  for (const TSnippetSlot& slot : SnippetSlots) {
    forms::TEdit& box = slot.TextBoxIn(form);
    if (box.Text().empty()) {
      box.SetText(stored.ReadString(SettingsSection, slot.TextKey, L""));
    }
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    forms::TCheckBox& mark = slot.EnableBoxIn(form);
    if (!mark.Checked()) {
      mark.SetChecked(stored.ReadBool(SettingsSection, slot.MarkKey, false));
    }
  }
}

// The refusal of a save over values the window never showed: why, and what to do.
std::wstring NotSavedOverUnshownValues(TStoredValues before) {
  std::wstring text = before == TStoredValues::Unread
                          ? L"没有保存：窗口打开时未能读取设置文件 " + IniPath + L"，"
                          : L"没有保存：窗口打开时还没有设置文件 " + IniPath + L"，它是后来写入的，";
  text +=
      L"保存会把其中窗口从未显示过的文字和勾选换成空白。现在已读入这个文件：空着的文本框和没有勾选的按键"
      L"显示它保存的内容，你填写和勾选的不变。请检查后再按“保存配置”.";
  return text;
}

}  // namespace

void TForm1::FormCreate() {
  IniPath = IniPathFor(ExecutablePath());
  IniFile = std::make_unique<profile::TIniFile>(IniPath);
  // The hidden button's click is the load; it runs only here.
  读取配置.Click();
}

// Every slot's text and mark are replaced: a missing key clears its slot, and a
// file that cannot be read (after a second of trying, while another program
// holds it) leaves every slot empty and is reported once the window is shown. The
// file is read once, by the reader a save writes through.
void TForm1::读取配置Click() {
  const profile::TIniFileReading reading(*IniFile);
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.TextBoxIn(*this).SetText(reading.ReadString(SettingsSection, slot.TextKey, L""));
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.EnableBoxIn(*this).SetChecked(reading.ReadBool(SettingsSection, slot.MarkKey, false));
  }
  switch (reading.Found()) {
    case profile::TIniFileFound::Text:
      StoredValues = TStoredValues::Shown;
      break;
    case profile::TIniFileFound::NoFile:
      StoredValues = TStoredValues::NoFile;
      break;
    case profile::TIniFileFound::Unreadable:
      StoredValues = TStoredValues::Unread;
      unreadBecause = UnreadText(reading);
      (void)PostMessageW(Handle(), WM_SETTINGSUNREAD, 0, 0);
      break;
  }
}

void TForm1::WMSettingsUnread(forms::TMessage& msg) {
  msg.Result = 0;
  forms::Application.ShowError(unreadBecause);
}

// The save is all or nothing: the settings file's text with the twenty keys
// written into it goes, in one write, into a new file beside it, which takes its
// place only once it reads back as it was meant. A failure leaves the old file as
// it was; the error box shows it and no confirmation follows.
//
// A save never writes over stored values the window has not shown (in a file the
// load could not read, or one that has appeared since a load found none) when
// they differ from what the window shows: it shows them instead, in the slots the
// user has not filled, and asks for the save to be pressed again.
void TForm1::保存配置Click() {
  try {
    profile::TIniFileUpdate update(*IniFile);
    if (StoredValues != TStoredValues::Shown && update.Before().Found() == profile::TIniFileFound::Text &&
        WouldWriteOverStoredValues(*this, update.Before())) {
      const TStoredValues before = StoredValues;
      ShowStoredInUntouchedSlots(*this, update.Before());
      StoredValues = TStoredValues::Shown;
      throw forms::EUserMessage(NotSavedOverUnshownValues(before));
    }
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
  StoredValues = TStoredValues::Shown;
  forms::ShowMessage(L"配置文件保存成功.");
}
