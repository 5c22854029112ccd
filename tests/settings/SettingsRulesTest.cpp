// The rules behind the settings file that need no running program: the settings
// path, the integer form of a check mark and the written form of a value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "forms/ProfileText.h"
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

TEST(ProfileInteger, ReadsTheIntegerFormsAndRejectsTheRest) {
  struct Case {
    const wchar_t* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      // The check marks' edge cases.
      {L"1", 1},
      {L"2", 2},
      {L"-1", -1},
      {L"0x1F", 31},
      {L"$10", 16},
      {L"x1", 1},
      {L"0", 0},
      {L"0x0", 0},
      {L"abc", std::nullopt},
      {L"1.5", std::nullopt},
      {L"", std::nullopt},
      // Signs and leading spaces.
      {L"+7", 7},
      {L"  42", 42},
      {L" -$10", -16},
      {L"-0x10", -16},
      {L"42 ", std::nullopt},  // nothing may follow the digits
      {L"\t1", std::nullopt},  // only spaces lead
      {L"-", std::nullopt},
      {L"+", std::nullopt},
      {L"--1", std::nullopt},
      // Hexadecimal prefixes in either case.
      {L"0X1f", 31},
      {L"X1", 1},
      {L"$ff", 255},
      {L"$", std::nullopt},
      {L"x", std::nullopt},
      {L"0x", std::nullopt},  // too short for the "0x" rule, and no digits after it
      {L"0xg", std::nullopt},
      {L"0x 1", std::nullopt},   // the "0x" rule comes first: no spaces after it
      {L"0x-1", std::nullopt},   // nor a sign
      {L"0x0x1", std::nullopt},  // nor a second prefix
      {L"$0x1", std::nullopt},
      {L"0012", 12},
      {L"0x0000000001", 1},  // leading zeros do not overflow
      // 32 bits.
      {L"2147483647", 2147483647},
      {L"2147483648", std::nullopt},
      {L"-2147483648", INT32_MIN},
      {L"-2147483649", std::nullopt},
      {L"99999999999999999999999", std::nullopt},
      {L"0xFFFFFFFF", -1},
      {L"$7FFFFFFF", INT32_MAX},
      {L"0x100000000", std::nullopt},
      {L"$100000000", std::nullopt},
      // Digits of other scripts are no digits here.
      {L"１", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::ProfileInteger(c.text), c.value) << testing::PrintToString(std::wstring(c.text));
  }
}

TEST(ProfileValueToWrite, QuotesOnlyValuesTheProfileFunctionsWouldChange) {
  struct Case {
    const wchar_t* value;
    const wchar_t* written;
  };
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L""},
      {L"inner \"quotes\" and 'blanks' only", L"inner \"quotes\" and 'blanks' only"},
      {L"a=b;[c]", L"a=b;[c]"},
      {L" lead", L"\" lead\""},
      {L"trail ", L"\"trail \""},
      {L"\ttab", L"\"\ttab\""},
      {L"\"quoted\"", L"\"\"quoted\"\""},
      {L"'single'", L"\"'single'\""},
      {L"ends in a quote\"", L"\"ends in a quote\"\""},
      {L"'", L"\"'\""},
      {L"\x1A"
       L"eof",
       L"\"\x1A"
       L"eof\""},
      {L"\u3000全角空格", L"\"\u3000全角空格\""},
      {L"墨鸢贴😀", L"墨鸢贴😀"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::ProfileValueToWrite(c.value), c.written)
        << testing::PrintToString(std::wstring(c.value));
  }
}

}  // namespace
