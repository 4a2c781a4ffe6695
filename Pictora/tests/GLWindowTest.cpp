/*
 * Checks an engine window against real top-level windows and simulated monitors: converting
 * between screen and global units, growing a rectangle over neighbouring monitors, a chain of
 * small behaviours, and closing while a drawing thread is busy. Windows are put at known places,
 * so the expected rectangles can be worked out by hand. The chain of small behaviours is one long
 * test whose later steps rely on the size and region left by earlier ones. The closing test runs
 * once for a window its holder deletes and once for one that deletes itself.
 */
#include "GLWindow.h"

#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLRegion.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using displaytest::DisplayConfig;
using displaytest::PictureRegion;
using displaytest::ScopedMonitors;
using displaytest::ThreadWindow;
using displaytest::TopWindow;

// An engine window filling a top-level window at a place of the desktop.
struct Placed {
  TopWindow top;
  CGLWindow* pWindow;
  Placed(int x, int y, int cx, int cy, CGLWindow* pWnd = nullptr) : top(x, y, cx, cy) {
    pWindow = pWnd ? pWnd : new CGLWindow;
    // An owned window does not delete itself when it is closed, which the destructor's delete
    // depends on. A window passed in as pWnd is taken over and deleted as well.
    pWindow->SetOwned(TRUE);
    pWindow->Create(&top, CRect());
  }
  ~Placed() {
    // The parent goes first and takes the engine window's handle with it; only then is the object
    // deleted.
    top.DestroyWindow();
    delete pWindow;
  }
};

TEST(GLWindowTest, ScreenAndGlobalUnitsMapBothWays) {
  DisplayConfig config;
  Placed placed(100, 50, 1000, 500);
  CGLWindow& window = *placed.pWindow;
  CRect rect(100, 50, 1100, 550);
  window.ScrToGlb(rect, nullptr);
  EXPECT_GEOM(rect, CRect(0, 0, 1000000, 1000000));
  window.GlbToScr(rect, nullptr);
  EXPECT_GEOM(rect, CRect(100, 50, 1100, 550));
  // Global units run from 0 to 1000000 across the window. For x, (350 - 100) of 1000 pixels gives
  // 250000; for y, (175 - 50) of 500 pixels gives 250000 too.
  rect = CRect(350, 175, 600, 300);
  window.ScrToGlb(rect, nullptr);
  EXPECT_GEOM(rect, CRect(250000, 250000, 500000, 500000));

  // Output and screen points: OutToScr is relative to the output rectangle,
  // ScrToOut gives plain client coordinates.
  CGLRegion region(&window, CRect(0, 0, 200, 200));
  // OutToScr adds the output origin and the window origin: 0 + 10 + 100 = 110 and 0 + 20 + 50 =
  // 70. ScrToOut takes off only the window origin, giving (10, 20), so the two do not undo each
  // other.
  region.GetRgnBox().m_rectOut = CRect(10, 20, 110, 120);
  CPoint point(0, 0);
  region.OutToScr(point);
  EXPECT_GEOM(point, CPoint(110, 70));
  region.ScrToOut(point);
  EXPECT_GEOM(point, CPoint(10, 20));
  EXPECT_GEOM(region.GetScrRect(), CRect(110, 70, 210, 170));

  // A monitor holding the left half: both rectangles are cut to it.
  CGLMonitor half(0, "Default monitor driver");
  // The monitor ends at x 600, so the window's 100 to 1100 is cut to 100 to 600. That part alone
  // then spans the full 0 to 1000000.
  half.SetRect(CRect(0, 0, 600, 1024), CSize(0, 0));
  rect = CRect(100, 50, 1100, 550);
  window.ScrToGlb(rect, &half);
  EXPECT_GEOM(rect, CRect(0, 0, 1000000, 1000000));
  window.GlbToScr(rect, &half);
  EXPECT_GEOM(rect, CRect(100, 50, 600, 550));

  // No place: a monitor the window does not meet, a window without size.
  CGLMonitor away(1, "Default monitor driver");
  away.SetRect(CRect(3000, 0, 3640, 480), CSize(0, 0));
  rect = CRect(100, 50, 1100, 550);
  window.ScrToGlb(rect, &away);
  EXPECT_TRUE(rect.IsRectEmpty());
  CGLWindow loose;
  rect = CRect(100, 50, 1100, 550);
  loose.ScrToGlb(rect, nullptr);
  EXPECT_TRUE(rect.IsRectEmpty());
  // Hiding has the same effect as having no place. The rectangle is filled again before each try
  // because the call before emptied it.
  window.Hide();
  EXPECT_TRUE(window.IsHidden());
  rect = CRect(100, 50, 1100, 550);
  window.ScrToGlb(rect, nullptr);
  EXPECT_TRUE(rect.IsRectEmpty());
}

