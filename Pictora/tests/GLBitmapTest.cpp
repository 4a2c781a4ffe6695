/*
 * Renders into CGLBitmap objects and checks the result byte by byte, first for row sizes and
 * colour tables, then for bars, text, marks and stretched buffers. Create makes the pixel block,
 * the Draw... calls write into it, and Draw copies it onto a Canvas that stands for the screen.
 * Index8 and Pixel24 read the block directly, so they need a bitmap that Create has given data.
 * Most tests use palette mode 1 or 24 bits, where the stored value is the drawn colour; the last
 * one runs the whole path from 16-bit units to the screen.
 */
#include "GLBitmap.h"

#include "GLDrawTestSupport.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLMark.h"
#include "GLMarkArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using drawtest::Canvas;
using drawtest::ScopedCustomPrint;
using drawtest::TestConfig;

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A bitmap held for the test.
struct BitmapRef {
  BitmapRef() : p(new CGLBitmap) { p->Attach(); }
  ~BitmapRef() { p->Release(); }
  CGLBitmap* operator->() const { return p; }
  // Open to the tests, which pass it to the pixel readers; whichever bitmap it points to at the
  // end gets the destructor's Release.
  CGLBitmap* p;
};

// Returns the stored palette index, not a colour. Rows are stepped by the padded pitch: in a
// bitmap 10 wide the pitch is 12, so (9, 5) is byte 5 * 12 + 9 = 69. Coordinates are not checked.
BYTE Index8(CGLBitmap* pBitmap, int x, int y) {
  return static_cast<const BYTE*>(pBitmap->GetDataPtr())[y * pBitmap->GetPitch() + x];
}

// A 24-bit row stores blue, green, red, so the bytes are swapped back for RGB. In a bitmap 100
// wide, (98, 48) starts at byte 48 * 300 + 294 = 14694.
COLORREF Pixel24(CGLBitmap* pBitmap, int x, int y) {
  const BYTE* p = static_cast<const BYTE*>(pBitmap->GetDataPtr()) + y * pBitmap->GetPitch() + 3 * x;
  return RGB(p[2], p[1], p[0]);
}

// Goes by the visible width, so the padding at the row ends is not counted.
int Count24(CGLBitmap* pBitmap, COLORREF color) {
  int n = 0;
  for (int y = 0; y < pBitmap->GetHeight(); y++)
    for (int x = 0; x < pBitmap->GetWidth(); x++) n += Pixel24(pBitmap, x, y) == color;
  return n;
}

// A buffer with its own zeroed block.
CGLBuffer* NewBuffer(int cx, int cy, int nBits) {
  auto* pBuffer = new CGLBuffer;
  pBuffer->Attach();
  // The size has to be set first, because GetSize then supplies both the allocation and the length
  // passed to SetData: 4 x 4 at 16 bits gives 32 bytes.
  pBuffer->SetSize(cx, cy, nBits);
  pBuffer->SetData(std::calloc(1, size_t(pBuffer->GetSize())), UINT(pBuffer->GetSize()), 1, FALSE);
  return pBuffer;
}

// ---------------------------------------------------------------------------
// Geometry and colour tables

TEST(GLBitmapSize, RowsArePaddedToFourBytesAndTheLengthCountsBytes) {
  struct Case {
    int cx, cy, nBits, nPitch, nLength;
  } cases[] = {{3, 2, 8, 4, 8}, {5, 1, 24, 16, 16}, {4, 3, 8, 4, 12}, {1, 1, 24, 4, 4}};
  // SetSize alone fixes the geometry, with no Create. Five 24-bit pixels take 15 bytes and are
  // padded to 16; four 8-bit pixels already fill 4 and get no padding.
  for (const Case& c : cases) {
    BitmapRef bitmap;
    bitmap->SetSize(c.cx, c.cy, c.nBits);
    EXPECT_EQ(bitmap->GetPitch(), c.nPitch) << c.cx << "x" << c.cy << "x" << c.nBits;
    EXPECT_EQ(bitmap->GetSize(), c.nPitch * c.cy);
    EXPECT_EQ(bitmap->GetLength(), c.nLength) << c.cx << "x" << c.cy << "x" << c.nBits;
  }
}

