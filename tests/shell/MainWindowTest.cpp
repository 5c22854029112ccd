// The main window as the user sees it: layout, keyboard navigation, select-all and exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Keyboard.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

// Runs the program for real and checks its main window from outside, by reading window properties
// and by sending clicks and key presses. The fixture starts a fresh copy before a test body runs,
// and the tests reach its windows through the shared app object. Expected positions, texts and
// orders are written out as tables that the layout and Tab tests compare with the live window. The
// program acts in its own time, so a test waits for an effect before it goes on; the keyboard
// tests first bring the window to the front and settle where the focus is, since a key goes
// wherever the focus happens to be.
struct ExpectedControl {
  const char* name;
  int id;
  int parent;  // 0: the form
  // Null skips the class check, as for GroupBox1; otherwise the names are compared without regard
  // to case.
  const wchar_t* windowClass;
  RECT bounds;  // left, top, right, bottom in the parent's client area
  // Null skips the text check, as for the status bar, whose text has a test of its own. An empty
  // string is different: it demands an empty text.
  const wchar_t* text;
  // The control's own visible style, not whether it can be seen on the screen.
  bool visible;
  bool enabled;
};

// Stands in the parent column for the main window, which is no control and so has no id to look
// up.
constexpr int kForm = 0;

// The layout at 96 dpi, written out independently of the program's own table.
const std::vector<ExpectedControl> kLayout = {
    {"GroupBox1", IdGroupBox1, kForm, nullptr, {0, 0, 423, 193}, L"", true, true},
    {"CheckBox1", IdCheckBox1, IdGroupBox1, L"Button", {16, 24, 57, 41}, L"F1", true, true},
    {"CheckBox2", IdCheckBox1 + 1, IdGroupBox1, L"Button", {16, 56, 113, 73}, L"F2", true, true},
    {"CheckBox3", IdCheckBox1 + 2, IdGroupBox1, L"Button", {16, 88, 113, 105}, L"F3", true, true},
    {"CheckBox4", IdCheckBox1 + 3, IdGroupBox1, L"Button", {16, 120, 113, 137}, L"F4", true, true},
    {"CheckBox5", IdCheckBox1 + 4, IdGroupBox1, L"Button", {16, 152, 113, 169}, L"F5", true, true},
    {"CheckBox6", IdCheckBox1 + 5, IdGroupBox1, L"Button", {232, 24, 329, 41}, L"F6", true, true},
    {"CheckBox7", IdCheckBox1 + 6, IdGroupBox1, L"Button", {232, 56, 329, 73}, L"F7", true, true},
    {"CheckBox8", IdCheckBox1 + 7, IdGroupBox1, L"Button", {232, 88, 329, 105}, L"F8", true, true},
    {"CheckBox9", IdCheckBox1 + 8, IdGroupBox1, L"Button", {232, 120, 329, 137}, L"F9", true, true},
    {"CheckBox10", IdCheckBox1 + 9, IdGroupBox1, L"Button", {232, 152, 329, 169}, L"F10", true, true},
    {"Edit1", IdEdit1, IdGroupBox1, L"Edit", {56, 22, 177, 43}, L"", true, true},
    {"Edit2", IdEdit1 + 1, IdGroupBox1, L"Edit", {56, 54, 177, 75}, L"", true, true},
    {"Edit3", IdEdit1 + 2, IdGroupBox1, L"Edit", {56, 86, 177, 107}, L"", true, true},
    {"Edit4", IdEdit1 + 3, IdGroupBox1, L"Edit", {56, 118, 177, 139}, L"", true, true},
    {"Edit5", IdEdit1 + 4, IdGroupBox1, L"Edit", {56, 150, 177, 171}, L"", true, true},
    {"Edit6", IdEdit1 + 5, IdGroupBox1, L"Edit", {272, 22, 393, 43}, L"", true, true},
    {"Edit7", IdEdit1 + 6, IdGroupBox1, L"Edit", {272, 54, 393, 75}, L"", true, true},
    {"Edit8", IdEdit1 + 7, IdGroupBox1, L"Edit", {272, 86, 393, 107}, L"", true, true},
    {"Edit9", IdEdit1 + 8, IdGroupBox1, L"Edit", {272, 118, 393, 139}, L"", true, true},
    {"Edit10", IdEdit1 + 9, IdGroupBox1, L"Edit", {272, 150, 393, 171}, L"", true, true},
    {"CheckBoxAll",
     IdCheckBoxAll,
     kForm,
     L"Button",
     {16, 199, 305, 216},
     L"全选        启用快捷方式后，该键原有功能将被覆盖",
     true,
     true},
    {"ButtonStop", IdButtonStop, kForm, L"Button", {178, 225, 253, 250}, L"停用", true, false},
    {"Button2", IdButton2, kForm, L"Button", {259, 225, 334, 250}, L"升级", true, true},
    {"Button3", IdButton3, kForm, L"Button", {340, 225, 415, 250}, L"退出", true, true},
    {"ButtonStart", IdButtonStart, kForm, L"Button", {97, 225, 172, 250}, L"启用", true, true},
    {"保存配置", Id保存配置, kForm, L"Button", {16, 225, 91, 250}, L"保存配置", true, true},
    {"读取配置", Id读取配置, kForm, L"Button", {340, 194, 415, 219}, L"读取配置", false, true},
    {"StatusBar1", IdStatusBar1, kForm, L"msctls_statusbar32", {0, 259, 423, 278}, nullptr, true, true},
    {"Edit_ver", IdEditVer, kForm, L"Edit", {16, 247, 137, 268}, L"1.0.20120309", false, true},
};

