// Faults the paste and the key hold guard against. For each, first what the
// platform does that makes the fault (the reason for the guard), then what Moyuan
// does about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "HotKeyTestSupport.h"
#include "system/KeyHold.h"
#include "shell/ControlIds.h"

namespace {

using hk::SlotKey;
using namespace std::chrono_literals;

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
  // Whatever the test did, the key hold kept to the rules of its stages.
  void TearDown() override { EXPECT_EQ(moyuan.HoldBreaches(), 0); }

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

// Fault 4: a modifier whose key-up the key hold never saw. After Win+L,
// Ctrl+Alt+Del or a UAC prompt the key-up happens on the secure desktop, where no
// hook runs. Under Wine a hook installed after 墨鸢贴's does the same: it is called
// first, and a key it does not pass on reaches the system but no earlier hook.

bool IsCtrl(const KBDLLHOOKSTRUCT& key) {
  return key.vkCode == VK_CONTROL || key.vkCode == VK_LCONTROL || key.vkCode == VK_RCONTROL;
}

bool IsUp(const KBDLLHOOKSTRUCT& key) { return (key.flags & LLKHF_UP) != 0; }

// Keys this test program sends carry no mark; 墨鸢贴's own carry theirs.
bool FromThisTest(const KBDLLHOOKSTRUCT& key) { return key.dwExtraInfo == 0; }

TEST(KeyHoldFault, PlatformAHookInstalledLaterKeepsAKeyFromTheHooksBeforeItButNotFromTheSystem) {
  std::atomic<int> ctrlSeenEarlier{0};
  std::atomic<int> lettersSeenEarlier{0};
  const hk::KeyHook earlier([&](const KBDLLHOOKSTRUCT& key) {
    if (IsCtrl(key)) {
      ++ctrlSeenEarlier;
    } else if (key.vkCode == 'Q' && !IsUp(key)) {
      ++lettersSeenEarlier;
    }
    return true;
  });
  ASSERT_TRUE(earlier.Installed());
  {
    const hk::KeyHook later([](const KBDLLHOOKSTRUCT& key) { return !(IsCtrl(key) && FromThisTest(key)); });
    ASSERT_TRUE(later.Installed());
    test::KeyDown(VK_CONTROL);
    ASSERT_TRUE(test::WaitUntil([&] { return later.Kept() == 1; }));
    EXPECT_TRUE(test::KeyIsDown(VK_CONTROL)) << "the system took the key-down";
    test::KeyUp(VK_CONTROL);
    ASSERT_TRUE(test::WaitUntil([&] { return later.Kept() == 2; }));
    EXPECT_FALSE(test::KeyIsDown(VK_CONTROL)) << "the system took the key-up";
  }
  // A key after them reaches the earlier hook, which never saw Ctrl.
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return lettersSeenEarlier.load() == 1; }));
  EXPECT_EQ(ctrlSeenEarlier.load(), 0);
}

constexpr int kHeldTries = 3;

