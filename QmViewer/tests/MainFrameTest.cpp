// The viewer's main window in this process: its window contract and status
// bar, the status texts from senders on any thread, the staged exit, the
// text helpers, the command-line switches and the run's end after a failed
// loader binding.
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmConfigDlg.h"
#include "QmTestSupport.h"
#include "QmViewerApp.h"

#include "ErHandler.h"
#include "GLGlobal.h"
#include "kernel/MessageBox.h"
#include "kernel/Thread.h"
#include "ui/Message.h"
#include "ui/ShellDrop.h"
#include "ui/System.h"
#include "controls/StatusBarControl.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The messages posted to the thread, taken from the queue undispatched
// (paint requests are carried out, as they stay until painted).
std::vector<MSG> TakeQueued() {
  std::vector<MSG> taken;
  MSG msg;
  // The count of 1000 covers painted and taken messages alike, so a window that asks for painting
  // again and again cannot hold the loop; whatever lies beyond it stays queued.
  for (int n = 0; n < 1000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); n++) {
    if (msg.message == WM_PAINT)
      ::DispatchMessage(&msg);
    else
      taken.push_back(msg);
  }
  return taken;
}

// Unlike TakeQueued this carries the messages out, including those posted by the handlers it runs,
// until the queue is empty. A WM_QUIT is removed like the rest and does not end the loop.
void PumpAll() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// A zero lParam means that no control sent the command. Only the low word of wParam is compared,
// so a menu and an accelerator would count alike.
int CountExitCommands(const std::vector<MSG>& queued, HWND hwnd) {
  int n = 0;
  for (const MSG& msg : queued)
    n += msg.hwnd == hwnd && msg.message == WM_COMMAND && LOWORD(msg.wParam) == ID_APP_EXIT && msg.lParam == 0;
  return n;
}

// WM_QUIT belongs to the thread and carries its exit code in wParam, so the code is compared and
// no window.
bool HasQuit(const std::vector<MSG>& queued, WPARAM code) {
  for (const MSG& msg : queued)
    if (msg.message == WM_QUIT && msg.wParam == code) return true;
  return false;
}

// Lower-case digits without a prefix, the form in which handles appear in the window class name.
std::string Hex(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(uintptr_t(handle)));
  return text;
}

// An application whose main window is a created main frame (disc mode, so
// that no inbox is started).
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nDiscMode = 1;
    // The application object is only constructed here, never started, so its thread id is filled
    // in by hand.
    m_app.m_nThreadID = ::GetCurrentThreadId();
    m_pFrame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pFrame->Create());
    m_app.m_pMainWnd = m_pFrame.get();
    // Drops what the creation posted, so that tests counting queued messages begin with an empty
    // queue.
    TakeQueued();
  }
  void TearDown() override {
    // The application only borrows the pointer; it is cleared before the frame is deleted so that
    // nothing reaches a dead window through it.
    m_app.m_pMainWnd = nullptr;
    m_pFrame.reset();
    // The queue belongs to the thread and outlives the fixture: a WM_QUIT left by the staged exit
    // would otherwise reach the next test.
    TakeQueued();
    // The mode is a global, so disc mode would carry over into later tests.
    g_nDiscMode = 2;
  }

  HWND Frame() const { return m_pFrame->m_hWnd; }
  // The text the pane's control shows.
  std::string Pane(int nPane) const {
    // SB_GETTEXT is given no buffer size, so a pane's text must fit into these 256 bytes with its
    // terminator.
    char szText[256] = {};
    ::SendMessage(m_pFrame->m_wndStatusBar.m_hWnd, SB_GETTEXT, WPARAM(nPane), LPARAM(szText));
    return szText;
  }
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(Frame(), msg, wParam, lParam); }

  // Declared before the frame and therefore destroyed after it.
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<CMainFrame> m_pFrame;
};

}  // namespace