TEST(GLWindowTest, ExpandSpansMonitorsInTheAskedDirections) {
  DisplayConfig config;
  struct ExpandCase {
    const char* pszName;
    std::vector<CRect> monitors;
    UINT nDirections;
    CSize count;
    CRect area;
  };
  const CRect left(0, 0, 640, 480);
  const CRect right(640, 0, 1280, 480);
  const CRect below(0, 480, 640, 960);
  // Bit 0x40 asks for rightward growth and 0x80 for downward, but neither spans monitors without
  // bit 0x1: 0x40 alone stays at one monitor. The count is columns by rows, so two stacked
  // monitors give {1, 2}.
  const ExpandCase cases[] = {
      {"side by side, rightwards", {left, right}, 0x41, {2, 1}, {0, 0, 1280, 480}},
      {"side by side, without bit 1", {left, right}, 0x40, {1, 1}, left},
      {"side by side, downwards", {left, right}, 0x81, {1, 1}, left},
      {"stacked, downwards", {left, below}, 0x81, {1, 2}, {0, 0, 640, 960}},
      {"stacked, rightwards", {left, below}, 0x41, {1, 1}, left},
      {"stacked, listed bottom first", {below, left}, 0xC1, {1, 2}, {0, 0, 640, 960}},
  };
  for (const ExpandCase& c : cases) {
    ScopedMonitors monitors(c.monitors);
    CGLWindow window;
    // Starts inside the monitor at the desktop origin, wherever that one is listed. Even without
    // spanning, the rectangle grows to that whole monitor.
    CRect rect(10, 10, 100, 100);
    const CSize count = window.Expand(c.nDirections, CRect(), &rect);
    EXPECT_EQ(count.cx, c.count.cx) << c.pszName;
    EXPECT_EQ(count.cy, c.count.cy) << c.pszName;
    EXPECT_GEOM(rect, c.area) << c.pszName;
  }
  // Outside every monitor the rectangle stays as it is.
  ScopedMonitors monitors({left});
  CGLWindow window;
  CRect rect(5000, 10, 5100, 100);
  EXPECT_EQ(window.Expand(0x41, CRect(), &rect).cx, 1);
  EXPECT_GEOM(rect, CRect(5000, 10, 5100, 100));
}

TEST(GLWindowTest, SmallContracts) {
  DisplayConfig config;
  Placed placed(0, 0, 300, 200);
  CGLWindow& window = *placed.pWindow;
  char szClass[64] = {};
  ::GetClassName(window.m_hWnd, szClass, sizeof szClass);
  WNDCLASS wc{};
  ASSERT_TRUE(::GetClassInfo(nullptr, szClass, &wc));
  EXPECT_EQ(wc.style, UINT(CS_BYTEALIGNCLIENT));
  CString strText;
  window.GetWindowText(strText);
  EXPECT_EQ(strText, "GL base window class");
  EXPECT_EQ(window.GetDlgCtrlID(), 0);

  EXPECT_EQ(window.Refresh(), 0);  // no drawing thread
  window.AddAlternateCaption("one");
  window.AddAlternateCaption("two");
  window.AddAlternateCaption("three");
  // Indexes start at 0; one past the end or below 0 gives null.
  EXPECT_STREQ(window.GetAlternateCaption(2), "three");
  EXPECT_EQ(window.GetAlternateCaption(5), nullptr);
  EXPECT_EQ(window.GetAlternateCaption(-1), nullptr);
  window.ResetAlternateCaption();
  EXPECT_EQ(window.GetAlternateCaption(0), nullptr);

  // A size of 0 x 10 parks the window off-screen; 0 x 0 changes nothing.
  window.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
  CRect rect;
  window.GetWindowRect(&rect);
  EXPECT_GEOM(rect, CRect(0, 0, 300, 200));
  window.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 10));
  window.GetWindowRect(&rect);
  EXPECT_GEOM(rect, CRect(-10, -10, -10, -10));
  // Brings the window back from its parked place, as the region set below is expected to take its
  // size of 300 x 200.
  window.SetPos(0, 0, 300, 200, SWP_NOZORDER);

  // The timer message runs the region's timer on the window's thread.
  auto* pRegion = new displaytest::RecordingRegion(nullptr, CRect());
  pRegion->Attach();
  window.SetRegion(pRegion);
  EXPECT_EQ(pRegion->GetWindow(), &window);
  EXPECT_GEOM(pRegion->GetRgnRect(), CRect(0, 0, 300, 200));
  // Empties the queue first, so that the record waited for below can only come from the timer.
  window.GetDrawQueue()->Remove(-1);
  // The thread is joined before this one pumps messages, so Timer must return without waiting for
  // the window's thread; the record turns up during the pumping.
  std::thread([&window] { EXPECT_TRUE(window.Timer(1, 2)); }).join();
  ASSERT_TRUE(displaytest::PumpUntil([&window] { return window.GetDrawQueue()->GetSize() > 0; }));
  EXPECT_EQ(window.GetDrawQueue()->GetRecord(0).m_nFlags, -1);

  // Without a drawing thread, LockDrawQueue returns at once holding the lock.
  window.LockDrawQueue();
  // Tried from a second thread, since the holder itself might be let in again. A wait of 0 makes
  // the failure immediate, and after Unlock the same try succeeds.
  std::thread([&window] { EXPECT_FALSE(window.Lock(0)); }).join();
  window.Unlock();
  std::thread([&window] {
    EXPECT_TRUE(window.Lock(0));
    window.Unlock();
  }).join();

  // A region shown elsewhere moves: the other window lets go of it.
  CGLWindow other;
  other.SetRegion(pRegion);
  EXPECT_EQ(window.GetRegion(), nullptr);
  EXPECT_EQ(pRegion->GetWindow(), &other);
  other.Terminate();
  EXPECT_EQ(pRegion->GetWindow(), nullptr);
  EXPECT_EQ(pRegion->GetRefCount(), 1);  // the windows gave their references back
  pRegion->Release();
  window.SetRegion(nullptr);
  EXPECT_EQ(window.GetRegion(), nullptr);
  EXPECT_EQ(window.Enable(TRUE), TRUE);
}

