// The tile kit: the chooser's click (on one and on two monitors, with its
// outline), the wheel that adds or removes a row and a column, the plain
// steps that go to the series, the values and the snap at the end of a drag.
#include "GTTileKit.h"

#include "GLCommand.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using controltest::Pump;

namespace {

constexpr UINT kWheel = GT_FLAG_WHEEL;

// A series that counts the steps handed to its own selection handling.
class CountingSeries : public CGLSeries {
 public:
  using CGLSeries::CGLSeries;
  int SelectData(int& nCommand, CGLToolKit* pKit, CPoint point, double dx, double dy, UINT& nFlags) override {
    m_nSelects++;
    return CGLSeries::SelectData(nCommand, pKit, point, dx, dy, nFlags);
  }
  int m_nSelects = 0;
};

// A series of 64 images in an engine window over rect, on the monitors
// 0-640 and 640-1280; a tile kit in a window of an owner, bound to it.
class GTTileKitTest : public ::testing::Test {
 protected:
  explicit GTTileKitTest(CRect top = CRect(0, 0, 1280, 480),
                         std::vector<CRect> monitors = {CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)})
      : m_rcTop(top), m_world(top, monitors) {}
  void SetUp() override {
    m_pSeries = new CountingSeries(m_world.m_pWindow);
    m_pSeries->Attach();
    for (int i = 0; i < 64; i++) m_pSeries->AddImage(seriestest::MakeImage(i));
    m_world.m_pWindow->SetRegion(m_pSeries);
    m_pSeries->SetRect(CRect(0, 0, m_rcTop.Width(), m_rcTop.Height()), CSize(0, 0));
    m_pSeries->SetLayout(1, 1);
    ASSERT_TRUE(m_kit.Create(m_owner.Ptr(), CRect(10, 10, 10 + kPad, 10 + kPad)));
    CRect client;
    m_kit.GetClientRect(&client);
    ASSERT_EQ(client.Width(), kPad - 2) << "a bordered child";
    m_nCell = client.Width() / 8;
    int nMode = GL_CMD_TILE;
    m_kit.Attach(nMode, m_pSeries);
  }
  void TearDown() override {
    int nMode = 0;
    m_kit.Release(nMode, nullptr);
    m_world.m_pWindow->SetRegion(nullptr);
    m_pSeries->Release();
  }
  // The middle of the chooser's grid cell (column, row), counted from 1, on
  // the screen.
  CPoint GridCell(int nColumn, int nRow) {
    CPoint point((nColumn - 1) * m_nCell + m_nCell / 2, (nRow - 1) * m_nCell + m_nCell / 2);
    m_kit.ClientToScreen(&point);
    return point;
  }
  int Step(double dy, UINT nFlags, int nMode = GL_CMD_TILE) {
    CPoint point(5, 5);
    return m_kit.ProcessData(nMode, m_pSeries, point, 0, dy, nFlags);
  }
  std::string Layout() { return std::string(m_kit.GetInfo(0)); }

  static constexpr int kPad = 162;
  CRect m_rcTop;
  seriestest::SeriesWorld m_world;
  kittest::KitConfig m_config;
  kittest::Owner m_owner{CRect(700, 100, 1000, 400)};
  CGTTileKit m_kit;
  CountingSeries* m_pSeries = nullptr;
  int m_nCell = 0;
};

class GTTileKitOneMonitorTest : public GTTileKitTest {
 protected:
  GTTileKitOneMonitorTest() : GTTileKitTest(CRect(0, 0, 600, 480)) {}
};

class GTTileKitNoMonitorTest : public GTTileKitTest {
 protected:
  GTTileKitNoMonitorTest() : GTTileKitTest(CRect(0, 0, 600, 480), {CRect(3000, 0, 3640, 480)}) {}
};

}  // namespace

// A series on no monitor is laid out as on one.
TEST_F(GTTileKitNoMonitorTest, ASeriesOnNoMonitorCountsAsOnOne) {
  EXPECT_EQ(CGTTileKit::MonitorCount(m_pSeries), 0);
  m_kit.ButtonClick(GridCell(3, 2), MK_LBUTTON);
  EXPECT_EQ(Layout(), "3 x 2");
}

