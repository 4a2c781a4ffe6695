// The view commands and tool buttons on the small sample disc with two
// monitors: the tool windows opened at the cursor with the running cine kept
// or stopped, the zoom steps, the Re-Order Images marks and its menu that
// neither locks the series nor loses it, flagging the selected images, and
// closing a folder. Also the report commands' HasReport, asked once per
// study and undone on every way out.
#include "FakeReportTool.h"
#include "ShellTestSupport.h"

#include "QmDesk.h"
#include "QmToolDlg.h"
#include "SeriesTabCtrl.h"

#include "FxFrame.h"
#include "GLBrand.h"
#include "GLCommand.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "TbControl.h"
#include "framework/OleDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace shelltest;

namespace {

class ViewCommandDiscTest : public ShellDiscFixture {
 protected:
  void PrepareScreens() override { PrepareTwoMonitors(); }
  void TearDown() override {
    CTbControl::SetConfig(nullptr, nullptr);
    ShellDiscFixture::TearDown();
  }

  // Opens CT 1001 with the cursor on monitor 0; its frame becomes active.
  CFxFrame* OpenCT() {
    ::SetCursorPos(600, 500);
    if (!OpenAndLoad(1001)) return nullptr;
    CQmDesk* pDesk = m_pFrame->GetDesk(-1);
    if (!pDesk || pDesk->GetTabControls()->GetSize() == 0) return nullptr;
    CFxFrame* pFrame = pDesk->GetTabControl(0)->GetActiveFrame();
    if (pFrame) pDesk->SetActiveFrame(pFrame);
    return pFrame;
  }

  // Every image of the series gets a brand (when missing) with a known
  // number and origin.
  static std::vector<CGLImage*> Images(CGLSeries* pSeries) {
    std::vector<CGLImage*> images;
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    for (int i = 0; pImages && i < pImages->GetSize(); i++)
      if (auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i))) images.push_back(pImage);
    return images;
  }
  static CGLBrand* Brand(CGLImage* pImage) { return dynamic_cast<CGLBrand*>(pImage->GetBuffer(7, -1)); }
};

TEST_F(ViewCommandDiscTest, ToolButtonsOpenTheirWindowAndStopTheCineExceptTheStack) {
  CFxFrame* pFrame = OpenCT();
  ASSERT_NE(pFrame, nullptr);
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  CGLSeries* pSeries = pFrame->GetSeries(-1);
  ASSERT_NE(pSeries, nullptr);
  ASSERT_NE(pSeries->GetSync(), nullptr);
  // Level (7) finds its window and stops a running cine; Animate (8) keeps it.
  const struct {
    UINT nID;
    bool bKeepsCine;
  } rows[] = {{8, true}, {7, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.nID);
    CQmToolDlg* pWnd = pDesk->FindToolWindow(600, 500, CMainFrame::ToolButtonCode(row.nID));
    ASSERT_NE(pWnd, nullptr);
    pSeries->GetSync()->SetRate(5);
    m_pFrame->SendMessage(WM_COMMAND, row.nID, 0);
    EXPECT_EQ(pSeries->GetSync()->GetRate() != 0, row.bKeepsCine);
    pSeries->GetSync()->SetRate(0);
  }
  // The cursor on no monitor: nothing happens.
  ::SetCursorPos(9000, 500);
  m_pFrame->SendMessage(WM_COMMAND, 7, 0);
}