TEST_F(MainFrameTest, WindowContractAndStatusBar) {
  char szClass[128] = {};
  ::GetClassName(Frame(), szClass, sizeof(szClass));
  // The instance and the cursor must be the live handles in hex. The field after the cursor may be
  // any hex number, and the whole name has to match, not just a part.
  const std::string strExpected = "VODOVUROZAZ:DISK:" + Hex(m_app.m_hInstance) + ":1000:" +
                                  Hex(CQmConfig::Get()->GetToolCursor(0)) + ":[0-9a-f]+:0";
  EXPECT_TRUE(std::regex_match(szClass, std::regex(strExpected))) << szClass << " against " << strExpected;
  char szCaption[128] = {};
  ::GetWindowText(Frame(), szCaption, sizeof(szCaption));
  EXPECT_STREQ(szCaption, "Kavo Tarsel - Advanced Viewer");
  // The mask keeps the general window styles in the upper 16 bits; the lower 16 are specific to
  // the window class and are left out.
  EXPECT_EQ(DWORD(::GetWindowLong(Frame(), GWL_STYLE)) & 0xFFFF0000u, 0x16CA0000u);
  EXPECT_EQ(CMainFrame::Get(), m_pFrame.get());

  // Over the monitor under the cursor.
  POINT cursor{};
  ::GetCursorPos(&cursor);
  MONITORINFO info{};
  // GetMonitorInfo needs the structure's size filled in before the call.
  info.cbSize = sizeof(info);
  ASSERT_TRUE(::GetMonitorInfo(::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info));
  CRect rectWindow;
  m_pFrame->GetWindowRect(&rectWindow);
  // The frame covers the full monitor rectangle, not the work area beside a task bar.
  EXPECT_EQ(rectWindow, CRect(info.rcMonitor));

  // The status bar, published to the engine, three panes.
  CStatusBar& bar = m_pFrame->m_wndStatusBar;
  EXPECT_EQ(::GetDlgItem(Frame(), 59393), bar.m_hWnd);
  EXPECT_EQ(CGLGlobal::ms_pwndStatusBar, &bar);
  EXPECT_TRUE(CGLGlobal::ms_bIsStatusBarVisible);
  ASSERT_EQ(bar.GetCount(), 3);
  CRect rectClient;
  m_pFrame->GetClientRect(&rectClient);
  int nWidth1 = 0, nWidth2 = 0;
  // The expected widths come from the same helper the frame's panes are held to, so this checks
  // that they follow the real client width; the numbers themselves are checked in MainStatusPanes.
  MainStatusPaneWidths(rectClient.Width(), nWidth1, nWidth2);
  const struct {
    UINT nID, nStyle;
    int nWidth;
  } kPanes[] = {{287, SBPS_STRETCH, 0}, {288, SBPS_NORMAL, nWidth1}, {289, SBPS_NORMAL, nWidth2}};
  for (int i = 0; i < 3; i++) {
    UINT nID = 0, nStyle = 0;
    int nWidth = -1;
    bar.GetPaneInfo(i, nID, nStyle, nWidth);
    EXPECT_EQ(nID, kPanes[i].nID) << i;
    EXPECT_EQ(nStyle, kPanes[i].nStyle) << i;
    EXPECT_EQ(nWidth, kPanes[i].nWidth) << i;
  }
}

TEST(MainStatusPanes, WidthsFollowTheClientWidth) {
  // The rows fit a third of the client width, at most 500, and a quarter, at most 200: 1280 gives
  // 426 and 200 (a quarter would be 320), 600 gives 200 and 150.
  const struct {
    int nClient, nPane1, nPane2;
  } kRows[] = {{1280, 426, 200}, {3000, 500, 200}, {600, 200, 150}, {0, 0, 0}};
  for (const auto& row : kRows) {
    int nPane1 = -1, nPane2 = -1;
    MainStatusPaneWidths(row.nClient, nPane1, nPane2);
    EXPECT_EQ(nPane1, row.nPane1) << row.nClient;
    EXPECT_EQ(nPane2, row.nPane2) << row.nClient;
  }
}

