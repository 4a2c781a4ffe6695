// Dragged series and dropped files on frames: the drop modes, the drop
// results and what the main window and the frame's parent are told.
#include "GLFrameTestSupport.h"

#include "GLImageArray.h"
#include "GLStack.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/ShellDrop.h"

#include <functional>

using displaytest::Str;
using frametest::FrameWorld;

namespace {

// Two frames side by side in an 800 x 400 window, each with two panels of
// 200 x 400; series a and b shown in frame A, c in frame B's left panel.
class TwoFrames {
 public:
  TwoFrames() : m_world(CRect(0, 0, 800, 400)) {
    m_pA = m_world.m_pFrame;
    m_pA->SetWindowPos(nullptr, 0, 0, 400, 400, SWP_NOZORDER);
    m_pB = m_world.AddFrame(CRect(400, 0, 800, 400));
    m_pA->SetLayout(2, 1);
    m_pB->SetLayout(2, 1);
    m_pa = Show(m_pA, 0, FrameWorld::MakeSeries(2));
    m_pb = Show(m_pA, 1, FrameWorld::MakeSeries(2));
    m_pc = Show(m_pB, 0, FrameWorld::MakeSeries(2));
    m_world.Main().m_calls.clear();
    gltest::MessageLog::Get().Take();
  }
  ~TwoFrames() {
    for (CGLFrame* pFrame : {m_pA, m_pB}) pFrame->RemoveSeries(nullptr);
    for (CGLSeries* pSeries : m_held) pSeries->Release();
  }
  CGLSeries* Show(CGLFrame* pFrame, int nPanel, CGLSeries* pSeries) {
    pFrame->SetSeries(pFrame->GetPanel(nPanel), pSeries);
    m_held.push_back(pSeries);
    return pSeries;
  }
  // Panel centres on the screen: frame A's at x 100 and 300, B's at 500 and 700.
  static CPoint Over(int x) { return CPoint(x, 200); }
  static LRESULT Send(CGLFrame* pFrame, UINT nMessage, CPoint cursor, CGLRegion* pRegion) {
    ::SetCursorPos(cursor.x, cursor.y);
    return pFrame->SendMessage(nMessage, 1, reinterpret_cast<LPARAM>(pRegion));
  }
  // Posted notices arrive once the thread's queue is handled.
  std::vector<frametest::MainWindow::Call> DropNotices() {
    gltest::PumpMessages();
    return m_world.Main().Take(WM_USER + 18);
  }

  FrameWorld m_world;
  CGLFrame* m_pA;
  CGLFrame* m_pB;
  CGLSeries* m_pa;
  CGLSeries* m_pb;
  CGLSeries* m_pc;
  std::vector<CGLSeries*> m_held;
};

TEST(GLFrameDropTest, DropModes) {
  TwoFrames t;
  auto* pStackA = new CGLStack;
  auto* pStackB = new CGLStack;
  t.Show(t.m_pA, 1, pStackA);
  pStackA->Attach();
  t.Show(t.m_pB, 1, pStackB);
  pStackB->Attach();
  struct Case {
    const char* name;
    CGLFrame* pTarget;
    int x;
    CGLRegion* pRegion;
    int nDragMode;
    LRESULT nExpected;
  };
  const Case cases[] = {
      {"own panel", t.m_pA, 100, t.m_pa, 1, GL_DROPMODE_REFUSE},
      {"stack on stack, other frame", t.m_pB, 700, pStackA, 0, GL_DROPMODE_STACK},
      {"stack on stack, own frame", t.m_pB, 700, pStackB, 1, GL_DROPMODE_REFUSE},
      {"series on a stack", t.m_pB, 700, t.m_pa, 0, GL_DROPMODE_REFUSE},
      {"other frame", t.m_pB, 500, t.m_pa, 0, GL_DROPMODE_REFUSE},
      {"own frame, dragging", t.m_pA, 300, t.m_pa, 1, GL_DROPMODE_ACCEPT},
      {"beside the panels, dragging", t.m_pA, 900, t.m_pa, 1, GL_DROPMODE_ACCEPT},
  };
  for (const Case& c : cases) {
    c.pTarget->SetDragMode(c.nDragMode);
    EXPECT_EQ(TwoFrames::Send(c.pTarget, WM_USER + 16, TwoFrames::Over(c.x), c.pRegion), c.nExpected) << c.name;
    c.pTarget->SetDragMode(0);
  }
}

TEST(GLFrameDropTest, DropWithinAFrameSwapsThePanels) {
  TwoFrames t;
  CGLPanel* p0 = t.m_pA->GetPanel(0);
  CGLPanel* p1 = t.m_pA->GetPanel(1);
  const CRect glb0 = p0->GetGlbRect();
  const CRect glb1 = p1->GetGlbRect();
  EXPECT_EQ(TwoFrames::Send(t.m_pA, WM_USER + 18, TwoFrames::Over(300), t.m_pa), GL_DROP_NONE);
  EXPECT_EQ(p0->GetSeries(-1), t.m_pa);
  EXPECT_EQ(p1->GetSeries(-1), t.m_pb);
  CRect r0, r1;
  p0->GetWindowRect(&r0);
  p1->GetWindowRect(&r1);
  EXPECT_GEOM(r0, CRect(200, 0, 400, 400));
  EXPECT_GEOM(r1, CRect(0, 0, 200, 400));
  EXPECT_GEOM(p0->GetGlbRect(), glb1);
  EXPECT_GEOM(p1->GetGlbRect(), glb0);
  EXPECT_EQ(t.m_pA->GetOrder(), (std::vector<int>{1, 0}));
  EXPECT_EQ(t.m_pA->GetOrderedPanel(0), p1);
  // The panel under the cursor became current; the main window heard of it
  // and of the drop, the frame's parent was asked to show the desk.
  EXPECT_EQ(t.m_pA->GetPanel(-1), p0);
  const auto commands = t.m_world.Main().Take(WM_USER + 25);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, WPARAM(0x10D0000));
  const auto notices = t.DropNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].lParam, reinterpret_cast<LPARAM>(t.m_pa));
  EXPECT_EQ(FrameWorld::TopMessages(WM_USER + 12).size(), 1u);
}

