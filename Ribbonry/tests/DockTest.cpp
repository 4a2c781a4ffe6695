// The library's dock bars and the drag tracker that keeps bars at the screen's edges.
#include "RibbonryFixture.h"

namespace rtest {
namespace {

// Runs the docking code against a real frame: dock bars are replaced side by side, the snap
// position is computed, and bars are dragged and resized with injected mouse input. The mouse
// tests queue moves and a release, let the tracking code consume them, and then look at where the
// bar ended up.
class DockingTest : public ToolbarTest {};

TEST_F(DockingTest, FrameEnableDockingReplacesDockBarsKeepingTheirIds) {
  ASSERT_TRUE(m_frame.Build());
  m_frame.EnableDocking(CBRS_ALIGN_ANY);
  FrameEnableDocking(&m_frame, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
  const UINT ids[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT};
  // Filled in the order of ids, so first[0] is the top bar. The second call deletes the left and
  // right bars, so their entries must not be used after it.
  std::vector<CControlBar*> first;
  for (UINT id : ids) {
    CControlBar* bar = m_frame.GetControlBar(id);
    ASSERT_NE(bar, nullptr) << id;
    EXPECT_EQ(UINT(bar->GetDlgCtrlID()), id);
    // Only the two requested sides change; left and right keep the frame's own dock bars.
    const bool replaced = id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_BOTTOM;
    EXPECT_EQ(dynamic_cast<CToolDockBar*>(bar) != nullptr, replaced) << id;
    first.push_back(bar);
  }
  EXPECT_TRUE(m_frame.GetControlBar(AFX_IDW_DOCKBAR_TOP)->m_dwStyle & CBRS_ALIGN_TOP);
  EXPECT_TRUE(m_frame.GetControlBar(AFX_IDW_DOCKBAR_BOTTOM)->m_dwStyle & CBRS_ALIGN_BOTTOM);
  FrameEnableDocking(&m_frame, CBRS_ALIGN_ANY);
  EXPECT_EQ(m_frame.GetControlBar(AFX_IDW_DOCKBAR_TOP), first[0]) << "a library dock bar stays";
  for (UINT id : ids) EXPECT_NE(dynamic_cast<CToolDockBar*>(m_frame.GetControlBar(id)), nullptr) << id;
  // Floating dock bars are left out. An old bar that stayed in the list beside its replacement
  // would push the count above 4.
  size_t dockBars = 0;
  for (CControlBar* bar : m_frame.m_listControlBars)
    if (dynamic_cast<CDockBar*>(bar) && !dynamic_cast<CDockBar*>(bar)->m_bFloating) ++dockBars;
  EXPECT_EQ(dockBars, 4u) << "the old dock bars are gone";
}

TEST_F(DockingTest, SnapKeepsBarsAtTheTopOrBottomEdge) {
  const int screen = ::GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(CToolDockContext::SnapY(10, 40), 1);
  // The rows around the middle fix the boundary: screen / 2 itself belongs to the lower half.
  EXPECT_EQ(CToolDockContext::SnapY(screen / 2 - 1, 40), 1);
  EXPECT_EQ(CToolDockContext::SnapY(screen / 2, 40), screen - 40);
  EXPECT_EQ(CToolDockContext::SnapY(screen - 1, 40), screen - 40);
}

TEST_F(DockingTest, ABarDraggedInTheLowerHalfDocksAtTheBottom) {
  CHostBar* bar = BuildMain();
  SetItems(bar, {57665, 5});
  m_frame.RecalcLayout();
  Pump();
  ASSERT_EQ(bar->m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_TOP);
  EXPECT_NE(dynamic_cast<CToolDockContext*>(bar->m_pDockContext), nullptr);
  CRect window, last;
  bar->GetWindowRect(&window);
  bar->GetItemRect(1, &last);
  bar->ClientToScreen(&last);
  ASSERT_GT(window.right, last.right + 1) << "room beside the buttons to take hold of the bar";
  // One pixel beyond the last button, so the press takes hold of the bar and not of a button.
  const CPoint hold(last.right + 1, window.CenterPoint().y);
  // Three quarters down lies in the lower half, so the tracker snaps to the bottom edge.
  const CPoint lower(600, ::GetSystemMetrics(SM_CYSCREEN) * 3 / 4);
  qor::ui::InjectMouseMove(hold);
  qor::ui::InjectMouseButton(hold, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseMove(CPoint(600, 400));
  qor::ui::InjectMouseMove(lower);
  qor::ui::InjectMouseButton(lower, qor::ui::MouseButton::Left, false);
  Pump();
  ASSERT_NE(bar->m_pDockBar, nullptr);
  EXPECT_EQ(bar->m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_BOTTOM);
  // The context also remembers the side, as the most recently used dock bar.
  EXPECT_EQ(bar->m_pDockContext->m_uMRUDockID, UINT(AFX_IDW_DOCKBAR_BOTTOM));
}

TEST_F(DockingTest, AFloatingBarResizesFromItsFrameBorder) {
  CHostBar* bar = BuildMain();
  auto* user = new CHostBar;
  ASSERT_TRUE(CTbControl::CreateToolControl(user, &m_frame, CBRS_ALIGN_ANY, -1));
  SetItems(user, {5, 1, 7, 53});
  m_frame.FloatControlBar(user, CPoint(300, 300), CBRS_ALIGN_TOP);
  Pump();
  ASSERT_TRUE(user->IsFloating());
  // The floating bar sits in a dock bar, whose parent is the mini frame.
  CWnd* mini = user->m_pDockBar->GetParent();
  ASSERT_TRUE(mini->GetStyle() & WS_THICKFRAME) << "a freely sized bar's frame has a sizing border";
  CRect before;
  user->GetWindowRect(&before);
  // Narrower by two buttons: the bar wraps into two rows.
  const CPoint edge(before.right, before.CenterPoint().y);
  // A button is 48 + 7 = 55 wide, so the edge moves in by 2 * 55 - 10 = 100 pixels.
  const CPoint narrower(before.right - 2 * 55 + 10, edge.y);
  // The move and the release are queued before StartResize, because its loop takes them from the
  // queue and ends with the release.
  qor::ui::InjectMouseMove(narrower);
  qor::ui::InjectMouseButton(narrower, qor::ui::MouseButton::Left, false);
  user->m_pDockContext->StartResize(HTRIGHT, edge);
  Pump();
  CRect after;
  user->GetWindowRect(&after);
  EXPECT_LT(after.Width(), before.Width());
  EXPECT_GT(after.Height(), before.Height());
  // The new width is kept as the most recently used one.
  EXPECT_EQ(user->m_nMRUWidth, after.Width());
  (void)bar;
}

}  // namespace
}  // namespace rtest
