// Dragging buttons between managed bars, within a bar and off every bar.
#include "RibbonryFixture.h"

namespace rtest {

// A control embedded in a bar.
class CInfoControl : public CWnd {
  // CtrlInsert is given just the RUNTIME_CLASS, so the class must support dynamic creation.
  DECLARE_DYNCREATE(CInfoControl)
};
IMPLEMENT_DYNCREATE(CInfoControl, CWnd)

namespace {

// Sets up two bars in one frame and drags between them with injected input. The bars differ in
// image size, so a button that changes bars needs its image drawn again.
class ButtonDragTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    m_main = BuildMain();
    SetItems(m_main, {57665, 32772, 5, 7});
    m_second = new CHostBar;
    ASSERT_TRUE(CTbControl::CreateToolControl(m_second, &m_frame, CBRS_ALIGN_ANY, -1));
    // A stretch of 2 gives images of 48 / 2 = 24 pixels, against 48 on the main bar.
    m_second->ChangeToolBarSize(2.0f);
    SetItems(m_second, {59, 64});
    m_frame.RecalcLayout();
    Pump();
    // Buttons can now be dragged without Alt. The flag is static, so tests about Alt have to clear
    // it themselves.
    CToolBarEx::m_CustomizeMode = TRUE;
  }
  // A press at `from`, moves to `to` and the release there.
  void Drag(CPoint from, CPoint to, bool escape = false) {
    qor::ui::InjectMouseMove(from);
    // Presses far apart in time: never a double click.
    qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true, m_clock += 10000);
    // Input goes to the window that holds the capture when it is injected.
    Pump();
    // The halfway point gives the drag a move before it reaches its goal.
    qor::ui::InjectMouseMove(CPoint((from.x + to.x) / 2, (from.y + to.y) / 2));
    qor::ui::InjectMouseMove(to);
    // Escape comes before the release, so the drag is already cancelled when the button goes up.
    if (escape) {
      qor::ui::InjectKey(VK_ESCAPE, true);
      qor::ui::InjectKey(VK_ESCAPE, false);
    }
    qor::ui::InjectMouseButton(to, qor::ui::MouseButton::Left, false);
    Pump();
  }
  // A screen point inside the frame but away from the bars, 200 pixels above the lower edge.
  CPoint Nowhere() {
    CRect client;
    m_frame.GetClientRect(&client);
    m_frame.ClientToScreen(&client);
    return CPoint(client.CenterPoint().x, client.bottom - 200);
  }
  // The images lie side by side, so the bitmap's width over the image size gives their number.
  static int WellImages(CToolBar* bar, int size) {
    BITMAP bm{};
    ::GetObject(bar->m_hbmImageWell, sizeof bm, &bm);
    return bm.bmWidth / size;
  }

  CHostBar* m_main = nullptr;
  CHostBar* m_second = nullptr;
  // Records the message boxes, so tests can count them and compare their texts.
  qor::kernel::MessageBoxScript m_boxes;
  DWORD m_clock = 100000;
};

TEST_F(ButtonDragTest, AltDragToAnotherBarInsertsAtTheLeftHalfWithTheImageRedrawn) {
  CToolBarEx::m_CustomizeMode = FALSE;
  qor::ui::InjectKey(VK_MENU, true);
  // Five pixels left of the centre of item 1 is its left half, so command 5 goes in at index 1,
  // before 64.
  Drag(ButtonCenter(m_main, 2), ButtonCenter(m_second, 1, -5));
  qor::ui::InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 7}));
  EXPECT_EQ(Commands(m_second), std::vector<int>({59, 5, 64}));
  UINT id = 0, style = 0;
  int image = -1;
  m_second->GetButtonInfo(1, id, style, image);
  // The well held images 0 to 22, so the appended one gets index 23.
  EXPECT_EQ(image, 23) << "a new image after the well's 23";
  EXPECT_EQ(WellImages(m_second, 24), 24) << "drawn at the target's 24 pixels";
  EXPECT_FALSE(CToolBarEx::m_bDragging);
  EXPECT_EQ(::GetCapture(), nullptr);
  // A rebuilt image well gives the moved button its command's own image again.
  m_second->ChangeToolBarSize(1.5f);
  m_second->GetButtonInfo(1, id, style, image);
  EXPECT_EQ(image, 0) << "command 5 is the first of the host's commands";

  // Right half of the last button (the page open): appended.
  CToolBarEx::m_CustomizeMode = TRUE;
  // Item 2 of the main bar is now command 7. The right half of the last target button gives -1,
  // which appends it.
  Drag(ButtonCenter(m_main, 2), ButtonCenter(m_second, 2, 8));
  EXPECT_EQ(Commands(m_second), std::vector<int>({59, 5, 64, 7}));
}

