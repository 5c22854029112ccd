// The program the tests paste into: one window filled by a multi-line edit box
// that has the keyboard focus whenever the window is active.
//   PasteTarget.exe                 pastes at once
//   PasteTarget.exe --slow MS       takes MS milliseconds before it reads the
//                                   clipboard, as a large editor or a chat client may;
//                                   its title says "pasting" meanwhile
//   PasteTarget.exe --no-paste      ignores Ctrl+V and never reads the clipboard;
//                                   its title says "ignored Ctrl+V" once it got one
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "TargetReport.h"

namespace {

HWND edit = nullptr;
WNDPROC editProc = nullptr;
DWORD pasteDelay = 0;
bool pastes = true;

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PASTE) {
    if (!pastes) {
      SetWindowTextW(GetParent(hwnd), L"ignored Ctrl+V");
      return 0;
    }
    if (pasteDelay > 0) {
      SetWindowTextW(GetParent(hwnd), L"pasting");
      Sleep(pasteDelay);
      const LRESULT result = CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
      SetWindowTextW(GetParent(hwnd), L"PasteTarget");
      return result;
    }
  }
  return CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
}

void ReadArguments() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--slow") == 0 && i + 1 < count) {
      pasteDelay = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    } else if (wcscmp(args[i], L"--no-paste") == 0) {
      pastes = false;
    }
  }
  LocalFree(static_cast<void*>(args));
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      edit =
          CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                          0, 0, 400, 300, hwnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
      SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
      editProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
      return 0;
    case WM_SIZE:
      MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(edit);
      }
      return 0;
    case WM_SETFOCUS:
      SetFocus(edit);
      return 0;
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
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cls.lpszClassName = L"PasteTarget";
  RegisterClassW(&cls);
  const HWND window = CreateWindowExW(0, L"PasteTarget", L"PasteTarget", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                      20, 420, 320, nullptr, nullptr, instance, nullptr);
  SetForegroundWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    report::NoteMessage(msg, window);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
