#include "forms/NotifyIcon.h"

#include <windowsx.h>

#include <algorithm>
#include <memory>

#include "forms/SystemWindows.h"

namespace forms {

namespace {

constexpr UINT kIconId = 1;
// The owner's timer that adds the icon after the start.
constexpr UINT_PTR kAddTimer = 0x4E49;
// How long the removal of the icon may keep the program waiting for the shell.
constexpr ULONGLONG kMostAShellCallWaits = 1000;

// Shell_NotifyIconW, from shell32 loaded when the icon is first added, once the
// window has been shown and drawn.
BOOL NotifyShell(DWORD message, NOTIFYICONDATAW* data) {
  using TShellNotifyIcon = BOOL WINAPI(DWORD, PNOTIFYICONDATAW);
  static auto* const notify = ShellFunctionOf<TShellNotifyIcon>("Shell_NotifyIconW");
  return notify != nullptr ? notify(message, data) : FALSE;
}

}  // namespace

NOTIFYICONDATAW TNotifyIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = callbackMessage_;
  data.hIcon = icon_;
  const size_t length = std::min(tip_.size(), std::size(data.szTip) - 1);
  std::copy_n(tip_.begin(), length, data.szTip);
  return data;
}

void TNotifyIcon::Show(HWND owner, UINT callbackMessage) {
  owner_ = owner;
  callbackMessage_ = callbackMessage;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  wanted_ = true;
  // The shell's work for a new icon takes a noticeable part of a start: it is done
  // once the window has been shown and drawn (a timer's message comes after those).
  if (SetTimer(owner_, kAddTimer, USER_TIMER_MINIMUM, nullptr) == 0) {
    LoadPicture();
    Add();
  }
}

void TNotifyIcon::Add() {
  // Version 4's tooltip is the standard one only with NIF_SHOWTIP.
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  // A shell that still has the icon (another program announced it) refuses a
  // second one: the icon is then brought up to date.
  shown_ = NotifyShell(NIM_ADD, &data) != FALSE || NotifyShell(NIM_MODIFY, &data) != FALSE;
  if (shown_) {
    data.uVersion = NOTIFYICON_VERSION_4;
    (void)NotifyShell(NIM_SETVERSION, &data);
  }
}

void TNotifyIcon::Modify(UINT flags) {
  if (shown_) {
    NOTIFYICONDATAW data = Data(flags | NIF_SHOWTIP);
    (void)NotifyShell(NIM_MODIFY, &data);
  }
}

DWORD WINAPI TNotifyIcon::Remove(void* data) {
  const std::unique_ptr<NOTIFYICONDATAW> owned(static_cast<NOTIFYICONDATAW*>(data));
  (void)NotifyShell(NIM_DELETE, owned.get());
  return 0;
}

void TNotifyIcon::Hide() {
  wanted_ = false;
  if (owner_ != nullptr) {
    (void)KillTimer(owner_, kAddTimer);
  }
  if (shown_) {
    shown_ = false;
    // The shell answers in its own time, and the program may be on its way out:
    // the icon is taken away on a thread of its own, waited for a bounded time
    // while this one answers what is sent to it.
    auto data = std::make_unique<NOTIFYICONDATAW>(Data(0));
    const HANDLE thread = CreateThread(nullptr, 0, &TNotifyIcon::Remove, data.get(), 0, nullptr);
    if (thread == nullptr) {
      (void)NotifyShell(NIM_DELETE, data.get());
    } else {
      (void)data.release();
      const ULONGLONG until = GetTickCount64() + kMostAShellCallWaits;
      for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < until ? static_cast<DWORD>(until - now) : 0;
        if (MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE) != WAIT_OBJECT_0 + 1) {
          break;
        }
        MSG msg{};
        (void)PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      }
      (void)CloseHandle(thread);
    }
  }
  if (icon_ != nullptr) {
    (void)DestroyIcon(icon_);
    icon_ = nullptr;
  }
}

void TNotifyIcon::LoadPicture() {
  if (resourceName_ == nullptr || owner_ == nullptr) {
    return;
  }
  // The small icon size follows the dpi; the resource holds an image of each
  // common one, so the picture is drawn, not stretched.
  const int size = GetSystemMetrics(SM_CXSMICON);
  const HICON old = icon_;
  icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), resourceName_, IMAGE_ICON, size, size, 0));
  Modify(NIF_ICON);
  if (old != nullptr) {
    (void)DestroyIcon(old);
  }
}

void TNotifyIcon::SetIcon(const wchar_t* resourceName) {
  if (resourceName_ != resourceName) {
    resourceName_ = resourceName;
    LoadPicture();
  }
}

void TNotifyIcon::SetTip(const std::wstring& tip) {
  if (tip_ != tip) {
    tip_ = tip;
    Modify(NIF_TIP);
  }
}

void TNotifyIcon::ShowMenu(POINT at) {
  if (!OnMenu) {
    return;
  }
  const std::vector<TNotifyMenuItem> items = OnMenu();
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    (void)AppendMenuW(menu, MF_STRING, i + 1, items[i].Caption.c_str());
    if (items[i].Default) {
      (void)SetMenuDefaultItem(menu, static_cast<UINT>(i + 1), FALSE);
    }
  }
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the message after it lets the menu go at once (both as the shell's
  // documentation asks).
  (void)SetForegroundWindow(owner_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const auto chosen = static_cast<size_t>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x,
                       at.y, owner_, nullptr));
  (void)PostMessageW(owner_, WM_NULL, 0, 0);
  (void)DestroyMenu(menu);
  if (chosen >= 1 && chosen <= items.size() && items[chosen - 1].OnClick) {
    items[chosen - 1].OnClick();
  }
}

bool TNotifyIcon::HandleMessage(TMessage& msg) {
  if (owner_ == nullptr) {
    return false;
  }
  if (msg.Msg == callbackMessage_) {
    // Version 4: the event in the low word, the anchor point in wParam.
    const UINT event = LOWORD(msg.LParam);
    if ((event == NIN_SELECT || event == NIN_KEYSELECT) && OnClick) {
      OnClick();
    } else if (event == WM_CONTEXTMENU) {
      ShowMenu({GET_X_LPARAM(msg.WParam), GET_Y_LPARAM(msg.WParam)});
    }
    msg.Result = 0;
    return true;
  }
  if (msg.Msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // The shell has started again with an empty notification area.
    if (wanted_) {
      LoadPicture();
      Add();
    }
    msg.Result = 0;
    return true;
  }
  switch (msg.Msg) {
    case WM_TIMER:
      if (msg.WParam == kAddTimer) {
        (void)KillTimer(owner_, kAddTimer);
        if (wanted_ && !shown_) {
          LoadPicture();
          Add();
        }
        msg.Result = 0;
        return true;
      }
      break;
    case WM_DPICHANGED:
      LoadPicture();
      break;
    case WM_ENDSESSION:
      // The session ends: the process may be ended without its window's destruction.
      if (msg.WParam != FALSE) {
        Hide();
      }
      break;
    case WM_DESTROY:
      Hide();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace forms
