// The display script on a real frame window: a protocol body lays the
// frame's panels out on the engine's monitors, and the frame saved as a
// protocol gives the body back.
#include "CfList.h"
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxSeriesAssignment.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLStack.h"
#include "ProtocolSaveOptions.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "QmTestSupport.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"
#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

class TestConfig : public CQmConfig {
 public:
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_arrSuppressScoutModalities;
  using CFxConfig::m_List;
  using CQmConfig::m_nDesigner;
};

// A body over three monitors (two panels, one, one), its symbols, and a
// body of two panels on one monitor whose second panel has no rectangle.
// Rectangles are in millionths of the frame's part of a monitor.
const char kBodies[] =
    "Panel`Three`ReadOnly={1}\n"
    "Panel`Three`Series`S1`Symbol={LUNG}\n"
    "Panel`Three`Series`S1`Placements`P1`Description={Lung 1mm}\n"
    "Panel`Three`Series`S1`Placements`P2`Description={Lung 5mm}\n"
    "Panel`Three`Series`S2`Symbol={EMPTY}\n"
    "Panel`Three`Entry`A`01`Rect={0,0,500000,1000000}\n"
    "Panel`Three`Entry`A`01`Type={11}\n"
    "Panel`Three`Entry`A`01`Layout={2,3}\n"
    "Panel`Three`Entry`A`01`Zoom={250}\n"
    "Panel`Three`Entry`A`01`Level={-100,400}\n"
    "Panel`Three`Entry`A`01`Symbol={lung}\n"
    "Panel`Three`Entry`A`01`Placements`K`Node={extra}\n"
    "Panel`Three`Entry`A`02`Rect={500000,0,1000000,1000000}\n"
    "Panel`Three`Entry`A`02`Symbol={UNKNOWN}\n"
    "Panel`Three`Entry`A`02`Zoom={99999}\n"
    "Panel`Three`Entry`B`01`Rect={0,0,1000000,1000000}\n"
    "Panel`Three`Entry`C`01`Rect={0,0,1000000,1000000}\n"
    "Protocol`Three`Name={Three}\nProtocol`Three`Node={Panel`Three}\n"
    "Panel`Three`Series`S3`Symbol={OLD}\n"
    "Panel`Four`Entry`1`01`Rect={0,0,250000,1000000}\nPanel`Four`Entry`1`01`Symbol={A}\n"
    "Panel`Four`Entry`1`02`Rect={250000,0,500000,1000000}\nPanel`Four`Entry`1`02`Symbol={A}\n"
    "Panel`Four`Entry`1`03`Rect={500000,0,750000,1000000}\n"
    "Panel`Four`Entry`1`04`Rect={750000,0,1000000,1000000}\n"
    "Panel`Four`Series`S`Symbol={A}\nPanel`Four`Series`S`Placements`P`Description={Chest./0}\n"
    "Panel`Two`Entry`1`01`Rect={0,0,1000000,1000000}\n"
    "Panel`Two`Entry`1`02`Rect={0,0,0,0}\n";

class QmScriptFrame : public ::testing::Test {
 protected:
  QmScriptFrame() {
    qmtest::WriteFile(m_scratch / "Polyscope.base", kBodies);
    qmtest::WriteFile(m_scratch / "Polyscope.user.tester", "");
    m_config.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
    m_config.m_List.LoadFile((m_scratch / "Polyscope.user.tester").c_str(), 2);
    std::srand(11);
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    m_pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetModality("CT");
    m_pStudy->SetInfo(pInfo);
    m_app.m_pMainWnd = &m_top;
    m_top.CreateEx(0, AfxRegisterWndClass(0), "Top", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 300, nullptr, nullptr);
    m_pFrame = m_folder.CreateFrame(0);
    EXPECT_TRUE(m_pFrame->Create(&m_top, CRect(0, 0, 2560, 300)));  // as wide as both engine monitors
  }
  ~QmScriptFrame() override {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    m_app.m_pMainWnd = nullptr;
    if (m_top.m_hWnd) m_top.DestroyWindow();
    CGLGlobal::Get()->Close();
    m_pStudy->Release();
    CGLConfig::Set(m_pPrevious);
  }
  CFxPanelInfo* InfoOf(int nPanel) {
    CGLPanel* pPanel = m_pFrame->GetPanel(nPanel);
    return pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr;
  }
  BOOL Load(const char* pszBody) {
    int nError = 0;
    return m_script.LoadProtocol(nError, m_pDesk, m_pFrame, pszBody);
  }

