// What the engine's benchmarks share: a configuration in force for the run,
// a brand drawing a study's four overlay lines, 16-bit test slices, a cell
// counting its drawing passes and the headless desktop with one monitor.
#pragma once

#include "GLBrand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLToken.h"
#include "display/Backend.h"
#include "framework/DC.h"
#include "framework/Wnd.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace bench {

// A configuration that is the engine's while it lives; a benchmark's own
// settings go into a derived constructor.
class ScopedConfig : public CGLConfig {
 public:
  ScopedConfig() {
    Init();
    m_pPrevious = CGLConfig::Set(this);
  }
  ~ScopedConfig() override { CGLConfig::Set(m_pPrevious); }
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

 private:
  CGLConfig* m_pPrevious;
};

// Cells without a frame and the viewer's overlay font sizes.
class OverlayConfig : public ScopedConfig {
 public:
  OverlayConfig() {
    m_nRegionFrameWidth = 0;
    m_nOverlayFontSize = 240;
    m_nMinFontSize = 100;
    m_nMaxFontSize = 200;
  }
};

// Four lines of overlay text, as a study's cell shows them.
class OverlayBrand : public CGLBrand {
 public:
  int Draw(CDC* pDC, CRect, CRect rectDst, CGLBuffer*, CGLToken*, int*) override {
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->TextOut(rectDst.left + 4, rectDst.top + 4, "IMG 12  SE 3");
    pDC->TextOut(rectDst.left + 4, rectDst.top + 34, "PATIENT^NAME");
    pDC->TextOut(rectDst.left + 4, rectDst.bottom - 60, "W 2000 L 1500");
    pDC->TextOut(rectDst.left + 4, rectDst.bottom - 30, "Zoom 2.00");
    return 1;
  }
};

// A square 16-bit slice of 12-bit values that differ by seed, optionally
// with the overlay brand.
inline CGLImage* MakeSlice(int nSeed, int nSide = 512, bool bBrand = true) {
  auto* pImage = new CGLImage;
  auto* pSlice = new CGLBuffer;
  pSlice->SetSize(nSide, nSide, 16);
  pSlice->SetData(std::malloc(size_t(pSlice->GetSize())), UINT(pSlice->GetSize()), 1, FALSE);
  auto* pUnits = static_cast<WORD*>(pSlice->GetDataPtr());
  for (int i = 0; i < nSide * nSide; i++) pUnits[i] = WORD((i * 7 + nSeed * 131) % 4096);
  double dLow = 0;
  double dHigh = 4095;
  pSlice->SetRange(dLow, dHigh);
  pImage->AddBuffer(pSlice);
  if (bBrand) pImage->AddBuffer(new OverlayBrand);
  pImage->CGLBuffer::SetSize(nSide, nSide);
  dLow = 0;
  dHigh = 4095;
  pImage->SetRange(dLow, dHigh);
  return pImage;
}

// A cell that signals every finished drawing pass.
class CountedToken : public CGLToken {
 public:
  using CGLToken::CGLToken;
  void EndDraw() override {
    CGLToken::EndDraw();
    {
      std::lock_guard lock(m_mutex);
      m_nDrawn++;
    }
    m_done.notify_all();
  }
  int Drawn() {
    std::lock_guard lock(m_mutex);
    return m_nDrawn;
  }
  void WaitDrawn(int nCount) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this, nCount] { return m_nDrawn >= nCount; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_nDrawn = 0;
};

// The headless desktop of the given monitors, the first listed with the
// engine, and a visible top-level window of the given size over it.
struct HeadlessDesktop {
  CWnd top;
  explicit HeadlessDesktop(const char* pszMonitors = "2048x2048", int nWidth = 2048, int nHeight = 2048) {
    setenv("QOR_HEADLESS_MONITORS", pszMonitors, 1);
    qor::display::SetBackend(nullptr);
    CGLGlobal::Get()->Init();
    CGLGlobal::Get()->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
    top.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, nWidth, nHeight,
                 nullptr, nullptr);
  }
  ~HeadlessDesktop() {
    top.DestroyWindow();
    CGLGlobal::Get()->Close();
    unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(nullptr);
  }
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;
};

}  // namespace bench
