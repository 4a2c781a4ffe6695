// An image cell on a headless monitor, drawn by its window's own drawing
// thread: the grey values on screen follow the lookup table, the overlay text
// is there, a new table is shown without a new stretch, a magnifying glass
// shows the enlarged part under it and a caption bar shares the window.
#include "GLCaption.h"
#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLGlass.h"
#include "GLGlobal.h"
#include "GLRegionArray.h"
#include "GLSync.h"
#include "GLToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

using celltest::Entry;
using celltest::MakeImage;
using celltest::MakeLUT;
using displaytest::CountColour;
using displaytest::DrawnToken;
using displaytest::HeadlessMonitors;
using displaytest::PixelAt;

COLORREF Grey(int g) { return RGB(g, g, g); }

// A top-level window holding an engine window whose top region holds one
// cell that counts its drawing passes; the test starts the drawing thread.
class CellWindow {
 public:
  CellWindow(int cx, int cy, CRect cell) : m_top(0, 0, cx, cy) {
    m_pWindow->SetOwned(TRUE);
    m_bCreated = m_pWindow->Create(&m_top, CRect()) != FALSE;
    m_pTop->Attach();
    m_pToken->Attach();
    m_pToken->SetRect(cell, CSize(0, 0));
  }
  ~CellWindow() {
    Destroy();
    m_pToken->Close();
    m_pToken->Release();
    m_pTop->Release();
  }
  CellWindow(const CellWindow&) = delete;
  CellWindow& operator=(const CellWindow&) = delete;
  // Puts the cell into the engine window.
  void Show() {
    m_pTop->AddRegion(m_pToken);
    m_pWindow->SetRegion(m_pTop);
  }
  // Terminates the engine window and its thread.
  void Destroy() {
    if (m_top.m_hWnd) m_top.DestroyWindow();
    delete m_pWindow;
    m_pWindow = nullptr;
  }

  displaytest::TopWindow m_top;
  displaytest::ThreadWindow* m_pWindow = new displaytest::ThreadWindow;
  CGLRegion* m_pTop = new CGLRegion(m_pWindow, CRect());
  DrawnToken* m_pToken = new DrawnToken(m_pWindow);
  bool m_bCreated = false;
};

// A shown 256 x 256 cell with a table in a 400 x 400 window on one headless
// monitor, for tests that change the cell while its drawing thread draws it.
class SmallCell {
 public:
  SmallCell() {
    m_bCreated = m_cell.m_bCreated;
    m_cell.m_pToken->SetLUT(m_pLUT, nullptr);
    m_cell.Show();
  }
  ~SmallCell() {
    m_cell.Destroy();
    m_pLUT->Release();
  }
  SmallCell(const SmallCell&) = delete;
  SmallCell& operator=(const SmallCell&) = delete;
  // Gives the cell a new 8 x 8 image of one unit value, which the cell
  // alone holds: the next swap frees it.
  void SwapImage(int nUnit) {
    CGLImage* pImage = MakeImage(8, 8, 16, [&](int, int) { return nUnit; });
    m_cell.m_pToken->SetImage(pImage, nullptr);
    pImage->Release();
  }

 private:
  HeadlessMonitors m_monitor{"640x480"};
  celltest::ScopedRegistry m_registry;
  celltest::CellConfig m_config{3};
  displaytest::ScopedMonitors m_monitors;

 public:
  CellWindow m_cell{400, 400, CRect(20, 20, 276, 276)};
  CGLLUT* m_pLUT = MakeLUT(0, 4095);
  bool m_bCreated = false;
};

// The unit of the test image: four bands of 128 columns, and a bright
// 12 x 12 square in the middle.
int ImageUnit(int x, int y) {
  if (x >= 250 && x < 262 && y >= 250 && y < 262) return 4000;
  static const int kBands[] = {100, 1000, 2000, 3000};
  return kBands[x / 128];
}

