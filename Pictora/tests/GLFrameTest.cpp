#include "GLFrameTestSupport.h"
#include "GLProcess.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using displaytest::Str;
using frametest::FrameWorld;

namespace {

TEST(GLFrameTest, CalcLayoutGivesRowsNotFewerThanColumns) {
  FrameWorld world;
  struct Case {
    int nCount, nRows, nCols;
  };
  const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2},
                        {6, 3, 2}, {7, 3, 3}, {8, 3, 3}, {9, 3, 3}, {10, 4, 3}};
  for (const Case& c : cases) {
    int nCols = 0, nRows = 0, nCount = c.nCount;
    EXPECT_EQ(world.m_pFrame->CalcLayout(nCols, nRows, nCount), 1);
    EXPECT_EQ(nRows, c.nRows) << c.nCount;
    EXPECT_EQ(nCols, c.nCols) << c.nCount;
  }
  // A grid already given stays; a bare column count asks for that many panels.
  int nCols = 2, nRows = 5, nCount = 9;
  world.m_pFrame->CalcLayout(nCols, nRows, nCount);
  EXPECT_EQ(nCols * 10 + nRows, 25);
  nCols = 5, nRows = 0, nCount = 0;
  world.m_pFrame->CalcLayout(nCols, nRows, nCount);
  EXPECT_EQ(nCount, 5);
  EXPECT_EQ(nRows, 3);
  EXPECT_EQ(nCols, 2);
  // No count at all reuses the last one (5).
  nCols = nRows = nCount = 0;
  world.m_pFrame->CalcLayout(nCols, nRows, nCount);
  EXPECT_EQ(nCount, 5);
  EXPECT_EQ(nRows, 3);
}

TEST(GLFrameTest, ZeroCountsOnAFreshFrameChangeNothing) {
  FrameWorld world;
  EXPECT_EQ(world.m_pFrame->SetLayout(0, 0), 0);
  EXPECT_EQ(world.m_pFrame->GetPanelCount(), 0);
  EXPECT_EQ(world.m_pFrame->GetColCount(), 0);
  EXPECT_EQ(world.m_pFrame->SetLayout(0, 0, world.m_monitors.Get(0)), 0);
  EXPECT_EQ(world.m_pFrame->GetPanelCount(), 0);
}

// Negative counts are refused and change nothing: the grid before them
// stays, and the frame still takes a layout of zero counts afterwards.
TEST(GLFrameTest, NegativeCountsAreRefusedAndChangeNothing) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  for (const CSize& bad : {CSize(-1, 5), CSize(5, -1), CSize(-2, -2), CSize(-1, 0)}) {
    EXPECT_EQ(pFrame->SetLayout(bad.cx, bad.cy), 0) << bad.cx << " " << bad.cy;
    EXPECT_EQ(pFrame->SetLayout(bad.cx, bad.cy, world.m_monitors.Get(0)), 0) << bad.cx << " " << bad.cy;
    EXPECT_EQ(pFrame->GetColCount(), 2);
    EXPECT_EQ(pFrame->GetRowCount(), 1);
    EXPECT_EQ(pFrame->GetPanelCount(), 2);
  }
  EXPECT_EQ(pFrame->SetLayout(0, 0), 1);
  EXPECT_GEOM(world.PanelRect(1), CRect(300, 0, 600, 400));
}

// Closing a frame stops every panel's drawing thread before it waits for
// any: each thread has its stop flag once the frame's own wait is over, and
// each then ends (the wait for it finds it gone or going).
TEST(GLFrameTest, ClosingAFrameStopsAllPanelThreadsThenWaitsForThem) {
  for (const CSize grid : {CSize(4, 4), CSize(10, 10)}) {
    SCOPED_TRACE(grid.cx * grid.cy);
    FrameWorld world(CRect(0, 0, 800, 600));
    CGLFrame* pFrame = world.m_pFrame;
    ASSERT_EQ(pFrame->SetLayout(grid.cx, grid.cy), 1);
    ASSERT_EQ(pFrame->GetPanelCount(), grid.cx * grid.cy);
    std::vector<CGLProcess*> processes;
    for (int i = 0; i < pFrame->GetPanelCount(); i++) {
      CGLProcess* pProcess = pFrame->GetPanel(i)->GetProcess();
      ASSERT_NE(pProcess, nullptr);
      ASSERT_NE(pProcess->GetThread(), nullptr);
      processes.push_back(pProcess);
    }
    pFrame->Terminate();
    for (size_t i = 0; i < processes.size(); i++) {
      EXPECT_TRUE(processes[i]->IsTerminated()) << i;
      EXPECT_EQ(processes[i]->Terminate(), 1) << i;
      EXPECT_EQ(processes[i]->GetThread(), nullptr) << i;
    }
  }
}

