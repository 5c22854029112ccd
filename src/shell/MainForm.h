// The program's only window: ten snippet rows, the select-all box, the command
// buttons and a status bar. Each subsystem implements its own handlers of TForm1
// in its own folder.
#pragma once

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/NotifyIcon.h"

// Caption of the window, title of the application and name of the instance mutex.
inline constexpr wchar_t ApplicationTitle[] = L"墨鸢贴";

class TForm1 : public forms::TForm {
 public:
  TForm1();

  forms::TGroupBox GroupBox1{*this, L"GroupBox1"};
  forms::TCheckBox CheckBox1{*this, L"CheckBox1"};
  forms::TCheckBox CheckBox2{*this, L"CheckBox2"};
  forms::TCheckBox CheckBox3{*this, L"CheckBox3"};
  forms::TCheckBox CheckBox4{*this, L"CheckBox4"};
  forms::TCheckBox CheckBox5{*this, L"CheckBox5"};
  forms::TCheckBox CheckBox6{*this, L"CheckBox6"};
  forms::TCheckBox CheckBox7{*this, L"CheckBox7"};
  forms::TCheckBox CheckBox8{*this, L"CheckBox8"};
  forms::TCheckBox CheckBox9{*this, L"CheckBox9"};
  forms::TCheckBox CheckBox10{*this, L"CheckBox10"};
  forms::TEdit Edit1{*this, L"Edit1"};
  forms::TEdit Edit2{*this, L"Edit2"};
  forms::TEdit Edit3{*this, L"Edit3"};
  forms::TEdit Edit4{*this, L"Edit4"};
  forms::TEdit Edit5{*this, L"Edit5"};
  forms::TEdit Edit6{*this, L"Edit6"};
  forms::TEdit Edit7{*this, L"Edit7"};
  forms::TEdit Edit8{*this, L"Edit8"};
  forms::TEdit Edit9{*this, L"Edit9"};
  forms::TEdit Edit10{*this, L"Edit10"};
  forms::TCheckBox CheckBoxAll{*this, L"CheckBoxAll"};
  forms::TButton ButtonStop{*this, L"ButtonStop"};
  forms::TButton Button2{*this, L"Button2"};
  forms::TButton Button3{*this, L"Button3"};
  forms::TButton ButtonStart{*this, L"ButtonStart"};
  forms::TButton 保存配置{*this, L"保存配置"};
  forms::TButton 读取配置{*this, L"读取配置"};
  forms::TStatusBar StatusBar1{*this, L"StatusBar1"};
  forms::TEdit Edit_ver{*this, L"Edit_ver"};  // NOLINT(readability-identifier-naming)
  // In the notification area: whether the keys are live, and a way to the window,
  // 启用, 停用 and 退出.
  forms::TNotifyIcon TrayIcon;
  // The keys registered by 启用, as the status texts list them ("F1、F3"); empty
  // while stopped. Set by hotkeys/Activation.cpp.
  std::wstring LiveKeyLabels;

  // shell/MainForm.cpp
  void CheckBoxAllClick();
  void Button3Click();
  // Clicks 启用 once the message loop runs, after the window has been shown (the
  // /live switch): the click is then handled as one by the user would be.
  void ClickStartOnceShown();
  // The notification area's icon and tooltip say what the window says now.
  void UpdateTrayIcon();
  // Brings the window forward, restored if it was minimised.
  void ShowFromTray();
  // hotkeys/Activation.cpp
  void ButtonStartClick();
  void ButtonStopClick();
  // hotkeys/Dispatch.cpp
  void WMHotKey(forms::TMessage& msg);
  // settings/SettingsFile.cpp
  void FormCreate();
  void 读取配置Click();
  void 保存配置Click();
  void WMSettingsUnread(forms::TMessage& msg);
  // update/UpdatePage.cpp
  void Button2Click();

 protected:
  bool WndProc(forms::TMessage& msg) override;
  void Loaded() override;
};

extern TForm1* Form1;

// The status bar's normal text: the publisher's name and web host.
std::wstring PublisherStatusText();

// The message the notification area's icon sends its events with.
inline constexpr UINT WM_TRAYICON = WM_APP + 2;
