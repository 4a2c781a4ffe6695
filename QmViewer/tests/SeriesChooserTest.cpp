// The series chooser: a strip per study in rows that scroll, its minimum
// size, the strip positions on one, two and three monitors with the tab
// controls' display areas and the positions kept per modality, and a
// thumbnail click that shows the series and closes the window.
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmScript.h"
#include "QmViewerResources.h"
#include "SeriesChooserDlg.h"
#include "SeriesTabCtrl.h"
#include "SeriesTestStudies.h"

#include "FxFolder.h"
#include "FxPatientInfo.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "controls/CommCtrl.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using seriestest::MakeStudy;

class MainWindow : public CWnd {
 public:
  std::vector<MSG> m_dropped;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DROPREGION) m_dropped.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {}});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A desk with tab controls of its own making and an active frame given.
class TestDesk : public CQmDesk {
 public:
  explicit TestDesk(CQmPatient* pPatient) : CQmDesk(pPatient) {}
  void AddTabControl(CSeriesTabCtrl* pTab) { m_arrTabCtrls.Add(pTab); }
  CFxFrame* GetActiveFrame() override { return m_pFrame; }
  CFxFrame* m_pFrame = nullptr;
};

class SeriesChooserTest : public ::testing::Test {
 protected:
  SeriesChooserTest() { QmViewerResourceHandle(); }
  ~SeriesChooserTest() override { TearDownAll(); }
  void TearDownAll() {
    m_pChooser.reset();
    m_pDesk.reset();
    if (m_pFolder) m_pFolder->Release();
    m_pFolder = nullptr;
    if (m_pPatient) m_pPatient->Release();
    m_pPatient = nullptr;
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    m_app.m_pMainWnd = nullptr;
    if (m_main.m_hWnd) m_main.DestroyWindow();
    CGLGlobal::Get()->Close();
  }
  // Monitors of 1280 x 1024 side by side, the main window over them, a
  // patient of nStudies studies and a desk with a tab control per monitor.
  void Build(int nMonitors, int nStudies) {
    for (int i = 0; i < nMonitors; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    m_main.CreateEx(0, AfxRegisterWndClass(0), "Main", WS_POPUP | WS_VISIBLE, 0, 0, 1280 * nMonitors, 1024, nullptr,
                    nullptr);
    m_app.m_pMainWnd = &m_main;
    m_pPatient = new CQmPatient;
    m_pPatient->Attach();
    m_pPatient->SetInfo(new CFxPatientInfo);
    const char* modalities[] = {"CT", "MR", "CR", "US", "NM"};
    for (int i = 0; i < nStudies; i++) {
      CFxStudy* pStudy = MakeStudy(3, 8, modalities[i % 5], "A");
      m_pPatient->GetStudies()->Add(pStudy);
      pStudy->Release();
    }
    m_pDesk = std::make_unique<TestDesk>(m_pPatient);
    for (int i = 0; i < nMonitors; i++) {
      auto* pTab = new CSeriesTabCtrl(m_pDesk.get());
      m_pDesk->AddTabControl(pTab);
      ASSERT_TRUE(pTab->Create(i));
      pTab->SetMonitor(CGLGlobal::Get()->GetMonitor(i));
      pTab->SetWindowPos(nullptr, 1280 * i, 0, 1280, 1024, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    m_pChooser = std::make_unique<CSeriesChooserDlg>(&m_main);
    m_pChooser->m_pfnCurrentDesk = [this] { return m_pDesk.get(); };
    ASSERT_TRUE(m_pChooser->Create(&m_main));
    m_pChooser->ShowWindow(SW_SHOW);
  }
  CSeriesTabCtrl* Tab(int i) { return m_pDesk->GetTabControl(i); }
  std::vector<int> VisibleStrips() {
    std::vector<int> visible;
    for (int i = 0; i < m_pChooser->GetStripCount(); i++)
      if (m_pChooser->GetStrip(i)->IsWindowVisible()) visible.push_back(i);
    return visible;
  }

  // A study closed without a loader cannot save its series: the boxes that
  // say so are answered here.
  qor::kernel::MessageBoxScript m_boxes;
  CWinApp m_app;
  MainWindow m_main;
  CQmPatient* m_pPatient = nullptr;
  CFxFolder* m_pFolder = nullptr;
  std::unique_ptr<TestDesk> m_pDesk;
  std::unique_ptr<CSeriesChooserDlg> m_pChooser;
};

TEST_F(SeriesChooserTest, FiveStudiesGiveFiveStripsInThreeRowsThatScroll) {
  Build(2, 5);
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_TOP);
  m_pChooser->RebuildFor(m_pPatient, nullptr);
  ASSERT_EQ(m_pChooser->GetStripCount(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(m_pChooser->GetStrip(i)->GetStudy(), m_pPatient->GetStudy(i));
  EXPECT_EQ(VisibleStrips(), (std::vector<int>{0, 1, 2}));
  int nMin = -1, nMax = -1;
  ::GetScrollRange(m_pChooser->m_hWnd, SB_VERT, &nMin, &nMax);
  EXPECT_EQ(nMin, 0);
  EXPECT_EQ(nMax, 2);
  // Rows of the strip height plus a 35-pixel band for the study's text.
  const int h = CSeriesChooserDlg::GetRowHeight();
  CRect row;
  m_pChooser->GetStrip(1)->GetWindowRect(&row);
  m_pChooser->ScreenToClient(&row);
  EXPECT_EQ(row, CRect(10, (h + 35) + 35, row.right, (h + 35) + 35 + h));

  m_pChooser->SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(VisibleStrips(), (std::vector<int>{1, 2, 3}));
  m_pChooser->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2));
  EXPECT_EQ(VisibleStrips(), (std::vector<int>{2, 3, 4}));
  for (int i = 0; i < 4; i++) m_pChooser->SendMessage(WM_VSCROLL, SB_PAGEUP);
  EXPECT_EQ(m_pChooser->GetScrollPosition(), 0);
  m_pChooser->UpdateWindow();

  // Without a patient no strips are left.
  m_pChooser->RebuildFor(nullptr, nullptr);
  EXPECT_EQ(m_pChooser->GetStripCount(), 0);
}

TEST_F(SeriesChooserTest, KeepsItsMinimumSize) {
  Build(1, 1);
  m_pChooser->SetWindowPos(nullptr, 0, 0, 50, 40, SWP_NOZORDER | SWP_NOMOVE);
  CRect window;
  m_pChooser->GetWindowRect(&window);
  EXPECT_EQ(window.Width(), 360);
  EXPECT_EQ(window.Height(), 2 * CSeriesChooserDlg::GetRowHeight() + 20);
}

// Positions 0 to 5 on one, two and three monitors: which tab controls show
// their strip and what their display areas become.
TEST_F(SeriesChooserTest, StripPositionsOnOneTwoAndThreeMonitors) {
  const int h = CSeriesTabCtrl::GetHeaderHeight(), s = CSeriesTabCtrl::GetStripSize();
  const CRect full(0, h, 1280, 1024), top(0, h + s, 1280, 1024), left(s, h, 1280, 1024), right(0, h, 1280 - s, 1024);
  struct Case {
    int nMonitors, nPosition;
    std::vector<CRect> areas;  // per tab control
  } const cases[] = {
      {1, BAR_HIDE, {full}},         {1, BAR_TOP, {top}},
      {1, BAR_LEFT, {left}},         {2, BAR_LEFT, {left, full}},
      {2, BAR_RIGHT, {full, right}}, {2, BAR_SIDE, {left, right}},
      {3, BAR_SIDE, {left, full, right}}, {3, BAR_TOP, {top, top, top}},
      {3, BAR_RIGHT, {full, full, right}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nMonitors << " monitors, position " << c.nPosition);
    TearDownAll();
    Build(c.nMonitors, 1);
    m_pChooser->SetStripPositionOn(m_pDesk.get(), c.nPosition, TRUE);
    EXPECT_EQ(m_pChooser->GetPosition(), c.nPosition);
    for (int i = 0; i < c.nMonitors; i++) {
      EXPECT_EQ(Tab(i)->GetDisplayArea(), c.areas[size_t(i)]) << "tab " << i;
      EXPECT_EQ(bool(Tab(i)->GetStrip().IsWindowVisible()), c.areas[size_t(i)] != full) << "tab " << i;
    }
    // The radio of the position is set, the others cleared.
    const UINT radios[] = {IDC_CHOOSER_HIDE, IDC_CHOOSER_TOP, IDC_CHOOSER_LEFT, IDC_CHOOSER_RIGHT, IDC_CHOOSER_SIDE};
    for (int n = 0; n < 5; n++)
      EXPECT_EQ(::SendMessage(::GetDlgItem(m_pChooser->m_hWnd, int(radios[n])), BM_GETCHECK, 0, 0),
                n == c.nPosition ? BST_CHECKED : BST_UNCHECKED);
  }
  // 5 steps on: after "Side" comes "Close".
  m_pChooser->SetStripPositionOn(m_pDesk.get(), BAR_SIDE, FALSE);
  m_pChooser->SetStripPositionOn(m_pDesk.get(), BAR_NEXT, FALSE);
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_HIDE);
  m_pChooser->SetStripPositionOn(m_pDesk.get(), 7, FALSE);  // out of range: nothing
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_HIDE);
  m_pChooser->SetStripPositionOn(nullptr, BAR_TOP, FALSE);  // no desk: nothing
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_HIDE);
}