// A series that counts its finished drawing passes.
class CountedSeries : public CGLSeries {
 public:
  void EndDraw() override {
    m_nDrawn++;
    CGLSeries::EndDraw();
  }
  std::atomic<int> m_nDrawn{0};
};

// Layouts that hide panels and place them again, round after round, while
// another thread keeps refreshing every series as a loader does: each panel
// a layout places draws its series again.
TEST(GLFrameTest, PanelsPlacedAgainAfterBeingHiddenDrawTheirSeries) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 2), 1);
  std::vector<CountedSeries*> series;
  for (int i = 0; i < 4; i++) {
    auto* pSeries = new CountedSeries;
    pSeries->Attach();
    for (int k = 0; k < 4; k++) pSeries->AddImage(seriestest::MakeImage(100 + 50 * k, 16, 16));
    pFrame->SetSeries(pFrame->GetPanel(i), pSeries);
    series.push_back(pSeries);
  }
  std::atomic<bool> bStop{false};
  std::thread loader([&] {
    while (!bStop) {
      for (CountedSeries* pSeries : series) pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      std::this_thread::yield();
    }
  });
  const CSize layouts[] = {CSize(1, 1), CSize(2, 2), CSize(2, 1), CSize(2, 2), CSize(1, 2), CSize(2, 2)};
  for (int nRound = 0; nRound < 36; nRound++) {
    const CSize grid = layouts[nRound % std::size(layouts)];
    std::vector<int> before;
    for (CountedSeries* pSeries : series) before.push_back(pSeries->m_nDrawn);
    ASSERT_EQ(pFrame->SetLayout(grid.cx, grid.cy), 1);
    for (int i = 0; i < grid.cx * grid.cy; i++) {
      ASSERT_FALSE(pFrame->GetPanel(i)->IsHidden()) << nRound << " " << i;
      ASSERT_TRUE(displaytest::PumpUntil([&] { return series[i]->m_nDrawn > before[i]; }, 10000))
          << "round " << nRound << ": panel " << i << " placed again never drew";
    }
  }
  bStop = true;
  loader.join();
  pFrame->RemoveSeries(nullptr);
  for (CountedSeries* pSeries : series) pSeries->Release();
}

// A counted series whose drawing can be held up (as by a lock another
// thread holds) until let go.
class HeldSeries : public CountedSeries {
 public:
  int Draw(CRgn* pUpdate, CGLRgnBox box, int* pAbort) override {
    m_bInDraw = true;
    while (m_bHold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_bInDraw = false;
    return CountedSeries::Draw(pUpdate, box, pAbort);
  }
  std::atomic<bool> m_bHold{false};
  std::atomic<bool> m_bInDraw{false};
};

// A panel that a layout leaves out gives its drawing thread up (the thread
// ends), while another thread keeps refreshing its series and waking it;
// placed again, it has a thread that draws the series once more. A thread
// held up in a drawing when its panel is hidden is not waited for: placed
// again before it got out, the panel keeps it; placed again after, it gets
// a new one. Either way the panel draws again.
TEST(GLFrameTest, AHiddenPanelGivesItsDrawingThreadUpAndDrawsAgainWhenShown) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  CGLPanel* pPanel = pFrame->GetPanel(1);
  CGLProcess* pProcess = pPanel->GetProcess();
  ASSERT_NE(pProcess, nullptr);
  auto* pSeries = new HeldSeries;
  pSeries->Attach();
  std::unique_ptr<HeldSeries, void (*)(HeldSeries*)> hold(pSeries, [](HeldSeries* p) { p->Release(); });
  for (int i = 0; i < 4; i++) pSeries->AddImage(seriestest::MakeImage(100 + 50 * i, 16, 16));
  pFrame->SetSeries(pPanel, pSeries);
  auto drawnSince = [&](int nBefore) {
    return displaytest::PumpUntil([&] { return pSeries->m_nDrawn > nBefore; }, 10000);
  };
  ASSERT_TRUE(drawnSince(0));

