// The switches a shortcut can start the program with: /live, /min, the show
// command of a shortcut's "Run: Minimised", and what is not understood.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HotKeyTestSupport.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"
#include "shell/Publisher.h"

namespace {

using hk::SlotKey;

// A settings file as the program saves it: UTF-16LE with its byte order mark.
std::string SettingsBytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return bytes;
}

// Texts on F2, F4 and F7; F2 and F4 ticked.
const std::wstring kTwoTicked =
    L"[参数]\r\nF2=二 two\r\nF4=四 four\r\nF7=七 seven\r\nCF2=1\r\nCF4=1\r\nCF7=0\r\n";

std::vector<int> TakenSlots() {
  std::vector<int> taken;
  for (int k = 1; k <= 10; ++k) {
    if (hk::KeyIsTaken(SlotKey(k))) {
      taken.push_back(k);
    }
  }
  return taken;
}

// The state 启用 leaves: the rows locked, 启用 off and 停用 on.
bool Live(const test::App& app) {
  return !app.Enabled(IdGroupBox1) && !app.Enabled(IdButtonStart) && app.Enabled(IdButtonStop);
}
bool Idle(const test::App& app) {
  return app.Enabled(IdGroupBox1) && app.Enabled(IdButtonStart) && !app.Enabled(IdButtonStop);
}

std::wstring StatusText(const test::App& app) { return test::WindowText(app.Control(IdStatusBar1)); }
const std::wstring kPublisherStatus = std::wstring(PublisherName) + L' ' + PublisherHost;

// Starts `app` with `arguments` and waits until the start has run its course: the
// window is up and what the start posted to itself (the click of /live) is handled.
HWND StartAndSettle(test::App& app, const std::wstring& arguments, std::optional<WORD> show = std::nullopt) {
  const HWND window = app.Start(arguments, show);
  if (window != nullptr) {
    app.SyncPosted();
  }
  return window;
}

struct ShowCase {
  const char* name;
  const wchar_t* arguments;
  std::optional<WORD> show;  // the shortcut's "Run:" setting, as STARTUPINFO gives it
  bool minimised;
  bool live;
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

const ShowCase kShowCases[] = {
    {"NoSwitch", L"", std::nullopt, false, false},
    {"Live", L"/live", std::nullopt, false, true},
    {"LiveAsDashInCapitals", L"-LIVE", std::nullopt, false, true},
    {"Min", L"/min", std::nullopt, true, false},
    {"MinAndLiveInAnyOrderAndCase", L"-Min /Live", std::nullopt, true, true},
    {"ShortcutRunMinimised", L"", SW_SHOWMINNOACTIVE, true, false},
    {"ShortcutRunMinimisedWithLive", L"/live", SW_SHOWMINNOACTIVE, true, true},
    {"ShortcutShowMinimised", L"", SW_SHOWMINIMIZED, true, false},
    // The window has a fixed size: a maximised start shows it as it is.
    {"ShortcutRunMaximisedShowsItNormal", L"", SW_SHOWMAXIMIZED, false, false},
    {"ShortcutRunNormal", L"/live", SW_SHOWNORMAL, false, true},
};

class StartShows : public testing::TestWithParam<ShowCase> {};

TEST_P(StartShows, TheWindowAsAskedWithTheTickedKeysLiveOnlyWithLive) {
  const ShowCase& c = GetParam();
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), SettingsBytes(kTwoTicked));
  const std::string saved = test::ReadFileBytes(app.SettingsPath());
  const HWND window = StartAndSettle(app, c.arguments, c.show);
  ASSERT_NE(window, nullptr) << "main window did not appear";

  EXPECT_EQ(IsIconic(window) != FALSE, c.minimised) << "minimised";
  // /min and a shortcut's "Run: Minimised" leave the foreground where it was; a
  // start that asks for SW_SHOWMINIMIZED gets it as asked, activated.
  if (c.minimised && c.show != SW_SHOWMINIMIZED) {
    EXPECT_NE(GetForegroundWindow(), window) << "a minimised start took the foreground";
  }
  EXPECT_EQ(IsZoomed(window), FALSE) << "maximised";
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box appeared";
  // The settings were read either way.
  EXPECT_EQ(app.Text(IdEdit1 + 1), L"二 two");
  EXPECT_TRUE(app.Checked(IdCheckBox1 + 3));
  if (c.live) {
    EXPECT_TRUE(Live(app)) << "the rows are not locked";
    EXPECT_EQ(TakenSlots(), (std::vector<int>{2, 4}));
  } else {
    EXPECT_TRUE(Idle(app)) << "started without being asked";
    EXPECT_EQ(TakenSlots(), std::vector<int>{});
  }
  EXPECT_EQ(StatusText(app), kPublisherStatus);
  EXPECT_EQ(test::ReadFileBytes(app.SettingsPath()), saved) << "the settings file changed";

  // A minimised window comes back as it was laid out.
  if (c.minimised) {
    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(test::WaitUntil([&] { return IsIconic(window) == FALSE; }));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 423);
    EXPECT_EQ(client.bottom, 278);
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, StartShows, testing::ValuesIn(kShowCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The whole road, without a click: the program starts with /live, and a key
// pressed in another program pastes there.
class LiveStart : public testing::TestWithParam<const wchar_t*> {};

TEST_P(LiveStart, PastesIntoNotepadWithoutAClickAndTheRowsAreLocked) {
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), SettingsBytes(kTwoTicked));
  ASSERT_NE(StartAndSettle(app, GetParam()), nullptr) << "main window did not appear";
  EXPECT_TRUE(Live(app)) << "the rows are not locked";

  hk::Notepad notepad;
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(4));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"四 four"; })) << "F4 did not paste";
  test::PressKey(SlotKey(2));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"四 four二 two"; })) << "F2 did not paste";
}

