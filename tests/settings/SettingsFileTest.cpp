// The settings file through the real program: what a save writes, what a start
// loads, and what happens with files the program did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DrawnPicture.h"
#include "TestSupport.h"
#include "forms/Exception.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kSection[] = L"参数";
constexpr int kSlots = 10;

int EditOf(int slot) { return IdEdit1 + slot - 1; }
int BoxOf(int slot) { return IdCheckBox1 + slot - 1; }
std::wstring TextKey(int slot) { return L"F" + std::to_wstring(slot); }
std::wstring MarkKey(int slot) { return L"CF" + std::to_wstring(slot); }

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

std::string Utf8Bytes(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// The text of a file written in UTF-16LE after its byte order mark.
std::wstring Utf16FileText(const std::wstring& path) {
  const std::string bytes = test::ReadFileBytes(path);
  std::wstring text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

bool StartsWithUtf16Mark(const std::wstring& path) {
  return test::ReadFileBytes(path).starts_with("\xFF\xFE");
}

// The non-empty lines of a UTF-16LE file.
std::vector<std::wstring> Utf16FileLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::wstring line;
  for (const wchar_t c : Utf16FileText(path) + L"\n") {
    if (c == L'\r' || c == L'\n') {
      if (!line.empty()) {
        lines.push_back(line);
      }
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

// A value as the Windows profile functions read it, whole.
std::wstring ProfileString(const std::wstring& path, const wchar_t* section, const std::wstring& key,
                           const wchar_t* missing = L"<missing>") {
  std::wstring buffer(1 << 16, L'\0');
  const DWORD length = GetPrivateProfileStringW(section, key.c_str(), missing, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return buffer;
}

// Presses the save button and closes the confirmation, which must be the plain
// message box of a successful save.
void SaveAndConfirm(test::App& app, std::chrono::milliseconds timeout = 5s) {
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(timeout);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
  EXPECT_FALSE(test::MessageBoxShowsIcon(box));
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
}

// Ends the program with its exit button and starts the same copy again.
void Restart(test::App& app) {
  app.Click(IdButton3);
  ASSERT_EQ(app.Proc().WaitForExit(), 0u) << "the program did not end";
  ASSERT_NE(app.Start(), nullptr) << "the program did not start again";
}

std::wstring LongText(size_t length) {
  const std::wstring pattern = L"墨鸢贴 snippet 0123456789 ";
  std::wstring text;
  while (text.size() < length) {
    text += pattern;
  }
  text.resize(length);
  return text;
}

// Texts the user may type, each of which must come back exactly.
const std::vector<std::wstring>& RoundTripTexts() {
  static const std::vector<std::wstring> texts = {
      L"中文片段：墨鸢贴，你好。",
      L"emoji 😀🎉 and 𠀀",
      L"  two leading blanks",
      L"two trailing blanks  ",
      L" ",
      L"\ttabs around\t",
      L"\u3000全角空格\u3000",
      L"\"double quoted\"",
      L"'single quoted'",
      L"\"mixed quotes'",
      L"\"",
      L"'",
      L"a=b=c",
      L"=starts with equals",
      L";looks like a comment",
      L"[looks like a section]",
      L"]",
      L"[",
      LongText(10000),
      L"",
  };
  return texts;
}

TEST(SettingsRoundTrip, EveryTextAndMarkComesBackExactlyAfterSaveAndRestart) {
  const auto& texts = RoundTripTexts();
  for (size_t first = 0; first < texts.size(); first += kSlots) {
    SCOPED_TRACE("texts from " + std::to_string(first));
    test::App app;
    ASSERT_NE(app.Start(), nullptr);
    std::array<std::wstring, kSlots> shown{};
    for (int slot = 1; slot <= kSlots; ++slot) {
      const size_t index = first + static_cast<size_t>(slot) - 1;
      shown[static_cast<size_t>(slot - 1)] =
          index < texts.size() ? texts[index] : L"filler " + std::to_wstring(slot);
      app.SetText(EditOf(slot), shown[static_cast<size_t>(slot - 1)]);
      app.SetChecked(BoxOf(slot), (slot + static_cast<int>(first / kSlots)) % 2 == 0);
    }
    SaveAndConfirm(app);
    ASSERT_TRUE(StartsWithUtf16Mark(app.SettingsPath())) << "the new file is not UTF-16LE";

    Restart(app);
    for (int slot = 1; slot <= kSlots; ++slot) {
      const std::wstring& expected = shown[static_cast<size_t>(slot - 1)];
      EXPECT_EQ(app.Text(EditOf(slot)), expected)
          << "slot " << slot << ": " << testing::PrintToString(expected);
      EXPECT_EQ(app.Checked(BoxOf(slot)), (slot + static_cast<int>(first / kSlots)) % 2 == 0)
          << "slot " << slot;
      // The file stays one the Windows profile functions read as it was meant.
      EXPECT_EQ(ProfileString(app.SettingsPath(), kSection, TextKey(slot)), expected) << "slot " << slot;
    }
  }
}

// The stored check marks: values as a person or another program may have left
// them in the file, and the mark each must load as.
struct MarkCase {
  const wchar_t* value;  // nullptr: the key is missing
  bool checked;
};

const MarkCase kMarkCases[] = {
    {L"1", true},
    {L"2", true},
    {L"-1", true},
    {L"0x1F", true},
    {L"$10", true},
    {L"x1", true},
    {L"0XFFFFFFFF", true},
    {L"-2147483648", true},
    {L"0", false},
    {L"0x0", false},
    {L"abc", false},
    {L"1.5", false},
    {L"", false},
    {nullptr, false},
    {L"2147483648", false},   // 32-bit overflow
    {L"0x100000000", false},  // 32-bit overflow
    {L"$", false},
    {L"1 x", false},
};

TEST(SettingsLoad, StoredMarksLoadAsTheirIntegerValueSays) {
  constexpr size_t count = std::size(kMarkCases);
  for (size_t first = 0; first < count; first += kSlots) {
    test::App app;
    std::wstring file = L"[参数]\r\n";
    for (int slot = 1; slot <= kSlots; ++slot) {
      const size_t index = first + static_cast<size_t>(slot) - 1;
      const wchar_t* value = index < count ? kMarkCases[index].value : L"1";
      file += TextKey(slot) + L"=mark " + (value != nullptr ? value : L"missing") + L"\r\n";
      if (value != nullptr) {
        file += MarkKey(slot) + L"=" + value + L"\r\n";
      }
    }
    test::WriteFileBytes(app.SettingsPath(), Utf16Bytes(file));
    ASSERT_NE(app.Start(), nullptr);

    for (int slot = 1; slot <= kSlots; ++slot) {
      const size_t index = first + static_cast<size_t>(slot) - 1;
      const bool expected = index < count ? kMarkCases[index].checked : true;
      const wchar_t* value = index < count ? kMarkCases[index].value : L"1";
      EXPECT_EQ(app.Checked(BoxOf(slot)), expected)
          << "value " << (value != nullptr ? testing::PrintToString(std::wstring(value)) : "missing");
    }
    // The load never touches the select-all box.
    EXPECT_FALSE(app.Checked(IdCheckBoxAll));
  }
}

TEST(SettingsLoad, MissingFileLoadsEmptySlotsAndCreatesNoFile) {
  test::App app;
  ASSERT_NE(app.Start(), nullptr);
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(app.Text(EditOf(slot)), L"") << "slot " << slot;
    EXPECT_FALSE(app.Checked(BoxOf(slot))) << "slot " << slot;
  }
  app.Click(IdButton3);
  ASSERT_EQ(app.Proc().WaitForExit(), 0u);
  EXPECT_FALSE(test::FileExists(app.SettingsPath())) << "a file was created without a save";
}

TEST(SettingsLoad, MissingKeysClearTheirSlots) {
  test::App app;
  test::WriteFileBytes(app.SettingsPath(),
                       Utf16Bytes(L"[参数]\r\nF2=only two\r\nCF2=1\r\n[其他]\r\nF1=elsewhere\r\n"));
  ASSERT_NE(app.Start(), nullptr);
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(app.Text(EditOf(slot)), slot == 2 ? L"only two" : L"") << "slot " << slot;
    EXPECT_EQ(app.Checked(BoxOf(slot)), slot == 2) << "slot " << slot;
  }
}

std::string Noise(size_t size) {
  std::mt19937 random(20120309);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// Megabytes of lines that are no profile lines at all, in the ANSI code page.
std::string HugeJunk() {
  std::string bytes;
  const std::string line = "junk line with = and ; and [brackets] 0123456789 abcdefghijklmnopqrstuvwxyz\r\n";
  while (bytes.size() < (4u << 20)) {
    bytes += line;
  }
  return bytes;
}

// A valid file whose second slot holds a million characters.
std::string HugeValue() { return Utf16Bytes(L"[参数]\r\nF2=" + LongText(1000000) + L"\r\nCF2=1\r\n"); }

struct OddFileCase {
  const char* name;
  std::string (*bytes)();
  std::wstring secondSlot;  // what slot 2 loads, before and after a save
};

void PrintTo(const OddFileCase& c, std::ostream* os) { *os << c.name; }

class SettingsOddFile : public testing::TestWithParam<OddFileCase> {};

// Whatever is in the file, the program starts and stays usable, and a save turns
// the file into one that holds the slots and keeps what could be read from it.
TEST_P(SettingsOddFile, ProgramStartsAndSavesOverIt) {
  const OddFileCase& c = GetParam();
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), c.bytes());
  ASSERT_NE(app.Start(), nullptr) << "the program did not come up";
  app.Sync();
  EXPECT_TRUE(app.Proc().Running());
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "the load reported something";
  EXPECT_TRUE(app.Text(EditOf(2)) == c.secondSlot)
      << "slot 2 holds " << app.Text(EditOf(2)).size() << " characters";

  app.SetText(EditOf(1), L"写在后面 😀");
  app.SetChecked(BoxOf(1), true);
  SaveAndConfirm(app, 60s);
  EXPECT_TRUE(StartsWithUtf16Mark(app.SettingsPath()));
  Restart(app);
  EXPECT_EQ(app.Text(EditOf(1)), L"写在后面 😀");
  EXPECT_TRUE(app.Checked(BoxOf(1)));
  EXPECT_TRUE(app.Text(EditOf(2)) == c.secondSlot)
      << "slot 2 holds " << app.Text(EditOf(2)).size() << " characters";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsOddFile,
    testing::Values(
        OddFileCase{"BinaryNoise", [] { return Noise(64 * 1024); }, L""},
        OddFileCase{"BinaryNoiseAfterUtf16Mark", [] { return "\xFF\xFE" + Noise(64 * 1024 + 1); }, L""},
        OddFileCase{"Utf8WithMark",
                    [] { return "\xEF\xBB\xBF" + Utf8Bytes(L"[参数]\r\nF2=乙 😀\r\nCF2=1\r\n"); }, L"乙 😀"},
        OddFileCase{"HugeJunk", HugeJunk, L""}, OddFileCase{"HugeValue", HugeValue, LongText(1000000)},
        OddFileCase{"Empty", [] { return std::string(); }, L""}),
    [](const testing::TestParamInfo<OddFileCase>& param) { return std::string(param.param.name); });

TEST(SettingsSave, FirstSaveWritesTheSectionThenTextKeysThenMarkKeys) {
  test::App app;
  ASSERT_NE(app.Start(), nullptr);
  for (int slot = 1; slot <= kSlots; ++slot) {
    app.SetText(EditOf(slot), L"text " + std::to_wstring(slot));
    app.SetChecked(BoxOf(slot), slot % 3 == 0);
  }
  SaveAndConfirm(app);

  std::vector<std::wstring> expected = {L"[参数]"};
  for (int slot = 1; slot <= kSlots; ++slot) {
    expected.push_back(TextKey(slot) + L"=text " + std::to_wstring(slot));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    expected.push_back(MarkKey(slot) + (slot % 3 == 0 ? L"=1" : L"=0"));
  }
  EXPECT_TRUE(StartsWithUtf16Mark(app.SettingsPath()));
  EXPECT_EQ(Utf16FileLines(app.SettingsPath()), expected);

  // A second save rewrites the same twenty keys in place.
  for (int slot = 1; slot <= kSlots; ++slot) {
    app.SetText(EditOf(slot), L"second " + std::to_wstring(slot));
    app.SetChecked(BoxOf(slot), slot % 3 != 0);
  }
  SaveAndConfirm(app);
  expected = {L"[参数]"};
  for (int slot = 1; slot <= kSlots; ++slot) {
    expected.push_back(TextKey(slot) + L"=second " + std::to_wstring(slot));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    expected.push_back(MarkKey(slot) + (slot % 3 != 0 ? L"=1" : L"=0"));
  }
  EXPECT_EQ(Utf16FileLines(app.SettingsPath()), expected);
}

TEST(SettingsSave, OtherSectionsAndKeysOfTheFileAreKept) {
  test::App app;
  test::WriteFileBytes(app.SettingsPath(),
                       Utf16Bytes(L"[前面]\r\nkey=值 😀\r\n[参数]\r\nF3=old three\r\nNote=keep me\r\n"
                                  L"; a comment\r\n[Last]\r\nx=y\r\n"));
  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(app.Text(EditOf(3)), L"old three");
  app.SetText(EditOf(3), L"new three");
  SaveAndConfirm(app);

  const std::wstring path = app.SettingsPath();
  EXPECT_EQ(ProfileString(path, L"前面", L"key"), L"值 😀");
  EXPECT_EQ(ProfileString(path, kSection, L"Note"), L"keep me");
  EXPECT_EQ(ProfileString(path, L"Last", L"x"), L"y");
  EXPECT_EQ(ProfileString(path, kSection, L"F3"), L"new three");
  EXPECT_EQ(ProfileString(path, kSection, L"CF10"), L"0");
}

// The bytes of `text` in code page `codePage`.
std::string CodePageBytes(UINT codePage, const std::wstring& text) {
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// `bytes` read in the ANSI code page.
std::wstring AnsiText(const std::string& bytes) {
  std::wstring text(bytes.size(), L'\0');
  text.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                      text.data(), static_cast<int>(text.size()))));
  return text;
}

