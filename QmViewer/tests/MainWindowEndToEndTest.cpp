// The viewer's main window from start to restart, headless on two monitors:
// an empty configuration gives the main bar its patient-information control
// and seven default buttons (drawn on the window's picture); patient A of
// the small sample disc opens and the commands take their states at idle;
// a second study opens from the study list dialog's Open button; after a
// restart the saved layout gives the same bars and buttons.
#include "ShellTestSupport.h"
#include "StudyListDlg.h"

#include "QmDesk.h"
#include "SeriesTabCtrl.h"

#include "FxFrame.h"
#include "FxPatientInfo.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLSeries.h"
#include "TbControl.h"
#include "framework/ControlWrappers.h"
#include "ui/Headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace shelltest;

namespace {

class MainWindowEndToEndTest : public ShellDiscFixture {
 protected:
  void SetUp() override {
    m_config.m_strMonitorInfo = "1280x1024";
    ShellDiscFixture::SetUp();
    g_nDiscMode = 2;
  }
  void PrepareScreens() override { PrepareTwoMonitors(); }
  void TearDown() override {
    CTbControl::SetConfig(nullptr, nullptr);
    ShellDiscFixture::TearDown();
  }

  // Every button of the bar shows more than one colour on the window's picture.
  void ExpectButtonsDrawn(CTbControl* pBar) {
    m_pFrame->UpdateWindow();
    pBar->UpdateWindow();
    const qor::display::Image image = qor::ui::CaptureWindow(m_pFrame->m_hWnd);
    ASSERT_GT(image.width, 0);
    CRect window;
    m_pFrame->GetWindowRect(&window);
    for (int i = 1; i < pBar->CToolBar::GetCount(); i++) {
      CRect button;
      ASSERT_TRUE(pBar->SendMessage(TB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&button)));
      pBar->ClientToScreen(&button);
      button.OffsetRect(-window.left, -window.top);
      std::set<uint32_t> colours;
      for (int y = std::max(0, int(button.top)); y < std::min(image.height, int(button.bottom)); y++)
        for (int x = std::max(0, int(button.left)); x < std::min(image.width, int(button.right)); x++)
          colours.insert(image.At(x, y) & 0xFFFFFF);
      EXPECT_GT(colours.size(), 1u) << "button " << i;
    }
    EXPECT_TRUE(qor::ui::SaveWindowScreenshot(m_pFrame->m_hWnd, m_scratch / "main-window.png"));
  }

  // The state a command takes when the bar asks for it.
  int State(UINT nID) {
    CCmdUI state;
    state.m_nID = nID;
    state.m_pOther = CTbControl::GetItem(0);
    state.m_bEnableChanged = FALSE;
    state.DoUpdate(m_pFrame.get(), FALSE);
    if (!state.m_bEnableChanged) return -1;
    return state.m_bEnabled ? 1 : 0;
  }

  // Runs the study list modally through the List of Studies command; act
  // runs once inside its modal loop.
  void RunStudyList(std::function<void(CStudyListDlg&)> act) {
    s_act = std::move(act);
    m_pFrame->m_pfnRunStudyList = [](CDialog& dialog) {
      s_pDialog = dynamic_cast<CStudyListDlg*>(&dialog);
      const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 5, &Tick);
      const INT_PTR nResult = dialog.DoModal();
      ::KillTimer(nullptr, nTimer);
      s_pDialog = nullptr;
      return nResult;
    };
    m_pFrame->SendMessage(WM_COMMAND, 32899, 0);
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!s_pDialog || !s_pDialog->m_hWnd || !s_act) return;
    auto act = std::move(s_act);
    s_act = nullptr;
    act(*s_pDialog);
  }
  static inline CStudyListDlg* s_pDialog = nullptr;
  static inline std::function<void(CStudyListDlg&)> s_act;
};