TEST(GLBitmapCreate, SectionIsTheBuffersData) {
  TestConfig config;
  BitmapRef bitmap;
  EXPECT_TRUE(bitmap->Create(nullptr, CRect(0, 0, 7, 3), 24, 0));
  ASSERT_NE(bitmap->GetHandle(), nullptr);
  ASSERT_NE(bitmap->GetDataPtr(), nullptr);
  const BITMAPINFOHEADER& h = bitmap->GetInfo()->bmiHeader;
  EXPECT_EQ(h.biWidth, 7);
  EXPECT_EQ(h.biHeight, -3);  // top-down rows
  EXPECT_EQ(h.biBitCount, 24);
  // Seven pixels of 3 bytes make 21, rounded up to 24.
  EXPECT_EQ(bitmap->GetPitch(), 24);
  EXPECT_EQ(bitmap->GetText(), CString("Bitmap"));

  // An adopted handle keeps its pixels to itself.
  HBITMAP hOther = ::CreateCompatibleBitmap(nullptr, 4, 4);
  BitmapRef adopted;
  // The bitmap made by BitmapRef goes first; the replacement then needs its own Attach to match
  // the Release in the destructor.
  adopted.p->Release();
  adopted.p = new CGLBitmap(hOther);
  adopted.p->Attach();
  EXPECT_EQ(adopted->GetHandle(), hOther);
  // Without a data pointer Index8 and Pixel24 cannot be used on an adopted bitmap.
  EXPECT_EQ(adopted->GetDataPtr(), nullptr);
}

TEST(GLBitmapCreate, ColourTables) {
  TestConfig config;
  // RGBQUAD lists blue first, so this is red 255, green 251, blue 240.
  const RGBQUAD kCream{240, 251, 255, 0};
  const RGBQUAD kSkyBlue{240, 202, 166, 0};
  auto Same = [](RGBQUAD a, RGBQUAD b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
  };
  auto Grey = [](int i) { return RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0}; };

  struct Case {
    int bCustomPrint;
    int bColorDisplay;
    int nPaletteMode;
    bool bStatic;
  } cases[] = {{1, 0, 0, true}, {0, 1, 0, true}, {1, 1, 1, false}, {0, 0, 0, false}};
  // The table with fixed colours is expected for palette mode 0 with either switch on. Mode 1
  // gives a plain ramp even with both on, and so does mode 0 with both off.
  for (const Case& c : cases) {
    // Both switches are set before Create, which fills the table.
    ScopedCustomPrint print(c.bCustomPrint);
    config.SetIsColorZU(c.bColorDisplay);
    BitmapRef bitmap;
    bitmap->Create(nullptr, CRect(0, 0, 4, 4), 8, c.nPaletteMode);
    const RGBQUAD* t = bitmap->GetInfo()->bmiColors;
    if (c.bStatic) {
      // The ramp starts at entry 10, so entry i holds grey i - 10: 100 holds 90 and 245 holds 235.
      // The entries checked on either side of it are fixed colours.
      EXPECT_TRUE(Same(t[10], Grey(0)));
      EXPECT_TRUE(Same(t[100], Grey(90)));
      EXPECT_TRUE(Same(t[245], Grey(235)));
      EXPECT_TRUE(Same(t[9], kSkyBlue));
      EXPECT_TRUE(Same(t[1], RGBQUAD{0, 0, 128, 0}));  // dark red
      EXPECT_TRUE(Same(t[246], kCream));
      EXPECT_TRUE(Same(t[249], RGBQUAD{0, 0, 255, 0}));  // red
      EXPECT_TRUE(Same(t[255], Grey(255)));
    } else {
      for (int i : {0, 9, 10, 245, 246, 255}) EXPECT_TRUE(Same(t[i], Grey(i))) << i;
    }
  }
  config.SetIsColorZU(0);
}

TEST(GLBitmapCreate, GreyRampNeverRunsPastTheTable) {
  TestConfig config;
  // 236 levels from entry 100 would reach entry 335, past the 256 in the table.
  config.SetPaletteRange(100, 236);
  ScopedCustomPrint print(1);
  BitmapRef bitmap;
  bitmap->Create(nullptr, CRect(0, 0, 4, 4), 8, 0);
  const RGBQUAD* t = bitmap->GetInfo()->bmiColors;
  EXPECT_EQ(t[100].rgbRed, 0);
  EXPECT_EQ(t[200].rgbRed, 100);
  // A ramp continued this far would hold 155 here.
  EXPECT_EQ(t[255].rgbRed, 255);  // the static white stays
}

// ---------------------------------------------------------------------------
// Drawing

class GLBitmapDrawing : public ::testing::Test {
 protected:
  TestConfig m_config;
  // The ground is a colour that no test draws, so a pixel still holding it was not touched.
  Canvas m_canvas{120, 60, RGB(1, 2, 3)};
};

