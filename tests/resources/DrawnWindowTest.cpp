// The window as a person sees it: captured from the screen after it has painted,
// at 96 and at 144 dpi, and judged by its pixels. Every caption must be drawn in
// real glyphs (not the empty boxes of a font without Chinese letters), every
// control must be drawn whole, apart from the others, and every caption must fit
// its control. On failure the capture is saved beside the tests (drawn-window/ in
// the build folder) for a person to look at. Both suites run it: the 64-bit one as
// on an English Windows (code page 1252: the Chinese letters come only through the
// font link of the prefix set-up), the 32-bit one as on a Chinese Windows (936:
// Wine's own choice of fonts and metrics for a Chinese system).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DrawnPicture.h"
#include "Keyboard.h"
#include "ScreenDpi.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using test::BackgroundOf;
using test::Cell;
using test::ColourDistance;
using test::GlyphCells;
using test::Ink;
using test::Picture;

// ---- the controls ------------------------------------------------------------

enum class Kind { CheckBox, PushButton, Edit, StatusBar, Container };

struct Control {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  int id = 0;
  Kind kind = Kind::Container;
  std::wstring text;
  RECT rect{};  // in the main window's client area
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::string NameOf(int id) {
  static const std::map<int, std::string> names{
      {IdGroupBox1, "GroupBox1"}, {IdCheckBoxAll, "CheckBoxAll"}, {IdButtonStop, "ButtonStop"},
      {IdButton2, "Button2"},     {IdButton3, "Button3"},         {IdButtonStart, "ButtonStart"},
      {Id保存配置, "保存配置"},   {Id读取配置, "读取配置"},       {IdStatusBar1, "StatusBar1"},
      {IdEditVer, "Edit_ver"},
  };
  if (const auto found = names.find(id); found != names.end()) {
    return found->second;
  }
  if (id >= IdCheckBox1 && id < IdCheckBox1 + 10) {
    return "CheckBox" + std::to_string(id - IdCheckBox1 + 1);
  }
  if (id >= IdEdit1 && id < IdEdit1 + 10) {
    return "Edit" + std::to_string(id - IdEdit1 + 1);
  }
  return "control " + std::to_string(id);
}

std::string Describe(const Control& control) {
  std::string name = NameOf(control.id);
  if (!control.text.empty()) {
    name += " \"" + Utf8(control.text) + "\"";
  }
  return name;
}

std::string Describe(const RECT& r) {
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return out.str();
}

Kind KindOf(HWND hwnd) {
  const std::wstring cls = test::ClassNameOf(hwnd);
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    const auto type = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE
               ? Kind::CheckBox
               : Kind::PushButton;
  }
  if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
    return Kind::Edit;
  }
  if (_wcsicmp(cls.c_str(), L"msctls_statusbar32") == 0) {
    return Kind::StatusBar;
  }
  return Kind::Container;
}

struct ControlSearch {
  HWND main;
  std::vector<Control> found;
};

BOOL CALLBACK CollectVisibleControl(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<ControlSearch*>(param);
  if (IsWindowVisible(hwnd) == FALSE) {
    return TRUE;
  }
  Control control;
  control.hwnd = hwnd;
  control.parent = GetParent(hwnd);
  control.id = GetDlgCtrlID(hwnd);
  control.kind = KindOf(hwnd);
  control.text = test::WindowText(hwnd);
  GetWindowRect(hwnd, &control.rect);
  MapWindowPoints(nullptr, search->main, reinterpret_cast<POINT*>(&control.rect), 2);
  search->found.push_back(control);
  return TRUE;
}

// Every visible control of the window, those inside the group box included.
std::vector<Control> VisibleControls(HWND main) {
  ControlSearch search{main, {}};
  EnumChildWindows(main, CollectVisibleControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool Intersect(const RECT& a, const RECT& b) {
  RECT common{};
  return IntersectRect(&common, &a, &b) != FALSE;
}

bool HasChinese(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x2E80; });
}

// ---- what the checks find -----------------------------------------------------

