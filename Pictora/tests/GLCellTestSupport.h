// Helpers of the image-cell tests: images of 8, 16 or 24-bit data with a
// value per pixel, lookup tables over a window, a brand that writes a text
// and records the font it was given, and a tool bar that records what cells
// enable.
#pragma once

#include "GLBrand.h"
#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLPixelTestSupport.h"
#include "GLToolBar.h"
#include "framework/DC.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace celltest {

// The data registry, through which cells find their owners, for the
// object's life (left as it was found).
class ScopedRegistry {
 public:
  ScopedRegistry() : m_bWasRunning(CGLGlobal::Get()->GetCache() != nullptr) {
    if (!m_bWasRunning) CGLGlobal::Get()->Init();
  }
  ~ScopedRegistry() {
    if (!m_bWasRunning) CGLGlobal::Get()->Close();
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  bool m_bWasRunning;
};

// An image (referenced once for the caller) holding w x h units of data.
inline CGLImage* MakeImage(int w, int h, int nBits, const std::function<int(int, int)>& value) {
  auto* pImage = new CGLImage;
  pImage->Attach();
  CGLBuffer* pData = gltest::MakeBuffer(w, h, nBits, value).release();
  // The value range, as a loader sets it.
  int nLow = INT_MAX;
  int nHigh = INT_MIN;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      nLow = std::min(nLow, value(x, y));
      nHigh = std::max(nHigh, value(x, y));
    }
  if (w > 0 && h > 0) {
    pData->SetMinValue(nLow);
    pData->SetMaxValue(nHigh);
  }
  pImage->AddBuffer(pData);
  pImage->CGLBuffer::SetSize(w, h);
  return pImage;
}

// A table (referenced once for the caller) over the window lo .. hi.
inline CGLLUT* MakeLUT(double dLow, double dHigh) {
  auto* pLUT = new CGLLUT;
  pLUT->Attach();
  pLUT->SetRange(dLow, dHigh);
  return pLUT;
}

// The grey the table gives a unit.
inline int Entry(CGLLUT* pLUT, int nUnit) { return static_cast<const BYTE*>(pLUT->GetData())[nUnit & 0xFFFF]; }

// Writes its text in white at (4, 4) of the destination and records the
// height of the font the cell selected.
class TextBrand : public CGLBrand {
 public:
  explicit TextBrand(const char* pszText = "OVERLAY") : m_strText(pszText) {}
  int Draw(CDC* pDC, CRect, CRect rectDst, CGLBuffer*, CGLToken*, int*) override {
    LOGFONT lf{};
    ::GetObject(::GetCurrentObject(pDC->m_hDC, OBJ_FONT), sizeof lf, &lf);
    m_nFontHeight = lf.lfHeight;
    m_nDrawn++;
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->TextOut(rectDst.left + 4, rectDst.top + 4, m_strText.c_str(), static_cast<int>(m_strText.size()));
    return 1;
  }
  std::string m_strText;
  std::atomic<int> m_nFontHeight{0};
  std::atomic<int> m_nDrawn{0};
};

// The display tests' configuration with the overlay font and the tool
// switches settable.
class CellConfig : public displaytest::DisplayConfig {
 public:
  explicit CellConfig(int nRim = 3) : DisplayConfig(nRim) {}
  int GetSendEnabled() override { return m_bSend; }
  void SetTools(int bSend, int b3d, int bNM) {
    m_bSend = bSend;
    m_bIs3dToolEnabled = b3d;
    m_bIsNMToolEnabled = bNM;
  }
  void SetOverlayFont(int nPerMille, int nMin, int nMax) {
    m_nOverlayFontSize = nPerMille;
    m_nMinFontSize = nMin;
    m_nMaxFontSize = nMax;
  }
  int m_bSend = 1;
};

// Records every Enable a cell makes on it.
class RecordingBar : public CGLToolBar {
 public:
  void Enable(int nCommand, int bEnable) override { m_arrCalls.emplace_back(nCommand, bEnable); }
  std::vector<std::pair<int, int>> m_arrCalls;
};

}  // namespace celltest
