// Reformatted views: column and row cuts through a stack, and the shaded
// surface of a shape.
#include "GLStackTestSupport.h"

#include "GLShape.h"

#include <gtest/gtest.h>

using namespace stacktest;

namespace {

class GLStackViewTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  StackConfig m_config;
};

// Unit (x, y) of a buffer, at its own depth.
unsigned UnitAt(CGLBuffer* pBuffer, int x, int y) {
  const auto* p = static_cast<const BYTE*>(pBuffer->GetData()) + static_cast<size_t>(y) * pBuffer->GetPitch() +
                  static_cast<size_t>(x) * pBuffer->GetBytesPerUnit();
  unsigned u = 0;
  std::memcpy(&u, p, static_cast<size_t>(pBuffer->GetBytesPerUnit()));
  return u;
}

// n axial slices of w x h pixels of s mm, 1 mm apart; unit (x, y) of slice
// j is value(j, x, y).
std::vector<CGLImage*> Volume(int n, int w, int h, double s, const std::function<unsigned(int, int, int)>& value,
                              int nBits = 16) {
  return Slices(n, [&](int j) {
    Plane plane;
    plane.origin = CGLVector(0, 0, j);
    plane.dSpacingX = plane.dSpacingY = s;
    return MakeSlice(w, h, plane, [&, j](int x, int y) { return value(j, x, y); }, nBits);
  });
}

// Compares a view's pixels with the w x h source that value(x, y) gives,
// stretched as a view is (bilinear) to the view's size: what the cut or the
// shade assembled, row by row, before the engine's stretch.
void ExpectStretchOf(CGLBuffer* pView, int w, int h, int nBits, const std::function<unsigned(int, int)>& value) {
  Plane plane;
  CGLImage* pSource = MakeSlice(w, h, plane, value, nBits);
  pSource->Attach();
  CGLBuffer* pStrips = pSource->GetBuffer(1, -1);
  auto* pExpected = new CGLBuffer;
  pExpected->Attach();
  pExpected->SetSize(pView->GetWidth(), pView->GetHeight(), nBits);
  const size_t nBytes = static_cast<size_t>(pExpected->GetPitch()) * pView->GetHeight();
  pExpected->SetData(std::calloc(nBytes ? nBytes : 1, 1), static_cast<UINT>(nBytes), 1, FALSE);
  pStrips->Stretch(pExpected, CRect(0, 0, w, h), CRect(0, 0, pView->GetWidth(), pView->GetHeight()), 4, nullptr);
  int nWrong = 0;
  for (int y = 0; y < pView->GetHeight(); y++)
    for (int x = 0; x < pView->GetWidth(); x++)
      if (UnitAt(pView, x, y) != UnitAt(pExpected, x, y) && nWrong++ < 5)
        ADD_FAILURE() << "unit (" << x << ", " << y << "): " << UnitAt(pView, x, y) << " for "
                      << UnitAt(pExpected, x, y);
  EXPECT_EQ(nWrong, 0);
  pExpected->Release();
  pSource->Release();
}

unsigned Coded(int j, int x, int y) { return static_cast<unsigned>(j * 100 + y * 10 + x); }

TEST_F(GLStackViewTest, ColumnCutStacksOneColumnOfEachSliceLastOnTop) {
  // 8 slices of 8 x 8 pixels of 7/8 mm, 7 mm deep: square pixels, no scaling.
  StackHolder stack(new CGLStack);
  stack.Fill(Volume(8, 8, 8, 0.875, Coded));
  stack->SetDrawMode(CGLStack::CUT_COLUMNS);
  EXPECT_EQ(stack->GetLastImage(), 7);
  CGLImage* pCut = stack->TakeImage(3, 1);
  ASSERT_NE(pCut, nullptr);
  CGLBuffer* pPixels = pCut->GetBuffer(1, -1);
  ASSERT_NE(pPixels, nullptr);
  ASSERT_EQ(pPixels->GetWidth(), 8);
  ASSERT_EQ(pPixels->GetHeight(), 8);
  ExpectStretchOf(pPixels, 8, 8, 16, [](int i, int r) { return Coded(7 - r, 3, i); });
  EXPECT_GEOM(pCut->GetRect(), CRect(0, 0, 8, 8));
  // Geometry: across the column, down the stack, looking along x.
  EXPECT_EQ(pCut->GetCosX(), CGLVector(0, 1, 0));
  EXPECT_EQ(pCut->GetCosY(), CGLVector(0, 0, -1));
  EXPECT_EQ(pCut->GetCosZ(), CGLVector(1, 0, 0));
  EXPECT_EQ(pCut->GetOrigin(), CGLVector(7 * 3.5 / 8, 0, 7));
  EXPECT_EQ(pCut->GetSpace(), CGLVector(7, 7, 0.875));
  // The source slices keep their own buffers.
  EXPECT_NE(pPixels, stack.Image(0)->GetBuffer(1, -1));
  pCut->Release();
}

