// The icon in the notification area, in Wine's own tray window: with no X system
// tray on the display, Wine shows the icons of its programs in a small window of
// its own ("Wine System Tray", in Wine's explorer process), each icon a child
// window that takes the mouse and shows the icon's tooltip (a standard tooltip
// window, whose text WM_GETTEXT reads). The tests click it with the mouse, choose
// menu items with the keys, hover it and read the tooltip, and look at its pixels.
// The suite's prefix keeps that window hidden (scripts/with-display.sh says why):
// these tests show it.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DrawnPicture.h"
#include "HotKeyTestSupport.h"
#include "Keyboard.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using hk::SlotKey;

// The message the program's icon sends its events with, and its id.
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kIconId = 1;

constexpr wchar_t kTrayClass[] = L"__winex11_standalone_tray";
constexpr wchar_t kIconClass[] = L"__winex11_tray_icon";

// The icons in Wine's tray window now, whether the window is shown or not.
std::vector<HWND> TrayIcons() {
  std::vector<HWND> icons;
  HWND tray = nullptr;
  while ((tray = FindWindowExW(nullptr, tray, kTrayClass, nullptr)) != nullptr) {
    HWND icon = nullptr;
    while ((icon = FindWindowExW(tray, icon, kIconClass, nullptr)) != nullptr) {
      if ((GetWindowLongW(icon, GWL_STYLE) & WS_VISIBLE) != 0) {
        icons.push_back(icon);
      }
    }
  }
  return icons;
}

// The one icon of the tray, once there is exactly one, with the tray window shown;
// nullptr when there was not in time.
HWND WaitForTheIcon() {
  HWND found = nullptr;
  test::WaitUntil([&] {
    const std::vector<HWND> icons = TrayIcons();
    found = icons.size() == 1 ? icons.front() : nullptr;
    return found != nullptr;
  });
  if (found != nullptr) {
    ShowWindow(GetParent(found), SW_SHOWNA);
    test::WaitUntil([&] { return IsWindowVisible(found) != FALSE; });
  }
  return found;
}

