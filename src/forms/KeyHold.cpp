#include "forms/KeyHold.h"

#include <algorithm>
#include <vector>

#include "forms/WindowProc.h"

namespace forms {

TKeyHold* TKeyHold::active_ = nullptr;

namespace {

constexpr wchar_t kWindowClass[] = L"FormsKeyHold";
// Kept keys sent again: they pass the hook, which counts them back.
constexpr ULONG_PTR kSentAgain = TKeyHold::OwnInput + 1;
// Posted by the hook's thread to the window on the user-interface thread.
constexpr UINT kHoldStarted = WM_APP + 0x3D1;
constexpr UINT kSendMore = WM_APP + 0x3D2;
// Posted to the hook's thread, or to the window while there is no hook: the
// outbox has keys to inject.
constexpr UINT kSendOut = WM_APP + 0x3D3;
// How long keys sent again may take to come back through the hook.
constexpr std::chrono::milliseconds kComeBackBound{1000};

bool IsUp(DWORD flags) { return (flags & LLKHF_UP) != 0; }

}  // namespace

bool TKeyHold::Start(const std::bitset<256>& triggers, std::chrono::milliseconds bound) {
  Stop();
  // Keys given while there was no hook go before everything after.
  SendOut();
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = StaticWndProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kWindowClass;
    return RegisterClassExW(&cls) != 0;
  }();
  (void)registered;
  if (window_ == nullptr) {
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) {
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    triggers_ = triggers;
    kept_.clear();
    passedDown_.reset();
    seenDown_.reset();
    awaiting_ = false;
    inFlight_ = 0;
    ownInFlight_ = 0;
    moreAsked_ = false;
    outPosted_ = false;
  }
  boundLength_ = bound;
  bound_.OnTimer = [this] {
    bound_.Stop();
    {
      // A hold outlived its bound, or keys sent never came back: let go.
      const std::lock_guard lock(mutex_);
      awaiting_ = false;
      inFlight_ = 0;
      ownInFlight_ = 0;
    }
    SendKept(false);
  };
  active_ = this;
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    active_ = nullptr;
    return false;
  }
  thread_ = std::thread([this, ready] { ThreadMain(ready); });
  (void)WaitForSingleObject(ready, INFINITE);
  (void)CloseHandle(ready);
  if (hook_ == nullptr) {
    thread_.join();
    active_ = nullptr;
    return false;
  }
  return true;
}

void TKeyHold::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  (void)PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  active_ = nullptr;
  bound_.Stop();
  {
    const std::lock_guard lock(mutex_);
    awaiting_ = false;
    inFlight_ = 0;
    ownInFlight_ = 0;
    outPosted_ = false;
  }
  // What the hook's thread had not sent yet goes first, then every kept key, now:
  // at the program's exit there is no message loop left to send them later.
  SendOut();
  SendKept(true);
  SendOut();
}

void TKeyHold::Release() {
  bool ownOnTheirWay = false;
  {
    const std::lock_guard lock(mutex_);
    awaiting_ = false;
    ownOnTheirWay = ownInFlight_ > 0;
  }
  if (ownOnTheirWay) {
    // Keys the system refuses to deliver never come back through the hook.
    bound_.Start(std::min(boundLength_, kComeBackBound));
  }
  SendKept(false);
}

void TKeyHold::ThreadMain(HANDLE ready) {
  threadId_ = GetCurrentThreadId();
  // The hook is called through this thread's message queue: make it before the hook.
  MSG msg{};
  (void)PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // Answering late gets a hook removed: this thread goes ahead of the busy ones.
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, HookProc, GetModuleHandleW(nullptr), 0);
  const bool hooked = hook_ != nullptr;
  (void)SetEvent(ready);
  if (!hooked) {
    return;
  }
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kSendOut) {
      SendOut();
    } else {
      (void)DispatchMessageW(&msg);
    }
  }
  (void)UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
}

