// Histograms and region statistics: bins in both modes, the estimated
// display range, rectangle, ellipse and point statistics.
#include "GLHist.h"

#include "GLPixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using gltest::MakeBuffer;

class GLHistTest : public gltest::DefaultConfig {
 protected:
  static std::vector<int> Bins(CGLHist& hist) {
    const auto* p = static_cast<const BYTE*>(hist.GetData());
    return std::vector<int>(p, p + hist.GetWidth());
  }
};

TEST_F(GLHistTest, UniformAreaHasEmptyBinsInBothModes) {
  auto pSource = MakeBuffer(16, 16, 16, [](int, int) { return 100; });
  for (int nMode : {0, 1}) {
    CGLHist hist;
    EXPECT_EQ(hist.GetType(), 5);
    hist.Create(pSource.get(), CRect(), nMode, 256);
    EXPECT_EQ(hist.GetWidth(), 256);
    EXPECT_EQ(Bins(hist), std::vector<int>(256, 0));
    int lo = -1, hi = -1;
    hist.GetEstimatedRange(lo, hi);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 100);
    EXPECT_DOUBLE_EQ(hist.GetMinValue(), 100);
    EXPECT_DOUBLE_EQ(hist.GetMaxValue(), 100);
  }
}

TEST_F(GLHistTest, BinsLinearAndLogarithmic) {
  // Four values, 25 units each: bin i spans [trunc(0.75 i), trunc(0.75 (i + 1))).
  auto pSource = MakeBuffer(10, 10, 8, [](int x, int y) { return (10 * y + x) / 25; });
  CGLHist linear;
  linear.Create(pSource.get(), CRect(), 1, 4);
  EXPECT_EQ(Bins(linear), (std::vector<int>{0, 254, 254, 254}));  // 255.0 / 25 falls short
  CGLHist logarithmic;
  logarithmic.Create(pSource.get(), CRect(), 0, 4);
  // K = 64 ln 25 / (75 / 4) = 10.987; a bin of 25 gives K * 25 / ln 25 + 0.99
  // = 10.987 * 7.767 + 0.99 = 86.32, so 86.
  EXPECT_EQ(Bins(logarithmic), (std::vector<int>{0, 86, 86, 86}));

  // Counts of one and zero stay as they are; a sub-rectangle counts alone.
  auto pRamp = MakeBuffer(8, 2, 8, [](int x, int y) { return y ? 0 : x * 10; });
  CGLHist ramp;
  ramp.Create(pRamp.get(), CRect(0, 0, 8, 1), 0, 7);
  EXPECT_EQ(Bins(ramp), (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(ramp.GetMaxValue(), 70);
}

// Histograms made one after another on a thread share nothing: the counts
// of a wide signed source (values on both sides of 0 and in every bin of
// the next) leave no trace in the bins of the next histogram, whichever
// unit size it has.
TEST_F(GLHistTest, CountsOfOneHistogramDoNotReachTheNext) {
  auto pWide = MakeBuffer(64, 64, 16, [](int x, int y) { return (64 * y + x) % 80 - 40; });
  // Values -2..1, 25 units each: bin i spans [trunc(0.75 i - 2), trunc(0.75 (i + 1) - 2)),
  // so bin 2 is [0, 0) and the value 1 lies beyond the last bin.
  auto pSigned = MakeBuffer(10, 10, 16, [](int x, int y) { return (10 * y + x) / 25 - 2; });
  auto pBytes = MakeBuffer(10, 10, 8, [](int x, int y) { return (10 * y + x) / 25; });
  for (int nRound = 0; nRound < 2; nRound++) {
    SCOPED_TRACE(nRound);
    CGLHist wide;
    wide.Create(pWide.get(), CRect(), 1, 16);
    EXPECT_DOUBLE_EQ(wide.GetMinValue(), -40);
    EXPECT_DOUBLE_EQ(wide.GetMaxValue(), 39);
    CGLHist signedHist;
    signedHist.Create(pSigned.get(), CRect(), 1, 4);
    EXPECT_EQ(Bins(signedHist), (std::vector<int>{254, 254, 0, 254}));
    EXPECT_DOUBLE_EQ(signedHist.GetMinValue(), -2);
    CGLHist bytes;
    bytes.Create(pBytes.get(), CRect(), 1, 4);
    EXPECT_EQ(Bins(bytes), (std::vector<int>{0, 254, 254, 254}));
  }
}

// Every unit of the rectangle is counted once, whatever its shape: odd
// widths (a unit left over after the pairs), a rectangle that starts at an
// odd column, bytes and signed words, and a block that holds fewer rows than
// the buffer's height (the missing rows count nothing). With as many bins as
// the range has steps, bin i is the count of value min + i.
TEST_F(GLHistTest, CountsEveryUnitOfTheRectangleWhateverItsShape) {
  struct Case {
    const char* name;
    int w, h, nBits;
    CRect rect;
    int nRowsHeld;
  };
  const Case cases[] = {
      {"odd width, words", 9, 5, 16, CRect(), 5},
      {"odd start, even width", 9, 5, 16, CRect(1, 1, 7, 4), 5},
      {"odd start, odd width", 9, 5, 16, CRect(2, 0, 9, 5), 5},
      {"odd width, bytes", 7, 3, 8, CRect(), 3},
      {"short block", 9, 6, 16, CRect(), 4},
  };
  auto value = [](int x, int y, int nBits) { return nBits == 8 ? (x * 7 + y * 3) % 13 : (x * 3 + y * 5) % 11 - 4; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pSource = std::make_unique<CGLBuffer>();
    pSource->SetSize(c.w, c.h, c.nBits);
    const size_t nBlock = static_cast<size_t>(pSource->GetPitch()) * static_cast<size_t>(c.nRowsHeld);
    auto* pBlock = static_cast<BYTE*>(calloc(nBlock, 1));
    pSource->SetData(pBlock, static_cast<UINT>(nBlock), 1, FALSE);
    const int nBytes = c.nBits / 8;
    for (int y = 0; y < c.nRowsHeld; y++) {
      for (int x = 0; x < c.w; x++) {
        const auto u = static_cast<uint16_t>(value(x, y, c.nBits));
        memcpy(pBlock + static_cast<size_t>(y) * static_cast<size_t>(pSource->GetPitch()) + static_cast<size_t>(x * nBytes),
               &u, static_cast<size_t>(nBytes));
      }
    }
    const CRect rect = c.rect.IsRectEmpty() ? CRect(0, 0, c.w, c.h) : c.rect;
    std::map<int, int> counts;
    for (int y = rect.top; y < std::min<int>(rect.bottom, c.nRowsHeld); y++)
      for (int x = rect.left; x < rect.right; x++) counts[value(x, y, c.nBits)]++;
    const int nMin = counts.begin()->first, nMax = counts.rbegin()->first;
    int nLargest = 0;
    for (int v = nMin; v < nMax; v++) nLargest = std::max(nLargest, counts[v]);
    std::vector<int> expected;
    for (int v = nMin; v < nMax; v++) expected.push_back(static_cast<int>(counts[v] * (255.0 / nLargest)) & 0xFF);

    for (int nRound = 0; nRound < 2; nRound++) {  // the counters start from zero again
      CGLHist hist;
      hist.Create(pSource.get(), c.rect, 1, nMax - nMin);
      EXPECT_DOUBLE_EQ(hist.GetMinValue(), nMin);
      EXPECT_DOUBLE_EQ(hist.GetMaxValue(), nMax);
      EXPECT_EQ(Bins(hist), expected);
    }
  }
}

TEST_F(GLHistTest, EstimatedRangeLeavesOutSparseTails) {
  // 40 values with a dense middle: units 0..9 and 30..39 appear once,
  // 10..29 about eighty times each.
  auto pSource = MakeBuffer(40, 40, 8, [](int x, int y) { return (x >= 10 && x < 30) || y == 0 ? x : 10 + y % 20; });
  CGLHist hist;
  hist.Create(pSource.get(), CRect(), 1, 40);
  int lo = 0, hi = 0;
  hist.GetEstimatedRange(lo, hi);
  EXPECT_GT(lo, 0);
  EXPECT_LT(hi, 39);
  EXPECT_LT(lo, hi);
}

TEST_F(GLHistTest, RectangleAndPointStatistics) {
  auto pSource = MakeBuffer(4, 4, 16, [](int x, int y) { return y == 3 ? 40000 : 10 * x + y; });
  CGLHist hist;
  hist.Estimate(pSource.get(), CRect(0, 0, 4, 3), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetMinValue(), 0);
  EXPECT_DOUBLE_EQ(hist.GetMaxValue(), 32);
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), (0 + 10 + 20 + 30) * 3 / 12 + 1);

  // Units above 32767 read as signed: 40000 is -25536, also as the maximum.
  hist.Estimate(pSource.get(), CRect(0, 3, 4, 4), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetMinValue(), -25536);
  EXPECT_DOUBLE_EQ(hist.GetMaxValue(), -25536);
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), -25536);
  hist.Estimate(pSource.get(), CPoint(2, 3), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), -25536);

  // Entirely outside: only the reset.
  hist.Estimate(pSource.get(), CRect(10, 10, 20, 20), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), 0);
  EXPECT_DOUBLE_EQ(hist.GetMaxValue(), 0);
  EXPECT_DOUBLE_EQ(hist.GetMinValue(), 65536);
  hist.Estimate(pSource.get(), CPoint(4, 0), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), 0);
  EXPECT_DOUBLE_EQ(hist.GetMaxValue(), 0);
  EXPECT_DOUBLE_EQ(hist.GetMinValue(), 0);
}

