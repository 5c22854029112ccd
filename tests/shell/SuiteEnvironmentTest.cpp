// The system the suite runs on is the one its preset names: the 32-bit suite as
// on a Chinese Windows (ANSI code page 936, Chinese system texts), the 64-bit one
// as on an English Windows (1252). Wine takes both from the Unix locale.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

TEST(SuiteEnvironment, WineGivesTheAnsiCodePageTheSuiteAsksFor) {
  ASSERT_NE(test::SuiteCodePage(), 0U) << "MOYUAN_TEST_CODE_PAGE is not set: the tests run through the "
                                          "build's wine-run.sh, which sets it with the suite's locale";
  EXPECT_EQ(GetACP(), test::SuiteCodePage());
}

// The program's own boxes carry the system's button texts: a Chinese user's OK
// button reads 确定.
TEST(SuiteEnvironment, TheProgramsMessageBoxHasTheSystemsButtonTexts) {
  test::App app;
  ASSERT_NE(app.Start(), nullptr);
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::WindowText(GetDlgItem(box, IDOK)), GetACP() == 936 ? L"确定" : L"OK");
  test::CloseMessageBox(box);
  EXPECT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
}

}  // namespace
