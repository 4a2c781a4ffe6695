// Series tab controls on headless monitors: the bar's states by listed
// studies and modality, the study list built from records and what a
// choice sends, the close decisions, the frame's edges, the strip's places,
// and the references a tab control holds and lets go.
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmViewerApp.h"
#include "QmViewerResources.h"
#include "SeriesTabCtrl.h"
#include "SeriesTestStudies.h"

#include "FxFolder.h"
#include "FxPatientInfo.h"
#include "FxSeriesInfo.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLToolBar.h"
#include "QmMessages.h"
#include "Underlay/QorBackendAbstraction.h"
#include "framework/WinApp.h"
#include "ui/Input.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using seriestest::MakeStudy;

// The main window: it records what the tab controls send and post to it.
class MainWindow : public CWnd {
 public:
  std::vector<MSG> m_received;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_OPENSTUDY || message == WM_COMMAND || message == WM_DROPREGION)
      m_received.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {}});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A desk that records what the tab controls ask of it.
class TestDesk : public CQmDesk {
 public:
  explicit TestDesk(CQmPatient* pPatient) : CQmDesk(pPatient) {}
  // The tab controls the tests own, listed without being owned.
  ~TestDesk() override { m_tabs.CPtrArray::RemoveAll(); }
  CSeriesTabCtrlArray* GetTabControls() override { return &m_tabs; }
  CSeriesTabCtrlArray m_tabs;
  void ShowTab(CSeriesTabCtrl* pTabCtrl, int nPlaceMode, int) override {
    m_arrShown.emplace_back(pTabCtrl, nPlaceMode);
  }
  BOOL CloseGallery() override {
    m_nGalleryCloses++;
    return TRUE;
  }
  std::vector<std::pair<CSeriesTabCtrl*, int>> m_arrShown;
  int m_nGalleryCloses = 0;
};

struct Radiologist : CQorBackendAbstraction {
  static void Set(BOOL bRadiologist) { m_sbUserIsRadiologist = bRadiologist; }
};

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

class SeriesTabCtrlTest : public ::testing::Test {
 protected:
  SeriesTabCtrlTest() {
    QmViewerResourceHandle();
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    m_main.CreateEx(0, AfxRegisterWndClass(0), "Main", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 1024, nullptr, nullptr);
    m_app.m_pMainWnd = &m_main;
    m_pPatient = new CQmPatient;
    m_pPatient->Attach();
    m_pPatient->SetInfo(new CFxPatientInfo);
    m_pDesk = std::make_unique<TestDesk>(m_pPatient);
    m_pTab = NewTab(0);
  }
  ~SeriesTabCtrlTest() override {
    m_pTab.reset();
    m_pDesk.reset();
    for (CFxFolder* pFolder : m_folders) pFolder->Release();
    for (CFxStudy* pStudy : m_studies) pStudy->Release();
    m_pPatient->Release();
    Pump();
    m_app.m_pMainWnd = nullptr;
    if (m_main.m_hWnd) m_main.DestroyWindow();
    CGLGlobal::Get()->Close();
    Radiologist::Set(FALSE);
    g_nDiscMode = 0;
  }
  std::unique_ptr<CSeriesTabCtrl> NewTab(int nMonitor) {
    auto pTab = std::make_unique<CSeriesTabCtrl>(m_pDesk.get());
    EXPECT_TRUE(pTab->Create(nMonitor));
    pTab->SetMonitor(CGLGlobal::Get()->GetMonitor(nMonitor));
    pTab->SetWindowPos(nullptr, 1280 * nMonitor, 0, 1280, 1024, SWP_NOZORDER | SWP_SHOWWINDOW);
    return pTab;
  }
  // A folder of a new study of that modality (null: the gallery's folder).
  CFxFolder* Folder(const char* pszModality, const char* pszLabel = "A") {
    CFxStudy* pStudy = nullptr;
    if (pszModality) {
      pStudy = MakeStudy(2, 8, pszModality, pszLabel);
      m_studies.push_back(pStudy);
    }
    auto* pFolder = new CFxFolder(pStudy, nullptr);
    pFolder->Attach();
    pFolder->SetText(pStudy ? "Study" : "Gallery");
    m_folders.push_back(pFolder);
    return pFolder;
  }
  CFxStudyInfo* Record(int nId, int nStatus) {
    auto* pRecord = new CFxStudyInfo;
    pRecord->SetFormalID(nId);
    pRecord->SetStatus(nStatus);
    pRecord->SetModality("CT");
    COleDateTime unknown;
    unknown.SetStatus(COleDateTime::invalid);
    pRecord->SetExamDate(unknown);
    m_pPatient->GetInfo()->GetStudies().Add(pRecord);
    return pRecord;
  }
  CGLIcon* Button(int nCode) {
    CGLToolBar* pBar = m_pTab->GetBar(-1);
    for (int i = 0; pBar && i < pBar->GetButtonCount(); i++)
      if (pBar->GetButton(i)->GetDlgCtrlID() == nCode) return pBar->GetButton(i);
    return nullptr;
  }
  bool Enabled(int nCode) {
    CGLIcon* pButton = Button(nCode);
    return pButton && pButton->IsWindowEnabled();
  }

