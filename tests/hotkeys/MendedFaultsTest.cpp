// Three faults the paste guards against. For each, first what the platform does
// that makes the fault (the reason for the guard), then what Moyuan does about it.
#include <gtest/gtest.h>

#include <string>

#include "HotKeyTestSupport.h"
#include "shell/ControlIds.h"

namespace {

using hk::SlotKey;

const std::wstring kSecret = L"password copied earlier";

// Selects all of the text box and sends it WM_COPY, the way a paste through the
// edit box would put it on the clipboard.
void CopyTextBox(HWND box) {
  hk::Select(box, 0, -1);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(box, WM_COPY, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

class MendedFault : public testing::Test {
 protected:
  void SetUp() override { hk::SetClipboardText(kSecret); }

  hk::Moyuan moyuan;
  test::PasteTarget target;
};

// Fault 1: an empty slot.

TEST_F(MendedFault, PlatformCopyingAnEmptyTextBoxLeavesTheClipboardAsItWas) {
  moyuan.Fill(3, L"");
  CopyTextBox(moyuan.TextBox(3));
  EXPECT_EQ(hk::ClipboardText(), kSecret);  // a Ctrl+V now would paste the secret
}

TEST_F(MendedFault, AnEmptySlotPastesNothing) {
  moyuan.Fill(3, L"");
  moyuan.Fill(4, L"end");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  test::PressKey(SlotKey(3));
  // The next key's paste comes after anything the empty slot might have pasted.
  test::PressKey(SlotKey(4));
  ASSERT_TRUE(test::WaitUntil([&] { return target.Text().find(L"end") != std::wstring::npos; }));
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"endq"; }))
      << testing::PrintToString(target.Text());
}

// Fault 2: a clipboard another program holds open. WM_COPY says nothing about
// whether the text arrived, and while another program has the clipboard open the
// copy cannot be read back: that program may put its own content back before it
// lets go (a clipboard manager restoring an entry), and then the Ctrl+V pastes that.

TEST_F(MendedFault, PlatformAProgramHoldingTheClipboardCanUndoTheCopyUnnoticed) {
  moyuan.Fill(3, L"slot three");
  hk::BusyClipboard busy;
  ASSERT_TRUE(busy.Held());
  CopyTextBox(moyuan.TextBox(3));
  EXPECT_EQ(OpenClipboard(nullptr), FALSE) << "the copy could be read back";
  busy.LetGo(std::chrono::milliseconds(0), kSecret);
  busy.Join();
  EXPECT_EQ(hk::ClipboardText(), kSecret);  // a Ctrl+V now would paste the secret
}

TEST_F(MendedFault, AClipboardHeldThroughoutPastesNothingRatherThanWhatItMayHold) {
  moyuan.Fill(3, L"slot three");
  moyuan.Fill(4, L"four");
  moyuan.Start();
  const std::wstring before = moyuan.Status();
  ASSERT_TRUE(target.Activate());
  // A paste first: the press that meets the busy clipboard is then not the first
  // after 启用, and its Ctrl+V would go as soon as the text is placed.
  test::PressKey(SlotKey(4));
  ASSERT_TRUE(test::WaitUntil([&] { return target.Text() == L"four"; }))
      << testing::PrintToString(target.Text());
  {
    hk::BusyClipboard busy;
    ASSERT_TRUE(busy.Held());
    test::PressKey(SlotKey(3));
    // Given up, said without a modal box: the status bar names the key.
    EXPECT_TRUE(test::WaitUntil([&] { return moyuan.Status().find(L"F3") != std::wstring::npos; }))
        << testing::PrintToString(moyuan.Status());
    EXPECT_EQ(test::FindMessageBox(moyuan.App().Proc().Id()), nullptr) << "no modal box";
    busy.LetGo(std::chrono::milliseconds(0), kSecret);
  }
  // Anything pasted for F3 would arrive before the letter; a Ctrl left down would
  // make the letter a shortcut.
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"fourq"; }))
      << testing::PrintToString(target.Text());
  EXPECT_EQ(hk::ClipboardText(), kSecret);
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
  EXPECT_NE(moyuan.Status().find(L"F3"), std::wstring::npos) << "named until the next paste";
  // The next paste gets through and the status bar shows what it showed before.
  test::PressKey(SlotKey(4));
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"fourqfour"; }))
      << testing::PrintToString(target.Text());
  EXPECT_TRUE(test::WaitUntil([&] { return moyuan.Status() == before; }))
      << testing::PrintToString(moyuan.Status());
}

TEST_F(MendedFault, AClipboardHeldForAMomentStillGetsTheSlotsTextPasted) {
  moyuan.Fill(3, L"slot three");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  hk::BusyClipboard busy;
  ASSERT_TRUE(busy.Held());
  test::PressKey(SlotKey(3));
  // The stimulus, not a wait for a result: the clipboard stays busy for a moment
  // after the press, then the other program puts its own text back and lets go.
  busy.LetGo(std::chrono::milliseconds(20), kSecret);
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"slot three"; }))
      << testing::PrintToString(target.Text());
  EXPECT_EQ(hk::ClipboardText(), L"slot three");
}

// Fault 3: a key another program holds.

TEST_F(MendedFault, AKeyAnotherProgramHoldsIsNamedInTheStatusBarWhileTheOthersWork) {
  const std::wstring publisher = moyuan.Status();
  moyuan.Fill(3, L"three");
  moyuan.Fill(4, L"four");
  moyuan.Fill(8, L"eight");
  hk::HotKeyHold f3(VK_F3);
  hk::HotKeyHold f8(VK_F8);
  ASSERT_TRUE(f3.Held() && f8.Held());
  moyuan.Start();
  EXPECT_TRUE(moyuan.Active());
  EXPECT_EQ(test::FindMessageBox(moyuan.App().Proc().Id()), nullptr) << "no modal box";
  const std::wstring status = moyuan.Status();
  EXPECT_NE(status.find(L"F3"), std::wstring::npos) << testing::PrintToString(status);
  EXPECT_NE(status.find(L"F8"), std::wstring::npos) << testing::PrintToString(status);
  EXPECT_EQ(status.find(L"F4"), std::wstring::npos) << testing::PrintToString(status);
  EXPECT_TRUE(moyuan.App().Checked(IdCheckBox1 + 2)) << "the check mark stays";

  // The platform's side: F3 goes to the program that holds it, not to Moyuan.
  ASSERT_TRUE(target.Activate());
  test::PressKey(VK_F3);
  MSG msg{};
  EXPECT_TRUE(
      test::WaitUntil([&] { return PeekMessageW(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE) != FALSE; }));
  // F4 works.
  test::PressKey(VK_F4);
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"four"; }))
      << testing::PrintToString(target.Text());

  moyuan.Stop();
  EXPECT_EQ(moyuan.Status(), publisher);
}

}  // namespace
