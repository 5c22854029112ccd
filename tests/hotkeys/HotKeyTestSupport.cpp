#include "HotKeyTestSupport.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "TargetReport.h"
#include "system/KeyHold.h"
#include "shell/ControlIds.h"

namespace hk {

namespace {

// A window of this program to own what it puts on the clipboard. It lives on a
// thread of its own that always answers: taking the clipboard from its owner sends
// the owner a message and waits for the answer.
HWND ClipboardOwner() {
  // Made once, at the first call, and kept for the life of the process. The window has to be
  // created on the thread that runs the loop, because Windows delivers a window's messages to the
  // thread that created it.
  static const HWND owner = [] {
    HWND created = nullptr;
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([&created, ready] {
      created = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      SetEvent(ready);
      MSG msg{};
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
      }
    }).detach();
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
    return created;
  }();
  return owner;
}

// OpenClipboard fails while another window has the clipboard open, so it is tried again until
// WaitUntil gives up. After true the caller must close the clipboard, on the same thread.
bool OpenClipboardSoon(HWND owner) {
  return test::WaitUntil([&] { return OpenClipboard(owner) != FALSE; });
}

// Waits five seconds at most, so a hung program cannot hang the test. A message that times out or
// fails gives 0, which a caller cannot tell from a real answer of 0.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, 5000, &result);
  return static_cast<LRESULT>(result);
}

// The highest id an application may give a hot key. HotKeyHold uses the virtual key as its id, and
// those stay below 0x100, so a probe never meets a hold's id on the same thread.
constexpr int kProbeId = 0xBFFF;

}  // namespace

std::wstring ClipboardText() {
  if (!OpenClipboardSoon(ClipboardOwner())) {
    throw std::runtime_error("clipboard stays busy");
  }
  std::wstring text;
  // For a text placed with delayed rendering this call makes the owner render it, so reading here
  // counts as a read by this process. The handle stays the clipboard's and must not be freed.
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block may be larger than the text, so the terminator ends it: "ab" takes 6 bytes, and
      // in a block of 8 the search covers 4 characters and stops at 2. The size bounds the search
      // if there is no terminator.
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

namespace {

// Puts `text` on the clipboard this thread has open. Without emptying it first the
// owner stays as it was and is sent nothing.
void PutOnOpenClipboard(const std::wstring& text, bool empty = true) {
  if (empty) {
    // Besides dropping the old content, this makes the window that opened the clipboard its owner.
    EmptyClipboard();
  }
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // Once this succeeds the memory belongs to the system. It is freed here only when the call
    // fails; freeing it after a success would pull the text from under the clipboard.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      GlobalFree(memory);
    }
  }
}

}  // namespace

void SetClipboardText(const std::wstring& text) {
  if (!OpenClipboardSoon(ClipboardOwner())) {
    throw std::runtime_error("clipboard stays busy");
  }
  PutOnOpenClipboard(text);
  CloseClipboard();
}

DelayedText::DelayedText() {
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    // A window class can be registered only once per process under a name, so the static keeps a
    // second DelayedText from trying again.
    static const ATOM cls = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = WindowProc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"MoyuanTestDelayedText";
      return RegisterClassW(&c);
    }();
    (void)cls;
    // The last argument hands this object to WindowProc, which picks it up in WM_NCCREATE.
    window_ = CreateWindowExW(0, L"MoyuanTestDelayedText", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    SetEvent(ready);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageW(&msg);
    }
  });
  WaitForSingleObject(ready, 10000);
  CloseHandle(ready);
}

DelayedText::~DelayedText() {
  // Destroying the owner renders what is still owed (WM_RENDERALLFORMATS).
  PostMessageW(window_, WM_CLOSE, 0, 0);
  // The close is posted because only the thread that created a window may destroy it. WM_CLOSE
  // leads to DestroyWindow, WM_DESTROY posts the quit message, the loop ends and the join returns.
  thread_.join();
}

void DelayedText::Place(const std::wstring& text) {
  if (!OpenClipboardSoon(window_)) {
    throw std::runtime_error("clipboard stays busy");
  }
  // Comes before the new state is set, and outside the lock. If this object already owned the
  // clipboard, its window now gets WM_DESTROYCLIPBOARD, which takes the mutex and clears owed_:
  // done later it would cancel the new text, and done under the lock the two threads would wait
  // for each other.
  EmptyClipboard();
  {
    const std::lock_guard lock(mutex_);
    text_ = text;
    owed_ = true;
    reads_.clear();
  }
  // A null handle promises the format without data; the system asks the owner for it with
  // WM_RENDERFORMAT when a program reads it.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  CloseClipboard();
}

