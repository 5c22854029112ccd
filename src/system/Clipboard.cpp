#include "system/Clipboard.h"

#include <cstring>

#include "forms/SystemWindows.h"
#include "forms/WindowProc.h"

namespace sys {

using forms::CreateMessageWindow;
using forms::ProcessOf;
using forms::RouteToObject;

namespace {

constexpr wchar_t kOwnerClass[] = L"FormsClipboardText";
// How long Keep tries a clipboard that another program holds open.
constexpr DWORD kKeepBoundMs = 200;
// Posted to the owner's window after a read, so that OnRead runs once the
// reader has its data, outside the reader's call.
constexpr UINT kReadMessage = WM_APP + 0x3C1;
// Posted after another program emptied the clipboard.
constexpr UINT kLostMessage = WM_APP + 0x3C2;
// Posted by the watcher when the program that had the clipboard open has let it go.
constexpr UINT kClosedMessage = WM_APP + 0x3C4;
// Posted by the watcher when another program has opened the clipboard; wParam: its process.
constexpr UINT kOpenedMessage = WM_APP + 0x3C5;

// Puts a copy of `bytes` on the open clipboard in `format`.
void PutData(UINT format, const void* bytes, size_t size) {
  if (format == 0) {
    return;
  }
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) {
    return;
  }
  if (void* data = GlobalLock(memory)) {
    std::memcpy(data, bytes, size);
    (void)GlobalUnlock(memory);
    if (SetClipboardData(format, memory) != nullptr) {
      return;
    }
  }
  (void)GlobalFree(memory);
}

// The marks that keep a text out of clipboard histories: Windows' own history and
// cloud clipboard read the first three, many clipboard tools the fourth, and
// clipboard managers on X11 the last (Wine hands every registered format to the X
// clipboard under its own name).
// Registered once: a registration is a call to the system that a paste waits for.
void PutMarks() {
  static const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  static const UINT cloud = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
  static const UINT viewerIgnore = RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
  static const UINT passwordHint = RegisterClipboardFormatW(L"x-kde-passwordManagerHint");
  const DWORD no = 0;
  const char secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
  PutData(exclude, &no, sizeof(no));
  PutData(history, &no, sizeof(no));
  PutData(cloud, &no, sizeof(no));
  PutData(viewerIgnore, &no, sizeof(no));
  PutData(passwordHint, secret, sizeof(secret));
}

}  // namespace

TClipboardText::~TClipboardText() {
  if (watcher_.Joinable()) {
    ending_ = true;
    (void)SetEvent(wake_);
    watcher_.Join();
    (void)CloseHandle(wake_);
  }
  if (handle_ != nullptr) {
    // The system asks the owner for everything owed (WM_RENDERALLFORMATS) as its
    // window goes.
    (void)DestroyWindow(handle_);
  }
}

HWND TClipboardText::Handle() {
  if (handle_ != nullptr) {
    return handle_;
  }
  // A message-only window: it is never shown and takes no part in broadcasts.
  handle_ = CreateMessageWindow(kOwnerClass, StaticWndProc, this);
  return handle_;
}

bool TClipboardText::Place(const std::wstring& text) {
  const HWND owner = Handle();
  if (owner == nullptr || OpenClipboard(owner) == FALSE) {
    return false;
  }
  // Emptying makes this window the owner; a text of ours still owed is forgotten.
  placing_ = true;
  (void)EmptyClipboard();
  placing_ = false;
  text_ = text;
  owed_ = true;
  read_ = false;
  (void)SetClipboardData(CF_UNICODETEXT, nullptr);
  PutMarks();
  // Without it the system takes the keyboard language of this moment, and ANSI
  // readers of a Chinese text typed under an English keyboard get question marks.
  const LCID locale = GetSystemDefaultLCID();
  PutData(CF_LOCALE, &locale, sizeof(locale));
  (void)CloseClipboard();
  return true;
}