// Whether the ANSI code page has a character for every one of `text`.
bool AnsiHolds(const std::wstring& text) {
  BOOL usedDefault = FALSE;
  (void)WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                            0, nullptr, &usedDefault);
  return usedDefault == FALSE;
}

// A settings file in an ANSI code page, with no byte order mark: what the profile
// functions of Windows write into a file that did not exist, in the code page of
// the system that wrote it. Such a file must load as it reads there, and a save
// turns it into UTF-16LE with all it held, so that texts its code page cannot hold
// survive.
struct AnsiFileCase {
  const char* name;
  UINT codePage;  // the one the file is written in; 0: meant to be read under any
  std::string (*bytes)();
  std::array<const wchar_t*, kSlots> texts;  // what each slot loads
  std::array<bool, kSlots> marks;
  // Values of other sections, named by their bytes in the file; each must read
  // the same through the profile functions before and after the save, and read
  // as `value` where one is given (the bytes of the Chinese names are GBK).
  struct Foreign {
    const char* section;
    const char* key;
    const wchar_t* value;
  };
  std::vector<Foreign> foreign;
  std::vector<std::pair<int, const wchar_t*>> typed;  // slot and text typed in before the save
};

void PrintTo(const AnsiFileCase& c, std::ostream* os) { *os << c.name; }

