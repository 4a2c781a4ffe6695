// The main window's toolbars: the main bar's default buttons and the
// patient-information control on an empty configuration, saved layouts read
// back after a restart, the last visible bar, and the control's numbers,
// menu and drawing sizes.
#include "MainTbBuilder.h"
#include "ShellTestSupport.h"

#include "TbControl.h"
#include "framework/ControlWrappers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shelltest::BarCommands;
using shelltest::kDefaultBar;
using shelltest::ShellFrameTest;

class ToolBarTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_config.m_strMonitorInfo = "1280x1024";
    ShellFrameTest::SetUp();
  }
  void TearDown() override {
    CTbControl::SetConfig(nullptr, nullptr);
    ShellFrameTest::TearDown();
  }

  // The layouts saved as the staged exit saves them, the window closed and a
  // new one made over the same configuration.
  void Restart() {
    ASSERT_TRUE(CTbControl::SaveAll());
    m_app.m_pMainWnd = nullptr;
    m_pFrame.reset();
    Pump();
    m_pFrame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pFrame->Create());
    m_app.m_pMainWnd = m_pFrame.get();
    Pump();
  }

  CTbControl* Bar(int nIndex) { return CTbControl::GetItem(nIndex); }
};

TEST_F(ToolBarTest, EmptyConfigurationGivesTheMainBarItsDefaultsAndTheControl) {
  ASSERT_EQ(CTbControl::GetCount(), 1);
  CTbControl* pBar = Bar(0);
  // The bar's palette is toolbar 364 in the image order of bitmap 367.
  EXPECT_EQ(CTbControl::ReadToolBarCommands(364, m_pFrame.get()),
            (std::vector<UINT>{5, 1, 7, 53, 52, 59, 64, 32772, 32899, 3, 32777, 32906, 14, 32912, 32919, 32921, 32923,
                               32924, 32814, 57665, 32784, 32910}));
  ASSERT_TRUE(dynamic_cast<CMainTbControl*>(pBar));
  EXPECT_EQ(BarCommands(pBar), kDefaultBar);
  EXPECT_TRUE(pBar->IsVisible());
  EXPECT_EQ(pBar->GetDlgCtrlID(), 59424);
  EXPECT_EQ(CToolBarEx::GetConfigDlgCmd(), 32772);
  // Icons 48 pixels high: bitmap 367 at stretch 1.0.
  EXPECT_FLOAT_EQ(pBar->GetStretchValue(), 1.0f);
  HBITMAP hIcons = pBar->GetBitmap(pBar->GetStretchValue());
  ASSERT_TRUE(hIcons);
  BITMAP bm{};
  ::GetObject(hIcons, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmHeight, 48);
  EXPECT_EQ(bm.bmWidth, 1104);
  ::DeleteObject(hIcons);
  // The control sits in the first place, as high as the bar less 2 pixels.
  CQmToolInfo* pInfo = m_pFrame->GetToolInfo();
  ASSERT_TRUE(pInfo && pInfo->m_hWnd);
  EXPECT_EQ(pInfo->GetParent(), pBar);
  EXPECT_EQ(pInfo->GetDlgCtrlID(), 32805);
  CRect rectInfo, rectBar;
  pInfo->GetWindowRect(&rectInfo);
  pBar->GetClientRect(&rectBar);
  EXPECT_EQ(rectInfo.Height(), rectBar.Height() - 2);
  // Factory: level 2 to 15 in steps of 0.25.
  int nLow = 0, nHigh = 0;
  CTbControl::GetToolBarBuilder()->GetSizeRange(nLow, nHigh);
  EXPECT_EQ(nLow, 2);
  EXPECT_EQ(nHigh, 15);
  EXPECT_FLOAT_EQ(CTbControl::GetToolBarBuilder()->GetStep(), 0.25f);
}

TEST_F(ToolBarTest, SavedLayoutComesBackAfterRestartWithoutLiveboxAndLaunch) {
  Restart();
  ASSERT_EQ(CTbControl::GetCount(), 1);
  EXPECT_EQ(BarCommands(Bar(0)), kDefaultBar);
  // A saved main bar that holds Livebox and Launch application loses them.
  CCfList* pList = m_config.GetConfigList();
  for (const char* pszNode : {"System`ToolBar`0", "System`ToolBar`0`1280x1024"})
    pList->SetValue(pszNode, "Items", "7,32785,59,32917,32910,", TRUE);
  m_app.m_pMainWnd = nullptr;
  m_pFrame.reset();
  m_pFrame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(m_pFrame->Create());
  m_app.m_pMainWnd = m_pFrame.get();
  EXPECT_EQ(BarCommands(Bar(0)), (std::vector<UINT>{32805, 7, 59, 32910}));
}