  // Studies released without a loader cannot save their series: the
  // boxes that say so are answered here.
  qor::kernel::MessageBoxScript m_boxes;
  CWinApp m_app;
  MainWindow m_main;
  CQmPatient* m_pPatient = nullptr;
  std::unique_ptr<TestDesk> m_pDesk;
  std::unique_ptr<CSeriesTabCtrl> m_pTab;
  std::vector<CFxFolder*> m_folders;
  std::vector<CFxStudy*> m_studies;
};

TEST_F(SeriesTabCtrlTest, CreatedWithItsIdBarAndSixButtons) {
  EXPECT_EQ(m_pTab->GetDlgCtrlID(), 1033);
  EXPECT_EQ(NewTab(1)->GetDlgCtrlID(), 1034);
  CGLToolBar* pBar = m_pTab->GetBar(-1);
  ASSERT_NE(pBar, nullptr);
  EXPECT_EQ(pBar->GetDlgCtrlID(), 17);
  std::vector<int> codes;
  for (int i = 0; i < pBar->GetButtonCount(); i++) codes.push_back(pBar->GetButton(i)->GetDlgCtrlID());
  EXPECT_EQ(codes, (std::vector<int>{0x270000, 0x260000, 0x240000, 0x230000, 0x220000, 0x210000}));
  EXPECT_FALSE(Enabled(TAB_CMD_IMAGE_FILTER));
  // Bad input: no folder, no tabs.
  EXPECT_EQ(m_pTab->AddFolderTab(nullptr, -1), -1);
  EXPECT_EQ(m_pTab->GetFolder(-1), nullptr);
  EXPECT_EQ(m_pTab->GetStudy(3), nullptr);
  EXPECT_EQ(m_pTab->GetActiveFrame(), nullptr);
  EXPECT_EQ(m_pTab->RemoveStudyTab(nullptr), 0);
  m_pTab->RefreshTab(-1, TRUE);
  m_pTab->RunBarCommand(TAB_CMD_CLOSE);
  m_pTab->RunBarCommand(TAB_CMD_EXPAND);
  m_pTab->RunBarCommand(TAB_CMD_PREVIEW);
  CSeriesTabCtrl unmade(m_pDesk.get());
  EXPECT_EQ(unmade.AddFolderTab(Folder("CT"), -1), -1);
  EXPECT_EQ(unmade.GetDisplayArea(), CRect(0, 0, 0, 0));
}

