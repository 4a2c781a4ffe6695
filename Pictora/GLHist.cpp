#include "GLHist.h"

#include "GLTruncate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CGLHist, CGLBuffer)

namespace {

// A unit as the statistics read it: bytes unsigned, words signed, a colour
// pixel as the mean of its three bytes.
inline int ReadUnit(const BYTE* p, int nBytes) {
  if (nBytes == 1) return p[0];
  if (nBytes == 2) {
    int16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
  }
  return (p[0] + p[1] + p[2]) / 3;
}

// The rows of rect (inside the source's width and height) that the source's
// data block holds, found once: the first unit's address, the pitch and the
// end of the rows held (a short block holds fewer). The caller holds the
// source so that its block stays where it is.
struct SourceRows {
  SourceRows(CGLBuffer* pSource, const CRect& rect) {
    const int nLeft = static_cast<int>(rect.left);
    if (rect.IsRectEmpty()) return;
    pFirst = static_cast<const BYTE*>(pSource->GetData(nLeft, static_cast<int>(rect.top)));
    if (!pFirst) return;
    nPitch = pSource->GetPitch();
    nBottom = static_cast<int>(rect.bottom);
    while (nBottom > rect.top && !pSource->GetData(nLeft, nBottom - 1)) nBottom--;
  }
  const BYTE* Row(int y, int nTop) const { return pFirst + static_cast<ptrdiff_t>(nPitch) * (y - nTop); }

  const BYTE* pFirst = nullptr;  // none when no row is held
  int nBottom = 0;
  int nPitch = 0;
};

// Calls fn(x, y, unit) for every unit of rect, row by row.
template <class Fn>
void ForEachUnit(CGLBuffer* pSource, const CRect& rect, Fn&& fn) {
  const int nBytes = pSource->GetBytesPerUnit();
  const SourceRows rows(pSource, rect);
  if (!rows.pFirst) return;
  for (int y = rect.top; y < rows.nBottom; y++) {
    const BYTE* pRow = rows.Row(y, rect.top);
    for (int x = rect.left; x < rect.right; x++, pRow += nBytes) fn(x, y, ReadUnit(pRow, nBytes));
  }
}

// The counters by value AND 0xFFFF come as two tables of kValues: units at
// even places count into the first, those at odd places into the second, so
// that a run of equal units does not wait on one counter for every unit.
constexpr size_t kValues = 65536;

// Counts the units of one row into the two tables and widens nMin and nMax;
// the range first, in a loop of its own that vectorises.
template <class Unit>
void CountRow(const Unit* pRow, int nCount, int* pCounters, int& nMin, int& nMax) {
  int nLow = nMin, nHigh = nMax;
  for (int x = 0; x < nCount; x++) {
    const int v = pRow[x];
    nLow = v < nLow ? v : nLow;
    nHigh = v > nHigh ? v : nHigh;
  }
  nMin = nLow;
  nMax = nHigh;
  int* pOdd = pCounters + kValues;
  int x = 0;
  for (; x + 1 < nCount; x += 2) {
    pCounters[pRow[x] & 0xFFFF]++;
    pOdd[pRow[x + 1] & 0xFFFF]++;
  }
  if (x < nCount) pCounters[pRow[x] & 0xFFFF]++;
}

void CountUnits(CGLBuffer* pSource, const CRect& rect, int* pCounters, int& nMin, int& nMax) {
  const int nBytes = pSource->GetBytesPerUnit();
  const int nCount = rect.Width();
  const SourceRows rows(pSource, rect);
  if (!rows.pFirst) return;
  for (int y = rect.top; y < rows.nBottom; y++) {
    const void* pRow = rows.Row(y, rect.top);
    if (nBytes == 1) {
      CountRow(static_cast<const uint8_t*>(pRow), nCount, pCounters, nMin, nMax);
    } else if (nBytes == 2 && reinterpret_cast<uintptr_t>(pRow) % alignof(int16_t) == 0) {
      CountRow(static_cast<const int16_t*>(pRow), nCount, pCounters, nMin, nMax);
    } else {
      const auto* pUnit = static_cast<const BYTE*>(pRow);
      for (int x = 0; x < nCount; x++, pUnit += nBytes) {
        const int v = ReadUnit(pUnit, nBytes);
        nMin = std::min(nMin, v);
        nMax = std::max(nMax, v);
        pCounters[v & 0xFFFF]++;
      }
    }
  }
}

// Adds the second table's counts of nFrom..nTo into the first and zeroes
// them there.
void FoldCounters(int* pCounters, int nFrom, int nTo) {
  int* pOdd = pCounters + kValues;
  for (int v = nFrom; v <= nTo; v++) {
    pCounters[v & 0xFFFF] += pOdd[v & 0xFFFF];
    pOdd[v & 0xFFFF] = 0;
  }
}

}  // namespace

CGLHist::CGLHist() {
  SetType(5);
  SetText("Histogram");
}