// "Side" and "Right" are hidden on one monitor; a radio click places the
// strips and keeps the position for the modality of every selected study
// that has its label.
TEST_F(SeriesChooserTest, RadioButtonsAndThePositionPerModality) {
  Build(1, 2);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_pChooser->m_hWnd, IDC_CHOOSER_SIDE)));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_pChooser->m_hWnd, IDC_CHOOSER_RIGHT)));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(m_pChooser->m_hWnd, IDC_CHOOSER_LEFT)));

  CFxStudy* pStudy = m_pPatient->GetStudy(1);  // MR, label "A"
  m_pFolder = new CFxFolder(pStudy, nullptr);
  m_pFolder->Attach();
  Tab(0)->AddFolderTab(m_pFolder, -1);
  Tab(0)->SelectTab(0);
  HWND hLeft = ::GetDlgItem(m_pChooser->m_hWnd, IDC_CHOOSER_LEFT);
  ::SendMessage(hLeft, BM_SETCHECK, BST_CHECKED, 0);
  m_pChooser->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_LEFT, BN_CLICKED), reinterpret_cast<LPARAM>(hLeft));
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_LEFT);
  EXPECT_EQ(CQmConfig::Get()->GetThumbPos("MR"), BAR_LEFT);
  EXPECT_TRUE(Tab(0)->GetStrip().IsWindowVisible());

  // A study without label (no series yet) keeps the modality's choice.
  pStudy->SetHeader("");
  HWND hHide = ::GetDlgItem(m_pChooser->m_hWnd, IDC_CHOOSER_HIDE);
  m_pChooser->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_HIDE, BN_CLICKED), reinterpret_cast<LPARAM>(hHide));
  EXPECT_EQ(m_pChooser->GetPosition(), BAR_HIDE);
  EXPECT_EQ(CQmConfig::Get()->GetThumbPos("MR"), BAR_LEFT);
  EXPECT_FALSE(Tab(0)->GetStrip().IsWindowVisible());
}

