// Start-up: one instance per logon session, then the main window and its message loop.
#include <windows.h>

#include "forms/Application.h"
#include "shell/MainForm.h"

namespace {

// Held from start to end; the end of the process releases it.
HANDLE InstanceMutex = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  using forms::Application;
  InstanceMutex = CreateMutexW(nullptr, TRUE, ApplicationTitle);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    forms::ShowMessage(L"程序已经运行");
    return 0;
  }
  try {
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.SetTitle(ApplicationTitle);
    Application.CreateForm(Form1);
    Application.Run();
  } catch (...) {
    Application.HandleException();
    return 1;
  }
  return 0;
}
