// The floor Moyuan.exe is measured against: the smallest program that does the
// same visible work. One window with the same client area; on its hot key (F4) a
// fixed text goes on the clipboard and Ctrl+V goes into the focused program, with
// the same four key events. No settings, no controls, no C++ library.
//
//   Baseline.exe --hook
// does the same work as the program with its key hold on: a low-level keyboard
// hook that passes every key, on a thread of its own with a message loop, at the
// highest priority, and the Ctrl+V sent from that thread in one SendInput of four
// keys, as the key hold sends the program's. Its hot key is F5, so that it can run
// beside the plain one.
#include <windows.h>

#include <cwchar>

#include "Snippet.h"

namespace {

constexpr int kHotKeyId = 1;
constexpr int kClientWidth = 423;
constexpr int kClientHeight = 278;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// To the hook's thread: send the Ctrl+V.
constexpr UINT kSendCtrlV = WM_APP + 1;

wchar_t Text[bench::kSnippetLength + 1];  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
// The hook's thread; 0 without --hook.
DWORD HookThreadId = 0;      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
bool HookInstalled = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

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

INPUT KeyInput(WORD key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  return input;
}

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The hook's thread: the system calls the hook through this thread's message loop.
// A key sent from here passes the hook on the same thread, without a round trip to
// another one.
DWORD WINAPI HookThread(void* ready) {
  MSG msg{};
  (void)PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, GetModuleHandleW(nullptr), 0);
  HookInstalled = hook != nullptr;
  (void)SetEvent(static_cast<HANDLE>(ready));
  if (hook == nullptr) {
    return 1;
  }
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kSendCtrlV) {
      INPUT keys[] = {KeyInput(VK_CONTROL, 0), KeyInput('V', 0), KeyInput('V', KEYEVENTF_KEYUP),
                      KeyInput(VK_CONTROL, KEYEVENTF_KEYUP)};
      (void)SendInput(4, keys, sizeof(INPUT));
    }
  }
  (void)UnhookWindowsHookEx(hook);
  return 0;
}

bool StartHookThread() {
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    return false;
  }
  const HANDLE thread = CreateThread(nullptr, 0, HookThread, ready, 0, &HookThreadId);
  if (thread != nullptr) {
    (void)WaitForSingleObject(ready, INFINITE);
    (void)CloseHandle(thread);
  }
  (void)CloseHandle(ready);
  // Without its hook this would be a second plain bare window under another name.
  return thread != nullptr && HookInstalled;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_HOTKEY:
      if (wParam == kHotKeyId) {
        CopyTextToClipboard(hwnd);
        if (HookThreadId != 0) {
          (void)PostThreadMessageW(HookThreadId, kSendCtrlV, 0, 0);
        } else {
          KeyEvent(VK_CONTROL, 0);
          KeyEvent('V', 0);
          KeyEvent('V', KEYEVENTF_KEYUP);
          KeyEvent(VK_CONTROL, KEYEVENTF_KEYUP);
        }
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

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR commandLine, int /*show*/) {
  const bool hooked = std::wcsstr(commandLine, L"--hook") != nullptr;
  if (hooked && !StartHookThread()) {
    return 1;
  }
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
  const int functionKey = hooked ? bench::kHookedBaselineFunctionKey : bench::kBaselineFunctionKey;
  (void)RegisterHotKey(window, kHotKeyId, 0, static_cast<UINT>(VK_F1 + functionKey - 1));
  (void)ShowWindow(window, SW_SHOWNORMAL);
  (void)UpdateWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    (void)TranslateMessage(&msg);
    (void)DispatchMessageW(&msg);
  }
  if (HookThreadId != 0) {
    (void)PostThreadMessageW(HookThreadId, WM_QUIT, 0, 0);
  }
  return 0;
}
