/*
 * Tests a frame window with a status bar, two toolbars and a pane by driving it as a user would.
 * The fixture builds a fresh frame for each test; input is injected at screen coordinates, and
 * Pump then dispatches what is queued before the results are read. Layout is judged by comparing
 * window rectangles in the frame's client coordinates. Commands and drawing are judged by the log
 * that the frame's handlers fill. The string and bitmap resources are registered once and shared
 * by all the frames.
 */
#include "framework/Afx.h"
#include "framework/DockBar.h"
#include "framework/DockContext.h"
#include "framework/FrameWnd.h"
#include "framework/StatusBar.h"
#include "framework/ToolBar.h"

#include "kernel/Clock.h"
#include "kernel/StatusText.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The handlers differ by command on purpose: kOpen and kSave have command handlers, kPrint only an
// update handler, and kQuit and kHelp none. The idle test depends on kQuit staying that way.
constexpr UINT kOpen = 101, kSave = 102, kPrint = 103, kQuit = 104, kHelp = 201;
constexpr UINT kIndicatorA = 301, kIndicatorB = 302, kIndicatorC = 303;
constexpr UINT kTopBar = AFX_IDW_TOOLBAR, kSecondBar = AFX_IDW_TOOLBAR + 1;

// Empties the queue without waiting, so it returns once nothing is pending. A timer that is not
// yet due is missed; tests that need one have to wait and pump again.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

HINSTANCE Resources() {
  // The initializer of a function-local static runs once, so later frames reuse the same
  // registered module.
  static HINSTANCE module = [] {
    qor::framework::ModuleResources res;
    res.strings[kIndicatorA] = "  ";
    res.strings[kIndicatorB] = "LOADING";
    res.strings[kIndicatorC] = "CAP";
    // The text before '\n' is the status bar prompt, the text after it the tool tip. No other
    // command here has a string, which the tip test uses for kQuit.
    res.strings[kOpen] = "Open a study\nOpen";
    qor::framework::ResourceImage strip;
    // Four images of 16 pixels make 64, one for each nonzero id in the toolbar below; the 0
    // between kSave and kPrint is a separator and uses no image.
    strip.width = 64;
    strip.height = 15;
    strip.pixels.assign(64 * 15, 0xFF808080u);
    res.bitmaps[500] = strip;
    res.toolbars[500] = {16, 15, {kOpen, kSave, 0, kPrint, kQuit}};
    return qor::framework::RegisterModuleResources("FrameTest", std::move(res));
  }();
  return module;
}

class CTestFrame : public CFrameWnd {
 public:
  // The frame is a member of the fixture, not a heap object of its own, so it must not delete
  // itself when its window is destroyed.
  CTestFrame() { m_bAutoDelete = FALSE; }
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar, m_wndSecond;
  CWnd m_wndPane;
  // Filled by the handlers in the order they run. Tests compare the whole vector, so an extra or
  // misplaced entry fails as well.
  std::vector<std::string> log;
  BOOL printEnabled = FALSE;
  // Id of the button whose default drawing is suppressed; 0 matches none of the button ids.
  UINT customDrawSkip = 0;
  // Off by default so that ordinary paints stay out of the log; otherwise the click test, which
  // expects exactly one entry, would see drawing entries too.
  bool logDrawing = false;

