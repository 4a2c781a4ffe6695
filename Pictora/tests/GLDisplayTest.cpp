// The display layer end to end on two headless monitors side by side: an
// engine window with its drawing thread in a top-level window spanning
// both, cells queued and changed from a worker thread.
#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using displaytest::CountColour;
using displaytest::DisplayConfig;
using displaytest::HeadlessMonitors;
using displaytest::kActive;
using displaytest::kNormal;
using displaytest::kSelect;
using displaytest::PictureRegion;
using displaytest::PixelAt;
using displaytest::ScopedMonitors;
using displaytest::ThreadWindow;
using displaytest::TopWindow;

constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GLDisplayTest, CellsQueuedFromAWorkerShowOnBothMonitors) {
  HeadlessMonitors twoMonitors("640x480,640x480");
  ASSERT_EQ(::GetSystemMetrics(SM_CMONITORS), 2);
  DisplayConfig config(3);
  ScopedMonitors monitors;  // a CGLMonitor per display monitor
  ASSERT_EQ(displaytest::Str(CGLGlobal::Get()->GetMonitor(1)->GetRect()), "(640, 0, 1280, 480)");

  // The engine window fills a top-level window across both monitors, with
  // a top region holding the cells, and starts its thread as a panel does.
  TopWindow top(0, 0, 1280, 480);
  auto* pWindow = new ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  // The top region counts its drawing passes.
  struct TopRegion : CGLRegion {
    using CGLRegion::CGLRegion;
    void EndDraw() override { m_nDrawn++; }
    std::atomic<int> m_nDrawn{0};
  };
  auto* pTop = new TopRegion(pWindow, CRect());
  struct Cell {
    CRect rect;
    int nFrameMode;
    COLORREF frame;
    BYTE nFirst;
    BYTE nLast;
  };
  const Cell cells[] = {
      {{40, 40, 300, 240}, 0, kNormal, 60, 100},         // left monitor
      {{700, 40, 960, 240}, 0x4000, kActive, 70, 150},   // right monitor, active
      {{500, 260, 780, 460}, 0x2000, kSelect, 80, 200},  // across both, selected
  };
  std::vector<PictureRegion*> regions;
  for (const Cell& c : cells) {
    auto* pCell = new PictureRegion(pWindow, c.rect, 100, 100, c.nFirst);
    pCell->ChangeFrameMode(0x6000, c.nFrameMode);
    pCell->Attach();
    pTop->AddRegion(pCell);
    regions.push_back(pCell);
  }
  pWindow->SetRegion(pTop);
  pWindow->StartDrawThread();

  // A worker queues the cells and changes them while the thread draws.
  std::thread worker([&regions, &cells] {
    for (int nStep = 0; nStep < 20; nStep++) {
      for (size_t i = 0; i < regions.size(); i++) {
        const Cell& c = cells[i];
        regions[i]->SetGrey(BYTE(nStep == 19 ? c.nLast : c.nFirst + nStep));
        regions[i]->Invalidate(0x200);
        regions[i]->Refresh(nullptr, 0x200, -1, CRect());
      }
    }
  });
  worker.join();
  // The window repaints itself once the thread's first round is over: the
  // top region is drawn from the paint message.
  ASSERT_TRUE(displaytest::PumpUntil([&regions, &cells, pTop] {
    if (pTop->m_nDrawn == 0) return false;
    for (size_t i = 0; i < regions.size(); i++)
      if (regions[i]->GetDrawnGrey() != cells[i].nLast) return false;
    return true;
  }));
  // Once the queue is empty the thread has finished drawing; any paint the
  // window still waits for is drawn too.
  ASSERT_TRUE(displaytest::PumpUntil([&top, pWindow] {
    return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE) && !::GetUpdateRect(pWindow->m_hWnd, nullptr, FALSE);
  }));
  pWindow->LockDrawQueue();
  pWindow->Unlock();

  const qor::display::Image desktop = qor::ui::CaptureDesktop();
  ASSERT_EQ(desktop.width, 1280);
  for (size_t i = 0; i < regions.size(); i++) {
    const Cell& c = cells[i];
    const CRect out = regions[i]->GetOutRect();
    const COLORREF picture = RGB(c.nLast, c.nLast, c.nLast);
    // The picture once, where the layout put it, and nowhere else.
    EXPECT_EQ(CountColour(desktop, picture, CRect(0, 0, 1280, 480)), out.Width() * out.Height()) << i;
    EXPECT_EQ(CountColour(desktop, picture, out), out.Width() * out.Height()) << i;
    // A black margin beside the square picture, the frame in its colours.
    const int nMid = (c.rect.top + c.rect.bottom) / 2;
    EXPECT_EQ(PixelAt(desktop, c.rect.left + 3, nMid), kBlack) << i;
    EXPECT_EQ(PixelAt(desktop, out.left - 1, nMid), kBlack) << i;
    EXPECT_EQ(PixelAt(desktop, c.rect.left, nMid), kNormal) << i;
    EXPECT_GT(CountColour(desktop, c.frame, CRect(c.rect.left + 1, c.rect.top, c.rect.left + 3, c.rect.bottom)), 50)
        << i;
  }
  // The top region: black around the cells, its own frame at the edges.
  EXPECT_EQ(PixelAt(desktop, 20, 300), kBlack);
  EXPECT_EQ(PixelAt(desktop, 640, 20), kBlack);
  EXPECT_EQ(PixelAt(desktop, 0, 240), kNormal);
  EXPECT_EQ(PixelAt(desktop, 1279, 240), kNormal);
  // The cell across the boundary is on both monitors, each drawing its part.
  const CRect across = regions[2]->GetOutRect();
  const COLORREF grey = RGB(200, 200, 200);
  EXPECT_GT(CountColour(desktop, grey, CRect(across.left, across.top, 640, across.bottom)), 0);
  EXPECT_GT(CountColour(desktop, grey, CRect(640, across.top, across.right, across.bottom)), 0);
  bool bLeftPart = false;
  bool bRightPart = false;
  for (const CRect& r : monitors.Get(0)->TakeDrawn()) bLeftPart |= r.right == 640 && r.left == across.left;
  for (const CRect& r : monitors.Get(1)->TakeDrawn()) bRightPart |= r.left == 640 && r.right == across.right;
  EXPECT_TRUE(bLeftPart);
  EXPECT_TRUE(bRightPart);

  top.DestroyWindow();  // terminates the engine window and its thread
  EXPECT_EQ(pWindow->GetProcess(), nullptr);
  delete pWindow;
  for (PictureRegion* pCell : regions) pCell->Release();
}

}  // namespace
