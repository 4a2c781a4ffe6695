// A patient's desk in the main window over one or two monitors: opening
// studies onto monitors and into the tab control that asked, the tab areas,
// placing and trimming frames, the layout under the control bars, the frame
// on top of a monitor, and closing studies and the gallery.
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "MainFrm.h"
#include "QmDesk.h"
#include "QmDeskTestSupport.h"
#include "QmPatient.h"
#include "QmViewerApp.h"
#include "SeriesTabCtrl.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const CRect kMonitor0(0, 0, 1280, 1024);
const CRect kMonitor1(1280, 0, 2560, 1024);

CRect RectOf(CWnd* pWnd) {
  CRect rect;
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->GetWindowRect(&rect);
  return rect;
}

// The main window spanning the monitors, with the engine's monitors and
// one patient whose desk is the current one.
class QmDeskShowTest : public ::testing::Test {
 protected:
  void Start(const std::vector<CRect>& monitors) {
    g_nDiscMode = 1;
    CGLGlobal::Get()->Init();
    m_pMonitors = std::make_unique<desktest::ScopedMonitors>(monitors);
    CRect all(0, 0, 0, 0);
    for (const CRect& rect : monitors) all.UnionRect(&all, &rect);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    m_pMain = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pMain->Create());
    m_app.m_pMainWnd = m_pMain.get();
    m_pMain->SetWindowPos(nullptr, all.left, all.top, all.Width(), all.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_pPatient = new CQmPatient;
    m_pMain->m_patients.Add(m_pPatient);
    m_pMain->m_patients.SetCurrentIndex(0);
    m_pDesk = m_pPatient->GetDesk();
    ASSERT_EQ(m_pMain->GetDesk(-1), m_pDesk);
    ASSERT_EQ(m_pDesk->GetTabControls()->GetSize(), static_cast<int>(monitors.size()));
    m_pDesk->Show(FALSE, 1);
  }
  void TearDown() override {
    for (CFxStudy* pStudy : m_studies) pStudy->Release();
    m_studies.clear();
    if (m_pMain) m_pMain->m_patients.RemoveAll();
    m_pPatient = nullptr;
    m_pDesk = nullptr;
    m_app.m_pMainWnd = nullptr;
    m_pMain.reset();
    m_pMonitors.reset();
    CGLGlobal::Get()->Close();
    g_nDiscMode = 2;
  }

  // A study of the patient (modality, with or without announced series).
  CFxStudy* Study(int nId, const char* pszModality = "CT", bool bSeriesInfo = false) {
    auto* pStudy = new CFxStudy;
    pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetFormalID(nId);
    pInfo->SetModality(pszModality);
    if (bSeriesInfo) pInfo->GetSeriesInfo().Add(new CFxSeriesInfo);
    pStudy->SetInfo(pInfo);
    pStudy->SetPatient(m_pPatient);
    m_pPatient->GetStudies()->Add(pStudy);
    m_studies.push_back(pStudy);
    return pStudy;
  }
  CSeriesTabCtrl* Tab(int i) { return m_pDesk->GetTabControl(i); }
  CFxFrame* FrameOf(CFxStudy* pStudy) { return m_pDesk->FindFrame(pStudy); }
  CRect DisplayArea(int i) {
    CRect rect = Tab(i)->GetDisplayArea();
    Tab(i)->ClientToScreen(&rect);
    return rect;
  }

  CWinApp m_app{"QmViewer"};
  std::unique_ptr<desktest::ScopedMonitors> m_pMonitors;
  std::unique_ptr<CMainFrame> m_pMain;
  CQmPatient* m_pPatient = nullptr;
  CQmDesk* m_pDesk = nullptr;
  std::vector<CFxStudy*> m_studies;
};

