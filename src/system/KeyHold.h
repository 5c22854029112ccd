// Holds the input that follows a trigger key until the program has done what the
// trigger asked for, so that the keys typed and the buttons clicked after it arrive
// after the program's own response, in the order they came.
//
// Two low-level hooks, one for the keyboard and one for the mouse, see every key and
// button before any window does. They run on a thread of their own that never waits
// on anything slow (the system removes a slow hook without a word), and that thread
// also keeps every bound of the hold and sends every input the program injects: the
// hold ends in time whatever the user-interface thread is doing, and one sender
// keeps all injected input in order (under Wine, which calls the hook inside the
// sender's SendInput, a sender on another thread would also wait for a round trip to
// the hook's thread at every key).
//
// The stages of the hold (TStage): what may be kept in each, what ends it, and its
// bound. Every stage but Open has an end of its own (stageEnds_), kept by a timer of
// the hook's thread, so nothing kept waits for another stage to come.
//   Open         Nothing is kept. Keys, buttons and moves pass while nothing the
//                program injected is on its way. A trigger press (a key given to
//                Start, with no modifier down in the system's own key state) passes
//                and starts Unconfirmed. A key or button that comes while kept input
//                sent again or the program's own keys (Send) are on their way is kept
//                and starts Draining: the system injects a SendInput's keys one by one
//                under Wine, and a trigger passing between the Ctrl of a Ctrl+V and
//                its release would be taken as Ctrl+trigger. Confirm (the program
//                heard a trigger whose hold had already ended, or one the hooks never
//                saw) starts Confirmed.
//   Unconfirmed  The trigger passed; every key and button after it is kept, in
//                order. Confirm starts Confirmed; Release, or kConfirmBound without a
//                Confirm (the system took the press as something else), Draining.
//   Confirmed    The program is at work; input is kept as in Unconfirmed. Ends at
//                Release, or when the bound given to Start (the longest the work can
//                last) has passed since Confirm: Draining.
//   Draining     The kept input is sent again once nothing injected is on its way
//                (the counts below are zero, or kComeBackBound has passed), one batch
//                at a time, up to and including the next trigger press, which starts
//                the next Unconfirmed as it comes back through the hook. Input
//                arriving meanwhile is kept behind it. Every batch goes within
//                kComeBackBound of the one before (or of the stage's start, or of the
//                last of the program's own keys); once what was sent has come back
//                and nothing is kept: Open.
// Beside the stage, two counts, each ended by kComeBackBound: kept input sent again
// and the program's own keys not yet back through the hooks. Input the system
// refuses (a window of higher integrity) never comes back: after kComeBackBound it
// is not waited for, and when the program's own keys were missing, the hooks are
// installed again, since the system may have removed them.
// Input the system refuses (SendInput takes fewer than it was given: the secure
// desktop, an elevation prompt, a locked session, a window of higher integrity)
// stays first in the outbox, in order, and everything behind it waits: it is tried
// again at every tick (kTickMs) for kRefusedBound, and no longer than the longest
// paste (the bound given to Start) since it was kept. Then it is dropped and
// OnUnsent tells how many key presses and clicks did not go. Draining lasts while it
// is tried, and keeps what comes meanwhile behind it.
// A removed hook is noticed with or without a hold: every kHookCheckMs the input the
// system last saw (GetLastInputInfo) is compared with what the hooks were called
// for: input the system took since the last look while neither hook was called
// means they are gone (the system removes a slow hook without a word), and both
// are installed again, the new ones before the old are removed, on the hooks' own
// thread, so no event passes between them. Not while the keyboard goes to another
// desktop, whose input no hook of ours sees.
//
// CheckState states these rules (SQLite's assert_pager_state() is the model): Open
// keeps nothing, and no other stage outlasts its end by more than the timer's
// lateness on a busy machine (kStageSlack). It runs at every key, button and tick.
// A breach is counted (Breaches, and the window property kBreachesProperty, which
// the tests read) and mended: whatever is kept goes at once.
// Mouse moves and the wheel always pass; buttons are kept in order with the keys and
// clicked again where they were pressed. A trigger held down repeats; while one of
// its repeats waits among the kept keys, the others are dropped, so repeats never
// pile up behind slow work. Kept input lives in memory only. Stop sends what is kept,
// without the triggers: a trigger that did not start a hold never reaches a program
// as a plain key. A key whose key-up may have happened where no hook runs (the
// secure desktop of Ctrl+Alt+Del, the lock screen, an elevation prompt) is not sent
// again as down.
#pragma once

