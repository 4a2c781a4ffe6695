// Frames of a folder: the folder's frame list and its current frame, a
// frame's panels and their settings records, series handed to the display
// script, and the frame's message table on real platform windows.
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxScript.h"
#include "FxTestSupport.h"
#include "GLPanel.h"
#include "GLSeries.h"

#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FxFolderFrameTest, CreatesSelectsAndClampsFrames) {
  CFxFolder folder(nullptr, nullptr);
  EXPECT_EQ(folder.GetFrame(-1), nullptr);
  EXPECT_EQ(folder.GetFrame(0), nullptr);
  EXPECT_EQ(folder.GetFrameCount(), 0);

  CFxFrame* pFirst = folder.CreateFrame(0);
  EXPECT_EQ(folder.GetFirstFrameNumber(), 0);
  CFxFrame* pSecond = folder.CreateFrame(11);
  CFxFrame* pThird = folder.CreateFrame(4);
  EXPECT_EQ(folder.GetFirstFrameNumber(), 11);  // the first non-zero number stays
  ASSERT_EQ(folder.GetFrameCount(), 3);
  EXPECT_EQ(pFirst->GetFolder(), &folder);
  EXPECT_EQ(folder.GetFrame(-1), pThird);  // the newest frame is current

  // GetFrame: index, result, current frame afterwards.
  struct Case {
    int nIndex;
    CFxFrame* pResult;
    CFxFrame* pCurrent;
  };
  const std::vector<Case> cases = {
      {1, pSecond, pSecond},  {-1, pSecond, pSecond}, {3, nullptr, pSecond},
      {-7, pSecond, pSecond}, {0, pFirst, pFirst},    {1000, nullptr, pFirst},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder.GetFrame(c.nIndex), c.pResult) << c.nIndex;
    EXPECT_EQ(folder.GetFrame(-1), c.pCurrent) << c.nIndex;
  }

  folder.SetFrame(2);
  EXPECT_EQ(folder.GetFrame(-1), pThird);
  folder.SetFrame(5);  // out of range clears the current frame
  EXPECT_EQ(folder.GetFrame(-1), nullptr);
  folder.SetFrame(pSecond);
  EXPECT_EQ(folder.GetFrame(-1), pSecond);

  // Taken out of the list, a frame is the caller's; the current one is cleared.
  folder.DeleteFrame(pFirst);
  EXPECT_EQ(folder.GetFrame(-1), pSecond);
  folder.DeleteFrame(pSecond);
  EXPECT_EQ(folder.GetFrame(-1), nullptr);
  ASSERT_EQ(folder.GetFrameCount(), 1);
  EXPECT_EQ(folder.GetFrame(0), pThird);
  folder.DeleteFrame(nullptr);
  EXPECT_EQ(folder.GetFrameCount(), 1);
  delete pFirst;
  delete pSecond;
  // The folder deletes pThird (the leak checker watches both ways).
}

TEST(FxFolderFrameTest, FramesReachTheFoldersStudyAndScript) {
  bool bDestroyed = false;
  auto* pStudy = new fxtest::Tracked<CFxStudy>(&bDestroyed);
  {
    CFxFolder folder(pStudy, nullptr);
    CFxFrame* pFrame = folder.CreateFrame(1);
    EXPECT_EQ(pFrame->GetStudy(), pStudy);
    EXPECT_EQ(pFrame->GetScript(), nullptr);
    // The frame's assignment owns the nodes made in it.
    CFxSeriesAssignment* pAssignment = pFrame->GetSeriesAssignment();
    EXPECT_EQ(pAssignment->AddDescription(pAssignment->AddSymbol("A"), "Axial"), 0);
    EXPECT_EQ(pFrame->GetDelayedPlacement()->GetSize(), 0);
    pFrame->SetLayoutInfo("Protocol`CT");
    EXPECT_EQ(pFrame->GetLayoutInfo(), "Protocol`CT");
    pFrame->SetLayoutInfo(nullptr);
    EXPECT_EQ(pFrame->GetLayoutInfo(), "");
    EXPECT_EQ(pFrame->InvokeToolKit(0x30000, nullptr, nullptr), 1);
    CFxFrame orphan(nullptr);
    EXPECT_EQ(orphan.GetStudy(), nullptr);
    EXPECT_EQ(orphan.GetScript(), nullptr);
  }
  EXPECT_TRUE(bDestroyed);
}

// A display script that records its calls and shows each series through a
// new series of its own.
class RecordingScript : public CFxScript {
 public:
  BOOL PlaceSeries(int& nError, CGLPanel* pPanel, CGLSeries* pSeries, CFxFrame* pFrame) override {
    m_pPlaceError = &nError;
    m_pPlacedPanel = pPanel;
    m_pPlaced = pSeries;
    m_pPlacedFrame = pFrame;
    return TRUE;
  }
  BOOL LinkSeries(int&, CGLSeries*, CGLSeries*) override { return TRUE; }
  BOOL CreateSeries(int& nError, CGLPanel*, CGLSeries*& pSeries, int nUnused, int nType) override {
    m_pCreateError = &nError;
    m_nUnused = nUnused;
    m_nType = nType;
    m_pSource = pSeries;
    if (m_bFail) return SetError(nError, 5);
    pSeries = new CGLSeries;
    pSeries->Attach();
    return TRUE;
  }
  BOOL ApplyPanelSettings(int&, CGLPanel*, CGLSeries*, const char*, const char*, BOOL, int) override { return TRUE; }