TEST_F(MainFrameTest, StatusTextsFromAnySender) {
  // An address that cannot be read.
  void* pGuard = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pGuard, MAP_FAILED);
  // A text whose end lies in the unreadable page.
  char* pPages = static_cast<char*>(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pPages, MAP_FAILED);
  // Both pages are filled while still writable, and without a zero byte, so no terminator stands
  // before the protected page.
  std::memset(pPages, 'x', 8192);
  ASSERT_EQ(::mprotect(pPages + 4096, 4096, PROT_NONE), 0);

  // The unterminated row starts 96 bytes before the protected page. Its readable part must not be
  // shown either: the pane becomes empty, as for null and for an unreadable address.
  const struct {
    const char* pszName;
    UINT nMessage;
    int nPane;
    const char* pszText;
    const char* pszShown;
  } kRows[] = {
      {"sent text", WM_SETSTATUSTEXT, 0, "OPEN StudyID=1001", "OPEN StudyID=1001"},
      {"sent null", WM_SETSTATUSTEXT, 0, nullptr, ""},
      {"sent unreadable", WM_SETSTATUSTEXT, 1, static_cast<const char*>(pGuard), ""},
      {"sent unterminated", WM_SETSTATUSTEXT, 2, pPages + 4000, ""},
      {"heap text", WM_STATUSBARTEXT, 1, "ENDING StudyID=7", "ENDING StudyID=7"},
      {"heap null", WM_STATUSBARTEXT, 2, nullptr, ""},
  };
  for (const auto& row : kRows) {
    // With a known text in the pane first, an expected empty text proves that the message cleared
    // it.
    Send(WM_SETSTATUSTEXT, WPARAM(row.nPane), LPARAM("before"));
    const char* pszSent = row.pszText;
    // The receiver of WM_STATUSBARTEXT frees the text, so it must get a heap copy of its own.
    // WM_SETSTATUSTEXT leaves the text with the sender, and the literal can go as it is.
    if (row.nMessage == WM_STATUSBARTEXT && row.pszText) pszSent = ::strdup(row.pszText);
    EXPECT_NE(Send(row.nMessage, WPARAM(row.nPane), LPARAM(pszSent)), 0) << row.pszName;
    EXPECT_EQ(Pane(row.nPane), row.pszShown) << row.pszName;
  }

  // A worker's text arrives as a posted heap copy.
  std::thread worker([] { EXPECT_TRUE(CGLGlobal::SetStatusBarText(2, "from the loader")); });
  // This thread dispatches nothing while it waits here, so a text sent synchronously to its window
  // would block both threads. The pane changes only when PumpAll delivers the posted copy.
  worker.join();
  PumpAll();
  EXPECT_EQ(Pane(2), "from the loader");

  // With the status bar gone the copy is still freed (the leak check sees
  // it) and nothing is shown.
  m_pFrame->m_wndStatusBar.DestroyWindow();
  EXPECT_EQ(Send(WM_STATUSBARTEXT, 1, LPARAM(::strdup("lost"))), 0);
  EXPECT_EQ(Send(WM_SETSTATUSTEXT, 1, LPARAM("lost")), 0);

  ::munmap(pGuard, 4096);
  ::munmap(pPages, 8192);
}

TEST_F(MainFrameTest, EngineForgetsTheStatusBarOfADeletedWindow) {
  // The published bar is a member of the frame, so the pointer is valid only as long as the frame
  // lives.
  ASSERT_EQ(CGLGlobal::ms_pwndStatusBar, &m_pFrame->m_wndStatusBar);
  m_pFrame.reset();
  EXPECT_EQ(CGLGlobal::ms_pwndStatusBar, nullptr);
  // Would read the deleted bar without the withdrawal.
  EXPECT_EQ(CGLGlobal::SetStatusBarText(0, "after"), 0);
}

TEST_F(MainFrameTest, StagedExitCountsToQuit) {
  std::vector<std::string> arrTexts;
  // Each call to OnExit does one step and posts the command for the next. TakeQueued removes that
  // command undispatched, so the loop makes the next step itself. Step 3 shows "CLOSING 30%"; step
  // 10 posts WM_QUIT with code 0 in place of another command.
  for (int nStep = 0; nStep <= 10; nStep++) {
    EXPECT_EQ(CMainFrame::GetExitStep(), nStep);
    m_pFrame->OnExit();
    arrTexts.push_back(Pane(0));
    const auto queued = TakeQueued();
    EXPECT_EQ(CountExitCommands(queued, Frame()), nStep < 10 ? 1 : 0) << nStep;
    EXPECT_EQ(HasQuit(queued, 0), nStep == 10) << nStep;
  }
  const std::vector<std::string> kExpected = {"CLOSING 0%",  "CLOSING 10%", "CLOSING 20%", "CLOSING 30%",
                                              "CLOSING 40%", "CLOSING 50%", "CLOSING 60%", "CLOSING 70%",
                                              "CLOSING 80%", "CLOSING 90%", "QUITTING ..."};
  EXPECT_EQ(arrTexts, kExpected);
}

