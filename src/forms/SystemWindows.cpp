#include "forms/SystemWindows.h"

namespace forms {

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  if (window != nullptr) {
    (void)GetWindowThreadProcessId(window, &process);
  }
  return process;
}

HWND CreateMessageWindow(const wchar_t* className, WNDPROC procedure, void* object) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  // Once the class exists, a later call's `procedure` is ignored: the first one registered stays.
  if (GetClassInfoExW(instance, className, &cls) == FALSE) {
    cls = WNDCLASSEXW{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = procedure;
    cls.hInstance = instance;
    cls.lpszClassName = className;
    (void)RegisterClassExW(&cls);
  }
  // A failed registration surfaces here as a null window, on which TKeyHold::Start returns false.
  return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, object);
}

FARPROC ShellFunction(const char* name) {
  static const HMODULE shell = [] {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 > MAX_PATH) {
      return HMODULE{};
    }
    (void)lstrcatW(path, L"\\shell32.dll");
    return LoadLibraryW(path);
  }();
  return shell == nullptr ? nullptr : GetProcAddress(shell, name);
}

}  // namespace forms