std::vector<DelayedText::TRead> DelayedText::Reads() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

LRESULT CALLBACK DelayedText::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<DelayedText*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Hands over the owed text at most once per Place. The clipboard must already be open, by the
  // reader for WM_RENDERFORMAT and by this window for WM_RENDERALLFORMATS. The text is copied
  // under the lock and placed after it is released.
  const auto render = [&] {
    std::wstring text;
    {
      const std::lock_guard lock(self->mutex_);
      if (!self->owed_) {
        return;
      }
      self->owed_ = false;
      text = self->text_;
    }
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      memcpy(GlobalLock(memory), text.c_str(), bytes);
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
      }
    }
  };
  switch (msg) {
    case WM_RENDERFORMAT:
      if (wParam == CF_UNICODETEXT) {
        DWORD reader = 0;
        // The reader still has the clipboard open while the owner handles this message, so the
        // window that opened it tells the process. A reader that opened it without a window leaves
        // 0.
        if (const HWND open = GetOpenClipboardWindow()) {
          GetWindowThreadProcessId(open, &reader);
        }
        {
          const std::lock_guard lock(self->mutex_);
          self->reads_.push_back({reader, std::chrono::steady_clock::now()});
        }
        render();
      }
      return 0;
    case WM_RENDERALLFORMATS:
      // Here, unlike in WM_RENDERFORMAT, the owner has to open the clipboard itself. Another
      // program may have taken it over in the meantime, so ownership is checked again before
      // anything is put on it.
      if (OpenClipboard(hwnd) != FALSE) {
        if (GetClipboardOwner() == hwnd) {
          render();
        }
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD: {
      // Someone emptied the clipboard, so the promised text is no longer wanted and must not be
      // rendered over the new content.
      const std::lock_guard lock(self->mutex_);
      self->owed_ = false;
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

BusyClipboard::BusyClipboard()
    : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      letGo_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = std::thread([this] { Run(); });
  WaitForSingleObject(ready_, 10000);
}

BusyClipboard::~BusyClipboard() {
  LetGo(std::chrono::milliseconds(0), L"");
  Join();
  CloseHandle(ready_);
  CloseHandle(letGo_);
  CloseHandle(done_);
}

void BusyClipboard::LetGo(std::chrono::milliseconds delay, const std::wstring& text) {
  // Only the first call counts. The destructor's own call therefore changes nothing after a test
  // has let go with a text. The event is manual-reset, so looking at it does not use it up.
  if (WaitForSingleObject(letGo_, 0) == WAIT_OBJECT_0) {
    return;
  }
  // Both values are written before the event is set, because Run reads them on its own thread as
  // soon as the event wakes it.
  delay_ = delay;
  text_ = text;
  SetEvent(letGo_);
}

void BusyClipboard::Join() {
  // Letting go sends WM_DESTROYCLIPBOARD to the clipboard's owner, which may be a
  // window of this thread: answer it while waiting.
  while (MsgWaitForMultipleObjects(1, &done_, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      DispatchMessageW(&msg);
    }
  }
  // A test may call Join before the destructor does, and joining a thread twice would throw.
  if (thread_.joinable()) {
    thread_.join();
  }
}

void BusyClipboard::Run() {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  held_ = OpenClipboardSoon(window);
  SetEvent(ready_);
  // Messages sent to this thread's window are answered while waiting.
  auto pumpUntil = [](HANDLE event, DWORD timeout) {
    // With an event the wait has no time limit and `timeout` plays no part; without one only the
    // time counts. Each message shortens what is left: of 20 ms begun at tick 1000, a message at
    // 1015 leaves 5, so traffic does not stretch the delay.
    const ULONGLONG end = GetTickCount64() + timeout;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      const DWORD left = event != nullptr ? INFINITE : (now >= end ? 0 : static_cast<DWORD>(end - now));
      if (event == nullptr && left == 0) {
        return;
      }
      const DWORD r = MsgWaitForMultipleObjects(event != nullptr ? 1 : 0, &event, FALSE, left, QS_ALLINPUT);
      if (event != nullptr && r == WAIT_OBJECT_0) {
        return;
      }
      MSG msg{};
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        DispatchMessageW(&msg);
      }
    }
  };
  pumpUntil(letGo_, INFINITE);
  // The clipboard is still held during the delay, which starts when LetGo is called and not when
  // the clipboard was taken.
  pumpUntil(nullptr, static_cast<DWORD>(delay_.count()));
  if (held_) {
    if (!text_.empty()) {
      PutOnOpenClipboard(text_, false);
    }
    CloseClipboard();
  }
  DestroyWindow(window);
  SetEvent(done_);
}