// Moves a window of another program off the tray, which Wine shows in the top
// left corner of the screen, where a new window may cover it; Windows' taskbar
// lies above every window.
void KeepOffTheTray(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  if (rect.top < 100) {
    SetWindowPos(window, nullptr, rect.left + 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool WaitForNoIcon() {
  return test::WaitUntil([] { return TrayIcons().empty(); });
}

POINT CentreOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

INPUT MouseAt(POINT point, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return input;
}

// The pointer is moved on the X display too: Wine takes the pointer's place from
// the X events a window under it gets, which would put it back where the X
// pointer stayed.
void MoveMouseTo(POINT point) {
  SetCursorPos(point.x, point.y);
  INPUT input = MouseAt(point, 0);
  SendInput(1, &input, sizeof(INPUT));
}

void RightClickAt(POINT point) {
  SetCursorPos(point.x, point.y);
  INPUT inputs[3] = {MouseAt(point, 0), MouseAt(point, MOUSEEVENTF_RIGHTDOWN),
                     MouseAt(point, MOUSEEVENTF_RIGHTUP)};
  SendInput(3, inputs, sizeof(INPUT));
}

// A visible tooltip window of the process of `icon`.
HWND ShownTooltip(HWND icon) {
  const DWORD tray = [&] {
    DWORD process = 0;
    GetWindowThreadProcessId(icon, &process);
    return process;
  }();
  for (const HWND window : test::TopLevelWindows(tray)) {
    if (test::ClassNameOf(window) == L"tooltips_class32" && IsWindowVisible(window) != FALSE) {
      return window;
    }
  }
  return nullptr;
}

// The tooltip as a person reads it: the mouse leaves the icon until no tooltip
// shows, comes back onto it, and the tooltip that then shows is read. Empty when
// none showed in time.
std::wstring HoverTip(HWND icon) {
  const POINT away{600, 600};
  MoveMouseTo(away);
  if (!test::WaitUntil([&] { return ShownTooltip(icon) == nullptr; })) {
    return L"(the tooltip stayed up with the mouse away)";
  }
  MoveMouseTo(CentreOf(icon));
  HWND tip = nullptr;
  if (!test::WaitUntil([&] { return (tip = ShownTooltip(icon)) != nullptr; })) {
    return L"(no tooltip showed)";
  }
  wchar_t text[256] = {};
  SendMessageW(tip, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// Waits for the tooltip to read `expected` (it follows the program's state a
// moment later); returns what it read last.
std::wstring WaitForTip(HWND icon, const std::wstring& expected) {
  std::wstring read;
  test::WaitUntil([&] { return (read = HoverTip(icon)) == expected; }, 20s);
  return read;
}

// The menu the program shows (a popup menu window of its process), or nullptr.
HWND ShownMenu(DWORD process) {
  for (const HWND window : test::TopLevelWindows(process)) {
    if (test::ClassNameOf(window) == L"#32768" && IsWindowVisible(window) != FALSE) {
      return window;
    }
  }
  return nullptr;
}

// Opens the icon's menu with a right click, then chooses with the keys: `step`
// (Down: the first item, 启用 or 停用; Up: the last, 退出), then Enter.
void ChooseFromMenu(test::App& app, HWND icon, WORD step) {
  RightClickAt(CentreOf(icon));
  ASSERT_TRUE(test::WaitUntil([&] { return ShownMenu(app.Proc().Id()) != nullptr; })) << "no menu";
  ASSERT_TRUE(test::WaitUntil([&] { return GetForegroundWindow() == app.MainWindow(); }))
      << "the menu's window is not in front, so keys would not reach the menu";
  test::PressKey(step);
  test::PressKey(VK_RETURN);
  ASSERT_TRUE(test::WaitUntil([&] { return ShownMenu(app.Proc().Id()) == nullptr; })) << "the menu stayed";
}

bool Live(const test::App& app) { return app.Enabled(IdButtonStop) && !app.Enabled(IdButtonStart); }

// What the shell sends after Win+B, the arrows to the icon and then a key: Windows
// lets the notification area be reached by keyboard; Wine's tray window does not,
// so the test sends the program what Windows' shell would (version 4: the event in
// the low word of lParam, the icon's id in the high word, the anchor point in wParam).
void SendFromTheKeyboard(HWND window, HWND icon, UINT event) {
  const POINT at = CentreOf(icon);
  PostMessageW(window, kTrayMessage, MAKEWPARAM(at.x, at.y), MAKELPARAM(event, kIconId));
}

class NotifyIcon : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitForNoIcon()) << "an icon of another program is in the tray";
    ASSERT_NE(app_.Start(), nullptr) << "main window did not appear";
    app_.SyncPosted();
    // F1 and F3 ticked, F2 not.
    const wchar_t* const texts[] = {L"一 one", L"二 two", L"三 three"};
    for (int k = 1; k <= 3; ++k) {
      app_.SetText(IdEdit1 + k - 1, texts[k - 1]);
      app_.SetChecked(IdCheckBox1 + k - 1, k != 2);
    }
    icon_ = WaitForTheIcon();
    ASSERT_NE(icon_, nullptr) << "no icon in the notification area";
  }
  void TearDown() override { MoveMouseTo({600, 600}); }

  test::App app_;
  HWND icon_ = nullptr;
};

TEST_F(NotifyIcon, AClickBringsTheMinimisedWindowForwardRestored) {
  hk::Notepad notepad;
  KeepOffTheTray(notepad.Window());
  ASSERT_TRUE(notepad.Activate());
  ShowWindow(app_.MainWindow(), SW_MINIMIZE);
  ASSERT_TRUE(test::WaitUntil([&] { return IsIconic(app_.MainWindow()) != FALSE; }));
  MoveMouseTo(CentreOf(icon_));
  test::ClickAt(CentreOf(icon_));
  EXPECT_TRUE(test::WaitUntil([&] {
    return IsIconic(app_.MainWindow()) == FALSE && GetForegroundWindow() == app_.MainWindow();
  })) << "the window did not come forward";
  // Still on the taskbar, as it was.
  EXPECT_NE(GetWindowLongW(app_.MainWindow(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
}

TEST_F(NotifyIcon, EnterOnTheIconFromTheKeyboardBringsTheWindowForward) {
  hk::Notepad notepad;
  KeepOffTheTray(notepad.Window());
  ASSERT_TRUE(notepad.Activate());
  ShowWindow(app_.MainWindow(), SW_MINIMIZE);
  ASSERT_TRUE(test::WaitUntil([&] { return IsIconic(app_.MainWindow()) != FALSE; }));
  SendFromTheKeyboard(app_.MainWindow(), icon_, NIN_KEYSELECT);
  EXPECT_TRUE(test::WaitUntil([&] {
    return IsIconic(app_.MainWindow()) == FALSE && GetForegroundWindow() == app_.MainWindow();
  })) << "the window did not come forward";
}

// 启用 from the menu makes the ticked keys paste; 停用 from the menu frees them;
// the tooltip says which keys are live.
TEST_F(NotifyIcon, StartAndStopFromTheMenuTakeAndFreeTheTickedKeys) {
  EXPECT_EQ(WaitForTip(icon_, L"墨鸢贴：未启用"), L"墨鸢贴：未启用");
  ChooseFromMenu(app_, icon_, VK_DOWN);
  ASSERT_TRUE(test::WaitUntil([&] { return Live(app_); })) << "启用 from the menu did not start";
  EXPECT_EQ(WaitForTip(icon_, L"墨鸢贴：已启用 F1、F3"), L"墨鸢贴：已启用 F1、F3");

  hk::Notepad notepad;
  KeepOffTheTray(notepad.Window());
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(3));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"三 three"; })) << "F3 did not paste";
  EXPECT_TRUE(hk::KeyIsTaken(SlotKey(1)));
  EXPECT_FALSE(hk::KeyIsTaken(SlotKey(2))) << "F2 is not ticked";

  ChooseFromMenu(app_, icon_, VK_DOWN);
  ASSERT_TRUE(test::WaitUntil([&] { return !Live(app_); })) << "停用 from the menu did not stop";
  // The buttons change before the keys are let go, in the same handler.
  EXPECT_TRUE(test::WaitUntil([] { return !hk::KeyIsTaken(SlotKey(1)) && !hk::KeyIsTaken(SlotKey(3)); }))
      << "停用 from the menu did not free the keys";
  EXPECT_EQ(WaitForTip(icon_, L"墨鸢贴：未启用"), L"墨鸢贴：未启用");
}

// The menu opened from the keyboard (the menu key on the icon) is chosen from
// with the keys alike.
TEST_F(NotifyIcon, TheMenuOpenedFromTheKeyboardStartsTheKeys) {
  SendFromTheKeyboard(app_.MainWindow(), icon_, WM_CONTEXTMENU);
  ASSERT_TRUE(test::WaitUntil([&] { return ShownMenu(app_.Proc().Id()) != nullptr; })) << "no menu";
  ASSERT_TRUE(test::WaitUntil([&] { return GetForegroundWindow() == app_.MainWindow(); }));
  test::PressKey(VK_DOWN);
  test::PressKey(VK_RETURN);
  EXPECT_TRUE(test::WaitUntil([&] { return Live(app_); })) << "启用 from the menu did not start";
}

TEST_F(NotifyIcon, ExitFromTheMenuEndsTheProgramWithCode0AndTakesTheIcon) {
  ChooseFromMenu(app_, icon_, VK_UP);
  EXPECT_EQ(app_.Proc().WaitForExit(10s), 0U);
  EXPECT_TRUE(WaitForNoIcon()) << "the icon stayed after 退出";
}

TEST_F(NotifyIcon, TheCloseBoxTakesTheIcon) {
  PostMessageW(app_.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(app_.Proc().WaitForExit(10s), 0U);
  EXPECT_TRUE(WaitForNoIcon()) << "the icon stayed after the close box";
}

TEST_F(NotifyIcon, TheExitButtonWhileLiveTakesTheIcon) {
  app_.Click(IdButtonStart);
  ASSERT_TRUE(test::WaitUntil([&] { return Live(app_); }));
  app_.Click(IdButton3);
  EXPECT_EQ(app_.Proc().WaitForExit(10s), 0U);
  EXPECT_TRUE(WaitForNoIcon()) << "the icon stayed after 退出";
}

TEST_F(NotifyIcon, ASecondStartAddsNoIcon) {
  test::Process second = app_.StartAnother();
  HWND box = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] { return (box = test::FindMessageBox(second.Id())) != nullptr; }))
      << "the second start showed no box";
  EXPECT_EQ(TrayIcons().size(), 1U);
  test::CloseMessageBox(box);
  EXPECT_EQ(second.WaitForExit(10s), 0U);
  EXPECT_EQ(TrayIcons().size(), 1U) << "the second start left or took an icon";
  EXPECT_EQ(WaitForTheIcon(), icon_);
}