  // A study closed without a loader cannot save its series: the boxes that
  // say so are answered here.
  qor::kernel::MessageBoxScript m_boxes;
  qmtest::Scratch m_scratch;
  TestConfig m_config;
  CGLConfig* m_pPrevious = CGLConfig::Set(&m_config);
  CQmScript m_script;
  CFxStudy* m_pStudy = new CFxStudy;
  CWinApp m_app;
  CWnd m_top;
  CFxFolder m_folder{m_pStudy, &m_script};
  CFxFrame* m_pFrame = nullptr;
  CQmDesk m_desk{nullptr};
  CQmDesk* m_pDesk = &m_desk;
};

TEST_F(QmScriptFrame, BodiesLayPanelsOutOnTheMonitors) {
  // The frame had four panels; the protocol uses three monitor entries on
  // two monitors: the first two entries give three panels, the fourth is hidden.
  for (int i = 0; i < 4; ++i) m_pFrame->AddPanel(nullptr, CRect(i * 100, 0, i * 100 + 100, 100));
  int nError = 0;
  EXPECT_FALSE(m_script.LoadProtocol(nError, nullptr, m_pFrame, "Panel`Three"));
  EXPECT_FALSE(m_script.LoadProtocol(nError, m_pDesk, nullptr, "Panel`Three"));
  ASSERT_TRUE(Load("Panel`Three"));
  EXPECT_EQ(m_script.GetReadOnly(), 1);
  EXPECT_EQ(m_pFrame->GetLayoutInfo(), "Panel`Three`Entry");
  ASSERT_EQ(m_pFrame->GetPanelCount(), 4);
  EXPECT_FALSE(m_pFrame->GetPanel(2)->IsHidden());
  EXPECT_TRUE(m_pFrame->GetPanel(3)->IsHidden());

  CFxPanelInfo* pFirst = InfoOf(0);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(pFirst->GetGlbRect(), CRect(0, 0, 500000, 1000000));
  EXPECT_EQ(pFirst->GetSeriesType(), 11);
  EXPECT_EQ(m_pFrame->GetPanel(0)->GetLayout(), CSize(2, 3));
  EXPECT_EQ(pFirst->GetZoom(), 250);
  EXPECT_EQ(pFirst->GetMinValue(), -100);
  EXPECT_EQ(pFirst->GetMaxValue(), 400);
  EXPECT_EQ(pFirst->GetSymbol(), "lung");  // the assignment knows it
  EXPECT_EQ(pFirst->GetSeriesNode(), "Panel`Three`Entry`A`01`Series");
  ASSERT_EQ(pFirst->GetPlacements().GetSize(), 1);
  EXPECT_EQ(pFirst->GetPlacements()[0], "extra");
  CFxPanelInfo* pSecond = InfoOf(1);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(pSecond->GetSymbol(), "");  // no series node names it
  EXPECT_EQ(pSecond->GetZoom(), 6000);  // clamped
  EXPECT_EQ(pSecond->GetSeriesType(), 12);
  EXPECT_EQ(m_pFrame->GetPanel(0)->GetMonitorIndex(), 0);
  EXPECT_EQ(m_pFrame->GetPanel(2)->GetMonitorIndex(), 1);

  // Symbols with placements join the assignment; one without adds nothing.
  CFxSeriesAssignment* pAssignment = m_pFrame->GetSeriesAssignment();
  ASSERT_EQ(pAssignment->GetSize(), 1);
  EXPECT_EQ(pAssignment->GetAt(0)->GetDescriptionCount(), 2);
  // Loading again adds nothing twice.
  ASSERT_TRUE(Load("Panel`Three"));
  EXPECT_EQ(pAssignment->GetSize(), 1);
  EXPECT_EQ(pAssignment->GetAt(0)->GetDescriptionCount(), 2);
}