#include <windows.h>

#include "system/Thread.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace sys {

class TKeyHold {
 public:
  // Marks input the program injects itself: it passes any hold.
  static constexpr ULONG_PTR OwnInput = 0x4D594B31;  // "MYK1"
  // How long a trigger's hold waits for Confirm.
  static constexpr std::chrono::milliseconds kConfirmBound{1000};
  // How long input sent again, or the program's own, may take to come back through the hooks.
  static constexpr std::chrono::milliseconds kComeBackBound{1000};
  // How late a stage may end beyond its bound before CheckState calls it a breach:
  // the timer of the hook's thread runs late on a busy machine.
  static constexpr std::chrono::milliseconds kStageSlack{2000};
  // The property of the hold's message window that counts the breaches of its rules.
  static constexpr wchar_t kBreachesProperty[] = L"FormsKeyHold.Breaches";
  // ... and the times its hooks were installed again because they no longer saw the input.
  static constexpr wchar_t kHooksAgainProperty[] = L"FormsKeyHold.HooksAgain";
  // ... and the sends of kept input the system refused.
  static constexpr wchar_t kRefusalsProperty[] = L"FormsKeyHold.Refusals";
  // How long kept input the system refused is tried again at most, counted from the
  // first refusal (and never past the bound given to Start, counted from when it was
  // kept): everything typed and clicked meanwhile waits behind it, a click that
  // would leave the window of higher integrity too.
  static constexpr std::chrono::milliseconds kRefusedBound{3000};
  // How often the hooks' thread compares the input the system saw with what the hooks saw.
  static constexpr std::chrono::milliseconds kHookCheck{500};
  // Test builds and tests only: with this variable set to N in its environment, the
  // first N sends of kept input are taken as refused by the system, as SendInput
  // refuses them on the secure desktop or toward a window of higher integrity.
  static constexpr wchar_t kRefuseVariable[] = L"MOYUAN_REFUSE_KEPT";

  // Called on the user-interface thread when kept input could not be sent within
  // its bound: how many key presses and clicks were dropped.
  std::function<void(int keys, int clicks)> OnUnsent;

  TKeyHold() = default;
  ~TKeyHold() { Stop(); }
  TKeyHold(const TKeyHold&) = delete;
  TKeyHold& operator=(const TKeyHold&) = delete;

  // Installs the hooks; a press of a key in `triggers` starts a hold, which lasts at
  // most `bound` once confirmed. False when the keyboard hook could not be installed:
  // input then passes as it would without it. Call from the user-interface thread.
  bool Start(const std::bitset<256>& triggers, std::chrono::milliseconds bound);
  // Removes the hooks and sends what is kept, without the triggers.
  void Stop();
  // The trigger's hold is the program's work: it lasts until Release or the bound.
  void Confirm();
  // What the trigger started is done: the kept input goes, up to the next trigger press.
  void Release();
  // Injects `keys` (their dwExtraInfo OwnInput) after everything injected before,
  // without waiting for them to go.
  void Send(std::vector<INPUT> keys);

  [[nodiscard]] bool Running() const { return thread_.Joinable(); }
  // How often CheckState found a rule of the stages broken.
  [[nodiscard]] int Breaches();

 private:
  enum class TStage { Open, Unconfirmed, Confirmed, Draining };
  using TClock = std::chrono::steady_clock;

  // A key or a mouse button, kept as it came.
  struct TKept {
    bool mouse = false;
    DWORD code = 0;   // virtual key; for a button, its WM_* message
    DWORD scan = 0;   // scan code; for an X button, which one
    DWORD flags = 0;  // LLKHF_*
    POINT point{};    // where a button was pressed
    TClock::time_point at{};
  };
  // Input to inject, in order; `kept` when it is kept input sent again, which the
  // hooks count back.
  struct TBatch {
    std::vector<INPUT> inputs;
    bool kept = false;
    TClock::time_point keptAt{};  // kept input: when its first was kept
  };

