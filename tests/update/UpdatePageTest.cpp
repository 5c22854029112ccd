// The update button: the address it hands to the system's browser launcher, in
// both hot-key states, and that the click leaves the program as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "shell/ControlIds.h"
#include "shell/Publisher.h"

namespace {

using namespace std::chrono_literals;

// Wine's own conversion of a Unix path to one of its drive paths.
using ToDosPath = WCHAR*(CDECL*)(LPCSTR);

template <class Function>
Function WineExport(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring DosPathOf(const std::string& unixPath) {
  const auto convert = WineExport<ToDosPath>("wine_get_dos_file_name");
  if (convert == nullptr) {
    return {};
  }
  WCHAR* dosPath = convert(unixPath.c_str());
  if (dosPath == nullptr) {
    return {};
  }
  std::wstring result(dosPath);
  HeapFree(GetProcessHeap(), 0, dosPath);
  return result;
}

std::string EnvironmentVariable(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name, value.data(), size));
  return value;
}

// Every control the user can see or the program reads, as the tests find them.
std::vector<int> AllControlIds() {
  std::vector<int> ids{IdGroupBox1};
  for (int k = 0; k < 10; ++k) {
    ids.push_back(IdCheckBox1 + k);
    ids.push_back(IdEdit1 + k);
  }
  ids.insert(ids.end(), {IdCheckBoxAll, IdButtonStop, IdButton2, IdButton3, IdButtonStart, Id保存配置,
                         Id读取配置, IdStatusBar1, IdEditVer});
  return ids;
}

struct ControlState {
  int id;
  std::wstring text;
  bool enabled;
  bool visible;
  bool checked;
  bool operator==(const ControlState&) const = default;
};

void PrintTo(const ControlState& s, std::ostream* os) {
  *os << "{id " << s.id << ", text " << testing::PrintToString(s.text) << ", enabled " << s.enabled
      << ", visible " << s.visible << ", checked " << s.checked << "}";
}

std::vector<ControlState> Snapshot(const test::App& app) {
  std::vector<ControlState> states;
  for (const int id : AllControlIds()) {
    const HWND hwnd = app.Control(id);
    states.push_back(
        {id, test::WindowText(hwnd), app.Enabled(id), IsWindowVisible(hwnd) != FALSE, app.Checked(id)});
  }
  return states;
}

// Moyuan.exe with the browser launcher caught: the address lands in a file of the
// test's own instead of in a browser.
class UpdatePage : public testing::Test {
 protected:
  void SetUp() override {
    // The stand-in runs with the Unix environment the test was started with (Wine
    // hands that, not the Windows one, down to winebrowser), so it writes into the
    // test's own folder, which the launcher names there.
    const std::string standin = EnvironmentVariable("MOYUAN_BROWSER_STANDIN");
    ASSERT_FALSE(standin.empty()) << "run through ctest, which puts the stand-in browser launcher on PATH";
    // Without the stand-in a click would open the real browser of whoever runs the
    // test, so refuse to click at all.
    ASSERT_TRUE(test::FileExists(DosPathOf(standin))) << standin;
    const std::string testDir = EnvironmentVariable("MOYUAN_TEST_DIR");
    ASSERT_FALSE(testDir.empty()) << "run through ctest, whose launcher gives the test a folder of its own";
    log_ = DosPathOf(testDir + "/opened-addresses.txt");
    ASSERT_FALSE(log_.empty()) << testDir;
    DeleteFileW(log_.c_str());
    ASSERT_NE(app.Start(), nullptr) << "main window did not appear";
  }

  // The addresses the launcher was given so far, one per line.
  [[nodiscard]] std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::string all = test::ReadFileBytes(log_);
    size_t start = 0;
    for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
      lines.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // Clicks the update button and waits for the launcher to receive one more address.
  std::string ClickUpdateAndCatchAddress() {
    const size_t before = Opened().size();
    app.Click(IdButton2);
    if (!test::WaitUntil([&] { return Opened().size() > before; }, 20s)) {
      return "(no address reached the browser launcher)";
    }
    return Opened().back();
  }

  std::wstring log_;
  test::App app;
};

std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<size_t>(size) - 1);
  return result;
}

const std::string kExpectedAddress = "https://" + Narrow(PublisherHost) + "/?qq=Moyuan1.0.20120309";

struct HotKeyState {
  const char* name;
  bool active;
};

void PrintTo(const HotKeyState& state, std::ostream* os) { *os << state.name; }

class UpdateButton : public UpdatePage, public testing::WithParamInterface<HotKeyState> {};

TEST_P(UpdateButton, OpensTheUpdatePageForThisVersionAndChangesNothing) {
  // Something of the user's in the window, so that a change would show.
  app.SetText(IdEdit1 + 2, L"片段 three");
  app.Click(IdCheckBox1 + 2);
  ASSERT_TRUE(test::WaitUntil([&] { return app.Checked(IdCheckBox1 + 2); }));
  if (GetParam().active) {
    app.Click(IdButtonStart);
    ASSERT_TRUE(test::WaitUntil([&] { return app.Enabled(IdButtonStop) && !app.Enabled(IdButtonStart); }))
        << "the start button did not make the hot keys active";
  }
  app.Sync();
  const std::vector<ControlState> before = Snapshot(app);
  const bool settingsExisted = test::FileExists(app.SettingsPath());
  const std::string settingsBefore = test::ReadFileBytes(app.SettingsPath());

  EXPECT_EQ(ClickUpdateAndCatchAddress(), kExpectedAddress);

  app.Sync();
  EXPECT_EQ(Snapshot(app), before);
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "the click showed a box";
  EXPECT_EQ(test::FileExists(app.SettingsPath()), settingsExisted) << "the click touched the settings file";
  EXPECT_EQ(test::ReadFileBytes(app.SettingsPath()), settingsBefore) << "the click touched the settings file";
  EXPECT_TRUE(app.Proc().Running());
  // The page is on the host the status bar names.
  EXPECT_NE(test::WindowText(app.Control(IdStatusBar1)).find(PublisherHost), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(States, UpdateButton,
                         testing::Values(HotKeyState{"Idle", false}, HotKeyState{"Active", true}),
                         [](const testing::TestParamInfo<HotKeyState>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(UpdatePage, AddressCarriesTheTextOfTheVersionBoxAsItIsAtTheClick) {
  app.SetText(IdEditVer, L"2.7.20300101");
  EXPECT_EQ(ClickUpdateAndCatchAddress(), "https://" + Narrow(PublisherHost) + "/?qq=Moyuan2.7.20300101");
}

TEST_F(UpdatePage, EveryClickOpensThePageAgain) {
  EXPECT_EQ(ClickUpdateAndCatchAddress(), kExpectedAddress);
  EXPECT_EQ(ClickUpdateAndCatchAddress(), kExpectedAddress);
  EXPECT_EQ(Opened().size(), 2u);
}

}  // namespace
