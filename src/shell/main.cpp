// Start-up: one instance per logon session, then the main window and its message loop.
#include <windows.h>

#include "forms/Application.h"
#include "shell/MainForm.h"
#include "shell/StartOptions.h"

namespace {

// Held from start to end; the end of the process releases it.
HANDLE InstanceMutex = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// From here on, a DLL loaded by name, by this program or by any system DLL on its
// behalf, comes from the system folder only, never from the program's folder or
// the current one: people run the program from their downloads folder, where a
// web page can leave a DLL under a name Windows would otherwise look for there.
// Windows 7 has the call only with its updates; without it nothing changes.
void LoadDllsFromTheSystemFolderOnly() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  if (found != nullptr) {
    // Through void (*)(): the one function type any other may be cast to and back.
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    (void)setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  using forms::Application;
  LoadDllsFromTheSystemFolderOnly();
  InstanceMutex = CreateMutexW(nullptr, TRUE, ApplicationTitle);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Whatever the switches ask, the running copy is left as it is.
    forms::ShowMessage(L"程序已经运行");
    return 0;
  }
  // Read after the instance check: a second start with switches changes nothing.
  const StartOptions options = ReadStartOptions(GetCommandLineW());
  try {
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.SetTitle(ApplicationTitle);
    // Before the window: the start then goes on as without what was not understood.
    if (!options.NotUnderstood.empty()) {
      forms::ShowMessage(NotUnderstoodText(options.NotUnderstood));
    }
    Application.CreateForm(Form1);
    if (options.Live) {
      Form1->ClickStartOnceShown();
    }
    Application.Run(MainWindowShowCommand(options, show));
  } catch (...) {
    Application.HandleException();
    return 1;
  }
  return 0;
}