// The shell's end takes every icon with it; once it runs again it announces
// itself with the TaskbarCreated message, and the icon must come back. Here the
// icon is taken from the tray as the shell's end would, and the message
// broadcast as a new shell does.
TEST_F(NotifyIcon, TheIconComesBackWhenTheShellStartsAgain) {
  app_.Click(IdButtonStart);
  ASSERT_TRUE(test::WaitUntil([&] { return Live(app_); }));
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = app_.MainWindow();
  data.uID = kIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_TRUE(WaitForNoIcon());
  SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  const HWND icon = WaitForTheIcon();
  ASSERT_NE(icon, nullptr) << "the icon did not come back";
  EXPECT_EQ(TrayIcons().size(), 1U);
  EXPECT_EQ(WaitForTip(icon, L"墨鸢贴：已启用 F1、F3"), L"墨鸢贴：已启用 F1、F3");

  // Announced again while the shell still has the icon: still one, and it still
  // follows the program.
  SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  app_.SyncPosted();
  EXPECT_EQ(TrayIcons().size(), 1U);
  app_.Click(IdButtonStop);
  ASSERT_TRUE(test::WaitUntil([&] { return !Live(app_); }));
  EXPECT_EQ(WaitForTip(icon, L"墨鸢贴：未启用"), L"墨鸢贴：未启用");
}

