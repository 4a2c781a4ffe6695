#include "GLFrameTestSupport.h"

#include "GLImageArray.h"
#include "GLTokenArray.h"

using frametest::FrameWorld;

namespace {

// A series of a panel shown inside a window lays its cells over the whole
// panel; elsewhere the cells keep to the monitors.
TEST(GLPanelTest, APanelInAWindowLaysItsSeriesOutAcrossMonitors) {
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