// As a Chinese Windows writes the file: GBK. A slot's text in quotes where it
// begins or ends with blanks or quotes (the profile functions strip those
// otherwise), marks as 0 and 1, another program's section with Chinese keys and
// values. Some of the traditional characters have a second byte that is '@',
// '[', '\', ']', '|' or '}' on its own.
std::wstring ChineseWindowsFileText() {
  return L"[参数]\r\n"
         L"F1=你好，世界。\r\n"
         L"F2=\"  前后各有两个空格  \"\r\n"
         L"F3=全角标点：“引号”、《书名》【括号】！？\r\n"
         L"F4=\"'单引号'和\"双引号\"\"\r\n"
         L"F5=\"\u3000全角空格\u3000\"\r\n"
         L"F6=等号=也可以;分号也是\r\n"
         L"F7=繁體：園倉億嘯嘰塢\r\n"
         L"F8=中英 mixed 文本 123\r\n"
         L"F9=\r\n"
         L"F10=最后一段\r\n"
         L"CF1=1\r\nCF2=0\r\nCF3=1\r\nCF4=1\r\nCF5=0\r\nCF6=0\r\nCF7=1\r\nCF8=0\r\nCF9=0\r\nCF10=1\r\n"
         L"[其他设置]\r\n"
         L"名称=墨鸢贴用户\r\n"
         L"路径=D:\\工具\\墨鸢贴.exe\r\n";
}

