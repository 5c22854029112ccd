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
#include "TargetWindow.h"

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
  if (target::FillWith(edit, msg, wParam, lParam)) {
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      edit = target::CreatePasteBox(hwnd, nullptr, &EditProc, &editProc);
      return 0;
    default:
      return target::DefaultProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  ReadArguments();
  const HWND window =
      target::CreateTopLevel(instance, WindowProc, {.className = L"PasteTarget", .caption = L"PasteTarget"});
  return target::RunInFront(window);
}