// A press that failed is told in the tooltip too, until the status bar clears.
TEST_F(NotifyIcon, TheTooltipTellsOfAFailedPressUntilTheStatusBarClears) {
  app_.Click(IdButtonStart);
  ASSERT_TRUE(test::WaitUntil([&] { return Live(app_); }));
  {
    const test::PasteTarget deaf(L"--no-paste");
    KeepOffTheTray(deaf.Window());
    ASSERT_TRUE(deaf.Activate());
    test::PressKey(SlotKey(1));
    ASSERT_TRUE(
        test::WaitUntil([&] { return app_.Text(IdStatusBar1) == L"F1 未能粘贴：当前窗口没有接收文字"; }, 15s))
        << testing::PrintToString(app_.Text(IdStatusBar1));
  }
  const std::wstring failed = L"墨鸢贴：已启用 F1、F3\nF1 未能粘贴：当前窗口没有接收文字";
  EXPECT_EQ(WaitForTip(icon_, failed), failed);

  // The pointer leaves the icon for a corner no window of the test covers, and the
  // tray has seen it go once the tooltip is down. Left on the icon, it lies under
  // notepad as notepad shows, and over the tray again once notepad is moved off
  // it: the tray's process then sets the keyboard's state afresh from the X
  // display's, where no key is down (Wine does so whenever the pointer enters one
  // of its windows). Coming between the program's Ctrl and V, a moment later on a
  // busy machine, that let go of the Ctrl, and notepad typed "v".
  const POINT corner{GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5};
  MoveMouseTo(corner);
  ASSERT_TRUE(test::WaitUntil([&] { return ShownTooltip(icon_) == nullptr; })) << "the tooltip stayed up";

  // The next paste gets through: the status bar clears, and so does the tooltip.
  hk::Notepad notepad;
  KeepOffTheTray(notepad.Window());
  ASSERT_TRUE(notepad.Activate());
  ASSERT_EQ(WindowFromPoint(corner), GetDesktopWindow()) << "a window lies under the pointer";
  test::PressKey(SlotKey(3));
  ASSERT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"三 three"; }, 10s))
      << testing::PrintToString(notepad.Text()) << ", status bar "
      << testing::PrintToString(app_.Text(IdStatusBar1));
  EXPECT_EQ(WaitForTip(icon_, L"墨鸢贴：已启用 F1、F3"), L"墨鸢贴：已启用 F1、F3");
}

