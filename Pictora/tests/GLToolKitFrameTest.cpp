// A tool kit bound to a cell of a series shown in a panel of a frame finds
// that panel and that frame.
#include "GLFrameTestSupport.h"
#include "GLToolKit.h"

#include <gtest/gtest.h>

using frametest::FrameWorld;

TEST(GLToolKitFrameTest, AKitOnACellInAPanelFindsThePanelAndTheFrame) {
  FrameWorld world(CRect(0, 0, 400, 200));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 1), 1);
  CGLSeries* pSeries = FrameWorld::MakeSeries(2);
  CGLPanel* pPanel = pFrame->GetPanel(1);
  pFrame->SetSeries(pPanel, pSeries);
  CGLToken* pCell = pSeries->GetTokens() ? pSeries->GetTokens()->GetToken(0) : nullptr;
  ASSERT_NE(pCell, nullptr);
  ASSERT_EQ(pCell->GetWindow(), pPanel);

  gltest::TestWnd owner(500, 0, 200, 200);
  CGLToolKit kit;
  ASSERT_TRUE(kit.Create(owner.Ptr(), CRect(0, 0, 100, 100)));
  // Asked about the cell, and bound to it.
  EXPECT_EQ(kit.GetPanel(pCell), pPanel);
  EXPECT_EQ(kit.GetFrame(pCell), pFrame);
  int nMode = 0x10000;
  kit.Attach(nMode, pCell);
  EXPECT_EQ(kit.GetPanel(nullptr), pPanel);
  EXPECT_EQ(kit.GetFrame(nullptr), pFrame);
  // A cell of a plain engine window (no panel, no frame) finds neither.
  CGLWindow window;
  window.Create(owner.Ptr(), CRect(0, 0, 50, 50));
  CGLToken plain(&window);
  EXPECT_EQ(kit.GetPanel(&plain), nullptr);
  EXPECT_EQ(kit.GetFrame(&plain), nullptr);
  int nRelease = 0;
  kit.Release(nRelease, nullptr);
  pFrame->RemoveSeries(nullptr);
  pSeries->Release();
}