  static LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam);
  // On the hook's thread, under the lock: true when the input is kept (or dropped).
  bool Key(const KBDLLHOOKSTRUCT& key);
  bool Button(WPARAM message, const MSLLHOOKSTRUCT& button);
  // Whether something injected is on its way back through the hooks.
  [[nodiscard]] bool InFlight() const { return inFlight_ > 0 || ownInFlight_ > 0; }
  // Whether the hook's thread has anything left to end: its ticks stop when not.
  [[nodiscard]] bool Busy() const {
    return stage_ != TStage::Open || InFlight() || !kept_.empty() || refused_;
  }
  // A trigger passed: a hold starts.
  void StartHold(size_t vk);
  // Under the lock: the hold is over; the kept input starts to go.
  void Drain();
  // Under the lock: Draining must send its next batch by then at the latest.
  void ExtendDraining();
  // Under the lock, in Open: input comes while injected input is on its way (Draining).
  void KeepWhileInFlight();
  // Under the lock: the rules of the stages (the top comment); a breach is counted
  // and mended.
  void CheckState();
  // Under the lock: asks the hook's thread to look at its bounds (its ticks run).
  void Wake();
  // Under the lock: once nothing is awaited or on its way, the next kept input goes.
  void SendMore();
  // Under the lock: the kept input up to the next trigger press (all of it, without
  // the triggers, when `all`), as input to inject.
  std::vector<INPUT> TakeKept(bool all, TClock::time_point* keptAt);
  void Enqueue(TBatch batch);
  // Injects the waiting batches: on the hook's thread while it runs, on the
  // user-interface thread otherwise.
  void SendOut();
  // On the hook's thread.
  void ThreadMain(HANDLE ready);
  bool Hook();
  // Every kHookCheck: input the system saw that neither hook was called for.
  void CheckHooks(const std::wstring& desktop);
  // Under the lock: the refused input is given up; OnUnsent hears of it.
  void DropRefused();
  void Tick();
  void ArmTicks();
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  TThread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;  // on the user-interface thread: sends while there is no hook
  // The hook's thread's own.
  HHOOK keyboardHook_ = nullptr;
  HHOOK mouseHook_ = nullptr;
  UINT_PTR ticks_ = 0;  // the bounds are looked at while it runs
  int hooksAgain_ = 0;  // times the hooks were installed again by CheckHooks
  // CheckHooks: the system's last input time and the hooks' count at the last look.
  DWORD systemLast_ = 0;
  unsigned hooksLast_ = 0;
  std::atomic<unsigned> hooksSeen_{0};  // events either hook was called for

  // Shared with the hook's thread.
  TLock mutex_;
  std::bitset<256> triggers_;
  std::chrono::milliseconds bound_{0};
  TStage stage_ = TStage::Open;
  TClock::time_point stageEnds_;  // every stage but Open ends then at the latest
  size_t holding_ = 0;            // the trigger whose press started the hold under way
  std::deque<TKept> kept_;
  std::bitset<256> seenDown_;      // keys down as far as the hook has seen them, kept ones included
  int inFlight_ = 0;               // kept input sent again, not yet back through the hooks
  int ownInFlight_ = 0;            // keys given to Send, not yet back through the hook
  TClock::time_point comeBackBy_;  // what is on its way is not waited for after this
  bool unseen_ = false;            // input went where the hooks do not run while something was kept
  bool moreAsked_ = false;         // the hook's thread has been asked to send more kept input
  std::deque<TBatch> outbox_;      // input to inject, oldest first
  int breaches_ = 0;               // rules of the stages found broken (CheckState)
  bool outPosted_ = false;         // the sender has been told of the outbox
  // The outbox's first batch is kept input the system refused: tried again at the
  // ticks until refusedUntil_.
  bool refused_ = false;
  TClock::time_point refusedUntil_;
  int refuseLeft_ = 0;  // sends of kept input still to be taken as refused (kRefuseVariable)
  int refusals_ = 0;    // sends of kept input refused (kRefusalsProperty)
  int unsentKeys_ = 0;  // dropped, not yet told to OnUnsent
  int unsentClicks_ = 0;

  static TKeyHold* active_;
};

}  // namespace sys
