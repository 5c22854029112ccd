// A call made from the message loop of the thread that owns it, as soon as that
// thread is back there: what an event handler asks to run after it has returned
// (a callback the system may call from inside another call of this thread). Asked
// again before it has run, it runs once.
#pragma once

#include <windows.h>

#include <functional>

namespace forms {

class TPostedCall {
 public:
  TPostedCall() = default;
  ~TPostedCall();
  TPostedCall(const TPostedCall&) = delete;
  TPostedCall& operator=(const TPostedCall&) = delete;

  std::function<void()> OnCall;

  // Makes the window the call is posted to, so that the first Post costs nothing
  // more than the ones after it.
  void Prepare();
  // OnCall runs from the message loop; false when it cannot be posted.
  bool Post();

 private:
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND handle_ = nullptr;
  bool posted_ = false;
};

}  // namespace forms