TEST_F(ButtonDragTest, WithinABarSeparatorsComeAndGoAndButtonsMove) {
  // Drop index -1 on the last item puts a separator, shown as 0 in the list, at index 3.
  Drag(ButtonCenter(m_main, 3), ButtonCenter(m_main, 3, 10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 0, 7})) << "own right half: separator in front";
  Drag(ButtonCenter(m_main, 4), ButtonCenter(m_main, 4, 10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 0, 7})) << "a separator is already there";
  // Item 4 dropped at index 4 removes the separator in front of it, item 3.
  Drag(ButtonCenter(m_main, 4), ButtonCenter(m_main, 4, -10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7})) << "own left half: separator removed";
  Drag(ButtonCenter(m_main, 0), ButtonCenter(m_main, 0, 10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7})) << "the first button gets none";
  // The copy goes in at 0 and pushes the original from 3 to 4, where it is deleted.
  Drag(ButtonCenter(m_main, 3), ButtonCenter(m_main, 0, -10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({7, 57665, 32772, 5}));
  // Inserted at 2, behind the original, which is then deleted at 0; the button ends up at index 1.
  Drag(ButtonCenter(m_main, 0), ButtonCenter(m_main, 2, -10));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 7, 32772, 5}));
  // Quit stays on its bar throughout, so the removal rules never come into play.
  EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(ButtonDragTest, OffEveryBarRemovesSubjectToTheRules) {
  Drag(ButtonCenter(m_main, 3), Nowhere());
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5}));
  EXPECT_TRUE(m_boxes.Shown().empty());

  Drag(ButtonCenter(m_main, 0), Nowhere());
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5})) << "the only Quit stays";
  ASSERT_EQ(m_boxes.Shown().size(), 1u);
  EXPECT_EQ(m_boxes.Shown()[0].caption, "Unable to Remove Button");
  EXPECT_EQ(
      m_boxes.Shown()[0].text,
      "The Preferences and Quit buttons are considered essential and\nthus may not be removed from the tool bar.");
  EXPECT_TRUE(m_boxes.Shown()[0].type & MB_ICONINFORMATION);

  // The rule also holds for a move to another bar, since EndDrag asks it before DropOnto runs.
  Drag(ButtonCenter(m_main, 1), ButtonCenter(m_second, 0, -5));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5})) << "Preferences cannot move away either";
  EXPECT_EQ(m_boxes.Shown().size(), 2u);

  // With two Quit buttons CountCommand gives 2, so one of them may leave.
  SetItems(m_main, {57665, 5, 57665});
  Drag(ButtonCenter(m_main, 2), Nowhere());
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 5})) << "a second Quit may go";

  // Command 59 is not essential; here the refusal comes from the bar having a single item.
  SetItems(m_second, {59});
  Drag(ButtonCenter(m_second, 0), Nowhere());
  EXPECT_EQ(Commands(m_second), std::vector<int>({59})) << "a bar keeps its only button";
  ASSERT_EQ(m_boxes.Shown().size(), 3u);
  EXPECT_EQ(m_boxes.Shown()[2].caption, "Unable to Remove Button");
}