TEST_F(MainFrameTest, CancelledClosingStartsOverAndCloseInsideAStepWaits) {
  std::vector<std::string> arrAsked;
  // With this answer the chain returns to step 0 and posts nothing; IDOK further down lets it go
  // on. The hook captures the variable by reference, so the change takes effect in the second
  // round.
  int nAnswer = 1057;
  m_pFrame->m_pfnCloseApps = [&](std::vector<CLaunchedApp>& arrApps) {
    EXPECT_TRUE(arrApps.empty());
    arrAsked.push_back(Pane(0));
    // A close that a pump inside the step dispatches.
    Send(WM_CLOSE, 0, 0);
    return nAnswer;
  };
  // WM_CLOSE runs the same chain as the Exit command.
  Send(WM_CLOSE, 0, 0);
  EXPECT_EQ(CMainFrame::GetExitStep(), 1);
  // The posted command is taken away here, and the next Send stands in for it to run step 1, where
  // the question is asked.
  EXPECT_EQ(CountExitCommands(TakeQueued(), Frame()), 1);

  Send(WM_COMMAND, ID_APP_EXIT, 0);
  // A single entry shows that the WM_CLOSE sent from inside the hook did not start a step of its
  // own, which would have asked again.
  EXPECT_EQ(arrAsked, std::vector<std::string>{"CLOSING Apps"});
  EXPECT_EQ(CMainFrame::GetExitStep(), 0);
  EXPECT_TRUE(TakeQueued().empty());

  // Started again, the chain goes on past the question.
  nAnswer = IDOK;
  Send(WM_CLOSE, 0, 0);
  Send(WM_COMMAND, ID_APP_EXIT, 0);
  EXPECT_EQ(arrAsked.size(), 2u);
  EXPECT_EQ(CMainFrame::GetExitStep(), 2);
  // One command comes from step 0 and one from step 1, as the queue was not emptied in between;
  // the nested WM_CLOSE adds none.
  EXPECT_EQ(CountExitCommands(TakeQueued(), Frame()), 2);
  EXPECT_EQ(Pane(0), "CLOSING 10%");
}

TEST_F(MainFrameTest, StudyQuestionsWithoutStudies) {
  EXPECT_EQ(Send(WM_ISSTUDYLOADING, 1001, 0), 0);
  // No current study is reported as -1, not 0.
  EXPECT_EQ(m_pFrame->GetCurrentStudyId(), -1);
  EXPECT_EQ(m_pFrame->GetCurrentStudy(), nullptr);
}

TEST_F(MainFrameTest, HelpWithoutFilesIsLogged) {
  qmtest::Scratch scratch;
  const std::string strLog = scratch / "help.log";
  char szPrevious[4096] = {};
  ASSERT_NE(::getcwd(szPrevious, sizeof(szPrevious)), nullptr);
  {
    // The handler gets a copy because strLog is still needed to read the file afterwards.
    std::string strPath = strLog;  // the handler writes the map's name into it
    CErHandler handler("Vondra ZU", strPath.data());
    // The readme is looked for in the current folder, so an empty scratch folder makes it missing
    // and fixes the path expected in the log.
    ASSERT_EQ(::chdir(scratch.Path().c_str()), 0);
    Send(WM_COMMAND, ID_HELP_README, 0);
    ASSERT_EQ(::chdir(szPrevious), 0);
    CErHandler::GetStream().Flush();
  }
  const std::string strText = qmtest::ReadFile(strLog);
  EXPECT_NE(strText.find("ERROR on help file: \r\n" + scratch.Path() + "/readme.txt\r\n"), std::string::npos)
      << strText;
  EXPECT_NE(strText.find("The specified file was not found."), std::string::npos) << strText;
}

TEST(MainFrameText, BuildConfigPath) {
  // Both parts are trimmed and an empty one adds no separator, while the root keeps its blanks.
  // With nothing before it, the first part stands alone ("A") but the second still brings its
  // separator ("`X").
  const struct {
    const char* pszRoot;
    const char* pszPart1;
    const char* pszPart2;
    const char* pszResult;
  } kRows[] = {
      {"Display`Study", "  CT  ", "", "Display`Study`CT"},
      {"Display`Study", "CT", " Head ", "Display`Study`CT`Head"},
      {"Display`Study", "", "Head", "Display`Study`Head"},
      {"", "", "X", "`X"},
      {"", "A", "", "A"},
      {" root ", "", "", " root "},
  };
  for (const auto& row : kRows) {
    // The old content must be replaced, not added to.
    CString strOut = "stale";
    EXPECT_STREQ(BuildConfigPath(strOut, row.pszRoot, row.pszPart1, row.pszPart2, "`"), row.pszResult)
        << row.pszPart1 << "|" << row.pszPart2;
  }
}

