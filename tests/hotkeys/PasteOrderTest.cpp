// What the user types and what the live keys paste arrive in the order pressed,
// and no press goes wrong unseen: a form filled with keys and Tab, letters typed
// right around a key, a key held down, another program's text put on the
// clipboard while a paste waits, a window that ignores Ctrl+V.
//
// Like SequenceTest.cpp, built twice: without a clipboard manager, and (with
// MOYUAN_WITH_CLIPBOARD_MANAGER) for the run that has CopyQ on the display.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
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
using std::chrono::milliseconds;
using std::chrono::steady_clock;

#ifdef MOYUAN_WITH_CLIPBOARD_MANAGER
constexpr bool kThisRun = true;
#else
constexpr bool kThisRun = false;
#endif

// The rows of a table that belong to this run (with CopyQ or without).
template <typename Row, size_t N>
std::vector<Row> RowsOfThisRun(const Row (&rows)[N]) {
  std::vector<Row> these;
  for (const Row& row : rows) {
    if (row.ClipboardManager == kThisRun) {
      these.push_back(row);
    }
  }
  return these;
}

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
  return row.param.Name;
}

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Waits until `read` has given the same value for `quiet`, within `bound`; returns it.
template <typename Read>
auto SettledValue(Read read, milliseconds quiet, milliseconds bound) {
  auto value = read();
  auto changed = steady_clock::now();
  test::WaitUntil(
      [&] {
        const auto now = read();
        if (now != value) {
          value = now;
          changed = steady_clock::now();
        }
        return steady_clock::now() - changed >= quiet;
      },
      bound);
  return value;
}

// --- A form filled with live keys and Tab -----------------------------------

struct TFormRow {
  const char* Name;
  milliseconds Interval;  // between the five presses
  bool SlowFields;        // each field takes 100 ms before it reads the clipboard
  bool ClipboardReader;   // ClipboardReader.exe reads every change
  bool ClipboardManager;  // the run with CopyQ on the display
  // ClipboardGlance.exe holds the clipboard for a moment after every change.
  bool Glance = false;
};

const TFormRow kFormRows[] = {
    // Name, interval, slow fields, reader, manager
    {"FastFields150msApart", 150ms, false, false, false},
    {"FastFields80msApart", 80ms, false, false, false},
    {"FastFields40msApart", 40ms, false, false, false},
    {"SlowFields150msApart", 150ms, true, false, false},
    {"SlowFields80msApart", 80ms, true, false, false},
    {"SlowFields40msApart", 40ms, true, false, false},
    {"FastFieldsWithAClipboardReader150msApart", 150ms, false, true, false},
    {"FastFieldsWithAClipboardReader80msApart", 80ms, false, true, false},
    {"FastFieldsWithAClipboardReader40msApart", 40ms, false, true, false},
    {"SlowFieldsWithAClipboardReader150msApart", 150ms, true, true, false},
    {"SlowFieldsWithAClipboardReader80msApart", 80ms, true, true, false},
    {"SlowFieldsWithAClipboardReader40msApart", 40ms, true, true, false},
    {"FastFieldsWithCopyQ150msApart", 150ms, false, false, true},
    {"FastFieldsWithCopyQ80msApart", 80ms, false, false, true},
    {"FastFieldsWithCopyQ40msApart", 40ms, false, false, true},
    {"SlowFieldsWithCopyQ150msApart", 150ms, true, false, true},
    {"SlowFieldsWithCopyQ80msApart", 80ms, true, false, true},
    {"SlowFieldsWithCopyQ40msApart", 40ms, true, false, true},
    {"FastFieldsBesideAGlance80msApart", 80ms, false, false, false, true},
    {"FastFieldsBesideAGlanceWithCopyQ80msApart", 80ms, false, false, true, true},
};

void PrintTo(const TFormRow& row, std::ostream* out) { *out << row.Name; }

// Texts no two of which begin alike, so a paste of the wrong one shows.
const std::wstring kFieldTexts[3] = {L"first field 甲", L"second field 乙 🪁", L"third field 丙"};
constexpr int kForms = 3;

class Form : public testing::TestWithParam<TFormRow> {};

