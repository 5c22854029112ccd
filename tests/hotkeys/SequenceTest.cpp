// Keys pressed in quick succession: every press pastes its own slot's text, once,
// in the order pressed, into fast and slow programs, on a busy machine and with
// programs reading the clipboard at every change. Three live keys with different
// texts are pressed in turn from a thread of their own, and what arrived must be
// the pressed sequence exactly.
//
// The same table is built twice: without a clipboard manager, and (with
// MOYUAN_WITH_CLIPBOARD_MANAGER) for the run that has CopyQ on the display.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HotKeyTestSupport.h"
#include "TargetReport.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using hk::SlotKey;

using hk::TTarget;

// ClipboardReader.exe beside the target, and how it reads: at every change; 100 ms
// after each change; opening the clipboard without naming a window; honouring the
// mark that keeps content out of clipboard history (it then reads nothing of ours);
// asking again every 60 ms while it is given no text, five times at most, as Wine's
// bridge does for CopyQ. Or ClipboardGlance.exe, which opens the clipboard for 25 ms
// after every change and reads nothing, as the shell does.
enum class TReader { None, AtOnce, Delayed, NoWindow, HonoursExclusion, Insisting, Glance };

struct TRow {
  const char* Name;
  TTarget Target;
  // Pause between presses; zero: each press after the text before it has arrived,
  // at a person's pace.
  std::chrono::milliseconds Interval;
  int Presses;
  bool BusyMachine;  // every core kept busy by spinning threads
  TReader Reader;
  bool ClipboardManager;  // the run with CopyQ on the display
  // When not zero, the time from the first press until everything has arrived
  // must stay under it: pastes end when the target has read, not at a bound.
  std::chrono::milliseconds Within;
  // The target (one that counts them) takes one Ctrl+V a press: nothing in the
  // row gives a reason for a second.
  bool OneCtrlVEach = false;
};

const wchar_t* ReaderArguments(TReader reader) {
  switch (reader) {
    case TReader::Delayed:
      return L"--delay 100";
    case TReader::NoWindow:
      return L"--no-window";
    case TReader::HonoursExclusion:
      return L"--honour-exclusion";
    case TReader::Insisting:
      return L"--insist 60";
    default:
      return L"";
  }
}

using enum TTarget;
using enum TReader;

// Twelve pastes at the old 0.4 s a paste would take 4.8 s.
constexpr std::chrono::milliseconds kFarUnderTheBound{2400};
// Ten single presses whose Ctrl+V each met the clipboard held for a moment took
// the late-read wait each: 25 s.
constexpr std::chrono::milliseconds kFarUnderTheLateRead{8000};

