// The toolbar factory's icon sizes, the mouse wheel, the context menu and cloning.
#include "RibbonryFixture.h"

#include "controls/Menu.h"

namespace rtest {
namespace {

// Drives the toolbar commands as a user would, through the context menu, its command handler and
// the mouse wheel, and checks the bars afterwards. CreateMenu shows its menu on a probe window
// that copies the items into MenuItem records and closes the menu at once, so tests can compare
// whole menus. ToolBarMenuFunctions acts on the static m_pLastRightClickToolbar and, for removal,
// on m_pointLastRightClickPos. Tests that call it directly set these first.
struct MenuItem {
  UINT id;
  std::string text;
  bool grayed, checked;
  bool operator==(const MenuItem&) const = default;
};

// A window that reads the context menu as it opens and closes it again.
class CMenuProbe : public CWnd {
 public:
  std::vector<MenuItem> items;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Sent before the menu appears, with its handle in wParam. The items are read here, while the
    // menu still exists.
    if (message == WM_INITMENUPOPUP) {
      auto menu = reinterpret_cast<HMENU>(wParam);
      items.clear();
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char text[128] = {};
        ::GetMenuString(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        const UINT state = ::GetMenuState(menu, UINT(i), MF_BYPOSITION);
        // A separator has ID 0 and no text, which is how the expected lists write it.
        items.push_back({::GetMenuItemID(menu, i), text, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0});
      }
      ::EndMenu();
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class ToolbarMenuTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    m_main = BuildMain();
    SetItems(m_main, {57665, 32772, 5, 7});
    ASSERT_TRUE(m_probe.CreateEx(0, nullptr, "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  }
  void TearDown() override {
    m_probe.DestroyWindow();
    ToolbarTest::TearDown();
  }
  // CreateMenu returns once the probe has ended the menu, so the items are complete here. With
  // preferences 0 the menu has no "Preferences..." item and starts with "Remove Button".
  std::vector<MenuItem> MenuAt(CPoint point, CTbControl* bar, UINT preferences = kPreferences) {
    CTbControl::CreateMenu(&m_probe, point, bar, preferences);
    return m_probe.items;
  }
  CHostBar* m_main = nullptr;
  CMenuProbe m_probe;
};

TEST_F(ToolbarMenuTest, SizeCommandsMoveTheIconLevel) {
  // The icon size is divided by the stretch, so Larger lowers it by 0.125 and Smaller raises it.
  // Results are held within 0.5 to 3.75: 0.55 - 0.125 = 0.425 becomes 0.5, and 3.7 + 0.125 becomes
  // 3.75.
  const struct {
    float stretch;
    UINT command;
    float expected;
  } cases[] = {
      {1.0f, ID_TB_MAKE_LARGER, 0.875f}, {1.0f, ID_TB_MAKE_SMALLER, 1.125f}, {1.0f, ID_TB_DEFAULT_SIZE, 2.25f},
      {0.55f, ID_TB_MAKE_LARGER, 0.5f},  {3.7f, ID_TB_MAKE_SMALLER, 3.75f},  {0.5f, ID_TB_MAKE_LARGER, 0.5f},
  };
  for (const auto& c : cases) {
    m_main->ChangeToolBarSize(c.stretch);
    CTbControl::m_pLastRightClickToolbar = m_main;
    CTbControl::ToolBarMenuFunctions(c.command);
    EXPECT_NEAR(m_main->GetStretchValue(), c.expected, 1e-5) << c.stretch << " " << c.command;
  }
}

TEST_F(ToolbarMenuTest, WheelWithAltStepsAndClamps) {
  // A full notch of 120 changes the stretch by 0.25, so 240 gives 1.5. Half a notch does nothing,
  // and neither does a full one while m_CustomizeMode is off. Beyond the limits the value is held:
  // 0.6 - 0.5 = 0.1 becomes 0.5.
  const struct {
    float stretch;
    int delta;
    BOOL customise;
    float expected;
  } cases[] = {{1.0f, 120, TRUE, 1.25f}, {1.0f, -120, TRUE, 0.75f}, {1.0f, 240, TRUE, 1.5f}, {3.7f, 120, TRUE, 3.75f},
               {0.6f, -240, TRUE, 0.5f}, {1.0f, 60, TRUE, 1.0f},    {1.0f, 120, FALSE, 1.0f}};
  for (const auto& c : cases) {
    m_main->ChangeToolBarSize(c.stretch);
    CToolBarEx::m_CustomizeMode = c.customise;
    // The delta is the signed high word of wParam, so it goes through short and WORD to keep the
    // sign of -120.
    m_main->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(c.delta))), 0);
    EXPECT_NEAR(m_main->GetStretchValue(), c.expected, 1e-5) << c.stretch << " " << c.delta;
  }
}

TEST_F(ToolbarMenuTest, NoFactoryNoSizing) {
  CTbControl::SetToolBarBuilder(nullptr);
  CTbControl::m_pLastRightClickToolbar = m_main;
  // Without a factory there are no icon sizes to choose from, so the three size commands change
  // nothing, and Clone adds no bar, as the count below shows.
  for (UINT command : {ID_TB_MAKE_LARGER, ID_TB_MAKE_SMALLER, ID_TB_DEFAULT_SIZE, ID_TB_CLONE}) {
    CTbControl::ToolBarMenuFunctions(command);
    EXPECT_FLOAT_EQ(m_main->GetStretchValue(), 1.0f);
  }
  CTbControl::m_pLastRightClickToolbar = m_main;
  CTbControl::ToolBarMenuFunctions(ID_TB_REMOVE_BUTTON);
  EXPECT_EQ(Commands(m_main).size(), 4u);
  EXPECT_EQ(CTbControl::GetCount(), 1);
  // Turned on so that the wheel is not ignored merely because customising is off.
  CToolBarEx::m_CustomizeMode = TRUE;
  m_main->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_FLOAT_EQ(m_main->GetStretchValue(), 1.0f);
  const auto items = MenuAt(ButtonCenter(m_main, 2), m_main);
  for (const auto& item : items)
    if (item.id >= ID_TB_MAKE_LARGER && item.id <= ID_TB_DEFAULT_SIZE) {
      EXPECT_TRUE(item.grayed) << item.text;
    }
}

TEST_F(ToolbarMenuTest, MenuOfABarListsItsItems) {
  auto* second = new CHostBar;
  ASSERT_TRUE(CTbControl::CreateToolControl(second, &m_frame, CBRS_ALIGN_ANY, -1));
  second->SetName("Tools");
  // Hidden, so that its line in the menu has no check mark while the main bar's has one.
  m_frame.ShowControlBar(second, FALSE, FALSE);
  const std::vector<MenuItem> expected = {
      {kPreferences, "Preferences...", false, false},
      {ID_TB_REMOVE_BUTTON, "Remove Button", false, false},
      {ID_TB_MAKE_LARGER, "Make Icons Larger", false, false},
      {ID_TB_MAKE_SMALLER, "Make Icons Smaller", false, false},
      {ID_TB_DEFAULT_SIZE, "Default Icon Size", false, false},
      {ID_TB_CLONE, "Clone This Toolbar", false, false},
      {0, "", false, false},
      {ID_TB_FIRST_TOOLBAR, "Main Toolbar", false, true},
      {ID_TB_FIRST_TOOLBAR + 1, "Tools", false, false},
      {0, "", false, false},
      {ID_TB_QUIT, "Quit Application", false, false},
  };
  EXPECT_EQ(MenuAt(ButtonCenter(m_main, 2), m_main), expected);
  EXPECT_EQ(CTbControl::m_pLastRightClickToolbar, m_main);

  // The customise page grays all but Remove and Quit; at level 15 Larger is grayed.
  CTbControl::m_bRunningCustomizationPageFlag = 1;
  m_main->ChangeToolBarSize(0.5f);
  std::vector<MenuItem> items = MenuAt(ButtonCenter(m_main, 2), m_main);
  for (const auto& item : items) {
    // Separators have ID 0 and are neither open nor gray commands.
    if (item.id == 0) continue;
    const bool open = item.id == ID_TB_REMOVE_BUTTON || item.id == ID_TB_QUIT;
    EXPECT_EQ(item.grayed, !open) << item.text;
  }
  CTbControl::m_bRunningCustomizationPageFlag = 0;
  items = MenuAt(ButtonCenter(m_main, 2), m_main);
  // Items are found by place: 2 is Larger and 3 is Smaller, after Preferences and Remove. Stretch
  // 0.5 is the end of the range, so only Smaller can still move.
  EXPECT_TRUE(items[2].grayed) << "Larger at level 15";
  EXPECT_FALSE(items[3].grayed);

  // A dock bar: no bar items.
  const std::vector<MenuItem> dock = {expected[0], expected[6], expected[7], expected[8], expected[9], expected[10]};
  EXPECT_EQ(MenuAt(CPoint(5, 900), nullptr), dock);
}

TEST_F(ToolbarMenuTest, RemoveIsGrayedOnASeparator) {
  SetItems(m_main, {57665, -1, 5});
  const auto items = MenuAt(ButtonCenter(m_main, 1), m_main, 0);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].id, UINT(ID_TB_REMOVE_BUTTON));
  EXPECT_TRUE(items[0].grayed);
  EXPECT_FALSE(MenuAt(ButtonCenter(m_main, 2), m_main, 0)[0].grayed);
}