// The study-list button shows 0x230000 with more than one listed study
// (status 2 or 3), else 0x280000; preview is off only for exactly "US";
// close, expand and filter need a selection.
TEST_F(SeriesTabCtrlTest, SelectTabSetsTheButtons) {
  struct Case {
    std::vector<int> statuses;
    const char* pszModality;
    int nSelect;
    int nFace;
    bool bPreview, bSelection;
  } const cases[] = {
      {{}, "CT", 0, TAB_CMD_ONE_STUDY, true, true},
      {{3}, "CT", 0, TAB_CMD_ONE_STUDY, true, true},
      {{2, 3}, "CT", 0, TAB_CMD_STUDY_LIST, true, true},
      {{3, 1, 0}, "CT", 0, TAB_CMD_ONE_STUDY, true, true},
      {{3, 3, 2}, "US", 0, TAB_CMD_STUDY_LIST, false, true},
      {{3}, "USX", 0, TAB_CMD_ONE_STUDY, true, true},
      {{3}, "US", -1, TAB_CMD_ONE_STUDY, true, false},
  };
  int nId = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszModality << " " << c.statuses.size() << " select " << c.nSelect);
    m_pPatient->GetInfo()->GetStudies().RemoveAll();
    for (int nStatus : c.statuses) Record(nId++, nStatus);
    while (m_pTab->GetItemCount() > 0) m_pTab->RemoveStudyTab(m_pTab->GetStudy(0));
    ASSERT_EQ(m_pTab->AddFolderTab(Folder(c.pszModality), -1), 0);
    m_pTab->SelectTab(c.nSelect);
    EXPECT_EQ(m_pTab->GetCurSel(), c.nSelect);
    EXPECT_EQ(m_pTab->GetButtonFace(TAB_CMD_STUDY_LIST), c.nFace);
    EXPECT_EQ(Enabled(TAB_CMD_PREVIEW), c.bPreview);
    for (int nCode : {TAB_CMD_CLOSE, TAB_CMD_EXPAND, TAB_CMD_IMAGE_FILTER}) EXPECT_EQ(Enabled(nCode), c.bSelection);
  }
}

// The last nine records from the end, only those of status 2 or 3; open
// studies with their label and load state; "Gallery" first, "All
// Studies ..." last with more than nine records.
TEST_F(SeriesTabCtrlTest, StudyListIsBuiltFromTheRecords) {
  for (int i = 1; i <= 12; i++) Record(i, 3);
  CFxStudyInfo* pLast = m_pPatient->GetInfo()->GetStudies().GetAt(11);
  pLast->SetExamDate(COleDateTime(2001, 3, 5, 21, 30, 0));
  CStringArray codes, names;
  CArray<int, int> ids;
  for (const char* pszName : {"HEAD", "NECK", "CHEST", "ABDOMEN"}) {
    codes.Add("C");
    names.Add(pszName);
    ids.Add(1);
  }
  pLast->SetProcedureXs(codes, names, ids);
  pLast->GetSeriesInfo().Add(new CFxSeriesInfo);
  m_pPatient->GetInfo()->GetStudies().GetAt(10)->SetStatus(1);  // not listed
  // Records 12 and 9 are open: 12 loaded, 9 still loading.
  CFxStudy* pLoaded = MakeStudy(1, 8, "CT", "A");
  pLoaded->GetInfo()->SetFormalID(12);
  pLoaded->SetLoadingFinished(1);
  CFxStudy* pLoading = MakeStudy(1, 8, "MR", "R1");
  pLoading->GetInfo()->SetFormalID(9);
  m_studies.push_back(pLoaded);
  m_studies.push_back(pLoading);
  m_pPatient->GetStudies()->Add(pLoaded);
  m_pPatient->GetStudies()->Add(pLoading);
  m_pTab->AddFolderTab(Folder("CT"), -1);
  m_pTab->AddFolderTab(Folder(nullptr), -1);

  CTabMenu menu;
  m_pTab->BuildStudyListMenu(menu);
  ASSERT_EQ(menu.size(), 1u + 8u + 1u);
  EXPECT_EQ(menu[0].strText, "Gallery");
  EXPECT_EQ(menu[0].nKind, CTabMenuItem::GALLERY);
  EXPECT_EQ(menu[0].nValue, 1);
  EXPECT_EQ(menu[1].strText, "A: 05-Mar-2001 09:30PM CT, HEAD, NECK, CHEST; Reported (Loaded)");
  EXPECT_EQ(menu[1].nValue, 12);
  EXPECT_EQ(menu[2].nValue, 10);  // 11 is in progress
  EXPECT_EQ(menu[2].strText, "(unknown date) CT; Reported (No Images)");
  EXPECT_EQ(menu[3].strText, "R1: (unknown date) CT; Reported (No Images) (Loading)");
  EXPECT_EQ(menu[8].nValue, 4);
  EXPECT_EQ(menu[9].strText, "All Studies ...");

  // Two records: no "All Studies ...".
  m_pPatient->GetInfo()->GetStudies().RemoveAll();
  Record(1, 2);
  Record(2, 3);
  m_pTab->BuildStudyListMenu(menu);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[2].nKind, CTabMenuItem::STUDY);
}