TEST_F(GLHistTest, EllipseStatistics) {
  auto pSource = MakeBuffer(12, 12, 8, [](int x, int y) { return x + y; });
  CGLHist hist;
  hist.EstimateEllipse(pSource.get(), CRect(0, 0, 10, 10), 0, 0);
  EXPECT_EQ(hist.GetFocus1(), CPoint(5, 5));
  EXPECT_EQ(hist.GetFocus2(), CPoint(5, 5));
  EXPECT_DOUBLE_EQ(hist.GetEllipseArea(), 78.5);
  // A point counts when truncate(2 x its distance from (5, 5)) is at most 10.
  int nCount = 0;
  long long nSum = 0;
  std::vector<int> values;
  int nMin = 1000, nMax = -1000;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++)
      if (static_cast<int>(2 * std::hypot(x - 5.0, y - 5.0)) <= 10) {
        nCount++;
        nSum += x + y;
        values.push_back(x + y);
        nMin = std::min(nMin, x + y);
        nMax = std::max(nMax, x + y);
      }
  EXPECT_EQ(hist.GetNbPixels(), nCount);
  const long long nMean = nSum / nCount;
  double dSquares = 0;
  for (int v : values) dSquares += static_cast<double>((v - nMean) * (v - nMean));
  EXPECT_DOUBLE_EQ(hist.GetAvrValue(), static_cast<double>(nMean));
  EXPECT_DOUBLE_EQ(hist.GetStandardDeviation(), std::sqrt(dSquares / nCount));
  EXPECT_DOUBLE_EQ(hist.GetMinValue(), nMin);
  EXPECT_DOUBLE_EQ(hist.GetMaxValue(), nMax);
  EXPECT_LT(nCount, 100);

  hist.EstimateEllipse(pSource.get(), CRect(0, 0, 4, 10), 0, 0);
  EXPECT_EQ(hist.GetFocus1(), CPoint(2, 1));
  EXPECT_EQ(hist.GetFocus2(), CPoint(2, 9));
  EXPECT_NEAR(hist.GetEllipseArea(), 31.4, 1e-9);

  // No pixel inside: the deviation keeps its value and the mean is 0.
  const double dKept = hist.GetStandardDeviation();
  hist.EstimateEllipse(pSource.get(), CRect(20, 20, 30, 30), 0, 0);
  EXPECT_DOUBLE_EQ(hist.GetStandardDeviation(), dKept);
}

