/*
 * Checks a panel inside a frame: how it lays out its series, clamps its tile grid, takes and
 * copies images, recognises a series it already shows, hides, and reacts to pointer moves.
 * FrameWorld supplies the frame, and the panel receives its series through that frame or makes one
 * when the first image is added. Series, images and information are reference counted, so a test
 * takes the series off the frame and then releases what it holds itself.
 */
#include "GLFrameTestSupport.h"

#include "GLImageArray.h"
#include "GLTokenArray.h"

using displaytest::Str;
using frametest::FrameWorld;

namespace {

// A series of a panel shown inside a window lays its cells over the whole
// panel; elsewhere the cells keep to the monitors.
TEST(GLPanelTest, APanelInAWindowLaysItsSeriesOutAcrossMonitors) {
  // The frame spans two monitors of 640 pixels each. With a 1 x 1 layout the single cell either
  // reaches past 1200, across both, or ends at 640 with the first monitor.
  for (int bInWindow : {0, 1}) {
    FrameWorld world(CRect(0, 0, 1280, 480), {CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)});
    CGLFrame* pFrame = world.m_pFrame;
    auto* pPanel = new CGLPanel(pFrame, 0, bInWindow);
    pFrame->AddPanel(pPanel, CRect(0, 0, 1280, 480));
    EXPECT_EQ(pPanel->IsInWindow(), bInWindow);
    CGLSeries* pSeries = FrameWorld::MakeSeries(2);
    pFrame->SetSeries(pPanel, pSeries);
    pSeries->SetLayout(1, 1);
    const CRect cell = pSeries->GetTokens()->GetToken(0)->GetRgnRect();
    if (bInWindow) EXPECT_GT(cell.right, 1200) << displaytest::Str(cell);
    else EXPECT_LE(cell.right, 640) << displaytest::Str(cell);
    pFrame->RemoveSeries(nullptr);
    pSeries->Release();
  }
}

}  // namespace