// Runs the drawing thread of a window in a top-level window while another
// thread keeps queueing, then closes the engine window.
struct ClosingCase {
  BOOL bOwned;
};

TEST(GLWindowTest, CloseTerminatesAndOnlyAnUnheldWindowDeletesItself) {
  DisplayConfig config;
  ScopedMonitors monitors;
  for (BOOL bOwned : {TRUE, FALSE}) {
    gltest::LogCapture log;
    TopWindow top(0, 0, 400, 300);
    bool bDestroyed = false;
    auto* pWindow = new ThreadWindow;
    // The flag lives outside the window, so it can still be read once the window has deleted
    // itself.
    pWindow->m_pDestroyed = &bDestroyed;
    pWindow->SetOwned(bOwned);
    ASSERT_TRUE(pWindow->Create(&top, CRect()));
    auto* pRegion = new PictureRegion(pWindow, CRect(0, 0, 400, 300), 64, 64, 120);
    pRegion->Attach();
    pWindow->SetRegion(pRegion);
    pWindow->StartDrawThread();
    // Read now because it is needed for the log line later, when the owned window has no process
    // any more and the other window is gone.
    const DWORD nThread = pWindow->GetProcess()->GetThreadId();
    ASSERT_TRUE(displaytest::PumpUntil([pRegion] { return pRegion->GetDrawn() > 0; }));

    // A worker keeps the thread busy while the window closes.
    std::atomic<bool> bStop{false};
    // The worker uses only the region, never the window, which may vanish during the close. The
    // test's own reference keeps the region alive until after the join.
    std::thread worker([pRegion, &bStop] {
      while (!bStop) pRegion->Refresh(nullptr, 0x200, -1, CRect());
    });
    // Waits for further pictures, so that the worker's requests are being drawn when the close
    // begins.
    ASSERT_TRUE(displaytest::PumpUntil([pRegion] { return pRegion->GetDrawn() > 2; }));
    // Copied because pWindow may no longer be valid after WM_CLOSE.
    const HWND hWnd = pWindow->m_hWnd;
    ::SendMessage(hWnd, WM_CLOSE, 0, 0);
    // Stopped only after the close has returned, so requests keep coming through the whole
    // shutdown.
    bStop = true;
    worker.join();

    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(pRegion->GetWindow(), nullptr);
    EXPECT_FALSE(pRegion->IsEnabled());
    EXPECT_EQ(pRegion->GetRefCount(), 1);
    char szLine[80];
    // The thread ID is padded to at least four upper-case digits: 0x1a reads 001A.
    std::snprintf(szLine, sizeof szLine, "Terminate Image processing pipeline thread ID = %04X ...", unsigned(nThread));
    EXPECT_TRUE(log.Contains(szLine));
    EXPECT_TRUE(log.Contains("GLWindow.cpp"));
    // The unowned window must already be destroyed here, while the owned one must still exist.
    EXPECT_EQ(bDestroyed, !bOwned);
    // Only in this branch may pWindow still be used; the unowned window has already deleted
    // itself.
    if (bOwned) {
      EXPECT_EQ(pWindow->GetProcess(), nullptr);
      delete pWindow;
    }
    EXPECT_TRUE(bDestroyed);
    pRegion->Release();
  }
}

}  // namespace
