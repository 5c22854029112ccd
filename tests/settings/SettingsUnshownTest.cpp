// Stored values the window never showed are never written over: a settings file
// the start could not read (another program held it without sharing), or one
// another program wrote after a start that found none. The start says which file
// and why; a save shows the stored values in the slots the user has not filled
// and asks to be pressed again, or is refused while the file cannot be read; the
// file keeps every stored text and mark until a save the user has seen through.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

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

std::wstring ProfileString(const std::wstring& path, const wchar_t* section, const std::wstring& key) {
  std::wstring buffer(1 << 16, L'\0');
  buffer.resize(GetPrivateProfileStringW(section, key.c_str(), L"<missing>", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), path.c_str()));
  return buffer;
}

// The stored snippets: every slot has a text, every other slot a mark.
std::wstring StoredText(int slot) { return L"存着的第 " + std::to_wstring(slot) + L" 段"; }
bool StoredMark(int slot) { return slot % 2 == 1; }

// The stored file; `otherSlot` holds `otherText` instead, or (with no text) the
// other mark.
std::string StoredFile(int otherSlot = 0, const wchar_t* otherText = nullptr) {
  std::wstring text = L"[参数]\r\n";
  for (int slot = 1; slot <= kSlots; ++slot) {
    text += TextKey(slot) + L"=" +
            (slot == otherSlot && otherText != nullptr ? otherText : StoredText(slot)) + L"\r\n";
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    const bool mark = slot == otherSlot && otherText == nullptr ? !StoredMark(slot) : StoredMark(slot);
    text += MarkKey(slot) + L"=" + (mark ? L"1" : L"0") + L"\r\n";
  }
  return Utf16Bytes(text + L"[其他]\r\nk=v\r\n");
}