// Width and height of `text` in the window's font (Tahoma, 8 points) at `dpi`,
// measured here: this process runs in the same Wine prefix, with the same fonts
// and the same links between them, as the program.
SIZE MeasureText(const std::wstring& text, int dpi) {
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HFONT font = CreateFontW(MulDiv(-11, dpi, USER_DEFAULT_SCREEN_DPI), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                 FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return size;
}

class DrawnWindow : public testing::TestWithParam<int> {
 protected:
  // Width of a control's edge (the frame of a button or a text box), the same at every dpi.
  static constexpr int kEdge = 2;

  [[nodiscard]] int Dpi() const { return GetParam(); }
  [[nodiscard]] int Scaled(int pixels) const { return MulDiv(pixels, Dpi(), USER_DEFAULT_SCREEN_DPI); }

  // Starts the program at the test's dpi, with a Chinese snippet in the first box,
  // and captures its client area once it has painted and the picture holds still.
  void SetUp() override {
    {
      const test::ScreenDpiSetting dpi(static_cast<DWORD>(Dpi()));
      ASSERT_NE(app_.Start(), nullptr) << "main window did not appear";
    }
    app_.SetText(IdEdit1, L"祝您工作顺利");
    ASSERT_TRUE(test::BringToFront(app_.MainWindow()));
    // The control that gets the focus draws itself at once, and a check box
    // draws all of its rectangle, which reaches under the text box beside it.
    // Let that happen before the full repaint below, which draws each control in
    // its order, so the picture is the window's settled state whenever the
    // focus arrived.
    ASSERT_TRUE(test::WaitUntil([&] { return test::FocusOf(app_.MainWindow()) != nullptr; }))
        << "no control of the window got the focus";
    app_.Sync();
    const RECT client = ClientOnScreen();
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT visible{};
    IntersectRect(&visible, &client, &screen);
    ASSERT_TRUE(EqualRect(&visible, &client) != FALSE)
        << "the window's client area " << Describe(client) << " is not all on the screen";
    // Paint everything now, then wait until the picture on the screen has held
    // still for a while.
    RedrawWindow(app_.MainWindow(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    app_.Sync();
    picture_ = test::CaptureWhenStill(client);
    ASSERT_GT(picture_.width, 0) << "the window's picture did not hold still";
    controls_ = VisibleControls(app_.MainWindow());
    ASSERT_FALSE(controls_.empty());
  }

  // The main window's client area, in screen coordinates.
  [[nodiscard]] RECT ClientOnScreen() const {
    RECT client{};
    GetClientRect(app_.MainWindow(), &client);
    MapWindowPoints(app_.MainWindow(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
  }

  // A framed control shows its frame on all four sides in the picture: nothing
  // covers it and the window's edge does not cut it off.
  void ExpectFramesWhole() const {
    for (const Control& control : controls_) {
      if (control.kind != Kind::PushButton && control.kind != Kind::Edit) {
        continue;
      }
      const RECT& r = control.rect;
      RECT inner = r;
      InflateRect(&inner, -kEdge - 1, -kEdge - 1);
      const std::uint32_t face = BackgroundOf(picture_, inner);
      const int band = kEdge;
      const int corner = Scaled(3);  // the corners may be rounded
      const auto frameAt = [&](int x0, int y0, int dx, int dy) {
        for (int k = 0; k < band; ++k) {
          const int x = x0 + dx * k;
          const int y = y0 + dy * k;
          if (x >= 0 && y >= 0 && x < picture_.width && y < picture_.height &&
              ColourDistance(picture_.At(x, y), face) >= 24) {
            return true;
          }
        }
        return false;
      };
      int missing = 0;
      int length = 0;
      for (int x = r.left + corner; x < r.right - corner; ++x, length += 2) {
        missing +=
            static_cast<int>(!frameAt(x, r.top, 0, 1)) + static_cast<int>(!frameAt(x, r.bottom - 1, 0, -1));
      }
      for (int y = r.top + corner; y < r.bottom - corner; ++y, length += 2) {
        missing +=
            static_cast<int>(!frameAt(r.left, y, 1, 0)) + static_cast<int>(!frameAt(r.right - 1, y, -1, 0));
      }
      EXPECT_LE(missing * 20, length)
          << Describe(control) << ": its frame is missing along " << missing << " of " << length
          << " pixels of its edge " << Describe(r) << " (covered or cut off)";
    }
  }

  // Saves the capture when a check failed, for a person to look at.
  void TearDown() override {
    if (HasFailure() && picture_.width > 0) {
      test::SaveForAPerson(picture_, testing::UnitTest::GetInstance()->current_test_info()->name());
    }
  }

  // The part of the control its caption is drawn in: inside the frame of a
  // framed control; for a check box, its own rectangle up to the first other
  // control lying across it (a check box may reach under the box beside it).
  [[nodiscard]] RECT Room(const Control& control) const {
    RECT room = control.rect;
    switch (control.kind) {
      case Kind::PushButton:
      case Kind::Edit:
        InflateRect(&room, -kEdge, -kEdge);
        break;
      case Kind::StatusBar:
        room.top += kEdge;    // the line above it
        room.right -= kEdge;  // the panel's right edge
        break;
      case Kind::CheckBox:
        for (const Control& other : controls_) {
          if (other.hwnd != control.hwnd && other.parent == control.parent && Intersect(other.rect, room) &&
              other.rect.left > room.left) {
            room.right = std::min(room.right, other.rect.left);
          }
        }
        break;
      case Kind::Container:
        break;
    }
    return room;
  }

  // Where the caption's text begins and ends in the room, relative to it: for a
  // check box, what follows its box, the first run of ink at its left edge.
  [[nodiscard]] RECT TextSpan(const Control& control, const Ink& ink) const {
    int left = 0;
    if (control.kind == Kind::CheckBox) {
      int x = 0;
      while (x < Scaled(3) && !ink.ColumnHasInk(x, 0, ink.Height())) {
        ++x;
      }
      if (x < Scaled(3)) {  // the box
        while (x < ink.Width() && ink.ColumnHasInk(x, 0, ink.Height())) {
          ++x;
        }
        left = x;
      }
    }
    return {left, 0, ink.Width(), ink.Height()};
  }

  // Paints the window anew and captures it once the picture holds still, with its
  // controls as they are now.
  void Recapture() {
    RedrawWindow(app_.MainWindow(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    app_.Sync();
    picture_ = test::CaptureWhenStill(ClientOnScreen());
    controls_ = VisibleControls(app_.MainWindow());
  }

  // The caption is drawn (there is ink), its ink keeps off the edges of the room
  // it has, and the text measured in the window's font is narrower than that room.
  void ExpectCaptionFits(const Control& control) const {
    const RECT room = Room(control);
    const Ink ink(picture_, room);
    const RECT text = TextSpan(control, ink);
    const RECT bounds = ink.Bounds(text.left, text.right);
    ASSERT_FALSE(IsRectEmpty(&bounds)) << Describe(control) << ": no caption is drawn in " << Describe(room);
    const int margin = 1;
    EXPECT_GE(bounds.left, text.left + margin)
        << Describe(control) << ": the caption's ink touches the left edge of its room " << Describe(room);
    EXPECT_LE(bounds.right, text.right - margin)
        << Describe(control) << ": the caption's ink runs to the right edge of its room " << Describe(room)
        << " (text cut off)";
    EXPECT_GE(bounds.top, margin) << Describe(control) << ": the caption's ink touches the top of its room "
                                  << Describe(room);
    EXPECT_LE(bounds.bottom, ink.Height() - margin)
        << Describe(control) << ": the caption's ink touches the bottom of its room " << Describe(room);
    if (control.kind == Kind::Edit) {
      return;  // a text box scrolls what does not fit
    }
    const SIZE measured = MeasureText(control.text, Dpi());
    const int width = control.kind == Kind::CheckBox ? text.right - bounds.left : text.right - text.left;
    EXPECT_LT(measured.cx, width) << Describe(control) << ": the text is " << measured.cx
                                  << " px wide in the window's font, the control has room for " << width;
    EXPECT_LE(measured.cy, ink.Height()) << Describe(control) << ": the text is " << measured.cy
                                         << " px high, the control has room for " << ink.Height();
  }

  // A font without Chinese letters draws each of them as the same empty box: two
  // glyph cells of a caption that are identical empty boxes stand for two
  // different characters drawn as missing (real glyphs may repeat).
  void ExpectRealGlyphs(const Control& control) const {
    const RECT room = Room(control);
    const Ink ink(picture_, room);
    const std::vector<Cell> cells = GlyphCells(ink, TextSpan(control, ink));
    int boxes = 0;
    int sameBoxes = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!cells[i].IsEmptyBox()) {
        continue;
      }
      ++boxes;
      const bool repeated = std::any_of(cells.begin(), cells.end(), [&](const Cell& other) {
        return &other != &cells[i] && other == cells[i];
      });
      sameBoxes += static_cast<int>(repeated);
    }
    EXPECT_LT(sameBoxes, 2) << Describe(control) << " is drawn with missing-glyph boxes: " << sameBoxes
                            << " of its " << cells.size() << " glyph cells are the same empty box (" << boxes
                            << " empty boxes in all) in " << Describe(room);
  }

  test::App app_;
  Picture picture_;
  std::vector<Control> controls_;
};

// Every control lies inside its parent and inside the window, and the parts
// each one draws (a framed control's whole rectangle, a check box's box and
// caption) meet no other control of the same parent.
TEST_P(DrawnWindow, EveryControlIsDrawnWholeAndApartFromTheOthers) {
  for (const Control& control : controls_) {
    RECT parent{};
    GetClientRect(control.parent, &parent);
    MapWindowPoints(control.parent, app_.MainWindow(), reinterpret_cast<POINT*>(&parent), 2);
    RECT inside{};
    IntersectRect(&inside, &control.rect, &parent);
    EXPECT_TRUE(EqualRect(&inside, &control.rect) != FALSE)
        << Describe(control) << " is cut off: its rectangle " << Describe(control.rect)
        << " reaches outside its parent's client area " << Describe(parent);
  }
  // What each control draws on.
  std::vector<RECT> drawn;
  for (const Control& control : controls_) {
    RECT extent = control.rect;
    if (control.kind == Kind::CheckBox) {
      const RECT room = Room(control);
      const Ink ink(picture_, room);
      const RECT text = TextSpan(control, ink);
      const RECT bounds = ink.Bounds(0, ink.Width());
      const SIZE measured = MeasureText(control.text, Dpi());
      extent.right = room.left + std::max(bounds.right, text.left + measured.cx);
    }
    drawn.push_back(extent);
  }
  for (size_t i = 0; i < controls_.size(); ++i) {
    for (size_t j = i + 1; j < controls_.size(); ++j) {
      if (controls_[i].parent == controls_[j].parent) {
        EXPECT_FALSE(Intersect(drawn[i], drawn[j]))
            << Describe(controls_[i]) << " and " << Describe(controls_[j]) << " overlap: drawn over "
            << Describe(drawn[i]) << " and " << Describe(drawn[j]);
      }
    }
  }
  ExpectFramesWhole();
}

// A check box's rectangle reaches under the text box beside it (F2 to F10 by
// about half its width). A click that ticks the box must not draw the box over
// the text box, and a click into that part of the text box must go to the text
// box: what is typed then fills the snippet, and the tick stays as it was.
TEST_P(DrawnWindow, ATickedBoxLeavesTheTextBoxBesideItWholeAndClicksThereGoToTheTextBox) {
  // A box draws itself anew when it is ticked, however it is ticked.
  for (int k = 0; k < 10; ++k) {
    app_.Click(IdCheckBox1 + k);
    ASSERT_TRUE(test::WaitUntil([&] { return app_.Checked(IdCheckBox1 + k); }))
        << "F" << k + 1 << " was not ticked";
  }
  app_.Sync();
  picture_ = test::CaptureWhenStill(ClientOnScreen());
  ASSERT_GT(picture_.width, 0) << "the window's picture did not hold still";
  ExpectFramesWhole();
  // An empty text box shows its face, the window colour, all through.
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const std::uint32_t face = (static_cast<std::uint32_t>(GetRValue(window)) << 16U) |
                             (static_cast<std::uint32_t>(GetGValue(window)) << 8U) | GetBValue(window);
  for (const Control& control : controls_) {
    if (control.kind != Kind::Edit || !control.text.empty()) {
      continue;
    }
    RECT inner = control.rect;
    InflateRect(&inner, -kEdge - 1, -kEdge - 1);
    int covered = 0;
    for (int y = inner.top; y < inner.bottom; ++y) {
      for (int x = inner.left; x < inner.right; ++x) {
        // The button face of some themes is a shade off the window colour.
        covered += static_cast<int>(ColourDistance(picture_.At(x, y), face) >= 4);
      }
    }
    const int area = (inner.right - inner.left) * (inner.bottom - inner.top);
    EXPECT_LE(covered * 50, area) << Describe(control) << ": " << covered << " of " << area
                                  << " pixels inside it are not its face (drawn over)";
  }

  int tried = 0;
  for (int k = 0; k < 10; ++k) {
    const HWND edit = app_.Control(IdEdit1 + k);
    RECT box{};
    RECT text{};
    RECT under{};
    GetWindowRect(app_.Control(IdCheckBox1 + k), &box);
    GetWindowRect(edit, &text);
    // F1's box reaches a pixel under its text box's frame, no further.
    if (IntersectRect(&under, &box, &text) == FALSE || under.right - under.left < Scaled(8)) {
      continue;
    }
    ++tried;
    test::ClickAt({(under.left + under.right) / 2, (text.top + text.bottom) / 2});
    EXPECT_TRUE(test::WaitUntil([&] { return test::FocusOf(app_.MainWindow()) == edit; }))
        << "a click into the text box of F" << k + 1 << " left it without the focus";
    test::PressKey('X');
    EXPECT_TRUE(test::WaitUntil([&] { return app_.Text(IdEdit1 + k) == L"x"; }))
        << "typed into the text box of F" << k + 1 << " after a click: " << Utf8(app_.Text(IdEdit1 + k));
    EXPECT_TRUE(app_.Checked(IdCheckBox1 + k))
        << "a click into the text box of F" << k + 1 << " cleared its tick";
  }
  EXPECT_EQ(tried, 9);
}

// Each caption is drawn (there is ink), its ink keeps off the edges of the room
// it has, and the text measured in the window's font is narrower than that room.
TEST_P(DrawnWindow, EveryCaptionFitsItsControl) {
  for (const Control& control : controls_) {
    if (control.text.empty() || control.kind == Kind::Container) {
      continue;
    }
    ExpectCaptionFits(control);
  }
}

// Every Chinese caption is drawn in real glyphs.
TEST_P(DrawnWindow, EveryChineseCaptionIsDrawnInRealGlyphs) {
  int captions = 0;
  for (const Control& control : controls_) {
    if (!HasChinese(control.text)) {
      continue;
    }
    ++captions;
    ExpectRealGlyphs(control);
  }
  EXPECT_GE(captions, 6) << "too few Chinese captions found";
}

// Keys other programs hold are named in the status bar while the others are live.
// With all ten held, and with the longest list there can be (runs of two keys and
// single keys, which are not written as ranges), the whole text is drawn in the
// bar, in real glyphs.
TEST_P(DrawnWindow, TheStatusBarShowsTheKeysOtherProgramsHoldWhole) {
  struct Row {
    std::vector<int> held;
    const wchar_t* keys;
  };
  const Row rows[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, L"F1–F10"},
      {{1, 2, 4, 5, 7, 8, 10}, L"F1、F2、F4、F5、F7、F8、F10"},
  };
  for (int k = 0; k < 10; ++k) {
    app_.Click(IdCheckBox1 + k);
    ASSERT_TRUE(test::WaitUntil([&] { return app_.Checked(IdCheckBox1 + k); }))
        << "F" << k + 1 << " was not ticked";
  }
  for (const Row& row : rows) {
    const std::wstring expected = std::wstring(L"以下按键已被其他程序占用，未启用：") + row.keys;
    SCOPED_TRACE(Utf8(expected));
    // Registered for this test's thread, as another program holds a key.
    std::vector<int> held;
    for (const int k : row.held) {
      const int id = 0xB000 + k;
      ASSERT_NE(RegisterHotKey(nullptr, id, 0, static_cast<UINT>(VK_F1 + k - 1)), FALSE)
          << "F" << k << " could not be held";
      held.push_back(id);
    }
    app_.Click(IdButtonStart);
    const bool live = test::WaitUntil([&] { return app_.Enabled(IdButtonStop); });
    app_.Sync();
    Recapture();
    for (const int id : held) {
      UnregisterHotKey(nullptr, id);
    }
    ASSERT_TRUE(live) << "启用 did not make the keys live";
    ASSERT_GT(picture_.width, 0) << "the window's picture did not hold still";
    const auto bar = std::find_if(controls_.begin(), controls_.end(),
                                  [](const Control& c) { return c.kind == Kind::StatusBar; });
    ASSERT_NE(bar, controls_.end()) << "no status bar";
    EXPECT_EQ(bar->text, expected);
    ExpectCaptionFits(*bar);
    ExpectRealGlyphs(*bar);
    app_.Click(IdButtonStop);
    ASSERT_TRUE(test::WaitUntil([&] { return app_.Enabled(IdButtonStart); })) << "停用 did not stop the keys";
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, DrawnWindow, testing::Values(96, 144),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::to_string(param.param) + "dpi";
                         });

}  // namespace
