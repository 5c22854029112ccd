// The rules of the profile format that need no file: the integer a value stands
// for (a check mark) and the form in which a value is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <windows.h>

#include "TestSupport.h"
#include "profile/IniFile.h"
#include "profile/ProfileText.h"

namespace {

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
    EXPECT_EQ(profile::ProfileInteger(c.text), c.value) << testing::PrintToString(std::wstring(c.text));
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
    EXPECT_EQ(profile::ProfileValueToWrite(c.value), c.written)
        << testing::PrintToString(std::wstring(c.value));
  }
}

}  // namespace

namespace {

// Why a save failed, for each error a save's writing can meet. A full disk and
// write protection cannot all be made to happen under Wine (a read-only Unix file
// system is reported as access denied), so the words are checked here.
TEST(WriteFailureReason, SaysWhyInChineseAndKeepsTheSystemsOwnFullStop) {
  const std::wstring newFile = L"C:\\users\\Moyuan.ini.new";
  const std::wstring mayNotCreate = L"没有在这个文件夹中新建文件的权限。请把程序放到可以写入的文件夹中。";
  struct Case {
    DWORD error;
    std::wstring reason;
  };
  const Case cases[] = {
      {ERROR_DISK_FULL, L"磁盘已满。"},
      {ERROR_HANDLE_DISK_FULL, L"磁盘已满。"},
      {ERROR_WRITE_PROTECT, L"磁盘有写保护。"},
      {ERROR_ACCESS_DENIED, mayNotCreate},
      {ERROR_SHARING_VIOLATION, L"另一个程序正在使用新写入的 Moyuan.ini.new。"},
      {ERROR_LOCK_VIOLATION, L"另一个程序正在使用新写入的 Moyuan.ini.new。"},
      {ERROR_SUCCESS, L"写入的内容读回时与原内容不符。"},
      {0x20001234, L"错误代码 536875572。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profile::WriteFailureReason(c.error, newFile), c.reason) << "error " << c.error;
  }
  // Any other error in the system's words, its full stop kept and its line break
  // taken off.
  const std::wstring words = test::SystemWords(ERROR_BAD_NETPATH);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(profile::WriteFailureReason(ERROR_BAD_NETPATH, newFile), words);
  EXPECT_TRUE(words.back() == L'.' || words.back() == L'\x3002') << testing::PrintToString(words);
}

}  // namespace
