// The error box for an exception that escapes an event handler.
#include <gtest/gtest.h>

#include "DrawnPicture.h"
#include "TestSupport.h"
#include "forms/Exception.h"

namespace {

// One message and the text expected for it; where the two are equal, no full stop may be added.
struct FullStopCase {
  const wchar_t* message;
  const wchar_t* shown;
};

// The last character decides, by its code compared with '.' (0x2E): '/' (0x2F), letters and 文 get
// a stop, while '-' (0x2D), '!' (0x21), a space (0x20) and '.' itself do not. An empty message has
// no last character and stays empty.
TEST(ExceptionBoxText, AddsFullStopOnlyAfterCharactersAboveIt) {
  const FullStopCase cases[] = {
      {L"Unable to write", L"Unable to write."},
      {L"Ends with a stop.", L"Ends with a stop."},
      {L"Bang!", L"Bang!"},     // '!' sorts below '.'
      {L"Dash-", L"Dash-"},     // '-' is just below '.'
      {L"Slash/", L"Slash/."},  // '/' is just above '.'
      {L"trailing space ", L"trailing space "},
      {L"中文", L"中文."},
      {L"", L""},
  };
  for (const auto& c : cases) {
    // PrintToString is needed because a narrow stream cannot print wide text.
    EXPECT_EQ(forms::ExceptionBoxText(c.message), c.shown)
        << "message: " << testing::PrintToString(std::wstring(c.message));
  }
}

// `button` is a control id in FormsDemo: 1001 throws a forms::Exception, 1002 a
// std::runtime_error.
struct ThrowCase {
  const char* name;
  int button;
  const wchar_t* message;
  const wchar_t* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ThrowCase.
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class ExceptionBox : public testing::TestWithParam<ThrowCase> {};

TEST_P(ExceptionBox, HandlerExceptionShowsErrorBoxAndProgramKeepsRunning) {
  const ThrowCase c = GetParam();
  test::Process demo(test::BinDir() + L"\\FormsDemo.exe", std::wstring(L"\"") + c.message + L"\"");
  const HWND window = test::FindWindowOf(demo.Id(), L"FormsDemo");
  ASSERT_NE(window, nullptr);

  for (int round = 1; round <= 2; ++round) {
    SendNotifyMessageW(GetDlgItem(window, c.button), BM_CLICK, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(test::WaitUntil([&] { return (box = test::FindMessageBox(demo.Id())) != nullptr; }));
    EXPECT_EQ(test::MessageBoxText(box), c.shown);
    EXPECT_EQ(test::WindowText(box), L"FormsDemo");
    EXPECT_TRUE(test::MessageBoxShowsIcon(box));
    if (round == 1) {
      EXPECT_EQ(test::DrawnMessageBoxProblems(box, std::string("ExceptionBox-") + c.name), "");
    }
    test::CloseMessageBox(box);
    ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(demo.Id()) == nullptr; }));
    EXPECT_TRUE(demo.Running());
    EXPECT_EQ(test::WindowText(GetDlgItem(window, 1003)), std::to_wstring(round));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ExceptionBox,
    testing::Values(
        ThrowCase{"PlainMessage", 1001, L"Unable to write to C:\\x.ini", L"Unable to write to C:\\x.ini."},
        ThrowCase{"EndsWithFullStop", 1001, L"Already a sentence.", L"Already a sentence."},
        ThrowCase{"EndsBelowFullStop", 1001, L"Stop!", L"Stop!"},
        ThrowCase{"StandardException", 1002, L"标准异常", L"标准异常."},
        // The program's own words end as written, whatever their last character.
        ThrowCase{"UserMessage", 1004, L"配置文件没有保存。", L"配置文件没有保存。"},
        ThrowCase{"UserMessageEndingInALetter", 1004, L"未能创建窗口中的控件 Edit1",
                  L"未能创建窗口中的控件 Edit1"},
        ThrowCase{"OutOfMemory", 1005, L"", L"内存不足，刚才的操作没有完成。请关闭一些程序后再试。"},
        ThrowCase{"UnknownException", 1006, L"",
                  L"发生了未知错误，刚才的操作没有完成。如果再次出现，请重新启动程序。"}),
    [](const testing::TestParamInfo<ThrowCase>& param) { return std::string(param.param.name); });

}  // namespace