LRESULT CALLBACK TKeyHold::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  TKeyHold* self = active_;
  if (code == HC_ACTION && self != nullptr) {
    // The exception wall: nothing unwinds through the system's frames. A key that
    // cannot be kept passes.
    try {
      if (self->Hook(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam))) {
        return 1;
      }
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool TKeyHold::Passes(const TKey& key) {
  const bool down = !IsUp(key.flags);
  const bool modified = passedDown_[VK_SHIFT] || passedDown_[VK_LSHIFT] || passedDown_[VK_RSHIFT] ||
                        passedDown_[VK_CONTROL] || passedDown_[VK_LCONTROL] || passedDown_[VK_RCONTROL] ||
                        passedDown_[VK_MENU] || passedDown_[VK_LMENU] || passedDown_[VK_RMENU] ||
                        passedDown_[VK_LWIN] || passedDown_[VK_RWIN];
  const size_t vk = key.vk & 0xFF;
  passedDown_[vk] = down;
  // A trigger with a modifier down is no trigger: the system takes it as another key.
  return down && triggers_[vk] && !modified;
}

bool TKeyHold::Hook(const KBDLLHOOKSTRUCT& event) {
  const std::lock_guard lock(mutex_);
  if (event.dwExtraInfo == OwnInput) {
    if (ownInFlight_ > 0) {
      --ownInFlight_;
    }
    AskForMore();
    return false;
  }
  const TKey key{event.vkCode, event.scanCode, event.flags};
  const size_t vk = key.vk & 0xFF;
  if (event.dwExtraInfo == kSentAgain) {
    if (inFlight_ > 0) {
      --inFlight_;
    }
    if (Passes(key)) {
      awaiting_ = true;
      holding_ = vk;
      (void)PostMessageW(window_, kHoldStarted, 0, 0);
    }
    AskForMore();
    return false;
  }
  const bool down = !IsUp(key.flags);
  // While keys of the program's own are on their way, a key pressed meanwhile is
  // kept too: the system injects a SendInput's keys one by one, and a live key
  // passing between the Ctrl+V's Ctrl down and Ctrl up would be taken as Ctrl+F1.
  if (!awaiting_ && inFlight_ == 0 && ownInFlight_ == 0 && kept_.empty()) {
    seenDown_[vk] = down;
    if (Passes(key)) {
      awaiting_ = true;
      holding_ = vk;
      (void)PostMessageW(window_, kHoldStarted, 0, 0);
    }
    return false;
  }
  // The trigger let go before anything else was pressed goes on at once: a key-up
  // types nothing, and keeping it would only add a key to send after the paste.
  if (!down && vk == holding_ && seenDown_[vk] && kept_.empty() && inFlight_ == 0) {
    seenDown_[vk] = false;
    passedDown_[vk] = false;
    return false;
  }
  // A repeat of a trigger that already waits among the kept keys adds nothing: a
  // key held down pastes as fast as the pastes go, and stops when let go.
  if (down && seenDown_[vk] && triggers_[vk]) {
    for (const TKey& waiting : kept_) {
      if ((waiting.vk & 0xFF) == vk && !IsUp(waiting.flags)) {
        return true;
      }
    }
  }
  seenDown_[vk] = down;
  kept_.push_back(key);
  return true;
}

void TKeyHold::SendKept(bool all) {
  std::vector<INPUT> inputs;
  {
    const std::lock_guard lock(mutex_);
    moreAsked_ = false;
    if (!all && (awaiting_ || inFlight_ > 0)) {
      return;
    }
    while (!kept_.empty()) {
      const TKey key = kept_.front();
      kept_.pop_front();
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      DWORD flags = IsUp(key.flags) ? KEYEVENTF_KEYUP : 0;
      if ((key.flags & LLKHF_EXTENDED) != 0) {
        flags |= KEYEVENTF_EXTENDEDKEY;
      }
      if (key.vk == VK_PACKET) {
        // A character typed by another program: its code comes as the scan code.
        flags |= KEYEVENTF_UNICODE;
      } else {
        input.ki.wVk = static_cast<WORD>(key.vk);
      }
      input.ki.wScan = static_cast<WORD>(key.scan);
      input.ki.dwFlags = flags;
      input.ki.dwExtraInfo = kSentAgain;
      inputs.push_back(input);
      // The next trigger starts the next hold: what follows it waits for that.
      if (!all && !IsUp(key.flags) && triggers_[key.vk & 0xFF]) {
        break;
      }
    }
    if (!all) {
      inFlight_ = static_cast<int>(inputs.size());
    }
  }
  if (inputs.empty()) {
    return;
  }
  if (!all) {
    // Keys the system refuses to deliver (to a window of higher integrity) do not
    // come back through the hook and are not waited for.
    bound_.Start(std::min(boundLength_, kComeBackBound));
  }
  Enqueue(TBatch{std::move(inputs), !all});
}

void TKeyHold::Send(std::vector<INPUT> keys) {
  const bool counted = Running();
  if (counted) {
    const std::lock_guard lock(mutex_);
    ownInFlight_ += static_cast<int>(keys.size());
  }
  Enqueue(TBatch{std::move(keys), false});
  // After handing the keys over, so they do not wait for it.
  if (counted && !bound_.Running()) {
    // Keys the system refuses to deliver never come back through the hook.
    bound_.Start(std::min(boundLength_, kComeBackBound));
  }
}

void TKeyHold::AskForMore() {
  if (!awaiting_ && inFlight_ == 0 && ownInFlight_ == 0 && !kept_.empty() && !moreAsked_) {
    moreAsked_ = true;
    (void)PostMessageW(window_, kSendMore, 0, 0);
  }
}

// Keys are never sent before Send returns, with or without the hook: the caller
// sets down what it needs to know of them after the call.
void TKeyHold::Enqueue(TBatch batch) {
  bool post = false;
  {
    const std::lock_guard lock(mutex_);
    outbox_.push_back(std::move(batch));
    post = !outPosted_;
    outPosted_ = true;
  }
  if (!post) {
    return;
  }
  const bool posted = Running() ? PostThreadMessageW(threadId_, kSendOut, 0, 0) != 0
                                : window_ != nullptr && PostMessageW(window_, kSendOut, 0, 0) != 0;
  if (!posted) {
    const std::lock_guard lock(mutex_);
    outPosted_ = false;
  }
  if (!posted && !Running()) {
    SendOut();
  }
  // With the hook, a post that failed leaves the outbox to the next batch, or to
  // Stop, which sends what is left.
}

void TKeyHold::SendOut() {
  for (;;) {
    TBatch batch;
    {
      const std::lock_guard lock(mutex_);
      if (outbox_.empty()) {
        outPosted_ = false;
        return;
      }
      batch = std::move(outbox_.front());
      outbox_.pop_front();
    }
    // Not under the lock: where the system calls the hook inside SendInput, this
    // thread's hook takes it.
    const UINT sent = SendInput(static_cast<UINT>(batch.keys.size()), batch.keys.data(), sizeof(INPUT));
    if (batch.kept && sent < batch.keys.size()) {
      // What the system refused never comes back through the hook.
      const std::lock_guard lock(mutex_);
      inFlight_ = std::max(0, inFlight_ - static_cast<int>(batch.keys.size() - sent));
      AskForMore();
    } else if (sent < batch.keys.size()) {
      const std::lock_guard lock(mutex_);
      ownInFlight_ = std::max(0, ownInFlight_ - static_cast<int>(batch.keys.size() - sent));
      AskForMore();
    }
  }
}

LRESULT TKeyHold::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kHoldStarted:
      if (Running()) {
        bound_.Start(boundLength_);
      }
      return 0;
    case kSendMore:
      SendKept(!Running());
      return 0;
    case kSendOut:
      // Once the hook's thread runs it sends; Start sent what was left before.
      if (!Running()) {
        SendOut();
      }
      return 0;
    default:
      return DefWindowProcW(window_, msg, wParam, lParam);
  }
}

LRESULT CALLBACK TKeyHold::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TKeyHold::window_, &TKeyHold::Dispatch);
}

}  // namespace forms
