// The one-pass write of a profile file against the profile functions themselves:
// each case writes the same values into two copies of one file, once through an
// update and once key by key with WritePrivateProfileStringW, and the profile
// functions must read the two alike, section by section and key by key. Files the
// profile functions write back as they read them come out byte for byte the same;
// in the others, every line the update does not write stays as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "profile/IniFile.h"
#include "profile/ProfileFile.h"
#include "profile/ProfileText.h"

namespace {

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes;
}

std::string AnsiBytes(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  (void)WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                            nullptr, nullptr);
  return bytes;
}

// The text of bytes in the ANSI code page, as the profile functions read it.
std::wstring AnsiText(const std::string& bytes) {
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  (void)MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

// The profile functions keep recently used files in memory.
void Forget(const std::wstring& path) {
  (void)WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// A list of zero-terminated strings as the profile functions return one, whole.
std::vector<std::wstring> Strings(const std::wstring& buffer) {
  std::vector<std::wstring> strings;
  for (size_t pos = 0; pos < buffer.size() && buffer[pos] != L'\0';) {
    const size_t end = buffer.find(L'\0', pos);
    strings.push_back(buffer.substr(pos, end - pos));
    pos = end + 1;
  }
  return strings;
}

std::vector<std::wstring> SectionNames(const std::wstring& path) {
  std::wstring buffer(1 << 16, L'\0');
  const DWORD length =
      GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return Strings(buffer);
}

std::vector<std::wstring> SectionLines(const std::wstring& path, const std::wstring& section) {
  std::wstring buffer(1 << 22, L'\0');
  const DWORD length = GetPrivateProfileSectionW(section.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return Strings(buffer);
}

std::wstring ProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key) {
  std::wstring buffer(1 << 21, L'\0');
  const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<missing>", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return buffer;
}

std::wstring Long(size_t length, wchar_t first) {
  std::wstring text(length, L'墨');
  for (size_t i = 0; i < length; i += 7) {
    text[i] = static_cast<wchar_t>(first + i % 13);
  }
  return text;
}

enum class Encoding : std::uint8_t { None, Utf16, Ansi, Empty };

struct EditCase {
  const char* name;
  Encoding encoding;
  std::wstring before;  // the file's text
  std::vector<profile::TProfileValue> values;
  // The update's file, when the profile functions would write the file otherwise
  // (they drop blank lines, blanks around names and so on): every line written as
  // it was but the ones the values go into. Without it the two files are the same,
  // byte for byte.
  std::optional<std::wstring> after;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// The program's save: ten texts and ten marks in the section 参数.
std::vector<profile::TProfileValue> SaveOf(const std::vector<std::wstring>& texts) {
  std::vector<profile::TProfileValue> values;
  for (size_t i = 0; i < 10; ++i) {
    values.push_back({L"参数", L"F" + std::to_wstring(i + 1), i < texts.size() ? texts[i] : L""});
  }
  for (size_t i = 0; i < 10; ++i) {
    values.push_back({L"参数", L"CF" + std::to_wstring(i + 1), i % 3 == 0 ? L"1" : L"0"});
  }
  return values;
}

std::wstring SavedText(const std::vector<std::wstring>& texts) {
  std::wstring text = L"[参数]\r\n";
  for (const profile::TProfileValue& value : SaveOf(texts)) {
    text += value.ident + L"=" + profile::ProfileValueToWrite(value.value) + L"\r\n";
  }
  return text;
}

const std::vector<EditCase>& EditCases() {
  static const std::vector<EditCase> cases = {
      {"NoFile", Encoding::None, L"", SaveOf({L"one", L"two"}), std::nullopt},
      {"EmptyFile", Encoding::Empty, L"", SaveOf({L"one"}), std::nullopt},
      {"OnlyTheMark", Encoding::Utf16, L"", SaveOf({L"one"}), std::nullopt},
      {"SavedBefore", Encoding::Utf16, SavedText({L"old one", L"old two"}), SaveOf({L"new one", L"new two"}),
       std::nullopt},
      {"BlanksAndQuotes", Encoding::Utf16, SavedText({L" a", L"b "}),
       SaveOf({L"  lead", L"trail  ", L"\"double\"", L"'single'", L"\"", L"'", L" ", L"\tx\t",
               L"\u3000全\u3000", L"a=b;[c]"}),
       std::nullopt},
      {"LongValues", Encoding::Utf16, SavedText({Long(70000, L'a')}),
       SaveOf({Long(100000, L'b'), Long(40000, L'c') + L" ", Long(32768, L'd')}), std::nullopt},
      {"ChineseAndEmoji", Encoding::Utf16, L"[其他]\r\n名字=值 😀\r\n", SaveOf({L"中文片段，你好。", L"😀🎉𠀀"}),
       std::nullopt},
      {"ForeignSectionsBeforeAndAfter", Encoding::Utf16,
       L"[前面]\r\nkey=值 😀\r\n[参数]\r\nF3=old three\r\nNote=keep me\r\n[Last]\r\nx=y\r\n", SaveOf({L"1"}),
       std::nullopt},
      {"KeyWrittenInAnotherCase", Encoding::Utf16, L"[参数]\r\nf2=old\r\ncf2=1\r\n", SaveOf({L"1", L"2"}),
       std::nullopt},
      {"SectionWrittenInAnotherCase",
       Encoding::Utf16,
       L"[Settings]\r\nName=old\r\n[Other]\r\nName=keep\r\n",
       {{L"SETTINGS", L"NAME", L"new"}, {L"settings", L"Added", L"x"}},
       std::nullopt},
      {"MissingSection", Encoding::Utf16, L"[其他]\r\nF1=elsewhere\r\n", SaveOf({L"1"}), std::nullopt},
      {"NoLineBreakAtTheEnd", Encoding::Utf16, L"[参数]\r\nF1=old", SaveOf({L"1"}), std::nullopt},
      {"NoLineBreakAtTheEndOfAnotherSection", Encoding::Utf16, L"[其他]\r\nk=v", SaveOf({L"1"}),
       std::nullopt},
      {"AnsiFile", Encoding::Ansi, L"[Other]\r\nname=Caf\u00E9 \u00A9 2012\r\n[Params]\r\nF1=old\r\n",
       SaveOf({L"中文 😀"}), std::nullopt},
      {"DuplicateKey", Encoding::Utf16, L"[参数]\r\nF1=first\r\nF1=second\r\n", SaveOf({L"new"}),
       std::nullopt},
      {"DuplicateSection", Encoding::Utf16, L"[参数]\r\nF1=a\r\n[Other]\r\nk=v\r\n[参数]\r\nF2=b\r\nX=y\r\n",
       SaveOf({L"1", L"2"}), std::nullopt},
      {"KeysBeforeAnySection", Encoding::Utf16, L"F1=top\r\n[参数]\r\nF2=a\r\n", SaveOf({L"1", L"2"}),
       std::nullopt},
      // Lines the profile functions would write back otherwise.
      {"BlankLinesAndBlanksAroundNames",
       Encoding::Utf16,
       L"\r\n[参数]\r\n  F1 = spaced  \r\n\r\nF2=b\r\n\r\n\r\n[Other]\r\n\tk\t=\tv\r\n\r\n",
       {{L"参数", L"F1", L"one"}, {L"参数", L"F3", L"three"}, {L"Other", L"n", L"m"}},
       L"\r\n[参数]\r\nF1=one\r\n\r\nF2=b\r\nF3=three\r\n\r\n\r\n[Other]\r\n\tk\t=\tv\r\nn=m\r\n\r\n"},
      {"LinesWithoutEqualsAndComments",
       Encoding::Utf16,
       L"[参数]\r\nno equals here\r\n; a comment\r\n;F1=commented\r\nF2\r\n# hash\r\n",
       {{L"参数", L"F1", L"one"}, {L"参数", L"F2", L"two"}},
       L"[参数]\r\nno equals here\r\n; a comment\r\n;F1=commented\r\nF2=two\r\n# hash\r\nF1=one\r\n"},
      {"SectionHeaderWithBlanks",
       Encoding::Utf16,
       L"[ 参数 ]\r\nF1=inside blanks\r\n  [Other]  \r\nk=v\r\n",
       {{L"参数", L"F1", L"one"}, {L"Other", L"k", L"w"}},
       L"[ 参数 ]\r\nF1=one\r\n  [Other]  \r\nk=w\r\n"},
      {"SectionHeaderWithTextAfterIt",
       Encoding::Utf16,
       L"[参数] ; the snippets\r\nF1=a\r\n",
       {{L"参数", L"F1", L"one"}},
       L"[参数] ; the snippets\r\nF1=one\r\n"},
      {"SectionHeaderWithoutItsBracket",
       Encoding::Utf16,
       L"[参数\r\nF1=a\r\n",
       {{L"参数", L"F1", L"one"}},
       L"[参数\r\nF1=a\r\n[参数]\r\nF1=one\r\n"},
      {"LineFeedsOnly",
       Encoding::Utf16,
       L"[参数]\nF1=a\nF2=b\n[Other]\nk=v",
       {{L"参数", L"F1", L"one"}, {L"参数", L"F3", L"three"}, {L"Other", L"n", L"m"}},
       L"[参数]\nF1=one\nF2=b\nF3=three\r\n[Other]\nk=v\r\nn=m\r\n"},
  };
  return cases;
}

class ProfileEdit : public testing::TestWithParam<EditCase> {};

TEST_P(ProfileEdit, UpdateReadsBackAsTheProfileFunctionsOwnWrites) {
  const EditCase& c = GetParam();
  const test::TempDir dir;
  const std::wstring ours = dir.Path() + L"\\ours.ini";
  const std::wstring theirs = dir.Path() + L"\\theirs.ini";
  switch (c.encoding) {
    case Encoding::None:
      break;
    case Encoding::Empty:
      test::WriteFileBytes(ours, "");
      break;
    case Encoding::Utf16:
      test::WriteFileBytes(ours, Utf16Bytes(c.before));
      break;
    case Encoding::Ansi:
      test::WriteFileBytes(ours, AnsiBytes(c.before));
      break;
  }
  // The profile functions write into the file as the update reads it: in UTF-16
  // with its mark, which they keep (a file in the ANSI code page they would keep
  // in it, and lose every character it lacks).
  test::WriteFileBytes(theirs,
                       Utf16Bytes(c.encoding == Encoding::Ansi ? AnsiText(AnsiBytes(c.before)) : c.before));
  for (const profile::TProfileValue& value : c.values) {
    ASSERT_NE(WritePrivateProfileStringW(value.section.c_str(), value.ident.c_str(),
                                         profile::ProfileValueToWrite(value.value).c_str(), theirs.c_str()),
              FALSE);
  }
  Forget(theirs);

  // What the profile functions keep of the file in memory must not hide the update.
  for (const profile::TProfileValue& value : c.values) {
    (void)ProfileString(ours, value.section, value.ident);
  }
  {
    profile::TIniFileUpdate update(profile::TIniFile{ours});
    for (const profile::TProfileValue& value : c.values) {
      update.WriteString(value.section, value.ident, value.value);
    }
    update.Commit();
  }
  EXPECT_FALSE(test::FileExists(profile::TIniFileUpdate::NewFileName(ours)));

  const std::vector<std::wstring> names = SectionNames(theirs);
  EXPECT_EQ(SectionNames(ours), names);
  for (const std::wstring& name : names) {
    EXPECT_TRUE(SectionLines(ours, name) == SectionLines(theirs, name))
        << "section " << testing::PrintToString(name);
  }
  for (const profile::TProfileValue& value : c.values) {
    EXPECT_TRUE(ProfileString(ours, value.section, value.ident) == value.value)
        << testing::PrintToString(value.section + L"/" + value.ident);
    EXPECT_TRUE(ProfileString(theirs, value.section, value.ident) == value.value)
        << "the profile functions' own: " << testing::PrintToString(value.section + L"/" + value.ident);
  }
  const std::string written = test::ReadFileBytes(ours);
  if (c.after) {
    EXPECT_EQ(written, Utf16Bytes(*c.after));
  } else {
    EXPECT_TRUE(written == test::ReadFileBytes(theirs)) << "not the profile functions' own bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileEdit, testing::ValuesIn(EditCases()),
                         [](const testing::TestParamInfo<EditCase>& param) {
                           return std::string(param.param.name);
                         });

// A value that the profile functions would not read back as it is never reaches
// the file: the update fails as a failed write does and leaves the file as it was.
TEST(ProfileEditRefused, ValuesAndNamesThatCannotReadBackLeaveTheFileAsItWas) {
  const test::TempDir dir;
  const std::wstring path = dir.Path() + L"\\file.ini";
  const std::string before = Utf16Bytes(L"[参数]\r\nF1=kept\r\n");
  test::WriteFileBytes(path, before);
  const profile::TProfileValue refused[] = {
      {L"参数", L"F1", L"two\r\nlines"},
      {L"参数", L"F1", L"line\nfeed"},
      {L"参数", L"F1", std::wstring(L"nul\0inside", 11)},
      {L"参数", L"F1", L"lone\rreturn"},
      {L"参数", L"a=b", L"x"},
      {L"参数", L" F1", L"x"},
      {L"参数", L"", L"x"},
      {L"a]b", L"F1", L"x"},
      {L"", L"F1", L"x"},
      {L" 参数", L"F1", L"x"},
  };
  for (const profile::TProfileValue& value : refused) {
    profile::TIniFileUpdate update(profile::TIniFile{path});
    EXPECT_THROW(update.WriteString(value.section, value.ident, value.value), profile::EIniFileException)
        << testing::PrintToString(value.section + L"/" + value.ident + L"=" + value.value);
  }
  EXPECT_TRUE(test::ReadFileBytes(path) == before);
  EXPECT_FALSE(test::FileExists(profile::TIniFileUpdate::NewFileName(path)));
}

// The reader against the profile functions, as plain functions: every key of
// every text reads as GetPrivateProfileStringW reads it from a file holding it.
struct ReadCase {
  const char* name;
  std::wstring text;
  std::vector<std::pair<std::wstring, std::wstring>> keys;  // section and key asked for
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ReadCase>& ReadCases() {
  using namespace std::string_literals;
  static const std::vector<ReadCase> cases = {
      {"QuotesAndBlanks",
       L"[s]\r\na = \" x \" \r\nb='y'\r\nc=\"z'\r\nd=\"\r\ne=''\r\nf= \t \r\ng\r\n",
       {{L"s", L"a"}, {L"s", L"b"}, {L"s", L"c"}, {L"s", L"d"}, {L"s", L"e"}, {L"s", L"f"}, {L"s", L"g"}}},
      // Windows' reader may end the name at the first "]" (not measured here).
      {"SecondBracketInTheHeader",
       L"[s] ; [x]\r\na=1\r\n[t]]\r\nb=2\r\n",
       {{L"s", L"a"}, {L"s] ; [x", L"a"}, {L"t]", L"b"}, {L"t", L"b"}}},
      {"HeaderWithBlanksAndNoBracket",
       L"[ s ]\r\na=1\r\n[t\r\nb=2\r\n",
       {{L"s", L"a"}, {L"s", L"b"}, {L"s", L"[t"}}},
      // Windows is believed to end the line at a lone carriage return too.
      {"LoneCarriageReturn",
       L"[s]\r\na=x\ry\r\n\rb=2\n\n\rc=3",
       {{L"s", L"a"}, {L"s", L"y"}, {L"s", L"b"}, {L"s", L"c"}}},
      {"NulInsideValuesAndNames",
       L"[s]\r\na=x\0y\r\nb=\"x\0\"\r\nc\0d=3\r\n"s,
       {{L"s", L"a"}, {L"s", L"b"}, {L"s", L"c"}}},
      {"DuplicatesAndCase",
       L"[S]\r\nA=1\r\na=2\r\n[s]\r\nb=3\r\n",
       {{L"s", L"a"}, {L"s", L"A"}, {L"s", L"b"}}},
      {"KeysBeforeAnySection", L"a=1\r\n[s]\r\nb=2", {{L"s", L"a"}, {L"s", L"b"}}},
      {"EqualsInValueAndEmptyName", L"[s]\r\n=v\r\na==b=c\r\n", {{L"s", L"a"}, {L"s", L""}}},
  };
  return cases;
}

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, EveryKeyReadsAsTheProfileFunctionsReadIt) {
  const ReadCase& c = GetParam();
  const test::TempDir dir;
  const std::wstring path = dir.Path() + L"\\read.ini";
  test::WriteFileBytes(path, Utf16Bytes(c.text));
  const profile::TProfileText text(c.text);
  for (const auto& [section, key] : c.keys) {
    const auto value = text.Value(section, key);
    EXPECT_TRUE(ProfileString(path, section, key) == (value ? std::wstring(*value) : L"<missing>"))
        << testing::PrintToString(section + L"/" + key) << ": the profile functions read "
        << testing::PrintToString(ProfileString(path, section, key)) << ", the reader "
        << testing::PrintToString(value ? std::wstring(*value) : L"<missing>");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, testing::ValuesIn(ReadCases()),
                         [](const testing::TestParamInfo<ReadCase>& param) {
                           return std::string(param.param.name);
                         });

// The read-back check of a save, against bytes on the disk that are not what
// was meant: a file is written with other bytes than the pieces say, and the
// comparison must see it, wherever the difference lies.
TEST(FileHoldsExactly, FailsWhenTheBytesOnTheDiskDifferFromWhatWasMeant) {
  const std::wstring a(700000, L'a');
  const std::wstring b(500000, L'b');
  const std::vector<std::wstring_view> pieces = {L"\xFEFF", a, L"=", b};
  std::string meant;
  for (const std::wstring_view piece : pieces) {
    meant.append(reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(wchar_t));
  }
  struct Change {
    const char* name;
    std::string bytes;
  };
  const auto flipped = [&](size_t at) {
    std::string bytes = meant;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  const Change changes[] = {
      {"the same", meant},
      {"first byte", flipped(0)},
      {"inside the first megabyte", flipped(1000)},
      {"at the end of the first chunk read back", flipped((size_t{1} << 20) - 1)},
      {"just after it", flipped(size_t{1} << 20)},
      {"last byte", flipped(meant.size() - 1)},
      {"one byte short", meant.substr(0, meant.size() - 1)},
      {"one byte more", meant + "x"},
      {"empty", ""},
  };
  const test::TempDir dir;
  for (const Change& change : changes) {
    const std::wstring path = dir.Path() + L"\\written.bin";
    test::WriteFileBytes(path, change.bytes);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(profile::FileHoldsExactly(file, pieces), change.bytes == meant) << change.name;
    (void)CloseHandle(file);
  }
}

}  // namespace