INSTANTIATE_TEST_SUITE_P(Switches, LiveStart, testing::Values(L"/live", L"/live /min"),
                         [](const auto& param) {
                           return param.index == 0 ? std::string("Live") : std::string("LiveMinimised");
                         });

TEST(LiveStartWithAKeyTaken, TheStatusBarNamesItAndTheOtherKeysWork) {
  const hk::HotKeyHold other(SlotKey(2));
  ASSERT_TRUE(other.Held());
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), SettingsBytes(kTwoTicked));
  ASSERT_NE(StartAndSettle(app, L"/live"), nullptr) << "main window did not appear";
  EXPECT_TRUE(Live(app));
  EXPECT_EQ(StatusText(app), L"以下按键已被其他程序占用，未启用：F2");
  EXPECT_TRUE(hk::KeyIsTaken(SlotKey(4)));
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box appeared";

  hk::Notepad notepad;
  ASSERT_TRUE(notepad.Activate());
  test::PressKey(SlotKey(4));
  EXPECT_TRUE(test::WaitUntil([&] { return notepad.Text() == L"四 four"; })) << "F4 did not paste";
}

TEST(LiveStartWithNothingTicked, TakesNoKeyAndSaysNothing) {
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), SettingsBytes(L"[参数]\r\nF1=一 one\r\nF3=三 three\r\nCF1=0\r\n"));
  ASSERT_NE(StartAndSettle(app, L"/live"), nullptr) << "main window did not appear";
  // As after a click on 启用 with nothing ticked: started, with no key taken.
  EXPECT_TRUE(Live(app));
  EXPECT_EQ(TakenSlots(), std::vector<int>{});
  EXPECT_EQ(StatusText(app), kPublisherStatus);
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box appeared";
}

struct NotUnderstoodCase {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* named;  // how the box names what it did not understand
  bool live;
};
void PrintTo(const NotUnderstoodCase& c, std::ostream* os) { *os << c.name; }

const NotUnderstoodCase kNotUnderstood[] = {
    {"UnknownSwitch", L"/start", L"“/start”", false},
    {"DoubleDash", L"--live", L"“--live”", false},
    {"StrayArgumentsBesideKnownSwitches", L"/live extra /liv", L"“extra”、“/liv”", true},
    // A file dropped on the program's icon arrives as its quoted path.
    {"DroppedFile", L"\"C:\\my notes\\list.txt\"", L"“C:\\my notes\\list.txt”", false},
};