// Children of each parent in z-order, which is the order Tab walks them in.
const std::vector<int> kFormTabOrder = {IdGroupBox1,   IdCheckBoxAll, IdButtonStop, IdButton2, IdButton3,
                                        IdButtonStart, Id保存配置,    Id读取配置,   IdEditVer, IdStatusBar1};
// All ten check boxes come before the first text box, so Tab does not alternate between a box and
// its text. The Tab test relies on the first entry being the control that has the focus at the
// start.
const std::vector<int> kGroupTabOrder = {IdCheckBox1,     IdCheckBox1 + 1, IdCheckBox1 + 2, IdCheckBox1 + 3,
                                         IdCheckBox1 + 4, IdCheckBox1 + 5, IdCheckBox1 + 6, IdCheckBox1 + 7,
                                         IdCheckBox1 + 8, IdCheckBox1 + 9, IdEdit1,         IdEdit1 + 1,
                                         IdEdit1 + 2,     IdEdit1 + 3,     IdEdit1 + 4,     IdEdit1 + 5,
                                         IdEdit1 + 6,     IdEdit1 + 7,     IdEdit1 + 8,     IdEdit1 + 9};

// Lists direct children from the top of the z-order down, so the group's own children do not show
// up in the form's list. A parent without children gives an empty list.
std::vector<int> ChildIds(HWND parent) {
  std::vector<int> ids;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    ids.push_back(GetDlgCtrlID(child));
  }
  return ids;
}

using test::BringToFront;
using test::FocusOf;

void PressKey(WORD key, bool shift = false) {
  if (shift) {
    test::PressKey(key, {VK_SHIFT});
  } else {
    test::PressKey(key);
  }
}

class MainWindow : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use the window without
  // checking for it again.
  void SetUp() override { ASSERT_NE(app.Start(), nullptr) << "main window did not appear"; }
  // googletest builds a new fixture for each test, so ticks, texts and focus never carry over from
  // one test to the next.
  test::App app;
};

