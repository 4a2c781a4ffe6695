/*
 * Checks where a monitor object takes its rectangle and draw surface from, and how buffers get
 * onto a device context, with DirectDraw off and on. A test sets the switch in its TestConfig
 * before it creates, refreshes or lists monitors, since surface and geometry depend on it. Drawing
 * goes to an off-screen canvas whose pixels are read back, so the results do not depend on what
 * the desktop shows. One test uses the process-wide registry and has to leave it empty.
 */
#include "GLMonitor.h"

#include "GLDrawTestSupport.h"
#include "GLGlobal.h"
#include "GLTestSupport.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using drawtest::Canvas;
using drawtest::TestConfig;

// A buffer of one value with its own block.
CGLBuffer* NewFilledBuffer(int cx, int cy, int nBits, BYTE nValue) {
  // The caller gets the reference taken by Attach and ends it with Release. SetSize must come
  // before the allocation, because GetSize then gives the byte count of the block, and FillChar
  // needs that block in place.
  auto* pBuffer = new CGLBuffer;
  pBuffer->Attach();
  pBuffer->SetSize(cx, cy, nBits);
  pBuffer->SetData(std::malloc(size_t(pBuffer->GetSize())), UINT(pBuffer->GetSize()), 1, FALSE);
  pBuffer->FillChar(nValue);
  return pBuffer;
}