TEST_F(QmDeskShowTest, NthStudyGoesToTheNthMonitor) {
  Start({kMonitor0, kMonitor1});
  CFxStudy* pFirst = Study(1);
  CFxStudy* pSecond = Study(2, "MR");
  ASSERT_EQ(m_pDesk->OpenStudy(pFirst, nullptr), 0);
  ASSERT_EQ(m_pDesk->OpenStudy(pSecond, nullptr), 0);
  ASSERT_EQ(m_pDesk->GetFrameCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Tab(i)->GetItemCount(), 2);
  EXPECT_EQ(Tab(0)->GetCurSel(), 0);
  EXPECT_EQ(Tab(0)->GetActiveFrame(), FrameOf(pFirst));
  EXPECT_EQ(Tab(1)->GetCurSel(), 1);
  EXPECT_EQ(Tab(1)->GetActiveFrame(), FrameOf(pSecond));
  const CRect first = RectOf(FrameOf(pFirst)), second = RectOf(FrameOf(pSecond));
  CRect common;
  EXPECT_TRUE(common.IntersectRect(&first, &kMonitor0));
  EXPECT_FALSE(common.IntersectRect(&first, &kMonitor1));
  EXPECT_TRUE(common.IntersectRect(&second, &kMonitor1));
  EXPECT_EQ(m_pDesk->GetFrameForRect(kMonitor1), FrameOf(pSecond));

  // A study already shown opens no second time.
  EXPECT_EQ(m_pDesk->OpenStudy(pFirst, nullptr), -1);
  EXPECT_EQ(Tab(0)->GetItemCount(), 2);
  EXPECT_EQ(m_pDesk->GetFrameCount(), 2);
  EXPECT_EQ(m_pDesk->OpenStudy(nullptr, nullptr), -1);
}

TEST_F(QmDeskShowTest, OnOneMonitorTheSecondStudyOnlyAddsATab) {
  Start({kMonitor0});
  CFxStudy* pFirst = Study(1);
  CFxStudy* pSecond = Study(2);
  m_pDesk->OpenStudy(pFirst, nullptr);
  m_pDesk->OpenStudy(pSecond, nullptr);
  EXPECT_EQ(Tab(0)->GetItemCount(), 2);
  EXPECT_EQ(Tab(0)->GetCurSel(), 0);
  EXPECT_EQ(Tab(0)->GetActiveFrame(), FrameOf(pFirst));
}

TEST_F(QmDeskShowTest, TargetTokenNamesTheTabControlOnlyWhenAliveAndOurs) {
  Start({kMonitor0, kMonitor1});
  m_pDesk->OpenStudy(Study(1), nullptr);
  m_pDesk->OpenStudy(Study(2), nullptr);

  // A token of this desk: its tab control shows the study, later ones
  // show nothing.
  CFxStudy* pThird = Study(3);
  ASSERT_EQ(m_pDesk->OpenStudy(pThird, Tab(0)->GetTargetToken()), 0);
  EXPECT_EQ(Tab(0)->GetCurSel(), 2);
  EXPECT_EQ(Tab(0)->GetActiveFrame(), FrameOf(pThird));
  EXPECT_EQ(Tab(1)->GetCurSel(), -1);

  // A token nobody holds any more, and one whose tab control is gone:
  // the study opens as without a target (it is the fourth: no monitor's).
  auto* pDead = new CSeriesTabTarget(Tab(1));
  pDead->Register();
  auto* pOrphan = new CSeriesTabTarget(nullptr);
  pOrphan->Register();
  pOrphan->Attach();
  const struct {
    CGLData* pToken;
    int nId;
  } rows[] = {{pDead, 4}, {pOrphan, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "study " << row.nId);
    CFxStudy* pStudy = Study(row.nId);
    ASSERT_EQ(m_pDesk->OpenStudy(pStudy, row.pToken), 0);
    EXPECT_EQ(Tab(0)->GetCurSel(), 2);
    EXPECT_EQ(Tab(1)->GetCurSel(), -1);
    EXPECT_NE(FrameOf(pStudy), nullptr);
  }
  pOrphan->Release();
  delete pDead;
}

TEST_F(QmDeskShowTest, StudyWithoutOfferedProtocolStillShows) {
  Start({kMonitor0});
  // No protocol lists are configured, and one study has no modality.
  for (const char* pszModality : {"XA", ""}) {
    SCOPED_TRACE(pszModality);
    CFxStudy* pStudy = Study(pszModality[0] ? 1 : 2, pszModality);
    ASSERT_EQ(m_pDesk->OpenStudy(pStudy, nullptr), 0);
    CFxFrame* pFrame = FrameOf(pStudy);
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->GetPanelCount(), 1);
    EXPECT_STREQ(pStudy->GetReadableName(), "");
    EXPECT_STREQ(pStudy->GetPKName(), "");
  }
  EXPECT_EQ(Tab(0)->GetItemCount(), 2);
}

