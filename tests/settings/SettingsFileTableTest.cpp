// Settings files the program did not write, through the real program, each
// checked three ways: the start shows what GetPrivateProfileStringW reads from the
// file; a save changes the twenty keys (and the encoding) and nothing else; the
// next start shows what was saved. The profile functions are the reference here,
// not in the program: they read a copy of the file at a short path of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "profile/ProfileText.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr wchar_t kSection[] = L"参数";
constexpr int kSlots = 10;
constexpr wchar_t kTyped[] = L"typed 输入的 😀";

int EditOf(int slot) { return IdEdit1 + slot - 1; }
int BoxOf(int slot) { return IdCheckBox1 + slot - 1; }
std::wstring TextKey(int slot) { return L"F" + std::to_wstring(slot); }
std::wstring MarkKey(int slot) { return L"CF" + std::to_wstring(slot); }

// Paths here may be longer than MAX_PATH.
std::wstring Long(const std::wstring& path) { return path.starts_with(L"\\\\") ? path : L"\\\\?\\" + path; }

std::string ReadBytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE && read > 0) {
    bytes.append(chunk, read);
  }
  (void)CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_NE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr), FALSE);
  (void)CloseHandle(file);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Utf16LeBytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

std::string Utf16BeBytes(const std::wstring& text) {
  std::string bytes = "\xFE\xFF";
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return bytes;
}

std::string CodePageBytes(UINT codePage, const std::wstring& text) {
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  (void)WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                            nullptr, nullptr);
  return bytes;
}

std::wstring CodePageText(UINT codePage, const std::string& bytes) {
  const int length =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  (void)MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

// Whether the bytes come back the same from their text in the code page.
bool RoundTrips(UINT codePage, const std::string& bytes) {
  return CodePageBytes(codePage, CodePageText(codePage, bytes)) == bytes;
}

// The text of a file as the profile functions read it, and whether every byte of
// the file is in it exactly.
struct Decoded {
  std::wstring text;
  bool exact = true;
};

Decoded DecodedAsTheProfileFunctionsDo(const std::string& bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool big = bytes[0] == '\xFE';
    Decoded decoded;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto first = static_cast<unsigned char>(bytes[i]);
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      decoded.text.push_back(static_cast<wchar_t>(big ? (first << 8 | second) : (second << 8 | first)));
    }
    decoded.exact = bytes.size() % 2 == 0;
    return decoded;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    const std::string rest = bytes.substr(3);
    return {CodePageText(CP_UTF8, rest), RoundTrips(CP_UTF8, rest)};
  }
  return {CodePageText(CP_ACP, bytes), RoundTrips(CP_ACP, bytes)};
}

// A value as the Windows profile functions read it, whole; `missing` when absent.
std::wstring ProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const wchar_t* missing = L"") {
  std::wstring buffer(1 << 16, L'\0');
  const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), missing, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return buffer;
}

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
  buffer.resize(
      GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str()));
  return Strings(buffer);
}

bool IsOneOfTheTwentyKeys(std::wstring_view name) {
  for (int slot = 1; slot <= kSlots; ++slot) {
    for (const std::wstring& key : {TextKey(slot), MarkKey(slot)}) {
      if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), key.c_str(),
                               static_cast<int>(key.size()), TRUE) == CSTR_EQUAL) {
        return true;
      }
    }
  }
  return false;
}