CRect PrimaryRect() {
  MONITORINFO info{};
  // GetMonitorInfo fails unless cbSize is set beforehand; the rectangle would then stay at the
  // zeros of the initializer.
  info.cbSize = sizeof(info);
  ::GetMonitorInfo(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

TEST(GLMonitorTest, ListedMonitorsTakeTheirDisplayRectangleWithoutDirectDraw) {
  TestConfig config;
  config.SetUseDirectDraw(0);
  gltest::LogCapture log;
  CGLGlobal global;
  global.AddMonitor(new CGLMonitor(0, "Default monitor driver"));
  global.AddMonitor(new CGLMonitor(0, "Default monitor driver"));
  CGLMonitor* pFirst = global.GetMonitor(0);
  CGLMonitor* pSecond = global.GetMonitor(1);
  // Both monitors were constructed with 0, so the 1 expected for the second comes from its place
  // in the list, not from the constructor.
  EXPECT_EQ(pFirst->GetIndex(), 0);
  EXPECT_EQ(pSecond->GetIndex(), 1);
  EXPECT_EQ(pFirst->GetRect(), PrimaryRect());
  EXPECT_EQ(pFirst->GetDrawSurface(), nullptr);
  EXPECT_EQ(pSecond->GetRect(), CGLMonitor::GetDisplayRect(1));
  // An index beyond the displays gives an empty rectangle rather than an error.
  EXPECT_TRUE(CGLMonitor::GetDisplayRect(99).IsRectEmpty());
  EXPECT_TRUE(log.Contains("Create Direct Draw object, code 0 "));

  // A window on the primary monitor finds it.
  const CRect primary = PrimaryRect();
  EXPECT_EQ(global.GetMonitor(CRect(primary.left + 10, primary.top + 10, primary.left + 50, primary.top + 50)), pFirst);
  // Lock and Unlock report success even though there is no surface in this mode.
  EXPECT_EQ(pFirst->Lock(0), TRUE);
  EXPECT_EQ(pFirst->Unlock(), TRUE);
}

TEST(GLMonitorTest, ConfigurationListsOneMonitorPerDisplayDevice) {
  TestConfig config;
  config.SetUseDirectDraw(0);
  gltest::LogCapture log;
  // The monitors go to the process-wide registry, which owns them.
  CGLGlobal& global = *CGLGlobal::Get();
  // The registry is shared by the whole process, so a monitor left by an earlier test would spoil
  // the count compared with nDevices below.
  ASSERT_EQ(global.GetMonitors()->GetSize(), 0);
  config.EnumMonitors();
  const int nDevices = GetSystemMetrics(SM_CMONITORS);
  ASSERT_GE(nDevices, 1);
  ASSERT_EQ(global.GetMonitors()->GetSize(), nDevices);
  for (int i = 0; i < nDevices; ++i) EXPECT_EQ(global.GetMonitor(i)->GetIndex(), i);
  EXPECT_EQ(global.GetMonitor(0)->GetRect(), PrimaryRect());
  global.Close();
  EXPECT_EQ(global.GetMonitors()->GetSize(), 0);
}

TEST(GLMonitorTest, GivenRectangleSurvivesRefresh) {
  TestConfig config;
  for (int bDirectDraw : {0, 1}) {
    config.SetUseDirectDraw(bDirectDraw);
    CGLMonitor monitor(0, "Default monitor driver");
    // The rectangle is given before Create, which must then keep 640 x 480 instead of taking the
    // size of the display.
    monitor.SetRect(CRect(0, 0, 640, 480), CSize(0, 0));
    monitor.Create(0, 0, nullptr);
    EXPECT_EQ(monitor.GetRect(), CRect(0, 0, 640, 480)) << bDirectDraw;
    EXPECT_EQ(monitor.GetDrawSurface() != nullptr, bDirectDraw != 0);
  }
}

TEST(GLMonitorTest, DirectDrawSurfaceGivesTheGeometry) {
  TestConfig config;
  config.SetUseDirectDraw(1);
  CGLMonitor monitor(0, "Default monitor driver");
  monitor.Refresh(nullptr, -1, -1, CRect());
  ASSERT_NE(monitor.GetDrawSurface(), nullptr);
  ASSERT_NE(monitor.GetDirectDraw(), nullptr);
  EXPECT_EQ(monitor.GetRect(), PrimaryRect());
  EXPECT_EQ(monitor.GetWidth(), PrimaryRect().Width());
  // A surface row may be padded, so the pitch is only bounded from below: 1280 pixels of 4 bytes
  // need at least 5120 bytes.
  EXPECT_GE(monitor.GetPitch(), monitor.GetWidth() * monitor.GetBytesPerUnit());
  EXPECT_EQ(monitor.GetDataPtr(), nullptr);  // pixels only while a drawing lasts
}

TEST(GLMonitorTest, GdiPathAndClear) {
  TestConfig config;
  Canvas canvas(40, 40, RGB(1, 2, 3));
  for (int bDirectDraw : {0, 1}) {
    config.SetUseDirectDraw(bDirectDraw);
    // The pass before has drawn on the canvas and cleared part of it, so the background is painted
    // anew.
    canvas.Fill(RGB(1, 2, 3));
    CGLMonitor monitor(0, "Default monitor driver");
    monitor.Create(0, 0, nullptr);
    // An 8-bit cell asking for the direct path on a display that is not an
    // 8-bit one is drawn through GDI.
    CGLBuffer* pCell = NewFilledBuffer(8, 8, 8, 100);
    monitor.DrawBuffer(nullptr, &canvas.dc, pCell, CRect(0, 0, 8, 8), CRect(10, 10, 18, 18), nullptr, 0x10, nullptr);
    EXPECT_EQ(canvas.At(12, 12), RGB(100, 100, 100)) << bDirectDraw;
    EXPECT_EQ(canvas.At(30, 30), RGB(1, 2, 3)) << bDirectDraw;
    pCell->Release();

    // A 24-bit buffer takes the same way whatever the mode.
    CGLBuffer* pColour = NewFilledBuffer(4, 4, 24, 200);
    monitor.DrawBuffer(nullptr, &canvas.dc, pColour, CRect(0, 0, 4, 4), CRect(0, 0, 4, 4), nullptr, 0x10, nullptr);
    EXPECT_EQ(canvas.At(1, 1), RGB(200, 200, 200)) << bDirectDraw;
    pColour->Release();

    monitor.Clear(nullptr, &canvas.dc, CRect(20, 0, 40, 10));
    // The cleared area is 20 x 10 pixels, hence 200 black ones; x = 19 is the last column left of
    // it and must keep the background.
    EXPECT_EQ(canvas.Count(RGB(0, 0, 0), CRect(20, 0, 40, 10)), 200);
    EXPECT_EQ(canvas.At(19, 5), RGB(1, 2, 3));
    monitor.DrawBuffer(nullptr, &canvas.dc, nullptr, CRect(), CRect(), nullptr, 0, nullptr);  // nothing to draw
  }
}

}  // namespace