TEST_F(MainWindowEndToEndTest, BarsStatesStudyListAndRestart) {
  // Start on an empty configuration: the main bar with the control and the
  // seven default buttons, drawn.
  ASSERT_EQ(CTbControl::GetCount(), 1);
  CTbControl* pBar = CTbControl::GetItem(0);
  EXPECT_EQ(BarCommands(pBar), kDefaultBar);
  ASSERT_TRUE(m_pFrame->GetToolInfo() && m_pFrame->GetToolInfo()->IsWindowVisible());
  ExpectButtonsDrawn(pBar);

  // Nothing open: Linking and Configuration only.
  EXPECT_EQ(State(32772), 1);
  EXPECT_EQ(State(5), 0);
  EXPECT_EQ(State(59), 0);

  // Patient A's CT on monitor 0.
  ::SetCursorPos(600, 500);
  ASSERT_TRUE(OpenAndLoad(1001));
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_NE(pDesk, nullptr);
  CFxFrame* pFrame = pDesk->GetTabControl(0)->GetActiveFrame();
  ASSERT_NE(pFrame, nullptr);
  pDesk->SetActiveFrame(pFrame);
  // The idle update of the bar's buttons.
  pBar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_TRUE(pBar->SendMessage(TB_ISBUTTONENABLED, 59, 0));
  EXPECT_TRUE(pBar->SendMessage(TB_ISBUTTONENABLED, 32772, 0));
  const struct {
    UINT nID;
    int nState;
  } states[] = {{5, 1}, {32899, 1}, {32906, 1}, {32919, 1}, {32900, 0}, {59, 1}, {58, 1},
                {64, 1}, {32777, 1}, {32912, 0}, {14, 1}, {32772, 1}};
  for (const auto& row : states) EXPECT_EQ(State(row.nID), row.nState) << row.nID;
  // A selected image enables Flag Image.
  CGLSeries* pSeries = pFrame->GetSeries(-1);
  ASSERT_TRUE(pSeries && pSeries->GetImages() && pSeries->GetImages()->GetSize() > 0);
  auto* pImage = dynamic_cast<CGLImage*>(pSeries->GetImages()->GetAt(0));
  ASSERT_NE(pImage, nullptr);
  pImage->SetFrameMode(pImage->GetFrameMode() | 0x2000);
  EXPECT_EQ(State(32912), 1);
  pImage->SetFrameMode(pImage->GetFrameMode() & ~0x2000);

  // The study list offers patient A's other study; its Open button opens it.
  int nOther = 0;
  RunStudyList([&](CStudyListDlg& d) {
    for (int i = 0; i < d.m_list.GetItemCount(); i++) {
      auto* pRecord = reinterpret_cast<CFxStudyInfo*>(d.m_list.GetItemData(i));
      if (pRecord && pRecord->GetFormalID() != 1001 && !nOther) {
        nOther = pRecord->GetFormalID();
        d.m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
      }
    }
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1027, BN_CLICKED), 0);
  });
  ASSERT_NE(nOther, 0);
  EXPECT_TRUE(PumpUntil([&] {
    CFxStudy* pStudy = FindStudy(nOther);
    return pStudy && pStudy->IsLoadingFinished() && m_pFrame->GetPendingOpens() == 0;
  }));
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 1);

  // Restart from the saved layout: the same bar and buttons.
  ASSERT_TRUE(CTbControl::SaveAll());
  m_pFrame->m_patients.RemoveAll();
  Pump();
  m_app.m_pMainWnd = nullptr;
  m_pFrame.reset();
  Pump();
  m_pFrame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(m_pFrame->Create());
  m_app.m_pMainWnd = m_pFrame.get();
  m_pFrame->SetWindowPos(nullptr, 0, 0, 2560, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  ASSERT_EQ(CTbControl::GetCount(), 1);
  EXPECT_EQ(BarCommands(CTbControl::GetItem(0)), kDefaultBar);
  ExpectButtonsDrawn(CTbControl::GetItem(0));
}

}  // namespace
