// A live key pressed while another program has the focus pastes its slot's text
// there: the real Moyuan.exe, real key presses and real programs receiving them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HotKeyTestSupport.h"

namespace {

using hk::SlotKey;

// One text per slot; Chinese and emoji (a surrogate pair) among them.
const std::wstring kTexts[10] = {
    L"first", L"墨鸢贴", L"kite 🪁 flies", L"四",   L"five 5",
    L"六六",  L"🎉",      L"mixed 中文 ok",   L"nine", L"ten — 十",
};

class Paste : public testing::Test {
 protected:
  hk::Moyuan moyuan;
  test::PasteTarget target;
};

TEST_F(Paste, EachKeyPastesItsOwnSlotsTextAndLeavesItOnTheClipboardAndSelected) {
  for (int k = 1; k <= 10; ++k) {
    moyuan.Fill(k, kTexts[k - 1]);
  }
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  // In an order that is not the slots' own, so a shifted mapping shows.
  for (const int k : {3, 1, 10, 2, 7, 4, 9, 5, 8, 6}) {
    SCOPED_TRACE(testing::Message() << "F" << k);
    const std::wstring& text = kTexts[k - 1];
    target.Clear();
    hk::Select(moyuan.TextBox(k), 0, 0);
    test::PressKey(SlotKey(k));
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == text; }))
        << "target holds " << testing::PrintToString(target.Text());
    EXPECT_EQ(hk::ClipboardText(), text);
    const int length = static_cast<int>(text.size());
    EXPECT_EQ(hk::SelectionOf(moyuan.TextBox(k)), (hk::Selection{0, length}));
  }
}

TEST_F(Paste, PressingTheSameKeyAgainPastesTheSameTextAgain) {
  moyuan.Fill(2, kTexts[1]);
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  std::wstring expected;
  for (int i = 0; i < 3; ++i) {
    test::PressKey(SlotKey(2));
    expected += kTexts[1];
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == expected; }))
        << "target holds " << testing::PrintToString(target.Text());
  }
}

TEST_F(Paste, FiftyPressesInARowArriveAsExactlyFiftyCopiesAndCtrlIsReleased) {
  const std::wstring text = L"墨🪁-";
  moyuan.Fill(4, text);
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  // Each press follows as soon as Moyuan has dealt with the one before, without
  // waiting for the target: the target is still pasting earlier copies, and holds
  // the clipboard open while it does.
  for (int i = 0; i < 50; ++i) {
    moyuan.PressAndWaitHandled(SlotKey(4));
  }
  std::wstring expected;
  for (int i = 0; i < 50; ++i) {
    expected += text;
  }
  // Presses wait their turn: exactly fifty copies arrive. A plain letter typed
  // after them arrives as the letter, not as a Ctrl chord, and nothing comes late.
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == expected; }, std::chrono::seconds(20)))
      << "target holds " << target.Text().size() << " units: " << testing::PrintToString(target.Text());
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == expected + L"q"; }))
      << "target holds " << target.Text().size() << " units: " << testing::PrintToString(target.Text());
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

TEST_F(Paste, AnIdentifierOfNoSlotDoesNothingAndTheWholeWidthOfTheParameterCounts) {
  moyuan.Fill(3, L"three");
  moyuan.Fill(4, L"four");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  // Slot 3's identifier is the atom of "2"; "10" to "12" belong to no slot.
  const ATOM slot3 = GlobalFindAtomW(L"2");
  ASSERT_NE(slot3, 0);
  std::vector<WPARAM> strangers = {GlobalFindAtomW(L"10"),
                                   GlobalFindAtomW(L"11"),
                                   GlobalFindAtomW(L"12"),
                                   0,
                                   0xFFFF,
                                   static_cast<WPARAM>(slot3) + 0x10000};
  if constexpr (sizeof(WPARAM) > 4) {
    // Equal to slot 3's identifier in the low 32 bits only.
    strangers.push_back((WPARAM{1} << 32) | slot3);
  }
  for (const WPARAM id : strangers) {
    PostMessageW(moyuan.App().MainWindow(), WM_HOTKEY, id, MAKELPARAM(0, VK_F3));
  }
  // Handled after the strangers: the only paste.
  moyuan.PressAndWaitHandled(SlotKey(4));
  ASSERT_TRUE(test::WaitUntil([&] { return target.Text() == L"four"; }))
      << testing::PrintToString(target.Text());
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"fourq"; }))
      << testing::PrintToString(target.Text());
  // The identifier itself, posted, pastes like the key.
  PostMessageW(moyuan.App().MainWindow(), WM_HOTKEY, slot3, MAKELPARAM(0, VK_F3));
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"fourqthree"; }))
      << testing::PrintToString(target.Text());
}

TEST(PasteIntoNotepad, ChineseAndEmojiArriveInNotepad) {
  hk::Moyuan moyuan;
  hk::Notepad notepad;
  moyuan.Fill(6, L"你好，世界 🌏");
  moyuan.Fill(9, L"再见 👋");
  moyuan.Start();
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(6));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"你好，世界 🌏"; }))
      << testing::PrintToString(notepad.Text());
  test::PressKey(SlotKey(9));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"你好，世界 🌏再见 👋"; }))
      << testing::PrintToString(notepad.Text());
}

TEST(PasteIntoNotepad, AnUncheckedKeyIsNotTakenAndReachesNotepad) {
  hk::Moyuan moyuan;
  hk::Notepad notepad;
  moyuan.Fill(3, L"live");
  moyuan.Fill(5, L"not live", false);
  moyuan.Start();
  EXPECT_TRUE(hk::KeyIsTaken(VK_F3));
  EXPECT_FALSE(hk::KeyIsTaken(VK_F5));
  ASSERT_TRUE(notepad.Activate());
  // F5 in notepad inserts the time and date.
  test::PressKey(VK_F5);
  EXPECT_TRUE(test::WaitUntil([&] { return !notepad.Text().empty(); })) << "F5 did not reach notepad";
  EXPECT_EQ(notepad.Text().find(L"live"), std::wstring::npos) << testing::PrintToString(notepad.Text());
}

}  // namespace
