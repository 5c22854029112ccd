// What a pasted text carries on the clipboard besides itself: the marks that keep
// it out of clipboard history (Windows' own history and cloud clipboard,
// clipboard managers that honour them, and on X11 through Wine the mark KDE's and
// other managers look at), and a locale whose ANSI code page is the system's, so a
// program that reads ANSI text gets the text and not question marks.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "HotKeyTestSupport.h"

namespace {

using hk::SlotKey;

// The clipboard opened for reading, closed at the end of the scope.
class OpenedClipboard {
 public:
  OpenedClipboard() : open_(test::WaitUntil([] { return OpenClipboard(nullptr) != FALSE; })) {}
  ~OpenedClipboard() {
    if (open_) {
      CloseClipboard();
    }
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  [[nodiscard]] bool Open() const { return open_; }

  // The bytes of a format; `present` says whether the clipboard holds it.
  static std::string Bytes(UINT format, bool& present) {
    std::string bytes;
    const HANDLE data = GetClipboardData(format);
    present = data != nullptr;
    if (data != nullptr) {
      if (const auto* p = static_cast<const char*>(GlobalLock(data))) {
        bytes.assign(p, GlobalSize(data));
        GlobalUnlock(data);
      }
    }
    return bytes;
  }

 private:
  bool open_;
};

// Pastes `text` with F1 into notepad; true once it arrived. The program stays up:
// the checks read the clipboard while it is still its owner.
bool PasteIntoNotepad(const hk::Moyuan& moyuan, const hk::Notepad& notepad, const std::wstring& text) {
  moyuan.Fill(1, text);
  moyuan.Start();
  if (!notepad.Activate()) {
    return false;
  }
  test::PressKey(SlotKey(1));
  return test::WaitUntil([&] { return notepad.Text() == text; });
}

struct TMark {
  const wchar_t* Format;
  // The data it must hold; nullptr: any.
  const char* Data;
  size_t Size;
};

const TMark kMarks[] = {
    {L"ExcludeClipboardContentFromMonitorProcessing", nullptr, 0},
    {L"CanIncludeInClipboardHistory", "\0\0\0\0", 4},
    {L"CanUploadToCloudClipboard", "\0\0\0\0", 4},
    {L"Clipboard Viewer Ignore", nullptr, 0},
    {L"x-kde-passwordManagerHint", "secret", 6},
};

TEST(ClipboardMarks, APastedTextCarriesTheMarksThatKeepItOutOfClipboardHistory) {
  const std::wstring text = L"甲 kept out of history 🪁";
  hk::Moyuan moyuan;
  const hk::Notepad notepad;
  ASSERT_TRUE(PasteIntoNotepad(moyuan, notepad, text)) << testing::PrintToString(notepad.Text());
  EXPECT_EQ(hk::ClipboardText(), text);
  const OpenedClipboard clipboard;
  ASSERT_TRUE(clipboard.Open());
  for (const TMark& mark : kMarks) {
    const std::string name(mark.Format, mark.Format + wcslen(mark.Format));
    bool present = false;
    const std::string bytes = OpenedClipboard::Bytes(RegisterClipboardFormatW(mark.Format), present);
    EXPECT_TRUE(present) << name << " is not on the clipboard";
    if (present && mark.Data != nullptr) {
      EXPECT_EQ(bytes, std::string(mark.Data, mark.Size)) << name;
    }
  }
}

TEST(ClipboardMarks, ThePastedTextsLocaleHasTheSystemsAnsiCodePage) {
  hk::Moyuan moyuan;
  const hk::Notepad notepad;
  ASSERT_TRUE(PasteIntoNotepad(moyuan, notepad, L"甲 locale")) << testing::PrintToString(notepad.Text());
  const OpenedClipboard clipboard;
  ASSERT_TRUE(clipboard.Open());
  bool present = false;
  const std::string bytes = OpenedClipboard::Bytes(CF_LOCALE, present);
  ASSERT_TRUE(present && bytes.size() >= sizeof(LCID)) << "no CF_LOCALE";
  LCID locale = 0;
  memcpy(&locale, bytes.data(), sizeof(locale));
  wchar_t codePage[8] = {};
  ASSERT_GT(GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE, codePage, 8), 0) << "locale " << locale;
  EXPECT_EQ(static_cast<UINT>(_wtoi(codePage)), GetACP()) << "CF_LOCALE " << std::hex << locale;
}

// Older programs on a Chinese Windows read CF_TEXT, which the system makes from the
// Unicode text in the code page that CF_LOCALE names. Under the 936 suite the text
// is Chinese; under 1252 one that code page can hold.
TEST(ClipboardMarks, AnAnsiReaderGetsThePastedText) {
  const std::wstring text = GetACP() == 936 ? L"中文片段，粘贴成功" : L"café crème, déjà vu";
  if (test::SuiteCodePage() != 0) {
    EXPECT_EQ(GetACP(), test::SuiteCodePage());
  }
  hk::Moyuan moyuan;
  const hk::Notepad notepad;
  ASSERT_TRUE(PasteIntoNotepad(moyuan, notepad, text)) << testing::PrintToString(notepad.Text());
  const OpenedClipboard clipboard;
  ASSERT_TRUE(clipboard.Open());
  bool present = false;
  std::string ansi = OpenedClipboard::Bytes(CF_TEXT, present);
  ASSERT_TRUE(present) << "no CF_TEXT";
  ansi.resize(strnlen(ansi.data(), ansi.size()));
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring read(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), read.data(), length);
  EXPECT_EQ(read, text) << "code page " << GetACP();
}

}  // namespace