TEST(GLFrameDropTest, DropOnItsOwnPanelMovesNothing) {
  TwoFrames t;
  EXPECT_EQ(TwoFrames::Send(t.m_pA, WM_USER + 18, TwoFrames::Over(100), t.m_pa), GL_DROP_NONE);
  EXPECT_EQ(t.m_pA->GetSeries(0), t.m_pa);
  EXPECT_EQ(t.m_pA->GetOrder(), (std::vector<int>{0, 1}));
  EXPECT_EQ(t.DropNotices().size(), 1u);
  // Nothing at all, or no series: still answered and told.
  EXPECT_EQ(TwoFrames::Send(t.m_pA, WM_USER + 18, TwoFrames::Over(100), nullptr), GL_DROP_NONE);
  auto* pPlain = new CGLRegion;
  pPlain->Attach();
  EXPECT_EQ(TwoFrames::Send(t.m_pA, WM_USER + 18, TwoFrames::Over(100), pPlain), GL_DROP_NONE);
  EXPECT_EQ(t.DropNotices().size(), 2u);
  EXPECT_EQ(FrameWorld::TopMessages(WM_USER + 12).size(), 1u);
  pPlain->Release();
}

TEST(GLFrameDropTest, DropOnAnotherFrameExchangesOrMovesTheSeries) {
  TwoFrames t;
  // a (frame A, panel 0) onto c (frame B, panel 0): exchanged.
  EXPECT_EQ(TwoFrames::Send(t.m_pB, WM_USER + 18, TwoFrames::Over(500), t.m_pa), GL_DROP_EXCHANGED);
  EXPECT_EQ(t.m_pB->GetSeries(0), t.m_pa);
  EXPECT_EQ(t.m_pA->GetSeries(0), t.m_pc);
  EXPECT_EQ(t.m_pa->GetWindow(), t.m_pB->GetPanel(0));
  // b onto frame B's empty right panel: moved, its panel left empty.
  EXPECT_EQ(TwoFrames::Send(t.m_pB, WM_USER + 18, TwoFrames::Over(700), t.m_pb), GL_DROP_EXCHANGED);
  EXPECT_EQ(t.m_pB->GetSeries(1), t.m_pb);
  EXPECT_EQ(t.m_pA->GetSeries(1), nullptr);
  EXPECT_EQ(t.DropNotices().size(), 2u);
}

// A series that no panel shows: the main window decides by the size it
// leaves the request at.
TEST(GLFrameDropTest, DropFromOutsideAsTheMainWindowDecides) {
  struct Case {
    const char* name;
    std::function<void(WPARAM, CPtrArray*)> answer;
    LRESULT nExpected;
    std::vector<WPARAM> commands;  // drop commands the main window got
  };
  const Case cases[] = {
      {"left at 3", nullptr, GL_DROP_PLACED, {GL_CMD_DROP_REQUEST, GL_CMD_DROP_CONFIRM}},
      {"refused after the question",
       [](WPARAM w, CPtrArray* p) {
         if (w == GL_CMD_DROP_CONFIRM) p->RemoveAt(2);
       },
       GL_DROP_REFUSED,
       {GL_CMD_DROP_REQUEST, GL_CMD_DROP_CONFIRM}},
      {"placed at once",
       [](WPARAM w, CPtrArray* p) {
         if (w == GL_CMD_DROP_REQUEST) p->RemoveAt(2);
       },
       GL_DROP_PLACED,
       {GL_CMD_DROP_REQUEST}},
      {"one more step",
       [](WPARAM w, CPtrArray* p) {
         if (w == GL_CMD_DROP_CONFIRM) p->Add(nullptr);
       },
       GL_DROP_PLACED,
       {GL_CMD_DROP_REQUEST, GL_CMD_DROP_CONFIRM, GL_CMD_DROP_EXTRA}},
  };
  for (const Case& c : cases) {
    TwoFrames t;
    CGLSeries* pOutside = FrameWorld::MakeSeries(2);
    t.m_held.push_back(pOutside);
    t.m_world.Main().m_onDrop = c.answer;
    EXPECT_EQ(TwoFrames::Send(t.m_pB, WM_USER + 18, TwoFrames::Over(700), pOutside), c.nExpected) << c.name;
    std::vector<WPARAM> commands;
    for (const auto& call : t.m_world.Main().Take(WM_USER + 25))
      if (call.nSize >= 0) {
        commands.push_back(call.wParam);
        EXPECT_EQ(call.nMessage, UINT(WM_USER + 25));
      }
    EXPECT_EQ(commands, c.commands) << c.name;
    EXPECT_EQ(t.m_pB->GetSeries(1), c.nExpected == GL_DROP_REFUSED ? nullptr : pOutside) << c.name;
    EXPECT_EQ(t.DropNotices().size(), 1u) << c.name;
    EXPECT_EQ(FrameWorld::TopMessages(WM_USER + 12).size(), c.nExpected == GL_DROP_REFUSED ? 0u : 1u) << c.name;
    t.m_world.Main().m_onDrop = nullptr;
  }
}

