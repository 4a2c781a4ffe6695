// Pixel buffers: sizes and ranges, clamped data access, copying through
// tables, stretching, drafting, strips, accumulation and rotation.
#include "GLBuffer.h"

#include "GLLUT.h"
#include "GLPixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using gltest::MakeBuffer;
using gltest::Unit;

class GLBufferTest : public gltest::DefaultConfig {};

TEST_F(GLBufferTest, SizePitchAndRange) {
  struct Case {
    int cx, cy, bits;
    int pitch, length, size;
  } cases[] = {{3, 2, 8, 3, 6, 6}, {3, 2, 12, 6, 6, 12}, {5, 1, 24, 15, 5, 15}, {0, 0, 16, 0, 0, 0}};
  for (const Case& c : cases) {
    CGLBuffer buffer;
    EXPECT_EQ(buffer.GetType(), 1);
    buffer.SetSize(c.cx, c.cy, c.bits);
    EXPECT_EQ(buffer.GetPitch(), c.pitch);
    EXPECT_EQ(buffer.GetLength(), c.length);
    EXPECT_EQ(buffer.GetSize(), c.size);
    EXPECT_EQ(buffer.GetRect(), CRect(0, 0, c.cx, c.cy));
  }

  CGLBuffer buffer;
  double lo = 0, hi = 15;
  EXPECT_DOUBLE_EQ(buffer.SetRange(lo, hi), 15.0);
  lo = 10;
  hi = 20;
  EXPECT_DOUBLE_EQ(buffer.ExpandRange(lo, hi), 20.0);
  EXPECT_DOUBLE_EQ(lo, 0.0);
  EXPECT_DOUBLE_EQ(hi, 20.0);
  EXPECT_DOUBLE_EQ(buffer.SetMaxValue(30), 30.0);
  EXPECT_DOUBLE_EQ(buffer.GetRange(), 30.0);
  EXPECT_DOUBLE_EQ(buffer.SetMinValue(-5), -5.0);
  EXPECT_DOUBLE_EQ(buffer.GetMinValue(), -5.0);
}