namespace {

// The hook of the thread it runs on: each KeyHook has a thread of its own.
thread_local KeyHook* threadsHook = nullptr;

}  // namespace

KeyHook::KeyHook(std::function<bool(const KBDLLHOOKSTRUCT&)> passOn)
    : KeyHook(std::move(passOn), [](const KBDLLHOOKSTRUCT&) { return false; }) {}

KeyHook::KeyHook(std::function<bool(const KBDLLHOOKSTRUCT&)> passOn,
                 std::function<bool(const KBDLLHOOKSTRUCT&)> swallow)
    : passOn_(std::move(passOn)), swallow_(std::move(swallow)) {
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    // A hook procedure gets no pointer of the caller's. Windows calls a low-level hook on the
    // thread that installed it, so a thread-local variable is enough to find the object.
    threadsHook = this;
    threadId_ = GetCurrentThreadId();
    MSG msg{};
    // Makes the system create this thread's message queue before `ready` is set. Without a queue,
    // the WM_QUIT the destructor posts could be lost and its join would never return.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, HookProc, GetModuleHandleW(nullptr), 0);
    installed_ = hook != nullptr;
    SetEvent(ready);
    // The loop is needed even though no window exists: low-level hook calls reach the thread only
    // while it fetches messages. The predicates run here too, so what they share with the test
    // must bear use from two threads.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageW(&msg);
    }
    if (hook != nullptr) {
      UnhookWindowsHookEx(hook);
    }
  });
  WaitForSingleObject(ready, 10000);
  CloseHandle(ready);
}

