// The snippets and check marks in the settings file beside the executable.
#include "settings/SettingsFile.h"

#include <array>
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

// What the window last read from the file or saved into it, slot by slot (after a
// load that found no file or could not read it: what the load left, empty boxes
// and no marks). A slot whose text box or enable box differs from it is one the
// user has changed.
struct TShownSlot {
  std::wstring text;
  bool mark = false;
};
using TSlotValues = std::array<TShownSlot, SnippetSlots.size()>;
TSlotValues shownSlots;

// What the window shows, read once (a text box's text is copied out of it).
TSlotValues WindowValues(TForm1& form) {
  TSlotValues values;
  for (size_t k = 0; k < SnippetSlots.size(); ++k) {
    values[k].text = SnippetSlots[k].TextBoxIn(form).Text();
    values[k].mark = SnippetSlots[k].EnableBoxIn(form).Checked();
  }
  return values;
}

// A stored value that differs from what the window would write, and that the
// window has not shown: a save would write over it unseen.
bool IsUnshown(bool differsFromWindow, bool differsFromShown) {
  return differsFromWindow && (StoredValues != TStoredValues::Shown || differsFromShown);
}

// A stored text as the refusal names it: quoted, and shortened when long.
std::wstring Quoted(std::wstring_view text) {
  constexpr size_t kLongest = 24;
  if (text.empty()) {
    return L"（空白）";
  }
  if (text.size() <= kLongest) {
    return L"“" + std::wstring(text) + L"”";
  }
  size_t cut = kLongest;
  if (IS_HIGH_SURROGATE(text[cut - 1])) {
    --cut;  // a character is not split
  }
  return L"“" + std::wstring(text.substr(0, cut)) + L"…”";
}

// What a save over `stored` would write over unseen. `named` gets a line for every
// slot the user has changed whose stored value that would replace.
bool WouldWriteOverUnshownValues(const TSlotValues& shown, const profile::TIniFileReading& stored,
                                 std::wstring& named) {
  const profile::TProfileText& text = stored.Text();
  bool unshown = false;
  for (size_t k = 0; k < SnippetSlots.size(); ++k) {
    const TSnippetSlot& slot = SnippetSlots[k];
    const std::wstring& window = shown[k].text;
    const auto storedText = text.Value(SettingsSection, slot.TextKey);
    if (storedText && IsUnshown(*storedText != window, *storedText != shownSlots[k].text)) {
      unshown = true;
      if (window != shownSlots[k].text) {
        named += L"\n" + std::wstring(slot.TextKey) + L" 中保存的是" + Quoted(*storedText) + L"。";
      }
    }
  }
  for (size_t k = 0; k < SnippetSlots.size(); ++k) {
    const TSnippetSlot& slot = SnippetSlots[k];
    const bool window = shown[k].mark;
    if (!text.Value(SettingsSection, slot.MarkKey)) {
      continue;
    }
    const bool storedMark = stored.ReadBool(SettingsSection, slot.MarkKey, false);
    if (IsUnshown(storedMark != window, storedMark != shownSlots[k].mark)) {
      unshown = true;
      if (window != shownSlots[k].mark) {
        named +=
            L"\n" + std::wstring(slot.TextKey) + (storedMark ? L" 保存的是已勾选。" : L" 保存的是未勾选。");
      }
    }
  }
  return unshown;
}

