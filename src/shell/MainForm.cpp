#include "shell/MainForm.h"

#include <array>
#include <string>
#include <vector>

#include "hotkeys/Paste.h"
#include "hotkeys/SlotTable.h"
#include "resources/Version.h"
#include "settings/SettingsFile.h"
#include "shell/ControlIds.h"
#include "shell/Publisher.h"

// Null until wWinMain passes it to CreateForm; it is used there only after that call.
TForm1* Form1 = nullptr;

namespace {

using forms::TControlDesign;

// The window at 96 dpi. Ids identify the controls to tools that look at the window
// from outside (the tests among them).
constexpr std::array<TControlDesign, 30> kControls{{
    // Name, parent, id, left, top, width, height, caption, tab order, visible, enabled
    {L"GroupBox1", nullptr, IdGroupBox1, 0, 0, 423, 193, L"", 0},
    {L"CheckBox1", L"GroupBox1", IdCheckBox1, 16, 24, 41, 17, L"F1", 0},
    {L"CheckBox2", L"GroupBox1", IdCheckBox1 + 1, 16, 56, 97, 17, L"F2", 1},
    {L"CheckBox3", L"GroupBox1", IdCheckBox1 + 2, 16, 88, 97, 17, L"F3", 2},
    {L"CheckBox4", L"GroupBox1", IdCheckBox1 + 3, 16, 120, 97, 17, L"F4", 3},
    {L"CheckBox5", L"GroupBox1", IdCheckBox1 + 4, 16, 152, 97, 17, L"F5", 4},
    {L"CheckBox6", L"GroupBox1", IdCheckBox1 + 5, 232, 24, 97, 17, L"F6", 5},
    {L"CheckBox7", L"GroupBox1", IdCheckBox1 + 6, 232, 56, 97, 17, L"F7", 6},
    {L"CheckBox8", L"GroupBox1", IdCheckBox1 + 7, 232, 88, 97, 17, L"F8", 7},
    {L"CheckBox9", L"GroupBox1", IdCheckBox1 + 8, 232, 120, 97, 17, L"F9", 8},
    {L"CheckBox10", L"GroupBox1", IdCheckBox1 + 9, 232, 152, 97, 17, L"F10", 9},
    {L"Edit1", L"GroupBox1", IdEdit1, 56, 22, 121, 21, L"", 10},
    {L"Edit2", L"GroupBox1", IdEdit1 + 1, 56, 54, 121, 21, L"", 11},
    {L"Edit3", L"GroupBox1", IdEdit1 + 2, 56, 86, 121, 21, L"", 12},
    {L"Edit4", L"GroupBox1", IdEdit1 + 3, 56, 118, 121, 21, L"", 13},
    {L"Edit5", L"GroupBox1", IdEdit1 + 4, 56, 150, 121, 21, L"", 14},
    {L"Edit6", L"GroupBox1", IdEdit1 + 5, 272, 22, 121, 21, L"", 15},
    {L"Edit7", L"GroupBox1", IdEdit1 + 6, 272, 54, 121, 21, L"", 16},
    {L"Edit8", L"GroupBox1", IdEdit1 + 7, 272, 86, 121, 21, L"", 17},
    {L"Edit9", L"GroupBox1", IdEdit1 + 8, 272, 118, 121, 21, L"", 18},
    {L"Edit10", L"GroupBox1", IdEdit1 + 9, 272, 150, 121, 21, L"", 19},
    {L"CheckBoxAll", nullptr, IdCheckBoxAll, 16, 199, 289, 17,
     L"全选        启用快捷方式后，该键原有功能将被覆盖", 1},
    {L"ButtonStop", nullptr, IdButtonStop, 178, 225, 75, 25, L"停用", 2, true, false},
    {L"Button2", nullptr, IdButton2, 259, 225, 75, 25, L"升级", 3},
    {L"Button3", nullptr, IdButton3, 340, 225, 75, 25, L"退出", 4},
    {L"ButtonStart", nullptr, IdButtonStart, 97, 225, 75, 25, L"启用", 5},
    {L"保存配置", nullptr, Id保存配置, 16, 225, 75, 25, L"保存配置", 6},
    {L"读取配置", nullptr, Id读取配置, 340, 194, 75, 25, L"读取配置", 7, false},
    {L"StatusBar1", nullptr, IdStatusBar1, 0, 259, 423, 19, L"", -1},
    {L"Edit_ver", nullptr, IdEditVer, 16, 247, 121, 21, L"" MOYUAN_UPDATE_VERSION_TEXT, 9, false},
}};

// Posted to the window by ClickStartOnceShown.
constexpr UINT kClickStartMessage = WM_APP + 1;

// The controls fill this area exactly: the status bar starts at 259 and is 19 high, which ends at
// 278, and it is 423 wide like the form.
const forms::TFormDesign kDesign{ApplicationTitle, 423, 278, L"Tahoma", -11, kControls};

}  // namespace