  std::atomic<bool> bStop{false};
  std::thread waker([&] {
    while (!bStop) {
      pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      pPanel->Refresh();
      std::this_thread::yield();
    }
  });
  // Stops the waker and lets a held drawing go however the test ends.
  struct Ending {
    std::atomic<bool>& bStop;
    std::thread& waker;
    HeldSeries* pSeries;
    ~Ending() {
      bStop = true;
      pSeries->m_bHold = false;
      waker.join();
    }
  } ending{bStop, waker, pSeries};
  enum Round { kIdle, kHeldShownBeforeItLeaves, kHeldShownAfterItLeft };
  for (const Round round : {kIdle, kHeldShownBeforeItLeaves, kIdle, kHeldShownAfterItLeft, kIdle}) {
    SCOPED_TRACE(static_cast<int>(round));
    if (round != kIdle) {
      pSeries->m_bHold = true;
      ASSERT_TRUE(displaytest::PumpUntil([&] { return pSeries->m_bInDraw.load(); }, 10000));
    }
    ASSERT_EQ(pFrame->SetLayout(1, 1), 1);
    ASSERT_TRUE(pPanel->IsHidden());
    EXPECT_EQ(pPanel->GetProcess(), pProcess);
    EXPECT_TRUE(pPanel->IsDrawThreadReleased());
    EXPECT_TRUE(pProcess->IsTerminated());
    // Locking the queue of a panel without a thread does not wait for one.
    pPanel->LockDrawQueue();
    pPanel->Unlock();
    if (round == kHeldShownAfterItLeft) pSeries->m_bHold = false;
    if (round != kHeldShownBeforeItLeaves) {
      // The thread ends by itself.
      ASSERT_NE(pProcess->GetThread(), nullptr);
      EXPECT_EQ(::WaitForSingleObject(pProcess->GetThread(), 10000), WAIT_OBJECT_0);
    }

    const int nBefore = pSeries->m_nDrawn;
    ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
    ASSERT_FALSE(pPanel->IsHidden());
    EXPECT_FALSE(pPanel->IsDrawThreadReleased());
    EXPECT_FALSE(pProcess->IsTerminated());
    ASSERT_NE(pProcess->GetThread(), nullptr);
    EXPECT_EQ(::WaitForSingleObject(pProcess->GetThread(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    pSeries->m_bHold = false;
    EXPECT_TRUE(drawnSince(nBefore));
  }
}

TEST(GLFrameTest, ThreeByTwoOnAnEmptyFrameThenTwoByOne) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(3, 2), 1);
  ASSERT_EQ(pFrame->GetPanelCount(), 6);
  EXPECT_EQ(pFrame->GetColCount(), 3);
  EXPECT_EQ(pFrame->GetRowCount(), 2);
  EXPECT_EQ(pFrame->GetPanelIndex(), 0);
  const CRect expected[] = {{0, 0, 200, 200},   {200, 0, 400, 200},   {400, 0, 600, 200},
                            {0, 200, 200, 400}, {200, 200, 400, 400}, {400, 200, 600, 400}};
  for (int i = 0; i < 6; i++) {
    EXPECT_GEOM(world.PanelRect(i), expected[i]);
    EXPECT_FALSE(pFrame->GetPanel(i)->IsHidden()) << i;
    EXPECT_EQ(pFrame->GetOrderedPanel(i), pFrame->GetPanel(i));
  }
  EXPECT_EQ(pFrame->GetDisplayedPanelCount(), 6);
  // The global rectangle is in millionths of the frame's client area.
  EXPECT_GEOM(pFrame->GetPanel(5)->GetGlbRect(), CRect(666667, 500000, 1000000, 1000000));

  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  EXPECT_EQ(pFrame->GetPanelCount(), 6);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 300, 400));
  EXPECT_GEOM(world.PanelRect(1), CRect(300, 0, 600, 400));
  for (int i = 2; i < 6; i++) EXPECT_TRUE(pFrame->GetPanel(i)->IsHidden()) << i;
  EXPECT_EQ(pFrame->GetDisplayedPanelCount(), 2);
}

