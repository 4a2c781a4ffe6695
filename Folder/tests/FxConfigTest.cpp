// Configuration facade: lookups with subnodes, ancestors and scopes, setup
// mode, typed values that do not parse, Load and its members, the setters
// that write through, the toolbar renumbering and the current configuration.
#include "FxConfig.h"
#include "FxTestSupport.h"

#include "../../Pictora/tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using fxtest::TempDir;
using fxtest::TestConfig;

// The part after the last backtick is the entry and everything before it is the node:
// "System`WS1`RGB`Both" is entry "Both" of node "System`WS1`RGB". The last line keeps setup mode
// off, so a lookup that misses leaves no default behind for the next one to find.
const char kLookupStore[] =
    "System`Entry={plain}\n"
    "System`WS1`Entry={pc}\n"
    "System`RGB`Other={type}\n"
    "System`Both={plainboth}\n"
    "System`WS1`RGB`Both={both}\n"
    "Parent`A={a}\n"
    "Parent`Child`B={b}\n"
    "Win`Size={12,x}\n"
    "Win`Rect={1,,3,zz}\n"
    "Win`Count={abc}\n"
    "Win`Ratio={x}\n"
    "Win`Good={ 42 }\n"
    "Display`Setup`Mode={0}\n";

class FxConfigLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layer has to be in before Init, because the setup mode checked below comes from it;
    // without that entry the mode would be 1.
    ASSERT_EQ(m_config.LoadLayer(m_dir.Write("Polyscope.base", kLookupStore)), 1);
    m_config.Init();
    ASSERT_EQ(m_config.GetSetupMode(), 0);
  }
  TempDir m_dir;
  TestConfig m_config;
};

TEST_F(FxConfigLookupTest, SubnodesAndAncestors) {
  // A lookup starts at the deepest node named and climbs. "A" under Parent, Child and Deeper
  // passes "Parent`Child`Deeper" and "Parent`Child" and is found in "Parent". It does not search
  // downwards: "B" asked of "Parent" alone gives the default, and needs Child as subnode or
  // qualifier. Trailing blanks and case do not matter, and an empty subnode or qualifier counts as
  // none.
  const struct {
    const char* pszNode;
    const char* pszSubnode;
    const char* pszEntry;
    const char* pszQualifier;
    const char* pszExpected;
  } cases[] = {
      {"Parent", "Child", "B", nullptr, "b"},    {"Parent", "Child", "A", nullptr, "a"},
      {"Parent", nullptr, "B", nullptr, "d"},    {"Parent", "Child", "Missing", nullptr, "d"},
      {"Parent  ", nullptr, "A", nullptr, "a"},  {"Parent", nullptr, "B", "Child", "b"},
      {"Parent", "Child", "A", "Deeper", "a"},   {"parent", "CHILD", "b", nullptr, "b"},
      {nullptr, nullptr, nullptr, nullptr, "d"}, {"Parent", "", "A", "", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_config.GetString(c.pszNode, c.pszSubnode, c.pszEntry, "d", c.pszQualifier), CString(c.pszExpected))
        << (c.pszNode ? c.pszNode : "(null)") << " " << (c.pszEntry ? c.pszEntry : "(null)");
  }
  // A null default comes back as an empty string.
  EXPECT_EQ(m_config.GetString("Parent", nullptr, "Missing", nullptr, nullptr), CString(""));
  // GetItem climbs in the same way but has no default, so a miss is null.
  ASSERT_NE(m_config.GetItem("Parent", "Child", "A"), nullptr);
  EXPECT_EQ(m_config.GetItem("Parent", "Child", "A")->GetValue(), CString("a"));
  EXPECT_EQ(m_config.GetItem("Parent", nullptr, "B"), nullptr);
}

