// Sizes and coordinates at the edges of what an int holds: shapes, lines,
// blits, origins, regions and fonts far beyond any surface draw their
// visible part; bitmaps beyond the size limit are refused.
#include "gdi/Gdi.h"
#include "MemoryDc.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

const COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

}  // namespace

TEST(Limits, HugeShapesFillWhatIsVisible) {
  struct Case {
    const char* name;
    std::function<BOOL(HDC)> draw;
  };
  const std::vector<Case> cases{
      {"ellipse", [](HDC dc) { return Ellipse(dc, -2000000000, -2000000000, 2000000000, 2000000000); }},
      {"round rectangle",
       [](HDC dc) { return RoundRect(dc, -2000000000, -2000000000, 2000000000, 2000000000, 1000000000, 1000000000); }},
      {"round rectangle with int-limit corners",
       [](HDC dc) { return RoundRect(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN); }},
      {"rectangle", [](HDC dc) { return Rectangle(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX); }},
      {"ellipse of a million", [](HDC dc) { return Ellipse(dc, -1000000, -1000000, 1000000, 1000000); }},
  };
  HBRUSH red = CreateSolidBrush(kRed);
  for (const Case& c : cases) {
    MemoryDc m(32, 32);
    HGDIOBJ old = SelectObject(m.dc(), red);
    EXPECT_TRUE(c.draw(m.dc())) << c.name;
    EXPECT_EQ(32 * 32, m.Count(kRed)) << c.name << ": the visible part lies inside the shape";
    SelectObject(m.dc(), old);
  }
  DeleteObject(red);
}

TEST(Limits, LinesFarBeyondTheBitmapDrawTheirVisiblePart) {
  MemoryDc m(32, 32);
  MoveToEx(m.dc(), -100000000, 10, nullptr);
  LineTo(m.dc(), 100000000, 10);
  for (int x = 0; x < 32; ++x) EXPECT_EQ(RGB(0, 0, 0), m.At(x, 10)) << x;
  MoveToEx(m.dc(), INT_MIN, INT_MIN, nullptr);
  LineTo(m.dc(), INT_MAX, INT_MAX);
  EXPECT_EQ(RGB(0, 0, 0), m.At(20, 20)) << "the diagonal crosses the bitmap";
  EXPECT_EQ(32 + 31, m.Count(RGB(0, 0, 0)));

  // A dotted line keeps its pattern where it is cut.
  m.Fill(kWhite);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(m.dc(), dot);
  MoveToEx(m.dc(), -100000003, 5, nullptr);
  LineTo(m.dc(), 100000000, 5);
  int on = 0;
  for (int x = 0; x < 32; ++x) on += m.At(x, 5) == RGB(0, 0, 0);
  EXPECT_GT(on, 8);
  EXPECT_LT(on, 24);
  SelectObject(m.dc(), old);
  DeleteObject(dot);

  // A wide pen across the whole bitmap.
  m.Fill(kWhite);
  HPEN wide = CreatePen(PS_SOLID, 3, kBlue);
  old = SelectObject(m.dc(), wide);
  MoveToEx(m.dc(), 16, -200000000, nullptr);
  LineTo(m.dc(), 16, 200000000);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(kBlue, m.At(16, y)) << y;
  EXPECT_EQ(3 * 32, m.Count(kBlue));
  SelectObject(m.dc(), old);
  DeleteObject(wide);
}

