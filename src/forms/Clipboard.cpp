#include "forms/Clipboard.h"

#include <cstring>

#include "forms/WindowProc.h"

namespace forms {

namespace {

constexpr wchar_t kOwnerClass[] = L"FormsClipboardText";
// Posted to the owner's window after a first read, so that OnRead runs once the
// reader has its data, outside the reader's call.
constexpr UINT kReadMessage = WM_APP + 0x3C1;

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  if (window != nullptr) {
    (void)GetWindowThreadProcessId(window, &process);
  }
  return process;
}

}  // namespace

TClipboardText::~TClipboardText() {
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
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = StaticWndProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kOwnerClass;
    return RegisterClassExW(&cls) != 0;
  }();
  (void)registered;
  // A message-only window: it is never shown and takes no part in broadcasts.
  handle_ = CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
  return handle_;
}

bool TClipboardText::Place(const std::wstring& text) {
  const HWND owner = Handle();
  if (owner == nullptr || OpenClipboard(owner) == FALSE) {
    return false;
  }
  // Emptying makes this window the owner; a text of ours still owed is forgotten
  // (WM_DESTROYCLIPBOARD).
  (void)EmptyClipboard();
  text_ = text;
  owed_ = true;
  (void)SetClipboardData(CF_UNICODETEXT, nullptr);
  (void)CloseClipboard();
  return true;
}

bool TClipboardText::Free() {
  const HWND owner = Handle();
  if (owner == nullptr || OpenClipboard(owner) == FALSE) {
    return false;
  }
  (void)CloseClipboard();
  return true;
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
        const DWORD reader = ProcessOf(GetOpenClipboardWindow());
        Render();
        (void)PostMessageW(handle_, kReadMessage, reader, 0);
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
      // Another program (or this owner placing a new text) emptied the clipboard.
      owed_ = false;
      return 0;
    case kReadMessage:
      if (OnRead) {
        OnRead(static_cast<DWORD>(wParam));
      }
      return 0;
    default:
      return DefWindowProcW(handle_, msg, wParam, lParam);
  }
}

LRESULT CALLBACK TClipboardText::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TClipboardText::handle_, &TClipboardText::Dispatch);
}

}  // namespace forms