TEST_F(FxConfigLookupTest, Scopes) {
  // Scope 0 reads the plain node, 1 adds WS1, 2 adds RGB and 3 adds both. A miss in a scoped node
  // falls back to the plain one: "Both" in scope 1 is not in "System`WS1" and yields "plainboth".
  // Scopes outside 0..3 answer the default even though "System" holds "Entry".
  const struct {
    int nScope;
    const char* pszEntry;
    const char* pszExpected;
  } cases[] = {
      {0, "Entry", "plain"},    {1, "Entry", "pc"}, {2, "Entry", "plain"}, {2, "Other", "type"}, {3, "Both", "both"},
      {1, "Both", "plainboth"}, {0, "Other", "d"},  {4, "Entry", "d"},     {-1, "Entry", "d"},   {1, "Missing", "d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_config.GetStringEx("System", c.pszEntry, "d", c.nScope), CString(c.pszExpected))
        << c.nScope << " " << c.pszEntry;
  EXPECT_EQ(m_config.GetIndexEx("Win", "Good", 3, 1), 42);
  EXPECT_EQ(m_config.GetIndexEx("Win", "Missing", 3, 9), 3);

  // A scoped write goes to the scoped node, which then answers.
  m_config.SetStringEx("Scoped", "E", "x", 3);
  EXPECT_EQ(m_config.GetString("Scoped`WS1`RGB", nullptr, "E", "d", nullptr), CString("x"));
  // The plain node does not see the scoped value, since fallback runs from the scoped node to the
  // plain one and not back.
  EXPECT_EQ(m_config.GetStringEx("Scoped", "E", "d", 0), CString("d"));
  EXPECT_EQ(m_config.GetStringEx("Scoped", "E", "d", 3), CString("x"));
}

TEST_F(FxConfigLookupTest, ValuesThatDoNotParse) {
  // The default stands in for a missing entry, not for a bad value: "abc" reads as 0 although 9
  // was passed. Blanks around a number are accepted.
  EXPECT_EQ(m_config.GetIndex("Win", nullptr, "Count", 9, nullptr), 0);
  EXPECT_EQ(m_config.GetIndex("Win", nullptr, "Good", 9, nullptr), 42);
  EXPECT_EQ(m_config.GetIndex("Win", nullptr, "Missing", 9, nullptr), 9);
  EXPECT_DOUBLE_EQ(m_config.GetNumber("Win", nullptr, "Ratio", 2.5, nullptr), 0.0);
  EXPECT_DOUBLE_EQ(m_config.GetNumber("Win", nullptr, "Missing", 2.5, nullptr), 2.5);
  // Sizes and rectangles take the default field by field, unlike single numbers. "1,,3,zz" keeps 1
  // and 3 and fills the empty and the unreadable field with 20 and 40.
  EXPECT_EQ(m_config.GetSize("Win", nullptr, "Size", CSize(5, 6), nullptr), CSize(12, 6));
  EXPECT_EQ(m_config.GetRect("Win", nullptr, "Rect", CRect(10, 20, 30, 40), nullptr), CRect(1, 20, 3, 40));
  EXPECT_EQ(m_config.GetRect("Win", nullptr, "Missing", CRect(-1, 2, -3, 4), nullptr), CRect(-1, 2, -3, 4));
  EXPECT_EQ(m_config.GetSizeEx("Win", "Size", CSize(5, 6), 2), CSize(12, 6));
  EXPECT_EQ(m_config.GetRectEx("Win", "Rect", CRect(10, 20, 30, 40), 1), CRect(1, 20, 3, 40));
  // Engine callers reach the same lookups through the base.
  CGLConfig& engine = m_config;
  EXPECT_EQ(engine.GetIndex("Win", nullptr, "Good", 9, nullptr), 42);
  // Null modalities are in no list.
  EXPECT_EQ(m_config.GetSeriesAutoSplitMode(nullptr), 0);
  EXPECT_EQ(m_config.GetSeriesAutoScoutMode(nullptr), 1);
  EXPECT_EQ(m_config.GetSeriesScoutMode(nullptr), 0);
}

TEST(FxConfigSetupTest, SetupModeWritesDefaultsUnmarked) {
  TempDir dir;
  TestConfig config;
  config.LoadLayer(dir.Write("Polyscope.base", "System`Entry={plain}\n"));
  config.Init();
  ASSERT_EQ(config.GetSetupMode(), 1);                       // "Display`Setup" "Mode" defaults to 1
  EXPECT_EQ(config.Item("Display`Setup", "Mode"), nullptr);  // read while setup mode was off

  // The subnode is part of the node looked up; the qualifier is looked up
  // below it, and the default goes into both.
  EXPECT_EQ(config.GetIndex("Old", "Sub", "Entry", 4, nullptr), 4);
  EXPECT_EQ(config.Item("Old`Sub", "Entry")->GetValue(), CString("4"));
  // The default was written to "Old`Sub" alone; a subnode leaves the parent node without the
  // entry.
  EXPECT_EQ(config.Item("Old", "Entry"), nullptr);
  EXPECT_EQ(config.GetIndex("New", nullptr, "Entry", 5, "Sub"), 5);
  for (const char* pszNode : {"New", "New`Sub"}) {
    const CCfItem* pItem = config.Item(pszNode, "Entry");
    ASSERT_NE(pItem, nullptr) << pszNode;
    EXPECT_EQ(pItem->GetValue(), CString("5"));
    // Defaults written by a lookup stay unmarked, which keeps them apart from values that were
    // really set.
    EXPECT_FALSE(pItem->IsChanged());
  }
  // In setup mode a scoped miss writes its default to the scoped node and not to the plain one. A
  // scope out of range, like 7 below, writes to the plain node.
  EXPECT_EQ(config.GetStringEx("Scoped", "E", "d", 1), CString("d"));
  ASSERT_NE(config.Item("Scoped`WS1", "E"), nullptr);
  EXPECT_EQ(config.Item("Scoped", "E"), nullptr);
  EXPECT_EQ(config.GetStringEx("Scoped", "F", "d", 7), CString("d"));
  ASSERT_NE(config.Item("Scoped", "F"), nullptr);

  // A lookup without an entry name writes nothing.
  const int nItems = config.GetConfigList()->GetSize();
  EXPECT_EQ(config.GetString("Node", nullptr, nullptr, "d", nullptr), CString("d"));
  EXPECT_EQ(config.GetStringEx("Node", nullptr, "d", 3), CString("d"));
  EXPECT_EQ(config.GetConfigList()->GetSize(), nItems);

  // SetValue marks the item unless the fourth argument is FALSE. That holds in setup mode; the
  // next test shows the same three-argument call without it.
  config.SetValue("Mark", "Three", "v");
  config.SetValue("Mark", "Four", "v", FALSE);
  EXPECT_TRUE(config.Item("Mark", "Three")->IsChanged());
  EXPECT_FALSE(config.Item("Mark", "Four")->IsChanged());
}

TEST(FxConfigSetupTest, WithoutSetupModeNothingIsWritten) {
  TempDir dir;
  TestConfig config;
  config.LoadLayer(dir.Write("Polyscope.base", "Display`Setup`Mode={0}\n"));
  config.Init();
  ASSERT_EQ(config.GetSetupMode(), 0);
  EXPECT_EQ(config.GetIndex("New", "Sub", "Entry", 5, nullptr), 5);
  EXPECT_EQ(config.GetStringEx("Scoped", "E", "d", 1), CString("d"));
  EXPECT_EQ(config.Item("New", "Entry"), nullptr);
  EXPECT_EQ(config.Item("Scoped`WS1", "E"), nullptr);
  config.SetValue("Mark", "Three", "v");
  // The value is stored, but with setup mode off the item stays unmarked. SetGlassFactor and the
  // other setters tested further down do mark their items in that mode.
  EXPECT_FALSE(config.Item("Mark", "Three")->IsChanged());
}

TEST(FxConfigLoadTest, EmptyConfiguration) {
  TestConfig config;
  // These are the values of a new object before Load. They differ from the defaults Load falls
  // back on: the patient limit is 11 here and 20 after loading an empty store.
  EXPECT_EQ(config.GetMaxPatient(), 11);
  EXPECT_EQ(config.GetSendEnabled(), 0);
  EXPECT_EQ(config.GetOverlayMode(), 1);
  EXPECT_EQ(config.GetOverlayRulerMode(), 0);
  EXPECT_EQ(config.GetOverlayRulerOffset(), 0);
  EXPECT_EQ(config.GetPositionSort(), 0);
  EXPECT_EQ(config.GetMemoryFactor(), 140);
  EXPECT_EQ(config.GetAlwaysCreateNew3DSeriesOnSave(), 1);
  EXPECT_EQ(config.GetAutoOpenMode(), 2);

  config.Init();
  config.Load("Polyscope");
  EXPECT_EQ(config.GetMaxPatient(), 20);
  EXPECT_EQ(config.GetSendEnabled(), 1);
  EXPECT_EQ(config.GetOverlayRulerMode(), 1);
  EXPECT_EQ(config.GetOverlayRulerOffset(), 50);
  EXPECT_EQ(config.GetOverlayOrientationMode(), 1);
  EXPECT_EQ(config.GetPositionSort(), 1);
  EXPECT_EQ(config.GetAnnotationPersistAcrossSession(), 1);
  EXPECT_EQ(config.GetOverheadFactor(), 200);
  EXPECT_EQ(config.GetGlassFactor(), 20);
  EXPECT_EQ(config.GetGlassMaxFactor(), 50);
  EXPECT_EQ(config.GetGlassMinFactor(), 10);
  EXPECT_DOUBLE_EQ(config.GetGlassZoomFactor(), 0.0);
  EXPECT_EQ(config.GetShowCrossRefLine(), 2);
  EXPECT_EQ(config.GetIs3dToolEnabled(), 0);
  EXPECT_EQ(config.GetAutoOpenMode(), 2);
  for (const char* pszModality : {"CT", "MR", "US"}) {
    EXPECT_EQ(config.GetSeriesAutoSplitMode(pszModality), 0) << pszModality;
    EXPECT_EQ(config.GetSeriesAutoScoutMode(pszModality), 1) << pszModality;
    EXPECT_EQ(config.GetSeriesScoutMode(pszModality), 0) << pszModality;
  }
  // Setup mode is on without "Display`Setup": the defaults went into the store.
  ASSERT_NE(config.Item("System", "MaxStudy"), nullptr);
  EXPECT_EQ(config.Item("System", "MaxStudy")->GetValue(), CString("20"));
  EXPECT_FALSE(config.Item("System", "MaxStudy")->IsChanged());
}

// Some entries are there to show a conversion or a choice. Overlay mode is 1 in the plain node and
// 0 in the monitor's node, modalities appear in both cases, and switches hold values above 1, such
// as 2 and 5.
const char kFullStore[] =
    "Display`Setup`Mode={0}\n"
    "System`Overlay`Mode={1}\n"
    "System`Overlay`1280x1024`Mode={0}\n"
    "System`Overlay`ScaleOffset={30}\n"
    "System`Overlay`Scale={0}\n"
    "System`Series`AutoNumber={1}\n"
    "System`Series`LiteralMonochrome={1}\n"
    "System`Series`Glass`Factor={20}\n"
    "System`Series`Glass`MaxFactor={60}\n"
    "System`Series`Glass`MinFactor={5}\n"
    "System`Series`Glass`ZoomFactor={2.5}\n"
    "System`Series`AutoSplit`ct`Mode={1}\n"
    "System`Series`AutoSplit`MR`Mode={0}\n"
    "System`Series`AutoScout`CT`Mode={1}\n"
    "System`Series`SuppressScout`us`Mode={2}\n"
    "System`Series`PositionSort={0}\n"
    "System`Annotation`Persist={0}\n"
    "System`MemoryFactor={150}\n"
    "System`MaxStudy={8}\n"
    "System`EnableAutoOpenNextStudy={0}\n"
    "System`DefaultStudyList={4}\n"
    "System`SendEnabled={0}\n"
    "System`EnableCrossReferenceLines={3}\n"
    "System`EnableDicomOverlays={5}\n"
    "System`AlwaysCreateNew3DSeriesOnSave={0}\n"
    "System`WS1`Is3dToolEnabled={1}\n"
    "System`IsNMToolEnabled={1}\n";

class FxConfigFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_config.LoadLayer(m_dir.Write("Polyscope.base", kFullStore)), 1);
    m_config.Init();
    m_config.Load("Polyscope");
  }
  TempDir m_dir;
  // The first and third names must match the "WS1" and "1280x1024" nodes in the store; otherwise
  // the overlay mode would read 1 and the 3D tool entry would not be found.
  TestConfig m_config{"WS1", "RGB", "1280x1024"};
};