const TRow kRows[] = {
    // Name, target, interval, presses, busy, reader, manager, within
    {"IntoNotepad80msApart", Notepad, 80ms, 12, false, None, false, 0ms},
    {"IntoNotepad20msApart", Notepad, 20ms, 12, false, None, false, 0ms},
    {"IntoASlowTarget80msApart", SlowTarget, 80ms, 12, false, None, false, 0ms},
    {"IntoASlowTarget20msApart", SlowTarget, 20ms, 12, false, None, false, 0ms},
    {"IntoATargetSlowerThanTheBound80msApart", SlowerThanTheBound, 80ms, 6, false, None, false, 0ms},
    {"IntoNotepadOnABusyMachine80msApart", Notepad, 80ms, 12, true, None, false, 0ms},
    {"IntoASlowTargetWithAClipboardReader80msApart", SlowTarget, 80ms, 12, false, AtOnce, false, 0ms},
    {"IntoASlowTargetWithAClipboardReader20msApart", SlowTarget, 20ms, 12, false, AtOnce, false, 0ms},
    {"IntoPasteTargetWithAClipboardReader20msApart", PasteTarget, 20ms, 12, false, AtOnce, false, 0ms},
    {"IntoASlowTargetWithADelayedReader20msApart", SlowTarget, 20ms, 12, false, Delayed, false, 0ms},
    {"IntoPasteTargetWithADelayedReader20msApart", PasteTarget, 20ms, 12, false, Delayed, false, 0ms},
    {"IntoASlowTargetWithAWindowlessReader20msApart", SlowTarget, 20ms, 12, false, NoWindow, false, 0ms},
    {"IntoPasteTargetWithAWindowlessReader20msApart", PasteTarget, 20ms, 12, false, NoWindow, false, 0ms},
    {"IntoASlowTargetWithAReaderHonouringExclusion20msApart", SlowTarget, 20ms, 12, false, HonoursExclusion,
     false, 0ms},
    {"IntoPasteTargetWithAReaderHonouringExclusion20msApart", PasteTarget, 20ms, 12, false, HonoursExclusion,
     false, kFarUnderTheBound},
    {"IntoPasteTargetWithAReaderAskingAgain20msApart", PasteTarget, 20ms, 12, false, Insisting, false, 0ms},
    // Beside a program that holds the clipboard for a moment after every change.
    {"TenSinglePressesIntoPasteTargetBesideAGlance", PasteTarget, 0ms, 10, false, Glance, false,
     kFarUnderTheLateRead},
    {"TenSinglePressesIntoNotepadBesideAGlance", Notepad, 0ms, 10, false, Glance, false,
     kFarUnderTheLateRead},
    {"IntoNotepadBesideAGlance80msApart", Notepad, 80ms, 12, false, Glance, false, 0ms},
    {"IntoATargetReading300msLateBesideAGlance80msApart", ReadsAfter300msOnTimer, 80ms, 3, false, Glance,
     false, 0ms, true},
    {"TenSinglePressesIntoNotepadBesideAGlanceWithCopyQ", Notepad, 0ms, 10, false, Glance, true, 0ms},
    {"IntoNotepadBesideAGlanceWithCopyQ80msApart", Notepad, 80ms, 12, false, Glance, true, 0ms},
    {"TenSinglePressesIntoNotepadWithCopyQ", Notepad, 0ms, 10, false, None, true, 0ms},
    {"IntoNotepadWithCopyQ80msApart", Notepad, 80ms, 12, false, None, true, 0ms},
    {"IntoASlowTargetWithCopyQ20msApart", SlowTarget, 20ms, 12, false, None, true, 0ms},
    {"IntoATargetSlowerThanTheBoundWithCopyQ80msApart", SlowerThanTheBound, 80ms, 6, false, None, true, 0ms},
    // Targets whose read does not come at once from the window in front's process.
    {"IntoATargetReadByAHelperWithAWindow80msApart", HelperWithWindow, 80ms, 3, false, None, false, 0ms,
     true},
    {"IntoATargetReadByAHelperWithAWindow300msApart", HelperWithWindow, 300ms, 3, false, None, false, 0ms,
     true},
    {"IntoATargetReadByAHelperWithoutAWindow80msApart", HelperWithoutWindow, 80ms, 3, false, None, false, 0ms,
     true},
    {"IntoATargetReadByAHelperWithoutAWindow300msApart", HelperWithoutWindow, 300ms, 3, false, None, false,
     0ms, true},
    {"IntoATargetReadByAHelperWithAWindowWithCopyQ80msApart", HelperWithWindow, 80ms, 3, false, None, true,
     0ms},
    {"IntoATargetReadByAHelperWithAWindowWithCopyQ300msApart", HelperWithWindow, 300ms, 3, false, None, true,
     0ms},
    {"IntoATargetReadByAHelperWithoutAWindowWithCopyQ80msApart", HelperWithoutWindow, 80ms, 3, false, None,
     true, 0ms},
    {"IntoATargetReadByAHelperWithoutAWindowWithCopyQ300msApart", HelperWithoutWindow, 300ms, 3, false, None,
     true, 0ms},
    {"IntoAChildWindowOfAnotherProcess80msApart", ForeignChild, 80ms, 3, false, None, false, 0ms, true},
    {"OnePressIntoATargetReading300msLateOnItsTimer", ReadsAfter300msOnTimer, 0ms, 1, false, None, false, 0ms,
     true},
    {"OnePressIntoATargetReading300msLateOnAThread", ReadsAfter300msOnThread, 0ms, 1, false, None, false, 0ms,
     true},
    {"OnePressIntoATargetReading1500msLateOnItsTimer", ReadsAfter1500msOnTimer, 0ms, 1, false, None, false,
     0ms, true},
    {"OnePressIntoATargetReading1500msLateOnAThread", ReadsAfter1500msOnThread, 0ms, 1, false, None, false,
     0ms, true},
    {"IntoATargetReading300msLateOnItsTimer80msApart", ReadsAfter300msOnTimer, 80ms, 3, false, None, false,
     0ms, true},
    {"IntoATargetReading300msLateOnAThread80msApart", ReadsAfter300msOnThread, 80ms, 3, false, None, false,
     0ms, true},
    {"IntoATargetReading1500msLateOnItsTimer80msApart", ReadsAfter1500msOnTimer, 80ms, 3, false, None, false,
     0ms, true},
    {"IntoATargetReading1500msLateOnAThread80msApart", ReadsAfter1500msOnThread, 80ms, 3, false, None, false,
     0ms, true},
    // Later than a paste waits for a late read: each press ends with the beep, and
    // its text, still on the clipboard, is read once, late; no second Ctrl+V.
    {"IntoATargetReading4000msLateOnItsTimer80msApart", ReadsAfter4000msOnTimer, 80ms, 3, false, None, false,
     0ms, true},
    {"OnePressIntoATargetReading4000msLateOnAThread", ReadsAfter4000msOnThread, 0ms, 1, false, None, false,
     0ms, true},
};

