// The floor Moyuan.exe is measured against: the smallest program that does the
// same visible work. One window with the same client area; on its hot key (F4) a
// fixed text goes on the clipboard and Ctrl+V goes into the focused program, with
// the same four key events. No settings, no controls, no C++ library.
#include <windows.h>

#include "Snippet.h"

namespace {

constexpr int kHotKeyId = 1;
constexpr int kClientWidth = 423;
constexpr int kClientHeight = 278;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

wchar_t Text[bench::kSnippetLength + 1];  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void CopyTextToClipboard(HWND owner) {
  if (OpenClipboard(owner) == FALSE) {
    return;
  }
  (void)EmptyClipboard();
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(Text));
  if (block != nullptr) {
    void* data = GlobalLock(block);
    if (data != nullptr) {
      CopyMemory(data, Text, sizeof(Text));
      (void)GlobalUnlock(block);
    }
    // The clipboard owns the block once it is set.
    if (data == nullptr || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
      (void)GlobalFree(block);
    }
  }
  (void)CloseClipboard();
}

void KeyEvent(BYTE key, DWORD flags) {
  keybd_event(key, static_cast<BYTE>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)), flags, 0);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_HOTKEY:
      if (wParam == kHotKeyId) {
        CopyTextToClipboard(hwnd);
        KeyEvent(VK_CONTROL, 0);
        KeyEvent('V', 0);
        KeyEvent('V', KEYEVENTF_KEYUP);
        KeyEvent(VK_CONTROL, KEYEVENTF_KEYUP);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  for (int i = 0; i < bench::kSnippetLength; ++i) {
    Text[i] = bench::SnippetChar(bench::kPastedSlot, i);
  }
  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = L"MoyuanBaseline";
  (void)RegisterClassW(&cls);
  RECT rect{0, 0, kClientWidth, kClientHeight};
  (void)AdjustWindowRect(&rect, kStyle, FALSE);
  const HWND window =
      CreateWindowW(L"MoyuanBaseline", L"Baseline", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    return 1;
  }
  (void)RegisterHotKey(window, kHotKeyId, 0, VK_F1 + bench::kBaselineFunctionKey - 1);
  (void)ShowWindow(window, SW_SHOWNORMAL);
  (void)UpdateWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    (void)TranslateMessage(&msg);
    (void)DispatchMessageW(&msg);
  }
  return 0;
}