TEST_F(FxConfigFullTest, MembersFromTheStore) {
  EXPECT_EQ(m_config.GetOverlayMode(), 0);  // the monitor's node wins
  EXPECT_EQ(m_config.GetOverlayRulerMode(), 0);
  EXPECT_EQ(m_config.GetOverlayRulerOffset(), 30);
  EXPECT_EQ(m_config.GetSeriesAutoNumberMode(), 1);
  EXPECT_EQ(m_config.GetLiteralMonochromeMode(), 1);
  EXPECT_EQ(m_config.GetGlassMaxFactor(), 60);
  EXPECT_EQ(m_config.GetGlassMinFactor(), 5);
  EXPECT_DOUBLE_EQ(m_config.GetGlassZoomFactor(), 2.5);
  EXPECT_EQ(m_config.GetPositionSort(), 0);
  EXPECT_EQ(m_config.GetAnnotationPersistAcrossSession(), 0);
  EXPECT_EQ(m_config.GetMemoryFactor(), 150);
  EXPECT_EQ(m_config.GetMaxPatient(), 8);
  // With EnableAutoOpenNextStudy at 0 the mode is DefaultStudyList, here 4. Switching it on makes
  // the mode 9, as the setter test shows.
  EXPECT_EQ(m_config.GetAutoOpenMode(), 4);
  EXPECT_EQ(m_config.GetSendEnabled(), 0);
  EXPECT_EQ(m_config.GetShowCrossRefLine(), 3);
  // The stored 5 is reduced to 1, while the cross-reference value above keeps its 3.
  EXPECT_EQ(m_config.GetEnableDicomOverlays(), 1);
  EXPECT_EQ(m_config.GetAlwaysCreateNew3DSeriesOnSave(), 0);
  EXPECT_EQ(m_config.GetIs3dToolEnabled(), 1);  // from the computer's node
  EXPECT_EQ(m_config.GetIsNMToolEnabled(), 1);
}