KeyHook::~KeyHook() {
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

LRESULT CALLBACK KeyHook::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  KeyHook* self = threadsHook;
  if (code != HC_ACTION || self == nullptr) {
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  // Down and up are separate events, so one key press kept in full adds 2 to the count.
  if (!self->passOn_(key)) {
    ++self->kept_;
    return 0;
  }
  // The hooks installed before see the key first, and only then is `swallow_` asked. Returning 1
  // keeps the key from the system; otherwise their own verdict is returned, so a key they block
  // stays blocked.
  const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
  if (self->swallow_(key)) {
    ++self->kept_;
    return 1;
  }
  return result;
}

bool KeyIsTaken(UINT key) {
  // A null window ties the hot key to the calling thread, so the release and the clearing of the
  // queue below must happen on this thread as well.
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

HotKeyHold::HotKeyHold(UINT key)
    : id_(static_cast<int>(key)), held_(RegisterHotKey(nullptr, id_, 0, key) != FALSE) {}

HotKeyHold::~HotKeyHold() {
  if (held_) {
    UnregisterHotKey(nullptr, id_);
  }
}

int AtomReferences(const std::wstring& name) {
  const ATOM original = GlobalFindAtomW(name.c_str());
  if (original == 0) {
    return 0;
  }
  // The count frees the atom's entry for a moment, and a program holding the atom
  // must find it with the same value afterwards. The table hands out its lowest
  // free entry, so first fill every free entry below this one (other atoms freed
  // earlier leave such holes); then the freed entry is the one that comes back.
  std::vector<ATOM> fillers;
  // Runs until a filler lands above the atom. With the atom at 0xC00A and only 0xC004 free below
  // it, the first filler takes 0xC004 and the second goes higher, which ends the loop.
  for (int n = 0; fillers.empty() || fillers.back() < original; ++n) {
    fillers.push_back(GlobalAddAtomW((L"moyuan-test-filler-" + std::to_wstring(n)).c_str()));
    if (fillers.back() == 0 || n > 0x4000) {
      throw std::runtime_error("cannot fill the atom table");
    }
  }
  int count = 0;
  for (ATOM atom = original; atom != 0; atom = GlobalFindAtomW(name.c_str())) {
    GlobalDeleteAtom(atom);
    if (++count > 100000) {
      throw std::runtime_error("atom does not go away");
    }
  }
  // Puts back as many references as were taken while the fillers still block the lower entries.
  // Releasing the fillers first could give the name a lower value.
  for (int i = 0; i < count; ++i) {
    GlobalAddAtomW(name.c_str());
  }
  for (const ATOM filler : fillers) {
    GlobalDeleteAtom(filler);
  }
  if (GlobalFindAtomW(name.c_str()) != original) {
    throw std::runtime_error("atom came back with another value");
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

POINT PointIn(HWND window, int n) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // The offset runs through -40, 0 and 40 as n counts up from 0: in a window from 200 to 600 the
  // clicks land at 360, 400, 440 and then 360 again.
  return {(rect.left + rect.right) / 2 + 40 * (n % 3 - 1), (rect.top + rect.bottom) / 2};
}

Selection SelectionOf(HWND edit) {
  const auto packed = static_cast<DWORD>(Send(edit, EM_GETSEL, 0, 0));
  // Start and end come packed as 16 bits each, so this serves only for positions up to 65535.
  return {LOWORD(packed), HIWORD(packed)};
}

// An end of -1 with a start of 0 selects the whole text.
void Select(HWND edit, int start, int end) { Send(edit, EM_SETSEL, static_cast<WPARAM>(start), end); }

Moyuan::Moyuan() {
  if (app_.Start() == nullptr) {
    throw std::runtime_error("main window did not appear");
  }
}

void Moyuan::Fill(int k, const std::wstring& text, bool checked) const {
  // Slots count from 1 and their control ids must follow each other: slot 3 is IdEdit1 + 2, and
  // its check mark IdCheckBox1 + 2.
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

Glance::Glance(const std::wstring& arguments)
    : process_(test::BinDir() + L"\\ClipboardGlance.exe", arguments) {
  test::WaitUntil([&] {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"ClipboardGlance", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == process_.Id()) {
        window_ = window;
        return true;
      }
    }
    return false;
  });
  if (window_ == nullptr) {
    throw std::runtime_error("ClipboardGlance.exe did not start");
  }
}

int Glance::Glances() const {
  const std::wstring title = test::WindowText(window_);
  constexpr std::wstring_view kPrefix = L"glanced ";
  return title.starts_with(kPrefix) ? std::stoi(title.substr(kPrefix.size())) : -1;
}

namespace {

// A count the key hold keeps as a property of its message window; 0 without one.
int HoldCount(DWORD process, const wchar_t* name) {
  HWND window = nullptr;
  while ((window = FindWindowExW(HWND_MESSAGE, window, L"FormsKeyHold", nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process) {
      return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(window, name)));
    }
  }
  return 0;
}

}  // namespace

int Moyuan::HoldBreaches() { return HoldCount(app_.Proc().Id(), sys::TKeyHold::kBreachesProperty); }

int Moyuan::HooksInstalledAgain() { return HoldCount(app_.Proc().Id(), sys::TKeyHold::kHooksAgainProperty); }

int Moyuan::KeptSendsRefused() { return HoldCount(app_.Proc().Id(), sys::TKeyHold::kRefusalsProperty); }

// Both buttons must have changed over. While only one has, neither this nor the wait in Stop is
// satisfied.
bool Moyuan::Active() const { return !app_.Enabled(IdButtonStart) && app_.Enabled(IdButtonStop); }

std::wstring Moyuan::Status() const { return test::WindowText(app_.Control(IdStatusBar1)); }

HWND Moyuan::TextBox(int k) const { return app_.Control(IdEdit1 + k - 1); }

void Moyuan::PressAndWaitHandled(WORD key) const {
  // The hidden version box is the marker: its selection moves to (3, 3).
  const HWND marker = app_.Control(IdEditVer);
  // Clears the (3, 3) an earlier call left, which would otherwise end the wait at once. The box
  // must hold at least three characters, since an edit control limits a selection to its text.
  Select(marker, 0, 0);
  test::PressKey(key);
  PostMessageW(marker, EM_SETSEL, 3, 3);
  if (!test::WaitUntil([&] { return SelectionOf(marker) == Selection{3, 3}; })) {
    throw std::runtime_error("the key press was not dealt with");
  }
}

Notepad::Notepad() {
  std::wstring system(MAX_PATH, L'\0');
  // The call returns the length without the terminator, so the resize cuts the buffer to the path
  // itself and the file name can be appended.
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  process_ = test::Process(system + L"\\notepad.exe");
  test::WaitUntil(
      [&] {
        for (const HWND w : test::TopLevelWindows(process_.Id())) {
          if (test::ClassNameOf(w) == L"Notepad" && IsWindowVisible(w) != FALSE) {
            window_ = w;
            // The frame can be visible before its edit box exists. The search then goes on, and
            // success is judged by `edit_` alone.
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

Receiver::Receiver(TTarget target) {
  using enum TTarget;
  switch (target) {
    case Notepad:
      notepad_ = std::make_unique<hk::Notepad>();
      break;
    case PasteTarget:
      pasteTarget_ = std::make_unique<test::PasteTarget>();
      break;
    case SlowTarget:
      pasteTarget_ = std::make_unique<test::PasteTarget>(L"--slow 150");
      break;
    case SlowerThanTheBound:
      pasteTarget_ = std::make_unique<test::PasteTarget>(L"--slow 600");
      break;
    case HelperWithWindow:
      reporting_ =
          std::make_unique<test::ReportingTarget>(L"HelperPasteTarget.exe", L"", L"HelperPasteTarget");
      break;
    case HelperWithoutWindow:
      reporting_ = std::make_unique<test::ReportingTarget>(L"HelperPasteTarget.exe", L"--no-window",
                                                           L"HelperPasteTarget");
      break;
    case ForeignChild:
      reporting_ =
          std::make_unique<test::ReportingTarget>(L"ForeignChildTarget.exe", L"", L"ForeignChildTarget");
      break;
    case ReadsAfter300msOnTimer:
      reporting_ =
          std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 300", L"LateReadTarget");
      break;
    case ReadsAfter300msOnThread:
      reporting_ = std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 300 --thread",
                                                           L"LateReadTarget");
      break;
    case HandsOverLateOnThread:
      reporting_ = std::make_unique<test::ReportingTarget>(
          L"LateReadTarget.exe", L"--delay 0 --thread --hand-over 100", L"LateReadTarget");
      break;
    case ReadsAfter1500msOnTimer:
      reporting_ =
          std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 1500", L"LateReadTarget");
      break;
    case ReadsAfter1500msOnThread:
      reporting_ = std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 1500 --thread",
                                                           L"LateReadTarget");
      break;
    case ReadsAfter4000msOnTimer:
      reporting_ =
          std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 4000", L"LateReadTarget");
      break;
    case ShellReading300msLate:
      reporting_ = std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 300 --shell",
                                                           L"LateReadTarget");
      break;
    case ReadsAfter4000msOnThread:
      reporting_ = std::make_unique<test::ReportingTarget>(L"LateReadTarget.exe", L"--delay 4000 --thread",
                                                           L"LateReadTarget");
      break;
  }
}

Receiver::~Receiver() = default;

std::wstring Receiver::Text() const {
  return notepad_ ? notepad_->Text() : pasteTarget_ ? pasteTarget_->Text() : reporting_->Text();
}

bool Receiver::Activate() const {
  return notepad_ ? notepad_->Activate() : pasteTarget_ ? pasteTarget_->Activate() : reporting_->Activate();
}

HWND Receiver::Window() const {
  return notepad_ ? notepad_->Window() : pasteTarget_ ? pasteTarget_->Window() : reporting_->Window();
}

void Receiver::Clear() const {
  const HWND edit = notepad_ ? notepad_->Edit() : pasteTarget_ ? pasteTarget_->Edit() : reporting_->Edit();
  Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
}

int Receiver::PlainLiveKeys() const {
  return notepad_ ? 0 : pasteTarget_ ? pasteTarget_->PlainLiveKeys() : reporting_->PlainLiveKeys();
}

// Only the reporting programs count reads still to come; for the others this is true at once.
bool Receiver::Settled() const { return !reporting_ || reporting_->Count(report::kPendingReads) == 0; }

}  // namespace hk
