// Helpers of the display-layer tests: a configuration with a chosen rim and
// frame colours, a region that records what it is asked to draw, a region
// whose pipeline hands out a prepared 8-bit bitmap of one grey, an engine
// window that starts its drawing thread as a panel does, and a top-level
// window to put engine windows in.
#pragma once

#include "GLBitmap.h"
#include "GLBuffer.h"
#include "GLDrawTestSupport.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLRegion.h"
#include "GLRegionArray.h"
#include "GLToken.h"
#include "GLWindow.h"
#include "display/Backend.h"
#include "ui/Headless.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace displaytest {

// The headless monitors a list gives ("640x480,640x480") for the holder's life.
class HeadlessMonitors {
 public:
  explicit HeadlessMonitors(const char* pszMonitors) {
    setenv("QOR_HEADLESS_MONITORS", pszMonitors, 1);
    qor::display::SetBackend(nullptr);
  }
  ~HeadlessMonitors() {
    unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(nullptr);
  }
  HeadlessMonitors(const HeadlessMonitors&) = delete;
  HeadlessMonitors& operator=(const HeadlessMonitors&) = delete;
};

// A cell that counts its finished drawing passes.
class DrawnToken : public CGLToken {
 public:
  using CGLToken::CGLToken;
  void EndDraw() override {
    m_nDrawn++;
    CGLToken::EndDraw();
  }
  std::atomic<int> m_nDrawn{0};
};

// Rectangles and points compared as text, so that failures show them.
inline std::string Str(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}
inline std::string Str(const POINT& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }
#define EXPECT_GEOM(a, b) EXPECT_EQ(displaytest::Str(a), displaytest::Str(b))

constexpr COLORREF kNormal = RGB(20, 40, 200);
constexpr COLORREF kActive = RGB(250, 240, 10);
constexpr COLORREF kSelect = RGB(10, 200, 30);

class DisplayConfig : public drawtest::TestConfig {
 public:
  explicit DisplayConfig(int nRim = 3) {
    m_nRegionFrameWidth = nRim;
    m_clrNormalBorder = kNormal;
    m_clrActiveBorder = kActive;
    m_clrSelectBorder = kSelect;
  }
  void SetRim(int nRim) { m_nRegionFrameWidth = nRim; }
  void SetPixelToSizeRatio(float fRatio) { m_fPixelToSizeRatio = fRatio; }
};

// Waits (pumping this thread's messages) until done() holds; false after
// the limit, which only a broken build reaches.
inline bool PumpUntil(const std::function<bool()>& done, int nLimitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  while (!done()) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (std::chrono::steady_clock::now() > end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// What one call of the queue's drawing entry received.
struct DrawCall {
  CGLRegion* pRegion;
  int nFlags;
  std::vector<CRect> update;  // empty: the whole region
};

// Records every queued drawing instead of drawing.
class RecordingRegion : public CGLRegion {
 public:
  using CGLRegion::CGLRegion;
  int Draw(CRgn* pUpdate, CGLRgnBox box, int*) override {
    DrawCall call{this, box.m_nFlags, {}};
    CRect bounds;
    if (pUpdate && pUpdate->m_hObject && pUpdate->GetRgnBox(&bounds) != NULLREGION && !bounds.IsRectEmpty()) {
      const DWORD nSize = ::GetRegionData(*pUpdate, 0, nullptr);
      std::vector<BYTE> block(nSize);
      auto* pData = reinterpret_cast<RGNDATA*>(block.data());
      ::GetRegionData(*pUpdate, nSize, pData);
      const auto* pRects = reinterpret_cast<const RECT*>(pData->Buffer);
      for (DWORD i = 0; i < pData->rdh.nCount; i++) call.update.emplace_back(pRects[i]);
    }
    if (m_pCalls) m_pCalls->push_back(call);
    if (m_onDraw) m_onDraw();
    return 1;
  }
  using CGLRegion::Draw;
  std::vector<DrawCall>* m_pCalls = nullptr;
  std::function<void()> m_onDraw;
};

// A cell whose root buffer (nCx x nCy, 8 bits) gives the layout and whose
// pipeline hands out an output-sized 8-bit bitmap of one grey.
class PictureRegion : public CGLRegion {
 public:
  PictureRegion(CGLWindow* pWindow, CRect rect, int nCx, int nCy, BYTE nGrey)
      : CGLRegion(pWindow, rect), m_nGrey(nGrey) {
    m_pImage = new CGLImage;
    m_pImage->Attach();
    auto* pBuffer = new CGLBuffer;
    pBuffer->SetSize(nCx, nCy, 8);
    SetBuffer(pBuffer);
  }
  ~PictureRegion() override { m_pImage->Release(); }

  CGLBuffer* GetBuffer(int nKind, int nIndex) override {
    return nKind == 8 ? m_pImage : CGLRegion::GetBuffer(nKind, nIndex);
  }
  int Pipeline(CDC* pDC, CRect&, CRect& rectOut, CGLBuffer*& pBitmap, CGLBuffer*& pTable, int&, int*) override {
    auto* pCell = new CGLBitmap;
    pCell->Attach();
    pCell->Create(pDC, CRect(0, 0, rectOut.Width(), rectOut.Height()), 8, 1);
    const BYTE nGrey = m_nGrey.load();
    pCell->FillChar(nGrey);
    pBitmap = pCell;
    pTable = nullptr;
    m_nPipelined++;
    m_nLastGrey = nGrey;
    return m_bNewResult ? 1 : 0;
  }
  // Signals every finished drawing pass.
  void EndDraw() override {
    std::lock_guard lock(m_mutex);
    m_nDrawn++;
    m_nDrawnGrey = m_nLastGrey;
    m_changed.notify_all();
  }
  void SetGrey(BYTE nGrey) { m_nGrey = nGrey; }
  int GetDrawn() {
    std::lock_guard lock(m_mutex);
    return m_nDrawn;
  }
  int GetDrawnGrey() {
    std::lock_guard lock(m_mutex);
    return m_nDrawnGrey;
  }

  std::atomic<BYTE> m_nGrey;
  std::atomic<int> m_nPipelined{0};
  int m_nLastGrey = -1;
  bool m_bNewResult = true;
  CGLImage* m_pImage;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_nDrawn = 0;
  int m_nDrawnGrey = -1;
};

// An engine window that starts its drawing thread as a panel does.
class ThreadWindow : public CGLWindow {
 public:
  using CGLWindow::CGLWindow;
  ~ThreadWindow() override {
    if (m_pDestroyed) *m_pDestroyed = true;
  }
  void StartDrawThread() {
    m_pProcess = new CGLDrawProcess(this);
    m_pProcess->Start(0);
  }
  bool* m_pDestroyed = nullptr;
};

// A visible top-level popup of the framework's class with a white background.
class TopWindow : public CWnd {
 public:
  TopWindow(int x, int y, int cx, int cy) {
    LPCSTR pszClass = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)), nullptr);
    CreateEx(0, pszClass, "Display test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, cx, cy, nullptr, nullptr);
  }
  ~TopWindow() override {
    if (m_hWnd) DestroyWindow();
  }
};