// A chosen study is sent to the main window with this tab control's token;
// "All Studies ..." is posted as command 32899; a dismissed menu sends
// nothing; in disc mode the button does nothing at all.
TEST_F(SeriesTabCtrlTest, ChoosingFromTheStudyListOpensInThisTabControl) {
  for (int i = 1; i <= 10; i++) Record(100 + i, 3);
  std::unique_ptr<CSeriesTabCtrl> pSecond = NewTab(1);
  int nChoice = -1, nShown = 0;
  pSecond->m_pfnChooseMenuItem = [&](const CTabMenu&, CPoint) {
    nShown++;
    return nChoice;
  };
  pSecond->RunBarCommand(TAB_CMD_STUDY_LIST);
  Pump();
  EXPECT_EQ(nShown, 1);
  EXPECT_TRUE(m_main.m_received.empty());
  nChoice = 1;  // the second newest listed record
  pSecond->RunBarCommand(TAB_CMD_STUDY_LIST);
  ASSERT_EQ(m_main.m_received.size(), 1u);
  EXPECT_EQ(m_main.m_received[0].message, UINT(WM_OPENSTUDY));
  EXPECT_EQ(m_main.m_received[0].wParam, WPARAM(109));
  EXPECT_EQ(m_main.m_received[0].lParam, reinterpret_cast<LPARAM>(pSecond->GetTargetToken()));
  EXPECT_EQ(pSecond->GetTargetToken()->m_pTabCtrl, pSecond.get());
  nChoice = 9;
  pSecond->RunBarCommand(TAB_CMD_STUDY_LIST);
  Pump();
  ASSERT_EQ(m_main.m_received.size(), 2u);
  EXPECT_EQ(m_main.m_received[1].message, UINT(WM_COMMAND));
  EXPECT_EQ(LOWORD(m_main.m_received[1].wParam), 32899);
  g_nDiscMode = 1;
  pSecond->RunBarCommand(TAB_CMD_STUDY_LIST);
  EXPECT_EQ(nShown, 3);
}

// What the close button does with the selected tab's study.
TEST_F(SeriesTabCtrlTest, CloseDecisions) {
  struct Case {
    const char* pszModality;  // null: the gallery tab
    int nLoadState, nStatus;
    BOOL bRadiologist;
    int nDecision;
    size_t nItems;
  } const cases[] = {
      {nullptr, 0, 0, FALSE, CSeriesTabCtrl::CLOSE_GALLERY, 0},
      {"CT", 1, 3, TRUE, CSeriesTabCtrl::CLOSE_NOTHING, 0},
      {"CT", 3, 3, TRUE, CSeriesTabCtrl::CLOSE_AT_ONCE, 0},
      {"CT", 4, 2, TRUE, CSeriesTabCtrl::CLOSE_AT_ONCE, 0},
      {"CT", 3, 2, FALSE, CSeriesTabCtrl::CLOSE_ASK, 0},
      {"CT", 3, 2, TRUE, CSeriesTabCtrl::CLOSE_ASK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pszModality ? "study" : "gallery") << " load " << c.nLoadState << " status "
                                    << c.nStatus << " radiologist " << c.bRadiologist);
    while (m_pTab->GetItemCount() > 0) m_pTab->RemoveStudyTab(m_pTab->GetStudy(0));
    CFxFolder* pFolder = Folder(c.pszModality);
    if (CFxStudy* pStudy = pFolder->GetStudy()) {
      pStudy->GetInfo()->m_nLoadState = c.nLoadState;
      pStudy->GetInfo()->SetStatus(c.nStatus);
    }
    Radiologist::Set(c.bRadiologist);
    m_pTab->AddFolderTab(pFolder, -1);
    CTabMenu menu;
    m_pTab->SelectTab(-1);
    EXPECT_EQ(m_pTab->BuildCloseMenu(menu), CSeriesTabCtrl::CLOSE_NOTHING);  // nothing selected
    m_pTab->SelectTab(0);
    EXPECT_EQ(m_pTab->BuildCloseMenu(menu), c.nDecision);
    ASSERT_EQ(menu.size(), c.nItems);
    if (c.nItems) {
      EXPECT_EQ(menu[0].strText, "Close as Unreported");
      EXPECT_EQ(menu[1].strText, "Close as Reported");
    }
  }
  // The gallery tab closes the gallery, except in disc mode.
  while (m_pTab->GetItemCount() > 0) m_pTab->RemoveStudyTab(m_pTab->GetStudy(0));
  m_pTab->AddFolderTab(Folder(nullptr), -1);
  m_pTab->SelectTab(0);
  g_nDiscMode = 1;
  m_pTab->RunBarCommand(TAB_CMD_CLOSE);
  EXPECT_EQ(m_pDesk->m_nGalleryCloses, 0);
  g_nDiscMode = 0;
  m_pTab->RunBarCommand(TAB_CMD_CLOSE);
  EXPECT_EQ(m_pDesk->m_nGalleryCloses, 1);
  // A dismissed menu closes nothing (and there is no main window's close here).
  while (m_pTab->GetItemCount() > 0) m_pTab->RemoveStudyTab(m_pTab->GetStudy(0));
  m_pTab->AddFolderTab(Folder("CT"), -1);
  m_pTab->SelectTab(0);
  Radiologist::Set(TRUE);
  int nAsked = 0;
  m_pTab->m_pfnChooseMenuItem = [&nAsked](const CTabMenu& menu, CPoint) {
    nAsked++;
    EXPECT_EQ(menu.size(), 2u);
    return -1;
  };
  m_pTab->RunBarCommand(TAB_CMD_CLOSE);
  EXPECT_EQ(nAsked, 1);
  EXPECT_EQ(m_pTab->GetItemCount(), 1);
}