TEST_F(QmScriptFrame, MissingBodiesGiveOnePanel) {
  for (const char* pszBody : {"Panel`Missing", ""}) {
    SCOPED_TRACE(pszBody);
    // The first panel keeps the place it had; every other one is hidden.
    for (int i = m_pFrame->GetPanelCount(); i < 3; ++i) m_pFrame->AddPanel(nullptr, CRect(0, 0, 100, 100));
    InfoOf(0)->SetGlbRect(CRect(0, 0, 1000000, 1000000));
    ASSERT_TRUE(Load(pszBody));
    EXPECT_EQ(m_script.GetReadOnly(), 0);
    ASSERT_EQ(m_pFrame->GetPanelCount(), 3);
    EXPECT_FALSE(m_pFrame->GetPanel(0)->IsHidden());
    ASSERT_NE(InfoOf(0), nullptr);
    for (int i = 1; i < m_pFrame->GetPanelCount(); ++i) EXPECT_TRUE(m_pFrame->GetPanel(i)->IsHidden());
  }
}

TEST_F(QmScriptFrame, SavedFramesGiveTheBodyBack) {
  ASSERT_TRUE(Load("Panel`Three"));
  CProtocolSaveOptions options;
  options.m_nOverwrite = 1;
  options.m_nRememberZoomPan = 1;
  options.m_strModality = "CT";
  int nError = 0;
  ASSERT_TRUE(m_script.SaveProtocol(nError, m_pDesk, m_pFrame, "Copy", 0, &options));
  const CString strBody = m_config.GetValue(options.m_strHeader, "Node", "");
  CStringArray arrMonitors;
  m_config.GetNodeList(strBody + "`Entry", nullptr, arrMonitors);
  ASSERT_EQ(arrMonitors.GetSize(), 2);
  EXPECT_EQ(arrMonitors[0], strBody + "`Entry`1");
  EXPECT_EQ(arrMonitors[1], strBody + "`Entry`2");
  CStringArray arrPanels;
  m_config.GetNodeList(arrMonitors[0], nullptr, arrPanels);
  ASSERT_EQ(arrPanels.GetSize(), 2);
  EXPECT_EQ(arrPanels[1], strBody + "`Entry`1`02");
  EXPECT_EQ(m_config.GetValue(arrPanels[0], "Rect", ""), "0,0,500000,1000000");
  EXPECT_EQ(m_config.GetValue(arrPanels[0], "Layout", ""), "2,3");
  EXPECT_EQ(m_config.GetValue(arrPanels[0], "Type", ""), "12");  // no display shown
  EXPECT_EQ(m_config.GetValue(arrPanels[0], "Zoom", ""), "100");
  EXPECT_EQ(m_config.GetValue(arrPanels[0], "Level", "none"), "none");

  // A frame only on the second monitor writes monitor node 1; a panel
  // without rectangle is not written and takes no number.
  ASSERT_TRUE(Load("Panel`Two"));
  for (int i = 0; i < m_pFrame->GetPanelCount(); ++i)
    if (CGLPanel* pPanel = m_pFrame->GetPanel(i)) pPanel->SetMonitorIndex(1);
  options.m_strHeader.Empty();
  ASSERT_TRUE(m_script.SaveProtocol(nError, m_pDesk, m_pFrame, "Second", 0, &options));
  const CString strSecond = m_config.GetValue(options.m_strHeader, "Node", "");
  arrMonitors.RemoveAll();
  m_config.GetNodeList(strSecond + "`Entry", nullptr, arrMonitors);
  ASSERT_EQ(arrMonitors.GetSize(), 1);
  EXPECT_EQ(arrMonitors[0], strSecond + "`Entry`1");
  arrPanels.RemoveAll();
  m_config.GetNodeList(arrMonitors[0], nullptr, arrPanels);
  EXPECT_EQ(arrPanels.GetSize(), 1);
}