TEST_F(GLBitmapDrawing, BlitToItsOwnRectangle) {
  BitmapRef bitmap;
  // Palette mode 1 gives the plain ramp, so a grey of 200 is stored as index 200.
  bitmap->Create(&m_canvas.dc, CRect(0, 0, 10, 6), 8, 1);
  bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 10, 6), RGB(200, 200, 200));
  EXPECT_EQ(Index8(bitmap.p, 9, 5), 200);

  // With an empty destination the pixels land at the origin in their own size, 10 x 6 = 60 of
  // them.
  EXPECT_EQ(bitmap->Draw(&m_canvas.dc, CRect(0, 0, 10, 6), CRect(0, 0, 0, 0), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(m_canvas.Count(RGB(200, 200, 200)), 60);
  EXPECT_EQ(m_canvas.At(9, 5), RGB(200, 200, 200));
  EXPECT_EQ(m_canvas.At(10, 5), RGB(1, 2, 3));

  // Elsewhere, from a source corner.
  bitmap->Draw(&m_canvas.dc, CRect(5, 3, 10, 6), CRect(50, 20, 55, 23), nullptr, nullptr, nullptr);
  EXPECT_EQ(m_canvas.Count(RGB(200, 200, 200), CRect(50, 20, 55, 23)), 15);
  // Without a device context nothing is drawn and the result is 0.
  EXPECT_EQ(bitmap->Draw(nullptr, CRect(), CRect(), nullptr, nullptr, nullptr), 0);
}

TEST_F(GLBitmapDrawing, TextShadowOnlyOnTransparentBackground) {
  const COLORREF kRed = RGB(255, 0, 0);
  const COLORREF kCyan = RGB(0, 255, 255);  // red XOR white
  for (int nMode : {1, 2}) {
    // A fresh bitmap for each mode, so the shadow from mode 1 cannot be counted in mode 2.
    BitmapRef bitmap;
    bitmap->Create(&m_canvas.dc, CRect(0, 0, 60, 24), 24, 0);
    bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 60, 24), kGrey);
    EXPECT_EQ(bitmap->SetBkMode(nMode), 1);
    bitmap->DrawTextA(&m_canvas.dc, 4, 2, "HIH", kRed, 0);
    // Only presence is tested, since the number of pixels depends on the font.
    EXPECT_GT(Count24(bitmap.p, kRed), 0) << nMode;
    EXPECT_EQ(Count24(bitmap.p, kCyan) > 0, nMode == 1) << nMode;
  }
}

TEST_F(GLBitmapDrawing, BarsLinesAndBorders) {
  BitmapRef bitmap;
  bitmap->Create(&m_canvas.dc, CRect(0, 0, 100, 50), 24, 0);
  bitmap->DrawBar(&m_canvas.dc, RGB(0, 0, 0));
  // Without a rectangle the bar stops one short of the right and bottom edges: 99 x 49 pixels turn
  // white and the last column and row stay black.
  bitmap->DrawBar(&m_canvas.dc, kWhite);
  EXPECT_EQ(Count24(bitmap.p, kWhite), 99 * 49);
  EXPECT_EQ(Pixel24(bitmap.p, 98, 48), kWhite);
  EXPECT_EQ(Pixel24(bitmap.p, 99, 48), RGB(0, 0, 0));
  EXPECT_EQ(Pixel24(bitmap.p, 98, 49), RGB(0, 0, 0));

  // Given explicit bounds the bar covers the last row and column as well.
  bitmap->DrawBar(&m_canvas.dc, 0, 0, 100, 50, kGrey);
  // Unlike the bar without a rectangle, the border does reach (99, 49).
  bitmap->DrawRect(&m_canvas.dc, RGB(255, 0, 0), 1, PS_SOLID);
  EXPECT_EQ(Pixel24(bitmap.p, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(Pixel24(bitmap.p, 99, 49), RGB(255, 0, 0));
  EXPECT_EQ(Pixel24(bitmap.p, 50, 49), RGB(255, 0, 0));
  EXPECT_EQ(Pixel24(bitmap.p, 50, 25), kGrey);

  bitmap->DrawLine(&m_canvas.dc, 10, 20, 40, 20, RGB(0, 255, 0), 1, PS_SOLID);
  EXPECT_EQ(Pixel24(bitmap.p, 25, 20), RGB(0, 255, 0));
  EXPECT_EQ(Pixel24(bitmap.p, 25, 21), kGrey);
}

TEST_F(GLBitmapDrawing, MarkListDrawsDrawnMarksAndDropsErasedOnes) {
  BitmapRef bitmap;
  bitmap->Create(&m_canvas.dc, CRect(0, 0, 40, 40), 24, 0);
  bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 40, 40), kGrey);
  auto* pMarks = new CGLMarkArray;
  pMarks->Attach();
  const int kModes[] = {0x20000, 0x30000, 0x10000};
  for (int i = 0; i < 3; i++) {
    auto* pMark = new CGLMark;
    pMark->SetLineWidth(1);
    pMark->SetCount(2);
    // Three upright lines at x = 10, 20 and 30, each crossing row 20, where the pixels are read.
    pMark->SetPoint(0, 10.0 + 10 * i, 5.0, 0);
    pMark->SetPoint(1, 10.0 + 10 * i, 35.0, 0);
    pMark->SetMode(-1, kModes[i]);
    pMarks->Add(pMark);
  }
  // Equal source and destination rectangles make mark coordinates the same as pixels.
  bitmap->DrawMarker(&m_canvas.dc, pMarks, nullptr, CRect(0, 0, 40, 40), CRect(0, 0, 40, 40), 0, nullptr);
  EXPECT_EQ(Pixel24(bitmap.p, 10, 20), kWhite);
  EXPECT_EQ(Pixel24(bitmap.p, 20, 20), kGrey);
  EXPECT_EQ(Pixel24(bitmap.p, 30, 20), kGrey);
  EXPECT_NE(pMarks->GetAt(0), nullptr);
  // Marks with modes 0x30000 and 0x10000 leave the list during drawing, but their slots stay as
  // nulls, so the indices do not shift.
  EXPECT_EQ(pMarks->GetAt(1), nullptr);
  EXPECT_EQ(pMarks->GetAt(2), nullptr);
  pMarks->Release();
}