// Seen from monitor 0's tab control (0 to 1280).
TEST_F(SeriesTabCtrlTest, FrameEdgesOfTheShownFrame) {
  EXPECT_EQ(m_pTab->GetFrameEdges(), 0);  // no shown frame
  struct Case {
    CRect rect;
    int nEdges;
  } const cases[] = {
      {CRect(0, 50, 1280, 1024), 0},         {CRect(0, 50, 2560, 1024), 0x41}, {CRect(-100, 50, 1200, 1024), 0x11},
      {CRect(-100, 50, 1400, 1024), 0x51},   {CRect(100, 50, 1100, 900), 0},
  };
  CFxFolder* pFolder = Folder("CT");
  CFxFrame* pFrame = pFolder->CreateFrame(0);
  ASSERT_TRUE(pFrame->Create(&m_main, CRect(0, 50, 1280, 1024)));
  m_pTab->ShowFrame(pFrame);
  EXPECT_EQ(m_pTab->GetShownFrame(), pFrame);
  EXPECT_EQ(m_pTab->GetActiveFrame(), pFrame);
  EXPECT_EQ(m_pTab->GetButtonFace(TAB_CMD_PREVIEW), TAB_CMD_PREVIEW_OFF);
  for (const Case& c : cases) {
    pFrame->MoveWindow(&c.rect, FALSE);
    EXPECT_EQ(m_pTab->GetFrameEdges(), c.nEdges) << c.rect.left << ".." << c.rect.right;
  }
  m_pTab->ShowFrame(nullptr);
  EXPECT_EQ(m_pTab->GetButtonFace(TAB_CMD_PREVIEW), TAB_CMD_PREVIEW);
  EXPECT_EQ(m_pTab->GetFrameEdges(), 0);
  m_pTab->ForgetFrame(pFrame);
}

