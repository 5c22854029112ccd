// The window on screens of other than 96 dpi: the client area, every control and
// the font scale with the dpi, at start-up and when the window is told the dpi
// changed (a move to another monitor).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Keyboard.h"
#include "ScreenDpi.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;

struct LayoutRow {
  const char* name;
  int id;
  bool inGroup;
  RECT bounds;  // left, top, right, bottom at 96 dpi, in the parent's client area
};

constexpr SIZE kClient96{423, 278};

// The layout at 96 dpi: every control of the window, the hidden ones included.
std::vector<LayoutRow> Layout() {
  std::vector<LayoutRow> rows{{"GroupBox1", IdGroupBox1, false, {0, 0, 423, 193}}};
  for (int k = 0; k < 10; ++k) {
    const int column = k / 5;
    const int row = k % 5;
    const int checkLeft = column == 0 ? 16 : 232;
    const int checkWidth = k == 0 ? 41 : 97;
    const int editLeft = column == 0 ? 56 : 272;
    rows.push_back({"CheckBox",
                    IdCheckBox1 + k,
                    true,
                    {checkLeft, 24 + 32 * row, checkLeft + checkWidth, 24 + 32 * row + 17}});
    rows.push_back(
        {"Edit", IdEdit1 + k, true, {editLeft, 22 + 32 * row, editLeft + 121, 22 + 32 * row + 21}});
  }
  rows.insert(rows.end(), {
                              {"CheckBoxAll", IdCheckBoxAll, false, {16, 199, 305, 216}},
                              {"ButtonStop", IdButtonStop, false, {178, 225, 253, 250}},
                              {"Button2", IdButton2, false, {259, 225, 334, 250}},
                              {"Button3", IdButton3, false, {340, 225, 415, 250}},
                              {"ButtonStart", IdButtonStart, false, {97, 225, 172, 250}},
                              {"保存配置", Id保存配置, false, {16, 225, 91, 250}},
                              {"读取配置", Id读取配置, false, {340, 194, 415, 219}},
                              {"StatusBar1", IdStatusBar1, false, {0, 259, 423, 278}},
                              {"Edit_ver", IdEditVer, false, {16, 247, 137, 268}},
                          });
  return rows;
}

RECT BoundsInParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE ClientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right, r.bottom};
}

// Checks the client area and every control against the layout scaled by dpi / 96,
// allowing `slack` pixels for rounding.
void ExpectLayoutAt(const test::App& app, int dpi, int slack) {
  const auto scaled = [dpi](LONG v) { return std::lround(v * dpi / 96.0); };
  const SIZE client = ClientSize(app.MainWindow());
  EXPECT_NEAR(client.cx, scaled(kClient96.cx), slack) << "client width";
  EXPECT_NEAR(client.cy, scaled(kClient96.cy), slack) << "client height";
  for (const LayoutRow& row : Layout()) {
    SCOPED_TRACE(row.name + std::to_string(row.id));
    const HWND control = app.Control(row.id);
    ASSERT_NE(control, nullptr);
    const RECT r = BoundsInParent(control);
    EXPECT_NEAR(r.left, scaled(row.bounds.left), slack);
    EXPECT_NEAR(r.top, scaled(row.bounds.top), slack);
    EXPECT_NEAR(r.right, scaled(row.bounds.right), slack);
    EXPECT_NEAR(r.bottom, scaled(row.bounds.bottom), slack);
  }
}

TEST(Scaling, At144DpiTheClientAreaAndEveryControlAreOneAndAHalfTimesTheLayout) {
  test::App app;
  {
    const test::ScreenDpiSetting dpi(144);
    ASSERT_NE(app.Start(), nullptr) << "main window did not appear";
  }
  ExpectLayoutAt(app, 144, 1);
}

TEST(Scaling, TheRunningProgramIsPerMonitorDpiAware) {
  // Declared by the headers only for Windows 10 targets.
  using WindowContext = HANDLE(WINAPI*)(HWND);
  using AwarenessOf = int(WINAPI*)(HANDLE);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto windowContext = reinterpret_cast<WindowContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  const auto awarenessOf = reinterpret_cast<AwarenessOf>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_NE(windowContext, nullptr);
  ASSERT_NE(awarenessOf, nullptr);
  test::App app;
  ASSERT_NE(app.Start(), nullptr) << "main window did not appear";
  // DPI_AWARENESS_PER_MONITOR_AWARE, which v2 is a form of (Wine does not tell v2 apart).
  EXPECT_EQ(awarenessOf(windowContext(app.MainWindow())), 2);
}