namespace {

// A panel whose button-down point a test sets.
class PressedPanel : public CGLPanel {
 public:
  using CGLPanel::CGLPanel;
  // Sets the starting point directly, without the other effects a real button message could have.
  void Press(CPoint point) { m_ptButtonDown = point; }
};

TEST(GLPanelTest, TileGridIsClampedToOneToSixteen) {
  FrameWorld world;
  CGLPanel panel(world.m_pFrame, 0, 0);
  EXPECT_EQ(panel.GetLayout(), CSize(1, 1));
  // Width and height are clamped separately: {0, 20} becomes {1, 16}, while {15, 1} is within
  // range on both axes and stays.
  const std::pair<CSize, CSize> cases[] = {{{0, 20}, {1, 16}}, {{2, 3}, {2, 3}},   {{16, 17}, {16, 16}},
                                           {{1, -3}, {1, 1}},  {{15, 1}, {15, 1}}, {{-1, 2}, {1, 2}}};
  for (const auto& [in, out] : cases) {
    panel.SetLayout(in);
    EXPECT_EQ(panel.GetLayout(), out) << in.cx << " x " << in.cy;
  }
}

TEST(GLPanelTest, AddImageMakesOneSeriesAndCopyImageSharesTheBuffers) {
  FrameWorld world;
  CGLPanel* pPanel = world.m_pFrame->AddPanel(nullptr, CRect(0, 0, 200, 200));
  ASSERT_EQ(pPanel->GetSeries(-1), nullptr);
  CGLImage* pFirst = seriestest::MakeImage(100);
  // The test keeps its own reference because it still compares and releases pFirst after the
  // series has gone from the frame. The second image is handed over without one.
  pFirst->Attach();
  EXPECT_GE(pPanel->AddImage(pFirst), 0);
  CGLSeries* pSeries = pPanel->GetSeries(-1);
  ASSERT_NE(pSeries, nullptr);
  EXPECT_EQ(pSeries->GetWindow(), pPanel);
  EXPECT_GE(pPanel->AddImage(seriestest::MakeImage(200)), 0);
  EXPECT_GE(pPanel->CopyImage(pFirst), 0);
  EXPECT_EQ(pPanel->GetSeries(-1), pSeries);
  ASSERT_EQ(pSeries->GetImages()->GetSize(), 3);
  auto* pCopy = dynamic_cast<CGLImage*>(pSeries->GetImages()->GetAt(2));
  ASSERT_NE(pCopy, nullptr);
  EXPECT_NE(pCopy, pFirst);
  // The copy is a new image object, but its buffer is the very same pointer, so the pixels are not
  // duplicated.
  EXPECT_EQ(pCopy->GetBuffer(1, -1), pFirst->GetBuffer(1, -1));
  // The panel's region is its series, whatever index or point is asked for.
  EXPECT_EQ(pPanel->GetRegion(7), pSeries);
  EXPECT_EQ(pPanel->GetSeries(CPoint(5, 5)), pSeries);
  world.m_pFrame->RemoveSeries(nullptr);
  pFirst->Release();
}

TEST(GLPanelTest, ASeriesSharingTheImageListCountsAsShown) {
  FrameWorld world;
  CGLPanel* pPanel = world.m_pFrame->AddPanel(nullptr, CRect(0, 0, 200, 200));
  CGLSeries* pShown = FrameWorld::MakeSeries(2);
  world.m_pFrame->SetSeries(pPanel, pShown);
  auto* pSharing = new CGLSeries;
  pSharing->Attach();
  // Copy makes pSharing use the image list of pShown. pOther also has two images, but in a list of
  // its own, so a lookup has to go by the list and not by the number of images.
  pSharing->Copy(pShown);
  CGLSeries* pOther = FrameWorld::MakeSeries(2);
  EXPECT_EQ(pPanel->GetSeries(pSharing), pShown);
  EXPECT_EQ(pPanel->GetSeries(pOther), nullptr);
  EXPECT_EQ(world.m_pFrame->GetSeries(pSharing), pShown);
  world.m_pFrame->RemoveSeries(nullptr);
  for (CGLSeries* p : {pShown, pSharing, pOther}) p->Release();
}

TEST(GLPanelTest, HideClearsTheInformationOfAnEmptyPanelOnly) {
  FrameWorld world;
  CGLPanel* pEmpty = world.m_pFrame->AddPanel(nullptr, CRect(0, 0, 100, 100));
  CGLPanel* pShowing = world.m_pFrame->AddPanel(nullptr, CRect(100, 0, 200, 100));
  CGLSeries* pSeries = FrameWorld::MakeSeries(1);
  world.m_pFrame->SetSeries(pShowing, pSeries);
  auto* pInfo = new CGLData;
  pInfo->Attach();
  // Both panels get the same information object, so the different outcome after Hide can only come
  // from the series that one of them shows.
  pEmpty->SetInfoPtr(pInfo);
  pShowing->SetInfoPtr(pInfo);
  pEmpty->Hide();
  pShowing->Hide();
  EXPECT_EQ(pEmpty->GetInfoPtr(), nullptr);
  EXPECT_EQ(pShowing->GetInfoPtr(), pInfo);
  EXPECT_TRUE(pEmpty->IsHidden());
  world.m_pFrame->RemoveSeries(nullptr);
  // The showing panel kept its pointer through Hide, so it is cleared before the test releases the
  // object.
  pShowing->SetInfoPtr(nullptr);
  pInfo->Release();
  pSeries->Release();
}

TEST(GLPanelTest, PointerMovesBelowTenPixelsDoNothing) {
  FrameWorld world;
  auto* pPanel = new PressedPanel(world.m_pFrame, 0, 0);
  world.m_pFrame->AddPanel(pPanel, CRect(0, 0, 200, 200));
  CGLSeries* pSeries = FrameWorld::MakeSeries(1);
  world.m_pFrame->SetSeries(pPanel, pSeries);
  pPanel->Press(CPoint(100, 100));
  struct Case {
    const char* name;
    CPoint point;
    UINT nFlags;
    bool bSeries;
    int nExpected;
    CPoint after;
  };
  // The press is at (100, 100). A move to (109, 109) is 9 on both axes and leaves the point alone;
  // (109, 330) is 9 across but 230 down, so one long axis is enough to count as a move. The point
  // then grows by 2 on each axis, the whole parts of the 2.7 and 2.2 passed in. Without a button
  // the point stays, and the result tells whether there is a series.
  const Case cases[] = {
      {"9 and 9, left", {109, 109}, MK_LBUTTON, true, 1, {109, 109}},
      {"9 and 9, no series", {91, 109}, MK_LBUTTON, false, 1, {91, 109}},
      {"9 and 30 out of the panel, left", {109, 330}, MK_LBUTTON, true, 0, {111, 332}},
      {"no button", {150, 150}, 0, true, 1, {150, 150}},
      {"no button, no series", {150, 150}, 0, false, 0, {150, 150}},
      {"left without series", {150, 150}, MK_LBUTTON, false, 0, {152, 152}},
  };
  for (const Case& c : cases) {
    // Each case sets up or removes the series itself, so none relies on what the one before it
    // left.
    if (!c.bSeries) world.m_pFrame->RemoveSeries(nullptr);
    else world.m_pFrame->SetSeries(pPanel, pSeries);
    int nItem = 0;
    // ProcessData changes the point it is given, so it works on a copy and the table stays as
    // written.
    CPoint point = c.point;
    EXPECT_EQ(pPanel->ProcessData(nItem, nullptr, point, 2.7, 2.2, c.nFlags), c.nExpected) << c.name;
    EXPECT_GEOM(point, c.after);
  }
  world.m_pFrame->RemoveSeries(nullptr);
  pSeries->Release();
}

}  // namespace