TEST_F(QmDeskShowTest, TabAreaReachesOverAdjoiningMonitorsOnly) {
  const struct {
    const char* pszName;
    CRect second;
    bool bAdjoining;
  } rows[] = {{"adjoining", kMonitor1, true}, {"gap", CRect(1300, 0, 2580, 1024), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszName);
    Start({kMonitor0, row.second});
    const CRect area0 = DisplayArea(0), area1 = DisplayArea(1);
    ASSERT_FALSE(area0.IsRectEmpty());
    CRect expected = area0;
    if (row.bAdjoining) expected.right = area1.right;
    expected.top = std::max(area0.top, area1.top);
    expected.bottom = std::min(area0.bottom, area1.bottom);
    EXPECT_EQ(m_pDesk->GetTabArea(Tab(0)), expected);
    // From monitor 1 nothing adjoins on the right.
    EXPECT_EQ(m_pDesk->GetTabArea(Tab(1)).right, area1.right);
    EXPECT_EQ(m_pDesk->GetTabArea(Tab(1)).left, area1.left);
    EXPECT_TRUE(m_pDesk->GetTabArea(nullptr).IsRectEmpty());
    TearDown();
  }
}

TEST_F(QmDeskShowTest, PlaceFrameByModeAndTrimForASpanningFrame) {
  Start({kMonitor0, kMonitor1});
  CFxStudy* pFirst = Study(1);
  CFxStudy* pSecond = Study(2);
  m_pDesk->OpenStudy(pFirst, nullptr);
  m_pDesk->OpenStudy(pSecond, nullptr);
  CFxFrame* pFrame = FrameOf(pFirst);
  const CRect bounds = m_pDesk->GetTabArea(Tab(0));
  const CRect area = DisplayArea(0);
  ASSERT_GT(bounds.right, kMonitor1.left);

  // Mode 0: on the area; mode -1: where it is.
  m_pDesk->PlaceFrame(pFrame, area, bounds, 0);
  EXPECT_EQ(RectOf(pFrame), area);
  m_pDesk->PlaceFrame(pFrame, CRect(5, 5, 50, 50), bounds, -1);
  EXPECT_EQ(RectOf(pFrame), area);
  EXPECT_EQ(Tab(1)->GetCurSel(), 1);

  // 0x41 lets the frame reach over monitor 1: its tab control is emptied.
  m_pDesk->PlaceFrame(pFrame, area, bounds, 0x41);
  EXPECT_GT(RectOf(pFrame).right, kMonitor1.left + kMonitor1.Width() / 2);
  EXPECT_EQ(m_pDesk->GetFrameForRect(kMonitor1), pFrame);
  EXPECT_EQ(Tab(1)->GetCurSel(), -1);
  EXPECT_EQ(Tab(0)->GetCurSel(), 0);

  // Nothing for a frame that is not the desk's, or on a desk that is not
  // the current one.
  CFxFolder folder(nullptr, nullptr);
  m_pDesk->PlaceFrame(folder.CreateFrame(0), area, bounds, 0);
  m_pDesk->PlaceFrame(nullptr, area, bounds, 0);
}

TEST_F(QmDeskShowTest, LayoutKeepsFramesOutOfTheControlBars) {
  Start({kMonitor0, kMonitor1});
  m_pDesk->OpenStudy(Study(1), nullptr);
  m_pDesk->Layout(m_pMain.get());
  // What the control bars (the toolbars above, the status bar below) leave.
  CRect client;
  m_pMain->RepositionBars(0, 0xFFFF, 0, reposQuery, &client);
  CRect bar;
  m_pMain->m_wndStatusBar.GetWindowRect(&bar);
  m_pMain->ScreenToClient(&bar);
  const CRect area = m_pDesk->GetFrameArea();
  EXPECT_EQ(area.bottom, bar.top);
  EXPECT_EQ(area.top, client.top + Tab(0)->GetDisplayArea().top);
  for (int i = 0; i < 2; ++i) {
    CRect tab = RectOf(Tab(i));
    m_pMain->ScreenToClient(&tab);
    EXPECT_EQ(tab.bottom, bar.top);
  }
  // The frame stays inside the tab area, below the header and above the bar.
  const CRect frame = RectOf(m_pDesk->GetFrame(0));
  EXPECT_EQ(frame.top, DisplayArea(0).top);
  EXPECT_LE(frame.bottom, DisplayArea(0).bottom);
  EXPECT_EQ(m_pDesk->Refresh(), 0);
}

