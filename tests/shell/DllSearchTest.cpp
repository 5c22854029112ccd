// The program loads no DLL from its own folder: a DLL planted there under a name
// that the program, or a system DLL working for it, loads by name is never loaded.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace {

constexpr wchar_t kPlanted[] = L"planted.dll";

// The base address of a module of another process, or 0 when it has none by that name.
std::uintptr_t ModuleBase(DWORD processId, const std::wstring& name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return 0;
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> closer(snapshot, CloseHandle);
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Module32FirstW(snapshot, &entry); more != FALSE; more = Module32NextW(snapshot, &entry)) {
    if (lstrcmpiW(entry.szModule, name.c_str()) == 0) {
      return reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
    }
  }
  return 0;
}

// Calls LoadLibraryW(name) on a thread of its own inside another process, as a
// DLL of that process loading a helper by name would, and waits for it to end.
void LoadLibraryInside(const test::Process& process, const std::wstring& name) {
  const std::uintptr_t kernel = ModuleBase(process.Id(), L"kernel32.dll");
  ASSERT_NE(kernel, 0u) << "kernel32.dll not found in the process";
  const HMODULE ownKernel = GetModuleHandleW(L"kernel32.dll");
  const auto ownLoadLibrary = reinterpret_cast<std::uintptr_t>(GetProcAddress(ownKernel, "LoadLibraryW"));
  const std::uintptr_t loadLibrary = kernel + (ownLoadLibrary - reinterpret_cast<std::uintptr_t>(ownKernel));

  const size_t size = (name.size() + 1) * sizeof(wchar_t);
  void* remoteName =
      VirtualAllocEx(process.Handle(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remoteName, nullptr);
  ASSERT_NE(WriteProcessMemory(process.Handle(), remoteName, name.c_str(), size, nullptr), FALSE);
  const HANDLE thread =
      CreateRemoteThread(process.Handle(), nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(loadLibrary),
                         remoteName, 0, nullptr);
  ASSERT_NE(thread, nullptr) << "CreateRemoteThread failed: " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  (void)VirtualFreeEx(process.Handle(), remoteName, 0, MEM_RELEASE);
}

TEST(DllSearch, DllPlantedBesideTheProgramIsNotLoaded) {
  test::App app;
  std::filesystem::copy_file(std::filesystem::path(test::BinDir() + L"\\" + kPlanted),
                             std::filesystem::path(app.Dir() + L"\\" + kPlanted));
  // The folder also holds a program that leaves the DLL search as it is: the
  // same call loads the planted DLL into it, so the search does look there.
  const std::wstring other = app.Dir() + L"\\PasteTarget.exe";
  std::filesystem::copy_file(std::filesystem::path(test::BinDir() + L"\\PasteTarget.exe"),
                             std::filesystem::path(other));
  {
    const test::Process control(other);
    LoadLibraryInside(control, kPlanted);
    EXPECT_NE(ModuleBase(control.Id(), kPlanted), 0u)
        << "a program that leaves the search as it is did not load the DLL either: the test shows nothing";
  }

  ASSERT_NE(app.Start(), nullptr);
  LoadLibraryInside(app.Proc(), kPlanted);
  EXPECT_EQ(ModuleBase(app.Proc().Id(), kPlanted), 0u) << "the program loaded the DLL beside it";
  EXPECT_TRUE(app.Proc().Running());
}

}  // namespace