int CGLHist::GetThreshold() { return 24; }

void CGLHist::GetEstimatedRange(int& nLow, int& nHigh) {
  nLow = m_nEstimatedLow;
  nHigh = m_nEstimatedHigh;
}

CRect CGLHist::ClampToSource(CGLBuffer* pSource, CRect rect, BOOL bIntersect) {
  const CRect rectSource = pSource->GetRect();
  if (rect.IsRectEmpty()) rect = rectSource;
  else if (bIntersect && !rect.IntersectRect(rect, rectSource)) return CRect();
  // Never a unit outside the data, whatever the rectangle says.
  CRect rectData(0, 0, pSource->GetWidth(), pSource->GetHeight());
  if (!pSource->GetDataPtr() || !rect.IntersectRect(rect, rectData)) return CRect();
  return rect;
}

BOOL CGLHist::OverlapsSource(CGLBuffer* pSource, const CRect& rect) {
  const CRect rectSource = pSource->GetRect();
  CRect rectCommon;
  return rectCommon.IntersectRect(rect.IsRectEmpty() ? rectSource : rect, rectSource);
}

int CGLHist::Create(CGLBuffer* pSource, CRect rect, int nMode, int nBins) {
  if (!pSource || GetBitsPerUnit() != 8 || nBins <= 0) return 0;
  CGLHold hold(this);
  Touch();
  if (!GetDataPtr() || GetDataSize() < nBins) {
    SetData(calloc(static_cast<size_t>(nBins), 1), static_cast<UINT>(nBins), 1, FALSE);
    SetSize(nBins, 1, 8);
  }

  // Counters by value AND 0xFFFF, kept per thread and zero between calls
  // (only the values met are cleared afterwards).
  thread_local std::vector<int> counters(2 * kValues, 0);
  int nMin = 65536;
  int nMax = -65536;
  {
    CGLHold holdSource(pSource);
    CountUnits(pSource, ClampToSource(pSource, rect, FALSE), counters.data(), nMin, nMax);
  }
  // Nothing scanned: an empty histogram over the range (0, 0).
  if (nMin > nMax) nMin = nMax = 0;
  FoldCounters(counters.data(), nMin, nMax);
  struct ClearCounters {
    int* pCounters;
    int nFrom, nTo;
    ~ClearCounters() {
      for (int v = nFrom; v <= nTo; v++) pCounters[v & 0xFFFF] = 0;
    }
  } clear{counters.data(), nMin, nMax};

  std::vector<int> bins(static_cast<size_t>(nBins), 0);
  const double dStep = static_cast<double>(nMax - nMin) / nBins;
  int nLargest = 0;
  double dSum = 0.0;
  for (int i = 0; i < nBins; i++) {
    const int nFrom = Truncate(i * dStep + nMin);
    const int nTo = std::min(Truncate((i + 1) * dStep + nMin), 65536);
    int nCount = 0;
    for (int v = nFrom; v < nTo; v++) nCount = std::max(nCount, counters[static_cast<size_t>(v & 0xFFFF)]);
    bins[static_cast<size_t>(i)] = nCount;
    nLargest = std::max(nLargest, nCount);
    dSum += nCount;
  }

  auto* pBins = static_cast<BYTE*>(GetDataPtr());
  if (pBins) {
    if (nMode == 0) {
      // Logarithmic; an empty histogram has no scale.
      const double K = dSum > 0.0 ? std::fabs(64.0 * std::log(static_cast<double>(nLargest)) / (dSum / nBins)) : 0.0;
      for (int i = 0; i < nBins; i++) {
        const int c = bins[static_cast<size_t>(i)];
        int nByte = c;
        if (c > 1) nByte = std::min(255, Truncate(K * (c / std::log(static_cast<double>(c))) + 0.99));
        pBins[i] = static_cast<BYTE>(nByte);
      }
    } else {
      // Linear; all bins empty (a uniform area) gives all zeros.
      const double q = nLargest > 0 ? 255.0 / nLargest : 0.0;
      for (int i = 0; i < nBins; i++) pBins[i] = static_cast<BYTE>(Truncate(bins[static_cast<size_t>(i)] * q) & 0xFF);
    }

    double dLow = nMin;
    double dHigh = nMax;
    const int T = GetThreshold();
    for (int i = 0, nDense = 0; i < nBins; i++) {
      if (pBins[i] < T) dLow += dStep;
      else if (++nDense == 4) break;
    }
    for (int i = nBins - 1, nDense = 0; i >= 1; i--) {
      if (pBins[i] < T) dHigh -= dStep;
      else if (++nDense == 4) break;
    }
    if (dLow < dHigh) {
      m_nEstimatedLow = Truncate(dLow);
      m_nEstimatedHigh = Truncate(dHigh);
    } else {
      m_nEstimatedLow = nMin;
      m_nEstimatedHigh = nMax;
    }
  }
  SetMaxValue(nMax);
  SetMinValue(nMin);
  return 1;
}

