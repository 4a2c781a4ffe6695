// Helpers of the series tests: 16-bit images of one value or of a ramp
// (signed or unsigned units) and a check of a ramp on the screen, a series
// in an engine window inside a top-level window, with registry monitors of
// the test's choosing, and a look at the window's draw queue.
#pragma once

#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "GLWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace seriestest {

// A w x h 16-bit image with unit(x, y) at each pixel, its range nLow to
// nHigh: signed units (two's complement) or unsigned ones, as its pixel
// buffer says.
inline CGLImage* MakeUnitsImage(int w, int h, int nLow, int nHigh, bool bSigned,
                                const std::function<int(int, int)>& unit) {
  auto* pImage = new CGLImage;
  pImage->SetSize(w, h, 16);
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(w, h, 16);
  pPixels->SetSigned(bSigned);
  const int nSize = pPixels->GetSize();
  auto* pUnits = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(nSize)));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pUnits[y * w + x] = static_cast<uint16_t>(unit(x, y));
  pPixels->SetData(pUnits, static_cast<UINT>(nSize), 1, FALSE);
  double dLow = nLow;
  double dHigh = nHigh;
  pPixels->SetRange(dLow, dHigh);
  pImage->AddBuffer(pPixels);
  dLow = nLow;
  dHigh = nHigh;
  pImage->SetRange(dLow, dHigh);
  return pImage;
}

// A w x h 16-bit image whose every unit is nValue, its range nLow to nHigh.
inline CGLImage* MakeImage(int nValue, int w = 64, int h = 64, int nLow = 0, int nHigh = 4095) {
  return MakeUnitsImage(w, h, nLow, nHigh, true, [nValue](int, int) { return nValue; });
}

// The unit of column x of a ramp from nFrom (column 0) to nTo (column w - 1).
inline int RampUnit(int nFrom, int nTo, int w, int x) { return nFrom + (nTo - nFrom) * x / (w - 1); }

// A w x h 16-bit image whose units rise by column from nFrom to nTo, its
// range nFrom to nTo.
inline CGLImage* MakeRampImage(int nFrom, int nTo, bool bSigned, int w = 32, int h = 32) {
  return MakeUnitsImage(w, h, nFrom, nTo, bSigned, [=](int x, int) { return RampUnit(nFrom, nTo, w, x); });
}

// How a ramp from nFrom to nTo over w columns shows on the screen row y of
// the picture rectangle out through pTable: every grey lies within those of
// the units around its place and none falls back (a unit weighed with the
// wrong sign wraps round to the other end of the range). The faults found,
// the first few described in pWhat; 0 when the row is right.
inline int RampRowFaults(const qor::display::Image& screen, const CRect& out, int y, int w, int nFrom, int nTo,
                         CGLLUT* pTable, std::string* pWhat) {
  int nFaults = 0;
  int nLast = -1;
  for (int sx = out.left; sx < out.right; sx++) {
    const int nGrey = GetRValue(displaytest::PixelAt(screen, sx, y));
    const int x = (sx - out.left) * w / out.Width();
    const int nLow = celltest::Entry(pTable, RampUnit(nFrom, nTo, w, std::max(x - 1, 0)));
    const int nHigh = celltest::Entry(pTable, RampUnit(nFrom, nTo, w, std::min(x + 1, w - 1)));
    if (nGrey < nLow - 1 || nGrey > nHigh + 1 || nGrey < nLast - 1) {
      if (nFaults++ < 3 && pWhat)
        *pWhat += "column " + std::to_string(sx - out.left) + ": grey " + std::to_string(nGrey) + ", wanted " +
                  std::to_string(nLow) + " to " + std::to_string(nHigh) + " after " + std::to_string(nLast) + "; ";
    }
    nLast = nGrey;
  }
  return nFaults;
}

// An engine window (without drawing thread) filling a top-level window,
// and a series in it. Monitors: the registry lists the given rectangles.
class SeriesWorld {
 public:
  explicit SeriesWorld(CRect top = CRect(0, 0, 1280, 480),
                       std::vector<CRect> monitors = {CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)})
      : m_monitors(monitors), m_top(top.left, top.top, top.Width(), top.Height()) {
    m_pWindow = new CGLWindow;
    m_pWindow->SetOwned(TRUE);
    m_pWindow->Create(&m_top, CRect());
    m_pSeries = new CGLSeries(m_pWindow);
    m_pSeries->Attach();
  }
  ~SeriesWorld() {
    if (m_top.m_hWnd) m_top.DestroyWindow();
    delete m_pWindow;
    m_pSeries->Release();
  }
  SeriesWorld(const SeriesWorld&) = delete;
  SeriesWorld& operator=(const SeriesWorld&) = delete;

  // n images of the values nFirst, nFirst + nStep, ...
  void AddImages(int n, int nFirst = 100, int nStep = 100) {
    for (int i = 0; i < n; i++) m_pSeries->AddImage(MakeImage(nFirst + i * nStep));
  }
  CGLToken* Token(int i) { return m_pSeries->GetTokens()->GetToken(i); }
  CGLImage* Image(int i) { return dynamic_cast<CGLImage*>(m_pSeries->GetImages()->GetAt(i)); }
  // The image a cell shows.
  CGLImage* Shown(int i) { return Token(i) ? Token(i)->GetImage(-1) : nullptr; }
  // Queue entries: the region and its flags; the queue is emptied.
  std::vector<std::pair<CGLRegion*, int>> TakeQueue() {
    std::vector<std::pair<CGLRegion*, int>> entries;
    CGLRegionArray* pQueue = m_pWindow->GetDrawQueue();
    pQueue->Lock();
    for (int i = 0; i < pQueue->GetSize(); i++)
      entries.emplace_back(pQueue->GetRegion(i), pQueue->GetRecord(i).m_nFlags);
    pQueue->Remove(-1);
    pQueue->Unlock();
    return entries;
  }
  int Queued(CGLRegion* pRegion, int nFlag, const std::vector<std::pair<CGLRegion*, int>>& entries) {
    int n = 0;
    for (const auto& [pEntry, nFlags] : entries) n += pEntry == pRegion && (nFlags & nFlag) == nFlag;
    return n;
  }

  celltest::ScopedRegistry m_registry;
  displaytest::DisplayConfig m_config{3};
  displaytest::ScopedMonitors m_monitors;
  displaytest::TopWindow m_top;
  CGLWindow* m_pWindow;
  CGLSeries* m_pSeries;
};

}  // namespace seriestest
