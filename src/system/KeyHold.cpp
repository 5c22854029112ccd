#include "system/KeyHold.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <iterator>
#include <string>

#include "forms/SystemWindows.h"
#include "forms/WindowProc.h"

namespace sys {

using forms::CreateMessageWindow;
using forms::RouteToObject;

TKeyHold* TKeyHold::active_ = nullptr;

namespace {

constexpr wchar_t kWindowClass[] = L"FormsKeyHold";
// Kept input sent again: it passes the hooks, which count it back.
constexpr ULONG_PTR kSentAgain = TKeyHold::OwnInput + 1;
// Posted to the hook's thread, or to the window while there is no hook: the outbox
// has input to inject.
constexpr UINT kSendOut = WM_APP + 0x3D3;
// Posted to the hook's thread: the next kept input may go.
constexpr UINT kSendMore = WM_APP + 0x3D4;
// How often the hook's thread looks at its bounds while a hold is under way.
constexpr UINT kTickMs = 50;
// Posted to the hold's window: kept input could not be sent (OnUnsent).
constexpr UINT kUnsent = WM_APP + 0x3D5;

// Input the hooks count back: kept input sent again.
bool SentAgain(const INPUT& input) {
  return (input.type == INPUT_KEYBOARD ? input.ki.dwExtraInfo : input.mi.dwExtraInfo) == kSentAgain;
}

// The key presses and the button presses among `inputs`.
int KeyPresses(const std::vector<INPUT>& inputs) {
  return static_cast<int>(std::count_if(inputs.begin(), inputs.end(), [](const INPUT& input) {
    return input.type == INPUT_KEYBOARD && (input.ki.dwFlags & KEYEVENTF_KEYUP) == 0;
  }));
}

int Clicks(const std::vector<INPUT>& inputs) {
  constexpr DWORD kDowns =
      MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_XDOWN;
  return static_cast<int>(std::count_if(inputs.begin(), inputs.end(), [](const INPUT& input) {
    return input.type == INPUT_MOUSE && (input.mi.dwFlags & kDowns) != 0;
  }));
}

// The number in `name` of the environment; 0 without it.
int NumberFromEnvironment(const wchar_t* name) {
  wchar_t value[16] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  if (length == 0 || length >= std::size(value)) {
    return 0;
  }
  return static_cast<int>(std::wcstol(value, nullptr, 10));
}

bool IsUp(DWORD flags) { return (flags & LLKHF_UP) != 0; }

bool IsDown(int vk) { return (static_cast<USHORT>(GetAsyncKeyState(vk)) & 0x8000U) != 0; }

// Whether the system holds a modifier down right now. Its own key state, not one
// kept from the keys seen: a key-up on the secure desktop or the lock screen passes
// no hook.
bool ModifierDown() {
  return IsDown(VK_SHIFT) || IsDown(VK_CONTROL) || IsDown(VK_MENU) || IsDown(VK_LWIN) || IsDown(VK_RWIN);
}

// The name of a desktop; empty when it cannot be read.
std::wstring DesktopName(HDESK desktop) {
  wchar_t name[64] = {};
  DWORD needed = 0;
  if (desktop == nullptr ||
      GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name), &needed) == FALSE) {
    return {};
  }
  return name;
}

// Whether the keyboard goes to the desktop this thread runs on. It does not while
// the secure desktop (Ctrl+Alt+Del, an elevation prompt) or the lock screen is up,
// and no hook sees the keys typed there.
bool InputDesktopIsOurs(const std::wstring& ours) {
  const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (input == nullptr) {
    return false;
  }
  const bool same = DesktopName(input) == ours;
  (void)CloseDesktop(input);
  return same;
}

// The mouse button events a hold keeps, and how each is clicked again.
DWORD ButtonFlags(DWORD message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return MOUSEEVENTF_LEFTDOWN;
    case WM_LBUTTONUP:
      return MOUSEEVENTF_LEFTUP;
    case WM_RBUTTONDOWN:
      return MOUSEEVENTF_RIGHTDOWN;
    case WM_RBUTTONUP:
      return MOUSEEVENTF_RIGHTUP;
    case WM_MBUTTONDOWN:
      return MOUSEEVENTF_MIDDLEDOWN;
    case WM_MBUTTONUP:
      return MOUSEEVENTF_MIDDLEUP;
    case WM_XBUTTONDOWN:
      return MOUSEEVENTF_XDOWN;
    case WM_XBUTTONUP:
      return MOUSEEVENTF_XUP;
    default:
      return 0;
  }
}