int CGLHist::Estimate(CGLBuffer* pSource, CRect rect, int, int) {
  if (!pSource || GetBitsPerUnit() != 8) return 0;
  SetAvrValue(0);
  SetMaxValue(0);
  SetMinValue(65536);
  CGLHold holdSource(pSource);
  if (!OverlapsSource(pSource, rect)) return 0;
  const CRect rectScan = ClampToSource(pSource, rect, TRUE);
  int nMin = 65536;
  int nMax = 0;
  int64_t nMean = 0;
  if (!rectScan.IsRectEmpty()) {
    // The maximum starts below every signed unit, so that an area of
    // negative values reports its own maximum.
    nMax = -65536;
    int64_t nSum = 0;
    ForEachUnit(pSource, rectScan, [&](int, int, int v) {
      nMin = std::min(nMin, v);
      nMax = std::max(nMax, v);
      nSum += v;
    });
    nMean = nSum / rectScan.Width() / rectScan.Height();
  }
  SetAvrValue(static_cast<double>(nMean));
  SetMaxValue(nMax);
  SetMinValue(nMin);
  return 1;
}

int CGLHist::EstimateEllipse(CGLBuffer* pSource, CRect rect, int, int) {
  if (!pSource || GetBitsPerUnit() != 8) return 0;
  SetEllipseFromRect(rect);
  SetAvrValue(0);
  SetMaxValue(0);
  SetMinValue(65536);
  CGLHold holdSource(pSource);
  if (!OverlapsSource(pSource, rect)) return 0;
  const CRect rectScan = ClampToSource(pSource, rect, TRUE);
  int nMin = 65536;
  int nMax = -65536;
  int64_t nSum = 0;
  int nCount = 0;
  ForEachUnit(pSource, rectScan, [&](int x, int y, int v) {
    if (!IsPointWithinEllipse(x, y)) return;
    nCount++;
    nMin = std::min(nMin, v);
    nMax = std::max(nMax, v);
    nSum += v;
  });
  m_nPixels = nCount;
  int64_t nMean = 0;
  if (nCount > 0) {
    nMean = nSum / nCount;
    double dSquares = 0.0;
    ForEachUnit(pSource, rectScan, [&](int x, int y, int v) {
      if (!IsPointWithinEllipse(x, y)) return;
      const int64_t d = v - nMean;
      dSquares += static_cast<double>(d * d);
    });
    m_dStandardDeviation = std::sqrt(dSquares / nCount);
  } else {
    nMax = 0;
  }
  SetAvrValue(static_cast<double>(nMean));
  SetMaxValue(nMax);
  SetMinValue(nMin);
  return 1;
}

int CGLHist::Estimate(CGLBuffer* pSource, CPoint point, int, int) {
  if (!pSource || GetBitsPerUnit() != 8) return 0;
  SetAvrValue(0);
  SetMaxValue(0);
  SetMinValue(0);
  CGLHold holdSource(pSource);
  if (pSource->GetRect().PtInRect(point)) {
    if (const auto* pUnit = static_cast<const BYTE*>(pSource->GetData(point))) {
      const int v = ReadUnit(pUnit, pSource->GetBytesPerUnit());
      SetAvrValue(v);
      SetMaxValue(v);
      SetMinValue(v);
    }
  }
  return 1;
}

void CGLHist::SetEllipseFromRect(CRect rect) {
  if (rect.IsRectEmpty()) return;
  m_rectEllipse = rect;
  const int cx = (rect.left + rect.right) / 2;
  const int cy = (rect.top + rect.bottom) / 2;
  const int w = rect.Width();
  const int h = rect.Height();
  m_dEllipseArea = (h / 2) * (w / 2) * 3.14;
  if (w >= h) {
    const int d = Truncate(std::sqrt(static_cast<double>(w) * w - static_cast<double>(h) * h) / 2);
    m_ptFocus1 = CPoint(cx - d, cy);
    m_ptFocus2 = CPoint(cx + d, cy);
  } else {
    const int d = Truncate(std::sqrt(static_cast<double>(h) * h - static_cast<double>(w) * w) / 2);
    m_ptFocus1 = CPoint(cx, cy - d);
    m_ptFocus2 = CPoint(cx, cy + d);
  }
}

BOOL CGLHist::IsPointWithinEllipse(int x, int y) const {
  const double d1 = std::hypot(static_cast<double>(x - m_ptFocus1.x), static_cast<double>(y - m_ptFocus1.y));
  const double d2 = std::hypot(static_cast<double>(x - m_ptFocus2.x), static_cast<double>(y - m_ptFocus2.y));
  const int w = m_rectEllipse.Width();
  const int h = m_rectEllipse.Height();
  return Truncate(d1 + d2) <= (h > w ? h : w);
}