  int* m_pCreateError = nullptr;
  int* m_pPlaceError = nullptr;
  CGLPanel* m_pPlacedPanel = nullptr;
  CGLSeries* m_pPlaced = nullptr;
  CGLSeries* m_pSource = nullptr;
  CFxFrame* m_pPlacedFrame = nullptr;
  int m_nUnused = -1;
  int m_nType = 0;
  bool m_bFail = false;
};

TEST(FxFrameSeriesTest, SeriesGoThroughTheFoldersScript) {
  auto* pSeries = new CGLSeries;
  pSeries->Attach();
  auto* pPanel = reinterpret_cast<CGLPanel*>(0x10);  // passed on, never used

  CFxFolder bare(nullptr, nullptr);
  CFxFrame* pPlain = bare.CreateFrame(0);
  EXPECT_EQ(pPlain->AddSeries(nullptr, pPanel, 12), nullptr);
  // Without a script the frame references the series for the caller.
  EXPECT_EQ(pPlain->AddSeries(pSeries, pPanel, 12), pSeries);
  EXPECT_EQ(pSeries->GetRefCount(), 2);
  pSeries->Release();

  RecordingScript script;
  CFxFolder folder(nullptr, &script);
  CFxFrame* pFrame = folder.CreateFrame(0);
  EXPECT_EQ(pFrame->AddSeries(nullptr, pPanel, 11), nullptr);
  EXPECT_EQ(script.m_pSource, nullptr);
  CGLSeries* pShown = pFrame->AddSeries(pSeries, pPanel, 11);
  ASSERT_NE(pShown, nullptr);
  EXPECT_NE(pShown, pSeries);
  EXPECT_EQ(script.m_pSource, pSeries);
  EXPECT_EQ(script.m_nUnused, 0);
  EXPECT_EQ(script.m_nType, 11);
  // The series the script made is the one placed, with the same error variable.
  EXPECT_EQ(script.m_pPlaced, pShown);
  EXPECT_EQ(script.m_pPlacedPanel, pPanel);
  EXPECT_EQ(script.m_pPlacedFrame, pFrame);
  EXPECT_EQ(script.m_pPlaceError, script.m_pCreateError);
  EXPECT_EQ(pSeries->GetRefCount(), 1);
  pShown->Release();

  // A script that cannot make a display object keeps the series: it is
  // placed and returned with a reference for the caller all the same.
  script.m_bFail = true;
  EXPECT_EQ(pFrame->AddSeries(pSeries, pPanel, 12), pSeries);
  EXPECT_EQ(script.m_pPlaced, pSeries);
  EXPECT_EQ(pSeries->GetRefCount(), 2);
  pSeries->Release();
  pSeries->Release();
}

// A frame of a folder on a real top-level window of this thread.
class FxFrameWindowTest : public ::testing::Test {
 protected:
  FxFrameWindowTest() : m_current(&m_config) {
    m_config.Init();
    m_app.m_pMainWnd = &m_top;
    m_top.CreateEx(0, AfxRegisterWndClass(0), "Top", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    m_pFrame = m_folder.CreateFrame(0);
    EXPECT_TRUE(m_pFrame->Create(&m_top, CRect(0, 0, 400, 300)));
  }
  ~FxFrameWindowTest() override {
    Pump();
    m_app.m_pMainWnd = nullptr;
    if (m_top.m_hWnd) m_top.DestroyWindow();
  }
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

  fxtest::TestConfig m_config;
  fxtest::CurrentConfig m_current;
  CWinApp m_app;
  CWnd m_top;
  CFxFolder m_folder{nullptr, nullptr};
  CFxFrame* m_pFrame = nullptr;
};

TEST_F(FxFrameWindowTest, PanelsCarrySettingsRecords) {
  // A new panel gets a default record; its window is made through the
  // frame's create-panel message.
  CGLPanel* pFirst = m_pFrame->AddPanel(nullptr, CRect(10, 10, 110, 90));
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pFirst->GetSafeHwnd(), nullptr);
  CRect rect;
  pFirst->GetWindowRect(&rect);
  m_pFrame->ScreenToClient(&rect);
  EXPECT_EQ(rect, CRect(10, 10, 110, 90));
  auto* pInfo = dynamic_cast<CFxPanelInfo*>(pFirst->GetInfoPtr());
  ASSERT_NE(pInfo, nullptr);
  EXPECT_EQ(pInfo->GetZoom(), 100);
  EXPECT_EQ(pInfo->GetSeriesType(), CFxPanelInfo::SERIES_STACK);