TEST_F(MainWindow, ControlsMatchTheLayoutTable) {
  const HWND form = app.MainWindow();
  for (const auto& c : kLayout) {
    SCOPED_TRACE(c.name);
    const HWND hwnd = app.Control(c.id);
    // Fatal, because the checks below need a real window handle.
    ASSERT_NE(hwnd, nullptr);
    const HWND parent = c.parent == kForm ? form : app.Control(c.parent);
    EXPECT_EQ(GetParent(hwnd), parent);
    RECT r{};
    GetWindowRect(hwnd, &r);
    // GetWindowRect gives screen coordinates while the table is relative to the parent. The
    // rectangle is passed as two points, its top left and bottom right corners, so both are moved
    // at once.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c.bounds.left);
    EXPECT_EQ(r.top, c.bounds.top);
    EXPECT_EQ(r.right, c.bounds.right);
    EXPECT_EQ(r.bottom, c.bounds.bottom);
    if (c.windowClass != nullptr) {
      EXPECT_EQ(_wcsicmp(test::ClassNameOf(hwnd).c_str(), c.windowClass), 0) << "class";
    }
    if (c.text != nullptr) {
      EXPECT_EQ(test::WindowText(hwnd), c.text);
    }
    // Reads the style bit because IsWindowVisible would also depend on the parents being visible.
    EXPECT_EQ((GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << "visible";
    EXPECT_EQ(IsWindowEnabled(hwnd) != FALSE, c.enabled) << "enabled";
  }
  // Comparing whole lists also catches a child that the layout table does not name, which the loop
  // above would miss.
  EXPECT_EQ(ChildIds(form), kFormTabOrder);
  EXPECT_EQ(ChildIds(app.Control(IdGroupBox1)), kGroupTabOrder);
}

TEST_F(MainWindow, WindowIsFixedSizeCentredWithButtonFaceBackground) {
  const HWND form = app.MainWindow();
  EXPECT_EQ(test::WindowText(form), L"墨鸢贴");
  RECT client{};
  GetClientRect(form, &client);
  // A client area starts at 0,0, so right and bottom are its width and height. They agree with the
  // status bar's right and bottom edges in the table.
  EXPECT_EQ(client.right, 423);
  EXPECT_EQ(client.bottom, 278);
  const LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_EQ(style & WS_THICKFRAME, 0) << "resizable";
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "maximise box";
  EXPECT_NE(style & WS_MINIMIZEBOX, 0) << "minimise box";
  EXPECT_NE(style & WS_SYSMENU, 0) << "system menu";
  EXPECT_NE(GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "task-bar button";
  // A spot of the form's own background, between the select-all box and the hidden button.
  ASSERT_TRUE(test::WaitUntil([&] {
    // Tried again until the window has painted. The point is clear of the controls: x 320 lies
    // between the select-all box, ending at 305, and the hidden button, starting at 340; y 205
    // lies between the group's bottom at 193 and the button row at 225.
    const HDC dc = GetDC(form);
    const COLORREF pixel = GetPixel(dc, 320, 205);
    ReleaseDC(form, dc);
    return pixel == GetSysColor(COLOR_BTNFACE);
  })) << "background is not the button face colour";
  RECT window{};
  GetWindowRect(form, &window);
  // The centre is that of the whole primary screen, task bar included. One pixel of play allows
  // for the halves that integer division drops: edges adding up to 1921 give 960.
  EXPECT_NEAR((window.left + window.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(MainWindow, TextBoxesHaveNoLengthLimitOfTheirOwn) {
  for (int k = 0; k < 10; ++k) {
    // Starts at 0 so that a call that times out without an answer fails the check below.
    DWORD_PTR limit = 0;
    SendMessageTimeoutW(app.Control(IdEdit1 + k), EM_GETLIMITTEXT, 0, 0, SMTO_NORMAL, 5000, &limit);
    EXPECT_GE(limit, 0x7FFFFFFEu) << "Edit" << k + 1;
  }
}

TEST_F(MainWindow, StatusBarShowsPublisherAndHost) {
  const std::wstring text = test::WindowText(app.Control(IdStatusBar1));
  // The first space ends the name, and the dot is looked for from there on. In "A b.c" the space
  // is at 1 and the dot at 3; a dot inside the name alone would not do.
  const auto space = text.find(L' ');
  ASSERT_NE(space, std::wstring::npos) << "no space in " << testing::PrintToString(text);
  EXPECT_GT(space, 0u);
  EXPECT_NE(text.find(L'.', space), std::wstring::npos) << "no host after the name";
}

TEST_F(MainWindow, TabAndShiftTabWalkTheTabOrderIntoAndOutOfTheGroup) {
  const HWND form = app.MainWindow();
  ASSERT_TRUE(BringToFront(form));
  ASSERT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(IdCheckBox1); }))
      << "first control in tab order has no focus";
  // Forwards: the twenty slot controls, then out of the group; the disabled stop
  // button and the hidden controls are passed over.
  std::vector<int> expected(kGroupTabOrder.begin() + 1, kGroupTabOrder.end());
  // Nineteen controls remain in the group after the first; these six bring the walk to 25 presses
  // and end on CheckBox1 again, which proves that Tab wraps.
  expected.insert(expected.end(),
                  {IdCheckBoxAll, IdButton2, IdButton3, IdButtonStart, Id保存配置, IdCheckBox1});
  for (const int id : expected) {
    PressKey(VK_TAB);
    // Waiting after each press ties a failure to the step that caused it, as the focus moves in
    // another process.
    EXPECT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(id); }))
        << "Tab should reach " << id;
  }
  // Backwards from CheckBox1 wraps to the last button, then goes back into the group.
  for (const int id :
       std::vector<int>{Id保存配置, IdButtonStart, IdButton3, IdButton2, IdCheckBoxAll, IdEdit1 + 9}) {
    PressKey(VK_TAB, true);
    EXPECT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(id); }))
        << "Shift+Tab should reach " << id;
  }
}