TEST_F(GLStackViewTest, RowCutCountsRowsFromTheBottom) {
  StackHolder stack(new CGLStack);
  stack.Fill(Volume(8, 8, 8, 0.875, Coded));
  stack->SetDrawMode(CGLStack::CUT_ROWS);
  CGLImage* pCut = stack->TakeImage(0, 1);
  ASSERT_NE(pCut, nullptr);
  CGLBuffer* pPixels = pCut->GetBuffer(1, -1);
  ASSERT_EQ(pPixels->GetWidth(), 8);
  ExpectStretchOf(pPixels, 8, 8, 16, [](int i, int r) { return Coded(7 - r, i, 7); });
  EXPECT_EQ(pCut->GetCosZ(), CGLVector(0, 1, 0));
  EXPECT_EQ(pCut->GetOrigin(), CGLVector(0, 7 - 7 * 0.5 / 8, 7));
  pCut->Release();
}

TEST_F(GLStackViewTest, CutOfFortySlicesKeepsSquarePixelsAndItsRange) {
  StackHolder stack(new CGLStack);
  stack.Fill(Volume(40, 256, 256, 1.0, [](int j, int, int) { return static_cast<unsigned>(j); }));
  stack->SetDrawMode(CGLStack::CUT_COLUMNS);
  EXPECT_EQ(stack->GetLastImage(), 255);
  EXPECT_EQ(stack->TakeImage(45, 1), nullptr);  // beyond the last page start of the list
  CGLImage* pGeometry = stack->TakeImage(10, 0);
  ASSERT_NE(pGeometry, nullptr);
  EXPECT_EQ(pGeometry->GetBuffer(1, -1), stack.Image(0)->GetBuffer(1, -1));  // no pixel work
  EXPECT_EQ(pGeometry->GetSpace(), CGLVector(256, 39, 1));
  CGLImage* pCut = stack->TakeImage(10, 1);
  ASSERT_NE(pCut, nullptr);
  CGLBuffer* pPixels = pCut->GetBuffer(1, -1);
  EXPECT_EQ(pPixels->GetWidth(), 256);
  EXPECT_EQ(pPixels->GetHeight(), 39);  // 256 x 39 / 256
  EXPECT_EQ(pCut->GetOrigin(), pGeometry->GetOrigin());
  ExpectStretchOf(pPixels, 256, 40, 16, [](int, int r) { return static_cast<unsigned>(39 - r); });
  pGeometry->Release();
  pCut->Release();
  // The page shows the cut, with the window values of the current cell.
  stack->SetImageIndex(10, 0);
  CGLImage* pShown = stack.Cell(0)->GetImage(-1);
  ASSERT_NE(pShown, nullptr);
  EXPECT_EQ(stack.Shown(0), -1);
  EXPECT_EQ(pShown->GetBuffer(1, -1)->GetHeight(), 39);
  EXPECT_NE(stack.Cell(0)->GetLUT(), nullptr);
}

TEST_F(GLStackViewTest, ASliceOfAnotherSizeGivesAZeroRow) {
  auto images = Volume(8, 8, 8, 0.875, [](int, int, int) { return 5u; });
  Plane plane;
  plane.origin = CGLVector(0, 0, 4);
  plane.dSpacingX = plane.dSpacingY = 0.875;
  images[4]->Attach();  // never listed: freed here
  images[4]->Release();
  images[4] = MakeSlice(6, 6, plane, [](int, int) { return 9u; });
  StackHolder stack(new CGLStack);
  stack.Fill(images);
  for (int nMode : {CGLStack::CUT_COLUMNS, CGLStack::CUT_ROWS}) {
    stack->SetDrawMode(nMode);
    CGLImage* pCut = stack->TakeImage(7, 1);  // column 7 (row 0) lies outside the small slice
    ASSERT_NE(pCut, nullptr);
    ExpectStretchOf(pCut->GetBuffer(1, -1), 8, 8, 16, [](int, int r) { return r == 3 ? 0u : 5u; });
    pCut->Release();
  }
}

// 16 slices of 16 x 16 pixels: rows 8 and below hold value, the rows above 0.
std::vector<CGLImage*> Shelf(int n, unsigned nValue, int nBits) {
  return Volume(n, 16, 16, 15.0 / 16, [nValue](int, int, int y) { return y >= 8 ? nValue : 0u; }, nBits);
}

// The shaded row the walks give for the shelf (rows 2 to 15 of the result).
// The walks of columns 0 to 15 start at rows 14, 12, 10, 8, 6, 4, 2, 2
// (column 2), then 0 (columns 2, 4, 6, 8, 10, ...): the shelf is met after
// 0, 0, 0, 0, 2, 4, 6, 6, 8, 8, 8, 8, 7, 7, 7, 7 steps (the last walks wrap
// into the next row), and the depth steps between neighbours choose the
// shades.
std::vector<unsigned> ShadedRow(unsigned v) {
  const int shades[16] = {0, 0, 0, 0, 168, 168, 220, 220, 220, 256, 256, 240, 240, 256, 256, 68};
  std::vector<unsigned> row;
  for (int s : shades) row.push_back(s * v >> 8);
  return row;
}

