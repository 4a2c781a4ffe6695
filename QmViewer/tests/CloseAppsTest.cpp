// Closing the applications launched from the viewer when it exits, over
// real processes: ones that close when asked, late or never.
#include "CloseAppsDlg.h"
#include "PeerSupport.h"
#include "ShellTestSupport.h"

#include "controls/CommCtrl.h"
#include "kernel/Process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A launched application's record over a peer process; the list owns both
// handles.
CLaunchedApp AppOf(const peertest::Peer& peer, bool bWithThread = true) {
  CLaunchedApp app;
  app.strPath = peertest::PeerPath().c_str();
  app.nProcessId = peer.Pid();
  app.hProcess = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, peer.Pid());
  // The process is opened a second time to fill the thread handle, so the two fields hold separate
  // handles and each can be closed once.
  app.hThread = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, peer.Pid());
  // The peer's process id stands in for a thread id. Zero makes a record whose application gets no
  // close request and can only be killed.
  app.nThreadId = bWithThread ? peer.Pid() : 0;
  return app;
}

// Releases the handles of records a test still holds at its end. Clearing the list keeps a handle
// from being closed twice, and an empty list is left as it is.
void CloseAll(std::vector<CLaunchedApp>& arrApps) {
  for (CLaunchedApp& app : arrApps) {
    ::CloseHandle(app.hProcess);
    ::CloseHandle(app.hThread);
  }
  arrApps.clear();
}

// The dialog with the question answered, the progress bar's position after
// each tick recorded and, when asked, a command given once it is open.
class ScriptedCloseAppsDlg : public CCloseAppsDlg {
 public:
  ScriptedCloseAppsDlg(std::vector<CLaunchedApp>& arrApps, INT_PTR nAnswer, UINT nCommand = 0)
      : CCloseAppsDlg(arrApps, nullptr), m_nCommand(nCommand) {
    // With ticks of 150 ms, 1500 ms gives ten ticks, so a bar moving by 10 per tick reaches 100
    // exactly at the limit.
    m_nCloseLimit = 1500;
    // Replaces the modal question, so no second dialog waits for a click. The lambda captures
    // this, so the dialog must stay where it was constructed.
    m_pfnAskRunning = [this, nAnswer] {
      m_nAsked++;
      return nAnswer;
    };
  }
  int m_nAsked = 0;
  std::vector<int> m_arrPositions;

 protected:
  BOOL OnInitDialog() override {
    const BOOL bResult = CCloseAppsDlg::OnInitDialog();
    // Posted rather than sent, so the command is handled after initialisation has returned. Zero
    // means no command.
    if (m_nCommand) PostMessage(WM_COMMAND, m_nCommand, 0);
    return bResult;
  }
  void OnTimer(UINT_PTR nIDEvent) override {
    // The bar's handle is taken before the base class runs, because that tick may end the dialog.
    // The position is read afterwards, and only if the window still exists, so each entry shows
    // the bar as the tick left it.
    HWND hProgress = ::GetDlgItem(m_hWnd, IDC_CLOSE_PROGRESS);
    CCloseAppsDlg::OnTimer(nIDEvent);
    if (hProgress && ::IsWindow(hProgress)) m_arrPositions.push_back(int(::SendMessage(hProgress, PBM_GETPOS, 0, 0)));
  }

 private:
  UINT m_nCommand;
};

// The real question dialog, answered by a posted button command. The caption is copied during
// initialisation because the window is gone once DoModal returns.
class ClickedRunningDlg : public CAppsRunningDlg {
 public:
  explicit ClickedRunningDlg(UINT nCommand) : CAppsRunningDlg(nullptr), m_nCommand(nCommand) {}
  std::string m_strCaption;

 protected:
  BOOL OnInitDialog() override {
    const BOOL bResult = CAppsRunningDlg::OnInitDialog();
    char szCaption[64] = {};
    ::GetWindowText(m_hWnd, szCaption, sizeof(szCaption));
    m_strCaption = szCaption;
    PostMessage(WM_COMMAND, m_nCommand, 0);
    return bResult;
  }

 private:
  UINT m_nCommand;
};

