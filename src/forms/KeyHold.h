// Holds the keyboard input that follows a trigger key until the program has done
// what the trigger asked for, so that the keys a person types after it arrive
// after the program's own response, in the order typed.
//
// A low-level keyboard hook sees every key before any window does. It runs on a
// thread of its own that never waits on anything slow: the system removes a hook
// without a word when it answers too slowly. While nothing is held, every key
// passes straight on. The press of a trigger key (one of the keys given to Start,
// with no modifier down) passes and starts a hold: from then on every key is kept,
// in order, until Release. Release lets the kept keys go, in order, up to and
// including the next trigger press, which starts the next hold. Keys the program
// injects itself carry OwnInput in dwExtraInfo and always pass.
//
// A trigger key held down repeats; while a hold is on, one repeat is kept and the
// others are dropped, so repeats never pile up behind slow work.
//
// Held keys live in memory only. They are let go at Release, when a hold has
// lasted the bound given to Start, and at Stop.
//
// Everything the program injects goes through Send, and the hook's thread sends
// it, in the order given, kept keys included: one sender keeps the order of all
// of them, and a sender that is not the hook's thread would wait for a round trip
// to that thread at every key where the system calls the hook inside SendInput.
#pragma once

#include <windows.h>

#include <bitset>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "forms/Timer.h"

namespace forms {

class TKeyHold {
 public:
  // Marks input the program injects itself: it passes any hold.
  static constexpr ULONG_PTR OwnInput = 0x4D594B31;  // "MYK1"

  TKeyHold() = default;
  ~TKeyHold() { Stop(); }
  TKeyHold(const TKeyHold&) = delete;
  TKeyHold& operator=(const TKeyHold&) = delete;

  // Installs the hook; a press of a key in `triggers` starts a hold, which ends at
  // Release or after `bound`. False when the hook could not be installed: keys then
  // pass as they would without it. Call from the user-interface thread.
  bool Start(const std::bitset<256>& triggers, std::chrono::milliseconds bound);
  // Removes the hook and lets every kept key go.
  void Stop();
  // What the trigger started is done: the kept keys go, up to the next trigger press.
  void Release();
  // Injects `keys` (their dwExtraInfo OwnInput) after everything injected before,
  // without waiting for them to go.
  void Send(std::vector<INPUT> keys);

  [[nodiscard]] bool Running() const { return thread_.joinable(); }

 private:
  struct TKey {
    DWORD vk;
    DWORD scan;
    DWORD flags;  // LLKHF_*
  };

  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
  // On the hook's thread: true when the key is kept (or dropped) rather than passed.
  bool Hook(const KBDLLHOOKSTRUCT& key);
  // Updates the state the system sees for a key that passes; true when it starts a hold.
  bool Passes(const TKey& key);
  // Under the lock: once nothing is awaited or on its way, asks the window to send
  // the next kept keys.
  void AskForMore();
  // On the user-interface thread: sends the kept keys up to the next trigger press.
  void SendKept(bool all);
  // Keys to inject, in order; `kept` when they are kept keys sent again, which
  // the hook counts back.
  struct TBatch {
    std::vector<INPUT> keys;
    bool kept = false;
  };
  void Enqueue(TBatch batch);
  // Injects the waiting batches: on the hook's thread while it runs, on the
  // user-interface thread after it ended.
  void SendOut();
  void ThreadMain(HANDLE ready);
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  std::thread thread_;
  DWORD threadId_ = 0;
  HHOOK hook_ = nullptr;
  HWND window_ = nullptr;  // on the user-interface thread: hears the hook's news
  TTimer bound_;
  std::chrono::milliseconds boundLength_{0};

  // Shared with the hook's thread.
  std::mutex mutex_;
  std::bitset<256> triggers_;
  std::deque<TKey> kept_;
  std::bitset<256> passedDown_;  // keys down as far as the system has seen them
  std::bitset<256> seenDown_;    // keys down as far as the hook has seen them, kept ones included
  size_t holding_ = 0;           // the trigger whose press started the hold under way
  bool awaiting_ = false;        // a trigger passed; its Release has not come
  int inFlight_ = 0;             // kept keys sent again, not yet back through the hook
  int ownInFlight_ = 0;          // keys given to Send, not yet back through the hook
  bool moreAsked_ = false;       // the window has been asked to send the next kept keys
  std::deque<TBatch> outbox_;    // keys to inject, oldest first
  bool outPosted_ = false;       // the hook's thread has been told of the outbox

  static TKeyHold* active_;
};

}  // namespace forms