// On one monitor a click on grid cell (3, 2) lays the series out 3 x 2 and
// the text says so; a click on (8, 8) gives the largest layout.
TEST_F(GTTileKitOneMonitorTest, AClickOnTheGridChoosesTheLayout) {
  EXPECT_EQ(CGTTileKit::MonitorCount(m_pSeries), 1);
  kittest::Owner::Take();
  m_kit.ButtonClick(GridCell(3, 2), MK_LBUTTON);
  EXPECT_EQ(m_pSeries->GetColCount(), 3.0);
  EXPECT_EQ(m_pSeries->GetRowCount(), 2.0);
  EXPECT_EQ(Layout(), "3 x 2");
  EXPECT_EQ(kittest::Owner::Count(kittest::Owner::Take(), WM_TOOLKIT_RESET), 1);
  m_kit.ButtonClick(GridCell(8, 8), MK_LBUTTON);
  EXPECT_EQ(Layout(), "8 x 8");
}

// A pad smaller than the grid (cells under a pixel) still maps a click by
// its fractional cells; a pad without area draws nothing.
TEST_F(GTTileKitOneMonitorTest, ASmallPadMapsClicksByFractionalCells) {
  m_kit.MoveWindow(10, 10, 8, 8);  // a client area of 6 x 6 inside the border
  CRect client;
  m_kit.GetClientRect(&client);
  ASSERT_EQ(client.Width(), 6);
  CPoint point(5, 2);  // cells of 0.75 pixels: column 7, row 3
  m_kit.ClientToScreen(&point);
  m_kit.ButtonClick(point, MK_LBUTTON);
  EXPECT_EQ(Layout(), "7 x 3");
  m_kit.MoveWindow(10, 10, 2, 2);
  m_kit.Draw(nullptr);
  EXPECT_EQ(Layout(), "7 x 3");
}

// Over two monitors the same click gives 6 columns, and the chooser's
// outline still spans three grid cells by two.
TEST_F(GTTileKitTest, OnTwoMonitorsTheColumnsAreSharedOut) {
  EXPECT_EQ(CGTTileKit::MonitorCount(m_pSeries), 2);
  m_kit.ButtonClick(GridCell(3, 2), MK_LBUTTON);
  EXPECT_EQ(Layout(), "6 x 2");
  m_kit.Invalidate();
  m_kit.UpdateWindow();
  Pump();
  qor::ui::PresentDesktop();
  const auto pad = qor::ui::CaptureWindow(m_kit.m_hWnd);
  const int w = 3 * m_nCell, h = 2 * m_nCell;
  const COLORREF light = kittest::kToolLight;
  CRect client;
  m_kit.GetClientRect(&client);
  // The window's picture starts at its border.
  const CPoint at = [&] {
    CPoint origin(0, 0);
    m_kit.ClientToScreen(&origin);
    CRect window;
    m_kit.GetWindowRect(&window);
    return CPoint(origin.x - window.left, origin.y - window.top);
  }();
  auto pixel = [&](int x, int y) { return displaytest::PixelAt(pad, at.x + x, at.y + y); };
  EXPECT_EQ(pixel(w / 2, 1), light) << "top edge";
  EXPECT_EQ(pixel(w - 3, m_nCell / 2), RGB(0x60, 0x60, 0x60)) << "inside the third cell, off the outline";
  EXPECT_EQ(pixel(w, m_nCell / 2), light) << "right edge";
  EXPECT_EQ(pixel(1, h - 1), light) << "left edge";
  EXPECT_NE(pixel(w + m_nCell / 2, 1), light) << "no further than three cells";
  EXPECT_NE(pixel(1, h + m_nCell / 2), light) << "no further than two rows";
}

// Ctrl (or Shift, or the kit window) with forward notches adds a row and a
// column up to 8 x 8, backward notches remove them down to 1 x 1.
TEST_F(GTTileKitOneMonitorTest, TheWheelGrowsAndShrinksTheLayoutWithinItsLimits) {
  for (int i = 0; i < 10; i++) EXPECT_EQ(Step(-120, kWheel | MK_CONTROL), 1);
  EXPECT_EQ(Layout(), "8 x 8");
  EXPECT_EQ(Step(120, kWheel | MK_SHIFT), 1);
  EXPECT_EQ(Layout(), "7 x 7");
  EXPECT_EQ(Step(120, kWheel | GT_FLAG_KITWND), 1);
  EXPECT_EQ(Layout(), "6 x 6");
  for (int i = 0; i < 10; i++) Step(120, kWheel | MK_CONTROL);
  EXPECT_EQ(Layout(), "1 x 1");
  EXPECT_EQ(m_pSeries->m_nSelects, 0);
}