TEST(GLCellDisplayTest, CellTableTextGlassAndCaptionOnOneWindow) {
  HeadlessMonitors bigMonitor("2048x2048");
  ASSERT_EQ(::GetSystemMetrics(SM_CMONITORS), 1);
  celltest::ScopedRegistry registry;
  celltest::CellConfig config(3);
  config.SetOverlayFont(240, 100, 200);  // the viewer's overlay font
  displaytest::ScopedMonitors monitors;
  ASSERT_EQ(displaytest::Str(CGLGlobal::Get()->GetMonitor(0)->GetRect()), "(0, 0, 2048, 2048)");

  CellWindow cell(1100, 1120, CRect(20, 60, 1044, 1084));
  ASSERT_TRUE(cell.m_bCreated);
  displaytest::TopWindow& top = cell.m_top;
  displaytest::ThreadWindow* pWindow = cell.m_pWindow;
  DrawnToken* pToken = cell.m_pToken;
  CGLImage* pImage = MakeImage(512, 512, 16, ImageUnit);
  auto* pBrand = new celltest::TextBrand("OVERLAY");
  pImage->AddBuffer(pBrand);
  CGLLUT* pLUT = MakeLUT(0, 4095);
  pToken->SetImage(pImage, nullptr);
  pToken->SetLUT(pLUT, nullptr);
  cell.Show();
  pWindow->StartDrawThread();

  // Waits for a drawing pass of the cell after the call, then for the
  // window to have nothing left to paint and the thread's round to end.
  auto drawAndWait = [&](int nFlags) {
    const int nBefore = pToken->m_nDrawn;
    pToken->Refresh(nullptr, nFlags, -1, CRect());
    ASSERT_TRUE(displaytest::PumpUntil([&] { return pToken->m_nDrawn > nBefore && pToken->IsBitmapValid(); }));
    ASSERT_TRUE(displaytest::PumpUntil([&] {
      return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE) && !::GetUpdateRect(pWindow->m_hWnd, nullptr, FALSE);
    }));
    pWindow->LockDrawQueue();
    pWindow->Unlock();
  };
  drawAndWait(0);
  const CRect out = pToken->GetOutRect();
  ASSERT_EQ(out.Width(), 1018);
  ASSERT_EQ(out.Height(), 1018);
  auto screenX = [&](int nImageX) { return out.left + nImageX * out.Width() / 512; };
  auto screenY = [&](int nImageY) { return out.top + nImageY * out.Height() / 512; };

  // The grey of each band follows the table; the text is written in white.
  qor::display::Image desktop = qor::ui::CaptureDesktop();
  const int bands[] = {100, 1000, 2000, 3000};
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(PixelAt(desktop, screenX(64 + 128 * k), screenY(400)), Grey(Entry(pLUT, bands[k]))) << k;
  EXPECT_EQ(PixelAt(desktop, screenX(256), screenY(256)), Grey(Entry(pLUT, 4000)));
  const int nText = CountColour(desktop, RGB(255, 255, 255), CRect(out.left, out.top, out.left + 300, out.top + 80));
  EXPECT_GT(nText, 30);
  EXPECT_EQ(pBrand->m_nDrawn, 1);

  // A new table: the kept stretched buffer is only converted again. A block
  // written into it shows through the new table.
  CGLBuffer* pOutput = pToken->GetOutput();
  ASSERT_NE(pOutput, nullptr);
  for (int y = 500; y < 520; y++)
    for (int x = 100; x < 120; x++) *static_cast<uint16_t*>(pOutput->GetData(x, y)) = 3500;
  CGLLUT* pNewLUT = MakeLUT(500, 8191);
  pToken->SetLUT(pNewLUT, nullptr);
  pToken->Invalidate(0x100);
  drawAndWait(0x100);
  EXPECT_EQ(pToken->GetOutput(), pOutput);
  desktop = qor::ui::CaptureDesktop();
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(PixelAt(desktop, screenX(64 + 128 * k), screenY(400)), Grey(Entry(pNewLUT, bands[k]))) << k;
  EXPECT_EQ(PixelAt(desktop, out.left + 110, out.top + 510), Grey(Entry(pNewLUT, 3500)));
  EXPECT_NE(Entry(pNewLUT, 3500), Entry(pNewLUT, bands[0]));

  // A 256 x 256 glass in the middle of the cell, its source 64 x 64: the
  // bright square under it is shown four times larger.
  auto* pGlass = new CGLGlass;
  pGlass->Attach();
  pGlass->SetOwner(pToken);
  pGlass->SetOrgRect(CRect(0, 0, 64, 64));
  const CPoint centre = out.CenterPoint();
  pGlass->SetRect(CRect(centre.x - 128, centre.y - 128, centre.x + 128, centre.y + 128), CSize(0, 0));
  const CRect source = pGlass->GetOrgRect();
  EXPECT_LE(source.left, 250);
  EXPECT_GE(source.right, 262);
  pToken->Invalidate(0x200);
  drawAndWait(0x200);
  desktop = qor::ui::CaptureDesktop();
  const CRect glass = pGlass->GetOutRect();
  const COLORREF bright = Grey(Entry(pNewLUT, 4000));
  const int nMagnified = CountColour(desktop, bright, glass);
  EXPECT_GT(nMagnified, 1600);  // about 48 x 48; the cell alone shows 24 x 24
  EXPECT_LT(nMagnified, 48 * 48 + 400);
  EXPECT_EQ(CountColour(desktop, bright, out), nMagnified);  // the cell's own square lies under the glass

  // A caption bar across the top of the same window.
  auto* pBar = new CGLCaption;
  pBar->Attach();
  CRect rim;
  pBar->Adjust(rim, CPoint(800, 1000));
  pBar->SetItemCount(10);
  pBar->DrawScroller(pWindow);
  desktop = qor::ui::CaptureDesktop();
  EXPECT_EQ(PixelAt(desktop, 5, 5), ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(desktop, 95, 16), CGLConfig::Get().GetCaptionCountColor());
  int nLinkText = 0;
  for (int y = 10; y < 22; y++)
    for (int x = 126; x < 161; x++) nLinkText += PixelAt(desktop, x, y) == ::GetSysColor(COLOR_BTNTEXT);
  EXPECT_GT(nLinkText, 20);
  for (int i = 0; i < 10; i++) EXPECT_EQ(PixelAt(desktop, 192 + 32 * i, 20), RGB(0, 0, 0)) << i;
  EXPECT_EQ(PixelAt(desktop, 512, 16), pBar->GetBkColor());
  EXPECT_EQ(PixelAt(desktop, 799, 16), pBar->GetBkColor());

  cell.Destroy();
  pBar->Release();
  pGlass->SetOwner(nullptr);
  pGlass->Release();
  pImage->Release();
  pLUT->Release();
  pNewLUT->Release();
}