// A move to `point` in absolute coordinates over the whole virtual screen.
INPUT MoveTo(POINT point) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = std::max(2, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  const int height = std::max(2, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(point.x - left, 65535, width - 1);
  input.mi.dy = MulDiv(point.y - top, 65535, height - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  input.mi.dwExtraInfo = TKeyHold::OwnInput;
  return input;
}

}  // namespace

bool TKeyHold::Start(const std::bitset<256>& triggers, std::chrono::milliseconds bound) {
  Stop();
  // Keys given while there was no hook go before everything after.
  SendOut();
  if (window_ == nullptr) {
    window_ = CreateMessageWindow(kWindowClass, StaticWndProc, this);
    if (window_ == nullptr) {
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    triggers_ = triggers;
    bound_ = bound;
    stage_ = TStage::Open;
    kept_.clear();
    seenDown_.reset();
    inFlight_ = 0;
    ownInFlight_ = 0;
    unseen_ = false;
    moreAsked_ = false;
    outPosted_ = false;
    refused_ = false;
    refuseLeft_ = NumberFromEnvironment(kRefuseVariable);
  }
  // The hooks start level with the system: the input before them is none they missed.
  LASTINPUTINFO last{};
  last.cbSize = sizeof(last);
  systemLast_ = GetLastInputInfo(&last) != FALSE ? last.dwTime : 0;
  hooksLast_ = hooksSeen_.load();
  active_ = this;
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    active_ = nullptr;
    return false;
  }
  if (!thread_.Start([this, ready] { ThreadMain(ready); })) {
    (void)CloseHandle(ready);
    active_ = nullptr;
    return false;
  }
  (void)WaitForSingleObject(ready, INFINITE);
  (void)CloseHandle(ready);
  if (keyboardHook_ == nullptr) {
    thread_.Join();
    active_ = nullptr;
    return false;
  }
  return true;
}

void TKeyHold::Stop() {
  if (!thread_.Joinable()) {
    return;
  }
  (void)PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.Join();
  active_ = nullptr;
  {
    const std::lock_guard lock(mutex_);
    stage_ = TStage::Open;
    inFlight_ = 0;
    ownInFlight_ = 0;
    moreAsked_ = false;
    outPosted_ = false;
    // What the hook's thread had not sent yet goes first, then what is kept, now:
    // at the program's exit there is no message loop left to send it later.
    TClock::time_point keptAt;
    std::vector<INPUT> rest = TakeKept(true, &keptAt);
    if (!rest.empty()) {
      outbox_.push_back(TBatch{std::move(rest), true, keptAt});
    }
  }
  SendOut();
}

void TKeyHold::Confirm() {
  if (!Running()) {
    return;
  }
  const std::lock_guard lock(mutex_);
  // From Open: the trigger's hold ended before the program heard it (its thread was
  // busy for longer than kConfirmBound), or its press passed no hook. The keys typed
  // from now on wait for the work.
  if (stage_ == TStage::Unconfirmed || stage_ == TStage::Open) {
    stage_ = TStage::Confirmed;
    stageEnds_ = TClock::now() + bound_;
    Wake();
  }
  CheckState();
}

void TKeyHold::Release() {
  const std::lock_guard lock(mutex_);
  if (stage_ == TStage::Unconfirmed || stage_ == TStage::Confirmed) {
    Drain();
  }
  CheckState();
}

int TKeyHold::Breaches() {
  const std::lock_guard lock(mutex_);
  return breaches_;
}

void TKeyHold::Send(std::vector<INPUT> keys) {
  const bool counted = Running();
  bool post = false;
  {
    const std::lock_guard lock(mutex_);
    if (counted) {
      ownInFlight_ += static_cast<int>(keys.size());
      comeBackBy_ = TClock::now() + kComeBackBound;
      if (stage_ == TStage::Draining) {
        ExtendDraining();
      }
    }
    outbox_.push_back(TBatch{std::move(keys), false});
    post = !outPosted_;
    outPosted_ = true;
  }
  if (!post) {
    return;
  }
  // Never sent before Send returns, with or without the hook: the caller sets down
  // what it needs to know of the keys after the call.
  const bool posted = counted ? PostThreadMessageW(threadId_, kSendOut, 0, 0) != 0
                              : window_ != nullptr && PostMessageW(window_, kSendOut, 0, 0) != 0;
  if (!posted) {
    {
      const std::lock_guard lock(mutex_);
      outPosted_ = false;
    }
    // With the hook, the next batch or Stop sends what is left.
    if (!counted) {
      SendOut();
    }
  }
}

void TKeyHold::StartHold(size_t vk) {
  stage_ = TStage::Unconfirmed;
  stageEnds_ = TClock::now() + kConfirmBound;
  holding_ = vk;
  ArmTicks();
}

void TKeyHold::Drain() {
  stage_ = TStage::Draining;
  ExtendDraining();
  SendMore();
}

void TKeyHold::ExtendDraining() {
  // What is on its way is waited for until comeBackBy_; the next batch goes within
  // the tick after.
  stageEnds_ = std::max(TClock::now(), comeBackBy_) + kComeBackBound;
  if (refused_) {
    stageEnds_ = std::max(stageEnds_, refusedUntil_ + kComeBackBound);
  }
}

void TKeyHold::SendMore() {
  if (stage_ != TStage::Draining || InFlight()) {
    return;
  }
  if (refused_) {
    // The ticks try it again.
    return;
  }
  if (kept_.empty()) {
    stage_ = TStage::Open;
    return;
  }
  Wake();
}

void TKeyHold::Wake() {
  if (!moreAsked_ && threadId_ != 0) {
    moreAsked_ = PostThreadMessageW(threadId_, kSendMore, 0, 0) != 0;
  }
}

void TKeyHold::CheckState() {
  const bool holds =
      stage_ == TStage::Open ? kept_.empty() && !refused_ : TClock::now() <= stageEnds_ + kStageSlack;
  if (holds) {
    return;
  }
  ++breaches_;
  if (window_ != nullptr) {
    (void)SetPropW(window_, kBreachesProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(breaches_)));
  }
  // Mended: nothing is waited for any more, and whatever is kept goes now.
  inFlight_ = 0;
  ownInFlight_ = 0;
  Drain();
}