// Runs the exit tests on a real main frame, with the bus folder set up once before the first test.
class CloseAppsTest : public shelltest::ShellFrameTest {
 protected:
  static void SetUpTestSuite() { qor::test::BusTempFolder(); }
  void SetUp() override {
    // The skip returns before the base class has made a frame, yet TearDown still runs, which is
    // why that one checks m_pFrame.
    if (!peertest::PrivateBus()) GTEST_SKIP() << "the bus started outside the private folder";
    ShellFrameTest::SetUp();
  }
  void TearDown() override {
    if (m_pFrame) ShellFrameTest::TearDown();
  }
};

}  // namespace

TEST_F(CloseAppsTest, NothingRunningEndsAtOnceWithoutAQuestion) {
  std::vector<CLaunchedApp> arrApps;
  ScriptedCloseAppsDlg empty(arrApps, IDC_CLOSE_APPLICATIONS);
  EXPECT_EQ(empty.DoModal(), 0);
  EXPECT_EQ(empty.m_nAsked, 0);

  // Applications that ended before the exit are forgotten without a question.
  peertest::Peer first({"app", "0"}), second({"app", "0"});
  ASSERT_TRUE(first.Ready() && second.Ready());
  arrApps = {AppOf(first), AppOf(second)};
  first.End();
  // Waiting on the record's own handle makes sure the end is visible before pruning; otherwise the
  // count of 1 would depend on timing.
  ASSERT_EQ(::WaitForSingleObject(arrApps[0].hProcess, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(PruneEndedApps(arrApps), 1);
  ASSERT_EQ(arrApps.size(), 1u);
  EXPECT_EQ(arrApps[0].nProcessId, second.Pid());
  second.End();
  // Pruning moved the second application to index 0, so this waits for the second peer.
  ASSERT_EQ(::WaitForSingleObject(arrApps[0].hProcess, 5000), WAIT_OBJECT_0);
  ScriptedCloseAppsDlg ended(arrApps, IDC_CLOSE_APPLICATIONS);
  EXPECT_EQ(ended.DoModal(), 0);
  EXPECT_EQ(ended.m_nAsked, 0);
  EXPECT_TRUE(arrApps.empty());
}

TEST_F(CloseAppsTest, ClosingAppsEndWithinTheLimitAndTheBarAdvancesEachTick) {
  peertest::Peer quick({"app", "100"}), late({"app", "400"});
  ASSERT_TRUE(quick.Ready() && late.Ready());
  std::vector<CLaunchedApp> arrApps = {AppOf(quick), AppOf(late)};
  ScriptedCloseAppsDlg dialog(arrApps, IDC_CLOSE_APPLICATIONS);
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_EQ(dialog.m_nAsked, 1);
  EXPECT_TRUE(arrApps.empty());
  EXPECT_FALSE(quick.Running());
  EXPECT_FALSE(late.Running());
  EXPECT_EQ(peertest::LinesStarting(quick.Log(), "close").size(), 1u);
  EXPECT_EQ(peertest::LinesStarting(late.Log(), "close").size(), 1u);
  // Ticks of 150 ms: the bar moves by 10 on each until the last one ended.
  ASSERT_FALSE(dialog.m_arrPositions.empty());
  // The first entry is 10, the second 20, and so on: no tick is skipped or counted twice.
  for (size_t i = 0; i < dialog.m_arrPositions.size(); i++) EXPECT_EQ(dialog.m_arrPositions[i], int(i + 1) * 10);
}

TEST_F(CloseAppsTest, AppsThatDoNotCloseAreEndedAtTheLimit) {
  // One ignores the request; the other is never asked (no thread id).
  peertest::Peer deaf({"app", "never"}), unasked({"app", "0"});
  ASSERT_TRUE(deaf.Ready() && unasked.Ready());
  std::vector<CLaunchedApp> arrApps = {AppOf(deaf), AppOf(unasked, false)};
  ScriptedCloseAppsDlg dialog(arrApps, IDC_CLOSE_APPLICATIONS);
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_TRUE(arrApps.empty());
  // A killed process may take a moment to be seen as ended, so this polls instead of checking
  // once.
  EXPECT_TRUE(qor::test::WaitFor([&] { return !deaf.Running() && !unasked.Running(); }));
  EXPECT_EQ(peertest::LinesStarting(deaf.Log(), "close").size(), 1u);
  EXPECT_TRUE(peertest::LinesStarting(unasked.Log(), "close").empty());
  // The limit's tick killed them: the bar stands at its end.
  ASSERT_FALSE(dialog.m_arrPositions.empty());
  EXPECT_EQ(dialog.m_arrPositions.back(), 100);
}

TEST_F(CloseAppsTest, AnswersOtherThanClosing) {
  // The first two answers end the dialog by themselves. IDCANCEL as the answer leaves it open, and
  // the posted command then decides the result.
  const struct {
    INT_PTR nAnswer;
    UINT nCommand;  // given once the dialog is open
    int nResult;
    bool bKilled;
  } table[] = {
      {IDC_LEAVE_RUNNING, 0, IDC_LEAVE_RUNNING, false},
      {IDC_CANCEL_CLOSING, 0, IDC_CANCEL_CLOSING, false},
      {IDCANCEL, IDOK, IDOK, true},          // the kill button
      {IDCANCEL, IDCANCEL, IDCANCEL, false},  // closed
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.nAnswer << " then " << row.nCommand);
    peertest::Peer app({"app", "0"});
    ASSERT_TRUE(app.Ready());
    std::vector<CLaunchedApp> arrApps = {AppOf(app)};
    ScriptedCloseAppsDlg dialog(arrApps, row.nAnswer, row.nCommand);
    EXPECT_EQ(dialog.DoModal(), row.nResult);
    // None of these rows sends a close request; even the kill button ends the application without
    // asking it.
    EXPECT_TRUE(peertest::LinesStarting(app.Log(), "close").empty());
    if (row.bKilled) {
      EXPECT_TRUE(arrApps.empty());
      EXPECT_FALSE(app.Running());
    } else {
      ASSERT_EQ(arrApps.size(), 1u);
      EXPECT_TRUE(app.Running());
      DWORD nCode = 0;
      // The call succeeding shows that the dialog left the record's handle open, so the list still
      // owns it.
      EXPECT_TRUE(::GetExitCodeProcess(arrApps[0].hProcess, &nCode));
      EXPECT_EQ(nCode, STILL_ACTIVE);
    }
    // Does nothing after the kill row, whose list is already empty.
    CloseAll(arrApps);
  }
}

TEST_F(CloseAppsTest, QuestionEndsWithTheButtonsOwnId) {
  for (UINT nCommand : {UINT(IDC_CLOSE_APPLICATIONS), UINT(IDC_LEAVE_RUNNING), UINT(IDC_CANCEL_CLOSING), UINT(IDCANCEL)}) {
    SCOPED_TRACE(nCommand);
    ClickedRunningDlg question(nCommand);
    EXPECT_EQ(question.DoModal(), int(nCommand));
    EXPECT_EQ(question.m_strCaption, "Applications Running");
  }
}

TEST_F(CloseAppsTest, ExitIsCancelledOnlyByTheCancelAnswer) {
  peertest::Peer app({"app", "0"});
  ASSERT_TRUE(app.Ready());
  // One record serves both halves of the test, since neither leaving it running nor cancelling
  // removes it from the frame's list.
  m_pFrame->m_launchedApps = {AppOf(app)};
  // Leaving them running goes on with the exit; the record stays.
  m_pFrame->m_pfnCloseApps = [](std::vector<CLaunchedApp>& arrApps) {
    ScriptedCloseAppsDlg dialog(arrApps, IDC_LEAVE_RUNNING);
    return int(dialog.DoModal());
  };
  m_pFrame->SendMessage(WM_CLOSE, 0, 0);
  m_pFrame->SendMessage(WM_COMMAND, ID_APP_EXIT, 0);
  EXPECT_EQ(CMainFrame::GetExitStep(), 2);
  EXPECT_EQ(m_pFrame->m_launchedApps.size(), 1u);
  TakeQueued();
  // The exit step is static and stands at 2 after the first half, so it is reset before the
  // cancelled exit is expected to show 0.
  CMainFrame::ResetExitStep();
  m_pFrame->m_pfnCloseApps = [](std::vector<CLaunchedApp>& arrApps) {
    ScriptedCloseAppsDlg dialog(arrApps, IDC_CANCEL_CLOSING);
    return int(dialog.DoModal());
  };
  m_pFrame->SendMessage(WM_CLOSE, 0, 0);
  m_pFrame->SendMessage(WM_COMMAND, ID_APP_EXIT, 0);
  EXPECT_EQ(CMainFrame::GetExitStep(), 0);
  TakeQueued();
  CloseAll(m_pFrame->m_launchedApps);
}
