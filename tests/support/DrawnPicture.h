// The screen as a person sees it: a picture of part of it, the ink of an area
// (what stands out from its background), the glyph cells of a line of text, and
// the check that a message box's text is drawn in real glyphs. Used by the tests
// that look at the drawn window and at the boxes the program shows.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A picture of part of the screen, one 0x00RRGGBB value a pixel, rows top down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  [[nodiscard]] std::uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  bool operator==(const Picture&) const = default;
};

// What the screen shows in `area` (screen coordinates).
Picture CaptureScreen(const RECT& area);

// The picture of `area` once it has held still for 300 ms: Wine copies what a
// window paints to the screen a little later, not at once. An empty picture when
// it did not hold still in time.
Picture CaptureWhenStill(const RECT& area);

// Writes the picture as a 24-bit BMP file.
void SaveBmp(const Picture& picture, const std::wstring& path);

// Saves the picture as drawn-window/<name>.bmp in the build folder, for a person to
// look at, and says where.
void SaveForAPerson(const Picture& picture, const std::string& name);

// The largest difference of the two colours in one of red, green and blue.
int ColourDistance(std::uint32_t a, std::uint32_t b);

// The colour most pixels of `area` have: the background text is drawn on.
std::uint32_t BackgroundOf(const Picture& picture, const RECT& area);

// The ink of `area`: the pixels that stand out from its background (text, also
// greyed text, and lines), as a map of on and off.
class Ink {
 public:
  // Only the part of `area` that lies in the picture counts. A pixel is ink when
  // its colour lies a sixth of the way from the background to the strongest ink
  // of the area: so the grey text of a disabled button counts as well as black
  // text, and so do the thin lines a font draws across two columns of pixels
  // (anti-aliased, a fifth as dark in each).
  Ink(const Picture& picture, const RECT& area);

  [[nodiscard]] int Width() const { return area_.right - area_.left; }
  [[nodiscard]] int Height() const { return area_.bottom - area_.top; }
  // Whether the pixel at x, y (relative to the area) is ink.
  [[nodiscard]] bool On(int x, int y) const { return on_[Index(x, y)]; }
  [[nodiscard]] bool ColumnHasInk(int x, int top, int bottom) const {
    for (int y = top; y < bottom; ++y) {
      if (On(x, y)) {
        return true;
      }
    }
    return false;
  }
  // The smallest rectangle around all ink of columns [left, right) (and of rows
  // [top, bottom)), relative to the area; empty when there is none.
  [[nodiscard]] RECT Bounds(int left, int right) const { return Bounds(left, right, 0, Height()); }
  [[nodiscard]] RECT Bounds(int left, int right, int top, int bottom) const {
    RECT bounds{right, bottom, left, top};
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (On(x, y)) {
          bounds.left = std::min<LONG>(bounds.left, x);
          bounds.right = std::max<LONG>(bounds.right, x + 1);
          bounds.top = std::min<LONG>(bounds.top, y);
          bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
        }
      }
    }
    return bounds.right > bounds.left ? bounds : RECT{};
  }
  [[nodiscard]] const RECT& Area() const { return area_; }

 private:
  [[nodiscard]] size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x);
  }
  static RECT InPicture(const Picture& picture, const RECT& area) {
    const RECT whole{0, 0, picture.width, picture.height};
    RECT inside{};
    IntersectRect(&inside, &area, &whole);
    return inside;
  }

  // Below this, a difference is noise in a plain area, not ink.
  static constexpr int kFaintest = 12;

  RECT area_;
  std::vector<bool> on_;
};

// One glyph cell of a caption: a run of ink columns with blank columns either
// side, cut to the rows its ink covers.
struct Cell {
  int width = 0;
  int height = 0;
  std::vector<bool> on;

  [[nodiscard]] bool On(int x, int y) const {
    return on[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  // An empty box: ink all round its edge (its corners may be rounded off) and
  // none inside, the way a font draws a letter it does not have.
  [[nodiscard]] bool IsEmptyBox() const {
    if (width < 4 || height < 6) {
      return false;
    }
    int edge = 0;
    for (int x = 1; x + 1 < width; ++x) {
      edge += static_cast<int>(On(x, 0)) + static_cast<int>(On(x, height - 1));
    }
    for (int y = 1; y + 1 < height; ++y) {
      edge += static_cast<int>(On(0, y)) + static_cast<int>(On(width - 1, y));
    }
    if (edge < 2 * (width - 2) + 2 * (height - 2)) {
      return false;
    }
    for (int y = 2; y + 2 < height; ++y) {
      for (int x = 2; x + 2 < width; ++x) {
        if (On(x, y)) {
          return false;
        }
      }
    }
    return true;
  }
  bool operator==(const Cell&) const = default;
};

// The glyph cells of the text in `text` (relative to the ink's area): runs of ink
// columns with blank columns either side, each cut to the rows its ink covers.
std::vector<Cell> GlyphCells(const Ink& ink, const RECT& text);

// What is wrong with the message box `box` as drawn on the screen; empty when
// nothing is. Its text must be drawn (ink in its text control), lie inside the box
// and on the screen, and be drawn in real glyphs, line by line (no two cells of a
// line the same empty box wider than the letter o). On a failure the capture is saved under `name`.
std::string DrawnMessageBoxProblems(HWND box, const std::string& name);

}  // namespace test