  // A panel that brings its own record keeps it.
  auto* pOwn = new CFxPanelInfo;
  pOwn->SetZoom(300);
  auto* pSecond = new CGLPanel(m_pFrame, 0, 0);
  pSecond->SetInfoPtr(pOwn);
  ASSERT_EQ(m_pFrame->AddPanel(pSecond, CRect(120, 10, 220, 90)), pSecond);
  EXPECT_EQ(pSecond->GetInfoPtr(), pOwn);
  EXPECT_EQ(pOwn->GetRefCount(), 1);
  EXPECT_EQ(m_pFrame->GetPanelCount(), 2);
}

TEST_F(FxFrameWindowTest, MessagesRunThroughTheFramesTable) {
  // The table chains straight to the engine window's and lists the engine
  // frame's handlers and the focus messages itself.
  const AFX_MSGMAP* pMap = CFxFrame::GetThisMessageMap();
  EXPECT_EQ(pMap->pfnGetBaseMap, &CGLWindow::GetThisMessageMap);
  const std::vector<UINT> listed = {
      WM_DROPFILES,     WM_PAINT,     WM_ERASEBKGND,  WM_PALETTECHANGED, WM_QUERYNEWPALETTE,
      WM_USER + 1,      WM_USER + 16, WM_USER + 18,   WM_SIZE,           WM_NCPAINT,
      WM_LBUTTONDOWN,   WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,      WM_MOUSEMOVE,
      WM_LBUTTONDBLCLK, WM_SETCURSOR, WM_DESTROY,     WM_KEYDOWN,        WM_KEYUP,
      WM_SYSKEYDOWN,    WM_CLOSE,     WM_ACTIVATE,    WM_SETFOCUS,       WM_KILLFOCUS,
  };
  for (UINT nMessage : listed) {
    bool bFound = false;
    for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->nMessage; pEntry++)
      bFound = bFound || pEntry->nMessage == nMessage;
    EXPECT_TRUE(bFound) << std::hex << nMessage;
  }

  // The engine frame's background handler fills the client area and answers 1.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  HBITMAP hBitmap = ::CreateCompatibleBitmap(nullptr, 400, 300);
  HGDIOBJ hOld = ::SelectObject(dc.m_hDC, hBitmap);
  CRect all(0, 0, 400, 300);
  const COLORREF clrFrame = CGLConfig::Get().GetFrameBkgndColor();
  const COLORREF clrOther = clrFrame == RGB(1, 2, 3) ? RGB(4, 5, 6) : RGB(1, 2, 3);
  dc.FillSolidRect(&all, clrOther);
  EXPECT_EQ(m_pFrame->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC)), 1);
  EXPECT_EQ(::GetPixel(dc.m_hDC, 200, 150), clrFrame);
  ::SelectObject(dc.m_hDC, hOld);
  ::DeleteObject(hBitmap);

  // The engine window's size handler parks a window sized to nothing.
  m_pFrame->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 0));
  CRect rect;
  m_pFrame->GetWindowRect(&rect);
  m_top.ScreenToClient(&rect);
  EXPECT_EQ(rect, CRect(-10, -10, -10, -10));

  // Closed while the folder holds it, the frame loses its window but stays
  // the folder's to delete.
  m_pFrame->SendMessage(WM_CLOSE);
  EXPECT_EQ(::IsWindow(m_pFrame->m_hWnd), FALSE);
  EXPECT_EQ(m_folder.GetFrame(0), m_pFrame);
}

TEST_F(FxFrameWindowTest, EnginePlacesSeriesThroughTheScript) {
  RecordingScript script;
  m_folder.SetScript(&script);
  CGLPanel* pPanel = m_pFrame->AddPanel(nullptr, CRect(0, 0, 200, 150));
  ASSERT_NE(pPanel, nullptr);
  auto* pSeries = new CGLSeries;
  pSeries->Attach();

  // The engine frame shows the display object the script made.
  CGLSeries* pShown = m_pFrame->SetSeries(pPanel, pSeries);
  ASSERT_NE(pShown, nullptr);
  EXPECT_NE(pShown, pSeries);
  EXPECT_EQ(pPanel->GetSeries(-1), pShown);
  EXPECT_EQ(script.m_pPlacedPanel, pPanel);

  // A script that keeps the series: the panel shows it, and the caller's
  // reference survives the engine's release.
  script.m_bFail = true;
  ASSERT_EQ(m_pFrame->SetSeries(pPanel, pSeries), pSeries);
  EXPECT_EQ(pPanel->GetSeries(-1), pSeries);
  m_pFrame->SetSeries(pPanel, nullptr);
  EXPECT_EQ(pSeries->GetRefCount(), 1);
  pSeries->Release();
  m_folder.SetScript(nullptr);
}

TEST_F(FxFrameWindowTest, ModalStateDisablesTheFrame) {
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
  m_pFrame->BeginModalState();
  EXPECT_FALSE(m_pFrame->IsWindowEnabled());
  m_pFrame->EndModalState();
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
}

}  // namespace
