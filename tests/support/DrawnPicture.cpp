/*
 * Captures a rectangle of the screen into memory and judges from its pixels whether a message
 * box's text is drawn properly. DrawnMessageBoxProblems drives the rest: it waits for a capture
 * that has stopped changing, turns the text control's area into an Ink map, splits that into bands
 * of rows, and cuts each band into glyph cells to look for repeated empty boxes. Coordinates
 * change on the way, from screen to picture to ink area, and Picture::At and Ink::On check no
 * bounds, so each step has to clip or shift before the next one reads. A capture is saved as a BMP
 * only when a check made on it found something.
 */
#include "DrawnPicture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "TestSupport.h"

namespace test {

using namespace std::chrono_literals;

// What the screen shows in `area` (screen coordinates).
Picture CaptureScreen(const RECT& area) {
  Picture picture;
  picture.width = area.right - area.left;
  picture.height = area.bottom - area.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, area.left, area.top, SRCCOPY);
  // GDI may batch drawing calls; the flush makes sure the blit has reached the bitmap before its
  // memory is read directly.
  GdiFlush();
  const auto* first = static_cast<const std::uint32_t*>(bits);
  picture.pixels.assign(first,
                        first + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  // The top byte of a 32-bit BI_RGB pixel carries no colour. Clearing it keeps it from making
  // equal colours differ when pictures are compared or colours counted.
  for (std::uint32_t& pixel : picture.pixels) {
    pixel &= 0xFFFFFFU;
  }
  // A bitmap can't be deleted properly while it is selected into a device context, so the old one
  // goes back first. The pixels were copied out above because the section's memory goes with the
  // bitmap.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// Every capture is compared with the last one that differed, and a difference restarts the clock.
// A box that changes at 0 ms and again at 200 ms is thus accepted at 500 ms at the earliest. On a
// timeout the result has width 0, which the caller tests for.
Picture CaptureWhenStill(const RECT& area) {
  Picture picture = CaptureScreen(area);
  auto lastChange = std::chrono::steady_clock::now();
  const bool still = WaitUntil([&] {
    Picture now = CaptureScreen(area);
    if (now != picture) {
      picture = std::move(now);
      lastChange = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - lastChange >= 300ms;
  });
  return still ? picture : Picture{};
}

// Writes the picture as a 24-bit BMP file.
void SaveBmp(const Picture& picture, const std::wstring& path) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15 + 3)
  // & ~3 = 16.
  const int rowBytes = (picture.width * 3 + 3) & ~3;
  const DWORD imageBytes = static_cast<DWORD>(rowBytes) * static_cast<DWORD>(picture.height);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + imageBytes;
  header.biSize = sizeof(header);
  header.biWidth = picture.width;
  header.biHeight = picture.height;  // bottom up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = imageBytes;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
  // The positive height in the header means the last row is stored first, while Picture holds its
  // rows top down.
  for (int y = picture.height - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      // The file wants blue, green, red, which is the order from the lowest byte of 0x00RRGGBB
      // upwards.
      row[static_cast<size_t>(x) * 3] = static_cast<char>(pixel & 0xFFU);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFFU);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFFU);
    }
    bytes += row;
  }
  test::WriteFileBytes(path, bytes);
}

void SaveForAPerson(const Picture& picture, const std::string& name) {
  const std::wstring dir = BinDir() + L"\\..\\drawn-window";
  CreateDirectoryW(dir.c_str(), nullptr);
  std::string file = name;
  // A slash, as in the names of parameterised tests, would be taken as a folder separator in the
  // path.
  std::replace(file.begin(), file.end(), '/', '-');
  const std::wstring path = dir + L"\\" + std::wstring(file.begin(), file.end()) + L".bmp";
  SaveBmp(picture, path);
  std::cout << "[ saved    ] the captured picture: " << std::string(path.begin(), path.end()) << "\n";
}

// The largest difference of the two colours in one of red, green and blue.
int ColourDistance(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  // Compares blue, green and red in turn. For 0x102030 and 0x102540 the differences are 16, 5 and
  // 0, so the distance is 16.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int one = static_cast<int>((a >> shift) & 0xFFU);
    const int other = static_cast<int>((b >> shift) & 0xFFU);
    largest = std::max(largest, std::abs(one - other));
  }
  return largest;
}

// The colour most pixels of `area` have: the background text is drawn on.
std::uint32_t BackgroundOf(const Picture& picture, const RECT& area) {
  std::map<std::uint32_t, int> counts;
  for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, picture.height); ++y) {
    for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, picture.width); ++x) {
      ++counts[picture.At(x, y)];
    }
  }
  if (counts.empty()) {
    return 0;
  }
  // The map is ordered by colour and max_element keeps the first of equals, so a tie goes to the
  // lowest colour value.
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// The area is clipped before anything else, since the width, the height and every pixel read below
// depend on area_.
Ink::Ink(const Picture& picture, const RECT& area) : area_(InPicture(picture, area)) {
  const std::uint32_t background = BackgroundOf(picture, area_);
  std::vector<int> distance(static_cast<size_t>(Width()) * static_cast<size_t>(Height()));
  int strongest = 0;
  for (int y = 0; y < Height(); ++y) {
    for (int x = 0; x < Width(); ++x) {
      distance[Index(x, y)] = ColourDistance(picture.At(area_.left + x, area_.top + y), background);
      strongest = std::max(strongest, distance[Index(x, y)]);
    }
  }
  // Black on white has a strongest distance of 255, so ink starts at 255 / 6 = 42. With a
  // strongest distance of 60 a sixth is only 10 and kFaintest raises it to 12. In a plain area no
  // pixel reaches the threshold.
  const int threshold = std::max(kFaintest, strongest / 6);
  on_.resize(distance.size());
  for (size_t i = 0; i < distance.size(); ++i) {
    on_[i] = distance[i] >= threshold;
  }
}