TEST_F(MendedFault, AModifierKeyUpTheHoldNeverSawDoesNotStopItHoldingTheKeysTypedAfterALiveKey) {
  moyuan.Fill(1, L"one;");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  {
    // Installed after 启用: Ctrl's key-up never reaches 墨鸢贴's hook.
    const hk::KeyHook secureDesktop(
        [](const KBDLLHOOKSTRUCT& key) { return !(IsCtrl(key) && IsUp(key) && FromThisTest(key)); });
    ASSERT_TRUE(secureDesktop.Installed());
    test::KeyDown(VK_CONTROL);
    test::KeyUp(VK_CONTROL);
    ASSERT_TRUE(test::WaitUntil([&] { return secureDesktop.Kept() == 1; }));
  }
  ASSERT_FALSE(test::KeyIsDown(VK_CONTROL));
  std::wstring expected;
  for (int n = 1; n <= kHeldTries; ++n) {
    test::PressKey(SlotKey(1));
    std::this_thread::sleep_for(10ms);
    test::PressKey('B');
    expected += L"one;b";
    if (!test::WaitUntil([&] { return target.Text() == expected; })) {
      ADD_FAILURE() << "try " << n << ": the target holds " << testing::PrintToString(target.Text());
      break;
    }
  }
  EXPECT_EQ(target.PlainLiveKeys(), 0);
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

// Fault 5: a hold that no hot key confirms. The hook takes a live key for a press
// of 墨鸢贴's key, but the system took it as something else and sends no hot key:
// here Ctrl went down unseen by the hook (a hook installed after 墨鸢贴's kept it),
// so the system saw Ctrl+F1, which is nobody's hot key. The keys typed after it
// must not wait for a paste that never comes.

TEST_F(MendedFault, ALiveKeyNoHotKeyFollowsLetsTheKeysAfterItGoWithinASecond) {
  moyuan.Fill(1, L"never pasted");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  {
    const hk::KeyHook unseenCtrl(
        [](const KBDLLHOOKSTRUCT& key) { return !(IsCtrl(key) && !IsUp(key) && FromThisTest(key)); });
    ASSERT_TRUE(unseenCtrl.Installed());
    test::KeyDown(VK_CONTROL);
    ASSERT_TRUE(test::WaitUntil([&] { return unseenCtrl.Kept() == 1; }));
  }
  ASSERT_TRUE(test::KeyIsDown(VK_CONTROL));
  test::PressKey(SlotKey(1));
  test::KeyUp(VK_CONTROL);
  const auto typed = std::chrono::steady_clock::now();
  test::PressKey('X');
  test::PressKey('Y');
  const bool arrived = test::WaitUntil([&] { return target.Text() == L"xy"; }, 10s);
  const auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
  EXPECT_TRUE(arrived) << testing::PrintToString(target.Text());
  std::cout << "the letters arrived " << after.count() << " ms after they were typed\n";
  EXPECT_LT(after, test::Scaled(1500ms)) << "the keys waited for a hot key that never came";
  EXPECT_EQ(target.PlainLiveKeys(), 0) << "Ctrl+F1 is no live key";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
  // A Ctrl key-up still kept dies with the program: let Ctrl go for the tests after.
  moyuan.App().Proc().Kill();
  if (test::KeyIsDown(VK_CONTROL)) {
    test::KeyUp(VK_CONTROL);
  }
}

// The same fault where the key hold sees a plain live key: a hook installed after
// 墨鸢贴's passes the key to it, then keeps it from the system, so no hot key comes.
// The hold waits for its hot key a second at most.

TEST_F(MendedFault, ALiveKeyTheSystemNeverTookLetsTheKeysAfterItGoWithinTheConfirmBound) {
  moyuan.Fill(1, L"never pasted");
  moyuan.Fill(2, L"second;");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  std::chrono::milliseconds after{0};
  {
    const hk::KeyHook swallowsF1([](const KBDLLHOOKSTRUCT&) { return true; },
                                 [](const KBDLLHOOKSTRUCT& key) { return key.vkCode == SlotKey(1); });
    ASSERT_TRUE(swallowsF1.Installed());
    test::PressKey(SlotKey(1));
    const auto typed = std::chrono::steady_clock::now();
    test::PressKey('X');
    test::PressKey('Y');
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"xy"; }, 10s))
        << testing::PrintToString(target.Text());
    after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
    EXPECT_EQ(swallowsF1.Kept(), 2) << "F1 down and up, kept from the system";
  }
  std::cout << "the letters arrived " << after.count() << " ms after they were typed\n";
  EXPECT_LT(after, test::Scaled(2500ms)) << "the keys waited for a hot key that never came";
  EXPECT_EQ(target.PlainLiveKeys(), 0);
  // Pasting still works afterwards.
  test::PressKey(SlotKey(2));
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"xysecond;"; }))
      << testing::PrintToString(target.Text());
}

