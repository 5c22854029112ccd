#include "Keyboard.h"

#include <stdexcept>
#include <vector>

#include "TargetReport.h"

namespace test {

namespace {

INPUT KeyInput(WORD key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  return input;
}

}  // namespace

void PressKey(WORD key, std::initializer_list<WORD> modifiers) {
  std::vector<INPUT> inputs;
  for (const WORD m : modifiers) {
    inputs.push_back(KeyInput(m, 0));
  }
  inputs.push_back(KeyInput(key, 0));
  inputs.push_back(KeyInput(key, KEYEVENTF_KEYUP));
  // Modifiers come up in reverse, so Ctrl and Shift around V give Ctrl down, Shift down, V down, V
  // up, Shift up, Ctrl up.
  for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) {
    inputs.push_back(KeyInput(*m, KEYEVENTF_KEYUP));
  }
  // One call for the whole chord keeps other input from slipping in between its events.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void KeyDown(WORD key) {
  INPUT input = KeyInput(key, 0);
  SendInput(1, &input, sizeof(INPUT));
}

void KeyUp(WORD key) {
  INPUT input = KeyInput(key, KEYEVENTF_KEYUP);
  SendInput(1, &input, sizeof(INPUT));
}

void ClickAt(POINT point) {
  // Absolute coordinates run from 0 to 65535 across the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    // Dividing by width - 1 maps the last pixel to the end of the range: at width 1920, x = 1919
    // gives 65535 and x = 960 gives 32785.
    input.mi.dx = MulDiv(point.x, 65535, width - 1);
    input.mi.dy = MulDiv(point.y, 65535, height - 1);
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(3, inputs, sizeof(INPUT));
}

bool KeyIsDown(WORD key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

bool BringToFront(HWND window) {
  const bool front = WaitUntil([&] {
    SetForegroundWindow(window);
    return GetForegroundWindow() == window;
  });
  if (front) {
    SettleKeyState(window);
  }
  return front;
}

void SettleKeyState(HWND window) {
  // Whichever Wine window the X server gives the focus or the pointer (the
  // window, the one under the pointer, Wine's desktop), its thread resets the
  // key state shared by all. Each thread handles what it is sent in order: after
  // two round trips it has done what it was asked before (taking the focus, say)
  // and gone back to waiting, which flushes its requests to the X server. A read
  // of the screen waits for the X server; the second one is asked only once the
  // server has been through every request it had at the first (this process's
  // own moves of the pointer too, on another connection), and so has sent the
  // focus, crossing and keymap events they cause. Before a thread waits again it
  // reads the X events at hand, so two more round trips have it past the reset.
  POINT pointer{};
  std::vector<HWND> windows{window, GetDesktopWindow()};
  if (GetCursorPos(&pointer) != FALSE) {
    if (const HWND under = GetAncestor(WindowFromPoint(pointer), GA_ROOT)) {
      windows.push_back(under);
    }
  }
  const auto pingAll = [&windows] {
    for (int round = 0; round < 2; ++round) {
      for (const HWND w : windows) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 2000, &ignored);
      }
    }
  };
  pingAll();
  if (HDC screen = GetDC(nullptr)) {
    GetPixel(screen, 0, 0);
    GetPixel(screen, 0, 0);
    ReleaseDC(nullptr, screen);
  }
  pingAll();
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  // GetFocus would see only the caller's own input queue. If this call fails, the zeroed info
  // makes the result null.
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

PasteTarget::PasteTarget(const std::wstring& arguments) {
  window_ = StartHelper(process_, BinDir() + L"\\PasteTarget.exe", arguments, L"PasteTarget");
  if (window_ == nullptr) {
    throw std::runtime_error("PasteTarget window did not appear");
  }
  edit_ = GetDlgItem(window_, 1);
}

std::wstring PasteTarget::Text() const { return WindowText(edit_); }

void PasteTarget::Clear() const {
  DWORD_PTR ignored = 0;
  // The time limit keeps a target that is busy, for instance sleeping in a slow paste, from
  // blocking the test beyond five seconds.
  SendMessageTimeoutW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_NORMAL, 5000, &ignored);
}

bool PasteTarget::Activate() const {
  return BringToFront(window_) && WaitUntil([&] { return FocusOf(window_) == edit_; });
}

int PasteTarget::PlainLiveKeys() const {
  return static_cast<int>(report::Get(window_, report::kPlainLiveKeys));
}

FormTarget::FormTarget(const std::wstring& arguments) {
  window_ = StartHelper(process_, BinDir() + L"\\FormTarget.exe", arguments, L"FormTarget");
  if (window_ == nullptr) {
    throw std::runtime_error("FormTarget window did not appear");
  }
  for (int i = 0; i < kFields; ++i) {
    fields_[i] = GetDlgItem(window_, i + 1);
  }
}

std::wstring FormTarget::Text(int i) const { return WindowText(fields_[i]); }

std::wstring FormTarget::Texts() const { return Text(0) + L" | " + Text(1) + L" | " + Text(2); }

void FormTarget::Reset() const {
  DWORD_PTR ignored = 0;
  // WM_APP: the form's own message for a fresh form.
  SendMessageTimeoutW(window_, WM_APP, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

// The form gives the focus back to the field that last had it, so after tabbing to another field
// this succeeds only once Reset has been called.
bool FormTarget::Activate() const {
  return BringToFront(window_) && WaitUntil([&] { return FocusOf(window_) == fields_[0]; });
}

int FormTarget::PlainLiveKeys() const {
  return static_cast<int>(report::Get(window_, report::kPlainLiveKeys));
}

ReportingTarget::ReportingTarget(const std::wstring& exe, const std::wstring& arguments,
                                 const std::wstring& caption) {
  window_ = StartHelper(process_, BinDir() + L"\\" + exe, arguments, caption);
  if (window_ == nullptr) {
    throw std::runtime_error("the window of a test program did not appear");
  }
  // Programs whose edit box or helper comes from a second process set their caption only when that
  // is ready, so the box exists by now.
  edit_ = GetDlgItem(window_, 1);
}

std::wstring ReportingTarget::Text() const { return WindowText(edit_); }

bool ReportingTarget::Activate() const {
  return BringToFront(window_) && WaitUntil([&] { return FocusOf(window_) == edit_; });
}

int ReportingTarget::Count(const wchar_t* name) const {
  // Either window may hold part of a count: one live key noted on the frame and two on the edit
  // box give 3.
  return static_cast<int>(report::Get(window_, name) + report::Get(edit_, name));
}

int ReportingTarget::PlainLiveKeys() const { return Count(report::kPlainLiveKeys); }

DWORD ReportingTarget::ReaderProcess() const {
  const auto named = static_cast<DWORD>(report::Get(window_, report::kReaderProcess));
  // Zero means the target named no reader, as when it reads the clipboard in its own process.
  return named != 0 ? named : process_.Id();
}

}  // namespace test