TEST_F(ToolbarMenuTest, RemoveButtonFollowsTheDragRules) {
  // Created before the command, so that it records the message box that the refused removal shows.
  qor::kernel::MessageBoxScript boxes;
  CTbControl::m_pLastRightClickToolbar = m_main;
  CTbControl::m_pointLastRightClickPos = ButtonCenter(m_main, 0);  // Quit on the main bar
  CTbControl::ToolBarMenuFunctions(ID_TB_REMOVE_BUTTON);
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 5, 7}));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Unable to Remove Button");
  // Index 2 is command 5, an ordinary button, so it goes without a message.
  CTbControl::m_pointLastRightClickPos = ButtonCenter(m_main, 2);
  CTbControl::ToolBarMenuFunctions(ID_TB_REMOVE_BUTTON);
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 32772, 7}));
}

TEST_F(ToolbarMenuTest, CloningTheMainBarLeavesOutItsFirstButton) {
  // The clone below has only three of these six: 57665, the separator right after it and the 0 are
  // missing, while the inner separator stays.
  SetItems(m_main, {57665, -1, 0, 5, -1, 7});
  m_main->ChangeToolBarSize(2.0f);
  CTbControl::m_pLastRightClickToolbar = m_main;
  CTbControl::m_pointLastRightClickPos = CPoint(300, 300);
  CTbControl::ToolBarMenuFunctions(ID_TB_CLONE);
  ASSERT_EQ(CTbControl::GetCount(), 2);
  CTbControl* clone = CTbControl::GetItem(1);
  EXPECT_EQ(Commands(clone), std::vector<int>({5, -1, 7}));
  // Index 1 counted from one, as for other default names, but spelled "Toolbar".
  EXPECT_EQ(clone->GetName(), "Toolbar 2");
  EXPECT_TRUE(clone->GetState(CTbControl::STATE_USER));
  EXPECT_TRUE(clone->IsFloating());
  EXPECT_FLOAT_EQ(clone->GetStretchValue(), 2.0f);
  UINT id = 0, style = 0;
  int image = -1;
  // Index 2 on the clone, though 7 stood at the end of the main bar; the image goes with the
  // command.
  clone->GetButtonInfo(2, id, style, image);
  EXPECT_EQ(image, 2) << "command 7 keeps its own image";
}

}  // namespace
}  // namespace rtest