// A monitor that counts the pictures it puts on screen and the rectangles,
// and the rectangles it clears.
class CountingMonitor : public CGLMonitor {
 public:
  using CGLMonitor::CGLMonitor;
  void Clear(CWnd* pWnd, CDC* pDC, CRect rect) override {
    {
      std::lock_guard lock(m_mutex);
      m_arrCleared.push_back(rect);
    }
    CGLMonitor::Clear(pWnd, pDC, rect);
  }
  std::vector<CRect> TakeCleared() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_arrCleared, {});
  }
  void DrawBuffer(CWnd* pWnd, CDC* pDC, CGLBuffer* pBuffer, CRect source, CRect destination, CGLBuffer* pTable,
                  int nMode, int* pStop) override {
    {
      std::lock_guard lock(m_mutex);
      m_arrDrawn.push_back(destination);
    }
    CGLMonitor::DrawBuffer(pWnd, pDC, pBuffer, source, destination, pTable, nMode, pStop);
  }
  std::vector<CRect> TakeDrawn() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_arrDrawn, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<CRect> m_arrDrawn;
  std::vector<CRect> m_arrCleared;
};

// One listed monitor per display monitor, for the test's life.
class ScopedMonitors {
 public:
  ScopedMonitors() {
    const int nCount = ::GetSystemMetrics(SM_CMONITORS);
    for (int i = 0; i < nCount; i++) CGLGlobal::Get()->AddMonitor(new CountingMonitor(i, "Default monitor driver"));
  }
  CountingMonitor* Get(int nIndex) { return static_cast<CountingMonitor*>(CGLGlobal::Get()->GetMonitor(nIndex)); }
  explicit ScopedMonitors(const std::vector<CRect>& rects) {
    for (const CRect& rect : rects) {
      auto* pMonitor = new CountingMonitor(0, "Default monitor driver");
      pMonitor->SetRect(rect, CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
  }
  ~ScopedMonitors() { CGLGlobal::Get()->Close(); }
};

// The pixel as 0xRRGGBB of the captured image, as a COLORREF.
inline COLORREF PixelAt(const qor::display::Image& image, int x, int y) {
  const uint32_t v = image.At(x, y);
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

inline int CountColour(const qor::display::Image& image, COLORREF colour, CRect rect) {
  int n = 0;
  for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, image.height); y++)
    for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, image.width); x++)
      n += PixelAt(image, x, y) == colour;
  return n;
}

}  // namespace displaytest