// Fault 6: a hot key that comes after its hold has ended, while 墨鸢贴's own
// Ctrl+V is slow to come back through the hooks. The window's thread may hear the
// hot key late (a save waiting for a held settings file blocks it for a second), and
// another program's low-level hook may be slow (input methods, remote control).
// Here one hook, installed after 墨鸢贴's and so called before it, does both: it
// passes F1 on to 墨鸢贴's hook at once but to the system (which makes the hot key)
// only after longer than the hold waits for its hot key, and it holds 墨鸢贴's Ctrl
// for a moment before 墨鸢贴's hook sees it. Letters typed meanwhile were once kept
// for good, and every key and click after them too.

TEST_F(MendedFault, AHotKeyAfterItsHoldEndedWithItsCtrlVSlowedLosesNoKeyAndTheMouseStillClicks) {
  moyuan.Fill(1, L"late;");
  moyuan.Fill(2, L"next;");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  std::atomic<bool> ownCtrlSeen{false};
  {
    const hk::KeyHook slow(
        [&](const KBDLLHOOKSTRUCT& key) {
          if (key.dwExtraInfo == sys::TKeyHold::OwnInput && IsCtrl(key) && !IsUp(key)) {
            ownCtrlSeen = true;
            std::this_thread::sleep_for(400ms);
          }
          return true;
        },
        [](const KBDLLHOOKSTRUCT& key) {
          if (FromThisTest(key) && key.vkCode == SlotKey(1) && !IsUp(key)) {
            // Longer than the hold waits for its hot key (a second).
            std::this_thread::sleep_for(1300ms);
          }
          return false;
        });
    ASSERT_TRUE(slow.Installed());
    test::PressKey(SlotKey(1));
    ASSERT_TRUE(test::WaitUntil([&] { return ownCtrlSeen.load(); }, 10s)) << "no Ctrl+V came";
    // Typed while 墨鸢贴's Ctrl+V is on its way.
    test::PressKey('A');
    test::PressKey('B');
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"late;ab"; }, 10s))
        << testing::PrintToString(target.Text());
  }
  // The next live key pastes, and the letter after it follows.
  test::PressKey(SlotKey(2));
  test::PressKey('C');
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"late;abnext;c"; }, 10s))
      << testing::PrintToString(target.Text());
  EXPECT_EQ(target.PlainLiveKeys(), 0);
  // A real click still reaches 停用.
  ASSERT_TRUE(test::BringToFront(moyuan.App().MainWindow()));
  RECT button{};
  ASSERT_TRUE(GetWindowRect(moyuan.App().Control(IdButtonStop), &button) != FALSE);
  test::ClickAt(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  EXPECT_TRUE(test::WaitUntil([&] { return !moyuan.Active(); })) << "the click on 停用 did not go through";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

// Fault 7: hooks the system no longer calls. Windows removes a low-level hook that
// answers too slowly, without a word, and the keys typed after a live key are then
// held by nobody. Under Wine a hook installed later that passes nothing on does the
// same to 墨鸢贴's hooks: the system still gets every key, the hooks before it none.

TEST_F(MendedFault, HooksThatNoLongerSeeTheInputAreInstalledAgainWithinAboutASecond) {
  moyuan.Fill(1, L"one;");
  moyuan.Start();
  const test::PasteTarget slow(L"--slow 150");
  ASSERT_TRUE(slow.Activate());
  const int before = moyuan.HooksInstalledAgain();
  std::chrono::steady_clock::time_point typed;
  {
    const hk::KeyHook removed([](const KBDLLHOOKSTRUCT&) { return false; });
    ASSERT_TRUE(removed.Installed());
    typed = std::chrono::steady_clock::now();
    test::PressKey('A');
    ASSERT_TRUE(test::WaitUntil([&] { return moyuan.HooksInstalledAgain() > before; }))
        << "the hooks were not installed again";
  }
  const auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
  std::cout << "installed again " << after.count() << " ms after the key the hooks did not see\n";
  EXPECT_LT(after, test::Scaled(2000ms));
  // 墨鸢贴's hooks see the keys again: a letter right after a live key waits for its text.
  test::PressKey(SlotKey(1));
  test::PressKey('B');
  EXPECT_TRUE(test::WaitUntil([&] { return slow.Text() == L"aone;b"; }))
      << testing::PrintToString(slow.Text());
}

// Fault 8: kept input the system refuses. SendInput takes fewer events than it is
// given, and sends none of the rest, while the secure desktop (Ctrl+Alt+Del, an
// elevation prompt) or the lock screen is up, and toward a window of higher
// integrity. Wine refuses nothing: 墨鸢贴 is told through its environment to take
// the first sends of kept input as refused (what SendInput would have answered),
// and everything after that is real.

struct RefusalRow {
  const char* name;
  int refusals;           // sends of kept input taken as refused
  const wchar_t* text;    // what the target receives for F1 then A, B, C
  const wchar_t* status;  // in the status bar afterwards (nullptr: no news of unsent keys)
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

// Sets a variable in this process's environment, which 墨鸢贴 inherits, while it lives.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, int value) : name_(name) {
    (void)SetEnvironmentVariableW(name, std::to_wstring(value).c_str());
  }
  ~EnvironmentVariable() { (void)SetEnvironmentVariableW(name_, nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const wchar_t* name_;
};

class RefusedKeptInput : public testing::TestWithParam<RefusalRow> {
 protected:
  void TearDown() override { EXPECT_EQ(moyuan.HoldBreaches(), 0); }

  EnvironmentVariable refuse{sys::TKeyHold::kRefuseVariable, GetParam().refusals};
  hk::Moyuan moyuan;
  test::PasteTarget target{L"--slow 150"};
};

TEST_P(RefusedKeptInput, StaysKeptInOrderWhileItMayAndIsToldWhenItCouldNotGo) {
  const RefusalRow& row = GetParam();
  moyuan.Fill(1, L"one;");
  moyuan.Start();
  ASSERT_TRUE(target.Activate());
  const std::wstring statusBefore = moyuan.Status();
  const auto pressed = std::chrono::steady_clock::now();
  test::PressKey(SlotKey(1));
  // Kept while the paste is under way.
  test::PressKey('A');
  test::PressKey('B');
  test::PressKey('C');
  ASSERT_TRUE(test::WaitUntil([&] { return target.Text() == row.text; }, 10s))
      << testing::PrintToString(target.Text());
  EXPECT_TRUE(test::WaitUntil([&] { return moyuan.KeptSendsRefused() >= std::min(row.refusals, 3); }))
      << "the kept letters were refused " << moyuan.KeptSendsRefused() << " times";
  if (row.status != nullptr) {
    ASSERT_TRUE(test::WaitUntil([&] { return moyuan.Status() == row.status; }, 10s))
        << testing::PrintToString(moyuan.Status());
    const auto told =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    std::cout << "told " << told.count() << " ms after the live key\n";
    // Tried again for kRefusedBound, no longer.
    EXPECT_LT(told, test::Scaled(sys::TKeyHold::kRefusedBound + 3s));
  } else {
    EXPECT_EQ(moyuan.Status(), statusBefore);
  }
  // Nothing stays kept: a letter typed now arrives, after the others.
  test::PressKey('D');
  const std::wstring withD = std::wstring(row.text) + L"d";
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == withD; }, 10s))
      << testing::PrintToString(target.Text());
  EXPECT_EQ(target.PlainLiveKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedKeptInput,
    testing::Values(
        // Refused a few times (a prompt that went away): sent again, in order, unnoticed.
        RefusalRow{"RefusedThreeTimes", 3, L"one;abc", nullptr},
        // Refused for longer than it is tried again: dropped, and the status bar says so.
        RefusalRow{"RefusedThroughout", 1000000, L"one;", L"有 3 个按键未能送出"}),
    [](const testing::TestParamInfo<RefusalRow>& row) { return std::string(row.param.name); });

}  // namespace
