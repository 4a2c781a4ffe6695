// Layouts of managed toolbars in the configuration.
#include "RibbonryFixture.h"
#include "TbLayoutText.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace rtest {
namespace {

// Checks how toolbar layouts travel between configuration text and live bars. The first tests call
// the tblayout functions on plain strings and a list of their own; the ManagedLayoutTest ones
// write entries into m_config, build bars from them and look at the result, or save the bars and
// read the entries back. A bar's index links everything: it names the node, gives the control ID
// and is the slot in CTbControl's array. Entries must therefore be stored before BuildMain or
// LoadUsersButtons reads them.
TEST(LayoutText, ItemsParseAsStored) {
  // A number counts only with the comma after it, so "5,1" gives just 5. An empty item ends the
  // list: "5,,7," stops after 5 and ",5," gives nothing. Text that is no number is passed over, so
  // "x,5," still gives 5, while a written 0 is kept.
  const struct {
    const char* text;
    std::vector<int> ids;
  } cases[] = {
      {"5,1,-1,7,", {5, 1, -1, 7}}, {"5,1", {5}}, {",5,", {}}, {"5,,7,", {5}}, {"", {}}, {"x,5,", {5}}, {"0,", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tblayout::ParseItems(c.text), c.ids) << c.text;
  // The last number gets its comma too; without it the parser would drop the 7 when the text is
  // read again.
  EXPECT_EQ(tblayout::FormatItems({5, 1, -1, 7}), "5,1,-1,7,");
}

// Valid indices run from 0 to 223. A larger number, a negative one, a word or an empty tail gives
// -1, which tells the caller that the node belongs to no bar.
TEST(LayoutText, NodeNamesGiveIndicesUpTo223) {
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`5"), 5);
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`223"), 223);
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`224"), -1);
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`Main"), -1);
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`-1"), -1);
  EXPECT_EQ(tblayout::IndexOfNode("System`ToolBar`"), -1);
}

TEST(LayoutText, PerDisplayOverNodeOverDefault) {
  CCfList list;
  // Both nodes hold a Width but only the bar node holds a Scale, so one read shows the override
  // and the fallback together.
  list.SetValue("System`ToolBar`1", "Width", "300", TRUE);
  list.SetValue("System`ToolBar`1`1280x1024", "Width", "420", TRUE);
  list.SetValue("System`ToolBar`1", "Scale", "2.25", TRUE);
  list.SetValue("System`ToolBar`1", "Rect", "1,2,3", TRUE);  // three numbers: unreadable
  // Not a number, yet the bar counts as visible: the layout below has 1.
  list.SetValue("System`ToolBar`1", "Visible", "yes", TRUE);
  list.SetValue("System`ToolBar`1`1280x1024", "DockID", "59419", TRUE);
  tblayout::Layout layout = tblayout::ReadLayout(list, "System`ToolBar`1", "System`ToolBar`1`1280x1024");
  EXPECT_EQ(layout.width, 420);
  EXPECT_FLOAT_EQ(layout.scale, 2.25f) << "the per-display node lacks it: the bar node's";
  EXPECT_EQ(layout.dockId, 59419);
  EXPECT_EQ(CRect(layout.rect), CRect(0, 0, 0, 0));
  EXPECT_EQ(layout.visible, 1);
  EXPECT_FALSE(layout.hasItems);
  // With an empty display node only the bar node is read, so the width falls back from 420 to 300.
  layout = tblayout::ReadLayout(list, "System`ToolBar`1", "");
  EXPECT_EQ(layout.width, 300);
  // A stretch must be a finite number above zero, as the icon size is divided by it. Everything
  // else becomes 1.0.
  for (const char* bad : {"0", "-2", "nan", "inf", "abc"}) {
    list.SetValue("System`ToolBar`1", "Scale", bad, TRUE);
    EXPECT_FLOAT_EQ(tblayout::ReadLayout(list, "System`ToolBar`1", "").scale, 1.0f) << bad;
  }
  list.RemoveAll(TRUE);
}

class ManagedLayoutTest : public ToolbarTest {};

TEST_F(ManagedLayoutTest, ItemsOfAStoredBar) {
  // Unlike the plain parser, the bar also drops numbers that are not among its commands:
  // "5,999,7," leaves 5 and 7. The -1 stays, as it stands for a separator.
  const struct {
    const char* items;  // null: no entry
    std::vector<int> ids;
  } cases[] = {{"5,1", {5}}, {",5,", {}}, {"5,,7,", {5}}, {nullptr, {}}, {"5,999,7,", {5, 7}}, {"5,-1,7,", {5, -1, 7}}};
  for (const auto& c : cases) {
    // Each case starts from an empty configuration, and DeleteBars ends it, so that the next main
    // bar takes slot 0 again and reads the same node.
    m_config.RemoveAll(TRUE);
    if (c.items) m_config.SetValue("System`ToolBar`0", "Items", c.items, TRUE);
    CHostBar* bar = BuildMain();
    EXPECT_EQ(Commands(bar), c.ids) << (c.items ? c.items : "(none)");
    DeleteBars();
  }
}

TEST_F(ManagedLayoutTest, BarWithoutStoredEntriesTakesDefaults) {
  CHostBar* bar = BuildMain();
  EXPECT_FLOAT_EQ(bar->GetStretchValue(), 1.0f);
  // The stored name stays empty here; the menu and the customise page show such a main bar as
  // "Main Toolbar".
  EXPECT_EQ(bar->GetName(), "");
  EXPECT_TRUE(bar->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(bar->GetDlgCtrlID(), ID_TB_FIRST_TOOLBAR);
  EXPECT_TRUE(bar->GetMainToolBarFlag());
  CSize button, image;
  bar->GetSizes(button, image);
  EXPECT_EQ(image, CSize(48, 48));
  // The button is the image plus 7 across and 6 down: 48 + 7 = 55 and 48 + 6 = 54.
  EXPECT_EQ(button, CSize(55, 54));
}

TEST_F(ManagedLayoutTest, ImagesFollowTheCommandsOrder) {
  m_config.SetValue("System`ToolBar`0", "Items", "57665,5,32910,", TRUE);
  CHostBar* bar = BuildMain();
  // Each pair is a command and its image. The image belongs to the command wherever it stands on
  // the bar, so 5 keeps image 0 although it is the second button.
  const std::vector<std::pair<UINT, int>> expected = {{57665, 19}, {5, 0}, {32910, 21}};
  for (size_t i = 0; i < expected.size(); ++i) {
    UINT id = 0, style = 0;
    int image = -1;
    bar->GetButtonInfo(int(i), id, style, image);
    EXPECT_EQ(id, expected[i].first);
    EXPECT_EQ(image, expected[i].second);
  }
}

TEST_F(ManagedLayoutTest, SaveWritesBothNodesInTheirFormats) {
  m_config.SetValue("System`ToolBar`0", "Items", "5,1,-1,7,", TRUE);
  m_config.SetValue("System`ToolBar`0", "Scale", "2.250000", TRUE);
  CHostBar* bar = BuildMain();
  // The docking values are put straight into the dock context, so the saved text can be compared
  // with known numbers without dragging the bar.
  bar->m_pDockContext->m_uMRUDockID = AFX_IDW_DOCKBAR_TOP;
  bar->m_pDockContext->m_rectMRUDockPos = CRect(0, 0, 300, 40);
  bar->m_pDockContext->m_dwMRUFloatStyle = CBRS_ALIGN_TOP;
  bar->m_pDockContext->m_ptMRUFloatPos = CPoint(100, 120);
  bar->m_nMRUWidth = 240;
  ASSERT_TRUE(CTbControl::SaveAll());
  // Numbers are saved in decimal: 59419 is AFX_IDW_DOCKBAR_TOP and 8192 is CBRS_ALIGN_TOP. Scale
  // has six decimals, and Items ends with a comma. The empty name is written too, so the entry
  // exists.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Width", "240"},       {"DockID", "59419"},     {"Rect", "0,0,300,40"},
      {"FloatStyle", "8192"}, {"FloatPos", "100,120"}, {"Scale", "2.250000"},
      {"Name", ""},           {"Items", "5,1,-1,7,"},  {"Visible", "1"}};
  for (const char* node : {"System`ToolBar`0", "System`ToolBar`0`1280x1024"})
    for (const auto& [entry, value] : expected) {
      CCfItem* item = m_config.GetItem(node, entry);
      ASSERT_NE(item, nullptr) << node << " " << entry;
      EXPECT_STREQ(item->GetNode(), node) << "written to the node itself, not found in a parent";
      EXPECT_STREQ(item->GetValue(), value) << node << " " << entry;
    }
}

TEST_F(ManagedLayoutTest, NoSaveWithoutConfigurationOrDisplay) {
  CHostBar* bar = BuildMain();
  // An empty display name leaves no per-display node to write. SaveAll then fails as a whole and
  // does not write the bar node either.
  CTbControl::SetConfig(&m_config, "");
  EXPECT_FALSE(CTbControl::SaveAll());
  EXPECT_EQ(m_config.GetItem("System`ToolBar`0", "Items"), nullptr);
  // With no configuration, saving and loading both report failure instead of reaching through the
  // null pointer.
  CTbControl::SetConfig(nullptr, "1280x1024");
  EXPECT_FALSE(bar->SaveLayout(0));
  EXPECT_FALSE(bar->LoadLayout(0));
}

TEST_F(ManagedLayoutTest, GappedNodesLoadFromTheirOwnNodes) {
  m_config.SetValue("System`ToolBar`0", "Items", "5,", TRUE);
  m_config.SetValue("System`ToolBar`2", "Items", "7,", TRUE);
  m_config.SetValue("System`ToolBar`2", "Name", "Second", TRUE);
  m_config.SetValue("System`ToolBar`5", "Items", "59,64,", TRUE);
  // This node and the next give no index, so they add no bar: the count below stays at 6, from the
  // highest valid index 5.
  m_config.SetValue("System`ToolBar`Other", "Items", "1,", TRUE);
  m_config.SetValue("System`ToolBar`224", "Items", "1,", TRUE);
  // The main bar takes slot 0 before the user bars are loaded into the slots after it.
  BuildMain();
  CStringArray nodes;
  m_config.GetNodeList(kToolBarNode, nodes);
  ASSERT_TRUE(CTbControl::LoadUsersButtons(&m_frame, nodes));
  ASSERT_EQ(CTbControl::GetCount(), 6);
  // A missing node leaves a null slot. Closing the gap would move bar 2 to index 1, and it would
  // then save to another node.
  EXPECT_EQ(CTbControl::GetItem(1), nullptr);
  EXPECT_EQ(CTbControl::GetItem(3), nullptr);
  ASSERT_NE(CTbControl::GetItem(2), nullptr);
  ASSERT_NE(CTbControl::GetItem(5), nullptr);
  EXPECT_EQ(Commands(CTbControl::GetItem(2)), std::vector<int>({7}));
  EXPECT_EQ(CTbControl::GetItem(2)->GetName(), "Second");
  EXPECT_TRUE(CTbControl::GetItem(2)->GetState(CTbControl::STATE_USER));
  EXPECT_EQ(Commands(CTbControl::GetItem(5)), std::vector<int>({59, 64}));
  EXPECT_EQ(CTbControl::GetItem(5)->GetDlgCtrlID(), ID_TB_FIRST_TOOLBAR + 5);
  EXPECT_EQ(CTbControl::GetToolBar(ID_TB_FIRST_TOOLBAR + 5), CTbControl::GetItem(5));
}

TEST_F(ManagedLayoutTest, ConsecutiveNodesLoadInOrder) {
  for (int i = 0; i < 3; ++i) {
    CString node;
    node.Format("System`ToolBar`%d", i);
    // The comma is appended because a number without one would not be read.
    m_config.SetValue(node, "Items", std::to_string(kCommands[size_t(i)]).append(",").c_str(), TRUE);
  }
  BuildMain();
  CStringArray nodes;
  m_config.GetNodeList(kToolBarNode, nodes);
  CTbControl::LoadUsersButtons(&m_frame, nodes);
  // Three, not four: the main bar already stands for node 0 and is not loaded a second time.
  ASSERT_EQ(CTbControl::GetCount(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Commands(CTbControl::GetItem(i)), std::vector<int>({int(kCommands[size_t(i)])}));
}

TEST_F(ManagedLayoutTest, IndexAbove223IsRefused) {
  BuildMain();
  while (CTbControl::GetCount() < 224) CTbControl::m_tbArray.push_back(nullptr);
  auto* bar = new CHostBar;
  // The constructor has already taken slot 224, before there is a window. CreateToolControl then
  // refuses the index, and the caller still owns the bar and deletes it.
  EXPECT_EQ(CTbControl::GetIndex(bar), 224);
  EXPECT_FALSE(CTbControl::CreateToolControl(bar, &m_frame, CBRS_ALIGN_ANY, -1));
  EXPECT_EQ(bar->m_hWnd, nullptr);
  delete bar;
}

TEST_F(ManagedLayoutTest, DeletedBarLeavesItsSlot) {
  BuildMain();
  auto* second = new CHostBar;
  CTbControl::CreateToolControl(second, &m_frame, CBRS_ALIGN_ANY, -1);
  auto* third = new CHostBar;
  CTbControl::CreateToolControl(third, &m_frame, CBRS_ALIGN_ANY, -1);
  CTbControl::m_pLastRightClickToolbar = second;
  delete second;
  EXPECT_EQ(CTbControl::GetCount(), 3);
  // The slot is emptied but not removed, so the third bar keeps index 2 and with it its node and
  // control ID.
  EXPECT_EQ(CTbControl::GetItem(1), nullptr);
  EXPECT_EQ(CTbControl::m_pLastRightClickToolbar, nullptr) << "a destroyed bar never gets the menu's commands";
  auto* fourth = new CHostBar;
  // A new bar goes to the end and does not reuse the free slot 1. Its default name counts from
  // one, so index 3 becomes "Tool Bar 4".
  EXPECT_EQ(CTbControl::GetIndex(fourth), 3);
  EXPECT_EQ(fourth->GetName(), "Tool Bar 4");
}

TEST_F(ManagedLayoutTest, StoredPlaceAndSizeComeBack) {
  m_config.SetValue("System`ToolBar`0", "Items", "5,1,", TRUE);
  m_config.SetValue("System`ToolBar`0", "DockID", "59422", TRUE);  // bottom
  m_config.SetValue("System`ToolBar`0", "Rect", "0,0,200,60", TRUE);
  // Only the scale is stored per display; place and items come from the bar node. The icon is 48 /
  // 2.0 = 24.
  m_config.SetValue("System`ToolBar`0`1280x1024", "Scale", "2.000000", TRUE);
  m_config.SetValue("System`ToolBar`0", "Visible", "1", TRUE);
  CHostBar* bar = BuildMain();
  ASSERT_NE(bar->m_pDockBar, nullptr);
  EXPECT_EQ(bar->m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_BOTTOM);
  EXPECT_FLOAT_EQ(bar->GetStretchValue(), 2.0f);
  CSize button, image;
  bar->GetSizes(button, image);
  EXPECT_EQ(image, CSize(24, 24));
}

// Hostile saved layouts: a stretch far outside the factory's range is held
// within it (0.5 to 3.75 here, as the wheel holds it), and rectangles and
// positions far off every screen are held within the virtual screen before
// the bar is docked there.
TEST_F(ManagedLayoutTest, HostileStoredPlacesAndSizesAreHeldWithinRange) {
  // The icon follows the held stretch, not the stored one: 48 / 0.5 = 96, and 48 / 3.75 = 12.8 is
  // cut to 12. The last case lies within the range and stays as stored.
  const struct {
    const char* scale;
    float stretch;
    int icon;  // 48 / stretch
  } scales[] = {{"1e-39", 0.5f, 96}, {"0.002", 0.5f, 96}, {"999", 3.75f, 12}, {"0.75", 0.75f, 64}};
  for (const auto& c : scales) {
    m_config.RemoveAll(TRUE);
    m_config.SetValue("System`ToolBar`0", "Items", "5,1,", TRUE);
    m_config.SetValue("System`ToolBar`0", "Scale", c.scale, TRUE);
    CHostBar* bar = BuildMain();
    EXPECT_FLOAT_EQ(bar->GetStretchValue(), c.stretch) << c.scale;
    CSize button, image;
    bar->GetSizes(button, image);
    EXPECT_EQ(image, CSize(c.icon, c.icon)) << c.scale;
    DeleteBars();
  }
  const CRect screen(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                     GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN));
  // The first rectangle is wider than a 32-bit int can hold, the second is empty at the far
  // corner, and the third is 47 by 40 but far to the left.
  for (const char* rect : {"-2147483647,-2147483647,2147483647,2147483647", "2147483647,2147483647,2147483647,2147483647",
                           "-2147483647,0,-2147483600,40"}) {
    m_config.RemoveAll(TRUE);
    m_config.SetValue("System`ToolBar`0", "Items", "5,1,", TRUE);
    m_config.SetValue("System`ToolBar`0", "DockID", "59422", TRUE);  // bottom
    m_config.SetValue("System`ToolBar`0", "Rect", rect, TRUE);
    m_config.SetValue("System`ToolBar`0", "FloatPos", "2147483647,-2147483647", TRUE);
    CHostBar* bar = BuildMain();
    ASSERT_NE(bar->m_pDockBar, nullptr) << rect;
    EXPECT_EQ(bar->m_pDockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_BOTTOM) << rect;
    // Right and bottom count as inside, because a window rectangle's BottomRight lies one pixel
    // past its last one.
    auto within = [&](CPoint p) {
      return p.x >= screen.left && p.x <= screen.right && p.y >= screen.top && p.y <= screen.bottom;
    };
    CRect window;
    bar->GetWindowRect(&window);
    EXPECT_TRUE(within(window.TopLeft()) && within(window.BottomRight())) << rect;
    EXPECT_TRUE(within(bar->m_pDockContext->m_ptMRUFloatPos)) << rect;
    DeleteBars();
  }
}

TEST_F(ManagedLayoutTest, RenamingATableBarKeepsTheTable) {
  // The row with command 0 ends the table and makes no button; -1 is a separator, and the third
  // field is the button's text.
  static const TBB_MAP_ENTRY entries[] = {{5, 0, nullptr}, {-1, 0, nullptr}, {7, 0, "Level"}, {0, 0, nullptr}};
  static const TBB_MAP map = {"Shared", entries};
  class CMapBar : public CHostBar {
   public:
    const TBB_MAP* GetToolMap() override { return &map; }
  };
  BuildMain();
  // Both bars return the same static table, so a rename has to stay within one bar: the other one
  // and the table itself keep "Shared".
  auto* a = new CMapBar;
  auto* b = new CMapBar;
  ASSERT_TRUE(CTbControl::CreateToolControl(a, &m_frame, CBRS_ALIGN_ANY, -1));
  ASSERT_TRUE(CTbControl::CreateToolControl(b, &m_frame, CBRS_ALIGN_ANY, -1));
  EXPECT_EQ(Commands(a), std::vector<int>({5, -1, 7})) << "no stored Items: the table's buttons stay";
  EXPECT_EQ(a->GetButtonText(2), "Level");
  a->SetName("Renamed");
  EXPECT_EQ(a->GetName(), "Renamed");
  EXPECT_EQ(b->GetName(), "Shared");
  EXPECT_STREQ(map.pszName, "Shared");
}

}  // namespace
}  // namespace rtest
