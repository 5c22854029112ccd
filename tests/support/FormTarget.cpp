// A form the tests fill with live keys and Tab: one window with three single-line
// edit fields (control ids 1, 2, 3). Tab and Shift+Tab move between them as in a
// dialog, selecting the field's text; the focus starts in the first field and
// comes back to the field that had it whenever the window is activated again.
//   FormTarget.exe                 every field pastes at once
//   FormTarget.exe --slow MS       each field takes MS milliseconds before it reads
//                                  the clipboard, as a busy web form may
// Sending the window kResetMessage (WM_APP) empties the fields and puts the focus
// in the first one: a fresh form, without starting the program again.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "TargetReport.h"
#include "TargetWindow.h"

namespace {

constexpr UINT kResetMessage = WM_APP;
constexpr int kFields = 3;

HWND fields[kFields] = {};
WNDPROC editProcs[kFields] = {};
HWND lastFocus = nullptr;
DWORD pasteDelay = 0;

int FieldIndex(HWND hwnd) {
  for (int i = 0; i < kFields; ++i) {
    if (fields[i] == hwnd) {
      return i;
    }
  }
  return -1;
}

LRESULT CALLBACK FieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int index = FieldIndex(hwnd);
  if (msg == WM_PASTE) {
    Sleep(pasteDelay);
  } else if (msg == WM_SETFOCUS) {
    lastFocus = hwnd;
  }
  return CallWindowProcW(editProcs[index], hwnd, msg, wParam, lParam);
}

void ReadArguments() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--slow") == 0 && i + 1 < count) {
      pasteDelay = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    }
  }
  LocalFree(static_cast<void*>(args));
}

// Moves the focus to the next (or previous) field, selecting its text, as a
// dialog does on Tab.
void Tab(HWND field, bool back) {
  const int index = FieldIndex(field);
  const HWND next = fields[(index + (back ? kFields - 1 : 1)) % kFields];
  SetFocus(next);
  SendMessageW(next, EM_SETSEL, 0, -1);
}

// For the message loop: Tab is taken there, before the field sees it, as a
// dialog's message loop does. True when `msg` was one of its messages.
bool TakeTab(const MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && FieldIndex(msg.hwnd) >= 0) {
    Tab(msg.hwnd, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
  }
  return (msg.message == WM_KEYUP || msg.message == WM_CHAR) && msg.wParam == VK_TAB &&
         FieldIndex(msg.hwnd) >= 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (target::KeepFocusOn(lastFocus, msg, wParam)) {
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      for (int i = 0; i < kFields; ++i) {
        fields[i] =
            CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10 + 40 * i, 380, 28,
                            hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), nullptr, nullptr);
        editProcs[i] = target::TakeOver(fields[i], &FieldProc);
      }
      lastFocus = fields[0];
      return 0;
    case kResetMessage:
      for (const HWND field : fields) {
        SetWindowTextW(field, L"");
      }
      lastFocus = fields[0];
      if (GetActiveWindow() == hwnd) {
        SetFocus(fields[0]);
      }
      return 1;
    default:
      return target::DefaultProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  ReadArguments();
  const HWND window = target::CreateTopLevel(instance, WindowProc,
                                             {.className = L"FormTarget",
                                              .caption = L"FormTarget",
                                              .x = 40,
                                              .y = 40,
                                              .height = 180,
                                              .background = COLOR_BTNFACE});
  return target::RunInFront(window, &TakeTab);
}
