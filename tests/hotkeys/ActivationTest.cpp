// 启用 and 停用: the control states, the keys taken from the rest of the system,
// and the global atoms used as the keys' identifiers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HotKeyTestSupport.h"
#include "shell/ControlIds.h"

namespace {

using hk::SlotKey;

// Probes the ten slots in ascending order, so the result can be compared directly with a sorted
// list.
std::vector<int> TakenSlots() {
  std::vector<int> taken;
  for (int k = 1; k <= 10; ++k) {
    if (hk::KeyIsTaken(SlotKey(k))) {
      taken.push_back(k);
    }
  }
  return taken;
}

// GoogleTest builds a new fixture for each test, so each one gets its own hk::Moyuan. `app` must
// stay declared after `moyuan`, from which it is initialised.
class Activation : public testing::Test {
 protected:
  hk::Moyuan moyuan;
  test::App& app = moyuan.App();
};

TEST_F(Activation, StartAndStopSwitchTheControlStatesAndLeaveTheOtherButtonsEnabled) {
  const std::wstring publisher = moyuan.Status();
  struct State {
    bool group, start, stop;
  };
  // Checks one whole state: the three controls that change, the four that must stay enabled, and
  // the status text, which must still be the one read at the beginning.
  auto expect = [&](const State& s) {
    EXPECT_EQ(app.Enabled(IdGroupBox1), s.group);
    EXPECT_EQ(app.Enabled(IdButtonStart), s.start);
    EXPECT_EQ(app.Enabled(IdButtonStop), s.stop);
    for (const int id : {IdCheckBoxAll, Id保存配置, IdButton2, IdButton3}) {
      EXPECT_TRUE(app.Enabled(id)) << id;
    }
    EXPECT_EQ(moyuan.Status(), publisher);
  };
  expect({true, true, false});
  moyuan.Start();
  expect({false, false, true});
  moyuan.Stop();
  expect({true, true, false});
}

TEST_F(Activation, WhileActiveAnotherProgramCannotTakeALiveKeyAndAfterStopItCan) {
  for (const int k : {1, 7, 10}) {
    moyuan.Fill(k, L"slot " + std::to_wstring(k));
  }
  moyuan.Fill(4, L"", true);  // checked but empty: registered like any other
  moyuan.Fill(5, L"unchecked", false);
  // If another program already held one of these keys, the lists below would prove nothing, so the
  // test stops here.
  ASSERT_EQ(TakenSlots(), std::vector<int>{});
  moyuan.Start();
  // The mark alone decides: slot 4 is taken although its text is empty, slot 5 is not although it
  // has text.
  EXPECT_EQ(TakenSlots(), (std::vector<int>{1, 4, 7, 10}));
  moyuan.Stop();
  EXPECT_EQ(TakenSlots(), std::vector<int>{});
  // A second start takes them again.
  moyuan.Start();
  EXPECT_EQ(TakenSlots(), (std::vector<int>{1, 4, 7, 10}));
}

// The status bar names the keys other programs hold, three or more in a row as a
// range, so that the longest list still fits; 停用 brings back the usual text.
TEST_F(Activation, TheStatusBarNamesTheKeysOtherProgramsHoldWithRunsAsRanges) {
  struct Row {
    std::vector<int> held;
    const wchar_t* keys;
  };
  const Row rows[] = {
      {{3}, L"F3"},
      {{3, 5}, L"F3、F5"},
      {{1, 2}, L"F1、F2"},
      {{1, 2, 3, 5}, L"F1–F3、F5"},
      {{1, 2, 4, 5, 7, 8, 10}, L"F1、F2、F4、F5、F7、F8、F10"},
      {{2, 4, 6, 8, 10}, L"F2、F4、F6、F8、F10"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, L"F1–F10"},
  };
  const std::wstring publisher = moyuan.Status();
  for (int k = 1; k <= 10; ++k) {
    moyuan.Fill(k, L"slot " + std::to_wstring(k));
  }
  for (const Row& row : rows) {
    const std::wstring expected = std::wstring(L"以下按键已被其他程序占用，未启用：") + row.keys;
    SCOPED_TRACE(testing::PrintToString(expected));
    std::vector<std::unique_ptr<hk::HotKeyHold>> holds;
    for (const int k : row.held) {
      holds.push_back(std::make_unique<hk::HotKeyHold>(SlotKey(k)));
      ASSERT_TRUE(holds.back()->Held()) << "F" << k << " could not be held";
    }
    moyuan.Start();
    EXPECT_EQ(moyuan.Status(), expected);
    moyuan.Stop();
    EXPECT_EQ(moyuan.Status(), publisher);
  }
}

// Atoms are counted apart from keys: a start adds one reference to each atom even when no slot is
// ticked, and a stop takes it back.
TEST_F(Activation, StartWithNothingCheckedIsActiveTakesNoKeyAndStillAddsTheAtoms) {
  const std::vector<int> before = hk::HotKeyAtomReferences();
  moyuan.Start();
  EXPECT_TRUE(moyuan.Active());
  EXPECT_EQ(TakenSlots(), std::vector<int>{});
  std::vector<int> plusOne = before;
  for (int& n : plusOne) {
    ++n;
  }
  EXPECT_EQ(hk::HotKeyAtomReferences(), plusOne);
  moyuan.Stop();
  EXPECT_EQ(hk::HotKeyAtomReferences(), before);
}

TEST_F(Activation, ManyStartStopCyclesLeaveTheAtomReferencesWhereTheyWere) {
  // Fills slots 1, 4, 7 and 10.
  for (int k = 1; k <= 10; k += 3) {
    moyuan.Fill(k, L"x");
  }
  // Counted before the first start, so references another program holds count too.
  const std::vector<int> before = hk::HotKeyAtomReferences();
  std::vector<int> active = before;
  for (int& n : active) {
    ++n;
  }
  // Repetition makes a small leak visible: one reference lost per cycle would leave the count 25
  // too high. The count while active is compared only in cycles 0, 8, 16 and 24.
  for (int cycle = 0; cycle < 25; ++cycle) {
    SCOPED_TRACE(cycle);
    moyuan.Start();
    if (cycle % 8 == 0) {
      EXPECT_EQ(hk::HotKeyAtomReferences(), active);
    }
    moyuan.Stop();
  }
  EXPECT_EQ(hk::HotKeyAtomReferences(), before);
}

// Keys are registered from the marks as they stand at the start, so neither ticking nor clearing
// all boxes may change the taken keys before a stop and a new start.
TEST_F(Activation, SelectAllWhileActiveChangesTheMarksButNotTheKeysUntilTheNextStart) {
  moyuan.Fill(2, L"two");
  moyuan.Start();
  app.Click(IdCheckBoxAll);
  ASSERT_TRUE(test::WaitUntil([&] { return app.Checked(IdCheckBox1 + 9); }));
  for (int k = 1; k <= 10; ++k) {
    EXPECT_TRUE(app.Checked(IdCheckBox1 + k - 1)) << k;
  }
  // All ten boxes are ticked by now, yet only slot 2 was ticked when the keys were taken.
  EXPECT_EQ(TakenSlots(), std::vector<int>{2});
  moyuan.Stop();
  moyuan.Start();
  EXPECT_EQ(TakenSlots(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // Clearing them while active releases nothing either, until the next start.
  app.Click(IdCheckBoxAll);
  ASSERT_TRUE(test::WaitUntil([&] { return !app.Checked(IdCheckBox1); }));
  EXPECT_EQ(TakenSlots().size(), 10u);
  moyuan.Stop();
  moyuan.Start();
  EXPECT_EQ(TakenSlots(), std::vector<int>{});
}

}  // namespace