TEST(GLFrameTest, ThreePanelsInTwoByTwoStretchTheFirstOverTheTopRow) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(3, 0), 1);  // 3 panels: 2 x 2
  EXPECT_EQ(pFrame->GetColCount(), 2);
  EXPECT_EQ(pFrame->GetRowCount(), 2);
  ASSERT_EQ(pFrame->GetPanelCount(), 4);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 600, 200));
  EXPECT_GEOM(world.PanelRect(1), CRect(0, 200, 300, 400));
  EXPECT_GEOM(world.PanelRect(2), CRect(300, 200, 600, 400));
  EXPECT_TRUE(pFrame->GetPanel(3)->IsHidden());
  // A frame with a grid keeps it for a computed layout of another count.
  ASSERT_EQ(pFrame->SetLayout(2, 0), 1);
  EXPECT_EQ(pFrame->GetColCount(), 2);
  EXPECT_EQ(pFrame->GetRowCount(), 2);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 600, 200));
  EXPECT_GEOM(world.PanelRect(1), CRect(0, 200, 600, 400));
}

TEST(GLFrameTest, PerMonitorLayoutOnTwoMonitors) {
  FrameWorld world(CRect(0, 0, 1200, 400), {CRect(0, 0, 600, 400), CRect(600, 0, 1200, 400)});
  CGLFrame* pFrame = world.m_pFrame;
  CGLMonitor* pLeft = world.m_monitors.Get(0);
  CGLMonitor* pRight = world.m_monitors.Get(1);
  ASSERT_EQ(pFrame->SetLayout(2, 1, pRight), 1);
  ASSERT_EQ(pFrame->GetPanelCount(), 2);
  EXPECT_GEOM(world.PanelRect(0), CRect(600, 0, 900, 400));
  EXPECT_GEOM(world.PanelRect(1), CRect(900, 0, 1200, 400));
  EXPECT_EQ(pFrame->GetPanel(0)->GetMonitor(), pRight);
  // The left monitor gets panels of its own; those on the right stay.
  ASSERT_EQ(pFrame->SetLayout(1, 2, pLeft), 1);
  ASSERT_EQ(pFrame->GetPanelCount(), 4);
  EXPECT_GEOM(world.PanelRect(2), CRect(0, 0, 600, 200));
  EXPECT_GEOM(world.PanelRect(3), CRect(0, 200, 600, 400));
  EXPECT_GEOM(world.PanelRect(1), CRect(900, 0, 1200, 400));
  EXPECT_EQ(pFrame->GetPanel(3)->GetMonitor(), pLeft);
  // Global rectangles are relative to the frame's part on the panel's monitor.
  EXPECT_GEOM(pFrame->GetPanel(1)->GetGlbRect(), CRect(500000, 0, 1000000, 1000000));
}

TEST(GLFrameTest, ResizeWithOneVisiblePanelFillsTheFrameAndScalesTheLayout) {
  FrameWorld world(CRect(0, 0, 400, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(1, 1), 1);
  CGLSeries* pSeries = FrameWorld::MakeSeries(8);
  pFrame->SetSeries(pFrame->GetPanel(0), pSeries);
  pSeries->SetLayout(2, 2);
  pFrame->SetWindowPos(nullptr, 0, 0, 800, 200, SWP_NOZORDER);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 800, 200));
  EXPECT_EQ(pSeries->GetColCount(), 4);
  EXPECT_EQ(pSeries->GetRowCount(), 1);
  pFrame->RemoveSeries(nullptr);
  pSeries->Release();
}

TEST(GLFrameTest, ResizeWithSeveralPanelsPutsThemBackFromTheirGlobalRectangles) {
  FrameWorld world(CRect(0, 0, 400, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 2), 1);
  pFrame->SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOZORDER);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 400, 300));
  EXPECT_GEOM(world.PanelRect(3), CRect(400, 300, 800, 600));
  // A panel without monitor gets no place.
  pFrame->GetPanel(3)->SetMonitorIndex(-1);
  pFrame->Resize(800, 600);
  EXPECT_TRUE(world.PanelRect(3).IsRectEmpty()) << Str(world.PanelRect(3));
}

TEST(GLFrameTest, SetPosAtTheSameSizeStillReachesThePanels) {
  FrameWorld world(CRect(0, 0, 400, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(1, 1), 1);
  CGLSeries* pSeries = FrameWorld::MakeSeries(1);
  pFrame->SetSeries(pFrame->GetPanel(0), pSeries);
  // Shrink the panel behind the frame's back: the same-size move restores it.
  pFrame->GetPanel(0)->SetWindowPos(nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOSENDCHANGING);
  pFrame->SetPos(0, 0, 400, 400, SWP_NOZORDER);
  CRect client;
  pFrame->GetClientRect(&client);
  EXPECT_GEOM(client, CRect(0, 0, 400, 400));
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 400, 400));
  EXPECT_EQ(pFrame->GetMonitorIndex(), 0);
  pFrame->RemoveSeries(nullptr);
  pSeries->Release();
}