  // The order matters: resources come before the bars that load from them, the frame before its
  // children, and docking is enabled on frame and bars before the bars are docked. A FALSE return
  // stops the test in SetUp.
  BOOL Build() {
    Resources();
    if (!Create(nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(100, 100, 600, 500))) return FALSE;
    // The separator in front makes pane 0 the stretching one, which also shows the command
    // prompts.
    static const UINT indicators[] = {ID_SEPARATOR, kIndicatorA, kIndicatorB};
    if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 3)) return FALSE;
    if (!m_wndToolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_FLYBY, kTopBar) ||
        !m_wndToolBar.LoadToolBar(500))
      return FALSE;
    // This bar is the one the docking tests drag. It is created without CBRS_FLYBY and gets a
    // single button.
    if (!m_wndSecond.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, kSecondBar)) return FALSE;
    static const UINT second[] = {kHelp};
    m_wndSecond.SetButtons(second, 1);
    // The 1 by 1 size is only a placeholder. The pane's id marks it as the window that gets the
    // space left by the bars, which the layout at the end of Build assigns.
    m_wndPane.Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), this, AFX_IDW_PANE_FIRST);
    EnableDocking(CBRS_ALIGN_ANY);
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    m_wndSecond.EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&m_wndToolBar);
    DockControlBar(&m_wndSecond);
    RecalcLayout();
    return TRUE;
  }

 protected:
  void OnOpen() { log.push_back("open"); }
  void OnSave() { log.push_back("save"); }
  void OnUpdatePrint(CCmdUI* pCmdUI) { pCmdUI->Enable(printEnabled); }
  // The result returned at each stage decides which notifications follow. Asking for item drawing
  // and post-paint at the start brings the item stages and the final "post".
  void OnCustomDraw(NMHDR* header, LRESULT* result) {
    auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(header);
    // Leaves the result untouched, so the toolbar draws itself normally.
    if (!logDrawing) return;
    switch (cd->dwDrawStage) {
      case CDDS_PREPAINT:
        log.push_back("pre");
        *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        break;
      case CDDS_ITEMPREPAINT:
        // For a toolbar dwItemSpec is the command id, so kOpen logs "item 101". The skipped button
        // is not asked for a post-paint notification and so logs no "itempost".
        log.push_back("item " + std::to_string(cd->dwItemSpec));
        *result = cd->dwItemSpec == customDrawSkip ? CDRF_SKIPDEFAULT : CDRF_NOTIFYPOSTPAINT;
        break;
      case CDDS_ITEMPOSTPAINT: log.push_back("itempost " + std::to_string(cd->dwItemSpec)); break;
      case CDDS_POSTPAINT: log.push_back("post"); break;
    }
  }
  DECLARE_MESSAGE_MAP()
};

// Custom draw is mapped for the id of the first toolbar only, so painting the second one never
// reaches the log.
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_COMMAND(kOpen, OnOpen)
ON_COMMAND(kSave, OnSave)
ON_UPDATE_COMMAND_UI(kPrint, OnUpdatePrint)
ON_NOTIFY(NM_CUSTOMDRAW, kTopBar, OnCustomDraw)
END_MESSAGE_MAP()

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on a half-built frame.
    ASSERT_TRUE(frame.Build());
    frame.SetFocus();
    Pump();
  }
  // GetWindowRect gives screen coordinates; after the conversion the result can be compared
  // directly with the frame's client rectangle.
  CRect ClientRectOf(CWnd& wnd) {
    CRect r;
    wnd.GetWindowRect(&r);
    frame.ScreenToClient(&r);
    return r;
  }
  CRect ScreenRectOf(CWnd& wnd) {
    CRect r;
    wnd.GetWindowRect(&r);
    return r;
  }
  // A point of the bar beside its buttons, in screen coordinates.
  CPoint Beside(CToolBar& bar) {
    // Measures from the last button: with its right edge at 30, its top at 2 and a height of 22,
    // the point is (34, 13) in the bar. A press there hits the bar itself and starts a drag
    // instead of clicking a button.
    CRect item;
    bar.GetItemRect(bar.GetCount() - 1, &item);
    CPoint pt(item.right + 4, item.top + item.Height() / 2);
    bar.ClientToScreen(&pt);
    return pt;
  }
  // Presses at the start, moves through the path and releases at its last point, so the path must
  // not be empty. The key goes down after the button and comes up only after the Pump, so it still
  // counts as held when the drop is handled.
  void Drag(CPoint from, const std::vector<CPoint>& path, UINT keyDuringDrag = 0) {
    qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true);
    if (keyDuringDrag) qor::ui::InjectKey(keyDuringDrag, true);
    for (const CPoint& p : path) qor::ui::InjectMouseMove(p);
    qor::ui::InjectMouseButton(path.back(), qor::ui::MouseButton::Left, false);
    Pump();
    if (keyDuringDrag) {
      qor::ui::InjectKey(keyDuringDrag, false);
      Pump();
    }
  }

  CTestFrame frame;
};

