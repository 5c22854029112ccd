// The update button: the publisher's update page for this version, in the browser.
#include <windows.h>

#include <string>

#include "forms/Application.h"
#include "shell/MainForm.h"
#include "shell/Publisher.h"

namespace {

// The page reads the product word and the version from its query: "Moyuan" and
// the version text follow each other with no separator.
std::wstring UpdatePageAddress(const std::wstring& version) {
  return std::wstring(L"https://") + PublisherHost + L"/?qq=Moyuan" + version;
}

using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

// ShellExecuteW, from shell32 loaded on the first click. Imported, shell32 (and the
// DLLs it brings, shlwapi and shcore) would be loaded at every start, for a button
// that is seldom pressed. Loaded by its full path, from the system folder only,
// and kept loaded: the shell may go on using it after the call.
ShellExecuteFn ShellExecuteFunction() {
  static const ShellExecuteFn function = [] {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 > MAX_PATH) {
      return ShellExecuteFn{};
    }
    lstrcatW(path, L"\\shell32.dll");
    const HMODULE shell = LoadLibraryW(path);
    return shell == nullptr ? ShellExecuteFn{}
                            : reinterpret_cast<ShellExecuteFn>(
                                  reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteW")));
  }();
  return function;
}

}  // namespace

void TForm1::Button2Click() {
  const std::wstring address = UpdatePageAddress(Edit_ver.Text());
  // Nothing to report when no browser opens: the click then simply shows nothing.
  const ShellExecuteFn shellExecute = ShellExecuteFunction();
  if (shellExecute != nullptr) {
    (void)shellExecute(forms::Application.Handle(), nullptr, address.c_str(), nullptr, nullptr,
                       SW_SHOWNORMAL);
  }
}
