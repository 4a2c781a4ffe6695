// The series views with the viewer's main window, the real image loader and
// the small sample disc on two monitors: CT1001 and MR1002 each in a tab
// control with its label in the header and a thumbnail per series drawn
// from its first image; a thumbnail click puts the series into the active
// panel; the chooser's "Left" places the strips and keeps the position for
// both modalities.
#include "ShellTestSupport.h"

#include "QmDesk.h"
#include "QmPatient.h"
#include "SeriesChooserDlg.h"
#include "SeriesTabCtrl.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "GLIcon.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "QmConfig.h"
#include "ui/Headless.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace shelltest;

namespace {

class SeriesViewDiscTest : public ShellDiscFixture {
 protected:
  // Two monitors side by side under a main window over both.
  void PrepareScreens() override { PrepareTwoMonitors(); }
};

TEST_F(SeriesViewDiscTest, TwoStudiesOnTwoMonitorsWithStripsAClickAndTheChooser) {
  // CT opens in the tab control under the cursor (monitor 0); MR is asked
  // for as monitor 1's study list asks, with that tab control's token.
  ::SetCursorPos(600, 500);
  ASSERT_TRUE(OpenAndLoad(1001));
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_NE(pDesk, nullptr);
  ASSERT_EQ(pDesk->GetTabControls()->GetSize(), 2);
  ASSERT_TRUE(OpenAndLoad(1002, pDesk->GetTabControl(1)->GetTargetToken()));
  CFxStudy* pCT = FindStudy(1001);
  CFxStudy* pMR = FindStudy(1002);
  CFxStudy* expected[2] = {pCT, pMR};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    CSeriesTabCtrl* pTab = pDesk->GetTabControl(i);
    pTab->PlaceStrip(1);
    pTab->RefreshTab(-1, TRUE);
    ASSERT_EQ(pTab->GetStudy(-1), expected[i]);
    EXPECT_FALSE(expected[i]->GetHeader().IsEmpty());
    CSeriesStrip& strip = pTab->GetStrip();
    ASSERT_EQ(strip.GetThumbnailCount(), expected[i]->GetSeriesCount());
    for (int k = 0; k < strip.GetThumbnailCount(); k++) {
      EXPECT_NE(strip.GetThumbnail(k)->GetBitmap(), nullptr) << k;
      EXPECT_EQ(strip.GetThumbnail(k)->GetRegion(), expected[i]->GetSeries(k)) << k;
    }
  }
  Pump();
  // The picture of both monitors with their headers and strips.
  m_pFrame->UpdateWindow();
  EXPECT_TRUE(qor::ui::SaveWindowScreenshot(m_pFrame->m_hWnd, m_scratch / "series-views.png"));

  // A click on the CT strip's last thumbnail puts that series into the active panel.
  CSeriesTabCtrl* pCTTab = pDesk->GetTabControl(0);
  pDesk->SetActiveFrame(pCTTab->GetActiveFrame());
  CSeriesStrip& strip = pCTTab->GetStrip();
  const int nLast = strip.GetThumbnailCount() - 1;
  CGLIcon* pIcon = strip.GetThumbnail(nLast);
  strip.SendMessage(WM_COMMAND, MAKEWPARAM(UINT(pIcon->GetDlgCtrlID()) & 0xFFFF, BN_CLICKED),
                    reinterpret_cast<LPARAM>(pIcon->m_hWnd));
  Pump();
  CGLPanel* pPanel = pCTTab->GetActiveFrame()->GetPanel(-1);
  ASSERT_NE(pPanel, nullptr);
  ASSERT_NE(pPanel->GetSeries(-1), nullptr);
  EXPECT_EQ(pPanel->GetSeries(-1)->GetImages(), static_cast<CGLSeries*>(pCT->GetSeries(nLast))->GetImages());

  // The chooser lists both studies; "Left" puts monitor 0's strip on its
  // left, hides monitor 1's and keeps position 2 for CT and MR.
  CSeriesChooserDlg chooser(m_pFrame.get());
  ASSERT_TRUE(chooser.Create(m_pFrame.get()));
  chooser.Rebuild(nullptr);
  EXPECT_EQ(chooser.GetStripCount(), 2);
  HWND hLeft = ::GetDlgItem(chooser.m_hWnd, IDC_CHOOSER_LEFT);
  ::SendMessage(hLeft, BM_SETCHECK, BST_CHECKED, 0);
  chooser.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_LEFT, BN_CLICKED), reinterpret_cast<LPARAM>(hLeft));
  EXPECT_EQ(chooser.GetPosition(), BAR_LEFT);
  CRect left = pDesk->GetTabControl(0)->GetStrip().GetArea();
  EXPECT_EQ(left.left, 0);
  EXPECT_EQ(left.Width(), CSeriesTabCtrl::GetStripSize());
  EXPECT_FALSE(pDesk->GetTabControl(1)->GetStrip().IsWindowVisible());
  EXPECT_EQ(CQmConfig::Get()->GetThumbPos("CT"), BAR_LEFT);
  EXPECT_EQ(CQmConfig::Get()->GetThumbPos("MR"), BAR_LEFT);
}

}  // namespace