std::vector<INPUT> TKeyHold::TakeKept(bool all, TClock::time_point* keptAt) {
  std::vector<INPUT> inputs;
  const bool unseen = unseen_;
  if (keptAt != nullptr) {
    *keptAt = kept_.empty() ? TClock::now() : kept_.front().at;
  }
  while (!kept_.empty()) {
    const TKept kept = kept_.front();
    kept_.pop_front();
    if (kept.mouse) {
      // Clicked again where it was pressed: the move passes as the program's own.
      inputs.push_back(MoveTo(kept.point));
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = ButtonFlags(kept.code);
      input.mi.mouseData = kept.scan;
      input.mi.dwExtraInfo = kSentAgain;
      inputs.push_back(input);
      continue;
    }
    const size_t vk = kept.code & 0xFF;
    const bool down = !IsUp(kept.flags);
    if (all && triggers_[vk] && (down || !IsDown(static_cast<int>(vk)))) {
      // Once the keys are no longer live, a trigger that started no hold would reach
      // the program in front as a plain key (F5 reloads a half-filled web form).
      continue;
    }
    if (unseen && down) {
      // Its key-up may have happened where no hook runs: sent again as down, the key
      // would stay down for the system.
      const bool upFollows = std::any_of(kept_.begin(), kept_.end(), [vk](const TKept& later) {
        return !later.mouse && (later.code & 0xFF) == vk && IsUp(later.flags);
      });
      if (!upFollows) {
        continue;
      }
    }
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    DWORD flags = down ? 0 : KEYEVENTF_KEYUP;
    if ((kept.flags & LLKHF_EXTENDED) != 0) {
      flags |= KEYEVENTF_EXTENDEDKEY;
    }
    if (kept.code == VK_PACKET) {
      // A character typed by another program: its code comes as the scan code.
      flags |= KEYEVENTF_UNICODE;
    } else {
      input.ki.wVk = static_cast<WORD>(kept.code);
    }
    input.ki.wScan = static_cast<WORD>(kept.scan);
    input.ki.dwFlags = flags;
    input.ki.dwExtraInfo = kSentAgain;
    inputs.push_back(input);
    // The next trigger starts the next hold: what follows it waits for that.
    if (!all && down && triggers_[vk]) {
      break;
    }
  }
  if (kept_.empty()) {
    unseen_ = false;
  }
  return inputs;
}

void TKeyHold::KeepWhileInFlight() {
  // Input that comes while injected input is on its way waits for it to come back:
  // Draining sends it then, or at kComeBackBound.
  stage_ = TStage::Draining;
  ExtendDraining();
  ArmTicks();
}