TForm1::TForm1() : TForm(kDesign) {
  OnCreate = [this] { FormCreate(); };
  CheckBoxAll.OnClick = [this] { CheckBoxAllClick(); };
  ButtonStart.OnClick = [this] {
    ButtonStartClick();
    UpdateTrayIcon();
  };
  ButtonStop.OnClick = [this] {
    ButtonStopClick();
    UpdateTrayIcon();
  };
  保存配置.OnClick = [this] { 保存配置Click(); };
  读取配置.OnClick = [this] { 读取配置Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  StatusBar1.OnChange = [this] { UpdateTrayIcon(); };
  TrayIcon.OnClick = [this] { ShowFromTray(); };
  // What the buttons allow now, each through its button's own handler. While a box
  // of the program is open the buttons cannot be clicked, and the menu only shows
  // the window, with the box.
  TrayIcon.OnMenu = [this] {
    std::vector<forms::TNotifyMenuItem> items;
    const forms::TNotifyMenuItem show{L"显示窗口", [this] { ShowFromTray(); }, true};
    if (IsWindowEnabled(Handle()) == FALSE) {
      items.push_back(show);
      return items;
    }
    if (ButtonStart.Enabled()) {
      items.push_back({L"启用", [this] { ButtonStart.Click(); }});
    } else if (ButtonStop.Enabled()) {
      items.push_back({L"停用", [this] { ButtonStop.Click(); }});
    }
    items.push_back(show);
    items.push_back({L"退出", [this] { Button3.Click(); }});
    return items;
  };
}

// The first operand is made a std::wstring so that + joins text; on the bare arrays it would work
// on pointers.
std::wstring PublisherStatusText() { return std::wstring(PublisherName) + L' ' + PublisherHost; }

void TForm1::Loaded() {
  StatusBar1.SetPanelText(PublisherStatusText());
  TrayIcon.Show(Handle(), WM_TRAYICON);
}

void TForm1::UpdateTrayIcon() {
  const bool live = ButtonStop.Enabled();
  TrayIcon.SetIcon(live ? L"MAINICON" : L"STOPPEDICON");
  std::wstring tip = std::wstring(ApplicationTitle) + (live ? L"：已启用" : L"：未启用");
  if (live && !LiveKeyLabels.empty()) {
    tip += L' ' + LiveKeyLabels;
  }
  // A failed press or a refused key, for as long as the status bar tells of it.
  const std::wstring status = StatusBar1.PanelText();
  if (status != PublisherStatusText()) {
    tip += L'\n' + status;
  }
  TrayIcon.SetTip(tip);
}

void TForm1::ShowFromTray() {
  (void)ShowWindow(Handle(), IsIconic(Handle()) != FALSE ? SW_RESTORE : SW_SHOW);
  // The box in front of the window when one is open.
  (void)SetForegroundWindow(GetLastActivePopup(Handle()));
}

bool TForm1::WndProc(forms::TMessage& msg) {
  if (TrayIcon.HandleMessage(msg)) {
    return true;
  }
  if (msg.Msg == WM_HOTKEY) {
    WMHotKey(msg);
    return true;
  }
  if (msg.Msg == WM_SETTINGSUNREAD) {
    WMSettingsUnread(msg);
    return true;
  }
  if (msg.Msg == kClickStartMessage) {
    ButtonStart.Click();
    return true;
  }
  if (msg.Msg == WM_CLOSE) {
    // Before the window goes: its teardown may keep this thread from answering a
    // target that still has a paste to read.
    ClosePastes();
    // And the icon, while the window is whole.
    TrayIcon.Hide();
  }
  return false;
}

// wWinMain calls this before Application.Run, so the message has to wait in the queue; sending it
// would start the keys at once, before the window is shown.
void TForm1::ClickStartOnceShown() { (void)PostMessageW(Handle(), kClickStartMessage, 0, 0); }

// Copies the box's new state to each slot, ticked or not. It touches the marks only, so keys
// already live stay as they are.
void TForm1::CheckBoxAllClick() {
  const bool all = CheckBoxAll.Checked();
  for (const TSnippetSlot& slot : SnippetSlots) {
    slot.EnableBoxIn(*this).SetChecked(all);
  }
}

void TForm1::Button3Click() { Close(); }