TEST(GLFrameTest, APanelGrowingOverAnotherTrimsIt) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(3, 1), 1);
  // Panel 0 grows to 250 wide: panel 1's left edge moves past it.
  pFrame->GetPanel(0)->SetWindowPos(nullptr, 0, 0, 250, 400, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_GEOM(world.PanelRect(0), CRect(0, 0, 250, 400));
  EXPECT_GEOM(world.PanelRect(1), CRect(251, 0, 400, 400));
  EXPECT_GEOM(world.PanelRect(2), CRect(400, 0, 600, 400));
  // The new places are remembered in global units.
  EXPECT_GEOM(pFrame->GetPanel(0)->GetGlbRect(), CRect(0, 0, 416667, 1000000));
  EXPECT_GEOM(pFrame->GetPanel(1)->GetGlbRect(), CRect(418333, 0, 666667, 1000000));
  // Panel 2 grows over all of panel 1 (no edge strictly inside): left alone.
  pFrame->GetPanel(2)->SetWindowPos(nullptr, 200, 0, 400, 400, SWP_NOZORDER);
  EXPECT_GEOM(world.PanelRect(1), CRect(251, 0, 400, 400));
}

TEST(GLFrameTest, RemovePanelMovesTheCurrentIndexAndTheOrder) {
  FrameWorld world;
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(3, 1), 1);
  CGLPanel* p0 = pFrame->GetPanel(0);
  CGLPanel* p1 = pFrame->GetPanel(1);
  CGLPanel* p2 = pFrame->GetPanel(2);
  pFrame->SetPanel(0);
  EXPECT_EQ(pFrame->RemovePanel(p0), 2);
  EXPECT_EQ(pFrame->GetPanelIndex(), 0);
  EXPECT_EQ(pFrame->GetPanel(-1), p1);
  EXPECT_EQ(pFrame->GetOrder(), (std::vector<int>{0, 1}));
  pFrame->SetPanel(p2);
  EXPECT_EQ(pFrame->RemovePanel(p2), 1);
  EXPECT_EQ(pFrame->GetPanel(-1), p1);
  EXPECT_EQ(pFrame->RemovePanel(p0), 1);  // not in the list: nothing changes
  EXPECT_EQ(pFrame->RemovePanel(p1), 0);
  EXPECT_EQ(pFrame->GetPanelIndex(), -1);
  EXPECT_EQ(pFrame->GetPanel(-1), nullptr);
  EXPECT_EQ(pFrame->GetOrderedPanel(0), nullptr);
  // Removed panels are the caller's.
  delete p0;
  delete p1;
  delete p2;
}

TEST(GLFrameTest, AddPanelAtAPointTakesTheFreeSpaceAroundIt) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  // One panel on the left third, one in the top right corner.
  pFrame->AddPanel(nullptr, CRect(0, 0, 200, 400));
  pFrame->AddPanel(nullptr, CRect(400, 0, 600, 100));
  const CPoint point = world.ScreenPoint(450, 300);
  CGLPanel* pNew = pFrame->AddPanel(nullptr, CRect(point.x, point.y, point.x, point.y));
  ASSERT_NE(pNew, nullptr);
  ASSERT_EQ(pFrame->GetPanelCount(), 3);
  EXPECT_GEOM(world.PanelRect(2), CRect(201, 101, 600, 400));
  // Over a panel: the new one takes that panel's rectangle.
  const CPoint over = world.ScreenPoint(50, 50);
  pFrame->AddPanel(nullptr, CRect(over.x, over.y, over.x, over.y));
  EXPECT_GEOM(world.PanelRect(3), CRect(0, 0, 200, 400));
  EXPECT_EQ(pFrame->GetOrder(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(pFrame->GetPanelIndex(), 0);
}

TEST(GLFrameTest, AddPanelFromAWorkerMakesTheWindowOnTheFrameThread) {
  FrameWorld world;
  CGLFrame* pFrame = world.m_pFrame;
  CGLPanel* pPanel = nullptr;
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    pPanel = pFrame->AddPanel(nullptr, CRect(10, 10, 110, 60));
    bDone = true;
  });
  ASSERT_TRUE(displaytest::PumpUntil([&] { return bDone.load(); }));
  worker.join();
  ASSERT_NE(pPanel, nullptr);
  ASSERT_TRUE(::IsWindow(pPanel->GetSafeHwnd()));
  EXPECT_EQ(::GetWindowThreadProcessId(pPanel->GetSafeHwnd(), nullptr),
            ::GetWindowThreadProcessId(pFrame->GetSafeHwnd(), nullptr));
  EXPECT_GEOM(world.PanelRect(0), CRect(10, 10, 110, 60));
  CString strText;
  pPanel->GetWindowText(strText);
  EXPECT_EQ(std::string(strText), "GL Panel");
  EXPECT_EQ(pPanel->GetStyle(), DWORD(0x56000000));
  // The panel draws on a thread of its own.
  EXPECT_NE(pPanel->GetProcess(), nullptr);
}