TEST_F(ViewCommandDiscTest, ReorderMarksAndAMenuThatNeitherLocksNorLosesTheSeries) {
  CFxFrame* pFrame = OpenCT();
  ASSERT_NE(pFrame, nullptr);
  CGLSeries* pSeries = pFrame->GetSeries(-1);
  ASSERT_NE(pSeries, nullptr);
  std::vector<CGLImage*> images = Images(pSeries);
  ASSERT_GE(images.size(), 2u);
  for (CGLImage* pImage : images) ASSERT_NE(Brand(pImage), nullptr);

  // Image number first: no reverse mark, and the mark for the next sort.
  m_pFrame->m_bSortedByNumber = 0;
  m_pFrame->ReorderSeries(pFrame, pSeries, 1);
  EXPECT_EQ(m_pFrame->m_bSortedByNumber, 1);
  const int nAfterNumber = pSeries->GetSortMode();
  for (CGLImage* pImage : images) {
    EXPECT_EQ(Brand(pImage)->GetSortOrigin().x, 0.0);
    EXPECT_EQ(Brand(pImage)->GetSortNumber(), int(pImage->GetNumber()));
  }
  // Position right after: the first image clears the mark, the second sets
  // the reverse mark, so the sort turns round.
  m_pFrame->ReorderSeries(pFrame, pSeries, 0);
  EXPECT_EQ(m_pFrame->m_bSortedByNumber, 0);
  EXPECT_NE(pSeries->GetSortMode(), nAfterNumber);
  EXPECT_EQ(Brand(images[1])->GetSortOrigin().z, images[1]->GetOrigin().z);

  // One image with information, right after an image-number sort: no mark.
  for (size_t i = 1; i < images.size(); i++) images[i]->DeleteBuffer(Brand(images[i]));
  m_pFrame->ReorderSeries(pFrame, pSeries, 1);
  const int nOneAfterNumber = pSeries->GetSortMode();
  m_pFrame->ReorderSeries(pFrame, pSeries, 0);
  EXPECT_EQ(pSeries->GetSortMode(), nOneAfterNumber);
  EXPECT_EQ(m_pFrame->m_bSortedByNumber, 0);

  // The menu, with the cursor on a toolbar button: while it is up, another
  // thread can lock the series, and the series is held.
  CTbControl* pBar = CTbControl::GetItem(0);
  ASSERT_NE(pBar, nullptr);
  CRect button;
  ASSERT_TRUE(pBar->SendMessage(TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&button)));
  pBar->ClientToScreen(&button);
  ::SetCursorPos(button.CenterPoint().x, button.CenterPoint().y);
  // A drawing pass holds the series while it draws: the fewest references
  // over a few samples are the lasting ones.
  auto lastingRefs = [pSeries] {
    int nFewest = pSeries->GetRefCount();
    for (int i = 0; i < 10; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      nFewest = std::min(nFewest, pSeries->GetRefCount());
    }
    return nFewest;
  };
  const int nRefs = lastingRefs();
  std::vector<std::string> items;
  bool bLockedElsewhere = false;
  int nRefsInMenu = 0;
  CPoint shownAt;
  m_pFrame->m_pfnShowMenu = [&](CGLMenu& menu, int x, int y) {
    for (int i = 0; i < menu.GetCount(); i++) {
      CString strText;
      menu.GetText(i, strText);
      items.push_back(strText.GetString());
    }
    shownAt = CPoint(x, y);
    nRefsInMenu = lastingRefs();
    std::thread drawer([&] {
      bLockedElsewhere = pSeries->Lock(500);
      if (bLockedElsewhere) pSeries->Unlock();
    });
    drawer.join();
    return 1;
  };
  m_pFrame->SendMessage(WM_COMMAND, 64, 0);
  EXPECT_EQ(items, (std::vector<std::string>{"Sort by position", "Sort by image number"}));
  EXPECT_EQ(shownAt.y, button.bottom);
  EXPECT_TRUE(bLockedElsewhere);
  EXPECT_GT(nRefsInMenu, nRefs);
  EXPECT_EQ(m_pFrame->m_bSortedByNumber, 1);
}