// The tab control's paint fills its page black only where no frame lies
// over it: a frame's drawing threads draw outside the paint cycle, and a
// page fill over them would stay until the frame's next drawing.
TEST_F(SeriesTabCtrlTest, PaintingThePageLeavesTheShownFrameAlone) {
  CFxFolder* pFolder = Folder("CT");
  CFxFrame* pFrame = pFolder->CreateFrame(0);
  ASSERT_TRUE(pFrame->Create(&m_main, CRect(0, 100, 1280, 900)));
  // Placed as the desk places a frame: shown, above its tab control.
  pFrame->ShowWindow(SW_SHOW);
  ::BringWindowToTop(pFrame->m_hWnd);
  m_pTab->ShowFrame(pFrame);
  Pump();
  auto pixelOf = [](CWnd& wnd, CPoint point) {
    HDC hDC = ::GetDC(wnd.m_hWnd);
    const COLORREF colour = ::GetPixel(hDC, point.x, point.y);
    ::ReleaseDC(wnd.m_hWnd, hDC);
    return colour;
  };
  // What a drawing thread drew into the frame.
  CRect client;
  pFrame->GetClientRect(&client);
  HDC hFrameDC = ::GetDC(pFrame->m_hWnd);
  HBRUSH hWhite = ::CreateSolidBrush(RGB(255, 255, 255));
  ::FillRect(hFrameDC, &client, hWhite);
  ::DeleteObject(hWhite);
  ::ReleaseDC(pFrame->m_hWnd, hFrameDC);

  m_pTab->InvalidateRect(nullptr, TRUE);
  m_pTab->UpdateWindow();
  EXPECT_EQ(pixelOf(*pFrame, client.CenterPoint()), RGB(255, 255, 255));
  EXPECT_EQ(pixelOf(*pFrame, CPoint(5, 5)), RGB(255, 255, 255));
  // Below the frame the page is still filled.
  EXPECT_EQ(pixelOf(*m_pTab, CPoint(640, 950)), RGB(0, 0, 0));
  m_pTab->ShowFrame(nullptr);
  m_pTab->ForgetFrame(pFrame);
}