TEST_F(GLStackViewTest, ShapeShadesTheDepthOfTheThresholdAtEveryDepth) {
  struct Case {
    int nBits;
    unsigned nValue;
    unsigned nThreshold;
  };
  for (const Case& c : {Case{16, 1000, 500}, Case{8, 200, 100}, Case{24, 70000, 500}}) {
    StackHolder shape(new CGLShape);
    EXPECT_STREQ(shape->GetRuntimeClass()->m_lpszClassName, "CGLStack");
    shape.Fill(Shelf(16, c.nValue, c.nBits));
    shape->SetImageIndex(c.nThreshold, 0);
    EXPECT_EQ(shape->GetImageIndex(), c.nThreshold);
    CGLImage* pImage = shape->TakeImage(c.nThreshold, 1);
    ASSERT_NE(pImage, nullptr);
    CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
    ASSERT_EQ(pPixels->GetWidth(), 16);
    ASSERT_EQ(pPixels->GetHeight(), 16);
    EXPECT_EQ(pPixels->GetBitsPerUnit(), c.nBits);
    const std::vector<unsigned> expected = ShadedRow(c.nValue);
    ExpectStretchOf(pPixels, 16, 16, c.nBits, [&](int x, int r) { return r < 2 ? 0u : expected[x]; });
    EXPECT_EQ(pImage->GetSpace(), CGLVector(15, 15, 15.0 / 16));
    EXPECT_EQ(pImage->GetCosY(), CGLVector(0, 0, -1));
    EXPECT_EQ(pImage->GetCosZ(), CGLVector(0, -1, 0));
    pImage->Release();
  }
}

TEST_F(GLStackViewTest, ShapeThresholdsAtTheEndsGiveNothing) {
  for (double dThreshold : {0.0, 5000.0}) {
    StackHolder shape(new CGLShape);
    shape.Fill(Shelf(16, 1000, 16));
    shape->SetImageIndex(dThreshold, 0);
    CGLImage* pImage = shape->TakeImage(dThreshold, 1);
    ASSERT_NE(pImage, nullptr);
    CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
    unsigned nMax = 0;
    for (int r = 0; r < pPixels->GetHeight(); r++)
      for (int x = 0; x < pPixels->GetWidth(); x++) nMax = std::max(nMax, UnitAt(pPixels, x, r));
    EXPECT_EQ(nMax, 0u) << dThreshold;
    pImage->Release();
  }
  StackHolder shape(new CGLShape);
  shape.Fill(Shelf(4, 1000, 16));
  EXPECT_EQ(shape->CheckImageIndex(-3, 1), 0);
  EXPECT_EQ(shape->CheckImageIndex(70000, 0), 65535);
  EXPECT_EQ(shape->CheckImageIndex(300, 0), 300);
  EXPECT_EQ(shape->TakeImage(-1, 1), nullptr);
  EXPECT_EQ(CGLShape::GetShade(0), 256);
  EXPECT_EQ(CGLShape::GetShade(16), 10);
  EXPECT_EQ(CGLShape::GetShade(17), 40);
  EXPECT_EQ(CGLShape::GetShade(300), 40);  // a step of 300 uses entry 255
}

TEST_F(GLStackViewTest, OddVolumesGiveEmptyViewsNotCrashes) {
  // One slice, a slice of two rows, a first image without pixel buffer,
  // and zero spacing.
  {
    StackHolder shape(new CGLShape);
    shape.Fill(Shelf(1, 1000, 16));
    shape->SetImageIndex(500, 0);
    CGLImage* pImage = shape->TakeImage(500, 1);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->GetBuffer(1, -1)->GetHeight(), 1);
    pImage->Release();
  }
  {
    StackHolder shape(new CGLShape);
    shape.Fill(Volume(5, 4, 2, 1.0, [](int, int, int) { return 9u; }));
    CGLImage* pImage = shape->TakeImage(0, 1);
    ASSERT_NE(pImage, nullptr);
    pImage->Release();
  }
  {
    StackHolder stack(new CGLStack);
    auto* pBare = new CGLImage;
    pBare->SetSize(8, 8, 16);
    stack.Fill({pBare, AxialSlice(1)});
    stack->SetDrawMode(CGLStack::CUT_COLUMNS);
    EXPECT_EQ(stack->GetLastImage(), 0);
    CGLImage* pImage = stack->TakeImage(0, 1);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->GetBuffer(1, -1), nullptr);  // the plain copy
    pImage->Release();
  }
  {
    StackHolder stack(new CGLStack);
    stack.Fill(Volume(6, 8, 8, 0.0, [](int, int, int) { return 3u; }));
    stack->SetDrawMode(CGLStack::CUT_ROWS);
    CGLImage* pImage = stack->TakeImage(2, 1);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->GetBuffer(1, -1)->GetWidth(), 8);
    EXPECT_EQ(pImage->GetBuffer(1, -1)->GetHeight(), 6);
    pImage->Release();
  }
}

}  // namespace