// What that file holds for the program, and another program's values in it (by
// their names' GBK bytes).
constexpr std::array<const wchar_t*, kSlots> kChineseWindowsTexts = {
    L"你好，世界。",
    L"  前后各有两个空格  ",
    L"全角标点：“引号”、《书名》【括号】！？",
    L"'单引号'和\"双引号\"",
    L"\u3000全角空格\u3000",
    L"等号=也可以;分号也是",
    L"繁體：園倉億嘯嘰塢",
    L"中英 mixed 文本 123",
    L"",
    L"最后一段"};
constexpr std::array<bool, kSlots> kChineseWindowsMarks = {true,  false, true,  true,  false,
                                                           false, true,  false, false, true};
const std::vector<AnsiFileCase::Foreign> kChineseWindowsForeign = {
    {"\xC6\xE4\xCB\xFB\xC9\xE8\xD6\xC3", "\xC3\xFB\xB3\xC6", L"墨鸢贴用户"},
    {"\xC6\xE4\xCB\xFB\xC9\xE8\xD6\xC3", "\xC2\xB7\xBE\xB6", L"D:\\工具\\墨鸢贴.exe"}};

// The same file made by the profile functions themselves, value by value, into a
// file that did not exist: they write it in the ANSI code page.
std::string WrittenByTheProfileFunctions() {
  const test::TempDir dir;
  const std::wstring path = dir.Path() + L"\\written.ini";
  const std::wstring text = ChineseWindowsFileText();
  std::wstring section;
  for (size_t begin = 0, end = 0; begin < text.size(); begin = end + 2) {
    end = text.find(L"\r\n", begin);
    const std::wstring line = text.substr(begin, end - begin);
    if (line.starts_with(L"[")) {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equals = line.find(L'=');
    WritePrivateProfileStringW(section.c_str(), line.substr(0, equals).c_str(),
                               line.substr(equals + 1).c_str(), path.c_str());
  }
  // Written out from what the profile functions keep of the file in memory.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
  return test::ReadFileBytes(path);
}

const AnsiFileCase kAnsiFileCases[] = {
    // Latin letters in a section of another program, and a section whose name is
    // the bytes of 参数 in GBK: Chinese under 936, Latin letters under 1252.
    {"LatinLettersInAnyCodePage",
     0,
     [] {
       return std::string(
           "[Other]\r\nname=Caf\xE9 \xA9 2012\r\n[\xB2\xCE\xCA\xFD]\r\nkey=\xC4\xFA\xBA\xC3\r\n");
     },
     {L"", L"", L"", L"", L"", L"", L"", L"", L"", L""},
     {},
     {{"Other", "name", nullptr}, {"\xB2\xCE\xCA\xFD", "key", nullptr}},
     {{1, L"中文 😀"}}},
    {"ChineseWindowsGbk",
     936,
     [] { return CodePageBytes(936, ChineseWindowsFileText()); },
     kChineseWindowsTexts,
     kChineseWindowsMarks,
     kChineseWindowsForeign,
     {{8, L"表情 😀🎉 and 𠀀"}, {9, L"한국어 텍스트"}, {10, L"Ça va, señor? Øresund, Straße"}}},
    {"WrittenByTheProfileFunctionsOfAChineseSystem",
     936,
     WrittenByTheProfileFunctions,
     kChineseWindowsTexts,
     kChineseWindowsMarks,
     kChineseWindowsForeign,
     {{1, L"表情 😀🎉 and 𠀀"}, {2, L"한국어 텍스트"}, {3, L"Ça va, señor? Øresund, Straße"}}},
};

class SettingsAnsiFile : public testing::TestWithParam<AnsiFileCase> {};

TEST_P(SettingsAnsiFile, LoadsAsItsSystemReadsItAndASaveConvertsItToUtf16KeepingEverything) {
  const AnsiFileCase& c = GetParam();
  if (c.codePage != 0 && GetACP() != c.codePage) {
    GTEST_SKIP() << "the file is written in code page " << c.codePage
                 << " and reads as it should only on a system whose ANSI code page that is; this suite "
                    "runs under "
                 << GetACP();
  }
  test::App app;
  const std::string bytes = c.bytes();
  ASSERT_FALSE(bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xEF\xBB\xBF"));
  test::WriteFileBytes(app.SettingsPath(), bytes);
  const std::wstring path = app.SettingsPath();
  std::vector<std::wstring> before;
  for (const auto& f : c.foreign) {
    before.push_back(ProfileString(path, AnsiText(f.section).c_str(), AnsiText(f.key)));
    ASSERT_NE(before.back(), L"<missing>")
        << "the profile functions do not find " << testing::PrintToString(AnsiText(f.key));
    if (f.value != nullptr) {
      ASSERT_EQ(before.back(), f.value);
    }
  }

  ASSERT_NE(app.Start(), nullptr);
  for (int slot = 1; slot <= kSlots; ++slot) {
    const auto index = static_cast<size_t>(slot - 1);
    EXPECT_EQ(app.Text(EditOf(slot)), c.texts[index]) << "slot " << slot;
    EXPECT_EQ(app.Checked(BoxOf(slot)), c.marks[index]) << "slot " << slot;
  }

  std::array<std::wstring, kSlots> expected{};
  std::copy(c.texts.begin(), c.texts.end(), expected.begin());
  for (const auto& [slot, text] : c.typed) {
    ASSERT_FALSE(AnsiHolds(text)) << "code page " << GetACP() << " holds " << testing::PrintToString(text);
    app.SetText(EditOf(slot), text);
    expected[static_cast<size_t>(slot - 1)] = text;
  }
  SaveAndConfirm(app);

  EXPECT_TRUE(StartsWithUtf16Mark(path)) << "the save did not turn the file into UTF-16LE";
  for (size_t i = 0; i < c.foreign.size(); ++i) {
    const auto& f = c.foreign[i];
    EXPECT_EQ(ProfileString(path, AnsiText(f.section).c_str(), AnsiText(f.key)), before[i])
        << "section " << testing::PrintToString(AnsiText(f.section)) << ", key "
        << testing::PrintToString(AnsiText(f.key));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    const auto index = static_cast<size_t>(slot - 1);
    EXPECT_EQ(ProfileString(path, kSection, TextKey(slot)), expected[index]) << "slot " << slot;
    EXPECT_EQ(ProfileString(path, kSection, MarkKey(slot)), c.marks[index] ? L"1" : L"0") << "slot " << slot;
  }
  Restart(app);
  for (int slot = 1; slot <= kSlots; ++slot) {
    const auto index = static_cast<size_t>(slot - 1);
    EXPECT_EQ(app.Text(EditOf(slot)), expected[index]) << "slot " << slot;
    EXPECT_EQ(app.Checked(BoxOf(slot)), c.marks[index]) << "slot " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsAnsiFile, testing::ValuesIn(kAnsiFileCases),
                         [](const testing::TestParamInfo<AnsiFileCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(SettingsSave, FailedWriteShowsTheErrorBoxAndTheProgramGoesOn) {
  test::App app;
  // The tests run with every right, so a folder where the file belongs is what
  // makes the write fail.
  std::filesystem::create_directory(std::filesystem::path(app.SettingsPath()));
  ASSERT_NE(app.Start(), nullptr);
  // A folder cannot be read either: the load gives empty slots and says why.
  const HWND start = app.WaitForMessageBox();
  ASSERT_NE(start, nullptr) << "the start said nothing";
  // The program's own words, ending as written: the error box adds no "." after the "。".
  EXPECT_EQ(test::MessageBoxText(start), L"未能读取配置文件 " + app.SettingsPath() +
                                             L"：这个位置是一个文件夹，不是文件。\n\n"
                                             L"请把这个文件夹移走或改名，然后重新启动墨鸢贴。");
  EXPECT_EQ(test::WindowText(start), L"墨鸢贴");
  EXPECT_TRUE(test::MessageBoxShowsIcon(start));
  EXPECT_EQ(test::DrawnMessageBoxProblems(start, "SettingsSaveFolderStart"), "");
  test::CloseMessageBox(start);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  EXPECT_EQ(app.Text(EditOf(1)), L"");
  app.SetText(EditOf(1), L"unsaved");

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    app.Click(Id保存配置);
    const HWND box = app.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(test::MessageBoxText(box), std::wstring(L"Unable to write to " + app.SettingsPath() +
                                                      L"：这个位置是一个文件夹，不是配置文件。"));
    EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
    EXPECT_TRUE(test::MessageBoxShowsIcon(box));
    test::CloseMessageBox(box);
    ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
    // No confirmation follows the error.
    app.Sync();
    EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box followed the error box";
    EXPECT_TRUE(app.Proc().Running());
    EXPECT_EQ(app.Text(EditOf(1)), L"unsaved");
  }
  EXPECT_TRUE(app.Enabled(Id保存配置));
}

TEST(SettingsSave, SaveWhileActiveStoresTheControlsAsShown) {
  test::App app;
  ASSERT_NE(app.Start(), nullptr);
  app.SetText(EditOf(2), L"before start");
  app.SetChecked(BoxOf(2), true);
  app.Click(IdButtonStart);
  // The stop button is the last control the start switches.
  ASSERT_TRUE(test::WaitUntil([&] { return !app.Enabled(IdGroupBox1) && app.Enabled(IdButtonStop); }))
      << "the start did not lock the slots";

  // While active only the select-all box changes the marks.
  app.Click(IdCheckBoxAll);
  ASSERT_TRUE(test::WaitUntil([&] { return app.Checked(BoxOf(10)); }));
  SaveAndConfirm(app);
  EXPECT_FALSE(app.Enabled(IdGroupBox1)) << "the save ended the active state";
  EXPECT_TRUE(app.Enabled(IdButtonStop));

  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(ProfileString(app.SettingsPath(), kSection, TextKey(slot)), slot == 2 ? L"before start" : L"");
    EXPECT_EQ(ProfileString(app.SettingsPath(), kSection, MarkKey(slot)), L"1") << "slot " << slot;
  }
}

// Where the settings file lies: beside the executable, under its name with the
// extension ".ini", whatever the name and however long the path.
struct PlaceCase {
  const char* name;
  const wchar_t* folder;  // below the test's own folder
  const wchar_t* exe;
  const wchar_t* ini;
  size_t exeLength = 0;  // when set, folders are added until the program's path is this long
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// `folder` with subfolders added below it so that folder + "\\" + exe is `length` long.
std::wstring PaddedFolder(std::wstring folder, const std::wstring& exe, size_t length) {
  for (;;) {
    const size_t used = folder.size() + 1 + exe.size();
    if (used >= length) {
      return folder;
    }
    const size_t room = length - used;
    if (room == 1) {
      folder += L'p';  // no room for another folder: lengthen the last one's name
    } else {
      folder += L"\\" + std::wstring(std::min<size_t>(room - 1, 90), L'p');
    }
  }
}

class SettingsPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, SaveWritesBesideTheExecutableAndTheNextStartLoadsIt) {
  const PlaceCase& c = GetParam();
  test::TempDir root;
  std::wstring folder = *c.folder == L'\0' ? root.Path() : root.Path() + L"\\" + c.folder;
  if (c.exeLength > 0) {
    folder = PaddedFolder(folder, c.exe, c.exeLength);
  }
  std::filesystem::create_directories(std::filesystem::path(folder));
  test::App app(folder, c.exe);
  if (c.exeLength > 0) {
    ASSERT_EQ(app.ExePath().size(), c.exeLength);
  }
  ASSERT_NE(app.Start(), nullptr);
  app.SetText(EditOf(1), L"放在旁边");
  SaveAndConfirm(app);

  const std::wstring ini = folder + L"\\" + c.ini;
  EXPECT_TRUE(test::FileExists(ini)) << "no settings file at its place";
  // Nothing else was written into the folders.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(root.Path()))) {
    if (entry.is_regular_file()) {
      const std::wstring path = entry.path().wstring();
      EXPECT_TRUE(path == app.ExePath() || path == ini) << "unexpected file " << testing::PrintToString(path);
    }
  }
  Restart(app);
  EXPECT_EQ(app.Text(EditOf(1)), L"放在旁边");
}

// Wine starts no program whose path has MAX_PATH (260) characters or more. The
// longest it starts, without an extension, has a settings path of MAX_PATH + 3
// characters, too long for the profile functions to open by that name.
INSTANTIATE_TEST_SUITE_P(Places, SettingsPlace,
                         testing::Values(PlaceCase{"Plain", L"", L"Moyuan.exe", L"Moyuan.ini"},
                                         PlaceCase{"NoExtension", L"v1.2", L"Moyuan", L"Moyuan.ini"},
                                         PlaceCase{"DotsInName", L"", L"my.tool.exe", L"my.tool.ini"},
                                         PlaceCase{"ChineseName", L"工具", L"墨鸢贴.exe", L"墨鸢贴.ini"},
                                         PlaceCase{"SettingsPathOfMaxPathAndMore", L"long", L"Moyuan",
                                                   L"Moyuan.ini", MAX_PATH - 1}),
                         [](const testing::TestParamInfo<PlaceCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

namespace {

// Explorer runs a program opened inside a zip from a folder it unpacks it into,
// under the user's temporary folder (%TEMP%\Temp1_<zip name>), and clears that
// folder later: the settings saved there go with it. The start says so, and so
// does every save, which still goes through.
TEST(SettingsPlaceTemporary, StartAndEverySaveSayTheSettingsGoWithTheTemporaryFolder) {
  test::TempDir folder(test::TempDir::Place::InTemporaryFolder);
  test::App app(folder.Path());
  const std::wstring warning = L"墨鸢贴正在临时文件夹 " + folder.Path() +
                               L" 中运行。这个文件夹随时可能被清除，配置文件也会随之丢失。"
                               L"请先把压缩包解压到一个文件夹，再从那里启动墨鸢贴。";
  const auto checkBox = [&](const std::wstring& text, const std::string& name) {
    const HWND box = app.WaitForMessageBox(10s);
    ASSERT_NE(box, nullptr) << "no box: expected " << testing::PrintToString(text);
    EXPECT_EQ(test::MessageBoxText(box), text);
    EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
    EXPECT_EQ(test::DrawnMessageBoxProblems(box, name), "");
    test::CloseMessageBox(box);
    ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  };
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_NE(app.Start(), nullptr);
    checkBox(warning, "SettingsPlaceTemporary-start");
    EXPECT_EQ(app.Text(EditOf(1)), start == 1 ? L"" : L"在临时文件夹里");
    app.SetText(EditOf(1), L"在临时文件夹里");
    app.Click(Id保存配置);
    checkBox(L"配置文件保存成功.\n\n" + warning, "SettingsPlaceTemporary-save");
    EXPECT_TRUE(test::FileExists(app.SettingsPath()));
    app.Click(IdButton3);
    ASSERT_EQ(app.Proc().WaitForExit(), 0u) << "the program did not end";
  }
}

}  // namespace
