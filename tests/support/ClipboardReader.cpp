// Reads the clipboard's text at every change, as a clipboard manager or the
// system's clipboard history does, and throws it away.
#include <windows.h>

namespace {

void ReadText(HWND window) {
  // The program that changed the clipboard may still hold it for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(window) != FALSE) {
      if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (GlobalLock(data) != nullptr) {
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
      return;
    }
    Sleep(1);
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      AddClipboardFormatListener(hwnd);
      return 0;
    case WM_CLIPBOARDUPDATE:
      ReadText(hwnd);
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
  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = L"ClipboardReader";
  RegisterClassW(&cls);
  // Hidden, like a clipboard manager sitting in the notification area.
  CreateWindowExW(0, L"ClipboardReader", L"ClipboardReader", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                  nullptr, instance, nullptr);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  return 0;
}