void TKeyHold::SendOut() {
  for (;;) {
    TBatch batch;
    bool refuse = false;
    {
      const std::lock_guard lock(mutex_);
      if (outbox_.empty()) {
        outPosted_ = false;
        return;
      }
      batch = std::move(outbox_.front());
      outbox_.pop_front();
      if (refused_) {
        // Tried again: it comes back through the hooks if it goes.
        inFlight_ += static_cast<int>(std::count_if(batch.inputs.begin(), batch.inputs.end(), SentAgain));
        comeBackBy_ = TClock::now() + kComeBackBound;
      }
      if (batch.kept && refuseLeft_ > 0) {
        --refuseLeft_;
        refuse = true;
      }
    }
    // Not under the lock: where the system calls the hook inside SendInput, this
    // thread's hook takes it.
    const UINT sent =
        refuse ? 0 : SendInput(static_cast<UINT>(batch.inputs.size()), batch.inputs.data(), sizeof(INPUT));
    const std::lock_guard lock(mutex_);
    if (sent >= batch.inputs.size()) {
      refused_ = false;
      continue;
    }
    if (!batch.kept) {
      // The program's own keys the system refused never come back through the hooks.
      ownInFlight_ = 0;
      SendMore();
      continue;
    }
    // Kept input the system refused: what went comes back, the rest stays first,
    // in order, and is tried again at the next tick while its bound lasts.
    batch.inputs.erase(batch.inputs.begin(), batch.inputs.begin() + static_cast<std::ptrdiff_t>(sent));
    inFlight_ = std::max(
        0, inFlight_ - static_cast<int>(std::count_if(batch.inputs.begin(), batch.inputs.end(), SentAgain)));
    if (!refused_) {
      refusedUntil_ = std::min(batch.keptAt + bound_, TClock::now() + kRefusedBound);
    }
    refused_ = true;
    ++refusals_;
    if (window_ != nullptr) {
      (void)SetPropW(window_, kRefusalsProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(refusals_)));
    }
    outbox_.push_front(std::move(batch));
    if (!Running() || GetCurrentThreadId() != threadId_ || TClock::now() >= refusedUntil_) {
      // No ticks to try again (停用, the exit), or its time is up.
      DropRefused();
      continue;
    }
    if (stage_ == TStage::Draining) {
      ExtendDraining();
    }
    outPosted_ = false;
    return;
  }
}

void TKeyHold::DropRefused() {
  if (!refused_ || outbox_.empty()) {
    refused_ = false;
    return;
  }
  unsentKeys_ += KeyPresses(outbox_.front().inputs);
  unsentClicks_ += Clicks(outbox_.front().inputs);
  outbox_.pop_front();
  refused_ = false;
  if (window_ != nullptr) {
    (void)PostMessageW(window_, kUnsent, 0, 0);
  }
  SendMore();
}

void TKeyHold::ThreadMain(HANDLE ready) {
  threadId_ = GetCurrentThreadId();
  // The hooks are called through this thread's message queue: make it before them.
  MSG msg{};
  (void)PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // Answering late gets a hook removed: this thread goes ahead of the busy ones.
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  const std::wstring desktop = DesktopName(GetThreadDesktop(threadId_));
  const bool hooked = Hook();
  (void)SetEvent(ready);
  if (!hooked) {
    return;
  }
  const UINT_PTR hookCheck = SetTimer(nullptr, 0, static_cast<UINT>(kHookCheck.count()), nullptr);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd != nullptr) {
      (void)DispatchMessageW(&msg);
      continue;
    }
    if (msg.message == WM_TIMER && hookCheck != 0 && msg.wParam == hookCheck) {
      CheckHooks(desktop);
    } else if (msg.message == WM_TIMER && msg.wParam == ticks_) {
      {
        const std::lock_guard lock(mutex_);
        if (!kept_.empty() && !InputDesktopIsOurs(desktop)) {
          unseen_ = true;
        }
      }
      Tick();
    } else if (msg.message == kSendMore) {
      {
        const std::lock_guard lock(mutex_);
        moreAsked_ = false;
        // The program's own Ctrl has come back through the hook, but the system may
        // not have taken it yet: a live key sent again now would be Ctrl+key. The
        // next tick tries again.
        const bool ctrlStillDown = TClock::now() < comeBackBy_ && IsDown(VK_CONTROL);
        while (!ctrlStillDown && !refused_ && stage_ == TStage::Draining && inFlight_ == 0 &&
               ownInFlight_ == 0 && !kept_.empty()) {
          TClock::time_point keptAt;
          std::vector<INPUT> inputs = TakeKept(false, &keptAt);
          inFlight_ = static_cast<int>(std::count_if(inputs.begin(), inputs.end(), SentAgain));
          comeBackBy_ = TClock::now() + kComeBackBound;
          ExtendDraining();
          if (!inputs.empty()) {
            outbox_.push_back(TBatch{std::move(inputs), true, keptAt});
          }
        }
        if (!ctrlStillDown) {
          SendMore();
        }
      }
      SendOut();
      ArmTicks();
    } else if (msg.message == kSendOut) {
      SendOut();
      ArmTicks();
    }
  }
  if (ticks_ != 0) {
    (void)KillTimer(nullptr, ticks_);
    ticks_ = 0;
  }
  if (hookCheck != 0) {
    (void)KillTimer(nullptr, hookCheck);
  }
  (void)UnhookWindowsHookEx(keyboardHook_);
  keyboardHook_ = nullptr;
  if (mouseHook_ != nullptr) {
    (void)UnhookWindowsHookEx(mouseHook_);
    mouseHook_ = nullptr;
  }
}