TEST_F(FrameTest, BarsLineTheClientAreaAndFollowResizing) {
  // One size is wider and lower than the other, so both directions change. No layout call follows:
  // resizing alone has to move the bars.
  for (const CSize size : {CSize(500, 400), CSize(700, 300)}) {
    frame.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    CRect client;
    frame.GetClientRect(&client);
    const CRect status = ClientRectOf(frame.m_wndStatusBar);
    const CRect top = ClientRectOf(*frame.GetControlBar(AFX_IDW_DOCKBAR_TOP));
    const CRect pane = ClientRectOf(frame.m_wndPane);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(status.Width(), client.Width());
    EXPECT_GT(status.Height(), 0);
    EXPECT_EQ(top.top, 0);
    EXPECT_EQ(top.Width(), client.Width());
    // Both toolbars share the top dock bar, one row each.
    EXPECT_GE(top.Height(), ClientRectOf(frame.m_wndToolBar).Height() + ClientRectOf(frame.m_wndSecond).Height());
    // The pane spans the full client width because the empty dock bars at the left and right take
    // no room.
    EXPECT_EQ(pane, CRect(0, top.bottom, client.right, status.top));
  }
  // A hidden bar gives its space back.
  frame.ShowControlBar(&frame.m_wndStatusBar, FALSE, FALSE);
  CRect client;
  frame.GetClientRect(&client);
  // With the status bar gone the pane reaches down to the client edge, again without an explicit
  // layout call or a Pump.
  EXPECT_EQ(ClientRectOf(frame.m_wndPane).bottom, client.bottom);
}

TEST_F(FrameTest, StatusBarPanesStretchAndShowPrompts) {
  CStatusBar& bar = frame.m_wndStatusBar;
  ASSERT_EQ(bar.GetCount(), 3);
  EXPECT_EQ(bar.CommandToIndex(kIndicatorB), 2);
  bar.SetPaneInfo(1, kIndicatorA, SBPS_NORMAL, 120);
  CRect stretch, fixed, last, client;
  bar.GetItemRect(0, &stretch);
  bar.GetItemRect(1, &fixed);
  bar.GetItemRect(2, &last);
  bar.GetClientRect(&client);
  // The item rectangle is a little wider than the 120 asked for; with the tolerance, 124 to 128
  // passes.
  EXPECT_NEAR(fixed.Width(), 126, 2);
  EXPECT_NEAR(last.right, client.right, 2);  // the stretch pane takes what the others leave
  EXPECT_GT(stretch.Width(), fixed.Width());

  EXPECT_TRUE(bar.SetPaneText(2, "ENDING StudyID=7"));
  EXPECT_STREQ(bar.GetPaneText(2), "ENDING StudyID=7");
  // Three panes have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_FALSE(bar.SetPaneText(3, "x"));
  // Fly-by: the prompt of a command goes to the first pane.
  frame.SendMessage(WM_SETMESSAGESTRING, kOpen);
  EXPECT_STREQ(bar.GetPaneText(0), "Open a study");

  // No string is registered for 9999, and an indicator without a string makes the whole call fail.
  static const UINT missing[] = {ID_SEPARATOR, 9999};
  EXPECT_FALSE(bar.SetIndicators(missing, 2));
}

