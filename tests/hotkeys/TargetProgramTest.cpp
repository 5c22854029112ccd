// The programs the paste tests paste into, each on its own first, without 墨鸢贴:
// this test puts a text on the clipboard with delayed rendering, as 墨鸢贴 does,
// presses Ctrl+V itself, and checks that the text arrives exactly once, read by
// the process the program is built to read from, at the time it is built to read,
// and that a live key pressed into it is counted. A fault of these programs then
// cannot pass for a fault of 墨鸢贴 in the paste tests.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "HotKeyTestSupport.h"
#include "TargetReport.h"

namespace {

using namespace std::chrono_literals;
using hk::TTarget;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Who reads the clipboard for the window: its own process; the process it names
// (its helper, the owner of its child window); a process that opens the clipboard
// naming no window (0).
enum class TReadBy { Itself, TheProcessItNames, NoWindow };

struct TProgramRow {
  const char* Name;
  TTarget Target;
  TReadBy ReadBy;
  milliseconds ReadsAfter;  // how long after its Ctrl+V it reads, at least
};

using enum TTarget;
using enum TReadBy;

const TProgramRow kProgramRows[] = {
    {"HelperWithAWindow", HelperWithWindow, TheProcessItNames, 0ms},
    {"HelperWithoutAWindow", HelperWithoutWindow, NoWindow, 0ms},
    {"ChildWindowOfAnotherProcess", ForeignChild, TheProcessItNames, 0ms},
    {"Reads300msLateOnItsTimer", ReadsAfter300msOnTimer, Itself, 300ms},
    {"Reads300msLateOnAThread", ReadsAfter300msOnThread, Itself, 300ms},
    {"ReadsOnAThreadAndHandsTheTextOver100msLate", HandsOverLateOnThread, Itself, 0ms},
    {"Reads1500msLateOnItsTimer", ReadsAfter1500msOnTimer, Itself, 1500ms},
    {"Reads1500msLateOnAThread", ReadsAfter1500msOnThread, Itself, 1500ms},
    {"Reads4000msLateOnItsTimer", ReadsAfter4000msOnTimer, Itself, 4000ms},
};

void PrintTo(const TProgramRow& row, std::ostream* out) { *out << row.Name; }

milliseconds Between(steady_clock::time_point from, steady_clock::time_point to) {
  return std::chrono::duration_cast<milliseconds>(to - from);
}

class TargetProgram : public testing::TestWithParam<TProgramRow> {};

TEST_P(TargetProgram, TakesACtrlVExactlyOnceReadWhereAndWhenItIsBuiltTo) {
  const TProgramRow& row = GetParam();
  const hk::Receiver receiver(row.Target);
  const test::ReportingTarget& target = *receiver.Reporting();
  ASSERT_TRUE(receiver.Activate());
  ASSERT_EQ(GetForegroundWindow(), receiver.Window());

  hk::DelayedText clipboard;
  const std::wstring text = L"甲 by itself 🪁;";
  clipboard.Place(text);
  const auto pressed = steady_clock::now();
  test::PressKey('V', {VK_CONTROL});
  ASSERT_TRUE(test::WaitUntil([&] { return target.Count(report::kPastes) == 1; }))
      << "the Ctrl+V did not reach its edit box";
  // It answers at once, whatever it does with the paste.
  DWORD_PTR ignored = 0;
  const auto asked = steady_clock::now();
  ASSERT_NE(SendMessageTimeoutW(receiver.Window(), WM_NULL, 0, 0, SMTO_NORMAL,
                                static_cast<UINT>(test::Scaled(5s).count()), &ignored),
            0);
  const auto answered = steady_clock::now();

  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == text; }, row.ReadsAfter + 5s))
      << testing::PrintToString(receiver.Text());
  const std::vector<hk::DelayedText::TRead> reads = clipboard.Reads();
  ASSERT_EQ(reads.size(), 1U) << "the text was asked for once";
  const DWORD reader = reads[0].process;
  switch (row.ReadBy) {
    case Itself:
      EXPECT_EQ(reader, target.ProcessId());
      break;
    case TheProcessItNames:
      EXPECT_EQ(reader, target.ReaderProcess());
      EXPECT_NE(reader, target.ProcessId()) << "read by the window in front's own process";
      EXPECT_NE(reader, 0U);
      break;
    case NoWindow:
      EXPECT_EQ(reader, 0U);
      break;
  }
  const milliseconds readAfter = Between(pressed, reads[0].at);
  std::cout << "read " << readAfter.count() << " ms after the Ctrl+V; WM_NULL answered "
            << Between(asked, answered).count() << " ms after it was sent\n";
  EXPECT_GE(readAfter, row.ReadsAfter);
  if (row.ReadsAfter > 0ms) {
    EXPECT_LT(answered, reads[0].at) << "the window answered only once it had read";
  }

  // Exactly once: a letter typed after it is the last thing to arrive, once every
  // read it was asked for is done.
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == text + L"q" && receiver.Settled(); }))
      << testing::PrintToString(receiver.Text());
  EXPECT_EQ(target.Count(report::kReads), 1);
  EXPECT_EQ(target.Count(report::kEmptyReads), 0);

  // A live key reaching it as a plain key is counted (nobody holds F9 here).
  EXPECT_EQ(receiver.PlainLiveKeys(), 0);
  test::PressKey(VK_F9);
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.PlainLiveKeys() == 1; }));
  // With Ctrl down it is no live key.
  test::PressKey(VK_F9, {VK_CONTROL});
  test::PressKey('W');
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == text + L"qw"; }))
      << testing::PrintToString(receiver.Text());
  EXPECT_EQ(receiver.PlainLiveKeys(), 1);
}