bool TKeyHold::Hook() {
  // The new hooks first, then the old ones go: the system calls the hooks through
  // this thread's queue, which is not read in between, so no event passes without
  // a hook and none is seen twice.
  const HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, GetModuleHandleW(nullptr), 0);
  // Without it clicks pass as they would without a hold; keys are still kept.
  const HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, MouseProc, GetModuleHandleW(nullptr), 0);
  if (keyboard != nullptr && keyboardHook_ != nullptr) {
    (void)UnhookWindowsHookEx(keyboardHook_);
  }
  if (mouse != nullptr && mouseHook_ != nullptr) {
    (void)UnhookWindowsHookEx(mouseHook_);
  }
  keyboardHook_ = keyboard != nullptr ? keyboard : keyboardHook_;
  mouseHook_ = mouse != nullptr ? mouse : mouseHook_;
  return keyboardHook_ != nullptr;
}

void TKeyHold::CheckHooks(const std::wstring& desktop) {
  LASTINPUTINFO last{};
  last.cbSize = sizeof(last);
  if (GetLastInputInfo(&last) == FALSE) {
    return;
  }
  const unsigned seen = hooksSeen_.load();
  const bool systemSaw = last.dwTime != systemLast_;
  const bool hooksSaw = seen != hooksLast_;
  systemLast_ = last.dwTime;
  hooksLast_ = seen;
  // Input typed on another desktop (the secure desktop, the lock screen) passes
  // no hook of this one.
  if (!systemSaw || hooksSaw || !InputDesktopIsOurs(desktop)) {
    return;
  }
  // The system took input since the last look and neither hook was called: it
  // removed them (it does so without a word to a hook that answers too slowly), or
  // another program's hook keeps input from them. Where they were not gone, being
  // installed again costs nothing: nothing kept is touched.
  (void)Hook();
  ++hooksAgain_;
  if (window_ != nullptr) {
    (void)SetPropW(window_, kHooksAgainProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hooksAgain_)));
  }
}

void TKeyHold::ArmTicks() {
  if (ticks_ == 0 && GetCurrentThreadId() == threadId_) {
    ticks_ = SetTimer(nullptr, 0, kTickMs, nullptr);
  }
}

void TKeyHold::Tick() {
  bool hookAgain = false;
  bool idle = false;
  bool retry = false;
  {
    const std::lock_guard lock(mutex_);
    const auto now = TClock::now();
    if ((inFlight_ > 0 || ownInFlight_ > 0) && now >= comeBackBy_) {
      // Refused by a window of higher integrity, or the system removed a hook that
      // answered too slowly: the program's own keys always come back through a
      // hook that runs.
      hookAgain = ownInFlight_ > 0;
      inFlight_ = 0;
      ownInFlight_ = 0;
    }
    if (refused_ && now >= refusedUntil_) {
      DropRefused();
    }
    retry = refused_;
    if ((stage_ == TStage::Unconfirmed || stage_ == TStage::Confirmed) && now >= stageEnds_) {
      Drain();
    } else {
      SendMore();
    }
    CheckState();
    idle = !Busy();
  }
  if (retry) {
    SendOut();
  }
  if (hookAgain) {
    (void)Hook();
  }
  if (idle && ticks_ != 0) {
    (void)KillTimer(nullptr, ticks_);
    ticks_ = 0;
  }
}

