#include "HotKeyTestSupport.h"

#include <stdexcept>

#include "shell/ControlIds.h"

namespace hk {

namespace {

// A window of this program to own what it puts on the clipboard.
HWND ClipboardOwner() {
  static const HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
  return owner;
}

bool OpenClipboardSoon(HWND owner) {
  return test::WaitUntil([&] { return OpenClipboard(owner) != FALSE; });
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, 5000, &result);
  return static_cast<LRESULT>(result);
}

constexpr int kProbeId = 0xBFFF;

}  // namespace

std::wstring ClipboardText() {
  if (!OpenClipboardSoon(ClipboardOwner())) {
    throw std::runtime_error("clipboard stays busy");
  }
  std::wstring text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::wstring& text) {
  if (!OpenClipboardSoon(ClipboardOwner())) {
    throw std::runtime_error("clipboard stays busy");
  }
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

ClipboardHold::ClipboardHold() : held_(OpenClipboardSoon(nullptr)) {}

ClipboardHold::~ClipboardHold() { Release(); }

void ClipboardHold::Release() {
  if (held_) {
    CloseClipboard();
    held_ = false;
  }
}

bool KeyIsTaken(UINT key) {
  if (RegisterHotKey(nullptr, kProbeId, 0, key) == FALSE) {
    return true;
  }
  UnregisterHotKey(nullptr, kProbeId);
  // Drop a WM_HOTKEY the probe may have caught meanwhile.
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE) != FALSE) {
  }
  return false;
}

HotKeyHold::HotKeyHold(UINT key) : held_(RegisterHotKey(nullptr, kProbeId - 1, 0, key) != FALSE) {}

HotKeyHold::~HotKeyHold() {
  if (held_) {
    UnregisterHotKey(nullptr, kProbeId - 1);
  }
}

int AtomReferences(const std::wstring& name) {
  int count = 0;
  for (ATOM atom = GlobalFindAtomW(name.c_str()); atom != 0; atom = GlobalFindAtomW(name.c_str())) {
    GlobalDeleteAtom(atom);
    if (++count > 100000) {
      throw std::runtime_error("atom does not go away");
    }
  }
  for (int i = 0; i < count; ++i) {
    GlobalAddAtomW(name.c_str());
  }
  return count;
}

std::vector<int> HotKeyAtomReferences() {
  std::vector<int> counts;
  for (int i = 0; i <= 12; ++i) {
    counts.push_back(AtomReferences(std::to_wstring(i)));
  }
  return counts;
}

Selection SelectionOf(HWND edit) {
  const auto packed = static_cast<DWORD>(Send(edit, EM_GETSEL, 0, 0));
  return {LOWORD(packed), HIWORD(packed)};
}

void Select(HWND edit, int start, int end) { Send(edit, EM_SETSEL, static_cast<WPARAM>(start), end); }

Moyuan::Moyuan() {
  if (app_.Start() == nullptr) {
    throw std::runtime_error("main window did not appear");
  }
}

void Moyuan::Fill(int k, const std::wstring& text, bool checked) const {
  app_.SetText(IdEdit1 + k - 1, text);
  app_.SetChecked(IdCheckBox1 + k - 1, checked);
}

void Moyuan::Start() const {
  app_.Click(IdButtonStart);
  if (!test::WaitUntil([&] { return Active(); })) {
    throw std::runtime_error("did not become active");
  }
  app_.Sync();
}

void Moyuan::Stop() const {
  app_.Click(IdButtonStop);
  if (!test::WaitUntil([&] { return app_.Enabled(IdButtonStart) && !app_.Enabled(IdButtonStop); })) {
    throw std::runtime_error("did not stop");
  }
  app_.Sync();
}

bool Moyuan::Active() const { return !app_.Enabled(IdButtonStart) && app_.Enabled(IdButtonStop); }

std::wstring Moyuan::Status() const { return test::WindowText(app_.Control(IdStatusBar1)); }

HWND Moyuan::TextBox(int k) const { return app_.Control(IdEdit1 + k - 1); }

Notepad::Notepad() {
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  process_ = test::Process(system + L"\\notepad.exe");
  test::WaitUntil(
      [&] {
        for (const HWND w : test::TopLevelWindows(process_.Id())) {
          if (test::ClassNameOf(w) == L"Notepad" && IsWindowVisible(w) != FALSE) {
            window_ = w;
            edit_ = FindWindowExW(w, nullptr, L"Edit", nullptr);
            return edit_ != nullptr;
          }
        }
        return false;
      },
      std::chrono::seconds(10));
  if (edit_ == nullptr) {
    throw std::runtime_error("notepad did not appear");
  }
}

bool Notepad::Activate() const {
  return test::BringToFront(window_) && test::WaitUntil([&] { return test::FocusOf(window_) == edit_; });
}

}  // namespace hk