TEST_P(Form, EachFieldHoldsItsOwnTextAndNothingElse) {
  const TFormRow& row = GetParam();
  hk::Moyuan moyuan;
  for (int k = 1; k <= 3; ++k) {
    moyuan.Fill(k, kFieldTexts[k - 1]);
  }
  moyuan.Start();
  test::Process reader;
  if (row.ClipboardReader) {
    reader = test::Process(test::BinDir() + L"\\ClipboardReader.exe");
  }
  std::unique_ptr<hk::Glance> glance = row.Glance ? std::make_unique<hk::Glance>() : nullptr;
  const test::FormTarget form(row.SlowFields ? L"--slow 100" : L"");
  const auto filled = [&] {
    return form.Text(0) == kFieldTexts[0] && form.Text(1) == kFieldTexts[1] && form.Text(2) == kFieldTexts[2];
  };
  for (int n = 1; n <= kForms; ++n) {
    form.Reset();
    ASSERT_TRUE(form.Activate());
    const auto start = steady_clock::now();
    std::thread presser([&] {
      for (const WORD key : {SlotKey(1), WORD{VK_TAB}, SlotKey(2), WORD{VK_TAB}, SlotKey(3)}) {
        test::PressKey(key);
        std::this_thread::sleep_for(row.Interval);
      }
    });
    presser.join();
    if (test::WaitUntil(filled, 20s)) {
      std::cout << "form " << n << " filled " << Since(start).count() << " ms after the first key\n";
    } else {
      ADD_FAILURE() << "form " << n << " holds " << testing::PrintToString(form.Texts());
    }
    // A letter typed now lands after the last text, and nothing comes later.
    test::PressKey('Q');
    EXPECT_TRUE(test::WaitUntil([&] { return form.Text(2) == kFieldTexts[2] + L"q"; }))
        << "form " << n << " holds " << testing::PrintToString(form.Texts());
    EXPECT_EQ(form.Text(0), kFieldTexts[0]) << "form " << n;
    EXPECT_EQ(form.Text(1), kFieldTexts[1]) << "form " << n;
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

INSTANTIATE_TEST_SUITE_P(PasteOrder, Form, testing::ValuesIn(RowsOfThisRun(kFormRows)), RowName<TFormRow>);

// --- Letters typed right around a live key ----------------------------------

struct TTypedRow {
  const char* Name;
  milliseconds Gap;  // between the letter before, the key, and the letter after
  hk::TTarget Target;
  bool ClipboardManager;
};

using hk::TTarget;

const TTypedRow kTypedRows[] = {
    {"LettersTyped10msAroundAKey", 10ms, TTarget::Notepad, false},
    {"LettersTyped40msAroundAKey", 40ms, TTarget::Notepad, false},
    {"LettersTyped10msAroundAKeyWithCopyQ", 10ms, TTarget::Notepad, true},
    {"LettersTyped40msAroundAKeyWithCopyQ", 40ms, TTarget::Notepad, true},
    // The window answers at once and reads later: the letter after still comes
    // after the text, and the text comes once.
    {"LettersTyped40msAroundAKeyIntoATargetReading300msLateOnItsTimer", 40ms, TTarget::ReadsAfter300msOnTimer,
     false},
    {"LettersTyped40msAroundAKeyIntoATargetReading300msLateOnAThread", 40ms, TTarget::ReadsAfter300msOnThread,
     false},
    // Its reading thread sends the text to the window 100 ms after letting the
    // clipboard go: the letter after still comes after the text.
    {"LettersTyped40msAroundAKeyIntoATargetWhoseThreadHandsTheTextOverLate", 40ms,
     TTarget::HandsOverLateOnThread, false},
    {"LettersTyped40msAroundAKeyIntoATargetReading1500msLateOnItsTimer", 40ms,
     TTarget::ReadsAfter1500msOnTimer, false},
    {"LettersTyped40msAroundAKeyIntoATargetReading1500msLateOnAThread", 40ms,
     TTarget::ReadsAfter1500msOnThread, false},
    // The shell in front, which started a clipboard manager that reads late: the
    // manager's read is not the shell's, and the letter after waits for the shell's.
    {"LettersTyped40msAroundAKeyIntoTheShellWithALateClipboardManager", 40ms, TTarget::ShellReading300msLate,
     false},
};

void PrintTo(const TTypedRow& row, std::ostream* out) { *out << row.Name; }

constexpr int kTypedTries = 5;

class Typed : public testing::TestWithParam<TTypedRow> {};

TEST_P(Typed, ALetterBeforeTheKeyComesBeforeItsTextAndALetterAfterComesAfter) {
  const TTypedRow& row = GetParam();
  const std::wstring text = L"甲 typed around 🪁";
  hk::Moyuan moyuan;
  moyuan.Fill(1, text);
  moyuan.Start();
  const hk::Receiver receiver(row.Target);
  ASSERT_TRUE(receiver.Activate());
  const std::wstring expected = L"a" + text + L"b";
  int wrong = 0;
  for (int n = 1; n <= kTypedTries; ++n) {
    receiver.Clear();
    test::PressKey('A');
    std::this_thread::sleep_for(row.Gap);
    test::PressKey(SlotKey(1));
    std::this_thread::sleep_for(row.Gap);
    test::PressKey('B');
    // A target that reads late has read all it was asked to once its reads are done.
    if (!test::WaitUntil([&] { return receiver.Text() == expected && receiver.Settled(); })) {
      ++wrong;
      // Whatever still comes is let in before the next try.
      const std::wstring got = SettledValue([&] { return receiver.Text(); }, 1s, 10s);
      ADD_FAILURE() << "try " << n << ": the target holds " << testing::PrintToString(got);
    }
  }
  std::cout << kTypedTries - wrong << " of " << kTypedTries << " tries arrived in order\n";
  EXPECT_EQ(receiver.PlainLiveKeys(), 0) << "live keys reached the target as plain keys";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

INSTANTIATE_TEST_SUITE_P(PasteOrder, Typed, testing::ValuesIn(RowsOfThisRun(kTypedRows)), RowName<TTypedRow>);

// --- A live key held down ---------------------------------------------------

struct THeldRow {
  const char* Name;
  bool ClipboardManager;
};

const THeldRow kHeldRows[] = {
    {"F1HeldForASecond", false},
    {"F1HeldForASecondWithCopyQ", true},
};

void PrintTo(const THeldRow& row, std::ostream* out) { *out << row.Name; }

// A keyboard repeats a held key about thirty times a second.
constexpr milliseconds kRepeatInterval{33};
constexpr milliseconds kHeld{1000};

int Occurrences(const std::wstring& haystack, const std::wstring& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::wstring::npos; at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class Held : public testing::TestWithParam<THeldRow> {};

TEST_P(Held, PastingStopsWithinOnePasteOfTheRelease) {
  const std::wstring text = L"held down;";
  hk::Moyuan moyuan;
  moyuan.Fill(1, text);
  moyuan.Start();
  const test::PasteTarget target;
  ASSERT_TRUE(target.Activate());
  const auto count = [&] { return Occurrences(target.Text(), text); };

  const auto start = steady_clock::now();
  int downs = 0;
  while (Since(start) < kHeld) {
    test::KeyDown(SlotKey(1));
    ++downs;
    std::this_thread::sleep_for(kRepeatInterval);
  }
  test::KeyUp(SlotKey(1));
  const auto released = steady_clock::now();
  const int byRelease = count();
  // A letter typed right after the release waits behind every paste still owed and
  // so marks where they end, however long one takes: a paste whose Ctrl+V met the
  // clipboard held by CopyQ waits for a late read before it sends another, seconds.
  test::PressKey('Q');
  const bool lettered = test::WaitUntil([&] { return target.Text().find(L'q') != std::wstring::npos; }, 40s);
  const auto letterArrived = steady_clock::now();
  // Nothing comes after the letter.
  const std::wstring got = SettledValue([&] { return target.Text(); }, 3s, 40s);
  const int arrived = count();
  std::cout << "F1 went down " << downs << " times in " << kHeld.count() << " ms; " << byRelease
            << " texts had arrived by the release, " << arrived
            << " in all; the letter typed at the release arrived "
            << std::chrono::duration_cast<milliseconds>(letterArrived - released).count() << " ms after it\n";
  ASSERT_TRUE(lettered) << "the letter typed at the release never arrived: " << testing::PrintToString(got);
  EXPECT_GE(arrived, 1);
  EXPECT_LE(arrived - byRelease, 2) << "the paste under way and at most one more may follow the release";
  std::wstring whole;
  for (int i = 0; i < arrived; ++i) {
    whole += text;
  }
  EXPECT_EQ(got, whole + L"q");
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
  EXPECT_FALSE(test::KeyIsDown(SlotKey(1)));
}

INSTANTIATE_TEST_SUITE_P(PasteOrder, Held, testing::ValuesIn(RowsOfThisRun(kHeldRows)), RowName<THeldRow>);

// --- A click into another field right after a key ---------------------------

struct TClickRow {
  const char* Name;
  bool SlowFields;  // each field takes 150 ms before it reads the clipboard
  bool ClipboardManager;
};

const TClickRow kClickRows[] = {
    {"ClickIntoTheSecondField60msAfterAKey", false, false},
    {"ClickIntoTheSecondField60msAfterAKeyWithSlowFields", true, false},
    {"ClickIntoTheSecondField60msAfterAKeyWithCopyQ", false, true},
};

void PrintTo(const TClickRow& row, std::ostream* out) { *out << row.Name; }

constexpr int kClickTries = 3;

class Clicked : public testing::TestWithParam<TClickRow> {};

// A person presses a live key in the first field and clicks into the second 60 ms
// later, then types: the text lands where the key was pressed, the letters where
// the click went. Each try is the first key after 启用, whose Ctrl+V waits longest.
TEST_P(Clicked, TheTextLandsWhereTheKeyWasPressedAndTheLettersWhereTheClickWent) {
  const TClickRow& row = GetParam();
  const std::wstring text = L"first field 甲";
  hk::Moyuan moyuan;
  moyuan.Fill(1, text);
  const test::FormTarget form(row.SlowFields ? L"--slow 150" : L"");
  for (int n = 1; n <= kClickTries; ++n) {
    const POINT inSecond = hk::PointIn(form.Field(1), n);
    moyuan.Start();
    form.Reset();
    ASSERT_TRUE(form.Activate());
    test::PressKey(SlotKey(1));
    std::this_thread::sleep_for(60ms);
    test::ClickAt(inSecond);
    test::PressKey('X');
    test::PressKey('Y');
    const auto done = [&] { return form.Text(0) == text && form.Text(1) == L"xy" && form.Text(2).empty(); };
    if (!test::WaitUntil(done, 5s)) {
      (void)SettledValue([&] { return form.Texts(); }, 1s, 5s);
      ADD_FAILURE() << "try " << n << ": the form holds " << testing::PrintToString(form.Texts());
    }
    moyuan.Stop();
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_EQ(form.PlainLiveKeys(), 0) << "live keys reached the form as plain keys";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

INSTANTIATE_TEST_SUITE_P(PasteOrder, Clicked, testing::ValuesIn(RowsOfThisRun(kClickRows)),
                         RowName<TClickRow>);

#ifndef MOYUAN_WITH_CLIPBOARD_MANAGER

// A window's caption as the system keeps it: read without a message, so it
// answers even while the window's thread is busy.
std::wstring Caption(HWND window) {
  wchar_t text[256] = {};
  const int length = GetWindowTextW(window, text, 256);
  return {text, static_cast<size_t>(length > 0 ? length : 0)};
}

// The clipboard holds one text at a time: when another program puts its own there
// after the Ctrl+V went but before the target read, the target must not paste it.
// The press is placed again, or given up with the key named in the status bar.
TEST(PasteOrder, AnotherProgramsTextPutOnTheClipboardWhileAPasteWaitsIsNeverPasted) {
  const std::wstring other = L"OTHER";
  const std::wstring texts[3] = {L"甲 mine;", L"乙 mine;", L"丙 mine;"};
  hk::Moyuan moyuan;
  for (int k = 1; k <= 3; ++k) {
    moyuan.Fill(k, texts[k - 1]);
  }
  moyuan.Start();
  const test::PasteTarget target(L"--slow 300");
  ASSERT_TRUE(target.Activate());
  std::wstring expected;
  for (int k = 1; k <= 3; ++k) {
    const std::wstring before = target.Text();
    const std::wstring label = L"F" + std::to_wstring(k) + L" ";
    test::PressKey(SlotKey(k));
    ASSERT_TRUE(test::WaitUntil([&] { return Caption(target.Window()) == L"pasting"; }))
        << "F" << k << ": the target got no Ctrl+V";
    hk::SetClipboardText(other);
    const auto pastedOrNamed = [&] {
      return Caption(target.Window()) == L"PasteTarget" &&
             (target.Text() == before + texts[k - 1] || moyuan.Status().starts_with(label));
    };
    EXPECT_TRUE(test::WaitUntil(pastedOrNamed, 10s))
        << "F" << k << ": target holds " << testing::PrintToString(target.Text()) << ", status "
        << testing::PrintToString(moyuan.Status());
    EXPECT_EQ(target.Text().find(other), std::wstring::npos)
        << "F" << k << ": target holds " << testing::PrintToString(target.Text());
    if (HasFailure()) {
      break;
    }
    // Whatever the outcome, the next press starts on a quiet clipboard.
    (void)SettledValue([&] { return target.Text(); }, 700ms, 5s);
  }
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

// Nobody read the text by the bound (a window that ignores Ctrl+V, or one the
// system keeps injected keys from): the press ends as a failed paste, with the key
// named in the status bar, and the next press into another window arrives.
TEST(PasteOrder, ATargetThatIgnoresCtrlVIsNamedInTheStatusBar) {
  hk::Moyuan moyuan;
  moyuan.Fill(1, L"never read");
  moyuan.Fill(2, L"arrives");
  moyuan.Start();
  const test::PasteTarget deaf(L"--no-paste");
  const hk::Notepad notepad;
  ASSERT_TRUE(deaf.Activate());
  test::PressKey(SlotKey(1));
  const std::wstring failed = L"F1 未能粘贴：当前窗口没有接收文字";
  EXPECT_TRUE(test::WaitUntil([&] { return moyuan.Status() == failed; }, 10s))
      << testing::PrintToString(moyuan.Status());
  EXPECT_EQ(Caption(deaf.Window()), L"ignored Ctrl+V");
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(2));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"arrives"; }, 10s))
      << testing::PrintToString(notepad.Text());
  EXPECT_EQ(deaf.Text(), L"");
}

// 停用 and 退出 while a paste still waits for its target: the keys typed after the
// live key, held back until the paste is over, go on to the window rather than
// being lost with the paste. A live key pressed among them is 墨鸢贴's: it never
// reaches the window as a plain key (F5 would reload a half-filled web form), and
// after 停用 it pastes nothing.
struct TEndRow {
  const char* Name;
  int Button;
  bool Exits;
  // The paste under way: into a window that ignores Ctrl+V, or into one that
  // takes a second before it reads; F2 pressed between the two letters.
  bool SlowTarget;
  bool LiveKeyBetween;
};

const TEndRow kEndRows[] = {
    {"Stop", IdButtonStop, false, false, false},
    {"Exit", IdButton3, true, false, false},
    {"StopWithALiveKeyWaitingBehindASlowPaste", IdButtonStop, false, true, true},
    {"ExitWithALiveKeyWaitingBehindASlowPaste", IdButton3, true, true, true},
};

void PrintTo(const TEndRow& row, std::ostream* out) { *out << row.Name; }

class EndedWhileAPasteWaits : public testing::TestWithParam<TEndRow> {};

TEST_P(EndedWhileAPasteWaits, TheKeysTypedAfterTheLiveKeyStillArrive) {
  const TEndRow& row = GetParam();
  const test::PasteTarget target(row.SlowTarget ? L"--slow 1000" : L"--no-paste");
  const std::wstring first = L"first;";
  const std::wstring expected = (row.SlowTarget ? first : L"") + L"xy";
  DWORD exitCode = 0;
  {
    hk::Moyuan moyuan;
    moyuan.Fill(1, row.SlowTarget ? first : L"never read");
    moyuan.Fill(2, L"second;");
    moyuan.Start();
    ASSERT_TRUE(target.Activate());
    test::PressKey(SlotKey(1));
    const std::wstring onCtrlV = row.SlowTarget ? L"pasting" : L"ignored Ctrl+V";
    ASSERT_TRUE(test::WaitUntil([&] { return Caption(target.Window()) == onCtrlV; }));
    // The paste waits for a read that has not come: these wait behind it.
    test::PressKey('X');
    if (row.LiveKeyBetween) {
      test::PressKey(SlotKey(2));
    }
    test::PressKey('Y');
    moyuan.App().Click(row.Button);
    if (row.Exits) {
      exitCode = moyuan.App().Proc().WaitForExit();
    }
    EXPECT_TRUE(test::WaitUntil([&] { return target.Text() == expected; }, 5s))
        << testing::PrintToString(target.Text());
    // Nothing comes later.
    EXPECT_EQ(SettledValue([&] { return target.Text(); }, 1500ms, 10s), expected);
  }
  EXPECT_EQ(exitCode, 0U);
  EXPECT_EQ(target.PlainLiveKeys(), 0) << "a live key reached the target as a plain key";
  EXPECT_FALSE(test::KeyIsDown(VK_CONTROL));
}

INSTANTIATE_TEST_SUITE_P(PasteOrder, EndedWhileAPasteWaits, testing::ValuesIn(kEndRows), RowName<TEndRow>);

#endif

}  // namespace