TEST(GLFrameTest, ExecuteGoesToThePanelsUnderThePointOrToTheCurrentOneAndTellsTheMainWindow) {
  FrameWorld world(CRect(0, 0, 400, 200));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  pFrame->SetPanel(0);
  // Activation by a point inside panel 1 makes it current.
  pFrame->Execute(0x10D0000, 1, CPoint(300, 100), 0);
  EXPECT_EQ(pFrame->GetPanelIndex(), 1);
  // A point with a zero coordinate means the current panel, whatever lies there.
  pFrame->SetPanel(0);
  pFrame->Execute(0x10E0000, 1, CPoint(0, 5), 0);
  EXPECT_EQ(pFrame->GetPanelIndex(), 0);
  auto messages = world.Main().Take(WM_USER + 25);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].wParam, WPARAM(0x10D0000));
  EXPECT_EQ(messages[1].wParam, WPARAM(0x10E0000));
  EXPECT_EQ(messages[1].lParam, reinterpret_cast<LPARAM>(pFrame));
}

TEST(GLFrameTest, AFrameWithoutPanelsPaintsItsBackground) {
  FrameWorld world(CRect(0, 0, 200, 100));
  CGLFrame* pFrame = world.m_pFrame;
  pFrame->Invalidate(TRUE);
  pFrame->UpdateWindow();
  pFrame->Refresh();
  pFrame->Draw(nullptr, CRect(0, 0, 0, 0));
  qor::ui::PresentDesktop();
  const auto image = qor::ui::CaptureWindow(world.m_top->GetSafeHwnd());
  EXPECT_EQ(displaytest::CountColour(image, frametest::kFrameBkgnd, CRect(0, 0, 200, 100)), 200 * 100);
  EXPECT_EQ(pFrame->GetRegion(0), nullptr);
  EXPECT_EQ(pFrame->GetSeries(-1), nullptr);
  EXPECT_EQ(pFrame->IsToolActive(0x10000), 0);
  EXPECT_EQ(pFrame->Enable(TRUE), FALSE);
  CString strText;
  pFrame->GetWindowText(strText);
  EXPECT_EQ(std::string(strText), "GL Frame");
  EXPECT_EQ(pFrame->GetStyle() & 0xFFFF0000, DWORD(0x56000000));
  EXPECT_TRUE(pFrame->GetExStyle() & WS_EX_ACCEPTFILES);
}

TEST(GLFrameTest, SeriesShownLinkedAndRemoved) {
  FrameWorld world(CRect(0, 0, 400, 200));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  CGLSeries* pA = FrameWorld::MakeSeries(2);
  CGLSeries* pB = FrameWorld::MakeSeries(2);
  EXPECT_EQ(pFrame->SetSeries(nullptr, pA), nullptr);
  EXPECT_EQ(pFrame->SetSeries(pFrame->GetPanel(0), pA), pA);
  EXPECT_EQ(pFrame->SetSeries(pFrame->GetPanel(1), pB), pB);
  EXPECT_EQ(pA->GetWindow(), pFrame->GetPanel(0));
  EXPECT_EQ(pFrame->GetSeries(1), pB);
  EXPECT_EQ(pFrame->GetSeries(world.ScreenPoint(300, 100)), pB);
  EXPECT_EQ(pFrame->GetSeries(pB), pB);
  // The window holds one reference besides the test's.
  EXPECT_EQ(pA->Attach(), 3);
  pA->Release();
  pFrame->RemoveSeries(pA);
  EXPECT_EQ(pFrame->GetSeries(0), nullptr);
  EXPECT_EQ(pFrame->GetSeries(1), pB);
  pFrame->RemoveSeries(nullptr);
  EXPECT_EQ(pFrame->GetSeries(1), nullptr);
  pA->Release();
  pB->Release();
}

}  // namespace