TEST(Limits, OriginsBlitsRegionsAndFontsNearTheIntLimits) {
  MemoryDc m(32, 32);
  // Origins far out are kept far out, not wrapped round.
  POINT was{};
  SetViewportOrgEx(m.dc(), INT_MAX - 5, INT_MIN + 5, nullptr);
  OffsetViewportOrgEx(m.dc(), INT_MAX, INT_MIN, nullptr);
  GetViewportOrgEx(m.dc(), &was);
  EXPECT_GT(was.x, 1000000);
  EXPECT_LT(was.y, -1000000);
  OffsetWindowOrgEx(m.dc(), INT_MIN, INT_MAX, nullptr);
  RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  FillRect(m.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetViewportOrgEx(m.dc(), 0, 0, nullptr);
  SetWindowOrgEx(m.dc(), 0, 0, nullptr);
  FillRect(m.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(32 * 32, m.Count(kWhite));

  // A source of two columns, red and blue, stretched over four billion
  // pixels centred on the bitmap's left edge: the bitmap shows the blue half.
  MemoryDc src(2, 2);
  SetPixel(src.dc(), 0, 0, kRed);
  SetPixel(src.dc(), 0, 1, kRed);
  SetPixel(src.dc(), 1, 0, kBlue);
  SetPixel(src.dc(), 1, 1, kBlue);
  EXPECT_TRUE(StretchBlt(m.dc(), -2000000000, 0, INT_MAX, 32, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(kBlue, m.At(0, 0));
  EXPECT_EQ(kBlue, m.At(31, 31));
  EXPECT_TRUE(BitBlt(m.dc(), INT_MAX - 10, INT_MIN, INT_MAX, INT_MAX, src.dc(), INT_MIN, INT_MAX, SRCCOPY));
  EXPECT_TRUE(BitBlt(m.dc(), 0, 0, INT_MAX, INT_MAX, src.dc(), INT_MIN, INT_MIN, SRCCOPY));
  EXPECT_TRUE(
      StretchBlt(m.dc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, src.dc(), INT_MAX, INT_MAX, INT_MIN, INT_MIN, SRCCOPY));

  // Regions and clip regions moved past the limits.
  HRGN rgn = CreateRectRgn(0, 0, 10, 10);
  OffsetRgn(rgn, INT_MAX, INT_MAX);
  OffsetRgn(rgn, INT_MAX, INT_MAX);
  RECT box{};
  GetRgnBox(rgn, &box);
  EXPECT_LE(box.left, box.right);
  SelectClipRgn(m.dc(), rgn);
  OffsetClipRgn(m.dc(), INT_MIN, INT_MIN);
  OffsetClipRgn(m.dc(), INT_MIN, INT_MIN);
  FillRect(m.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectClipRgn(m.dc(), nullptr);
  DeleteObject(rgn);

  // Fonts of any height draw at a bounded size.
  for (int height : {INT_MIN, INT_MAX, -100000000, 100000000}) {
    HFONT font = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(m.dc(), font);
    EXPECT_TRUE(TextOut(m.dc(), 0, 0, "Ag", 2)) << height;
    TEXTMETRIC tm{};
    GetTextMetrics(m.dc(), &tm);
    EXPECT_GT(tm.tmHeight, 0) << height;
    EXPECT_LE(tm.tmHeight, 4000) << height;
    SelectObject(m.dc(), old);
    DeleteObject(font);
  }
}

TEST(Limits, BitmapsBeyondTheSizeLimitAreRefused) {
  MemoryDc m(4, 4);
  EXPECT_EQ(nullptr, CreateBitmap(100000, 100000, 1, 32, nullptr));
  EXPECT_EQ(nullptr, CreateBitmap(1 << 20, 1 << 9, 1, 1, nullptr));
  EXPECT_EQ(nullptr, CreateBitmap(INT_MAX, 1, 1, 32, nullptr));
  EXPECT_EQ(nullptr, CreateCompatibleBitmap(m.dc(), 100000, 100000));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 100000;
  bi.bmiHeader.biHeight = -100000;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  EXPECT_EQ(nullptr, CreateDIBSection(m.dc(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  EXPECT_EQ(nullptr, bits);
  // A caller's DIB that claims such a size is refused, not read.
  const uint32_t pixel = 0;
  bi.bmiHeader.biWidth = INT_MAX;
  bi.bmiHeader.biHeight = 1;
  EXPECT_EQ(0, StretchDIBits(m.dc(), 0, 0, 4, 4, 0, 0, 4, 4, &pixel, &bi, DIB_RGB_COLORS, SRCCOPY));
  // Large ones within the limit are made.
  HBITMAP big = CreateBitmap(4096, 4096, 1, 32, nullptr);
  EXPECT_NE(nullptr, big);
  DeleteObject(big);
}