void TClipboardText::Watch(bool on) {
  if (!on) {
    watching_ = false;
    return;
  }
  const HWND owner = Handle();
  if (owner == nullptr) {
    return;
  }
  lastOpened_ = 0;
  heldNow_ = false;
  watching_ = true;
  if (!watcher_.Joinable()) {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) {
      watching_ = false;
      return;
    }
    if (!watcher_.Start([this, owner] { WatchLoop(owner); })) {
      (void)CloseHandle(wake_);
      watching_ = false;
      return;
    }
  }
  (void)SetEvent(wake_);
}

void TClipboardText::WatchLoop(HWND owner) {
  HWND last = nullptr;
  while (!ending_) {
    if (!watching_) {
      last = nullptr;
      (void)WaitForSingleObject(wake_, INFINITE);
      continue;
    }
    const HWND open = GetOpenClipboardWindow();
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const bool held = open != nullptr && open != owner;
    heldNow_ = held;
    if (held) {
      lastOpened_ = now;
      if (open != last) {
        (void)PostMessageW(owner, kOpenedMessage, ProcessOf(open), 0);
      }
    } else if (open == nullptr && last != nullptr && last != owner) {
      (void)PostMessageW(owner, kClosedMessage, 0, 0);
    }
    last = open;
    Sleep(1);
  }
}

std::chrono::milliseconds TClipboardText::SinceOpened() const {
  const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(lastOpened_.load())};
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
}

bool TClipboardText::Free() {
  const HWND owner = Handle();
  if (owner == nullptr || OpenClipboard(owner) == FALSE) {
    return false;
  }
  (void)CloseClipboard();
  return true;
}

void TClipboardText::Keep() {
  MayRender = nullptr;
  OnRead = nullptr;
  const DWORD start = GetTickCount();
  while (owed_ && handle_ != nullptr) {
    // A reader that asked has the clipboard open and waits for this thread.
    MSG msg{};
    (void)PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (!owed_) {
      return;
    }
    if (OpenClipboard(handle_) != FALSE) {
      if (GetClipboardOwner() == handle_) {
        Render();
      }
      (void)CloseClipboard();
      return;
    }
    if (GetTickCount() - start >= kKeepBoundMs) {
      return;
    }
    Sleep(5);
  }
}

void TClipboardText::Render() {
  if (!owed_) {
    return;
  }
  owed_ = false;
  const size_t bytes = (text_.size() + 1) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) {
    return;
  }
  if (void* data = GlobalLock(memory)) {
    std::memcpy(data, text_.c_str(), bytes);
    (void)GlobalUnlock(memory);
    // From here on the system owns the memory.
    if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) {
      return;
    }
  }
  (void)GlobalFree(memory);
}

LRESULT TClipboardText::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_RENDERFORMAT:
      if (wParam == CF_UNICODETEXT && owed_) {
        // The reader has the clipboard open and waits for this answer.
        readWith_ = GetOpenClipboardWindow();
        const DWORD reader = ProcessOf(readWith_);
        const bool render = !MayRender || MayRender(reader);
        if (render) {
          Render();
          read_ = true;
        }
        // The reader goes on with its paste from here.
        (void)ReplyMessage(0);
        (void)PostMessageW(handle_, kReadMessage, reader, render ? 1 : 0);
      }
      return 0;
    case WM_RENDERALLFORMATS:
      if (owed_ && OpenClipboard(handle_) != FALSE) {
        if (GetClipboardOwner() == handle_) {
          Render();
        }
        (void)CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      // Another program, or this owner placing a new text, emptied the clipboard.
      owed_ = false;
      if (!placing_) {
        (void)PostMessageW(handle_, kLostMessage, 0, 0);
      }
      return 0;
    case kClosedMessage:
      if (OnClosed && watching_) {
        OnClosed();
      }
      return 0;
    case kOpenedMessage:
      if (OnOpened && watching_) {
        OnOpened(static_cast<DWORD>(wParam));
      }
      return 0;
    case kLostMessage:
      if (OnLost) {
        OnLost();
      }
      return 0;
    case kReadMessage:
      if (OnRead) {
        OnRead(static_cast<DWORD>(wParam), lParam != 0);
      }
      return 0;
    default:
      return DefWindowProcW(handle_, msg, wParam, lParam);
  }
}

LRESULT CALLBACK TClipboardText::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TClipboardText::handle_, &TClipboardText::Dispatch);
}

}  // namespace sys
