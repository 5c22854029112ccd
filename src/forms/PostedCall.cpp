#include "forms/PostedCall.h"

#include "forms/SystemWindows.h"
#include "forms/WindowProc.h"

namespace forms {

namespace {

constexpr wchar_t kClass[] = L"FormsPostedCall";
constexpr UINT kCallMessage = WM_APP + 0x3D1;

}  // namespace

TPostedCall::~TPostedCall() {
  if (handle_ != nullptr) {
    (void)DestroyWindow(handle_);
  }
}

void TPostedCall::Prepare() {
  if (handle_ == nullptr) {
    // A message-only window: never shown, no part in broadcasts.
    (void)CreateMessageWindow(kClass, StaticWndProc, this);
  }
}

bool TPostedCall::Post() {
  if (posted_) {
    return true;
  }
  Prepare();
  posted_ = handle_ != nullptr && PostMessageW(handle_, kCallMessage, 0, 0) != FALSE;
  return posted_;
}

LRESULT TPostedCall::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kCallMessage) {
    return DefWindowProcW(handle_, msg, wParam, lParam);
  }
  posted_ = false;
  if (OnCall) {
    OnCall();
  }
  return 0;
}

LRESULT CALLBACK TPostedCall::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TPostedCall::handle_, &TPostedCall::Dispatch);
}

}  // namespace forms