// A thumbnail click puts the series into the active frame's current panel
// and closes the window; a click the strips did not send and Enter only
// close it (or not) without harm.
TEST_F(SeriesChooserTest, AThumbnailClickShowsTheSeriesAndCloses) {
  Build(1, 2);
  CQmScript script;
  CFxStudy* pStudy = m_pPatient->GetStudy(0);
  m_pFolder = new CFxFolder(pStudy, &script);
  m_pFolder->Attach();
  CFxFrame* pFrame = m_pFolder->CreateFrame(0);
  ASSERT_TRUE(pFrame->Create(&m_main, CRect(0, 100, 1280, 1024)));
  CGLPanel* pPanel = pFrame->AddPanel(nullptr, CRect(0, 0, 1280, 924));
  ASSERT_NE(pPanel, nullptr);
  pFrame->SetPanel(pPanel);
  m_pDesk->m_pFrame = pFrame;
  m_pChooser->RebuildFor(m_pPatient, nullptr);
  ASSERT_EQ(m_pChooser->GetStripCount(), 2);
  CSeriesStrip* pStrip = m_pChooser->GetStrip(0);

  // From a window that is no strip: nothing.
  m_pChooser->SendMessage(WM_COMMAND, 0x8000 | 2, reinterpret_cast<LPARAM>(m_main.m_hWnd));
  EXPECT_TRUE(m_pChooser->IsWindowVisible());
  EXPECT_EQ(pPanel->GetSeries(-1), nullptr);

  // The strip posts the click of thumbnail 2 to the chooser.
  CGLIcon* pIcon = pStrip->GetThumbnail(2);
  ASSERT_NE(pIcon, nullptr);
  pStrip->SendMessage(WM_COMMAND, MAKEWPARAM(UINT(pIcon->GetDlgCtrlID()) & 0xFFFF, BN_CLICKED),
                      reinterpret_cast<LPARAM>(pIcon->m_hWnd));
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  CGLSeries* pShown = pPanel->GetSeries(-1);
  ASSERT_NE(pShown, nullptr);
  EXPECT_EQ(pShown->GetImages(), static_cast<CGLSeries*>(pStudy->GetSeries(2))->GetImages());
  EXPECT_FALSE(m_pChooser->IsWindowVisible());
  ASSERT_EQ(m_main.m_dropped.size(), 1u);
  EXPECT_EQ(m_main.m_dropped[0].lParam, reinterpret_cast<LPARAM>(pShown));

  m_pChooser->ShowWindow(SW_SHOW);
  m_pChooser->SendMessage(WM_COMMAND, IDOK);
  EXPECT_FALSE(m_pChooser->IsWindowVisible());
  m_pDesk->m_pFrame = nullptr;
}

}  // namespace