LRESULT CALLBACK TKeyHold::KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  TKeyHold* self = active_;
  if (code == HC_ACTION && self != nullptr) {
    ++self->hooksSeen_;
    // The exception wall: nothing unwinds through the system's frames. A key that
    // cannot be kept passes.
    try {
      const std::lock_guard lock(self->mutex_);
      if (self->Key(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam))) {
        return 1;
      }
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK TKeyHold::MouseProc(int code, WPARAM wParam, LPARAM lParam) {
  TKeyHold* self = active_;
  if (code == HC_ACTION && self != nullptr) {
    ++self->hooksSeen_;
  }
  if (code == HC_ACTION && self != nullptr && ButtonFlags(static_cast<DWORD>(wParam)) != 0) {
    try {
      const std::lock_guard lock(self->mutex_);
      if (self->Button(wParam, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam))) {
        return 1;
      }
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool TKeyHold::Key(const KBDLLHOOKSTRUCT& event) {
  if (event.dwExtraInfo == OwnInput) {
    if (ownInFlight_ > 0) {
      --ownInFlight_;
    }
    SendMore();
    CheckState();
    return false;
  }
  const size_t vk = event.vkCode & 0xFF;
  const bool down = !IsUp(event.flags);
  // A trigger with a modifier down is no trigger: the system takes it as another key.
  const bool trigger = down && triggers_[vk] && !ModifierDown();
  if (event.dwExtraInfo == kSentAgain) {
    if (inFlight_ > 0) {
      --inFlight_;
    }
    if (trigger) {
      StartHold(vk);
    }
    SendMore();
    CheckState();
    return false;
  }
  if (stage_ == TStage::Open) {
    if (!InFlight()) {
      seenDown_[vk] = down;
      if (trigger) {
        StartHold(vk);
      }
      return false;
    }
    KeepWhileInFlight();
  }
  CheckState();
  // The trigger let go before anything else was pressed goes on at once: a key-up
  // types nothing, and keeping it would only add a key to send after the work.
  if (!down && vk == holding_ && seenDown_[vk] && kept_.empty() && inFlight_ == 0) {
    seenDown_[vk] = false;
    return false;
  }
  // A repeat of a trigger that already waits among the kept keys adds nothing: a
  // key held down repeats as fast as the work goes, and stops when let go.
  if (down && seenDown_[vk] && triggers_[vk] && std::any_of(kept_.begin(), kept_.end(), [vk](const TKept& k) {
        return !k.mouse && (k.code & 0xFF) == vk && !IsUp(k.flags);
      })) {
    return true;
  }
  seenDown_[vk] = down;
  kept_.push_back(TKept{false, event.vkCode, event.scanCode, event.flags, {}, TClock::now()});
  return true;
}

bool TKeyHold::Button(WPARAM message, const MSLLHOOKSTRUCT& button) {
  if (button.dwExtraInfo == OwnInput) {
    return false;
  }
  if (button.dwExtraInfo == kSentAgain) {
    if (inFlight_ > 0) {
      --inFlight_;
    }
    SendMore();
    CheckState();
    return false;
  }
  if (stage_ == TStage::Open) {
    if (!InFlight()) {
      return false;
    }
    KeepWhileInFlight();
  }
  CheckState();
  kept_.push_back(TKept{true, static_cast<DWORD>(message), HIWORD(button.mouseData), button.flags, button.pt,
                        TClock::now()});
  return true;
}

LRESULT TKeyHold::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSendOut) {
    // Once the hook's thread runs it sends; Start sent what was left before.
    if (!Running()) {
      SendOut();
    }
    return 0;
  }
  if (msg == kUnsent) {
    int keys = 0;
    int clicks = 0;
    {
      const std::lock_guard lock(mutex_);
      std::swap(keys, unsentKeys_);
      std::swap(clicks, unsentClicks_);
    }
    if ((keys > 0 || clicks > 0) && OnUnsent) {
      OnUnsent(keys, clicks);
    }
    return 0;
  }
  return DefWindowProcW(window_, msg, wParam, lParam);
}

LRESULT CALLBACK TKeyHold::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TKeyHold::window_, &TKeyHold::Dispatch);
}

}  // namespace sys