// Moves the focus forwards with Tab, one at a time, each once the one before has
// moved it, until it is on the control `id` (at most once round the window). Plain
// Tabs, not Shift+Tab: Wine sets its key state anew from the X server's when one of
// its windows gets the X focus, and on a busy machine that can come late, between
// an injected Shift's press and the Tab, which then goes forwards.
bool TabForwardTo(test::App& app, HWND form, int id) {
  for (int tabs = 0; FocusOf(form) != app.Control(id); ++tabs) {
    if (tabs == 30 || !BringToFront(form)) {
      return false;
    }
    const HWND before = FocusOf(form);
    PressKey(VK_TAB);
    if (!test::WaitUntil([&] { return FocusOf(form) != before; })) {
      return false;
    }
  }
  return true;
}

TEST_F(MainWindow, SpaceTogglesFocusedCheckBoxAndEnterPressesFocusedButton) {
  const HWND form = app.MainWindow();
  ASSERT_TRUE(BringToFront(form));
  ASSERT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(IdCheckBox1); }));
  PressKey(VK_SPACE);
  EXPECT_TRUE(test::WaitUntil([&] { return app.Checked(IdCheckBox1); }));
  PressKey(VK_SPACE);
  EXPECT_TRUE(test::WaitUntil([&] { return !app.Checked(IdCheckBox1); }));

  // Enter on the exit button ends the program.
  ASSERT_TRUE(TabForwardTo(app, form, IdButton3));
  PressKey(VK_RETURN);
  EXPECT_EQ(app.Proc().WaitForExit(), 0u);
}

// What has the keyboard focus in the window, for a failure's message.
std::string FocusText(HWND form) {
  // googletest builds the message after a check has failed, so this tells where the focus is then,
  // which may differ from what the last try of the wait saw.
  const HWND focus = FocusOf(form);
  if (focus == nullptr) {
    return GetForegroundWindow() == form ? "no control (the window is active)"
                                         : "nothing (another window is in front)";
  }
  return "control " + std::to_string(GetDlgCtrlID(focus)) +
         (IsWindowEnabled(focus) != FALSE ? "" : ", disabled") +
         (IsWindowVisible(focus) != FALSE ? "" : ", hidden");
}

TEST_F(MainWindow, KeyboardStartAndStopKeepTheFocusOnAControlThatTakesKeys) {
  const HWND form = app.MainWindow();
  ASSERT_TRUE(BringToFront(form));
  ASSERT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(IdCheckBox1); }));
  ASSERT_TRUE(TabForwardTo(app, form, IdButtonStart));
  for (const int button : {IdButtonStart, IdButtonStop}) {
    ASSERT_TRUE(BringToFront(form));
    ASSERT_TRUE(test::WaitUntil([&] { return FocusOf(form) == app.Control(button); }))
        << "before button " << button << " the focus is on " << FocusText(form);
    PressKey(VK_SPACE);
    ASSERT_TRUE(test::WaitUntil([&] { return !app.Enabled(button); }))
        << "button " << button << " not pressed; the focus is on " << FocusText(form);
    // Where the keys go is a question for the window in front: should another window
    // have come to the front meanwhile, the window is brought back, as a click on it
    // would, and its focus must again be on a control that takes keys.
    bool said = false;
    EXPECT_TRUE(test::WaitUntil([&] {
      if (GetForegroundWindow() != form) {
        if (!said) {
          std::fprintf(stderr, "after button %d the window was not in front; brought back\n", button);
          said = true;
        }
        (void)SetForegroundWindow(form);
        return false;
      }
      const HWND focus = FocusOf(form);
      return focus != nullptr && IsWindowEnabled(focus) != FALSE && IsWindowVisible(focus) != FALSE;
    })) << "after button "
        << button << " the focus is on " << FocusText(form);
    // Tab from there reaches the other button, now enabled. One Tab at a time, each
    // once the one before has moved the focus: a Tab sent ahead would go past it.
    const int other = button == IdButtonStart ? IdButtonStop : IdButtonStart;
    for (int tabs = 0; FocusOf(form) != app.Control(other); ++tabs) {
      ASSERT_LT(tabs, 30) << "Tab does not reach button " << other;
      ASSERT_TRUE(BringToFront(form));
      const HWND before = FocusOf(form);
      PressKey(VK_TAB);
      ASSERT_TRUE(test::WaitUntil([&] { return FocusOf(form) != before; }))
          << "Tab does not move the focus from " << FocusText(form);
    }
  }
}

