// The update button: the publisher's update page for this version, in the browser.
#include <windows.h>
#include <shellapi.h>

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

}  // namespace

void TForm1::Button2Click() {
  const std::wstring address = UpdatePageAddress(Edit_ver.Text());
  // Nothing to report when no browser opens: the click then simply shows nothing.
  (void)ShellExecuteW(forms::Application.Handle(), nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