class NotUnderstood : public testing::TestWithParam<NotUnderstoodCase> {};

TEST_P(NotUnderstood, TheBoxNamesItAndListsTheSwitchesThenTheStartGoesOnWithoutIt) {
  const NotUnderstoodCase& c = GetParam();
  test::App app;
  test::WriteFileBytes(app.SettingsPath(), SettingsBytes(kTwoTicked));
  const std::string saved = test::ReadFileBytes(app.SettingsPath());
  app.Launch(c.arguments);
  const HWND box = app.WaitForMessageBox();
  ASSERT_NE(box, nullptr) << "no box";
  const std::wstring text = test::MessageBoxText(box);
  EXPECT_NE(text.find(std::wstring(L"无法识别的启动参数：") + c.named + L"\n"), std::wstring::npos)
      << testing::PrintToString(text);
  EXPECT_NE(text.find(L"\n/live："), std::wstring::npos) << "does not list /live";
  EXPECT_NE(text.find(L"\n/min："), std::wstring::npos) << "does not list /min";
  EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
  // The box comes first; the window follows once it is closed.
  EXPECT_EQ(test::FindWindowOf(app.Proc().Id(), L"墨鸢贴", std::chrono::milliseconds(0)), nullptr)
      << "the window came before the box";

  test::CloseMessageBox(box);
  ASSERT_NE(app.WaitForMainWindow(), nullptr) << "main window did not appear after the box";
  app.SyncPosted();
  EXPECT_EQ(IsIconic(app.MainWindow()), FALSE);
  EXPECT_EQ(app.Text(IdEdit1 + 1), L"二 two");
  EXPECT_EQ(c.live ? Live(app) : Idle(app), true);
  EXPECT_EQ(TakenSlots(), c.live ? (std::vector<int>{2, 4}) : std::vector<int>{});
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a second box";
  EXPECT_EQ(test::ReadFileBytes(app.SettingsPath()), saved) << "the settings file changed";
}

INSTANTIATE_TEST_SUITE_P(Switches, NotUnderstood, testing::ValuesIn(kNotUnderstood),
                         [](const auto& param) { return std::string(param.param.name); });

struct SecondStartCase {
  const char* name;
  const wchar_t* first;
  bool firstLive;
  const wchar_t* second;
};
void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.name; }

const SecondStartCase kSecondStarts[] = {
    {"LiveWhileOneRunsIdle", L"", false, L"/live"},
    {"LiveMinAndUnknownWhileOneRunsLive", L"/live", true, L"/live /min /bogus"},
};

class SecondStart : public testing::TestWithParam<SecondStartCase> {};

TEST_P(SecondStart, SaysAlreadyRunningAndLeavesTheRunningCopyAsItWas) {
  const SecondStartCase& c = GetParam();
  test::App first;
  test::WriteFileBytes(first.SettingsPath(), SettingsBytes(kTwoTicked));
  ASSERT_NE(StartAndSettle(first, c.first), nullptr) << "main window did not appear";
  const bool wasLive = Live(first);
  ASSERT_EQ(wasLive, c.firstLive);
  const std::vector<int> taken = TakenSlots();
  const std::wstring status = StatusText(first);

  test::Process second = first.StartAnother(c.second);
  HWND box = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] { return (box = test::FindMessageBox(second.Id())) != nullptr; }));
  EXPECT_EQ(test::MessageBoxText(box), L"程序已经运行");
  test::CloseMessageBox(box);
  EXPECT_EQ(second.WaitForExit(), 0u);

  first.SyncPosted();
  EXPECT_EQ(Live(first), wasLive);
  EXPECT_EQ(IsIconic(first.MainWindow()), FALSE);
  EXPECT_EQ(TakenSlots(), taken);
  EXPECT_EQ(StatusText(first), status);
  EXPECT_EQ(test::FindMessageBox(first.Proc().Id()), nullptr) << "the running copy shows a box";
}

INSTANTIATE_TEST_SUITE_P(Switches, SecondStart, testing::ValuesIn(kSecondStarts),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