TEST_F(FrameTest, IdleTimeUpdatesButtonStates) {
  CToolBarCtrl& ctrl = frame.m_wndToolBar.GetToolBarCtrl();
  // With automatic disabling on, kQuit goes grey for want of a handler, while kOpen stays enabled
  // through its command handler. With it off, kQuit is left alone, but the update handler of
  // kPrint still disables that button.
  struct Case {
    BOOL autoEnable, printEnabled;
    bool open, print, quit;  // quit has no handler at all
  } cases[] = {{TRUE, FALSE, true, false, false}, {TRUE, TRUE, true, true, false}, {FALSE, FALSE, true, false, true}};
  for (const Case& c : cases) {
    frame.m_bAutoMenuEnable = c.autoEnable;
    frame.printEnabled = c.printEnabled;
    // The button keeps its state between cases. Without this reset the second case would leave
    // kQuit disabled and the third would fail.
    ctrl.EnableButton(kQuit, TRUE);
    CWinThread thread;
    thread.m_pMainWnd = &frame;
    // One idle call is made directly; the thread's message loop never runs.
    thread.OnIdle(0);
    thread.m_pMainWnd = nullptr;
    EXPECT_EQ(bool(ctrl.IsButtonEnabled(kOpen)), c.open);
    EXPECT_EQ(bool(ctrl.IsButtonEnabled(kPrint)), c.print);
    EXPECT_EQ(bool(ctrl.IsButtonEnabled(kQuit)), c.quit);
  }
}

TEST_F(FrameTest, StatusTextsHandedToTheKernelReachTheMainWindow) {
  constexpr UINT kStatusBarText = WM_USER + 35;
  auto take = [](std::vector<std::pair<WPARAM, std::string>>& texts, HWND hWnd) {
    MSG msg;
    while (PeekMessage(&msg, hWnd, kStatusBarText, kStatusBarText, PM_REMOVE)) {
      char* pszText = reinterpret_cast<char*>(msg.lParam);
      texts.emplace_back(msg.wParam, pszText ? pszText : "<none>");
      std::free(pszText);
    }
  };
  std::vector<std::pair<WPARAM, std::string>> texts;
  // No application object with a main window exists yet, so there is nowhere to post to.
  EXPECT_EQ(qor::kernel::PostStatusText(1, "no main window"), FALSE);

  CWinApp app("Status Test App");
  app.m_pMainWnd = &frame;
  // No Pump may come between these posts and take, since it would dispatch the messages to the
  // frame and leave none to collect.
  EXPECT_EQ(qor::kernel::PostStatusText(1, "FETCH Studies ..."), TRUE);
  EXPECT_EQ(qor::kernel::PostStatusText(2, nullptr), TRUE);
  // A worker thread has no main window of its own: the one remembered serves.
  BOOL bFromWorker = FALSE;
  // Joining at once means the result is written before it is read, and fixes the order of the
  // three messages.
  std::thread([&] { bFromWorker = qor::kernel::PostStatusText(2, "from worker"); }).join();
  EXPECT_EQ(bFromWorker, TRUE);
  take(texts, frame.m_hWnd);
  const std::vector<std::pair<WPARAM, std::string>> expected = {
      {1, "FETCH Studies ..."}, {2, "<none>"}, {2, "from worker"}};
  EXPECT_EQ(texts, expected);

  // A hidden status bar takes no text.
  frame.m_wndStatusBar.ShowWindow(SW_HIDE);
  EXPECT_EQ(qor::kernel::PostStatusText(1, "hidden"), FALSE);
  app.m_pMainWnd = nullptr;
}