std::wstring_view Trimmed(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The lines of a section as the profile functions give them, but for the lines
// of the twenty keys.
std::vector<std::wstring> SectionLinesButTheKeys(const std::wstring& path, const std::wstring& section) {
  std::wstring buffer(1 << 22, L'\0');
  buffer.resize(GetPrivateProfileSectionW(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                          path.c_str()));
  std::vector<std::wstring> lines;
  for (std::wstring& line : Strings(buffer)) {
    if (!IsOneOfTheTwentyKeys(Trimmed(std::wstring_view(line).substr(0, line.find(L'='))))) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// The lines of a text (a run of line breaks ends one), but for the twenty keys'
// lines and the header "[参数]".
std::vector<std::wstring> LinesButTheKeys(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != L'\r' && text[end] != L'\n') {
      ++end;
    }
    const std::wstring line = text.substr(pos, end - pos);
    const std::wstring_view name = Trimmed(std::wstring_view(line).substr(0, line.find(L'=')));
    if (!IsOneOfTheTwentyKeys(name) && Trimmed(line) != L"[参数]") {
      lines.push_back(line);
    }
    pos = end;
    while (pos < text.size() && (text[pos] == L'\r' || text[pos] == L'\n')) {
      ++pos;
    }
  }
  return lines;
}

struct FileCase {
  const char* name;
  std::string (*bytes)();
  bool longPath = false;  // the settings path is longer than MAX_PATH
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::string Saved(const std::wstring& body) { return Utf16LeBytes(body); }

const FileCase kFileCases[] = {
    // Wine's profile functions end the line at the lone carriage return: F1 reads
    // "a", and "b" is a key of its own without a value. Windows' are believed to
    // do the same (not measured here); were they to read "a\rb", a start there
    // would show "a" all the same, as this program reads the file itself.
    {"LoneCarriageReturnInALine", [] { return Saved(L"[参数]\r\nF1=a\rb\r\nF2=two\r\nCF1=1\r\n"); }},
    {"CrCrLfLineEnds",
     [] { return Saved(L"[参数]\r\r\nF1=one\r\r\nF3=three\r\r\nCF3=1\r\r\nNote=kept\r\r\n"); }},
    // Wine's reader names the section by what lies before the LAST "]", so this
    // is a section "参数] ; see [x" and F1 is not shown; the save adds a section
    // 参数 and keeps the stored line. Windows' reader may stop at the first "]"
    // and show F1; a save there keeps it all the same.
    {"HeaderWithASecondBracket",
     [] { return Saved(L"[参数] ; see [x]\r\nF1=stored 存着的\r\nCF1=1\r\n[其他]\r\nk=v\r\n"); }},
    {"HeaderFollowedByAComment",
     [] { return Saved(L"[参数] ; the snippets\r\nF1=shown 显示\r\nCF1=1\r\n"); }},
    {"Utf16BigEndian", [] { return Utf16BeBytes(L"[参数]\r\nF1=大端 😀\r\nCF1=1\r\n[其他]\r\n名字=值\r\n"); }},
    {"Utf8WithItsMark",
     [] { return "\xEF\xBB\xBF" + CodePageBytes(CP_UTF8, L"[参数]\r\nF1=带标记 😀\r\nCF1=1\r\n"); }},
    // Without its mark UTF-8 is read in the ANSI code page, as by the profile
    // functions; the save keeps what they read.
    {"Utf8WithoutItsMark",
     [] { return CodePageBytes(CP_UTF8, L"[Params]\r\nk=Café\r\n[参数]\r\nF1=无标记\r\n"); }},
    // Bytes that no code page holds as they are: a lead byte without its second
    // byte (936), bytes that code page 1252 leaves undefined.
    {"InvalidBytesInAnAnsiFile",
     [] {
       return CodePageBytes(CP_ACP, L"[参数]\r\nF1=ansi ") + "\x81\r\nF3=\x81\x20x\xFF\r\n" +
              "[Other]\r\nkey=\x8D\x90\xFE\r\n";
     }},
    {"InvalidBytesInAUtf8File",
     [] {
       return "\xEF\xBB\xBF" + CodePageBytes(CP_UTF8, L"[参数]\r\nF1=utf8 ") + "\xC3\x28\r\nF3=\xFF\xFE" +
              "\r\n[Other]\r\nkey=\xE4\xB8\r\n";
     }},
    {"NulInsideAValue", [] { return Saved(L"[参数]\r\nF1=before\0after\r\nF3=x\0 \r\nCF1=1\r\n"s); }},
    {"DuplicateSectionsAndKeys",
     [] {
       return Saved(
           L"[参数]\r\nF1=first\r\nF1=second\r\n[Other]\r\nk=v\r\n[参数]\r\nF2=in the second\r\nCF2=1\r\n");
     }},
    {"KeysDifferingOnlyInCase",
     [] { return Saved(L"[参数]\r\nf1=lower first\r\nF1=upper\r\ncf3=1\r\nCF3=0\r\n"); }},
    {"LastLineWithoutALineBreak", [] { return Saved(L"[参数]\r\nF1=one\r\nCF1=1"); }},
    {"SettingsPathLongerThanMaxPath", [] { return Saved(L"[参数]\r\nF1=far away 远\r\nCF1=1\r\n"); }, true},
};

// `folder` with subfolders added below it so that folder + "\\" + exe is `length` long.
std::wstring PaddedFolder(std::wstring folder, const std::wstring& exe, size_t length) {
  for (;;) {
    const size_t used = folder.size() + 1 + exe.size();
    if (used >= length) {
      return folder;
    }
    const size_t room = length - used;
    folder += room == 1 ? std::wstring(L"p") : L"\\" + std::wstring(std::min<size_t>(room - 1, 90), L'p');
  }
}

struct Shown {
  std::array<std::wstring, kSlots> texts;
  std::array<bool, kSlots> marks{};
};

Shown ShownBy(const test::App& app) {
  Shown shown;
  for (int slot = 1; slot <= kSlots; ++slot) {
    shown.texts[static_cast<size_t>(slot - 1)] = app.Text(EditOf(slot));
    shown.marks[static_cast<size_t>(slot - 1)] = app.Checked(BoxOf(slot));
  }
  return shown;
}

// What the profile functions read from a file holding `bytes`.
Shown ReadByTheProfileFunctions(const std::wstring& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  Shown read;
  for (int slot = 1; slot <= kSlots; ++slot) {
    read.texts[static_cast<size_t>(slot - 1)] = ProfileString(path, kSection, TextKey(slot));
    const auto mark = profile::ProfileInteger(ProfileString(path, kSection, MarkKey(slot)));
    read.marks[static_cast<size_t>(slot - 1)] = mark && *mark != 0;
  }
  return read;
}

void ExpectShown(const Shown& shown, const Shown& expected, const char* when) {
  for (size_t i = 0; i < kSlots; ++i) {
    EXPECT_TRUE(shown.texts[i] == expected.texts[i])
        << when << ", slot " << i + 1 << ": " << testing::PrintToString(shown.texts[i]) << " instead of "
        << testing::PrintToString(expected.texts[i]);
    EXPECT_EQ(shown.marks[i], expected.marks[i]) << when << ", slot " << i + 1;
  }
}

class SettingsFileTable : public testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileTable, StartShowsWhatTheProfileFunctionsReadAndASaveChangesOnlyTheTwentyKeys) {
  const FileCase& c = GetParam();
  const test::TempDir root;
  std::wstring folder = root.Path() + L"\\app";
  if (c.longPath) {
    // Wine starts no program whose path has MAX_PATH characters or more; one
    // without an extension just below it has a settings path above it.
    folder = PaddedFolder(folder, L"Moyuan", MAX_PATH - 1);
  }
  std::filesystem::create_directories(std::filesystem::path(Long(folder)));
  test::App app(folder, c.longPath ? L"Moyuan" : L"Moyuan.exe");
  const std::wstring path = app.SettingsPath();
  if (c.longPath) {
    ASSERT_GT(path.size(), static_cast<size_t>(MAX_PATH));
  }
  const std::string before = c.bytes();
  WriteBytes(path, before);
  const std::wstring reference = root.Path() + L"\\reference.ini";
  const Shown expected = ReadByTheProfileFunctions(reference, before);

  // 1. The start shows what the profile functions read.
  ASSERT_NE(app.Start(), nullptr);
  ExpectShown(ShownBy(app), expected, "after the start");

  // 2. A save changes the twenty keys and the encoding, nothing else.
  app.SetText(EditOf(2), kTyped);
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));

  const std::string after = ReadBytes(path);
  ASSERT_TRUE(after.starts_with("\xFF\xFE")) << "the save did not write UTF-16LE";
  const Decoded old = DecodedAsTheProfileFunctionsDo(before);
  const std::wstring newText = DecodedAsTheProfileFunctionsDo(after).text;
  EXPECT_EQ(LinesButTheKeys(newText), LinesButTheKeys(old.text))
      << "lines other than the twenty keys changed";
  const std::wstring saved = root.Path() + L"\\saved.ini";
  WriteBytes(saved, after);
  EXPECT_EQ(ReadBytes(saved), after);
  std::vector<std::wstring> oldNames = SectionNames(reference);
  std::vector<std::wstring> newNames = SectionNames(saved);
  if (std::find(oldNames.begin(), oldNames.end(), kSection) == oldNames.end()) {
    oldNames.emplace_back(kSection);  // a save adds the section at the end
  }
  EXPECT_EQ(newNames, oldNames);
  for (const std::wstring& name : oldNames) {
    EXPECT_EQ(SectionLinesButTheKeys(saved, name), SectionLinesButTheKeys(reference, name))
        << "section " << testing::PrintToString(name);
  }
  // An old file that UTF-16 cannot hold exactly is kept beside the new one.
  const std::wstring backup = path + L".bak";
  EXPECT_EQ(Exists(backup), !old.exact);
  if (!old.exact) {
    EXPECT_TRUE(ReadBytes(backup) == before) << "the copy of the old file is not the old file";
  }
  EXPECT_FALSE(Exists(path + L".new"));

  // 3. What was saved reads back, through the profile functions and at the next start.
  Shown savedState = expected;
  savedState.texts[1] = kTyped;
  ExpectShown(ReadByTheProfileFunctions(saved, after), savedState,
              "read by the profile functions after the save");
  app.Click(IdButton3);
  ASSERT_EQ(app.Proc().WaitForExit(), 0u);
  ASSERT_NE(app.Start(), nullptr);
  ExpectShown(ShownBy(app), savedState, "at the next start");
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileTable, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