// Fills the slots the user has not changed since the window last read or saved
// the file with what `stored` holds; what the user typed or ticked stays. What the
// window has shown of the file is then what it holds.
void ShowStoredInUnchangedSlots(TForm1& form, const TSlotValues& shown,
                                const profile::TIniFileReading& stored) {
  const profile::TProfileText& text = stored.Text();
  for (size_t k = 0; k < SnippetSlots.size(); ++k) {
    const TSnippetSlot& slot = SnippetSlots[k];
    const auto storedText = text.Value(SettingsSection, slot.TextKey);
    if (!storedText) {
      continue;
    }
    if (shown[k].text == shownSlots[k].text) {
      slot.TextBoxIn(form).SetText(std::wstring(*storedText));
    }
    shownSlots[k].text = *storedText;
  }
  for (size_t k = 0; k < SnippetSlots.size(); ++k) {
    const TSnippetSlot& slot = SnippetSlots[k];
    if (!text.Value(SettingsSection, slot.MarkKey)) {
      continue;
    }
    const bool storedMark = stored.ReadBool(SettingsSection, slot.MarkKey, false);
    if (shown[k].mark == shownSlots[k].mark) {
      slot.EnableBoxIn(form).SetChecked(storedMark);
    }
    shownSlots[k].mark = storedMark;
  }
}

// The refusal of a save over values the window never showed: why, what the user's
// own changes would replace, and what to do.
std::wstring NotSavedOverUnshownValues(TStoredValues before, const std::wstring& named) {
  std::wstring text = L"没有保存：";
  switch (before) {
    case TStoredValues::Unread:
      text += L"窗口打开时未能读取配置文件 " + IniPath + L"。";
      break;
    case TStoredValues::NoFile:
      text += L"窗口打开时还没有配置文件 " + IniPath + L"，它是后来由其他程序写入的。";
      break;
    case TStoredValues::Shown:
      text += L"配置文件 " + IniPath + L" 在窗口上次读取或保存之后被其他程序改过。";
      break;
  }
  text +=
      L"保存会替换其中窗口没有显示过的文字和勾选。\n现在已读入配置文件：没有改动过的文本框和按键显示其中保存"
      L"的内容，"
      L"已填写和勾选的保持不变。";
  if (!named.empty()) {
    text += L"\n再次保存会用窗口中的内容替换以下保存的内容：" + named;
  }
  text += L"\n请检查后再次点击“保存配置”。";
  return text;
}

// The folder of the running program when it lies in the user's temporary folder
// (where Explorer runs a program straight out of a zip: %TEMP%\Temp1_<zip name>),
// which may be cleared at any time; empty otherwise.
std::wstring TemporaryProgramFolder() {
  const auto longForm = [](const std::wstring& path) {
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetLongPathNameW(path.c_str(), result.data(), static_cast<DWORD>(result.size()));
      if (length == 0) {
        return path;
      }
      if (length < result.size()) {
        result.resize(length);
        return result;
      }
      result.resize(length);
    }
  };
  std::wstring temp(MAX_PATH + 1, L'\0');
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  if (temp.empty()) {
    return {};
  }
  temp = longForm(temp);
  if (temp.back() != L'\\') {
    temp.push_back(L'\\');
  }
  const std::wstring exe = ExecutablePath();
  const std::wstring folder = longForm(exe.substr(0, exe.find_last_of(L'\\') + 1));
  if (folder.size() < temp.size() ||
      CompareStringOrdinal(folder.c_str(), static_cast<int>(temp.size()), temp.c_str(),
                           static_cast<int>(temp.size()), TRUE) != CSTR_EQUAL) {
    return {};
  }
  return folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
}

std::wstring temporaryFolder;

std::wstring InTemporaryFolder() {
  return L"墨鸢贴正在临时文件夹 " + temporaryFolder +
         L" 中运行。这个文件夹随时可能被清除，配置文件也会随之丢失。请先把压缩包解压到一个文件夹，再从那里启"
         L"动墨鸢贴。";
}

}  // namespace

void TForm1::FormCreate() {
  IniPath = IniPathFor(ExecutablePath());
  IniFile = std::make_unique<profile::TIniFile>(IniPath);
  // The hidden button's click is the load; it runs only here.
  读取配置.Click();
  temporaryFolder = TemporaryProgramFolder();
  if (!temporaryFolder.empty()) {
    (void)PostMessageW(Handle(), WM_SETTINGSUNREAD, SettingsNoticeTemporaryFolder, 0);
  }
}

