// A timer of the user-interface thread: OnTimer runs from the message loop, every
// interval, until stopped. Intervals under about 10 ms are raised to that by the
// system.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace forms {

class TTimer {
 public:
  TTimer() = default;
  ~TTimer() { Stop(); }
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  std::function<void()> OnTimer;

  // (Re)starts the timer: the first OnTimer comes `interval` from now.
  void Start(std::chrono::milliseconds interval);
  void Stop();
  [[nodiscard]] bool Running() const { return window_ != nullptr; }

 private:
  static void CALLBACK Fire(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

  HWND window_ = nullptr;  // the window the timer is set on, while it runs
};

}  // namespace forms
