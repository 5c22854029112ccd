// A DLL that stands for one a web page leaves in the downloads folder beside the
// program: it does nothing, so whether it was loaded shows only in the module
// list of the process that loaded it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
