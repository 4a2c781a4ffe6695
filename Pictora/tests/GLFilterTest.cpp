// Filters: factor limits, rim adjustment and processing into a new buffer.
#include "GLFilter.h"

#include "GLBuffer.h"
#include "GLPixelTestSupport.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using gltest::MakeBuffer;
using gltest::Unit;

// Process swaps the caller's buffer pointer for a new buffer when it does the work and leaves it
// alone when it refuses, so each test keeps the source in pSource and deletes only the
// replacement.
class GLFilterTest : public gltest::DefaultConfig {};

TEST_F(GLFilterTest, FactorIsHeldToTheKindsRange) {
  struct Case {
    int kind;
    double set, expected;
  } cases[] = {
      {2, -7.5, -5.0}, {2, 9, 8.0}, {2, 3.7, 3.7}, {1, 2, 0.0}, {2, std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const Case& c : cases) {
    // Kind 2 clamps to -5..8, so -7.5 becomes -5 and 3.7 passes unchanged; kind 1 holds 0 whatever
    // is set, and NaN ends as 0 too.
    CGLFilter filter(c.kind);
    EXPECT_DOUBLE_EQ(filter.SetFactor(c.set), c.expected);
    EXPECT_DOUBLE_EQ(filter.GetFactor(), c.expected);
  }
  EXPECT_EQ(CGLFilter(2).GetRimRect(), CRect(0, 0, 3, 2));
  EXPECT_EQ(CGLFilter(1).GetRimRect(), CRect(0, 0, 0, 0));
  CRect rect(10, 10, 12, 11);
  CGLFilter(2).AdjustRect(rect);
  // The 2 x 1 rectangle is smaller than the 3 x 2 rim: the right edge would fall to 9, left of 10,
  // so it stops at an empty rectangle instead of inverting.
  EXPECT_EQ(rect, CRect(10, 10, 10, 10));
}

TEST_F(GLFilterTest, ProcessConvolvesIntoANewSmallerBuffer) {
  auto pSource = MakeBuffer(6, 5, 16, [](int x, int y) { return 100 * y + x; });
  pSource->SetMaxValue(65535);
  CGLFilter filter(2);
  filter.SetFactor(0.9);  // kernel 0: the identity
  CGLBuffer* pBuffer = pSource.get();
  CRect source(1, 1, 6, 5), target(0, 0, 10, 10);
  EXPECT_EQ(filter.Process(pBuffer, source, target, 0, nullptr), 1);
  ASSERT_NE(pBuffer, pSource.get());
  EXPECT_EQ(source, CRect(0, 0, 3, 2));
  EXPECT_EQ(pBuffer->GetWidth(), 3);
  EXPECT_EQ(pBuffer->GetHeight(), 2);
  // No reference is held on the result, so the caller has to delete it.
  EXPECT_EQ(pBuffer->GetRefCount(), 0);
  // One unit is lost on each side: the 5 x 4 source gives 3 x 2, and output (0, 0) comes from
  // buffer unit (2, 2), which is 202.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(Unit(*pBuffer, x, y), 100 * (y + 2) + x + 2);
  delete pBuffer;

  // A source rectangle reaching past the buffer: the output keeps its size,
  // and only what the buffer holds is read.
  pBuffer = pSource.get();
  source = CRect(3, 2, 12, 12);
  filter.Process(pBuffer, source, target, 0, nullptr);
  EXPECT_EQ(pBuffer->GetWidth(), 7);
  EXPECT_EQ(pBuffer->GetHeight(), 8);
  // Output (0, 0) is buffer unit (4, 3), the only one with all its neighbours inside the 6 x 5
  // buffer; its right and lower neighbours lie on the edge and stay 0.
  EXPECT_EQ(Unit(*pBuffer, 0, 0), 304);
  EXPECT_EQ(Unit(*pBuffer, 1, 0), 0);
  EXPECT_EQ(Unit(*pBuffer, 0, 1), 0);
  delete pBuffer;
}

TEST_F(GLFilterTest, ProcessInvertsAndRefusesWhatItCannotDo) {
  auto pSource = MakeBuffer(4, 4, 8, [](int x, int) { return 10 * x; });
  double lo = 0, hi = 255;
  pSource->SetRange(lo, hi);
  CGLFilter invert(1);
  CGLBuffer* pBuffer = pSource.get();
  CRect source(0, 0, 4, 4), target(0, 0, 1, 1);
  invert.Process(pBuffer, source, target, 0, nullptr);
  // Inversion mirrors within the range without shifting: column 1 holds 10, and 0 + 255 - 10 =
  // 245.
  EXPECT_EQ(Unit(*pBuffer, 1, 1), 245);
  delete pBuffer;

  // Two units wide, an empty target or no buffer: nothing changes.
  pBuffer = pSource.get();
  source = CRect(0, 0, 2, 4);
  EXPECT_EQ(invert.Process(pBuffer, source, target, 0, nullptr), 0);
  EXPECT_EQ(pBuffer, pSource.get());
  EXPECT_EQ(source, CRect(0, 0, 2, 4));
  // Wide enough again, so only the empty target can cause the next refusal.
  source = CRect(0, 0, 4, 4);
  CRect none;
  EXPECT_EQ(invert.Process(pBuffer, source, none, 0, nullptr), 0);
  CGLBuffer* pNull = nullptr;
  EXPECT_EQ(invert.Process(pNull, source, target, 0, nullptr), 0);

  // Convolution of bytes hands back an unfilled buffer.
  gltest::LogCapture log;
  CGLFilter convolve(2);
  convolve.Process(pBuffer, source, target, 0, nullptr);
  // Stops the test before the delete below could free the buffer pSource still owns.
  ASSERT_NE(pBuffer, pSource.get());
  EXPECT_EQ(source, CRect(0, 0, 2, 2));
  EXPECT_EQ(Unit(*pBuffer, 1, 1), 0);
  EXPECT_TRUE(log.Contains("convolution of 8-bit images is not supported"));
  delete pBuffer;
}

}  // namespace