// Walks the columns from left to right. Letters that touch share a cell, and a letter with a blank
// column inside gives two. The rectangle must lie within the ink's area.
std::vector<Cell> GlyphCells(const Ink& ink, const RECT& text) {
  std::vector<Cell> cells;
  int x = text.left;
  while (x < text.right) {
    if (!ink.ColumnHasInk(x, text.top, text.bottom)) {
      ++x;
      continue;
    }
    const int left = x;
    while (x < text.right && ink.ColumnHasInk(x, text.top, text.bottom)) {
      ++x;
    }
    const RECT bounds = ink.Bounds(left, x, text.top, text.bottom);
    Cell cell;
    cell.width = x - left;
    cell.height = bounds.bottom - bounds.top;
    // Pushed row by row, the layout Cell::On indexes. As blank rows above and below are cut off,
    // equal shapes compare equal wherever they stood in the line.
    for (int y = bounds.top; y < bounds.bottom; ++y) {
      for (int column = left; column < x; ++column) {
        cell.on.push_back(ink.On(column, y));
      }
    }
    cells.push_back(cell);
  }
  return cells;
}

namespace {

// How wide the Latin letters and digits that a font draws as a ring (an empty
// box to the eye at a small size) are in the message boxes' font: a letter the
// font lacks is drawn as a box wider than these.
int WidestRing() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) == FALSE) {
    // With a width of 0 no box is excused as a ring, and the check becomes stricter.
    return 0;
  }
  const HDC dc = CreateCompatibleDC(nullptr);
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  const HGDIOBJ old = SelectObject(dc, font);
  int widest = 0;
  for (const wchar_t* ring : {L"o", L"O", L"0", L"D", L"Q"}) {
    SIZE size{};
    GetTextExtentPoint32W(dc, ring, 1, &size);
    widest = std::max<int>(widest, size.cx);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return widest;
}

// How many glyph cells of the line in `text` are an empty box that another cell
// repeats, of the boxes wider than a ring: a font draws every letter it lacks as
// the same empty box.
int RepeatedMissingLetters(const Ink& ink, const RECT& text) {
  // Measured at the first call and kept for the rest of the process.
  static const int widestRing = WidestRing();
  const std::vector<Cell> cells = GlyphCells(ink, text);
  int repeated = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    // The address comparison keeps a cell from matching itself. Three identical boxes count as 3,
    // a single one as 0.
    if (cells[i].width > widestRing && cells[i].IsEmptyBox() &&
        std::any_of(cells.begin(), cells.end(),
                    [&](const Cell& other) { return &other != &cells[i] && other == cells[i]; })) {
      ++repeated;
    }
  }
  return repeated;
}

}  // namespace

std::string DrawnMessageBoxProblems(HWND box, const std::string& name) {
  const HWND text = GetDlgItem(box, 0xFFFF);
  if (text == nullptr) {
    return "the box has no text control";
  }
  (void)RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  RECT whole{};
  GetWindowRect(box, &whole);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT visible{};
  IntersectRect(&visible, &whole, &screen);
  // Pixels beyond the primary screen can't be captured, so a box that is partly outside is
  // rejected before the capture.
  if (EqualRect(&visible, &whole) == FALSE) {
    return "the box is not all on the screen";
  }
  const Picture picture = CaptureWhenStill(whole);
  if (picture.width == 0) {
    return "the box's picture did not hold still";
  }
  RECT area{};
  GetWindowRect(text, &area);
  RECT inside{};
  IntersectRect(&inside, &area, &whole);
  std::ostringstream problems;
  if (EqualRect(&inside, &area) == FALSE) {
    problems << "its text control reaches out of the box; ";
  }
  // From screen to picture coordinates: with the box at x = 300, a text control at 340 starts at
  // column 40.
  OffsetRect(&area, -whole.left, -whole.top);
  const Ink ink(picture, area);
  const RECT drawn = ink.Bounds(0, ink.Width());
  if (IsRectEmpty(&drawn) != FALSE) {
    problems << "no text is drawn; ";
  }
  // Line by line: a band of rows with ink, between rows without.
  int lines = 0;
  for (int y = 0; y < ink.Height();) {
    const auto rowHasInk = [&](int row) {
      for (int x = 0; x < ink.Width(); ++x) {
        if (ink.On(x, row)) {
          return true;
        }
      }
      return false;
    };
    if (!rowHasInk(y)) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < ink.Height() && rowHasInk(y)) {
      ++y;
    }
    ++lines;
    // y is now one past the band's last row, so ink in rows 3 to 12 gives a top of 3 and a bottom
    // of 13.
    const int boxes = RepeatedMissingLetters(ink, RECT{0, top, ink.Width(), y});
    if (boxes >= 2) {
      problems << "line " << lines << " is drawn with " << boxes
               << " repeated empty boxes (letters the font lacks); ";
    }
  }
  const std::string found = problems.str();
  if (!found.empty()) {
    SaveForAPerson(picture, name);
  }
  return found;
}

}  // namespace test
