// The zoom kit: its information text, the redraws of each mode, zooming
// about the drag's start, the navigator, the double click and its values.
#include "GTZoomKit.h"

#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using controltest::Pump;
using kittest::Owner;
using kittest::Scene;

namespace {

// CT_small twice in a panel of two cells, a zoom kit on the first.
class GTZoomKitTest : public kittest::TwoCellKitTest<CGTZoomKit> {
 protected:
  void SetUp() override { MakeScene(CRect(10, 10, 112, 112), CGTZoomKit::MODE_ZOOM); }
  // The image point under a screen point of the cell.
  CPoint ImagePoint(CPoint screen) {
    m_pCell->ScrToOrg(screen);
    return screen;
  }
};

}  // namespace

// 64 source pixels of CT_small (0.661468 mm each) shown in 128 screen pixels:
// zoom 200 % and 42.3 mm; without a physical size the width in pixels; no
// text without a shown part or a cell.
TEST_F(GTZoomKitTest, TheInformationGivesZoomAndTheShownPart) {
  CGLImage* pImage = m_pCell->GetImage(-1);
  ASSERT_NE(pImage, nullptr);
  EXPECT_NEAR(pImage->GetSpace().x, 84.667904, 1e-6);
  struct Case {
    CRect org, out;
    bool bSpace;
    const char* pszText;
  };
  const Case cases[] = {
      {CRect(10, 10, 74, 74), CRect(0, 0, 128, 128), true, "Zoom  200%\nW:  42.3mm\nH:  42.3mm"},
      {CRect(10, 10, 74, 74), CRect(0, 0, 128, 128), false, "Zoom  200%\nW:64 pixels\nH:64 pixels"},
      {CRect(0, 0, 128, 64), CRect(0, 0, 128, 128), true, "Zoom  150%\nW:  84.7mm\nH:  42.3mm"},
      {CRect(5, 5, 5, 69), CRect(0, 0, 128, 128), true, ""}};
  const CGLVector space = pImage->GetSpace();
  for (const Case& c : cases) {
    pImage->SetSpace(c.bSpace ? space : CGLVector(0, 0, 0));
    m_pCell->Lock();
    m_pCell->GetRgnBox().m_rectOrg = c.org;
    m_pCell->GetRgnBox().m_rectOut = c.out;
    m_pCell->Unlock();
    EXPECT_EQ(std::string(m_kit->GetInfo(0)), c.pszText);
  }
  pImage->SetSpace(space);
  CGTZoomKit unbound;
  EXPECT_EQ(std::string(unbound.GetInfo(0)), "");
}

// A cell that records the codes it is refreshed with.
class RecordingCell : public CGLToken {
 public:
  using CGLToken::CGLToken;
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override {
    m_codes.push_back(nCode);
    return CGLToken::Refresh(pSender, nCode, nMode, rect);
  }
  std::vector<int> m_codes;
};

// The redraws of each mode: zoom mode ends every path with a stretch redraw
// (0x200), pan mode redraws nothing for the wheel and only the table (0x100)
// for Ctrl; another function redraws nothing.
TEST(GTZoomKitRedrawTest, EachModeRedrawsWhatItChanged) {
  seriestest::SeriesWorld world;
  auto* pCell = new RecordingCell(world.m_pWindow);
  world.m_pSeries->AddToken(pCell, nullptr);
  world.AddImages(1);
  world.m_pSeries->SetRect(CRect(0, 0, 400, 400), CSize(0, 0));
  world.m_pSeries->SetLayout(1, 1);
  ASSERT_EQ(world.Token(0), pCell);
  ASSERT_NE(pCell->GetBuffer(4, -1), nullptr);
  ASSERT_NE(pCell->GetBuffer(1, -1), nullptr);
  CGTZoomKit kit;
  int nMode = CGTZoomKit::MODE_ZOOM;
  kit.Attach(nMode, pCell);
  constexpr int kZoom = CGTZoomKit::MODE_ZOOM, kPan = CGTZoomKit::MODE_PAN;
  struct Case {
    int nMode;
    UINT nFlags;
    std::vector<int> codes;
  };
  const Case cases[] = {{kZoom, 0x1000, {0x200}},         {kPan, 0x1000, {}},        {kZoom, MK_CONTROL, {0x100, 0x200}},
                        {kPan, MK_CONTROL, {0x100}},      {kPan, 0, {0x200}},        {kPan, MK_SHIFT, {0x200}},
                        {kZoom, MK_SHIFT, {0x200}},       {kZoom, 0, {-1, 0x200}},   {0x30000, 0, {}}};
  for (const Case& c : cases) {
    pCell->m_codes.clear();
    int nCaseMode = c.nMode;
    CPoint point;
    EXPECT_EQ(kit.ProcessData(nCaseMode, pCell, point, 30, -40, c.nFlags), 1);
    EXPECT_EQ(pCell->m_codes, c.codes) << std::hex << c.nMode << " " << c.nFlags;
  }
  // No cell, or a cell of no series: the drag ends.
  CGLToken loose(world.m_pWindow);
  CPoint point;
  EXPECT_EQ(kit.ProcessData(nMode, nullptr, point, 1, 1, 0), 0);
  EXPECT_EQ(kit.ProcessData(nMode, &loose, point, 1, 1, 0), 0);
  kit.Release(nMode, nullptr);
}