TEST_F(FxConfigFullTest, ModalityLists) {
  // Auto-scout answers the other way round: CT has Mode 1 and gives 0, and a modality not listed
  // gives 1. A Mode of 0, as for MR under AutoSplit, counts like no entry, and the 2 for "us"
  // comes out as 1. Case is ignored on both sides.
  const struct {
    const char* pszModality;
    int nSplit, nAutoScout, nSuppress;
  } cases[] = {{"CT", 1, 0, 0}, {"ct", 1, 0, 0}, {"MR", 0, 1, 0}, {"US", 0, 1, 1}, {"us", 0, 1, 1}, {"NM", 0, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(m_config.GetSeriesAutoSplitMode(c.pszModality), c.nSplit) << c.pszModality;
    EXPECT_EQ(m_config.GetSeriesAutoScoutMode(c.pszModality), c.nAutoScout) << c.pszModality;
    EXPECT_EQ(m_config.GetSeriesScoutMode(c.pszModality), c.nSuppress) << c.pszModality;
  }
}

TEST_F(FxConfigFullTest, ReloadKeepsWhatIsMarkedCurrent) {
  // With both entries gone and setup mode off, the second Load has nothing but its fallbacks for
  // these two members. One falls back on its present value, 4, and the other on a constant, 20 and
  // not the 8 loaded earlier.
  m_config.DeleteLeaf("System", "DefaultStudyList", -1);
  m_config.DeleteLeaf("System", "MaxStudy", -1);
  m_config.Load("Polyscope");
  EXPECT_EQ(m_config.GetAutoOpenMode(), 4);  // the value loaded before
  EXPECT_EQ(m_config.GetMaxPatient(), 20);   // the fixed default
}

TEST_F(FxConfigFullTest, SettersWriteThrough) {
  ASSERT_EQ(m_config.GetGlassFactor(), 20);
  // A step of one is dropped completely: member, stored text and mark all stay as they were. The
  // step from 20 to 25 is taken, and 24 is then measured against 25 and dropped again.
  m_config.SetGlassFactor(21);
  EXPECT_EQ(m_config.GetGlassFactor(), 20);
  EXPECT_EQ(m_config.Item("System`Series`Glass", "Factor")->GetValue(), CString("20"));
  EXPECT_FALSE(m_config.Item("System`Series`Glass", "Factor")->IsChanged());
  m_config.SetGlassFactor(25);
  EXPECT_EQ(m_config.GetGlassFactor(), 25);
  EXPECT_EQ(m_config.Item("System`Series`Glass", "Factor")->GetValue(), CString("25"));
  EXPECT_TRUE(m_config.Item("System`Series`Glass", "Factor")->IsChanged());
  m_config.SetGlassFactor(24);
  EXPECT_EQ(m_config.GetGlassFactor(), 25);

  m_config.SetGlassZoomFactor(1.5);
  EXPECT_DOUBLE_EQ(m_config.GetGlassZoomFactor(), 1.5);
  // Numbers are stored as text with six decimals, so a comparison with "1.5" would fail.
  EXPECT_EQ(m_config.Item("System`Series`Glass", "ZoomFactor")->GetValue(), CString("1.500000"));
  EXPECT_TRUE(m_config.Item("System`Series`Glass", "ZoomFactor")->IsChanged());

  m_config.SetShowCrossRefLine(1);
  EXPECT_EQ(m_config.GetShowCrossRefLine(), 1);
  EXPECT_EQ(m_config.Item("System", "EnableCrossReferenceLines")->GetValue(), CString("1"));
  EXPECT_TRUE(m_config.Item("System", "EnableCrossReferenceLines")->IsChanged());

  EXPECT_EQ(m_config.SetEnableAutoOpenNextStudy(1), 1);
  EXPECT_EQ(m_config.GetEnableAutoOpenNextStudy(), 1);
  // The setter also updates the open mode, from 4 to 9, without another Load.
  EXPECT_EQ(m_config.GetAutoOpenMode(), 9);
  EXPECT_TRUE(m_config.Item("System", "EnableAutoOpenNextStudy")->IsChanged());

  m_config.SetOverlayMode(1);  // the member only
  EXPECT_EQ(m_config.GetOverlayMode(), 1);
  EXPECT_EQ(m_config.Item("System`Overlay`1280x1024", "Mode")->GetValue(), CString("0"));
}

// Toolbars given as (index, item count); item i of toolbar c holds "c:i" and
// every second one lies in the toolbar's per-display node.
std::string ToolBarStore(std::initializer_list<std::pair<int, int>> bars) {
  // Both entries must survive a renumbering untouched. "Count" sits in the toolbar node itself and
  // has no index, and "ToolBarX" merely begins with the same letters.
  std::string strText = "System`ToolBar`Count={3}\nSystem`ToolBarX`0`Name={other}\n";
  for (const auto& [nBar, nItems] : bars) {
    for (int i = 0; i < nItems; i++) {
      // Item 1 of toolbar 3 becomes "System`ToolBar`3`1280x1024`E1={3:1}" and item 0
      // "System`ToolBar`3`E0={3:0}". The value keeps the original index after the node has been
      // renamed.
      const std::string strNode =
          "System`ToolBar`" + std::to_string(nBar) + (i % 2 ? "`1280x1024" : "") + "`E" + std::to_string(i);
      strText += strNode + "={" + std::to_string(nBar) + ":" + std::to_string(i) + "}\n";
    }
  }
  return strText;
}

// For each toolbar node index, the toolbars its items came from and how many.
std::map<int, std::map<int, int>> ItemsByToolBar(TestConfig& config) {
  std::map<int, std::map<int, int>> byBar;
  CCfList* pList = config.GetConfigList();
  for (int i = 0; i < pList->GetSize(); i++) {
    const CCfItem* pItem = pList->GetAt(i);
    const std::string strNode = pItem->GetNode().str();
    // The prefix is 15 characters long, so the toolbar's index is the character at 15. Its closing
    // backtick shuts out "ToolBarX", and the node of "Count" lacks that backtick. Reading a single
    // character limits this helper to indexes 0 to 9.
    if (strNode.rfind("System`ToolBar`", 0) != 0 || strNode.size() < 16) continue;
    const int nBar = strNode[15] - '0';
    // std::stoi stops at the colon, so "3:1" counts for toolbar 3. A value that does not start
    // with a number would throw.
    byBar[nBar][std::stoi(pItem->GetValue().str())]++;
  }
  return byBar;
}

TEST(FxConfigToolBarTest, EqualToolBarsFollowEachOther) {
  TempDir dir;
  TestConfig config;
  config.LoadLayer(dir.Write("Polyscope.user", ToolBarStore({{0, 2}, {3, 2}, {7, 2}})), 2);
  CStringArray arrNodes;
  // Asking for the node list closes the gaps as well: toolbars 0, 3 and 7 come back as 0, 1 and 2,
  // in their old order.
  ASSERT_EQ(config.GetNodeList("System`ToolBar", "ignored", arrNodes), 3);
  EXPECT_EQ(arrNodes[0], CString("System`ToolBar`0"));
  EXPECT_EQ(arrNodes[1], CString("System`ToolBar`1"));
  EXPECT_EQ(arrNodes[2], CString("System`ToolBar`2"));
  EXPECT_EQ(config.GetString("System`ToolBar`1", nullptr, "E0", "", nullptr), CString("3:0"));
  EXPECT_EQ(config.GetString("System`ToolBar`2`1280x1024", nullptr, "E1", "", nullptr), CString("7:1"));
  // Items that moved are marked as changed, including those in a per-display node. Toolbar 0 kept
  // its place and stays unmarked.
  EXPECT_TRUE(config.Item("System`ToolBar`2`1280x1024", "E1")->IsChanged());
  EXPECT_FALSE(config.Item("System`ToolBar`0", "E0")->IsChanged());
  EXPECT_EQ(config.Item("System`ToolBar`3", "E0"), nullptr);
  EXPECT_EQ(config.GetString("System`ToolBar", nullptr, "Count", "", nullptr), CString("3"));
  EXPECT_EQ(config.GetString("System`ToolBarX`0", nullptr, "Name", "", nullptr), CString("other"));
}

TEST(FxConfigToolBarTest, EveryItemStaysWithItsToolBar) {
  // The outer key is the node index after renumbering; the inner pair is the original toolbar and
  // its item count. {1, {{4, 5}}} means that node 1 holds all five items of toolbar 4. Items mixed
  // between toolbars would show up as a second inner key or a wrong count.
  const struct {
    std::string strStore;
    std::map<int, std::map<int, int>> expected;
  } cases[] = {
      {ToolBarStore({{0, 2}, {4, 5}, {9, 1}}), {{0, {{0, 2}}}, {1, {{4, 5}}}, {2, {{9, 1}}}}},
      {ToolBarStore({{1, 1}, {2, 3}}), {{0, {{1, 1}}}, {1, {{2, 3}}}}},
      {ToolBarStore({{0, 1}, {1, 1}, {2, 1}}), {{0, {{0, 1}}}, {1, {{1, 1}}}, {2, {{2, 1}}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestConfig config;
    config.LoadLayer(dir.Write("Polyscope.user", c.strStore), 2);
    CStringArray arrNodes;
    EXPECT_EQ(config.GetNodeList("System`ToolBar", nullptr, arrNodes), static_cast<int>(c.expected.size()));
    EXPECT_EQ(ItemsByToolBar(config), c.expected) << c.strStore;
  }
}

TEST(FxConfigToolBarTest, NoneOneOrMoreThanNineToolBars) {
  // None of these stores is changed. A single toolbar keeps its index 5 although that is not 0,
  // and is still counted as 1. Ten toolbars are left alone and answer 0, the same as none.
  const struct {
    std::string strStore;
    int nResult;
  } cases[] = {
      {ToolBarStore({}), 0},
      {ToolBarStore({{5, 3}}), 1},
      {ToolBarStore({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}), 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestConfig config;
    config.LoadLayer(dir.Write("Polyscope.user", c.strStore), 2);
    const auto before = ItemsByToolBar(config);
    EXPECT_EQ(config.RenameToolBarConfigEntries("System`ToolBar"), c.nResult) << c.strStore;
    EXPECT_EQ(ItemsByToolBar(config), before) << c.strStore;
    // The store is back in key order: lookups find their entries.
    EXPECT_EQ(config.GetString("System`ToolBar", nullptr, "Count", "", nullptr), CString("3"));
  }
}

TEST(FxConfigCurrentTest, GetAnswersFoldersOwnWhenTheCurrentIsNoFacade) {
  // The current object is now a plain engine configuration and no CFxConfig, so Get answers a
  // separate object of Folder's. That one still has its initial values, hence the 11.
  fxtest::CurrentConfig engine(nullptr);  // the engine's own default object
  CFxConfig* pOwn = CFxConfig::Get();
  ASSERT_NE(pOwn, nullptr);
  EXPECT_NE(static_cast<CGLConfig*>(pOwn), &CGLConfig::Get());
  EXPECT_EQ(pOwn->GetMaxPatient(), 11);
  EXPECT_EQ(pOwn->GetSeriesAutoNumberMode(), 0);

  TestConfig config;
  // Declared after the configuration it is given, so it is destroyed before it.
  fxtest::CurrentConfig current(&config);
  EXPECT_EQ(CFxConfig::Get(), &config);
}

TEST(FxConfigCurrentTest, UnreadableLayerIsLoggedAndTheOthersLoad) {
  TempDir dir;
  TestConfig config;
  // The capture has to exist before the layers are loaded, or the message about the missing file
  // would be lost.
  gltest::LogCapture log;
  EXPECT_EQ(config.LoadLayer(dir.Write("Polyscope.base", "System`MaxStudy={5}\n")), 1);
  // A layer that cannot be read answers 0 and does not stop the sequence; the values 5 and 99 come
  // from the layers on either side of it.
  EXPECT_EQ(config.LoadLayer(dir.File("missing.site")), 0);
  EXPECT_EQ(config.LoadLayer(dir.Write("Polyscope.user", "System`MemoryFactor={99}\n"), 2), 1);
  config.Init();
  config.Load("Polyscope");
  EXPECT_TRUE(log.Contains("Could not load config file")) << log.Text();
  EXPECT_EQ(config.GetMaxPatient(), 5);
  EXPECT_EQ(config.GetMemoryFactor(), 99);
}

}  // namespace
