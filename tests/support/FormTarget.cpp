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

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      for (int i = 0; i < kFields; ++i) {
        fields[i] =
            CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10 + 40 * i, 380, 28,
                            hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), nullptr, nullptr);
        SendMessageW(fields[i], EM_SETLIMITTEXT, 0, 0);
        editProcs[i] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(fields[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FieldProc)));
      }
      lastFocus = fields[0];
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(lastFocus);
      }
      return 0;
    case WM_SETFOCUS:
      SetFocus(lastFocus);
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
    case WM_DESTROY:
      report::RemoveAll(hwnd);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  ReadArguments();
  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = L"FormTarget";
  RegisterClassW(&cls);
  const HWND window = CreateWindowExW(0, L"FormTarget", L"FormTarget", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                      40, 420, 180, nullptr, nullptr, instance, nullptr);
  SetForegroundWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    report::NoteMessage(msg, window);
    // Tab is taken here, before the field sees it, as a dialog's message loop does.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && FieldIndex(msg.hwnd) >= 0) {
      Tab(msg.hwnd, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      continue;
    }
    if ((msg.message == WM_KEYUP || msg.message == WM_CHAR) && msg.wParam == VK_TAB &&
        FieldIndex(msg.hwnd) >= 0) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
