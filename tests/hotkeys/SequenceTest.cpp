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
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HotKeyTestSupport.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using hk::SlotKey;

enum class TTarget { Notepad, PasteTarget, SlowTarget };

struct TRow {
  const char* Name;
  TTarget Target;
  // Pause between presses; zero: each press after the text before it has arrived,
  // at a person's pace.
  std::chrono::milliseconds Interval;
  int Presses;
  bool BusyMachine;       // every core kept busy by spinning threads
  bool ClipboardReader;   // ClipboardReader.exe reads every change
  bool ClipboardManager;  // the run with CopyQ on the display
};

// How long the slow target takes before it reads the clipboard.
constexpr const wchar_t* kSlow = L"--slow 150";

const TRow kRows[] = {
    // Name, target, interval, presses, busy, reader, manager
    {"IntoNotepad80msApart", TTarget::Notepad, 80ms, 12, false, false, false},
    {"IntoNotepad20msApart", TTarget::Notepad, 20ms, 12, false, false, false},
    {"IntoASlowTarget80msApart", TTarget::SlowTarget, 80ms, 12, false, false, false},
    {"IntoASlowTarget20msApart", TTarget::SlowTarget, 20ms, 12, false, false, false},
    {"IntoNotepadOnABusyMachine80msApart", TTarget::Notepad, 80ms, 12, true, false, false},
    {"IntoASlowTargetWithAClipboardReader80msApart", TTarget::SlowTarget, 80ms, 12, false, true, false},
    {"IntoASlowTargetWithAClipboardReader20msApart", TTarget::SlowTarget, 20ms, 12, false, true, false},
    {"IntoPasteTargetWithAClipboardReader20msApart", TTarget::PasteTarget, 20ms, 12, false, true, false},
    {"TenSinglePressesIntoNotepadWithCopyQ", TTarget::Notepad, 0ms, 10, false, false, true},
    {"IntoNotepadWithCopyQ80msApart", TTarget::Notepad, 80ms, 12, false, false, true},
    {"IntoASlowTargetWithCopyQ20msApart", TTarget::SlowTarget, 20ms, 12, false, false, true},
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

// The program receiving the pastes, whichever it is.
class Receiver {
 public:
  explicit Receiver(TTarget target) {
    if (target == TTarget::Notepad) {
      notepad_ = std::make_unique<hk::Notepad>();
    } else {
      pasteTarget_ = std::make_unique<test::PasteTarget>(target == TTarget::SlowTarget ? kSlow : L"");
    }
  }
  [[nodiscard]] std::wstring Text() const { return notepad_ ? notepad_->Text() : pasteTarget_->Text(); }
  [[nodiscard]] bool Activate() const { return notepad_ ? notepad_->Activate() : pasteTarget_->Activate(); }

 private:
  std::unique_ptr<hk::Notepad> notepad_;
  std::unique_ptr<test::PasteTarget> pasteTarget_;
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
  if (row.ClipboardReader) {
    reader = test::Process(test::BinDir() + L"\\ClipboardReader.exe");
  }
  Receiver receiver(row.Target);
  ASSERT_TRUE(receiver.Activate());
  const std::unique_ptr<BusyMachine> busy = row.BusyMachine ? std::make_unique<BusyMachine>() : nullptr;

  std::vector<int> pressed;
  std::wstring expected;
  for (int i = 0; i < row.Presses; ++i) {
    pressed.push_back(i % 3 + 1);
    expected += kTexts[i % 3];
  }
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
  // A letter typed after the pastes arrives after them, alone: nothing pasted
  // twice, nothing late, Ctrl released.
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == expected; }, 20s))
      << "pressed " << testing::PrintToString(expected) << "\n   target holds "
      << testing::PrintToString(receiver.Text());
  test::PressKey('Q');
  EXPECT_TRUE(test::WaitUntil([&] { return receiver.Text() == expected + L"q"; }))
      << testing::PrintToString(receiver.Text());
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
