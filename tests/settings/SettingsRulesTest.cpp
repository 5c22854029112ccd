// The rules behind the settings file that need no running program: the settings
// path and the executable's path it comes from.
#include <gtest/gtest.h>

#include <string>

#include "settings/SettingsFile.h"

namespace {

TEST(IniPathFor, ReplacesTheExtensionOrAppendsIni) {
  struct Case {
    const wchar_t* exe;
    const wchar_t* ini;
  };
  const Case cases[] = {
      {L"D:\\Tools\\Moyuan.exe", L"D:\\Tools\\Moyuan.ini"},
      {L"D:\\Tools\\Moyuan", L"D:\\Tools\\Moyuan.ini"},                      // no extension: appended
      {L"D:\\Tools\\v1.2\\Moyuan", L"D:\\Tools\\v1.2\\Moyuan.ini"},          // a dot in a folder name
      {L"D:\\Tools\\my.tool.exe", L"D:\\Tools\\my.tool.ini"},                // only the last dot
      {L"D:\\Tools\\Moyuan.", L"D:\\Tools\\Moyuan.ini"},                     // an empty extension
      {L"D:\\Tools\\.exe", L"D:\\Tools\\.ini"},                              // a name that is all extension
      {L"D:Moyuan", L"D:Moyuan.ini"},                                        // a drive-relative name
      {L"D:.x\\Moyuan", L"D:.x\\Moyuan.ini"},                                // the backslash comes last
      {L"\\\\server\\share\\墨鸢贴.EXE", L"\\\\server\\share\\墨鸢贴.ini"},  // a UNC path, any case
      {L"Moyuan.exe", L"Moyuan.ini"},
      {L"", L".ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniPathFor(c.exe), c.ini) << testing::PrintToString(std::wstring(c.exe));
  }
}

TEST(IniPathFor, KeepsAPathLongerThanTheOldBufferWhole) {
  const std::wstring folder = L"C:\\" + std::wstring(300, L'd');
  EXPECT_EQ(IniPathFor(folder + L"\\Moyuan.exe"), folder + L"\\Moyuan.ini");
}

// Wine starts no program from a path of MAX_PATH characters or more, so the
// program itself never sees a path its first buffer cannot hold; a small first
// buffer makes this test's own path that long instead.
TEST(ExecutablePath, GrowsTheBufferUntilTheWholePathFits) {
  std::wstring reference(32768, L'\0');
  reference.resize(GetModuleFileNameW(nullptr, reference.data(), static_cast<DWORD>(reference.size())));
  ASSERT_GT(reference.size(), 10u);
  for (const size_t first : {size_t{0}, size_t{1}, size_t{7}, reference.size() - 1, reference.size(),
                             reference.size() + 1, size_t{MAX_PATH + 1}}) {
    EXPECT_EQ(ExecutablePath(first), reference) << "first buffer " << first;
  }
  EXPECT_EQ(IniPathFor(ExecutablePath(4)), IniPathFor(reference));
}

}  // namespace