TEST(MainFrameText, UniqueNamesCountOnAcrossCalls) {
  // The number grows by 6 with each name: 5, 11, 17. The first value holds only if nothing in the
  // process has asked for a name before this test.
  const char* const kEnds[] = {"0005", "0011", "0017"};
  for (const char* pszEnd : kEnds) {
    const std::string strName = static_cast<const char*>(MakeUniqueName());
    EXPECT_TRUE(std::regex_match(strName, std::regex("[A-Z]{6}[0-9]{4}"))) << strName;
    EXPECT_EQ(strName.substr(6), pszEnd);
  }
}

TEST(ViewerSwitches, DiscModeOnlyAsTheLastThingOnTheLine) {
  // Slash and hyphen both introduce the switch and case does not matter, but it must end the line:
  // "/Tarsel2" and a following "/Other" leave mode 2. The hyphen in "my-disc" must not be mistaken
  // for the start of a switch.
  const struct {
    const char* pszLine;
    int nMode;
  } kRows[] = {
      {"\"/opt/disc/Viewer/Lumiscope\" /Tarsel", 1},
      {"\"/opt/my-disc/Viewer/Lumiscope\" -tarsel", 1},
      {"\"/opt/disc/Viewer/Lumiscope\" /TARSEL", 1},
      {"\"/opt/disc/Viewer/Lumiscope\" /Tarsel /Other", 2},
      {"\"/opt/disc/Viewer/Lumiscope\" /Tarsel2", 2},
      {"\"/opt/disc/Viewer/Lumiscope\"", 2},
      {"", 2},
  };
  for (const auto& row : kRows) {
    // Set anew for each row, so that a mode 1 from the row before cannot pass for a result.
    g_nDiscMode = 2;
    ParseViewerSwitches(row.pszLine);
    EXPECT_EQ(g_nDiscMode, row.nMode) << row.pszLine;
  }
  g_nDiscMode = 2;
}