// A cancelled drag removes nothing, yet the rules are still checked: command 5 passes without a
// box, while the only Quit brings one up.
TEST_F(ButtonDragTest, EscapeCancelsAndStillShowsTheEssentialBox) {
  Drag(ButtonCenter(m_main, 2), Nowhere(), true);
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
  EXPECT_TRUE(m_boxes.Shown().empty());
  Drag(ButtonCenter(m_main, 0), Nowhere(), true);
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
  EXPECT_EQ(m_boxes.Shown().size(), 1u);
  EXPECT_FALSE(CToolBarEx::m_bDragging);
}

TEST_F(ButtonDragTest, OwnerRefusalsLeaveBothBars) {
  // The drag starts, since deletion is allowed, but DropOnto returns when the owner refuses the
  // insertion, before either bar changes.
  m_frame.allowInsert = FALSE;
  Drag(ButtonCenter(m_main, 2), ButtonCenter(m_second, 0, -5));
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
  EXPECT_EQ(Commands(m_second), std::vector<int>({59, 64}));
  // BeginDrag asks about the deletion first, so this refusal stops the drag at the press.
  m_frame.allowDelete = FALSE;
  m_frame.allowInsert = TRUE;
  Drag(ButtonCenter(m_main, 2), ButtonCenter(m_second, 0, -5));
  EXPECT_EQ(Commands(m_second), std::vector<int>({59, 64})) << "the drag never starts";
  EXPECT_FALSE(CToolBarEx::m_bDragging);
}

TEST_F(ButtonDragTest, NoDragWithoutAltOrPage) {
  // With the flag off and Alt up, the press starts no drag, and the release far from the bars
  // removes nothing.
  CToolBarEx::m_CustomizeMode = FALSE;
  Drag(ButtonCenter(m_main, 2), Nowhere());
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
}

TEST_F(ButtonDragTest, AnEmbeddedControlMovesWithItsPlace) {
  CWnd* control = m_main->CtrlInsert(RUNTIME_CLASS(CInfoControl), CRect(0, 0, 100, 30), 32805, 0, WS_BORDER);
  ASSERT_NE(control, nullptr);
  m_main->RecalcLayout();
  Pump();
  EXPECT_TRUE(m_main->IsControl(0));
  // The list leaves out 32805, although the control takes up item 0.
  EXPECT_EQ(m_main->GetButtonsInfo(), "57665,32772,5,7,") << "controls are never stored";
  // Within the bar the control stays alive and follows its place.
  ASSERT_TRUE(m_main->BeginDrag(ButtonCenter(m_main, 0)));
  // Item 3 is command 5 while the control is at 0. Its right half gives index 4, and deleting the
  // original at 0 leaves the control at 3.
  const CPoint within = ButtonCenter(m_main, 3, 10);
  qor::ui::InjectMouseMove(within);
  qor::ui::InjectMouseButton(within, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 32805, 7}));
  ASSERT_TRUE(::IsWindow(control->m_hWnd));
  CRect place, at;
  m_main->GetItemRect(3, &place);
  control->GetWindowRect(&at);
  // The window rectangle is in screen coordinates and the item's in client coordinates, so one
  // must be converted before they are compared.
  m_main->ScreenToClient(&at);
  EXPECT_EQ(at.TopLeft(), place.TopLeft());
  // Onto another bar: the control goes along.
  ASSERT_TRUE(m_main->BeginDrag(ButtonCenter(m_main, 3)));
  const CPoint onto = ButtonCenter(m_second, 0, -5);
  qor::ui::InjectMouseMove(onto);
  qor::ui::InjectMouseButton(onto, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
  EXPECT_EQ(Commands(m_second), std::vector<int>({32805, 59, 64}));
  // The window has a new parent but the same handle, so the control was moved and not created
  // again.
  EXPECT_EQ(::GetParent(control->m_hWnd), m_second->m_hWnd);
  EXPECT_TRUE(m_second->IsControl(0));
  EXPECT_EQ(m_second->GetControl(32805, TRUE)->m_hWnd, control->m_hWnd);
}

}  // namespace
}  // namespace rtest