std::string RowName(const testing::TestParamInfo<TProgramRow>& row) { return row.param.Name; }

INSTANTIATE_TEST_SUITE_P(OnItsOwn, TargetProgram, testing::ValuesIn(kProgramRows), RowName);

// FormTarget, for the click rows: a Ctrl+V lands in the field with the focus,
// once, and a click into the second field right after it moves the focus there,
// so the letters typed next land there.
TEST(TargetProgram, FormTakesACtrlVWhereTheFocusIsAndAClickMovesTheFocus) {
  const test::FormTarget form;
  hk::DelayedText clipboard;
  const std::wstring text = L"first field 甲";
  for (int n = 1; n <= 3; ++n) {
    const POINT inSecond = hk::PointIn(form.Field(1), n);
    form.Reset();
    ASSERT_TRUE(form.Activate());
    clipboard.Place(text);
    test::PressKey('V', {VK_CONTROL});
    test::ClickAt(inSecond);
    test::PressKey('X');
    test::PressKey('Y');
    EXPECT_TRUE(test::WaitUntil([&] {
      return form.Text(0) == text && form.Text(1) == L"xy" && form.Text(2).empty();
    })) << "try "
        << n << ": " << testing::PrintToString(form.Texts());
    EXPECT_EQ(test::FocusOf(form.Window()), form.Field(1));
    EXPECT_EQ(clipboard.Reads().size(), 1U);
  }
  test::PressKey(VK_F9);
  EXPECT_TRUE(test::WaitUntil([&] { return form.PlainLiveKeys() == 1; }));
}

// ClipboardGlance on its own: after every change it holds the clipboard with its
// window for a moment and reads no text; a plain edit box whose Ctrl+V comes
// meanwhile pastes nothing, and does not try again once the clipboard is free.
TEST(TargetProgram, GlanceHoldsTheClipboardAMomentAfterEachChangeAndAPlainEditBoxPastesNothingMeanwhile) {
  const test::PasteTarget target;
  hk::DelayedText clipboard;
  const std::wstring text = L"looked at, never read";
  {
    // Long enough for a Ctrl+V to come while it holds the clipboard.
    const hk::Glance glance(L"--hold 1500");
    ASSERT_TRUE(target.Activate());
    clipboard.Place(text);
    ASSERT_TRUE(test::WaitUntil([&] { return GetOpenClipboardWindow() == glance.Window(); }))
        << "it did not open the clipboard after the change";
    test::PressKey('V', {VK_CONTROL});
    ASSERT_TRUE(test::WaitUntil([&] { return glance.Glances() == 1; }));
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    // A letter typed now comes after anything the edit box might still paste.
    test::PressKey('Q');
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"q"; }))
        << testing::PrintToString(target.Text());
    EXPECT_TRUE(clipboard.Reads().empty()) << "it read the text";
  }
  // Every change, and only a change, gets its look; once it is over, the Ctrl+V pastes.
  const hk::Glance glance;
  clipboard.Place(text);
  EXPECT_TRUE(test::WaitUntil([&] { return glance.Glances() == 1 && GetOpenClipboardWindow() == nullptr; }));
  test::PressKey('V', {VK_CONTROL});
  EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == L"q" + text; }))
      << testing::PrintToString(target.Text());
  EXPECT_EQ(glance.Glances(), 1);
}

}  // namespace