TEST(ViewerRun, EndsWithMinusOneAfterAFailedLoaderBinding) {
  CQmViewerApp app;
  {
    // The script answers the message box in place of a user, and the missing library must raise
    // exactly one.
    qor::kernel::MessageBoxScript script;
    script.Answer(IDABORT);
    EXPECT_EQ(CQmConfig::Get()->AttachLoader("MissingLoader.so", "CreateDataLoader"), nullptr);
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(app.Run(), -1);
  // An exit after a start that never ran is just as safe.
  EXPECT_EQ(app.ExitInstance(), -1);
}

TEST_F(MainFrameTest, PopupHookCentresDialogsOfTheMainWindow) {
  CPopupPlacementHook hook;
  ASSERT_TRUE(hook.Hook(WH_CALLWNDPROC));
  HWND hOther = ::CreateWindowEx(0, "Static", "other", WS_POPUP | WS_DLGFRAME, 0, 0, 50, 50, Frame(), nullptr,
                                 nullptr, nullptr);
  CRect rectDesktop;
  ::GetWindowRect(::GetDesktopWindow(), &rectDesktop);
  // The top left corner that centres a 200 by 100 window: on a desktop of 1280 by 1024 it is (540,
  // 462).
  const CPoint centre((rectDesktop.left + rectDesktop.right) / 2 - 100, (rectDesktop.top + rectDesktop.bottom) / 2 - 50);
  // Only the first row is moved. Each of the others differs from it in a single condition and must
  // stay where it was created, at (3, 4).
  const struct {
    const char* pszName;
    DWORD nStyle, nExStyle;
    HWND hOwner;
    bool bShownBefore;
    CPoint expected;
  } kRows[] = {
      {"dialog of the main window", WS_POPUP | WS_DLGFRAME, 0, Frame(), false, centre},
      {"tool window", WS_POPUP | WS_DLGFRAME, WS_EX_TOOLWINDOW, Frame(), false, CPoint(3, 4)},
      {"dialog of a dialog", WS_POPUP | WS_DLGFRAME, 0, hOther, false, CPoint(3, 4)},
      {"shown a second time", WS_POPUP | WS_DLGFRAME, 0, Frame(), true, CPoint(3, 4)},
      {"plain popup", WS_POPUP, 0, Frame(), false, CPoint(3, 4)},
  };
  for (const auto& row : kRows) {
    HWND hWnd = ::CreateWindowEx(row.nExStyle, "Static", row.pszName, row.nStyle, 3, 4, 200, 100, row.hOwner,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr) << row.pszName;
    if (row.bShownBefore) {
      // The first showing happens with the hook off, so when the hook is back the window has
      // already been visible.
      hook.Unhook();
      ::ShowWindow(hWnd, SW_SHOW);
      ASSERT_TRUE(hook.Hook(WH_CALLWNDPROC));
    }
    ::ShowWindow(hWnd, SW_SHOW);
    CRect rect;
    ::GetWindowRect(hWnd, &rect);
    EXPECT_EQ(rect.TopLeft(), row.expected) << row.pszName;
    EXPECT_EQ(rect.Size(), CSize(200, 100)) << row.pszName;
    ::DestroyWindow(hWnd);
  }
  ::DestroyWindow(hOther);
  EXPECT_TRUE(hook.Unhook());
  EXPECT_EQ(hook.m_hHook, nullptr);
}

TEST(QmConfigSheet, FitsTheMonitorOnlyWhenWider) {
  // Only a client wider than the monitor is changed: 1000 on 1000 stays, 1001 does not. The sides
  // then lie 20 inside the monitor, and top and bottom move in by a tenth of the client's height,
  // rounded down: 800 gives 80 to 720, 55 gives 5 to 50. The monitor's height plays no part.
  const struct {
    CRect client, monitor, expected;
  } kRows[] = {
      {CRect(0, 0, 1200, 800), CRect(0, 0, 1000, 700), CRect(20, 80, 980, 720)},
      {CRect(0, 0, 1200, 800), CRect(1280, 0, 2304, 768), CRect(1300, 80, 2284, 720)},
      {CRect(0, 0, 600, 400), CRect(0, 0, 1000, 700), CRect(0, 0, 600, 400)},
      {CRect(0, 0, 1000, 400), CRect(0, 0, 1000, 700), CRect(0, 0, 1000, 400)},
      {CRect(0, 0, 1001, 55), CRect(0, 0, 1000, 700), CRect(20, 5, 980, 50)},
  };
  for (const auto& row : kRows)
    EXPECT_EQ(CQmConfigDlg::FitToMonitor(row.client, row.monitor), row.expected)
        << row.client.Width() << " on " << row.monitor.Width();
}

namespace {

// A hook procedure has no parameter for the test's own data, so the list is reached through this
// pointer; while it is null nothing is recorded.
std::vector<std::string>* s_pLoaded = nullptr;

LRESULT CALLBACK RecordLoadedFile(int nCode, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* pRecord = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // This kind of hook sees messages that are sent, not posted. The path is copied at once, so the
  // list does not depend on how long the sender keeps its text.
  if (nCode == 0 && pRecord && pRecord->message == WM_LOADDROPPEDFILE && s_pLoaded)
    s_pLoaded->push_back(reinterpret_cast<const char*>(pRecord->wParam));
  return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

}  // namespace

TEST_F(MainFrameTest, DroppedFilesArePassedOnWholeInDropOrder) {
  std::vector<std::string> arrLoaded;
  s_pLoaded = &arrLoaded;
  HHOOK hHook = ::SetWindowsHookEx(WH_CALLWNDPROC, &RecordLoadedFile, nullptr, ::GetCurrentThreadId());
  ASSERT_NE(hHook, nullptr);
  // The middle path is 410 characters long, beyond the usual MAX_PATH of 260, so a fixed path
  // buffer on the way would show as a shortened name.
  const std::vector<std::string> arrDropped = {"/disc/a.dcm", "/disc/" + std::string(400, 'n') + ".dcm",
                                               "/disc/c.dcm"};
  CRect rect;
  m_pFrame->GetWindowRect(&rect);
  EXPECT_EQ(qor::ui::InjectFileDrop(rect.CenterPoint(), arrDropped), Frame());
  PumpAll();
  ::UnhookWindowsHookEx(hHook);
  // The list is local to the test, so the pointer must not outlast it.
  s_pLoaded = nullptr;
  EXPECT_EQ(arrLoaded, arrDropped);
}
