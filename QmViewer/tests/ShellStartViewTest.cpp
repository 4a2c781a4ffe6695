// The start view when no patient is open, the automatic opening of the next
// study and the "No Studies to Report" notices.
#include "ShellTestSupport.h"

#include "NoStudiesDlg.h"

using namespace shelltest;

namespace {

class ShellStartViewTest : public ShellFrameTest {
 protected:
  // The notice is closed while the frame still exists, because the base class destroys the frame.
  // It is reached through a static function of CMainFrame, so it must not be carried into the next
  // test.
  void TearDown() override {
    m_pFrame->CloseNoStudiesNotice();
    ShellFrameTest::TearDown();
  }
};

}  // namespace

// In disc mode 2 with automatic opening off, list 2 queues command 32784, list 3 queues 32814,
// list 9 asks for the next study and list 5 does nothing. Automatic opening overrides list 2, and
// disc mode 1 starts nothing.
TEST_F(ShellStartViewTest, StartModeChoosesTheView) {
  struct Case {
    int nDiscMode, nAutoOpen, nDefaultList;
    int nInBox, nQuickViewer, nNextStudy;
  } const cases[] = {
      {2, 0, 2, 1, 0, 0}, {2, 0, 3, 0, 1, 0}, {2, 1, 2, 0, 0, 1},
      {2, 0, 9, 0, 0, 1}, {2, 0, 5, 0, 0, 0}, {1, 0, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nDiscMode << " " << c.nAutoOpen << " " << c.nDefaultList);
    g_nDiscMode = c.nDiscMode;
    m_config.m_nEnableAutoOpenNextStudy = c.nAutoOpen;
    m_config.m_nDefaultStudyList = c.nDefaultList;
    m_nNextStudyAsked = 0;
    // Empties the queue first, so that the counts below hold only what ShowStartView posts.
    TakeQueued();
    m_pFrame->ShowStartView();
    // The commands are taken out undispatched: they are counted, but the windows they would open
    // never start.
    const auto queued = TakeQueued();
    EXPECT_EQ(CountCommands(queued, 32784), c.nInBox);
    EXPECT_EQ(CountCommands(queued, 32814), c.nQuickViewer);
    EXPECT_EQ(m_nNextStudyAsked, c.nNextStudy);
  }
}

TEST_F(ShellStartViewTest, NextStudyWaitsOnlyForTheBridge) {
  int nLevelsWhileAsked = -1;
  m_pFrame->m_pfnOpenNextStudy = [&] {
    nLevelsWhileAsked = m_app.GetWaitCursorCount();
    return 0;
  };
  // The wait cursor is held only during the call, while the pending flag and the caption stay
  // until WM_NOMORESTUDIES arrives.
  m_pFrame->OnAutoOpenChoice(0x110001);
  EXPECT_EQ(nLevelsWhileAsked, 1);
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(), " Automatically opening next study... ");
  EXPECT_EQ(m_pFrame->m_bAutoOpenPending, 1);
  // The answer ends no level of its own.
  {
    // Must exist before the message is sent: with an opening pending the notice is modal, and
    // SendMessage returns only after the timer has pressed OK.
    ModalAnswer answer("No Studies to Report", IDOK);
    m_pFrame->SendMessage(WM_NOMORESTUDIES, 0, 0);
    EXPECT_EQ(answer.Shown(), 1);
  }
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  EXPECT_EQ(m_pFrame->m_bAutoOpenPending, 0);
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(), "  ");
  EXPECT_EQ(CMainFrame::GetNoStudiesNotice(), nullptr);
}

// No opening is pending here, so the notice is modeless and SendMessage returns while it is still
// shown.
TEST_F(ShellStartViewTest, NoticeIsReplacedAndClosed) {
  m_pFrame->SendMessage(WM_NOMORESTUDIES, 0, 0);
  CNoStudiesNotifyDlg* pFirst = CMainFrame::GetNoStudiesNotice();
  ASSERT_NE(pFirst, nullptr);
  // The handle is kept because the second notice destroys the first; afterwards only the handle is
  // used, not pFirst.
  HWND hFirst = pFirst->m_hWnd;
  EXPECT_TRUE(::IsWindowVisible(hFirst));
  m_pFrame->SendMessage(WM_NOMORESTUDIES, 0, 0);
  CNoStudiesNotifyDlg* pSecond = CMainFrame::GetNoStudiesNotice();
  ASSERT_NE(pSecond, nullptr);
  EXPECT_FALSE(::IsWindow(hFirst));
  // A found study closes it.
  EXPECT_EQ(m_pFrame->SendMessage(WM_CLOSENOSTUDIES, 0, 0), 0);
  EXPECT_EQ(CMainFrame::GetNoStudiesNotice(), nullptr);
  // One closed by its OK button leaves nothing to close.
  m_pFrame->SendMessage(WM_NOMORESTUDIES, 0, 0);
  ::SendMessage(CMainFrame::GetNoStudiesNotice()->m_hWnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(CMainFrame::GetNoStudiesNotice(), nullptr);
  EXPECT_EQ(m_pFrame->SendMessage(WM_CLOSENOSTUDIES, 0, 0), 0);
}

TEST_F(ShellStartViewTest, AStudyIdOpensWithLoadOptionOne) {
  // SetUp has already run, so the flag no longer starts the engine and Init is called by hand. It
  // still makes TearDown close the engine.
  m_bEngine = true;
  CGLGlobal::Get()->Init();
  auto* pLoader = new StandInLoader;
  CGLGlobal::Get()->AddLoader(pLoader);
  m_pFrame->SendMessage(WM_NOMORESTUDIES, 4711, 0);
  ASSERT_EQ(pLoader->m_arrRequests.size(), 1u);
  EXPECT_EQ(pLoader->m_arrRequests[0].nID, 4711);
  EXPECT_EQ(pLoader->m_arrRequests[0].nOption, 1);
  EXPECT_EQ(CMainFrame::GetNoStudiesNotice(), nullptr);
  m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);
}

TEST_F(ShellStartViewTest, AutomaticModeSwitchAndAutoClose) {
  m_pFrame->OnAutoOpenChoice(0x110002);
  EXPECT_EQ(m_config.GetEnableAutoOpenNextStudy(), 1);
  // The default "x" would come back if the switch had not been stored.
  EXPECT_STREQ(m_config.GetValue("System", "EnableAutoOpenNextStudy", "x"), "1");
  // With the automatic mode on and no patient, the auto close asks for the next study.
  m_pFrame->SendMessage(WM_AUTOCLOSESTUDY, 0, 0);
  EXPECT_EQ(m_nNextStudyAsked, 1);
  // The same choice switches the mode back, from 1 to 0.
  m_pFrame->OnAutoOpenChoice(0x110002);
  EXPECT_EQ(m_config.GetEnableAutoOpenNextStudy(), 0);
  EXPECT_STREQ(m_config.GetValue("System", "EnableAutoOpenNextStudy", "x"), "0");
  // Start mode 2, automatic mode off: nothing.
  m_config.m_nDefaultStudyList = 2;
  m_pFrame->SendMessage(WM_AUTOCLOSESTUDY2, 0, 0);
  // Still the one request from before, so the second auto close asked for nothing.
  EXPECT_EQ(m_nNextStudyAsked, 1);
  // A choice of 0 leaves the mode as it is.
  m_pFrame->OnAutoOpenChoice(0);
  EXPECT_EQ(m_config.GetEnableAutoOpenNextStudy(), 0);
}