TEST_F(GLBitmapDrawing, BufferIsStretchedIntoTheBitmap) {
  CGLBuffer* pSource = NewBuffer(2, 2, 8);
  BYTE* p = static_cast<BYTE*>(pSource->GetDataPtr());
  // A plain buffer has no row padding: the pitch is 2, so p[2] already starts the second row.
  p[0] = p[1] = 20;
  p[2] = p[3] = 80;
  BitmapRef bitmap;
  bitmap->Create(&m_canvas.dc, CRect(0, 0, 4, 4), 8, 1);
  // Nearest neighbour: each source row becomes two rows.
  bitmap->DrawBuffer(&m_canvas.dc, pSource, nullptr, CRect(), CRect(0, 0, 4, 4), 1, nullptr);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(Index8(bitmap.p, x, y), y < 2 ? 20 : 80) << x << "," << y;

  // Into a destination away from the origin, without resampling.
  bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 4, 4), RGB(0, 0, 0));
  bitmap->DrawBuffer(&m_canvas.dc, pSource, nullptr, CRect(0, 0, 2, 2), CRect(2, 2, 4, 4), 0, nullptr);
  // The source corner lands on the destination corner, (2, 2), and (3, 3) takes source pixel (1,
  // 1).
  EXPECT_EQ(Index8(bitmap.p, 2, 2), 20);
  EXPECT_EQ(Index8(bitmap.p, 3, 3), 80);
  EXPECT_EQ(Index8(bitmap.p, 1, 1), 0);

  // Stretched into an offset destination, the whole source arrives there.
  bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 4, 4), RGB(0, 0, 0));
  bitmap->DrawBuffer(&m_canvas.dc, pSource, nullptr, CRect(0, 0, 2, 2), CRect(1, 0, 3, 4), 1, nullptr);
  // Two source rows spread over four, counted from the destination's own corner: (2, 3) takes
  // source pixel (1, 1). Columns 0 and 3 lie outside and stay cleared.
  EXPECT_EQ(Index8(bitmap.p, 1, 0), 20);
  EXPECT_EQ(Index8(bitmap.p, 2, 3), 80);
  EXPECT_EQ(Index8(bitmap.p, 0, 3), 0);
  EXPECT_EQ(Index8(bitmap.p, 3, 3), 0);

  // An image hands over its pixel buffer.
  auto* pImage = new CGLImage;
  pImage->Attach();
  pImage->AddBuffer(pSource);
  bitmap->DrawBar(&m_canvas.dc, CRect(0, 0, 4, 4), RGB(0, 0, 0));
  bitmap->DrawImage(&m_canvas.dc, pImage, nullptr, CRect(0, 0, 2, 2), CRect(0, 0, 2, 2), 0, nullptr);
  EXPECT_EQ(Index8(bitmap.p, 1, 0), 20);
  EXPECT_EQ(Index8(bitmap.p, 1, 1), 80);
  pImage->Release();
  pSource->Release();
}