TEST_F(MainWindow, SelectAllChecksAndClearsAllTenIncludingOnesTickedByHand) {
  // A mixed state fails both all(true) and all(false), so neither wait can pass halfway.
  auto all = [&](bool checked) {
    for (int k = 0; k < 10; ++k) {
      if (app.Checked(IdCheckBox1 + k) != checked) return false;
    }
    return true;
  };
  app.Click(IdCheckBox1 + 2);  // F3 ticked by hand
  ASSERT_TRUE(test::WaitUntil([&] { return app.Checked(IdCheckBox1 + 2); }));
  // F3 is already ticked and must stay so: select-all sets the rows and does not flip them.
  app.Click(IdCheckBoxAll);
  EXPECT_TRUE(test::WaitUntil([&] { return all(true); }));
  EXPECT_TRUE(app.Checked(IdCheckBoxAll));

  app.Click(IdCheckBox1 + 6);  // F7 cleared by hand, F3 stays ticked
  ASSERT_TRUE(test::WaitUntil([&] { return !app.Checked(IdCheckBox1 + 6); }));
  // Clearing F7 by hand must leave the select-all box ticked. This click then unticks it and
  // clears the rows, F3 included; had it been unticked along with F7, the click would tick all ten
  // instead.
  app.Click(IdCheckBoxAll);
  EXPECT_TRUE(test::WaitUntil([&] { return all(false); }));
  EXPECT_FALSE(app.Checked(IdCheckBoxAll));

  app.Click(IdCheckBox1 + 4);  // F5 ticked by hand, then select-all ticks the rest
  app.Click(IdCheckBoxAll);
  EXPECT_TRUE(test::WaitUntil([&] { return all(true); }));
  app.Click(IdCheckBoxAll);
  EXPECT_TRUE(test::WaitUntil([&] { return all(false); }));
}

struct CloseWay {
  const char* name;
  // A plain function pointer is enough, since the lambdas below capture nothing.
  void (*close)(const test::App&);
};

// googletest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const CloseWay& way, std::ostream* os) { *os << way.name; }

// Takes the parameter through WithParamInterface because MainWindow already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ClosingTheWindow : public MainWindow, public testing::WithParamInterface<CloseWay> {};

TEST_P(ClosingTheWindow, EndsTheProgramWithExitCodeZero) {
  GetParam().close(app);
  // Waits for the process itself to end, so a window that closes while the program lives on does
  // not pass.
  EXPECT_EQ(app.Proc().WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTheWindow,
    testing::Values(CloseWay{"ExitButton", [](const test::App& a) { a.Click(IdButton3); }},
                    CloseWay{
                        "CloseBox",
                        [](const test::App& a) { PostMessageW(a.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
                    CloseWay{"AltF4",
                             [](const test::App& a) {
                               // Alt+F4 goes to the window in front. A failure here leaves just
                               // this lambda: the test still goes on to wait for the exit, but is
                               // marked as failed.
                               ASSERT_TRUE(BringToFront(a.MainWindow()));
                               test::PressKey(VK_F4, {VK_MENU});
                             }}),
    [](const testing::TestParamInfo<CloseWay>& param) { return std::string(param.param.name); });

}  // namespace
