// Opens the clipboard for a moment after every change and reads no text, as the
// shell's drop-target code does (explorer.exe, about 20 ms a change), and the
// clipboard of a remote desktop or a data-loss-prevention tool: a window of its
// own listens for changes, opens the clipboard with that window, looks at which
// formats it holds, waits, and closes it again.
//   ClipboardGlance.exe              holds the clipboard 25 ms after each change
//   ClipboardGlance.exe --hold MS    holds it MS milliseconds
// Its hidden window's title counts its looks: "glanced N".
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "ClipboardTextRead.h"

namespace {

DWORD holdMs = 25;
int glances = 0;

void Glance(HWND window) {
  if (!report::OpenClipboardSoon(window)) {
    return;
  }
  // What a drop target looks at: whether text is there, not the text.
  (void)IsClipboardFormatAvailable(CF_UNICODETEXT);
  (void)CountClipboardFormats();
  Sleep(holdMs);
  CloseClipboard();
  ++glances;
  const std::wstring title = L"glanced " + std::to_wstring(glances);
  SetWindowTextW(window, title.c_str());
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      AddClipboardFormatListener(hwnd);
      return 0;
    case WM_CLIPBOARDUPDATE:
      Glance(hwnd);
      return 0;
    case WM_DESTROY:
      RemoveClipboardFormatListener(hwnd);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--hold") == 0 && i + 1 < count) {
      holdMs = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    }
  }
  LocalFree(static_cast<void*>(args));

  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = L"ClipboardGlance";
  RegisterClassW(&cls);
  // Hidden, as the shell's windows that look at the clipboard are.
  CreateWindowExW(0, L"ClipboardGlance", L"glanced 0", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                  instance, nullptr);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  return 0;
}