TEST_F(QmDeskShowTest, FrameForRectIsTheTopmostShownOne) {
  Start({kMonitor0});
  CFxStudy* pFirst = Study(1);
  CFxStudy* pSecond = Study(2);
  m_pDesk->OpenStudy(pFirst, nullptr);
  m_pDesk->OpenStudy(pSecond, nullptr);
  CFxFrame* pA = FrameOf(pFirst);
  CFxFrame* pB = FrameOf(pSecond);
  const CRect area = DisplayArea(0);
  pB->SetPos(0, 0, 400, 400, SWP_SHOWWINDOW);
  pB->EnableWindow(TRUE);
  for (CFxFrame* pTop : {pB, pA, pB}) {
    ::BringWindowToTop(pTop->GetSafeHwnd());
    EXPECT_EQ(m_pDesk->GetFrameForRect(CRect(area.left + 1, area.top + 1, area.left + 2, area.top + 2)), pTop);
  }
  pB->ShowWindow(SW_HIDE);
  EXPECT_EQ(m_pDesk->GetFrameForRect(area), pA);
  pA->EnableWindow(FALSE);
  EXPECT_EQ(m_pDesk->GetFrameForRect(area), nullptr);
}

TEST_F(QmDeskShowTest, CloseStudyEmptiesOtherPanelsRemoveStudyDoesNot) {
  for (BOOL bClose : {TRUE, FALSE}) {
    SCOPED_TRACE(bClose ? "CloseStudy" : "RemoveStudy");
    Start({kMonitor0, kMonitor1});
    CFxStudy* pFirst = Study(1);
    CFxStudy* pSecond = Study(2);
    m_pDesk->OpenStudy(pFirst, nullptr);
    m_pDesk->OpenStudy(pSecond, nullptr);
    // The second study's frame shows a series of the first.
    auto* pSeries = new CFxSeries(pFirst);
    pFirst->AddSeries(pSeries);
    CGLPanel* pPanel = FrameOf(pSecond)->GetPanel(0);
    ASSERT_NE(pPanel, nullptr);
    pPanel->SetSeries(pSeries);

    const BOOL bEmpty = bClose ? m_pDesk->CloseStudy(pFirst) : m_pDesk->RemoveStudy(pFirst);
    EXPECT_FALSE(bEmpty);
    EXPECT_EQ(m_pDesk->GetFrameCount(), 1);
    EXPECT_EQ(FrameOf(pFirst), nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Tab(i)->GetItemCount(), 1);
    EXPECT_EQ(pPanel->GetSeries(-1) == nullptr, bClose == TRUE);
    pPanel->SetSeries(nullptr);
    EXPECT_TRUE(m_pDesk->CloseStudy(pSecond));
    EXPECT_EQ(m_pDesk->GetActiveFrame(), nullptr);
    TearDown();
  }
}

TEST_F(QmDeskShowTest, CloseGalleryTakesItsTabEverywhereAndLeavesTheStudies) {
  Start({kMonitor0, kMonitor1});
  CFxStudy* pFirst = Study(1);
  m_pDesk->OpenStudy(pFirst, nullptr);
  CFxFrame* pGallery = m_pDesk->GetGallery(CRect());
  ASSERT_NE(pGallery, nullptr);
  EXPECT_EQ(m_pDesk->GetGalleryAt(5, 5), pGallery);
  EXPECT_EQ(m_pDesk->GetFrameCount(), 2);
  ASSERT_NE(pGallery->GetPanel(-1), nullptr);
  EXPECT_NE(pGallery->GetPanel(-1)->GetSeries(-1), nullptr);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Tab(i)->GetItemCount(), 2);
  // Monitor 1 had nothing shown: the gallery is its first tab and shows.
  EXPECT_EQ(Tab(1)->GetStudy(0), nullptr);
  EXPECT_EQ(Tab(1)->GetCurSel(), 0);

  EXPECT_FALSE(m_pDesk->CloseGallery());
  EXPECT_EQ(m_pDesk->GetFrameCount(), 1);
  EXPECT_EQ(m_pDesk->GetFrame(0), FrameOf(pFirst));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Tab(i)->GetItemCount(), 1);
    EXPECT_EQ(Tab(i)->GetStudy(0), pFirst);
  }
  // A new gallery is built on the next request.
  EXPECT_NE(m_pDesk->GetGallery(CRect()), nullptr);
  EXPECT_EQ(m_pDesk->GetFrameCount(), 2);
}

}  // namespace