// Once the drag icon holds the capture, the pointer moves to the target
// and the button goes up there.
CPoint g_dragTarget;
void CALLBACK ReleaseOverTarget(HWND, UINT, UINT_PTR nID, DWORD) {
  if (!::GetCapture()) return;
  ::KillTimer(nullptr, nID);
  qor::ui::InjectMouseMove(g_dragTarget);
  qor::ui::InjectMouseButton(g_dragTarget, qor::ui::MouseButton::Left, false);
}

TEST(GLFrameDropTest, DragCarriesTheSeriesToTheDropTargetUnderTheCursor) {
  TwoFrames t;
  ::SetCursorPos(100, 200);
  g_dragTarget = TwoFrames::Over(500);
  ::SetTimer(nullptr, 0, 5, ReleaseOverTarget);
  EXPECT_EQ(t.m_pA->Drag(nullptr, t.m_pa), nullptr);
  EXPECT_EQ(t.m_pA->GetDragMode(), 0);
  EXPECT_EQ(t.m_pB->GetSeries(0), t.m_pa);
  EXPECT_EQ(t.m_pA->GetSeries(0), t.m_pc);
  EXPECT_EQ(t.m_pA->Drag(nullptr, nullptr), nullptr);
}

TEST(GLFrameDropTest, ASeriesTakenByTheMainWindowLeavesItsPanel) {
  TwoFrames t;
  t.m_world.Main().m_nDropReply = GL_DROP_EXCHANGED;
  ::SetCursorPos(300, 200);
  g_dragTarget = CPoint(1500, 200);
  ::SetTimer(nullptr, 0, 5, ReleaseOverTarget);
  EXPECT_EQ(t.m_pA->Drag(nullptr, t.m_pb), nullptr);
  EXPECT_EQ(t.m_pA->GetSeries(1), nullptr);
  EXPECT_EQ(t.m_pb->GetWindow(), nullptr);
  const auto notices = t.m_world.Main().Take(WM_USER + 18);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].wParam, WPARAM(1));
}

TEST(GLFrameDropTest, DropOnAnEmptySpotAddsAPanelInTheFreeSpace) {
  FrameWorld world(CRect(0, 0, 600, 400));
  CGLFrame* pFrame = world.m_pFrame;
  pFrame->AddPanel(nullptr, CRect(0, 0, 200, 400));
  CGLSeries* pSeries = FrameWorld::MakeSeries(1);
  EXPECT_EQ(TwoFrames::Send(pFrame, WM_USER + 18, CPoint(400, 200), pSeries), GL_DROP_PLACED);
  ASSERT_EQ(pFrame->GetPanelCount(), 2);
  EXPECT_EQ(pFrame->GetSeries(1), pSeries);
  EXPECT_GEOM(world.PanelRect(1), CRect(201, 0, 600, 400));
  pFrame->RemoveSeries(nullptr);
  pSeries->Release();
}

TEST(GLFrameDropTest, DroppedFilesLoadIntoThePanelAndTheFailuresAreNamed) {
  FrameWorld world(CRect(0, 0, 400, 400));
  CGLFrame* pFrame = world.m_pFrame;
  pFrame->SetLayout(2, 2);
  qor::kernel::MessageBoxScript script;
  // No loader takes either file: both are named, each in a box of its own,
  // whatever the length of the name.
  const std::string strLong = "/nowhere/" + std::string(300, 'x') + ".dcm";
  ASSERT_EQ(qor::ui::InjectFileDrop(POINT{300, 300}, {"/nowhere/first.dcm", strLong}), pFrame->GetSafeHwnd());
  gltest::PumpMessages();
  const auto boxes = script.Shown();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Could not insert file:/nowhere/first.dcm");
  EXPECT_EQ(boxes[1].text, "Could not insert file:" + strLong);
  // The panel under the drop got a series for the files; the main window
  // heard of the selection there.
  EXPECT_NE(pFrame->GetSeries(3), nullptr);
  const auto commands = world.Main().Take(WM_USER + 25);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, WPARAM(0xB0000));
  pFrame->RemoveSeries(nullptr);
}

}  // namespace