TEST_F(QmScriptFrame, SavingPlacementsKeepsTheBodyInStepWithTheAssignment) {
  ASSERT_TRUE(Load("Panel`Three"));
  // "Save..." over the loaded protocol with placements remembered.
  CProtocolSaveOptions options;
  options.m_nOverwrite = 1;
  options.m_nRememberPlacement = 1;
  options.m_strModality = "CT";
  int nError = 0;
  ASSERT_TRUE(m_script.SaveProtocol(nError, m_pDesk, m_pFrame, "three", 0, &options));
  EXPECT_EQ(options.m_strHeader, "Protocol`Three");
  // The symbols the assignment does not have (series nodes without
  // placements) are gone with their nodes; the known one keeps its node
  // and descriptions.
  EXPECT_EQ(m_config.GetValue("Panel`Three`Series`S3", "Symbol", "none"), "none");
  EXPECT_EQ(m_config.GetValue("Panel`Three`Series`S2", "Symbol", "none"), "none");
  EXPECT_EQ(m_config.GetValue("Panel`Three`Series`S1", "Symbol", ""), "LUNG");
  CStringArray arrPlacements;
  m_config.GetNodeList("Panel`Three`Series`S1`Placements", nullptr, arrPlacements);
  EXPECT_EQ(arrPlacements.GetSize(), 2);
  EXPECT_EQ(m_config.GetValue("Panel`Three`Entry`1`01", "Symbol", ""), "LUNG");
  // A panel without symbol and without series writes none.
  EXPECT_EQ(m_config.GetValue("Panel`Three`Entry`1`02", "Symbol", "none"), "none");
  // The layout is the frame's: the old monitor nodes are gone, and the
  // body loads back into the same panels.
  CStringArray arrMonitors;
  m_config.GetNodeList("Panel`Three`Entry", nullptr, arrMonitors);
  ASSERT_EQ(arrMonitors.GetSize(), 2);
  EXPECT_EQ(arrMonitors[0], "Panel`Three`Entry`1");
  ASSERT_TRUE(Load("Panel`Three"));
  EXPECT_EQ(InfoOf(0)->GetSymbol(), "LUNG");
  EXPECT_EQ(InfoOf(1)->GetGlbRect(), CRect(500000, 0, 1000000, 1000000));
  EXPECT_FALSE(m_pFrame->GetPanel(2)->IsHidden());
}

TEST_F(QmScriptFrame, DisplaysAreMadeByTypeWithClampedLayouts) {
  ASSERT_TRUE(Load("Panel`Two"));
  CGLPanel* pPanel = m_pFrame->GetPanel(0);
  pPanel->SetLayout(CSize(20, 0));
  auto* pSource = new CGLSeries;
  pSource->Attach();
  int nError = 0;
  CGLSeries* pDisplay = nullptr;
  EXPECT_FALSE(m_script.CreateSeries(nError, pPanel, pDisplay, 0, 0));

  // The panel's settings ask for a stack. A tiled display takes the panel's
  // columns and rows, each held to 1..16, times the monitors its window
  // touches (one: the headless screen holds the window to its monitor).
  pDisplay = pSource;
  ASSERT_TRUE(m_script.CreateSeries(nError, pPanel, pDisplay, 0, 0));
  ASSERT_NE(pDisplay, pSource);
  EXPECT_TRUE(pDisplay->IsKindOf(RUNTIME_CLASS(CGLStack)));
  EXPECT_EQ(pDisplay->GetRowCount(), 1.0);
  pDisplay->Release();
  pDisplay = pSource;
  ASSERT_TRUE(m_script.CreateSeries(nError, pPanel, pDisplay, 0, 11));
  EXPECT_FALSE(pDisplay->IsKindOf(RUNTIME_CLASS(CGLStack)));
  EXPECT_EQ(pDisplay->GetColCount(), 16.0);
  EXPECT_EQ(pDisplay->GetRowCount(), 1.0);
  pDisplay->Release();
  pPanel->SetLayout(CSize(3, -2));
  pDisplay = pSource;
  ASSERT_TRUE(m_script.CreateSeries(nError, pPanel, pDisplay, 0, 11));
  EXPECT_EQ(pDisplay->GetColCount(), 3.0);
  EXPECT_EQ(pDisplay->GetRowCount(), 1.0);
  pDisplay->Release();

  // Without a panel: the source's flags choose, one cell.
  const struct {
    int nFlag;
    int nType;
    bool bStack;
  } table[] = {{0, 0, false}, {0x20000, 0, true}, {0x20000, 11, false}, {0, 12, true}};
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.nFlag << " " << row.nType);
    pSource->SetFlag(row.nFlag);
    pDisplay = pSource;
    ASSERT_TRUE(m_script.CreateSeries(nError, nullptr, pDisplay, 0, row.nType));
    EXPECT_EQ(pDisplay->IsKindOf(RUNTIME_CLASS(CGLStack)) != FALSE, row.bStack);
    EXPECT_EQ(pDisplay->GetColCount(), 1.0);
    pDisplay->Release();
  }
  pSource->Release();
}

