// Only one instance runs in a logon session.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

TEST(SingleInstance, SecondStartReportsAlreadyRunningAndExitsWithZero) {
  test::App first;
  ASSERT_NE(first.Start(), nullptr);

  // A second copy in another folder counts as the same program.
  test::App other;
  test::Process second = other.StartAnother();
  HWND box = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] { return (box = test::FindMessageBox(second.Id())) != nullptr; }));
  EXPECT_EQ(test::MessageBoxText(box), L"程序已经运行");
  // The box comes before the title is set, so it carries the default title.
  EXPECT_EQ(test::WindowText(box), L"Moyuan");
  EXPECT_FALSE(test::MessageBoxShowsIcon(box));
  // The second process shows nothing but the box.
  for (HWND hwnd : test::TopLevelWindows(second.Id())) {
    EXPECT_TRUE(hwnd == box || IsWindowVisible(hwnd) == FALSE) << "second instance shows a window";
  }
  EXPECT_TRUE(second.Running()) << "ended before the box was closed";

  test::CloseMessageBox(box);
  EXPECT_EQ(second.WaitForExit(), 0u);
  EXPECT_FALSE(test::FileExists(other.SettingsPath())) << "second instance touched its settings";

  // The first instance is untouched.
  EXPECT_TRUE(first.Proc().Running());
  EXPECT_NE(IsWindowVisible(first.MainWindow()), FALSE);
  EXPECT_TRUE(first.Enabled(IdButtonStart));
}

TEST(SingleInstance, StartAfterTheFirstHasEndedRunsNormally) {
  test::App app;
  ASSERT_NE(app.Start(), nullptr);
  app.Click(IdButton3);
  ASSERT_EQ(app.Proc().WaitForExit(), 0u);

  ASSERT_NE(app.Start(), nullptr) << "the mutex of the ended instance blocks a new start";
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr);
}

}  // namespace
