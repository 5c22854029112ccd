// A program whose paste is read from the clipboard by another process, as a
// classic console's is by its console host: one window filled by a multi-line edit
// box; on Ctrl+V (WM_PASTE) the window does not read the clipboard itself but asks
// a helper process it started (itself, with --reader), which reads the text and
// hands it back in WM_COPYDATA, and the window inserts it. The window answers
// messages at once meanwhile.
//   HelperPasteTarget.exe                the helper opens the clipboard with a
//                                        window of its own (message-only)
//   HelperPasteTarget.exe --no-window    the helper opens it naming no window
// The window's caption is "HelperPasteTarget" once the helper is ready. Its counts
// (TargetReport.h): Ctrl+V taken, reads made, reads that found no text, reads asked
// for and not made yet, the helper's process, and live keys that reached it.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "ClipboardTextRead.h"
#include "TargetReport.h"
#include "TargetWindow.h"

namespace {

constexpr wchar_t kCaption[] = L"HelperPasteTarget";
// Thread message to the helper: read the clipboard for the window.
constexpr UINT kReadRequest = WM_APP + 1;
// WM_COPYDATA kinds from the helper.
constexpr ULONG_PTR kHelperReady = 1;
constexpr ULONG_PTR kClipboardText = 2;

HWND window = nullptr;
HWND edit = nullptr;
WNDPROC editProc = nullptr;
DWORD helperThread = 0;
bool helperWithoutWindow = false;

void Add(const wchar_t* name, INT_PTR n) { report::Set(window, name, report::Get(window, name) + n); }

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PASTE) {
    Add(report::kPastes, 1);
    Add(report::kPendingReads, 1);
    PostThreadMessageW(helperThread, kReadRequest, 0, 0);
    return 0;
  }
  return CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
}

void StartHelper() {
  std::wstring exe(MAX_PATH, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
  std::wstring commandLine = L"\"" + exe + L"\" --reader " +
                             std::to_wstring(reinterpret_cast<INT_PTR>(window)) +
                             (helperWithoutWindow ? L" --no-window" : L"");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info) != FALSE) {
    helperThread = info.dwThreadId;
    report::Set(window, report::kReaderProcess, static_cast<INT_PTR>(info.dwProcessId));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (target::FillWith(edit, msg, wParam, lParam)) {
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      edit = target::CreatePasteBox(hwnd, nullptr, &EditProc, &editProc);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data->dwData == kHelperReady) {
        SetWindowTextW(hwnd, kCaption);
      } else if (data->dwData == kClipboardText) {
        const std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
        Add(report::kReads, 1);
        if (text.empty()) {
          Add(report::kEmptyReads, 1);
        } else {
          SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
        }
        Add(report::kPendingReads, -1);
      }
      return TRUE;
    }
    case WM_DESTROY:
      PostThreadMessageW(helperThread, WM_QUIT, 0, 0);
      [[fallthrough]];
    default:
      return target::DefaultProc(hwnd, msg, wParam, lParam);
  }
}

void SendToTarget(HWND target, ULONG_PTR kind, const std::wstring& text) {
  COPYDATASTRUCT data{};
  data.dwData = kind;
  data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(text.data());
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &ignored);
}

// The helper: reads the clipboard whenever the window asks, until the window's
// process ends.
int RunHelper(HWND target, bool withoutWindow, HINSTANCE instance) {
  DWORD targetProcessId = 0;
  GetWindowThreadProcessId(target, &targetProcessId);
  const HANDLE targetProcess = OpenProcess(SYNCHRONIZE, FALSE, targetProcessId);
  HWND own = nullptr;
  if (!withoutWindow) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = instance;
    cls.lpszClassName = L"HelperPasteTargetReader";
    RegisterClassW(&cls);
    own = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  }
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue, before the window may ask
  SendToTarget(target, kHelperReady, L"");
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &targetProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) {
      return 0;
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      if (msg.message == WM_QUIT) {
        return 0;
      }
      if (msg.hwnd == nullptr && msg.message == kReadRequest) {
        SendToTarget(target, kClipboardText, report::ReadClipboardText(own));
      } else {
        DispatchMessageW(&msg);
      }
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  HWND readFor = nullptr;
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--no-window") == 0) {
      helperWithoutWindow = true;
    } else if (wcscmp(args[i], L"--reader") == 0 && i + 1 < count) {
      readFor = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wcstoi64(args[++i], nullptr, 10)));
    }
  }
  LocalFree(static_cast<void*>(args));
  if (readFor != nullptr) {
    return RunHelper(readFor, helperWithoutWindow, instance);
  }

  // Captioned once the helper is ready: the tests find the window by its caption.
  window = target::CreateTopLevel(instance, WindowProc, {.className = kCaption, .caption = L"starting"});
  StartHelper();
  return target::RunInFront(window);
}