// A plain drag in zoom mode zooms in when the mouse goes up and keeps the
// image point under the drag's start where it was.
TEST_F(GTZoomKitTest, ZoomingKeepsThePointUnderTheDragsStart) {
  const CRect cell = m_scene->CellRect();
  const CPoint start(cell.left + cell.Width() / 3, cell.top + cell.Height() / 4);
  m_kit->SetCursorRet(start);
  const CPoint before = ImagePoint(start);
  int nMode = CGTZoomKit::MODE_ZOOM;
  CPoint point;
  for (int i = 0; i < 3; i++) ASSERT_EQ(m_kit->ProcessData(nMode, m_pCell, point, 0, -120, 0), 1);
  EXPECT_GT(m_pCell->GetZoom(), 1.5);
  const CPoint after = ImagePoint(start);
  EXPECT_LE(std::abs(after.x - before.x), 1);
  EXPECT_LE(std::abs(after.y - before.y), 1);
}

// A click in the kit window centres the cell on the matching image point
// and starts a drag in the kit window; a drag there pans with the mouse.
TEST_F(GTZoomKitTest, TheNavigatorCentresAndPans) {
  m_pCell->SetZoom(3.0, 0);
  CRect client;
  m_kit->GetClientRect(&client);
  ASSERT_EQ(client.Size(), CSize(100, 100));
  CPoint click(25, 75);
  m_kit->ClientToScreen(&click);
  m_kit->ButtonClick(click, MK_LBUTTON);
  const CPoint centre = m_pCell->GetOrgRect().CenterPoint();
  EXPECT_LE(std::abs(centre.x - 32), 1);
  EXPECT_LE(std::abs(centre.y - 96), 1);
  EXPECT_EQ(::GetCapture(), m_kit->m_hWnd);
  // Inside the kit window the view follows the mouse (+0.2), over a panel
  // it goes against it (-0.2).
  int nMode = CGTZoomKit::MODE_PAN;
  CPoint point;
  const CPoint shift = m_pCell->GetShift();
  m_kit->ProcessData(nMode, m_pCell, point, 25, 0, 0x2000);
  EXPECT_EQ(m_pCell->GetShift().x - shift.x, 5);
  m_kit->ProcessData(nMode, m_pCell, point, 25, 0, 0);
  EXPECT_EQ(m_pCell->GetShift().x - shift.x, 0);
  m_kit->ReleaseCursor(point, 0, 1);
}

// A double click over the image switches between zoom 1 and 3, centred on
// the clicked point, for the whole series; with Shift or Ctrl nothing.
TEST_F(GTZoomKitTest, DoubleClicksSwitchTheSeriesBetweenOneAndThree) {
  const CRect cell = m_scene->CellRect();
  const CPoint at(cell.left + cell.Width() / 4, cell.top + cell.Height() / 4);
  const CPoint target = ImagePoint(at);
  m_kit->DoubleClick(at, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(m_pCell->GetZoom(), 1.0);
  m_kit->DoubleClick(at, MK_LBUTTON);
  EXPECT_EQ(m_pCell->GetZoom(), 3.0);
  const CPoint centre = m_pCell->GetOrgRect().CenterPoint();
  EXPECT_LE(std::abs(centre.x - target.x), 1);
  EXPECT_LE(std::abs(centre.y - target.y), 1);
  EXPECT_EQ(Other()->GetZoom(), 3.0);
  EXPECT_EQ(Other()->GetShift(), m_pCell->GetShift());
  m_kit->DoubleClick(at, MK_LBUTTON);
  EXPECT_EQ(m_pCell->GetZoom(), 1.0);
  EXPECT_EQ(Other()->GetZoom(), 1.0);
}

// The slider's value sets the zoom only with a valid range; the command
// hands zoom and shift to the series.
TEST_F(GTZoomKitTest, ValuesAndCommands) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CGLVector value;
    double dZoom;
  };
  const Case cases[] = {{CGLVector(2, 6, 0), 1.0}, {CGLVector(2, nan, 6), 1.0}, {CGLVector(2, 1, 6), 2.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(m_kit->SetValue(c.value, 0, nullptr), 0);
    EXPECT_EQ(m_pCell->GetZoom(), c.dZoom);
  }
  CGLVector value;
  m_kit->GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 2.0);
  EXPECT_EQ(Other()->GetZoom(), 1.0);
  EXPECT_EQ(m_kit->Execute(0x1050000, 0), 0);
  EXPECT_EQ(Other()->GetZoom(), 1.0);
  EXPECT_EQ(m_kit->Execute(CGTZoomKit::CMD_APPLY_SERIES, 0), 0);
  EXPECT_EQ(Other()->GetZoom(), 2.0);
  CGTZoomKit unbound;
  EXPECT_EQ(unbound.Execute(CGTZoomKit::CMD_APPLY_SERIES, 0), -1);
}