TEST_F(GLBufferTest, DataAccessStaysInsideTheBuffer) {
  auto pBuffer = MakeBuffer(100, 10, 8);
  int w = 5, h = 3;
  EXPECT_EQ(pBuffer->GetData(CPoint(98, 2), w, h), pBuffer->GetData(98, 2));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 3);
  w = 5;
  h = 3;
  EXPECT_EQ(pBuffer->GetData(CPoint(100, 2), w, h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  w = 4;
  h = 20;
  EXPECT_NE(pBuffer->GetData(CRect(1, 8, 0, 0), w, h), nullptr);
  EXPECT_EQ(h, 2);

  CRect rect(-5, -5, 200, 4);
  EXPECT_EQ(pBuffer->GetData(rect), pBuffer->GetData(0, 0));
  EXPECT_EQ(rect, CRect(0, 0, 100, 4));
  EXPECT_EQ(pBuffer->GetData(100, 0), nullptr);
  EXPECT_EQ(pBuffer->GetData(-1, 0), nullptr);

  // A block shorter than the buffer's word: only the rows it holds exist.
  CGLBuffer shortBlock;
  shortBlock.SetSize(10, 10, 8);
  shortBlock.SetData(calloc(35, 1), 35, 1, FALSE);
  CRect all;
  EXPECT_NE(shortBlock.GetData(all), nullptr);
  EXPECT_EQ(all, CRect(0, 0, 10, 3));
  EXPECT_EQ(shortBlock.GetData(0, 3), nullptr);

  CGLBuffer empty;
  CRect none;
  EXPECT_EQ(empty.GetData(none), nullptr);
  EXPECT_EQ(empty.GetData(0, 0), nullptr);
}

TEST_F(GLBufferTest, BufferListOfOne) {
  CGLBuffer buffer;
  EXPECT_EQ(buffer.GetBuffer(0, 0), &buffer);
  EXPECT_EQ(buffer.GetBuffer(0, 1), nullptr);
  EXPECT_EQ(buffer.GetBuffer(0x10001, -1), &buffer);
  EXPECT_EQ(buffer.GetBuffer(4, 0), nullptr);
  EXPECT_EQ(buffer.SearchBuffer(&buffer), 1);
  EXPECT_EQ(buffer.SearchBuffer(nullptr), 0);
  EXPECT_EQ(buffer.AddBuffer(&buffer), 0);
}

TEST_F(GLBufferTest, CopyConvertsThroughTheGivenOrABuiltTable) {
  auto pSrc = MakeBuffer(4, 3, 16, [](int x, int y) { return 10 * y + x; });
  double lo = 0, hi = 235;
  pSrc->SetRange(lo, hi);

  // Depths differ and no table: a table from the source's range (unit + 10).
  auto pDst8 = MakeBuffer(4, 3, 8);
  pSrc->Copy(pDst8.get(), CRect(0, 0, 4, 3), CRect(0, 0, 4, 3), 0, nullptr, nullptr);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(Unit(*pDst8, x, y), 10 * y + x + 10);

  // The built table weighs the units as the source holds them: unsigned
  // units past the middle of the range reach the top grey at and above the
  // window's top; signed ones below the window stay at the bottom grey.
  struct Case {
    const char* what;
    int bSigned;
    int nUnits[3];
    double dLow, dHigh;
    int nGreys[3];
  };
  const Case cases[] = {{"unsigned", 0, {30000, 36000, 40000}, 30000, 36000, {10, 245, 245}},
                        {"signed", 1, {-2000, -1000, 1000}, -1000, 1000, {10, 10, 245}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pUnits = MakeBuffer(3, 1, 16, [&c](int x, int) { return c.nUnits[x]; });
    pUnits->SetSigned(c.bSigned);
    double dLow = c.dLow, dHigh = c.dHigh;
    pUnits->SetRange(dLow, dHigh);
    auto pGreys = MakeBuffer(3, 1, 8);
    pUnits->Copy(pGreys.get(), CRect(0, 0, 3, 1), CRect(0, 0, 3, 1), 0, nullptr, nullptr);
    for (int x = 0; x < 3; x++) EXPECT_EQ(Unit(*pGreys, x, 0), c.nGreys[x]) << x;
  }

  // Equal depths and no table: the units unchanged.
  auto pDst16 = MakeBuffer(4, 3, 16);
  pSrc->Copy(pDst16.get(), CRect(), CRect(0, 0, 4, 3), 0, nullptr, nullptr);
  EXPECT_EQ(Unit(*pDst16, 3, 2), 23);

  // A given table, indexed by the unsigned unit.
  auto pHigh = MakeBuffer(4, 1, 16, [](int x, int) { return x == 3 ? 40000 : 0x2000 * x; });
  auto* pLUT = new CGLLUT;
  pLUT->Attach();
  double wlo = 30000, whi = 50000;
  pLUT->SetRange(wlo, whi);
  auto pOut = MakeBuffer(4, 1, 8);
  pHigh->Copy(pOut.get(), CRect(0, 0, 4, 1), CRect(0, 0, 4, 1), 0, pLUT, nullptr);
  EXPECT_EQ(Unit(*pOut, 0, 0), 10);
  EXPECT_EQ(Unit(*pOut, 3, 0), 10 + static_cast<int>(10000 * 235.0 / 20000));
  EXPECT_EQ(pLUT->GetRefCount(), 1);  // the copy gave its reference back
  pLUT->Release();

  // A table too short for 16-bit units reads 0 beyond its end.
  auto pShort = MakeBuffer(256, 1, 8, [](int x, int) { return x; });
  pHigh->Copy(pOut.get(), CRect(0, 0, 4, 1), CRect(0, 0, 4, 1), 0, pShort.get(), nullptr);
  EXPECT_EQ(Unit(*pOut, 0, 0), 0);
  EXPECT_EQ(Unit(*pOut, 3, 0), 0);
}

// A lookup table's window is computed rather than looked up where it can
// be; every unit must still come out as the table's own entry, whatever
// the window, the signedness, the units present or a hand-edited entry.
TEST_F(GLBufferTest, CopyThroughAWindowTableGivesTheTablesEntries) {
  struct Case {
    const char* what;
    int bSigned;
    double dLow, dHigh;
    int nFirstUnit, nUnits;  // a ramp of units, as two's complement when signed
    int nEdited;             // the first table index written by hand after the window, or -1
    int nEditCount = 1;      // how many from there
  };
  const Case cases[] = {
      {"every unsigned unit", 0, 500, 3000, 0, 65536, -1},
      {"every signed unit", 1, -1000, 1000, -32768, 65536, -1},
      {"narrow window", 0, 100, 101, 0, 65536, -1},
      {"fractional ends", 0, 10.5, 900.25, 0, 4096, -1},
      {"whole unit range", 0, 0, 65535, 0, 65536, -1},
      {"inverted window", 0, 3000, 500, 0, 4096, -1},
      {"window past the units", 0, 60000, 70000, 0, 65536, -1},
      {"signed units around zero", 1, -500.5, 2500.5, -3000, 7000, -1},
      {"edited entry among the units", 0, 500, 3000, 0, 4096, 2000},
      {"two edited entries among the units", 0, 500, 3000, 0, 4096, 2000, 2},
      {"five edited entries among the units", 0, 500, 3000, 0, 4096, 2000, 5},
      {"edited entry outside the units", 0, 500, 3000, 0, 4096, 5000},
      {"edited window end", 0, 500, 3000, 0, 4096, 3000},
      {"signed window of whole steps", 1, 200, 3000, -1000, 5096, -1},
      {"unsigned window of whole steps", 0, 500, 2500, 0, 4096, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* pLUT = new CGLLUT;
    pLUT->Attach();
    pLUT->SetSigned(c.bSigned);
    double dLow = c.dLow, dHigh = c.dHigh;
    pLUT->SetRange(dLow, dHigh);
    auto* pEntries = static_cast<BYTE*>(pLUT->GetData());
    ASSERT_NE(pEntries, nullptr);
    for (int i = 0; c.nEdited >= 0 && i < c.nEditCount; i++) pEntries[c.nEdited + i] ^= 0x55;
    const int nSide = 256;
    const int nRows = (c.nUnits + nSide - 1) / nSide;
    auto pUnits = MakeBuffer(nSide, nRows, 16, [&c, nSide](int x, int y) {
      return (c.nFirstUnit + std::min(y * nSide + x, c.nUnits - 1)) & 0xFFFF;
    });
    auto pGreys = MakeBuffer(nSide, nRows, 8);
    const CRect area(0, 0, nSide, nRows);
    pUnits->Copy(pGreys.get(), area, area, 0, pLUT, nullptr);
    int nWrong = 0;
    for (int y = 0; y < nRows; y++)
      for (int x = 0; x < nSide; x++) {
        const int nUnit = Unit(*pUnits, x, y) & 0xFFFF;
        if (Unit(*pGreys, x, y) != pEntries[nUnit] && nWrong++ < 5)
          ADD_FAILURE() << "unit " << nUnit << ": " << Unit(*pGreys, x, y) << " for " << int(pEntries[nUnit]);
      }
    EXPECT_EQ(nWrong, 0);
    pLUT->Release();
  }
}

TEST_F(GLBufferTest, CopyClampsTheDestinationAndMovesTheSourceWithIt) {
  auto pSrc = MakeBuffer(8, 8, 8, [](int x, int y) { return 16 * y + x; });
  auto pDst = MakeBuffer(4, 4, 8);
  pDst->FillChar(0xEE);
  // The destination starts two columns and one row outside: the source's
  // corner moves by the same amount.
  pSrc->Copy(pDst.get(), CRect(0, 0, 8, 8), CRect(-2, -1, 3, 3), 0, nullptr, nullptr);
  EXPECT_EQ(Unit(*pDst, 0, 0), 16 * 1 + 2);
  EXPECT_EQ(Unit(*pDst, 2, 2), 16 * 3 + 4);
  EXPECT_EQ(Unit(*pDst, 3, 0), 0xEE);
  EXPECT_EQ(Unit(*pDst, 0, 3), 0xEE);
  // Nothing at all for a destination outside or empty.
  pSrc->Copy(pDst.get(), CRect(), CRect(10, 10, 20, 20), 0, nullptr, nullptr);
  pSrc->Copy(pDst.get(), CRect(), CRect(), 0, nullptr, nullptr);
  pSrc->Copy(nullptr, CRect(), CRect(0, 0, 1, 1), 0, nullptr, nullptr);
  EXPECT_EQ(Unit(*pDst, 3, 3), 0xEE);
}

TEST_F(GLBufferTest, StretchModesAspectAndDepths) {
  // Mode 0x21 keeps the aspect: a 100 x 50 source fills rows 25 to 74.
  auto pSrc = MakeBuffer(100, 50, 8, [](int, int) { return 7; });
  auto pDst = MakeBuffer(100, 100, 8);
  pDst->FillChar(0xFF);
  pSrc->Stretch(pDst.get(), CRect(0, 0, 100, 50), CRect(0, 0, 100, 100), 0x21, nullptr);
  EXPECT_EQ(Unit(*pDst, 50, 24), 0xFF);
  EXPECT_EQ(Unit(*pDst, 50, 25), 7);
  EXPECT_EQ(Unit(*pDst, 99, 74), 7);
  EXPECT_EQ(Unit(*pDst, 50, 75), 0xFF);

  // Mode 4 resamples bilinearly, mode 0 copies the overlap.
  auto pFlat = MakeBuffer(4, 4, 16, [](int, int) { return 1000; });
  auto pWide = MakeBuffer(10, 10, 16);
  pFlat->Stretch(pWide.get(), CRect(0, 0, 4, 4), CRect(0, 0, 10, 10), 4, nullptr);
  EXPECT_EQ(Unit(*pWide, 5, 5), 998);
  pFlat->Stretch(pWide.get(), CRect(0, 0, 4, 4), CRect(0, 0, 10, 10), 0, nullptr);
  EXPECT_EQ(Unit(*pWide, 3, 3), 1000);
  EXPECT_EQ(Unit(*pWide, 5, 5), 998);

  // A destination rectangle larger than the destination is clamped.
  pFlat->Stretch(pWide.get(), CRect(0, 0, 4, 4), CRect(0, 0, 400, 400), 1, nullptr);
  EXPECT_EQ(Unit(*pWide, 9, 9), 1000);

  // Different depths: resampled at the source's depth, then converted.
  auto pTwelve = MakeBuffer(2, 2, 12, [](int, int) { return 0x800; });
  auto pBytes = MakeBuffer(6, 6, 8);
  pTwelve->Stretch(pBytes.get(), CRect(0, 0, 2, 2), CRect(0, 0, 6, 6), 1, nullptr);
  EXPECT_EQ(Unit(*pBytes, 5, 5), 0x80);
}

TEST_F(GLBufferTest, DraftStretchesThenConvertsThroughTheTable) {
  auto pSrc = MakeBuffer(4, 4, 16, [](int, int) { return 100; });
  auto* pLUT = new CGLLUT;
  pLUT->Attach();
  double lo = 0, hi = 235;
  pLUT->SetRange(lo, hi);
  auto pDst = MakeBuffer(8, 8, 8);
  // Both rectangles empty: the whole source, bilinear, into the whole destination.
  pSrc->Draft(pDst.get(), pLUT, CRect(), CRect(), 0, nullptr, nullptr);
  EXPECT_EQ(Unit(*pDst, 4, 4), 98 + 10);
  // A destination rectangle away from the origin is filled where it lies.
  pDst->FillChar(0);
  pSrc->Draft(pDst.get(), pLUT, CRect(0, 0, 4, 4), CRect(4, 4, 8, 8), 1, nullptr, nullptr);
  EXPECT_EQ(Unit(*pDst, 3, 3), 0);
  EXPECT_EQ(Unit(*pDst, 4, 4), 110);
  EXPECT_EQ(Unit(*pDst, 7, 7), 110);
  pLUT->Release();
}

TEST_F(GLBufferTest, StripTakesARowOrAColumn) {
  auto pSrc = MakeBuffer(5, 4, 16, [](int x, int y) { return 100 * y + x; });
  auto pStrips = MakeBuffer(5, 3, 16);
  pStrips->Strip(pSrc.get(), CRect(0, 2, 5, 3), 0, nullptr);
  pStrips->Strip(pSrc.get(), CRect(3, 0, 4, 4), 1, nullptr);
  for (int x = 0; x < 5; x++) EXPECT_EQ(Unit(*pStrips, x, 0), 200 + x);
  for (int y = 0; y < 4; y++) EXPECT_EQ(Unit(*pStrips, y, 1), 100 * y + 3);
  EXPECT_EQ(Unit(*pStrips, 4, 1), 0);
  // A column longer than the row is cut to it; a row outside writes nothing.
  auto pNarrow = MakeBuffer(2, 1, 16);
  pNarrow->Strip(pSrc.get(), CRect(1, 0, 2, 4), 0, nullptr);
  EXPECT_EQ(Unit(*pNarrow, 1, 0), 101);
  pNarrow->Strip(pSrc.get(), CRect(1, 0, 2, 4), 5, nullptr);
}

TEST_F(GLBufferTest, AppendAndShiftArithmetic) {
  struct Case {
    int acc, src, expected;
  } words[] = {{1000, 1000, 1000}, {1000, 0, 984}, {0, 1000, 1000}, {40000, 50000, 50000}};
  for (const Case& c : words) {
    auto pAcc = MakeBuffer(2, 2, 16, [&](int, int) { return c.acc; });
    auto pSrc = MakeBuffer(3, 3, 16, [&](int, int) { return c.src; });
    pAcc->Append(pSrc.get(), 0, 0, nullptr);
    EXPECT_EQ(Unit(*pAcc, 1, 1), c.expected) << c.acc << "," << c.src;
  }
  auto pBytes = MakeBuffer(2, 1, 8, [](int, int) { return 10; });
  auto pMore = MakeBuffer(2, 1, 8, [](int, int) { return 21; });
  pBytes->Append(pMore.get(), 0, 0, nullptr);
  EXPECT_EQ(Unit(*pBytes, 1, 0), 15);

  auto pWords = MakeBuffer(2, 1, 16, [](int x, int) { return x ? 65500 : 7; });
  pWords->Shift(100, 0);
  EXPECT_EQ(Unit(*pWords, 0, 0), 107);
  EXPECT_EQ(Unit(*pWords, 1, 0), 64);
  pWords->Shift(-8, 1);
  EXPECT_EQ(Unit(*pWords, 0, 0), 100);
  pBytes->Shift(100, 0);
  EXPECT_EQ(Unit(*pBytes, 0, 0), 15);
}

TEST_F(GLBufferTest, RotationsMovePixelsGeometryAndTurnState) {
  // A 3 x 2 buffer of distinct units; expected[how] lists the rows after
  // the turn or flip.
  struct Case {
    int how;
    int w, h;
    std::vector<int> rows;
    int state;
  } cases[] = {
      {1, 2, 3, {3, 0, 4, 1, 5, 2}, 1}, {2, 3, 2, {5, 4, 3, 2, 1, 0}, 3}, {3, 2, 3, {2, 5, 1, 4, 0, 3}, 2},
      {4, 3, 2, {2, 1, 0, 5, 4, 3}, 5}, {5, 3, 2, {3, 4, 5, 0, 1, 2}, 6}, {9, 3, 2, {0, 1, 2, 3, 4, 5}, 0},
  };
  for (const Case& c : cases) {
    auto pBuffer = MakeBuffer(3, 2, 16, [](int x, int y) { return 3 * y + x; });
    pBuffer->SetCosX(CGLVector(1, 0, 0));
    pBuffer->SetCosY(CGLVector(0, 1, 0));
    pBuffer->SetSpace(CGLVector(30, 20, 5));
    pBuffer->Rotate(c.how, CGLVector());
    ASSERT_EQ(pBuffer->GetWidth(), c.w) << c.how;
    ASSERT_EQ(pBuffer->GetHeight(), c.h);
    EXPECT_EQ(pBuffer->GetPitch(), 2 * c.w);
    EXPECT_EQ(pBuffer->GetTurnState(), c.state);
    std::vector<int> units;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) units.push_back(Unit(*pBuffer, x, y));
    EXPECT_EQ(units, c.rows) << c.how;
  }

  // A clockwise turn: the origin moves to the start of the last row.
  auto pBuffer = MakeBuffer(3, 2, 8, [](int x, int y) { return 3 * y + x; });
  pBuffer->SetCosX(CGLVector(1, 0, 0));
  pBuffer->SetCosY(CGLVector(0, 1, 0));
  pBuffer->SetCosZ(CGLVector(0, 0, 1));
  pBuffer->SetSpace(CGLVector(30, 20, 5));
  pBuffer->SetOrigin(CGLVector(1, 2, 3));
  pBuffer->Rotate(1, CGLVector());
  EXPECT_EQ(pBuffer->GetOrigin(), CGLVector(1, 22, 3));
  EXPECT_EQ(pBuffer->GetCosX(), CGLVector(0, -1, 0));
  EXPECT_EQ(pBuffer->GetCosY(), CGLVector(1, 0, 0));
  EXPECT_EQ(pBuffer->GetSpace(), CGLVector(20, 30, 5));
  EXPECT_EQ(pBuffer->GetRect(), CRect(0, 0, 2, 3));
  // ... and back: pixels, cosines and state restored.
  pBuffer->Rotate(3, CGLVector());
  EXPECT_EQ(pBuffer->GetCosX(), CGLVector(1, 0, 0));
  EXPECT_EQ(pBuffer->GetCosY(), CGLVector(0, 1, 0));
  EXPECT_EQ(pBuffer->GetOrigin(), CGLVector(1, 2, 3));
  EXPECT_EQ(pBuffer->GetTurnState(), 0);
  EXPECT_EQ(Unit(*pBuffer, 2, 1), 5);
  pBuffer->Rotate(2, CGLVector());
  pBuffer->Rotate(2, CGLVector());
  EXPECT_EQ(Unit(*pBuffer, 1, 0), 1);
  EXPECT_EQ(pBuffer->GetTurnState(), 0);
  pBuffer->Rotate(4, CGLVector());
  pBuffer->Rotate(1, CGLVector());
  EXPECT_EQ(pBuffer->GetTurnState(), 7);

  // Without data only the geometry turns.
  CGLBuffer bare;
  bare.SetSize(4, 2, 8);
  bare.Rotate(1, CGLVector());
  EXPECT_EQ(bare.GetWidth(), 2);
  EXPECT_EQ(bare.GetPitch(), 2);
}

}  // namespace