// A 16-bit image through a window lookup table and a stretch into a cell
// bitmap, with overlay text and a measurement mark, then onto the screen.
TEST_F(GLBitmapDrawing, CellPipelineRendersImageTextAndMark) {
  CGLBuffer* pImage = NewBuffer(4, 4, 16);
  auto* pUnits = static_cast<WORD*>(pImage->GetDataPtr());
  // Each row holds one value, 1000 to 4000 from top to bottom, so a grey in the cell tells which
  // source row it came from.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) pUnits[y * 4 + x] = WORD(1000 * (y + 1));
  double dLow = 1000;
  double dHigh = 4000;
  pImage->SetRange(dLow, dHigh);

  auto* pTable = new CGLLUT;
  pTable->Attach();
  pTable->SetRange(dLow, dHigh);
  const BYTE* pLevels = static_cast<const BYTE*>(pTable->GetData());
  ASSERT_NE(pLevels, nullptr);
  // The window's ends map to 10 and 245. Between them 2000 gives 10 + 1000 * 235 / 3000, cut to
  // 88.
  EXPECT_EQ(pLevels[1000], 10);
  EXPECT_EQ(pLevels[4000], 245);

  BitmapRef cell;
  cell->Create(&m_canvas.dc, CRect(0, 0, 64, 64), 8, 0);
  cell->DrawBuffer(&m_canvas.dc, pImage, pTable, CRect(0, 0, 4, 4), CRect(0, 0, 64, 64), 1, nullptr);
  // Each source row becomes 16 cell rows; 16 * y + 8 reads the middle of its band.
  for (int y = 0; y < 4; y++) EXPECT_EQ(Index8(cell.p, 30, 16 * y + 8), pLevels[1000 * (y + 1)]) << y;

  cell->DrawTextA(&m_canvas.dc, 2, 2, "IMG 1", kWhite, 80);
  int nTextPixels = 0;
  // Image greys stop at 245, so an index of 255 in this corner can only come from the text.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 40; x++) nTextPixels += Index8(cell.p, x, y) == 255;
  EXPECT_GT(nTextPixels, 0);
  // Row 20 belongs to the second source row and must show no trace of the text above it.
  for (int x = 0; x < 64; x++) EXPECT_EQ(Index8(cell.p, x, 20), pLevels[2000]) << "text below its line at " << x;

  auto* pMark = new CGLMark;
  pMark->Attach();
  pMark->SetLineWidth(1);
  pMark->SetShape(0x10000001);
  pMark->SetCount(2);
  // Image coordinates are scaled by 16, so the line runs from (8, 48) to (56, 48) in the cell.
  pMark->SetPoint(0, 0.5, 3.0, 0);
  pMark->SetPoint(1, 3.5, 3.0, 0);
  cell->DrawMarker(&m_canvas.dc, pMark, nullptr, CRect(0, 0, 4, 4), CRect(0, 0, 64, 64), 0, nullptr);
  EXPECT_EQ(Index8(cell.p, 32, 48), 255);  // the line, white on a grey-scale display
  EXPECT_EQ(Index8(cell.p, 32, 49), 0);    // its black rim
  EXPECT_EQ(Index8(cell.p, 8, 44), 255);   // the end bar at the first point
  // Eight rows above the line, still in the third source row; the image there is unchanged.
  EXPECT_EQ(Index8(cell.p, 32, 40), pLevels[3000]);
  EXPECT_EQ(Index8(cell.p, 32, 60), pLevels[4000]);

  cell->Draw(&m_canvas.dc, CRect(0, 0, 64, 64), CRect(10, 0, 74, 64), nullptr, nullptr, nullptr);
  const BYTE nLevel = pLevels[2000];
  // Cell pixel (30, 24) moved right by 10. The palette turns its index back into the same grey.
  EXPECT_EQ(m_canvas.At(10 + 30, 24), RGB(nLevel, nLevel, nLevel));
  EXPECT_EQ(m_canvas.At(10 + 32, 48), kWhite);
  EXPECT_EQ(m_canvas.At(9, 30), RGB(1, 2, 3));

  pMark->Release();
  pTable->Release();
  pImage->Release();
}

}  // namespace