TEST_F(FrameTest, ClickedButtonRoutesItsCommandToTheFrame) {
  CRect item;
  frame.m_wndToolBar.GetItemRect(frame.m_wndToolBar.CommandToIndex(kSave), &item);
  // Three pixels inside the button's corner. Press and release at the same point make a click.
  CPoint pt(item.left + 3, item.top + 3);
  frame.m_wndToolBar.ClientToScreen(&pt);
  qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(frame.log, std::vector<std::string>{"save"});
  // A disabled button sends nothing.
  frame.m_wndToolBar.GetToolBarCtrl().EnableButton(kSave, FALSE);
  qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, false);
  Pump();
  // Still the single entry from the first click. The point remains valid because disabling a
  // button does not move it.
  EXPECT_EQ(frame.log.size(), 1u);
}

// A bar with tool tips shows, after the hover delay, the part of the command's
// string after '\n'; a button whose command has no tip text shows none.
TEST_F(FrameTest, HoverOverAButtonShowsItsTipText) {
  CToolBar bar;
  // A third bar is needed because the frame's own two are created without CBRS_TOOLTIPS.
  ASSERT_TRUE(bar.Create(&frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS, AFX_IDW_TOOLBAR + 2));
  static const UINT buttons[] = {kOpen, ID_SEPARATOR, kQuit};
  bar.SetButtons(buttons, 3);
  // Gives the new bar its place in the frame; the button positions computed below depend on it.
  frame.RecalcLayout();
  Pump();
  auto center = [&bar](UINT command) {
    CRect item;
    bar.GetItemRect(bar.CommandToIndex(command), &item);
    CPoint pt = item.CenterPoint();
    bar.ClientToScreen(&pt);
    return pt;
  };
  // Polls for up to ten seconds, waking on input or after 50 ms at the latest. It pumps on each
  // turn because the tip's delay runs on messages; a plain sleep would never let it appear. The
  // condition is checked once more at the end, so a success right at the deadline counts.
  auto waitFor = [](auto done) {
    const DWORD deadline = GetTickCount() + 10000;
    while (!done() && GetTickCount() < deadline) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      Pump();
    }
    return done();
  };

  qor::ui::InjectMouseMove(center(kOpen));
  Pump();
  HWND tip = reinterpret_cast<HWND>(bar.SendMessage(TB_GETTOOLTIPS));
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(waitFor([tip] { return IsWindowVisible(tip) != FALSE; }));
  char text[64] = {};
  GetWindowText(tip, text, sizeof text);
  EXPECT_STREQ(text, "Open");

  // The tip goes as soon as the mouse moves to a button without tip text.
  qor::ui::InjectMouseMove(center(kQuit));
  Pump();
  // Checked after a single Pump, without waiting: hiding has no delay.
  EXPECT_FALSE(IsWindowVisible(tip));
  TOOLINFO info{};
  info.cbSize = sizeof info;
  info.hwnd = bar.m_hWnd;
  info.uId = kQuit;
  // Filled beforehand so that an empty result proves the call wrote to the buffer.
  char quitText[64] = "unchanged";
  info.lpszText = quitText;
  EXPECT_EQ(SendMessage(tip, TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_STREQ(quitText, "");
}

TEST_F(FrameTest, CustomDrawNotifiesStagesInOrder) {
  frame.customDrawSkip = kSave;
  frame.logDrawing = true;
  frame.m_wndToolBar.Invalidate();
  // Paints at once, inside the call, so no Pump is needed before the log is read.
  frame.m_wndToolBar.UpdateWindow();
  // kSave (102) has no "itempost" because its drawing was skipped, and the separator between 102
  // and 103 gives no entry.
  const std::vector<std::string> expected = {"pre",          "item 101", "itempost 101", "item 102", "item 103",
                                             "itempost 103", "item 104", "itempost 104", "post"};
  EXPECT_EQ(frame.log, expected);
}

TEST_F(FrameTest, BarFloatsAndDocksBackWhereItWas) {
  CToolBar& bar = frame.m_wndSecond;
  const CRect docked = ClientRectOf(bar);
  const CRect frameRect = ScreenRectOf(frame.m_wndPane);
  const CPoint start = Beside(bar);
  const CPoint middle(frameRect.CenterPoint());

  // Escape cancels a drag: nothing moves.
  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseMove(middle);
  qor::ui::InjectKey(VK_ESCAPE, true);
  qor::ui::InjectKey(VK_ESCAPE, false);
  qor::ui::InjectMouseButton(middle, qor::ui::MouseButton::Left, false);
  Pump();
  // The button was released only after Escape, so this also shows that the late release does not
  // drop the bar.
  EXPECT_FALSE(bar.IsFloating());
  EXPECT_EQ(ClientRectOf(bar), docked);

  // Dropped in the middle of the frame it floats there.
  Drag(start, {CPoint(start.x + 5, start.y + 40), middle});
  // Fatal, because the checks that follow reach into the floating dock bar and its parent.
  ASSERT_TRUE(bar.IsFloating());
  // A floating bar still sits in a dock bar, one with its own id inside a mini frame; that mini
  // frame is the parent checked next.
  EXPECT_EQ(bar.m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_FLOAT);
  EXPECT_TRUE(bar.m_pDockBar->GetParent()->IsWindowVisible());
  // The side it was docked on last, to which the double click below returns it.
  EXPECT_EQ(bar.m_pDockContext->m_uMRUDockID, UINT(AFX_IDW_DOCKBAR_TOP));
  // The top dock bar shrank to the remaining row (and its bottom border line).
  EXPECT_EQ(ClientRectOf(*frame.GetControlBar(AFX_IDW_DOCKBAR_TOP)).bottom,
            ClientRectOf(frame.m_wndToolBar).bottom + 1);

  // A double click docks it again where it was.
  const CPoint floating = Beside(bar);
  qor::ui::InjectMouseButton(floating, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(floating, qor::ui::MouseButton::Left, false);
  qor::ui::InjectMouseButton(floating, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(floating, qor::ui::MouseButton::Left, false);
  Pump();
  ASSERT_FALSE(bar.IsFloating());
  EXPECT_EQ(bar.m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_TOP);
  // The same rectangle as at the start, so the bar regained its row and position and not just its
  // side.
  EXPECT_EQ(ClientRectOf(bar), docked);
  Pump();  // the empty mini frame goes away
  EXPECT_EQ(frame.GetControlBar(AFX_IDW_DOCKBAR_FLOAT), nullptr);
}

TEST_F(FrameTest, DraggedToAnEdgeDocksThereUnlessCtrlIsHeld) {
  CToolBar& bar = frame.m_wndSecond;
  CRect client;
  frame.GetClientRect(&client);
  const CPoint start = Beside(bar);
  // Just above the status bar, where the empty bottom dock bar lies.
  CPoint bottom(client.left + 40, ClientRectOf(frame.m_wndStatusBar).top - 2);
  frame.ClientToScreen(&bottom);

  // The first point pulls the bar down off the top dock bar, the second lies over the bottom one.
  Drag(start, {CPoint(start.x, start.y + 50), bottom});
  ASSERT_FALSE(bar.IsFloating());
  EXPECT_EQ(bar.m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_BOTTOM);
  EXPECT_TRUE(bar.GetBarStyle() & CBRS_ALIGN_BOTTOM);
  // The bottom dock bar sits just above the status bar.
  EXPECT_EQ(ClientRectOf(*frame.GetControlBar(AFX_IDW_DOCKBAR_BOTTOM)).bottom, ClientRectOf(frame.m_wndStatusBar).top);

  // With Ctrl held the bar floats even over a dock bar.
  CPoint top(client.left + 40, 2);
  frame.ClientToScreen(&top);
  // The start is computed again because the bar now lies at the bottom. The target is over the top
  // dock bar, which still holds the first toolbar, so without Ctrl this drop would be a candidate
  // for docking.
  Drag(Beside(bar), {CPoint(top.x, top.y + 30), top}, VK_CONTROL);
  EXPECT_TRUE(bar.IsFloating());
}

}  // namespace
