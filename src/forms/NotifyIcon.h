// An icon in the notification area for one window: its picture, its tooltip, a
// click and a menu, in version 4 of the shell's protocol (the icon can be reached
// and used with the keyboard: Win+B, the arrows, Enter, the menu key). The owner's
// window procedure hands every message to HandleMessage first.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/Form.h"

namespace forms {

struct TNotifyMenuItem {
  std::wstring Caption;
  std::function<void()> OnClick;
  bool Default = false;  // drawn bold: what a click on the icon does
};

class TNotifyIcon {
 public:
  TNotifyIcon() = default;
  ~TNotifyIcon() { Hide(); }
  TNotifyIcon(const TNotifyIcon&) = delete;
  TNotifyIcon& operator=(const TNotifyIcon&) = delete;

  // Puts the icon in the notification area for `owner`, whose window gets the
  // icon's events as `callbackMessage`; the icon stays until Hide or the window's
  // destruction, and comes back when the shell starts again.
  void Show(HWND owner, UINT callbackMessage);
  void Hide();

  // The icon resource of the executable to show, drawn at the small icon size of
  // the dpi in force.
  void SetIcon(const wchar_t* resourceName);
  // At most 127 characters are shown; lines are separated by '\n'.
  void SetTip(const std::wstring& tip);

  // A click on the icon, or Enter or the space bar on it.
  std::function<void()> OnClick;
  // The items of the menu, asked for each time it opens (a right click or the menu key).
  std::function<std::vector<TNotifyMenuItem>()> OnMenu;

  // Returns true when the message was the icon's alone, with msg.Result set.
  bool HandleMessage(TMessage& msg);

 private:
  void Add();
  void Modify(UINT flags);
  void LoadPicture();
  void ShowMenu(POINT at);
  static DWORD WINAPI Remove(void* data);
  [[nodiscard]] NOTIFYICONDATAW Data(UINT flags) const;

  HWND owner_ = nullptr;
  UINT callbackMessage_ = 0;
  UINT taskbarCreated_ = 0;
  bool wanted_ = false;  // from Show to Hide
  bool shown_ = false;   // the shell has it
  const wchar_t* resourceName_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tip_;
};

}  // namespace forms