// What a person sees: the icon is the program's picture while the keys are live,
// and while they are stopped a picture that differs in shape, not only in
// colour: greyed, with a dark mark in its lower right quarter.
struct TIconLook {
  test::Picture picture;   // the icon's area of the tray
  int colourful = 0;       // pixels of strong colour
  int darkLowerRight = 0;  // near-black pixels in the lower right quarter
};

TIconLook LookAt(HWND icon, const std::string& name) {
  RECT rect{};
  GetWindowRect(icon, &rect);
  TIconLook look{test::CaptureWhenStill(rect)};
  test::SaveForAPerson(look.picture, name);
  const test::Picture& p = look.picture;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.At(x, y);
      const int r = static_cast<int>((c >> 16) & 0xFF);
      const int g = static_cast<int>((c >> 8) & 0xFF);
      const int b = static_cast<int>(c & 0xFF);
      look.colourful += static_cast<int>(std::max({r, g, b}) - std::min({r, g, b}) > 40);
      look.darkLowerRight +=
          static_cast<int>(x >= p.width / 2 && y >= p.height / 2 && std::max({r, g, b}) < 60);
    }
  }
  return look;
}

TEST_F(NotifyIcon, LiveAndStoppedLookDifferentAtAGlance) {
  const TIconLook stopped = LookAt(icon_, "tray-icon-stopped");
  ASSERT_GT(stopped.picture.width, 0) << "the tray did not hold still";
  app_.Click(IdButtonStart);
  ASSERT_TRUE(test::WaitUntil([&] { return Live(app_); }));
  TIconLook live;
  ASSERT_TRUE(test::WaitUntil([&] {
    live = LookAt(icon_, "tray-icon-live");
    return live.picture.width > 0 && live.picture != stopped.picture;
  })) << "the icon did not change";

  const int side = GetSystemMetrics(SM_CXSMICON);
  // The kite's red and the paper while live; none of it while stopped.
  EXPECT_GT(live.colourful, side * 2) << "the live icon is not the program's coloured picture";
  EXPECT_EQ(stopped.colourful, 0) << "the stopped icon is not greyed";
  // The pause mark: a dark disc in the lower right quarter, a fifth of the icon or more.
  EXPECT_GT(stopped.darkLowerRight, side * side / 10) << "the stopped icon has no mark";
  EXPECT_LT(live.darkLowerRight, stopped.darkLowerRight / 3) << "the live icon has the mark too";

  app_.Click(IdButtonStop);
  ASSERT_TRUE(test::WaitUntil([&] { return !Live(app_); }));
  // Wine's tray draws a new icon over the old one without clearing it first, so
  // the half-transparent rim keeps a trace of the live picture: the opaque part
  // must be the stopped one's again.
  EXPECT_TRUE(test::WaitUntil([&] {
    const TIconLook again = LookAt(icon_, "tray-icon-stopped-again");
    return again.colourful == 0 && again.darkLowerRight >= stopped.darkLowerRight;
  })) << "停用 did not bring the stopped picture back";
}

}  // namespace
