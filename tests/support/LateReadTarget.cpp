// A program that takes a Ctrl+V at once and reads the clipboard later, as a
// browser hands the paste to another process, a Java program to its event thread,
// or a remote-desktop window to the other side: one window filled by a multi-line
// edit box; its WM_PASTE returns at once, and the clipboard is read DELAY ms later
// and the text inserted. The window answers messages (WM_NULL) at once meanwhile.
//   LateReadTarget.exe --delay MS            reads from a timer on the window's thread
//   LateReadTarget.exe --delay MS --thread   reads on a thread of its own, opening the
//                                            clipboard with a message-only window of
//                                            that thread
//   LateReadTarget.exe ... --thread --hand-over MS
//                                            that thread, having let the clipboard
//                                            go, sends the text to the window only
//                                            MS later, as a reading thread that
//                                            loses the processor in between does
//   LateReadTarget.exe ... --shell           stands in for the shell: it has a taskbar
//                                            window (class Shell_TrayWnd) and starts a
//                                            clipboard manager that reads every change
//                                            100 ms late (ClipboardReader.exe --delay
//                                            100 beside it), as the shell starts the
//                                            programs the user runs
// Reads are made in the order of the Ctrl+V, each DELAY ms after its own. Its counts
// (TargetReport.h): Ctrl+V taken, reads made, reads that found no text, reads not
// made yet, and live keys that reached it.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ClipboardTextRead.h"
#include "TargetReport.h"
#include "TargetWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kCaption[] = L"LateReadTarget";

HWND window = nullptr;
HWND edit = nullptr;
WNDPROC editProc = nullptr;
DWORD readDelay = 300;
bool onThread = false;
DWORD handOver = 0;
bool asShell = false;
UINT_PTR nextTimer = 1;

// The reads the thread is to make, by when each is due.
std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<Clock::time_point> due;

void Add(const wchar_t* name, INT_PTR n) { report::Set(window, name, report::Get(window, name) + n); }

// On either thread: one read, its text inserted where the caret is.
void ReadAndInsert(HWND opener) {
  const std::wstring text = report::ReadClipboardText(opener);
  if (onThread && handOver > 0) {
    Sleep(handOver);
  }
  if (!text.empty()) {
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Counted from the window's thread: the two threads never count at once.
  SendMessageW(window, WM_APP, text.empty() ? 1 : 0, 0);
}

void ReaderThread() {
  const HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  for (;;) {
    std::unique_lock lock(queueMutex);
    queueChanged.wait(lock, [] { return !due.empty(); });
    const Clock::time_point when = due.front();
    due.pop_front();
    lock.unlock();
    std::this_thread::sleep_until(when);
    ReadAndInsert(own);
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PASTE) {
    Add(report::kPastes, 1);
    Add(report::kPendingReads, 1);
    if (onThread) {
      {
        const std::lock_guard lock(queueMutex);
        due.push_back(Clock::now() + std::chrono::milliseconds(readDelay));
      }
      queueChanged.notify_one();
    } else {
      // A timer of its own for each Ctrl+V, so none is lost to the next.
      SetTimer(window, nextTimer++, readDelay, nullptr);
    }
    return 0;
  }
  return CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (target::FillWith(edit, msg, wParam, lParam)) {
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      edit = target::CreatePasteBox(hwnd, nullptr, &EditProc, &editProc);
      return 0;
    case WM_TIMER:
      KillTimer(hwnd, wParam);
      ReadAndInsert(hwnd);
      return 0;
    case WM_APP:  // a read was made; wParam: it found no text
      Add(report::kReads, 1);
      Add(report::kEmptyReads, static_cast<INT_PTR>(wParam));
      Add(report::kPendingReads, -1);
      return 0;
    default:
      return target::DefaultProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i) {
    if (wcscmp(args[i], L"--delay") == 0 && i + 1 < count) {
      readDelay = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    } else if (wcscmp(args[i], L"--thread") == 0) {
      onThread = true;
    } else if (wcscmp(args[i], L"--hand-over") == 0 && i + 1 < count) {
      handOver = static_cast<DWORD>(wcstoul(args[++i], nullptr, 10));
    } else if (wcscmp(args[i], L"--shell") == 0) {
      asShell = true;
    }
  }
  LocalFree(static_cast<void*>(args));

  PROCESS_INFORMATION manager{};
  if (asShell) {
    WNDCLASSW taskbar{};
    taskbar.lpfnWndProc = DefWindowProcW;
    taskbar.hInstance = instance;
    taskbar.lpszClassName = L"Shell_TrayWnd";
    RegisterClassW(&taskbar);
    CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance,
                    nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = path;
    command =
        L"\"" + command.substr(0, command.find_last_of(L'\\') + 1) + L"ClipboardReader.exe\" --delay 100";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // It ends with this program, also when this one is killed.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                       &startup, &manager) != FALSE) {
      AssignProcessToJobObject(job, manager.hProcess);
      ResumeThread(manager.hThread);
    }
  }
  window = target::CreateTopLevel(instance, WindowProc, {.className = kCaption, .caption = kCaption});
  if (onThread) {
    std::thread(ReaderThread).detach();
  }
  const int code = target::RunInFront(window);
  if (manager.hProcess != nullptr) {
    TerminateProcess(manager.hProcess, 0);
    CloseHandle(manager.hProcess);
    CloseHandle(manager.hThread);
  }
  return code;
}