// Every slot's text and mark are replaced: a missing key clears its slot, and a
// file that cannot be read (after a second of trying, while another program
// holds it) leaves every slot empty and is reported once the window is shown. The
// file is read once, by the reader a save writes through. A save cut off where
// only its whole new file was left is put back first, and the status bar says so.
void TForm1::读取配置Click() {
  const profile::TIniRecoveryResult recovery = profile::RecoverIniFile(*IniFile);
  const profile::TIniFileReading reading(
      recovery.recovery == profile::TIniRecovery::OnlyNewFile ? recovery.newFileName : IniFile->FileName());
  if (recovery.recovery == profile::TIniRecovery::Recovered) {
    StatusBar1.SetPanelText(L"上次保存被中断，配置文件已从 " + profile::TIniFileUpdate::NewFileName(IniPath) +
                            L" 恢复。");
  } else if (recovery.recovery == profile::TIniRecovery::OnlyNewFile) {
    StatusBar1.SetPanelText(L"上次保存被中断，窗口显示的是 " + profile::TIniFileUpdate::NewFileName(IniPath) +
                            L" 中的内容，它无法改回配置文件的名字。");
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.TextBoxIn(*this).SetText(reading.ReadString(SettingsSection, slot.TextKey, L""));
  }
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.EnableBoxIn(*this).SetChecked(reading.ReadBool(SettingsSection, slot.MarkKey, false));
  }
  shownSlots = WindowValues(*this);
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
      (void)PostMessageW(Handle(), WM_SETTINGSUNREAD, SettingsNoticeUnread, 0);
      break;
  }
}

void TForm1::WMSettingsUnread(forms::TMessage& msg) {
  msg.Result = 0;
  if (msg.WParam == SettingsNoticeTemporaryFolder) {
    forms::ShowMessage(InTemporaryFolder());
  } else {
    forms::Application.ShowError(unreadBecause);
  }
}

// The save is all or nothing: the settings file's text with the twenty keys
// written into it goes, in one write, into a new file beside it, which takes its
// place only once it reads back as it was meant. A failure leaves the old file as
// it was; the error box shows it and no confirmation follows.
//
// A save never writes over a stored value the window has not shown, when it
// differs from what the window would write: one the file gained since the window
// last read or saved it (another copy of the program, an editor, a sync client),
// or any in a file the load could not read or did not find. It shows them
// instead, in the slots the user has not changed, names the slots whose stored
// value the user's own changes would replace, and asks for the save to be pressed
// again.
void TForm1::保存配置Click() {
  try {
    profile::TIniFileUpdate update(*IniFile);
    TSlotValues window = WindowValues(*this);
    std::wstring named;
    if (update.Before().Found() == profile::TIniFileFound::Text &&
        WouldWriteOverUnshownValues(window, update.Before(), named)) {
      const TStoredValues before = StoredValues;
      ShowStoredInUnchangedSlots(*this, window, update.Before());
      StoredValues = TStoredValues::Shown;
      throw forms::EUserMessage(NotSavedOverUnshownValues(before, named));
    }
    for (size_t k = 0; k < SnippetSlots.size(); ++k) {
      update.WriteString(SettingsSection, SnippetSlots[k].TextKey, window[k].text);
    }
    for (size_t k = 0; k < SnippetSlots.size(); ++k) {
      update.WriteBool(SettingsSection, SnippetSlots[k].MarkKey, window[k].mark);
    }
    update.Commit();
    shownSlots = std::move(window);
  } catch (const profile::EIniFileException& e) {
    // A failure that says why ends as its reason is written (a "。" of its own).
    if (e.Worded()) {
      throw forms::EUserMessage(e.Message());
    }
    throw forms::Exception(e.Message());
  }
  StoredValues = TStoredValues::Shown;
  std::wstring saved = L"配置文件保存成功.";
  if (!temporaryFolder.empty()) {
    saved += L"\n\n" + InTemporaryFolder();
  }
  forms::ShowMessage(saved);
}
