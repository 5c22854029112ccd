#include "forms/Timer.h"

#include "forms/Application.h"

namespace forms {

// The timer is set on the application's hidden window under the object's own
// address, which is unique there and leads straight back to the object.
void TTimer::Start(std::chrono::milliseconds interval) {
  Stop();
  const HWND window = Application.Handle();
  const auto id = reinterpret_cast<UINT_PTR>(this);
  const auto ms = static_cast<UINT>(interval.count() > 0 ? interval.count() : 0);
  if (window != nullptr && SetTimer(window, id, ms, &TTimer::Fire) != 0) {
    window_ = window;
  }
}

void TTimer::Stop() {
  if (window_ != nullptr) {
    (void)KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
    window_ = nullptr;
  }
}

void CALLBACK TTimer::Fire(HWND /*hwnd*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
  auto* self = reinterpret_cast<TTimer*>(id);
  // The exception wall: nothing unwinds through the system's frames.
  try {
    if (self->OnTimer) {
      self->OnTimer();
    }
  } catch (...) {
    Application.HandleException();
  }
}

}  // namespace forms
