// The flat look: custom-draw stages and embossed disabled buttons.
#include "RibbonryFixture.h"

namespace rtest {
namespace {

// Paints a real toolbar on a docked frame and checks the result in two ways: through the
// custom-draw stages that the frame logs, and by counting pixels of the system colours on the bar.
// SetUp builds the frame, fills the bar and docks it before each test. Repaint clears the log and
// then forces a redraw, so the log holds only what came after the clear. The frame's customAnswer
// decides which stages follow, so a test sets it before calling Repaint.
class FlatPaintTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    ASSERT_TRUE(m_frame.Build());
    FrameEnableDocking(&m_frame, CBRS_ALIGN_ANY);
    ASSERT_TRUE(m_bar.Create(&m_frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR + 5));
    ASSERT_TRUE(m_bar.LoadToolBar(kToolBar));
    static const UINT ids[] = {5, ID_SEPARATOR, 1, 7};
    m_bar.SetButtons(ids, 4);
    m_bar.EnableDocking(CBRS_ALIGN_ANY);
    m_frame.DockControlBar(&m_bar);
    m_frame.RecalcLayout();
    Pump();
  }
  void TearDown() override {
    m_bar.DestroyWindow();
    ToolbarTest::TearDown();
  }
  void Repaint() {
    m_frame.log.clear();
    m_bar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    Pump();
  }
  CToolBarEx m_bar;
};

TEST_F(FlatPaintTest, CustomDrawStagesInOrderWithASkippedItem) {
  EXPECT_TRUE(m_bar.IsFlatLook());
  EXPECT_TRUE(m_bar.IsSeparator(1));
  // skipItem holds a command, not an index: command 1 gets its "item" line but no "itempost". The
  // separator at index 1 gets no line at all.
  m_frame.skipItem = 1;
  Repaint();
  const std::vector<std::string> expected = {"pre", "item 5", "itempost 5", "item 1", "item 7", "itempost 7", "post"};
  EXPECT_EQ(m_frame.log, expected);
  m_frame.customAnswer = 0;
  Repaint();
  EXPECT_EQ(m_frame.log, std::vector<std::string>({"pre"})) << "no item stages unless asked for";
}

TEST_F(FlatPaintTest, DisabledButtonIsEmbossed) {
  m_bar.GetToolBarCtrl().EnableButton(7, FALSE);
  m_frame.customAnswer = CDRF_NOTIFYITEMDRAW;
  Repaint();
  EXPECT_NE(std::find(m_frame.log.begin(), m_frame.log.end(), "item 7 disabled"), m_frame.log.end());
  // Index 3 is command 7, because the separator takes index 1 of {5, separator, 1, 7}.
  CRect rect;
  m_bar.GetItemRect(3, &rect);
  CClientDC dc(&m_bar);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF,
                 light = ::GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF;
  int shadows = 0, lights = 0, others = 0;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) {
      const COLORREF c = dc.GetPixel(x, y) & 0xFFFFFF;
      if (c == shadow) ++shadows;
      else if (c == light) ++lights;
      else if (c != (::GetSysColor(COLOR_BTNFACE) & 0xFFFFFF)) ++others;
    }
  EXPECT_GT(shadows, 100) << "the glyph in the shadow colour";
  EXPECT_GT(lights, 10) << "and its highlight one pixel down and right";
  EXPECT_EQ(others, 0) << "none of the image's own colours";
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

class FlatLookTest : public FlatPaintTest {};

TEST_F(FlatLookTest, PressedButtonShowsTheDitherOnlyAwayFromTheCursor) {
  m_frame.customAnswer = 0;
  m_bar.GetToolBarCtrl().CheckButton(5, TRUE);
  CRect rect;
  m_bar.GetItemRect(0, &rect);
  CRect screen = rect;
  m_bar.ClientToScreen(&screen);
  auto count = [&](COLORREF colour) {
    CClientDC dc(&m_bar);
    int n = 0;
    // The rows stop at half the image height and two pixels are left out at the top and sides, so
    // each count covers the same inner strip of the button.
    for (int y = rect.top + 2; y < rect.top + m_bar.m_sizeImage.cy / 2; ++y)
      for (int x = rect.left + 2; x < rect.right - 2; ++x)
        if ((dc.GetPixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
  };
  const COLORREF pressedBack = ::GetSysColor(COLOR_3DLIGHT), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  ::SetCursorPos(10, 900);
  Repaint();
  // Kept before the cursor moves, as the measure for the second count below.
  const int awayLight = count(light);
  EXPECT_GT(awayLight, 0) << "the dither in the highlight colour";
  ::SetCursorPos(screen.CenterPoint().x, screen.CenterPoint().y);
  Repaint();
  EXPECT_EQ(count(pressedBack), 0) << "under the cursor: the face colour";
  EXPECT_LT(count(light), awayLight) << "and no dither";
}

TEST_F(FlatLookTest, WideSeparatorsArePlacesOfControls) {
  static const UINT ids[] = {5, 1};
  m_bar.SetButtons(ids, 2);
  // For a separator the last argument is its width, not an image: 9 makes it the place of a
  // control, 8 a plain separator.
  m_bar.SetButtonInfo(1, 1, TBBS_SEPARATOR, 9);
  EXPECT_FALSE(m_bar.IsSeparator(1));
  EXPECT_TRUE(m_bar.IsControl(1));
  m_bar.SetButtonInfo(1, 1, TBBS_SEPARATOR, 8);
  EXPECT_TRUE(m_bar.IsSeparator(1));
  EXPECT_FALSE(m_bar.IsControl(1));
  // Index 7 lies beyond the two buttons and gives FALSE.
  EXPECT_FALSE(m_bar.IsSeparator(7));
}

TEST_F(FlatLookTest, EveryNewBarResetsThePreferencesCommand) {
  CToolBarEx::SetConfigDlgCmd(int(kPreferences));
  // The command is static, one value for all bars. It was set to a nonzero value just before, so
  // the 0 below comes from this constructor.
  CToolBarEx other;
  EXPECT_EQ(CToolBarEx::GetConfigDlgCmd(), 0);
  CHostBar host;
  EXPECT_EQ(CToolBarEx::GetConfigDlgCmd(), int(kPreferences)) << "the host's bar sets it again";
}

}  // namespace
}  // namespace rtest