// The strip as a side column (left on a monitor at the origin, right on
// the others), a band below the header, or hidden; the display area is
// what it leaves below the header.
TEST_F(SeriesTabCtrlTest, PlaceStripNarrowsTheDisplayArea) {
  std::unique_ptr<CSeriesTabCtrl> pRight = NewTab(1);
  const int h = CSeriesTabCtrl::GetHeaderHeight(), s = CSeriesTabCtrl::GetStripSize();
  ASSERT_GT(s, 0);
  struct Case {
    CSeriesTabCtrl* pTab;
    int nPosition;
    CRect area;
  } const cases[] = {
      {m_pTab.get(), -1, CRect(0, h, 1280, 1024)},     {m_pTab.get(), 0, CRect(s, h, 1280, 1024)},
      {pRight.get(), 0, CRect(0, h, 1280 - s, 1024)},  {m_pTab.get(), 1, CRect(0, h + s, 1280, 1024)},
      {pRight.get(), 1, CRect(0, h + s, 1280, 1024)},  {m_pTab.get(), -1, CRect(0, h, 1280, 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pTab->GetDlgCtrlID() << " position " << c.nPosition);
    c.pTab->PlaceStrip(c.nPosition);
    EXPECT_EQ(bool(c.pTab->GetStrip().IsWindowVisible()), c.nPosition >= 0);
    EXPECT_EQ(c.pTab->GetDisplayArea(), c.area);
  }
  // A new size hides the strip again.
  m_pTab->PlaceStrip(1);
  m_pTab->SetWindowPos(nullptr, 0, 0, 1200, 1000, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_FALSE(m_pTab->GetStrip().IsWindowVisible());
}

// Tabs hold their folders; the destructor lets them and the token go, the
// token's back pointer first.
TEST_F(SeriesTabCtrlTest, TabsHoldTheirFoldersAndTheTokenOutlivesTheTabControl) {
  CFxFolder* pFolder = Folder("CT");
  CFxStudy* pStudy = pFolder->GetStudy();
  auto references = [](CGLData* pData) {
    pData->Attach();
    return pData->Release();
  };
  const int nBefore = references(pFolder);
  EXPECT_EQ(m_pTab->AddFolderTab(pFolder, -1), 0);
  EXPECT_EQ(NewTab(1)->AddFolderTab(pFolder, -1), 0);  // let go at once
  EXPECT_EQ(references(pFolder), nBefore + 1);
  EXPECT_EQ(m_pTab->AddFolderTab(Folder(nullptr), 0), 0);
  EXPECT_EQ(m_pTab->GetStudy(1), pStudy);
  m_pTab->SelectTab(1);
  EXPECT_EQ(m_pTab->RemoveStudyTab(pStudy), 1);
  EXPECT_EQ(m_pTab->GetCurSel(), -1);
  EXPECT_EQ(references(pFolder), nBefore);
  m_pTab->AddFolderTab(pFolder, -1);

  CSeriesTabTarget* pToken = m_pTab->GetTargetToken();
  pToken->Attach();  // as a request in flight holds it
  m_pTab.reset();
  EXPECT_EQ(pToken->m_pTabCtrl, nullptr);
  EXPECT_EQ(references(pFolder), nBefore);
  pToken->Release();
}

}  // namespace

namespace {

// A drop target over everything that records the drag flag of a frame on
// the drag's first question, ends the drag there with a button release, and
// records the drop.
class DropTarget : public CWnd {
 public:
  CFxFrame* m_pFrame = nullptr;
  std::vector<int> m_dragFlags;
  int m_nDrops = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DRAGREGION) {
      m_dragFlags.push_back(m_pFrame->GetDragMode());
      POINT cursor;
      ::GetCursorPos(&cursor);
      qor::ui::InjectMouseButton(cursor, qor::ui::MouseButton::Left, false);
      return 1;
    }
    if (message == WM_DROPREGION) {
      m_dragFlags.push_back(m_pFrame->GetDragMode());
      m_nDrops++;
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

}  // namespace

// A thumbnail pulled out of the strip drags its series with the frame's
// drag flag set (and cleared after); a drop asks every tab control's strip
// to fill again, each with the frame it shows.
TEST_F(SeriesTabCtrlTest, PulledThumbnailsDragAndDropsRefillEveryStrip) {
  CGLGlobal::Get()->Init();  // the registry through which a series finds its study
  CFxFolder* pFolder = Folder("CT");
  CFxFrame* pFrame = pFolder->CreateFrame(0);
  ASSERT_TRUE(pFrame->Create(&m_main, CRect(0, 200, 1280, 1024)));
  pFolder->SetFrame(pFrame);
  std::unique_ptr<CSeriesTabCtrl> pSecond = NewTab(1);
  for (CSeriesTabCtrl* pTab : {m_pTab.get(), pSecond.get()}) {
    pTab->AddFolderTab(pFolder, -1);
    pTab->PlaceStrip(1);
    pTab->RefreshTab(0, TRUE);
    ASSERT_EQ(pTab->GetStrip().GetThumbnailCount(), 2);
  }
  EXPECT_EQ(m_pTab->GetActiveFrame(), pFrame);

  DropTarget target;
  target.m_pFrame = pFrame;
  target.CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(0), "Target", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 1024, nullptr,
                  nullptr);
  CGLGlobal::Get()->RegisterDropTarget(&target);
  ::SetCursorPos(600, 600);
  CGLIcon* pIcon = m_pTab->GetStrip().GetThumbnail(1);
  m_pTab->GetStrip().SendMessage(WM_PULLREGION, reinterpret_cast<WPARAM>(pIcon));
  CGLGlobal::Get()->RemoveDropTarget(&target);
  ASSERT_GE(target.m_dragFlags.size(), 2u);
  EXPECT_EQ(target.m_dragFlags, std::vector<int>(target.m_dragFlags.size(), 1));
  EXPECT_EQ(target.m_nDrops, 1);
  EXPECT_EQ(pFrame->GetDragMode(), 0);

  // Nothing to drag from a tab control without a selected study.
  m_pTab->SelectTab(-1);
  m_pTab->SendMessage(WM_PULLREGION, reinterpret_cast<WPARAM>(pIcon));
  EXPECT_EQ(target.m_nDrops, 1);
  m_pTab->SelectTab(0);

  // A drop: both strips are filled again (new thumbnails).
  m_pDesk->m_tabs.Add(m_pTab.get());
  m_pDesk->m_tabs.Add(pSecond.get());
  CGLIcon* pBefore[2] = {m_pTab->GetStrip().GetThumbnail(0), pSecond->GetStrip().GetThumbnail(0)};
  CFxSeries* pSeries = pFolder->GetStudy()->GetSeries(0);
  ASSERT_EQ(pSeries->GetOwner(nullptr), pFolder->GetStudy());
  EXPECT_EQ(m_pTab->SendMessage(WM_DROPREGION, 1, reinterpret_cast<LPARAM>(pSeries)), 1);
  Pump();
  EXPECT_NE(m_pTab->GetStrip().GetThumbnail(0), pBefore[0]);
  EXPECT_NE(pSecond->GetStrip().GetThumbnail(0), pBefore[1]);
  EXPECT_EQ(m_pTab->GetStrip().GetThumbnailCount(), 2);

  // A refill asked for with a frame that is gone by the time it is handled
  // fills with the frame the tab control shows (the sanitizer watches).
  auto* pGone = new CFxFrame(nullptr);
  ASSERT_TRUE(pGone->Create(&m_main, CRect(0, 0, 100, 100)));
  pGone->SetOwned(FALSE);
  m_pTab->GetStrip().PostMessage(WM_STRIPREFILL, 0, reinterpret_cast<LPARAM>(pGone));
  pGone->SendMessage(WM_CLOSE);
  CGLIcon* pStale = m_pTab->GetStrip().GetThumbnail(0);
  Pump();
  EXPECT_NE(m_pTab->GetStrip().GetThumbnail(0), pStale);
  EXPECT_EQ(m_pTab->GetStrip().GetStudy(), pFolder->GetStudy());
  target.DestroyWindow();
  m_pDesk->m_tabs.CPtrArray::RemoveAll();
  // Forgotten by every folder, the frame is no folder's: it goes when closed.
  for (CSeriesTabCtrl* pTab : {m_pTab.get(), pSecond.get()}) pTab->ForgetFrame(pFrame);
  EXPECT_EQ(m_pTab->GetItemCount(), 0);
  pFrame->SendMessage(WM_CLOSE);
}

// "Display flagged images" is offered while the desk's frames show flagged
// images of the strip's study (frames of sorted studies only); choosing it
// makes every such series show its flagged images only.
TEST_F(SeriesTabCtrlTest, ImageFilterCountsFlaggedImagesOfTheStripsStudy) {
  CGLGlobal::Get()->Init();  // the registry through which a series finds its study
  CFxFolder* pFolder = Folder("CT");
  CFxStudy* pStudy = pFolder->GetStudy();
  CFxFrame* pFrame = pFolder->CreateFrame(0);
  ASSERT_TRUE(pFrame->Create(&m_main, CRect(0, 200, 1280, 1024)));
  CGLPanel* pPanel = pFrame->AddPanel(nullptr, CRect(0, 0, 1280, 824));
  ASSERT_NE(pPanel, nullptr);
  CFxSeries* pSeries = pStudy->GetSeries(0);
  pPanel->SetSeries(pSeries);
  m_pDesk->GetFrames()->Add(pFrame);
  m_pTab->AddFolderTab(pFolder, -1);
  m_pTab->GetStrip().Fill(pStudy, nullptr);

  struct Case {
    int nLoadState;
    bool bFlagged;
    size_t nItems;
  } const cases[] = {{3, false, 1}, {3, true, 2}, {2, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "load state " << c.nLoadState << " flagged " << c.bFlagged);
    pStudy->GetInfo()->m_nLoadState = c.nLoadState;
    static_cast<CGLImage*>(pSeries->GetImages()->GetAt(0))->SetFlagged(c.bFlagged);
    CTabMenu menu;
    m_pTab->BuildImageFilterMenu(menu);
    ASSERT_EQ(menu.size(), c.nItems);
    EXPECT_EQ(menu[0].strText, "Display all images");
    if (c.nItems == 2) {
      EXPECT_EQ(menu[1].strText, "Display flagged images");
    }
  }
  pStudy->GetInfo()->m_nLoadState = 3;
  m_pTab->m_pfnChooseMenuItem = [](const CTabMenu& menu, CPoint) { return int(menu.size()) - 1; };
  m_pTab->RunBarCommand(TAB_CMD_IMAGE_FILTER);
  EXPECT_TRUE(m_pTab->IsFlaggedOnly());
  EXPECT_TRUE(pSeries->GetDisplayOnlyFlagged());
  m_pTab->m_pfnChooseMenuItem = [](const CTabMenu&, CPoint) { return 0; };
  m_pTab->RunBarCommand(TAB_CMD_IMAGE_FILTER);
  EXPECT_FALSE(m_pTab->IsFlaggedOnly());
  EXPECT_FALSE(pSeries->GetDisplayOnlyFlagged());
  m_pTab->m_pfnChooseMenuItem = [](const CTabMenu&, CPoint) { return -1; };  // dismissed: unchanged
  m_pTab->RunBarCommand(TAB_CMD_IMAGE_FILTER);
  EXPECT_FALSE(m_pTab->IsFlaggedOnly());
  m_pDesk->GetFrames()->RemoveAll();
  pPanel->SetSeries(nullptr);
}