// WM_DPICHANGED as the system sends it: the new dpi in wParam and, in lParam, the
// address of the proposed window rectangle, which must lie in the program's memory.
class DpiChange : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(app.Start(), nullptr) << "main window did not appear"; }

  void SendDpiChanged(int dpi, const RECT& suggested) {
    void* remote =
        VirtualAllocEx(app.Proc().Handle(), nullptr, sizeof(RECT), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(WriteProcessMemory(app.Proc().Handle(), remote, &suggested, sizeof(suggested), nullptr));
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(app.MainWindow(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                  reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 5000, &result),
              0)
        << "no answer";
    VirtualFreeEx(app.Proc().Handle(), remote, 0, MEM_RELEASE);
  }

  // The rectangle the system proposes: the same frame around the scaled client
  // area, at the window's present top-left corner.
  [[nodiscard]] RECT SuggestedRect(int dpi) const {
    RECT window{};
    GetWindowRect(app.MainWindow(), &window);
    const SIZE client = ClientSize(app.MainWindow());
    const LONG frameX = window.right - window.left - client.cx;
    const LONG frameY = window.bottom - window.top - client.cy;
    return {window.left, window.top, window.left + frameX + std::lround(kClient96.cx * dpi / 96.0),
            window.top + frameY + std::lround(kClient96.cy * dpi / 96.0)};
  }

  // Width in pixels of the dark marks a text box shows, as read from the screen.
  [[nodiscard]] int InkWidth(HWND control) const {
    RECT r{};
    GetWindowRect(control, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    int left = width;
    int right = -1;
    // Inside the 2-pixel sunken border only.
    for (int y = 3; y < height - 3; ++y) {
      for (int x = 3; x < width - 3; ++x) {
        const COLORREF c = GetPixel(memory, x, y);
        if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 96) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return right < left ? 0 : right - left + 1;
  }

  test::App app;
};

TEST_F(DpiChange, To144ScalesEveryControlAndTakesTheProposedRectangle) {
  const RECT suggested = SuggestedRect(144);
  SendDpiChanged(144, suggested);
  RECT window{};
  GetWindowRect(app.MainWindow(), &window);
  EXPECT_EQ(window.left, suggested.left);
  EXPECT_EQ(window.top, suggested.top);
  EXPECT_EQ(window.right, suggested.right);
  EXPECT_EQ(window.bottom, suggested.bottom);
  ExpectLayoutAt(app, 144, 1);
}

TEST_F(DpiChange, BackTo96RestoresTheLayoutTableExactly) {
  SendDpiChanged(144, SuggestedRect(144));
  SendDpiChanged(120, SuggestedRect(120));
  ExpectLayoutAt(app, 120, 1);
  SendDpiChanged(96, SuggestedRect(96));
  ExpectLayoutAt(app, 96, 0);
}

TEST_F(DpiChange, FontGrowsWithTheDpi) {
  const HWND edit = app.Control(IdEdit1);
  app.SetText(IdEdit1, L"MMMMMMMM");
  ASSERT_TRUE(test::BringToFront(app.MainWindow()));
  int at96 = 0;
  ASSERT_TRUE(test::WaitUntil([&] { return (at96 = InkWidth(edit)) > 0; })) << "no text to be seen";
  SendDpiChanged(144, SuggestedRect(144));
  // Larger text for a larger box: about half as wide again. Hinting rounds each
  // letter's width to whole pixels, differently at each size (measured: 70 and 116).
  int at144 = 0;
  EXPECT_TRUE(test::WaitUntil([&] {
    at144 = InkWidth(edit);
    return at144 * 10 >= at96 * 13 && at144 * 10 <= at96 * 18;
  })) << "text "
      << at96 << " px wide at 96 dpi, " << at144 << " px at 144 dpi";
}

}  // namespace
