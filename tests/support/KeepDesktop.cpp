// Holds Wine's desktop open for a test run: with no window of its own, it waits
// until it is ended. While it lives, Wine's desktop process stays up instead of
// starting anew (with the next test's output pipe) for every test program.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  (void)GetDesktopWindow();
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  return 0;
}
