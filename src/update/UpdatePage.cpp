// The update button: the publisher's update page for this version, in the browser.
#include <windows.h>

#include <string>

#include "forms/Application.h"
#include "forms/SystemWindows.h"
#include "shell/MainForm.h"
#include "shell/Publisher.h"

namespace {

// The page reads the product word and the version from its query: "Moyuan" and
// the version text follow each other with no separator.
std::wstring UpdatePageAddress(const std::wstring& version) {
  return std::wstring(L"https://") + PublisherHost + L"/?qq=Moyuan" + version;
}

// ShellExecuteW, from shell32 loaded on the first click: a button that is seldom
// pressed.
using ShellExecuteFn = HINSTANCE WINAPI(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

}  // namespace

void TForm1::Button2Click() {
  const std::wstring address = UpdatePageAddress(Edit_ver.Text());
  // Nothing to report when no browser opens: the click then simply shows nothing.
  static auto* const shellExecute = forms::ShellFunctionOf<ShellExecuteFn>("ShellExecuteW");
  if (shellExecute != nullptr) {
    (void)shellExecute(forms::Application.Handle(), nullptr, address.c_str(), nullptr, nullptr,
                       SW_SHOWNORMAL);
  }
}