// The UI thread swaps the cell's image for a new one and lets go of it, so
// that the cell holds the only reference and the swap frees the old image,
// and changes the cell's draw and frame modes, all while the window's
// drawing thread draws the cell. The drawing pass holds what it draws: no
// freed image is touched, and the last image is what shows in the end.
TEST(GLCellDisplayTest, ImagesSwappedAndFreedWhileTheDrawingThreadDrawsTheCell) {
  SmallCell world;
  ASSERT_TRUE(world.m_bCreated);
  displaytest::ThreadWindow* pWindow = world.m_cell.m_pWindow;
  DrawnToken* pToken = world.m_cell.m_pToken;
  CGLLUT* pLUT = world.m_pLUT;

  // The value of the image of swap i; the cell holds the only reference.
  auto unit = [](int i) { return 100 + (i % 40) * 100; };
  auto swapImage = [&](int i) { world.SwapImage(unit(i)); };
  swapImage(0);
  pWindow->StartDrawThread();

  // Swaps until the drawing thread has finished a number of passes over
  // changing images; each swap queues the cell again.
  const int nTarget = pToken->m_nDrawn + 30;
  int nSwaps = 1;
  for (; pToken->m_nDrawn < nTarget && nSwaps < 1000000; nSwaps++) {
    swapImage(nSwaps);
    pToken->SetAnnotationMode((nSwaps & 1) << 12);
    if (nSwaps & 2) pToken->ChangeFrameMode(0, 0x2000);
    else pToken->ChangeFrameMode(0x2000, 0);
    pToken->Refresh(nullptr, 0, -1, CRect());
  }
  ASSERT_GE(pToken->m_nDrawn, nTarget) << nSwaps << " swaps";
  const int nLast = nSwaps - 1;

  // One more pass after the last swap, and the end of its round.
  const int nBefore = pToken->m_nDrawn;
  pToken->Refresh(nullptr, 0, -1, CRect());
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pToken->m_nDrawn > nBefore && pToken->IsBitmapValid(); }));
  const CRect out = pToken->GetOutRect();
  ASSERT_FALSE(out.IsRectEmpty());
  // A pass that began before the last swap may end after it: the last
  // image shows once the drawing owed to it is done.
  const COLORREF last = Grey(Entry(pLUT, unit(nLast)));
  EXPECT_TRUE(displaytest::PumpUntil(
      [&] { return PixelAt(qor::ui::CaptureDesktop(), out.CenterPoint().x, out.CenterPoint().y) == last; }));
}

// A stack's cells share its synchroniser, which the drawing thread touches
// whenever it builds a cell's picture; the stack takes it from its cells
// and deletes it when it goes. Here the UI thread does so again and again
// while the drawing thread draws new images of the cell.
TEST(GLCellDisplayTest, SynchroniserTakenFromTheCellAndDeletedWhileTheCellIsDrawn) {
  SmallCell world;
  ASSERT_TRUE(world.m_bCreated);
  DrawnToken* pToken = world.m_cell.m_pToken;
  world.SwapImage(100);
  world.m_cell.m_pWindow->StartDrawThread();

  const int nTarget = pToken->m_nDrawn + 30;
  int nRounds = 0;
  for (; pToken->m_nDrawn < nTarget && nRounds < 1000000; nRounds++) {
    auto* pSync = new CGLSync;
    pToken->SetSync(pSync);
    world.SwapImage(100 + (nRounds % 40) * 100);
    pToken->Refresh(nullptr, 0, -1, CRect());
    pToken->SetSync(nullptr);
    delete pSync;
  }
  EXPECT_GE(pToken->m_nDrawn, nTarget) << nRounds << " rounds";
}