// A series of the fixture's study with that description and modality.
CFxSeries* AddSeries(CFxStudy* pStudy, const char* pszDescription, const char* pszModality = "CT") {
  auto* pSeries = new CFxSeries(pStudy);
  auto* pInfo = new CFxSeriesInfo;
  pInfo->SetDescription(pszDescription);
  pInfo->SetModality(pszModality);
  pSeries->SetInfoPtr(pInfo);
  pStudy->AddSeries(pSeries);
  return pSeries;
}

TEST_F(QmScriptFrame, SeriesFindTheirPanels) {
  CFxSeries* pChest = AddSeries(m_pStudy, "Chest");
  ASSERT_EQ(pChest->GetSeriesInfo()->GetQualifiedDescription(), "Chest./0");
  AddSeries(m_pStudy, "");
  AddSeries(m_pStudy, "Nobody claims");
  ASSERT_TRUE(Load("Panel`Four"));
  // The claimed series fills both panels of its symbol; the one without
  // description takes the first free panel without symbol, the unclaimed
  // one the next.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(m_pFrame->GetPanel(i)->GetSeries(-1), nullptr);
  }
  EXPECT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), 0);

  // Saved with placements: the unclaimed series' panel gets a symbol of
  // its own with its description; the descriptionless one gets none.
  CProtocolSaveOptions options;
  options.m_nRememberPlacement = 1;
  options.m_strModality = "CT";
  int nSaveError = 0;
  ASSERT_TRUE(m_script.SaveProtocol(nSaveError, m_pDesk, m_pFrame, "Placed", 0, &options));
  const CString strBody = m_config.GetValue(options.m_strHeader, "Node", "");
  const CString strFourth = m_config.GetValue(strBody + "`Entry`1`04", "Symbol", "");
  EXPECT_EQ(strFourth.GetLength(), 10);
  EXPECT_EQ(m_config.GetValue(strBody + "`Entry`1`03", "Symbol", "none"), "none");
  CStringArray arrSeries;
  m_config.GetNodeList(strBody + "`Series", nullptr, arrSeries);
  std::map<std::string, std::vector<std::string>> placements;
  for (int i = 0; i < arrSeries.GetSize(); ++i) {
    CStringArray arrPlacements;
    m_config.GetNodeList(arrSeries[i] + "`Placements", nullptr, arrPlacements);
    auto& descriptions = placements[std::string(m_config.GetValue(arrSeries[i], "Symbol", ""))];
    for (int j = 0; j < arrPlacements.GetSize(); ++j)
      descriptions.emplace_back(m_config.GetValue(arrPlacements[j], "Description", ""));
  }
  EXPECT_EQ(placements["A"], std::vector<std::string>{"Chest./0"});
  EXPECT_EQ(placements[std::string(strFourth)], std::vector<std::string>{"Nobody claims./0"});

  // A fourth series finds no free panel and waits.
  CFxSeries* pLate = AddSeries(m_pStudy, "Late");
  int nError = 0;
  EXPECT_TRUE(m_script.PlaceSeriesInFrame(nError, m_pDesk, m_pFrame, pLate));
  ASSERT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), 1);
  EXPECT_EQ(m_pFrame->GetDelayedPlacement()->GetAt(0), pLate);
  // A series of another study is never placed.
  auto* pOther = new CFxStudy;
  pOther->Attach();
  auto* pStranger = new CFxSeries(pOther);
  pStranger->Attach();
  EXPECT_FALSE(m_script.PlaceSeriesInFrame(nError, m_pDesk, m_pFrame, pStranger));
  pStranger->Release();
  pOther->Release();
}