// Offsets are folded into the counts by the cell size; a series smaller
// than its grid has cells of 0 pixels, whose offsets then add nothing (no
// division by zero).
TEST_F(GTTileKitOneMonitorTest, OffsetsOfCellsWithoutSizeAddNothing) {
  m_pSeries->SetLayout(4, 4);
  m_pSeries->SetColOffset(150);  // one cell of 600 / 4
  m_pSeries->SetRowOffset(0);
  Step(120, kWheel | MK_CONTROL);
  EXPECT_EQ(Layout(), "4 x 3") << "the offset counts as a column";
  EXPECT_EQ(m_pSeries->GetColOffset(), 0);

  m_pSeries->SetLayout(8, 8);
  m_pSeries->Lock();
  m_pSeries->GetRect() = CRect(0, 0, 6, 6);
  m_pSeries->Unlock();
  m_pSeries->SetColOffset(3);
  m_pSeries->SetRowOffset(3);
  Step(120, kWheel | MK_CONTROL);
  EXPECT_EQ(m_pSeries->GetColOffset(), 0);
  EXPECT_EQ(m_pSeries->GetRowOffset(), 0);
  EXPECT_EQ(Layout(), "7 x 7");
}

// A plain wheel step or a drag over an image goes to the series' own
// selection handling and leaves the layout; another function only answers.
TEST_F(GTTileKitOneMonitorTest, PlainStepsGoToTheSeries) {
  m_pSeries->SetLayout(2, 2);
  EXPECT_EQ(Step(-120, kWheel), 1);
  EXPECT_EQ(Step(30, MK_LBUTTON), 1);
  EXPECT_EQ(m_pSeries->m_nSelects, 2);
  EXPECT_EQ(Step(-120, kWheel | MK_CONTROL, GL_CMD_ZOOM), 1);
  EXPECT_EQ(m_pSeries->m_nSelects, 2);
  EXPECT_EQ(Layout(), "2 x 2");
  CGTTileKit unbound;
  int nMode = GL_CMD_TILE;
  CPoint point;
  EXPECT_EQ(unbound.ProcessData(nMode, nullptr, point, 0, 1, 0), 0) << "no series";
}

// The values: (panels, columns, rows) of the frame and series; columns and
// rows set the series (NaN or a zero product set nothing there); the
// fractional layout a drag leaves snaps to whole counts (+0.3) at release.
TEST_F(GTTileKitOneMonitorTest, ValuesAndTheSnapAtRelease) {
  CGLVector value;
  m_kit.GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 0.0) << "no frame";
  EXPECT_EQ(value.y, 1.0);
  EXPECT_EQ(value.z, 1.0);
  m_pSeries->SetRowOffset(40);
  m_kit.SetValue(CGLVector(0, 4, 3), 0, nullptr);
  EXPECT_EQ(Layout(), "4 x 3");
  EXPECT_EQ(m_pSeries->GetRowOffset(), 0);
  m_kit.SetValue(CGLVector(0, std::nan(""), 3), 0, nullptr);
  m_kit.SetValue(CGLVector(4, 0, 3), 0, nullptr);
  EXPECT_EQ(Layout(), "4 x 3");
  m_kit.SetValue(CGLVector(0, 12, 10), 0, nullptr);
  EXPECT_EQ(Layout(), "8 x 8") << "held to the largest layout";

  m_pSeries->SetLayout(2.75, 1.8);
  m_kit.ReleaseCursor(CPoint(0, 0), 0, 1);
  EXPECT_EQ(m_pSeries->GetColCount(), 3.0);
  EXPECT_EQ(m_pSeries->GetRowCount(), 2.0);

  CGTTileKit unbound;
  unbound.GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 0.0);
  EXPECT_EQ(value.y, 1.0);
  EXPECT_EQ(value.z, 64.0);
  EXPECT_EQ(std::string(unbound.GetInfo(0)), "");
}

// In a frame: (4, 0, 3) has no series layout and gives the frame 4 panels,
// which the values then report.
TEST(GTTileKitFrameTest, ZeroColumnsSetTheFramesPanels) {
  kittest::Scene scene([] { return kittest::MakeSeries({seriestest::MakeImage(100)}); });
  CGTTileKit kit;
  int nMode = GL_CMD_TILE;
  kit.Attach(nMode, scene.Cell());
  EXPECT_EQ(kit.GetBoundToken(), scene.m_pSeries);
  EXPECT_EQ(kit.SetValue(CGLVector(4, 0, 3), 0, nullptr), 0);
  EXPECT_EQ(scene.m_pFrame->GetPanelCount(), 4);
  CGLVector value;
  kit.GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 4.0);
  kit.Release(nMode, nullptr);
}