TEST_F(ToolBarTest, NoMonitorTextBuildsDefaultsAndSavesNothing) {
  m_config.m_strMonitorInfo = "";
  m_app.m_pMainWnd = nullptr;
  m_pFrame.reset();
  m_pFrame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(m_pFrame->Create());
  m_app.m_pMainWnd = m_pFrame.get();
  EXPECT_EQ(BarCommands(Bar(0)), kDefaultBar);
  EXPECT_FALSE(CTbControl::SaveAll());
  CStringArray arrNodes;
  EXPECT_EQ(m_config.GetConfigList()->GetNodeList("System`ToolBar", arrNodes), 0);
}

TEST_F(ToolBarTest, TheLastVisibleBarCannotBeHidden) {
  m_config.GetConfigList()->SetValue("System`ToolBar`1", "Items", "5,1,", TRUE);
  Restart();
  ASSERT_EQ(CTbControl::GetCount(), 2);
  ASSERT_TRUE(Bar(1) && Bar(1)->IsVisible());
  m_pFrame->SendMessage(WM_COMMAND, 59425, 0);
  EXPECT_FALSE(Bar(1)->IsVisible());
  m_pFrame->SendMessage(WM_COMMAND, 59424, 0);
  EXPECT_TRUE(Bar(0)->IsVisible());
  m_pFrame->SendMessage(WM_COMMAND, 59425, 0);
  EXPECT_TRUE(Bar(1)->IsVisible());
  m_pFrame->SendMessage(WM_COMMAND, 59424, 0);
  EXPECT_FALSE(Bar(0)->IsVisible());
}

TEST_F(ToolBarTest, ThreePatientsShowTheNumberAndTheOtherTwo) {
  AddPatient("Doe", "John", 1);
  AddPatient("Roe", "Jane", 2);
  AddPatient("Poe", "Ed", 3);
  m_pFrame->UpdatePatientCaption();
  CQmToolInfo* pInfo = m_pFrame->GetToolInfo();
  ASSERT_TRUE(pInfo);
  EXPECT_STREQ(pInfo->NumberText(), " 3 ");
  ASSERT_EQ(pInfo->GetItemCount(), 2);
  CMenu menu;
  pInfo->BuildMenu(menu);
  ASSERT_EQ(::GetMenuItemCount(menu), 2);
  EXPECT_EQ(::GetMenuItemID(menu, 0), 32816u);
  EXPECT_EQ(::GetMenuItemID(menu, 1), 32817u);
  // Painting with the caption and a hover picture makes no trouble.
  pInfo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(pInfo->IsHovering());
  pInfo->UpdateWindow();
  pInfo->SendMessage(WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(pInfo->IsHovering());
}

TEST_F(ToolBarTest, NarrowControlDrawsNoTextAndMakesNoEmptyFont) {
  const struct {
    int nClientHeight, nTextWidth, nTextLength, nConfigured, nHeight, nWidth;
  } rows[] = {
      {40, 300, 10, 54, 40, 27},   // the height caps the font; half the size caps the width
      {200, 100, 10, 54, 54, 10},  // the text area caps the width
      {40, 0, 10, 54, 0, 0},       // no text area: no font
      {40, 9, 10, 54, 0, 0},       // less than a pixel a character: no font
      {0, 300, 10, 54, 0, 0},      // no height: no font
      {40, 300, 0, 54, 0, 0},      // no text
  };
  for (const auto& row : rows) {
    int nHeight = -1, nWidth = -1;
    CQmToolInfo::FontSizeFor(row.nClientHeight, row.nTextWidth, row.nTextLength, row.nConfigured, nHeight, nWidth);
    EXPECT_EQ(nHeight, row.nHeight) << row.nTextWidth;
    EXPECT_EQ(nWidth, row.nWidth) << row.nTextWidth;
  }
  // A client narrower than the number box and the picture leaves no text area.
  const CQmToolInfo::Layout layout = CQmToolInfo::LayoutFor(CRect(0, 0, 30, 40), 24);
  EXPECT_TRUE(layout.rectText.IsRectEmpty());
  EXPECT_EQ(layout.rectNumber, CRect(0, 0, 24, 40));
  EXPECT_EQ(layout.rectPicture, CRect(24, 0, 30, 40));
  // The real control squeezed that narrow paints without a caption font.
  CQmToolInfo* pInfo = m_pFrame->GetToolInfo();
  ASSERT_TRUE(pInfo);
  pInfo->SetText("Doe, John");
  pInfo->SetWindowPos(nullptr, 0, 0, 10, 40, SWP_NOMOVE | SWP_NOZORDER);
  pInfo->UpdateWindow();
}

}  // namespace