TEST_F(GLHistTest, IgnoresCallsUnlessEightBitsAndASource) {
  auto pSource = MakeBuffer(4, 4, 8, [](int, int) { return 9; });
  CGLHist wide;
  wide.SetBitsPerUnit(16);
  wide.SetAvrValue(-1);
  EXPECT_EQ(wide.Create(pSource.get(), CRect(), 0, 256), 0);
  EXPECT_EQ(wide.Estimate(pSource.get(), CRect(), 0, 0), 0);
  EXPECT_EQ(wide.EstimateEllipse(pSource.get(), CRect(0, 0, 2, 2), 0, 0), 0);
  EXPECT_DOUBLE_EQ(wide.GetAvrValue(), -1);
  EXPECT_EQ(wide.GetDataPtr(), nullptr);
  CGLHist hist;
  EXPECT_EQ(hist.Create(nullptr, CRect(), 0, 256), 0);
  EXPECT_EQ(hist.Create(pSource.get(), CRect(), 0, 0), 0);
  // A source without data: an empty histogram over (0, 0).
  CGLBuffer bare;
  bare.SetSize(4, 4, 8);
  EXPECT_EQ(hist.Create(&bare, CRect(), 1, 8), 1);
  EXPECT_EQ(Bins(hist), std::vector<int>(8, 0));
}

}  // namespace