// A cell that moved to another window may still be in its old window's
// drawing pass when the new window's drawing thread takes it: the second
// thread neither runs the pipeline alongside (both would write the same
// buffers) nor waits; the pass in progress queues the drawing it owes in
// the new window when it ends.
TEST(GLCellDisplayTest, ACellMovedToAnotherWindowIsDrawnByOneThreadAtATime) {
  // Counts the threads inside its pipeline; the first pass is held there
  // until the test lets it go.
  class HeldToken : public DrawnToken {
   public:
    using DrawnToken::DrawnToken;
    int Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
                 int* pAbort) override {
      if (++m_nInside > 1) m_bOverlap = true;
      if (m_bHold.exchange(false)) {
        std::unique_lock lock(m_mutex);
        m_bEntered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_bReleased; });
      }
      const int nResult = DrawnToken::Pipeline(pDC, rectOrg, rectOut, pBuffer, pTable, nFlags, pAbort);
      --m_nInside;
      return nResult;
    }
    std::atomic<int> m_nInside{0};
    std::atomic<bool> m_bOverlap{false};
    std::atomic<bool> m_bHold{true};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEntered = false;
    bool m_bReleased = false;
  };

  HeadlessMonitors monitor("640x480");
  celltest::ScopedRegistry registry;
  celltest::CellConfig config(3);
  displaytest::ScopedMonitors monitors;
  displaytest::TopWindow topA(0, 0, 300, 300);
  displaytest::TopWindow topB(320, 0, 300, 300);
  auto* pA = new displaytest::ThreadWindow;
  auto* pB = new displaytest::ThreadWindow;
  for (auto [pWindow, pTop] : {std::pair{pA, &topA}, std::pair{pB, &topB}}) {
    pWindow->SetOwned(TRUE);
    ASSERT_TRUE(pWindow->Create(pTop, CRect()));
  }
  auto* pToken = new HeldToken(pA);
  pToken->Attach();
  pToken->SetRect(CRect(10, 10, 266, 266), CSize(0, 0));
  CGLImage* pImage = MakeImage(8, 8, 16, [](int, int) { return 2000; });
  CGLLUT* pLUT = MakeLUT(0, 4095);
  pToken->SetImage(pImage, nullptr);
  pToken->SetLUT(pLUT, nullptr);
  pA->StartDrawThread();
  pB->StartDrawThread();
  // The windows' own first paint is over (the cell is in neither window's
  // region list: a later paint would wipe it for good).
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    for (HWND hWnd : {topA.m_hWnd, topB.m_hWnd, pA->m_hWnd, pB->m_hWnd})
      if (::GetUpdateRect(hWnd, nullptr, FALSE)) return false;
    return true;
  }));

  // Window A's thread enters the pipeline and stays there.
  pToken->Refresh(nullptr, 0, -1, CRect());
  {
    std::unique_lock lock(pToken->m_mutex);
    ASSERT_TRUE(pToken->m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return pToken->m_bEntered; }));
  }
  // Meanwhile the cell moves to window B, whose thread takes it at once
  // (window B shows it from now on: a repaint of B draws it again).
  pToken->SetWindow(pB);
  auto* pRootB = new CGLRegion(pB, CRect());
  pRootB->Attach();
  pRootB->AddRegion(pToken);
  pB->SetRegion(pRootB);
  pToken->Invalidate(0x400);
  pToken->Refresh(nullptr, 0, -1, CRect());
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    CGLRegionArray* pQueue = pB->GetDrawQueue();
    pQueue->Lock();
    const bool bEmpty = pQueue->GetSize() == 0;
    pQueue->Unlock();
    return bEmpty;
  }));
  EXPECT_FALSE(pToken->m_bOverlap);
  EXPECT_EQ(pToken->m_nDrawn, 0);

  // Let go: the first pass ends and the owed one follows, on window B.
  {
    std::lock_guard lock(pToken->m_mutex);
    pToken->m_bReleased = true;
  }
  pToken->m_changed.notify_all();
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pToken->m_nDrawn >= 2; }));
  EXPECT_FALSE(pToken->m_bOverlap);
  // The picture reaches window B once that pass's blit is done (and after
  // any paint of the new top-level window).
  const CRect out = pToken->GetOutRect();
  CPoint centre = out.CenterPoint();
  ::ClientToScreen(pB->m_hWnd, &centre);
  EXPECT_TRUE(displaytest::PumpUntil(
      [&] { return PixelAt(qor::ui::CaptureDesktop(), centre.x, centre.y) == Grey(Entry(pLUT, 2000)); }));

  topA.DestroyWindow();
  topB.DestroyWindow();
  delete pA;
  delete pB;
  pRootB->Release();
  pToken->Close();
  pToken->Release();
  pImage->Release();
  pLUT->Release();
}

}  // namespace