// Names the row in test names and messages.
void PrintTo(const TRow& row, std::ostream* out) { *out << row.Name; }

#ifdef MOYUAN_WITH_CLIPBOARD_MANAGER
constexpr bool kThisRun = true;
#else
constexpr bool kThisRun = false;
#endif

std::vector<TRow> RowsOfThisRun() {
  std::vector<TRow> rows;
  for (const TRow& row : kRows) {
    if (row.ClipboardManager == kThisRun) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Three texts no two of which begin alike, so a paste of the wrong one shows.
const std::wstring kTexts[3] = {L"甲one;", L"乙 two 🪁;", L"丙three丙;"};

// Keeps every core busy until destroyed.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < 2 * (cores > 0 ? cores : 2); ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyMachine() {
    stop_ = true;
    for (std::thread& t : threads_) {
      t.join();
    }
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class Sequence : public testing::TestWithParam<TRow> {};

TEST_P(Sequence, EveryPressPastesItsOwnTextOnceInTheOrderPressed) {
  const TRow& row = GetParam();
  hk::Moyuan moyuan;
  for (int k = 1; k <= 3; ++k) {
    moyuan.Fill(k, kTexts[k - 1]);
  }
  moyuan.Start();
  test::Process reader;
  std::unique_ptr<hk::Glance> glance;
  if (row.Reader == Glance) {
    glance = std::make_unique<hk::Glance>();
  } else if (row.Reader != None) {
    reader = test::Process(test::BinDir() + L"\\ClipboardReader.exe", ReaderArguments(row.Reader));
  }
  const hk::Receiver receiver(row.Target);
  ASSERT_TRUE(receiver.Activate());
  const std::unique_ptr<BusyMachine> busy = row.BusyMachine ? std::make_unique<BusyMachine>() : nullptr;

  std::vector<int> pressed;
  std::wstring expected;
  for (int i = 0; i < row.Presses; ++i) {
    pressed.push_back(i % 3 + 1);
    expected += kTexts[i % 3];
  }
  const auto start = std::chrono::steady_clock::now();
  if (row.Interval == 0ms) {
    std::wstring arrived;
    for (const int k : pressed) {
      test::PressKey(SlotKey(k));
      arrived += kTexts[k - 1];
      EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == arrived; }))
          << "after F" << k << " the target holds " << testing::PrintToString(receiver.Text());
    }
  } else {
    std::thread presser([&] {
      for (const int k : pressed) {
        test::PressKey(SlotKey(k));
        std::this_thread::sleep_for(row.Interval);
      }
    });
    presser.join();
  }
  const bool arrived = test::WaitUntil([&] { return receiver.Text() == expected; }, 20s);
  const auto taken =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(arrived) << "pressed " << testing::PrintToString(expected) << "\n   target holds "
                       << testing::PrintToString(receiver.Text());
  if (arrived) {
    std::cout << row.Presses << " presses arrived " << taken.count() << " ms after the first\n";
    if (row.Within > 0ms) {
      EXPECT_LT(taken, test::Scaled(row.Within)) << "pastes that end at a bound, not when the target read";
    }
  }
  // A letter typed after the pastes arrives after them, alone: nothing pasted
  // twice, nothing late, Ctrl released. A target that reads late has read
  // everything it was asked to once the letter is there and its reads are done.
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == expected + L"q" && receiver.Settled(); }, 10s))
      << testing::PrintToString(receiver.Text());
  EXPECT_EQ(receiver.Text(), expected + L"q");
  if (const test::ReportingTarget* target = receiver.Reporting()) {
    std::cout << "the target took " << target->Count(report::kPastes) << " Ctrl+V and read "
              << target->Count(report::kReads) << " times, " << target->Count(report::kEmptyReads)
              << " of them finding no text\n";
    if (row.OneCtrlVEach) {
      EXPECT_EQ(target->Count(report::kPastes), row.Presses) << "a second Ctrl+V without a reason";
    }
  }
  EXPECT_EQ(receiver.PlainLiveKeys(), 0) << "live keys reached the target as plain keys";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
  EXPECT_EQ(hk::ClipboardText(), kTexts[pressed.back() - 1]);
}