// The settings file held as another program may hold it (a sync client, a virus
// scanner, a backup): opened without sharing anything.
class Holder {
 public:
  explicit Holder(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Holder() { LetGo(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  [[nodiscard]] bool Holds() const { return file_ != INVALID_HANDLE_VALUE; }
  void LetGo() {
    if (Holds()) {
      (void)CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  HANDLE file_;
};

// Checks the program's box: its text, the error icon and the box as drawn; then
// closes it and makes sure no other box follows.
void CheckErrorBoxAndClose(test::App& app, HWND box, const std::wstring& text, const std::string& name) {
  ASSERT_NE(box, nullptr) << "no box: expected " << testing::PrintToString(text);
  EXPECT_EQ(test::MessageBoxText(box), text);
  EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
  EXPECT_TRUE(test::MessageBoxShowsIcon(box));
  EXPECT_EQ(test::DrawnMessageBoxProblems(box, name), "");
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  app.Sync();
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box followed";
}

enum class Before : std::uint8_t { Unread, NoFile, Changed };

// The refusal of a save over stored values the window never showed, as the
// program words it, with a line for each slot the user changed whose stored
// value a save would replace; as the error box shows it.
std::wstring NotSaved(const std::wstring& path, Before before, const std::wstring& named) {
  std::wstring text = L"没有保存：";
  switch (before) {
    case Before::Unread:
      text += L"窗口打开时未能读取配置文件 " + path + L"。";
      break;
    case Before::NoFile:
      text += L"窗口打开时还没有配置文件 " + path + L"，它是后来由其他程序写入的。";
      break;
    case Before::Changed:
      text += L"配置文件 " + path + L" 在窗口上次读取或保存之后被其他程序改过。";
      break;
  }
  text +=
      L"保存会替换其中窗口没有显示过的文字和勾选。\n现在已读入配置文件：没有改动过的文本框和按键显示其中保存"
      L"的内容，"
      L"已填写和勾选的保持不变。";
  if (!named.empty()) {
    text += L"\n再次保存会用窗口中的内容替换以下保存的内容：" + named;
  }
  return std::wstring(text + L"\n请检查后再次点击“保存配置”。");
}

struct UnshownCase {
  const char* name;
  bool fileAtStart;  // false: another program writes it once the window is open
  bool heldAtStart;  // held without sharing while the window opens
  bool heldAtSave;   // still held when the user saves
};

void PrintTo(const UnshownCase& c, std::ostream* os) { *os << c.name; }

class SettingsUnshown : public testing::TestWithParam<UnshownCase> {};

// The user types into one box and ticks one key, then saves. The file must keep
// every other stored text and mark: the first save is refused (with the stored
// values now shown beside what the user typed and ticked), or fails while the file
// cannot be read; a save pressed again stores the typed text and tick with all
// the rest.
TEST_P(SettingsUnshown, StartSaysSoAndNoSaveWritesOverStoredValuesTheWindowNeverShowed) {
  const UnshownCase& c = GetParam();
  const std::string name = std::string("SettingsUnshown-") + c.name;
  test::App app;
  const std::wstring path = app.SettingsPath();
  const std::string stored = StoredFile();
  if (c.fileAtStart) {
    test::WriteFileBytes(path, stored);
  }
  Holder holder(c.heldAtStart ? path : L"");
  ASSERT_EQ(holder.Holds(), c.heldAtStart);

  ASSERT_NE(app.Start(), nullptr);
  if (c.heldAtStart) {
    // Once the start has tried for a second, the window tells which file and why.
    CheckErrorBoxAndClose(app, app.WaitForMessageBox(10s),
                          L"未能读取配置文件 " + path +
                              L"：文件正被其他程序占用。\n\n文件里的内容没有丢失，只是这次没有显示出来。"
                              L"请关闭占用它的程序，然后重新启动墨鸢贴。",
                          name + "-start");
  } else {
    app.Sync();
    EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a start without a file said something";
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(app.Text(EditOf(slot)), L"") << "slot " << slot;
    EXPECT_FALSE(app.Checked(BoxOf(slot))) << "slot " << slot;
  }
  if (!c.fileAtStart) {
    test::WriteFileBytes(path, stored);
  }
  if (!c.heldAtSave) {
    holder.LetGo();
  }

  const int typedSlot = 3;
  const int tickedSlot = 4;  // stored without a mark
  const std::wstring typedSlotNamed = L"\nF3 中保存的是“存着的第 3 段”。\nF4 保存的是未勾选。";
  const std::wstring typed = L"刚输入的 typed";
  app.SetText(EditOf(typedSlot), typed);
  app.SetChecked(BoxOf(tickedSlot), true);
  app.Click(Id保存配置);
  if (c.heldAtSave) {
    CheckErrorBoxAndClose(app, app.WaitForMessageBox(15s),
                          std::wstring(L"Unable to write to " + path + L"：另一个程序正在使用配置文件。"),
                          name + "-save");
    holder.LetGo();
    EXPECT_TRUE(test::ReadFileBytes(path) == stored) << "the held file changed";
    EXPECT_FALSE(test::FileExists(path + L".new"));
    for (int slot = 1; slot <= kSlots; ++slot) {
      EXPECT_EQ(app.Text(EditOf(slot)), slot == typedSlot ? typed : L"") << "slot " << slot;
      EXPECT_EQ(app.Checked(BoxOf(slot)), slot == tickedSlot) << "slot " << slot;
    }
    return;
  }
  // The box names the typed slot and the ticked key with what they hold: the
  // user's own changes would replace those.
  CheckErrorBoxAndClose(app, app.WaitForMessageBox(10s),
                        NotSaved(path, c.heldAtStart ? Before::Unread : Before::NoFile, typedSlotNamed),
                        name + "-refused");
  EXPECT_TRUE(test::ReadFileBytes(path) == stored) << "the refused save changed the file";
  EXPECT_FALSE(test::FileExists(path + L".new"));
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(app.Text(EditOf(slot)), slot == typedSlot ? typed : StoredText(slot)) << "slot " << slot;
    EXPECT_EQ(app.Checked(BoxOf(slot)), slot == tickedSlot || StoredMark(slot)) << "slot " << slot;
  }

  // Pressed again, the save stores what the window now shows.
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "no box after the second save";
  EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  test::CloseMessageBox(box);
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(ProfileString(path, kSection, TextKey(slot)), slot == typedSlot ? typed : StoredText(slot))
        << "slot " << slot;
    EXPECT_EQ(ProfileString(path, kSection, MarkKey(slot)),
              slot == tickedSlot || StoredMark(slot) ? L"1" : L"0")
        << "slot " << slot;
  }
  EXPECT_EQ(ProfileString(path, L"其他", L"k"), L"v");
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsUnshown,
                         testing::Values(UnshownCase{"HeldWhileTheWindowOpens", true, true, false},
                                         UnshownCase{"UnreadableForTheWholeSession", true, true, true},
                                         UnshownCase{"WrittenAfterTheWindowOpened", false, false, false}),
                         [](const testing::TestParamInfo<UnshownCase>& param) {
                           return std::string(param.param.name);
                         });

// A file that appeared after the start but holds nothing other than the window
// shows (none of the twenty keys) has nothing to lose: the save goes through.
TEST(SettingsUnshownNone, FileWrittenAfterTheStartWithoutOtherValuesIsSavedAtOnce) {
  test::App app;
  const std::wstring path = app.SettingsPath();
  ASSERT_NE(app.Start(), nullptr);
  test::WriteFileBytes(path, Utf16Bytes(L"[其他]\r\nk=v\r\n"));
  app.SetText(EditOf(2), L"typed");
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  test::CloseMessageBox(box);
  EXPECT_EQ(ProfileString(path, kSection, TextKey(2)), L"typed");
  EXPECT_EQ(ProfileString(path, L"其他", L"k"), L"v");
}

// The file changed by another program after the start (another copy of the
// program, an editor, a sync client): the user types into slot 3 and ticks key 4,
// another program changes one slot of the file, and the user saves.
struct ChangedCase {
  const char* name;
  int otherSlot;
  const wchar_t* otherText;  // nullptr: the other program flips the slot's mark
  bool refused;              // false: saved at once
  const wchar_t* named;      // what the refusal names
};

void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class SettingsChangedSinceStart : public testing::TestWithParam<ChangedCase> {};

constexpr int kTypedSlot = 3;
constexpr int kTickedSlot = 4;  // stored without a mark
constexpr wchar_t kTyped[] = L"刚输入的 typed";
constexpr wchar_t kLong[] =
    L"别处改的很长的一段文字：一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";

TEST_P(SettingsChangedSinceStart, SaveWritesOverNoValueTheWindowDidNotShow) {
  const ChangedCase& c = GetParam();
  const std::string name = std::string("SettingsChangedSinceStart-") + c.name;
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, StoredFile());
  ASSERT_NE(app.Start(), nullptr);
  ASSERT_EQ(app.Text(EditOf(kTypedSlot)), StoredText(kTypedSlot));
  app.SetText(EditOf(kTypedSlot), kTyped);
  app.SetChecked(BoxOf(kTickedSlot), true);
  const std::string changed = StoredFile(c.otherSlot, c.otherText);
  test::WriteFileBytes(path, changed);

  // What the window shows once the file's change is in: the other program's value
  // in a slot the user has not changed, the user's own elsewhere.
  const auto expectedText = [&](int slot) -> std::wstring {
    if (slot == kTypedSlot) {
      return kTyped;
    }
    return slot == c.otherSlot && c.otherText != nullptr ? c.otherText : StoredText(slot);
  };
  const auto expectedMark = [&](int slot) {
    if (slot == kTickedSlot) {
      return true;
    }
    return slot == c.otherSlot && c.otherText == nullptr ? !StoredMark(slot) : StoredMark(slot);
  };
  if (c.refused) {
    app.Click(Id保存配置);
    CheckErrorBoxAndClose(app, app.WaitForMessageBox(10s), NotSaved(path, Before::Changed, c.named),
                          name + "-refused");
    EXPECT_TRUE(test::ReadFileBytes(path) == changed) << "the refused save changed the file";
    EXPECT_FALSE(test::FileExists(path + L".new"));
    for (int slot = 1; slot <= kSlots; ++slot) {
      EXPECT_EQ(app.Text(EditOf(slot)), expectedText(slot)) << "slot " << slot;
      EXPECT_EQ(app.Checked(BoxOf(slot)), expectedMark(slot)) << "slot " << slot;
    }
  }
  // Pressed (again), the save stores what the window now shows.
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  test::CloseMessageBox(box);
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_EQ(ProfileString(path, kSection, TextKey(slot)), expectedText(slot)) << "slot " << slot;
    EXPECT_EQ(ProfileString(path, kSection, MarkKey(slot)), expectedMark(slot) ? L"1" : L"0")
        << "slot " << slot;
  }
  EXPECT_EQ(ProfileString(path, L"其他", L"k"), L"v");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsChangedSinceStart,
    testing::Values(ChangedCase{"TextInASlotTheUserLeft", 5, L"别处改的第 5 段", true, L""},
                    ChangedCase{"MarkOfAKeyTheUserLeft", 1, nullptr, true, L""},
                    ChangedCase{"TextInTheSlotTheUserTypedInto", kTypedSlot, L"别处改的第 3 段", true,
                                L"\nF3 中保存的是“别处改的第 3 段”。"},
                    ChangedCase{"LongTextInTheSlotTheUserTypedInto", kTypedSlot, kLong, true,
                                L"\nF3 中保存的是“别处改的很长的一段文字：一二三四五六七八九十一二…”。"},
                    ChangedCase{"TheTextTheWindowHolds", kTypedSlot, kTyped, false, L""},
                    ChangedCase{"TheMarkTheWindowHolds", kTickedSlot, nullptr, false, L""}),
    [](const testing::TestParamInfo<ChangedCase>& param) { return std::string(param.param.name); });

}  // namespace
