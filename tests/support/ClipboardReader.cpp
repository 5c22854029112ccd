// Reads the clipboard's text at every change, as a clipboard manager or the
// system's clipboard history does, and throws it away.
//   ClipboardReader.exe                      reads at once, opening the clipboard
//                                            with its window
//   ClipboardReader.exe --delay MS           reads MS milliseconds after each change
//                                            (its message loop goes on meanwhile)
//   ClipboardReader.exe --no-window          opens the clipboard naming no window
//   ClipboardReader.exe --honour-exclusion   reads nothing marked to be kept out of
//                                            clipboard history, as Ditto does
//   ClipboardReader.exe --insist MS          asks again MS milliseconds later when
//                                            it was given no text, five times at most
//                                            for one text (as Wine's bridge does for
//                                            a clipboard manager on X)
//   ClipboardReader.exe --put TEXT           puts TEXT on the clipboard and exits
//                                            (0 when it is there)
// The options that read may be combined. Its hidden window's title counts what it
// did: "read N skipped M".
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "ClipboardTextRead.h"

namespace {

constexpr UINT_PTR kFirstTimer = 1;
// Far above the timers of the changes.
constexpr UINT_PTR kInsistTimer = 0x7FFF;

DWORD readDelay = 0;
bool namesNoWindow = false;
bool honoursExclusion = false;
DWORD insistAfter = 0;
constexpr int kMostAsks = 5;
int asksLeft = 0;  // for the text on the clipboard
UINT exclusionFormat = 0;
int reads = 0;
int skipped = 0;
UINT_PTR nextTimer = kFirstTimer;

void ShowCounts(HWND window) {
  const std::wstring title = L"read " + std::to_wstring(reads) + L" skipped " + std::to_wstring(skipped);
  SetWindowTextW(window, title.c_str());
}

void ReadText(HWND window) {
  if (honoursExclusion && IsClipboardFormatAvailable(exclusionFormat) != FALSE) {
    ++skipped;
    ShowCounts(window);
    return;
  }
  if (!report::OpenClipboardSoon(namesNoWindow ? nullptr : window)) {
    return;
  }
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data != nullptr && GlobalLock(data) != nullptr) {
    GlobalUnlock(data);
  }
  if (data == nullptr && insistAfter > 0 && asksLeft > 0 &&
      IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE) {
    --asksLeft;
    SetTimer(window, kInsistTimer, insistAfter, nullptr);
  }
  CloseClipboard();
  ++reads;
  ShowCounts(window);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      AddClipboardFormatListener(hwnd);
      return 0;
    case WM_CLIPBOARDUPDATE:
      asksLeft = kMostAsks;
      if (readDelay == 0) {
        ReadText(hwnd);
      } else {
        // A timer of its own for each change, so none is lost to the next.
        SetTimer(hwnd, nextTimer++, readDelay, nullptr);
      }
      return 0;
    case WM_TIMER:
      KillTimer(hwnd, wParam);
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

bool Put(const std::wstring& text) {
  bool opened = false;
  for (int attempt = 0; attempt < 500 && !opened; ++attempt) {
    opened = OpenClipboard(nullptr) != FALSE;
    if (!opened) {
      Sleep(10);
    }
  }
  if (!opened) {
    return false;
  }
  bool placed = false;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!placed) {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
  return placed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  const wchar_t* put = nullptr;
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--delay") == 0 && i + 1 < count) {
      readDelay = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    } else if (wcscmp(args[i], L"--no-window") == 0) {
      namesNoWindow = true;
    } else if (wcscmp(args[i], L"--insist") == 0 && i + 1 < count) {
      insistAfter = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    } else if (wcscmp(args[i], L"--honour-exclusion") == 0) {
      honoursExclusion = true;
    } else if (wcscmp(args[i], L"--put") == 0 && i + 1 < count) {
      put = args[++i];
    }
  }
  if (put != nullptr) {
    const bool placed = Put(put);
    LocalFree(static_cast<void*>(args));
    return placed ? 0 : 1;
  }
  LocalFree(static_cast<void*>(args));
  exclusionFormat = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");

  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = L"ClipboardReader";
  RegisterClassW(&cls);
  // Hidden, like a clipboard manager sitting in the notification area.
  CreateWindowExW(0, L"ClipboardReader", L"read 0 skipped 0", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                  nullptr, instance, nullptr);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  return 0;
}
