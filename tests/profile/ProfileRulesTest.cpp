// The rules of the profile format that need no file: the integer a value stands
// for (a check mark) and the form in which a value is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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