TEST_F(QmScriptFrame, ScoutsAndDesignerModeKeepSeriesOut) {
  m_config.m_arrSuppressScoutModalities.Add("CT");
  // Series without images count as scout series.
  const struct {
    const char* what;
    const char* modality;
    const char* description;
    int designer;
    bool placed;
    bool delayed;
  } table[] = {
      {"a CT scout series is suppressed", "CT", "", 0, false, false},
      {"an MR scout series is shown", "MR", "", 0, true, false},
      {"a suppressed scout is not even delayed in designer mode", "CT", "", 1, false, false},
      {"designer mode delays a series no symbol claims", "MR", "Free", 1, false, true},
      {"designer mode still places by symbol", "MR", "Chest", 1, true, false},
  };
  int nError = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    m_config.m_nDesigner = row.designer;
    // Each load places the earlier rows' series again (never into a panel
    // under these rules); what they left waiting is cleared.
    ASSERT_TRUE(Load("Panel`Four"));
    m_pFrame->GetDelayedPlacement()->RemoveAll();
    CFxSeries* pSeries = AddSeries(m_pStudy, row.description, row.modality);
    EXPECT_TRUE(m_script.PlaceSeriesInFrame(nError, m_pDesk, m_pFrame, pSeries));
    bool bPlaced = false;
    for (int i = 0; i < m_pFrame->GetPanelCount(); ++i) bPlaced |= m_pFrame->GetPanel(i)->GetSeries(-1) != nullptr;
    EXPECT_EQ(bPlaced, row.placed);
    EXPECT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), row.delayed ? 1 : 0);
    for (int i = 0; i < m_pFrame->GetPanelCount(); ++i) m_pFrame->GetPanel(i)->SetSeries(nullptr);
  }
}

TEST_F(QmScriptFrame, UltrasoundTakesTheFirstPanelAndHidesTheRest) {
  AddSeries(m_pStudy, "Heart", "US");
  ASSERT_TRUE(Load("Panel`Four"));
  EXPECT_NE(m_pFrame->GetPanel(0)->GetSeries(-1), nullptr);  // despite its symbol
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(m_pFrame->GetPanel(i)->IsHidden());
}

}  // namespace

// A series waiting for a panel is placed when it completes and a panel
// without symbol is empty; in designer mode it only leaves the list.
TEST_F(QmScriptFrame, CompletedSeriesLeaveTheDelayedList) {
  m_desk.AddFrame(m_pFrame);
  const struct {
    const char* what;
    int designer;
    bool placed;
  } table[] = {
      {"an empty unclaimed panel takes the waiting series", 0, true},
      {"designer mode drops it without placing", 1, false},
  };
  int nError = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    m_config.m_nDesigner = 0;
    ASSERT_TRUE(Load("Panel`Four"));
    // Four series fill the four panels; the fifth waits.
    for (int i = 0; i < 4; ++i) {
      CGLPanel* pPanel = m_pFrame->GetPanel(i);
      if (!pPanel->GetSeries(-1)) m_script.PlaceSeriesInFrame(nError, m_pDesk, m_pFrame, AddSeries(m_pStudy, "Fill"));
    }
    m_pFrame->GetDelayedPlacement()->RemoveAll();
    CFxSeries* pLate = AddSeries(m_pStudy, "Late");
    auto* pPixels = new CGLBuffer;
    pPixels->SetType(1);
    pLate->CGLToken::SetBuffer(pPixels);  // a series without cells keeps it itself; it owns it
    ASSERT_TRUE(m_script.PlaceSeriesInFrame(nError, m_pDesk, m_pFrame, pLate));
    ASSERT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), 1);
    // The last panel (no symbol) is emptied; another series completing
    // changes nothing.
    m_pFrame->GetPanel(3)->SetSeries(nullptr);
    CFxSeries* pOther = AddSeries(m_pStudy, "Other");
    m_script.PlaceNewSeries(nError, m_pDesk, pOther);
    EXPECT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), 1);

    m_config.m_nDesigner = row.designer;
    m_script.PlaceNewSeries(nError, m_pDesk, pLate);
    EXPECT_EQ(m_pFrame->GetDelayedPlacement()->GetSize(), 0);
    EXPECT_EQ(m_pFrame->GetPanel(3)->GetSeries(-1) != nullptr, row.placed);
    for (int i = 0; i < m_pFrame->GetPanelCount(); ++i) m_pFrame->GetPanel(i)->SetSeries(nullptr);
  }
  m_desk.DetachFrame(m_pFrame);
}
