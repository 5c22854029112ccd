// A program whose window in front holds a child window of another process, as a
// WebView2 app holds the browser runtime's windows: the top-level window (the
// frame) belongs to the process the tests start; the multi-line edit box that
// fills it, has the keyboard focus and takes the paste is made by a second
// process (itself, with --content), which the frame started. The content process
// attaches its input to the frame's thread, as the system does for a child window
// of another process, so the focus and the keys reach the edit box; the edit box
// reads the clipboard itself, from the content process.
// The frame's caption is "ForeignChildTarget" once the edit box is there. Counts
// (TargetReport.h): on the frame, the content process and the live keys that
// reached the frame's process; on the edit box, the Ctrl+V it took, its reads of
// the clipboard, those that found no text, and the live keys that reached the
// content process.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "TargetReport.h"
#include "TargetWindow.h"

namespace {

constexpr wchar_t kCaption[] = L"ForeignChildTarget";
// Sent by the content process to the frame: its edit box is there (lParam).
constexpr UINT kContentReady = WM_APP + 1;

HWND frame = nullptr;
HWND edit = nullptr;
WNDPROC editProc = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (target::FillWith(edit, msg, wParam, lParam)) {
    return 0;
  }
  switch (msg) {
    case kContentReady: {
      edit = reinterpret_cast<HWND>(lParam);
      RECT client{};
      GetClientRect(hwnd, &client);
      MoveWindow(edit, 0, 0, client.right, client.bottom, TRUE);
      if (GetActiveWindow() == hwnd) {
        SetFocus(edit);
      }
      SetWindowTextW(hwnd, kCaption);
      return 0;
    }
    default:
      return target::DefaultProc(hwnd, msg, wParam, lParam);
  }
}

void Add(HWND hwnd, const wchar_t* name, INT_PTR n) { report::Set(hwnd, name, report::Get(hwnd, name) + n); }

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PASTE) {
    // The edit box reads the clipboard itself, within its WM_PASTE.
    Add(hwnd, report::kPastes, 1);
    const int before = GetWindowTextLengthW(hwnd);
    const LRESULT result = CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
    Add(hwnd, report::kReads, 1);
    Add(hwnd, report::kEmptyReads, GetWindowTextLengthW(hwnd) == before ? 1 : 0);
    return result;
  }
  if (msg == WM_NCDESTROY) {
    report::RemoveAll(hwnd);
  }
  return CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
}

void StartContent() {
  std::wstring exe(MAX_PATH, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
  std::wstring commandLine =
      L"\"" + exe + L"\" --content " + std::to_wstring(reinterpret_cast<INT_PTR>(frame));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info) != FALSE) {
    report::Set(frame, report::kReaderProcess, static_cast<INT_PTR>(info.dwProcessId));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// The content process: makes the edit box inside the frame and serves it until the
// frame's process ends.
int RunContent(HWND parent, HINSTANCE instance) {
  DWORD frameProcessId = 0;
  const DWORD frameThread = GetWindowThreadProcessId(parent, &frameProcessId);
  const HANDLE frameProcess = OpenProcess(SYNCHRONIZE, FALSE, frameProcessId);
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue, before attaching it
  AttachThreadInput(GetCurrentThreadId(), frameThread, TRUE);
  edit = target::CreatePasteBox(parent, instance, &EditProc, &editProc);
  if (edit == nullptr) {
    return 1;
  }
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(parent, kContentReady, 0, reinterpret_cast<LPARAM>(edit), SMTO_NORMAL, 5000, &ignored);
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &frameProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) {
      return 0;
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      if (msg.message == WM_QUIT) {
        return 0;
      }
      report::NoteMessage(msg, edit);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  HWND contentOf = nullptr;
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--content") == 0 && i + 1 < count) {
      contentOf = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wcstoi64(args[++i], nullptr, 10)));
    }
  }
  LocalFree(static_cast<void*>(args));
  if (contentOf != nullptr) {
    return RunContent(contentOf, instance);
  }

  // Captioned once the edit box is there: the tests find the window by its caption.
  frame = target::CreateTopLevel(instance, FrameProc,
                                 {.className = kCaption,
                                  .caption = L"starting",
                                  .style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN});
  StartContent();
  return target::RunInFront(frame);
}