TEST_F(ViewCommandDiscTest, FlagZoomAndCloseFolderActOnTheActiveFrame) {
  CFxFrame* pFrame = OpenCT();
  ASSERT_NE(pFrame, nullptr);
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  CGLSeries* pSeries = pFrame->GetSeries(-1);
  std::vector<CGLImage*> images = Images(pSeries);
  ASSERT_GE(images.size(), 2u);
  // Only the selected images (either selection bit) change their flag, on
  // the command and on the engine's message alike.
  images[0]->SetFrameMode(images[0]->GetFrameMode() | 0x2000);
  images[1]->SetFrameMode(images[1]->GetFrameMode() | 0x4000);
  const int bOthers = images.size() > 2 ? images[2]->IsFlagged() : 0;
  m_pFrame->SendMessage(WM_COMMAND, 32912, 0);
  EXPECT_TRUE(images[0]->IsFlagged());
  EXPECT_TRUE(images[1]->IsFlagged());
  if (images.size() > 2) {
    EXPECT_EQ(images[2]->IsFlagged(), bOthers);
  }
  m_pFrame->SendMessage(WM_GLFLAGIMAGES, 0, 0);
  EXPECT_FALSE(images[0]->IsFlagged());
  EXPECT_FALSE(images[1]->IsFlagged());

  // Zoom 1:1 and Real Size bring up the zoom tool's window at the cursor.
  for (UINT nID : {60u, 65u}) {
    SCOPED_TRACE(nID);
    CQmToolDlg* pZoom = pDesk->FindToolWindow(600, 500, GL_CMD_ZOOM);
    ASSERT_NE(pZoom, nullptr);
    pZoom->ShowWindow(SW_HIDE);
    m_pFrame->SendMessage(WM_COMMAND, nID, 0);
    EXPECT_TRUE(pZoom->IsWindowVisible());
  }
  // Paging and unknown ids do no harm.
  for (UINT nID : {52u, 53u, 55u, 56u, 99u}) m_pFrame->SendMessage(WM_COMMAND, nID, 0);

  // Close folder closes the active frame's study.
  m_pFrame->SendMessage(WM_COMMAND, 58, 0);
  Pump();
  EXPECT_EQ(FindStudy(1001), nullptr);
  // Without an active frame the view commands do nothing.
  for (UINT nID : {52u, 58u, 60u, 64u}) m_pFrame->SendMessage(WM_COMMAND, nID, 0);
}

}  // namespace

namespace {

using shelltest::FakeReportTool;

// The report commands with CT 1001 of the small disc on the desk's first frame.
class CommandStateDiscTest : public ShellDiscFixture {
 protected:
  void PrepareScreens() override {
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    m_pFrame->SetWindowPos(nullptr, 0, 0, 1280, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void TearDown() override {
    if (m_pFrame) m_pFrame->ReleaseReportTool();
    ShellDiscFixture::TearDown();
  }
  FakeReportTool tool;
  int State(UINT nID) {
    CCmdUI state;
    state.m_nID = nID;
    state.m_pOther = CTbControl::GetItem(0);
    state.DoUpdate(m_pFrame.get(), FALSE);
    return state.m_bEnableChanged ? int(state.m_bEnabled) : -1;
  }
};

TEST_F(CommandStateDiscTest, ViewReportAsksOncePerStudyAndARaisingCallLeavesTheWindowEnabled) {
  ::SetCursorPos(600, 500);
  ASSERT_TRUE(OpenAndLoad(1001));
  tool.AddRef();
  m_pFrame->m_spReportTool = &tool;
  tool.AddRef();
  tool.m_bCanView = TRUE;
  tool.m_bCanEdit = TRUE;
  tool.m_bHasReport = TRUE;
  // The report commands read the desk's first listed frame; the study's
  // tab strip frame is listed here when the open did not list it.
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_TRUE(pDesk && pDesk->GetTabControls()->GetSize() > 0);
  if (pDesk->GetFrameCount() == 0) pDesk->AddFrame(pDesk->GetTabControl(0)->GetActiveFrame());
  ASSERT_EQ(m_pFrame->GetCurrentStudyId(), 1001);
  // Asked twice for the same study: one HasReport, with the study's id.
  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(tool.m_nHasReport, 1);
  EXPECT_EQ(tool.m_nAskedStudy, 1001);
  EXPECT_EQ(State(32909), 1);
  // While HasReport runs the main window and the not-responding dialog are
  // off; a raising call turns both on again and drops the tool.
  m_pFrame->m_nHasReportStudyId = 0;
  bool bEnabledDuring = true;
  bool bDialogDuring = true;
  tool.m_onHasReport = [&] {
    bEnabledDuring = m_pFrame->IsWindowEnabled();
    COleMessageFilter* pFilter = AfxOleGetMessageFilter();
    bDialogDuring = pFilter && pFilter->IsNotRespondingDialogEnabled();
  };
  tool.m_hrFailHasReport = E_FAIL;
  EXPECT_EQ(State(32910), 0);
  EXPECT_EQ(tool.m_nHasReport, 2);
  EXPECT_FALSE(bEnabledDuring);
  EXPECT_FALSE(bDialogDuring);
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
  if (COleMessageFilter* pFilter = AfxOleGetMessageFilter()) {
    EXPECT_TRUE(pFilter->IsNotRespondingDialogEnabled());
  }
  EXPECT_EQ(m_pFrame->m_spReportTool, nullptr);
  EXPECT_EQ(tool.m_nRefs, 1);
}

}  // namespace