std::string RowName(const testing::TestParamInfo<TRow>& row) { return row.param.Name; }

INSTANTIATE_TEST_SUITE_P(Paste, Sequence, testing::ValuesIn(RowsOfThisRun()), RowName);

#ifndef MOYUAN_WITH_CLIPBOARD_MANAGER

// A window that ignores Ctrl+V never reads the text: the next press is held back
// only until the paste is given up, and arrives where the user went on.
TEST(PasteOrder, ATargetThatNeverPastesDoesNotHoldTheNextPressBack) {
  hk::Moyuan moyuan;
  moyuan.Fill(1, L"never read");
  moyuan.Fill(2, L"arrives");
  moyuan.Start();
  test::PasteTarget deaf(L"--no-paste");
  hk::Notepad notepad;
  ASSERT_TRUE(deaf.Activate());
  test::PressKey(SlotKey(1));
  ASSERT_TRUE(test::WaitUntil([&] { return test::WindowText(deaf.Window()) == L"ignored Ctrl+V"; }));
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(2));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"arrives"; }))
      << testing::PrintToString(notepad.Text());
  EXPECT_EQ(deaf.Text(), L"");
  EXPECT_EQ(hk::ClipboardText(), L"arrives");
}

// The text goes on the clipboard unrendered; when the program exits before
// anyone read it, it is rendered on the way out and stays for others to paste.
TEST(PasteOrder, TheSlotsTextStaysOnTheClipboardAfterTheProgramHasExited) {
  const std::wstring text = L"留在剪贴板上 🪁";
  test::PasteTarget deaf(L"--no-paste");
  DWORD exitCode = STILL_ACTIVE;
  {
    hk::Moyuan moyuan;
    moyuan.Fill(5, text);
    moyuan.Start();
    ASSERT_TRUE(deaf.Activate());
    test::PressKey(SlotKey(5));
    ASSERT_TRUE(test::WaitUntil([&] { return test::WindowText(deaf.Window()) == L"ignored Ctrl+V"; }));
    moyuan.App().Click(IdButton3);  // 退出
    exitCode = moyuan.App().Proc().WaitForExit();
  }
  EXPECT_EQ(exitCode, 0U);
  EXPECT_EQ(hk::ClipboardText(), text);
}

#endif

}  // namespace
