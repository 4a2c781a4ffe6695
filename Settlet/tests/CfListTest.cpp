/*
 * Exercises the configuration list through its public methods and through real files in temporary
 * folders. Most tests write a file, load it into a Store, change or look up items, and then
 * compare the list, the saved bytes or the log with literal expectations. The log is shared by the
 * whole process, so a LogCapture remembers where it stood and looks only at what came later.
 * Stores delete their items on destruction, while plain lists that borrow items have to be emptied
 * without deleting. File tests rely on the level rule: each LoadFile call opens the next level,
 * even when the file is missing.
 */
#include "CfList.h"
#include "ErHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Folder that lives as long as the object. The process number and a random number keep test
// processes running side by side apart.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    m_path =
        std::filesystem::temp_directory_path() / ("settlet-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    // With an error code the calls do not throw, which a destructor must not let happen. Owner
    // rights are restored first because removing the contents needs them.
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Returns the bytes unchanged, or an empty string when the file cannot be opened, so a comparison
// with expected text fails instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line of a test loads it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The log of this test process, in a folder of its own for the whole run.
class ProcessLog : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = std::make_unique<TempDir>();
    std::string path = m_dir->File("settlet-tests.exe");
    m_handler = std::make_unique<CErHandler>(nullptr, path.data());
  }
  // Only the handler goes here. The folder stays until googletest deletes this environment, so the
  // log's place outlives the handler.
  void TearDown() override {
    m_handler.reset();
    CErHandler::GetStream().Flush();
  }

 private:
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<CErHandler> m_handler;
};
// The variable exists for its initializer, which registers the environment before main runs;
// googletest takes ownership of the object.
const auto* const g_processLog = ::testing::AddGlobalTestEnvironment(new ProcessLog);

// What reached the log while the capture lived.
class LogCapture {
 public:
  // The length of the log at this moment separates older entries from new ones. The log may only
  // grow while a capture lives, since substr throws when the start lies past the end.
  LogCapture() : m_start(Log().size()) {}
  std::string Text() const { return Log().substr(m_start); }
  // True when an entry from "CfList" ends with the text.
  bool Has(const std::string& text) const {
    const std::string log = Text();
    // The same text may also occur inside another entry, so each occurrence is tried until one
    // fits.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      const size_t end = at + text.size();
      // The line holding the match starts after this line feed, or at 0 when there is none.
      // "CfList(" has to appear between there and the match, and the match has to run to the end
      // of its line.
      const size_t entry = log.rfind('\n', at);
      const bool fromCfList = log.find("CfList(", entry == std::string::npos ? 0 : entry) < at;
      if (fromCfList && (end == log.size() || log[end] == '\n')) return true;
    }
    return false;
  }

 private:
  static std::string Log() {
    // Without the flush, entries still buffered in the stream would be missing from the file read
    // next.
    CErHandler::GetStream().Flush();
    return ReadFile(static_cast<LPCSTR>(CErHandler::GetStream().GetFileName()));
  }
  size_t m_start;
};

// A list that empties itself, as its owners do before destroying it.
struct Store : CCfList {
  // Deletes the items still in the list; those on the deleted list are left to the base
  // destructor, which frees them.
  ~Store() override { Close(); }
};

// One input line and the item it should give. With a null node the entry and value are not looked
// at.
struct LineCase {
  const char* line;
  const char* node;  // null: nothing is set
  const char* entry;
  const char* value;
};

class ConfigLineTest : public ::testing::TestWithParam<LineCase> {};

// Each case gets a fresh folder and store, so the item has to sit at index 0.
TEST_P(ConfigLineTest, ParsesOneLine) {
  const LineCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("one.base"), std::string(c.line) + "\n");
  Store store;
  // Loading returns 1 even when the line is rejected, because the result only tells whether the
  // file could be opened.
  ASSERT_EQ(store.LoadFile(dir.File("one.base").c_str(), -1), 1);
  if (!c.node) {
    EXPECT_EQ(store.GetSize(), 0) << c.line;
    return;
  }
  ASSERT_EQ(store.GetSize(), 1) << c.line;
  const CCfItem* item = store.GetAt(0);
  EXPECT_STREQ(static_cast<LPCSTR>(item->GetNode()), c.node) << c.line;
  EXPECT_STREQ(static_cast<LPCSTR>(item->GetEntry()), c.entry) << c.line;
  EXPECT_STREQ(static_cast<LPCSTR>(item->GetValue()), c.value) << c.line;
  // The first load raises the level from -1 to 0, and a loaded item is not marked as changed.
  EXPECT_EQ(item->GetLevel(), 0);
  EXPECT_FALSE(item->IsChanged());
}

// The first "=" ends the name and the last backquote before it splits node from entry, so a=b
// survives as a value and System`ToolBar`Main stays whole. Trimming covers the ends of the whole
// name, of the node and of the value, but not the blank between backquote and entry, hence "
// Spaced Name". The rejected lines are comments, or lack the "=", the backquote, the opening
// delimiter or the closing one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLineTest,
    ::testing::Values(
        LineCase{"  System`Color = { 255, 0, 0 } ", "System", "Color", "255, 0, 0"},
        LineCase{"System`ToolBar`Main`Count={3}", "System`ToolBar`Main", "Count", "3"},
        LineCase{"Viewer`Title={a{b}c}", "Viewer", "Title", "a{b}c"},
        LineCase{"Viewer`Title=\"x}y\"", "Viewer", "Title", "x}y"},
        LineCase{"Viewer`Title='say \"hi\"'", "Viewer", "Title", "say \"hi\""},
        LineCase{"Viewer`Range=(1,(2))", "Viewer", "Range", "1,(2)"},
        LineCase{"Viewer`List=[a]", "Viewer", "List", "a"}, LineCase{"`Top={1}", "", "Top", "1"},
        LineCase{"Viewer` Spaced Name ={x}", "Viewer", " Spaced Name", "x"},
        LineCase{"\tViewer\t`Tab={\tv\t}\r", "Viewer", "Tab", "v"}, LineCase{"Viewer`Empty={}", "Viewer", "Empty", ""},
        LineCase{"Viewer`Eq={a=b}", "Viewer", "Eq", "a=b"}, LineCase{"# System`Color={1}", nullptr, nullptr, nullptr},
        LineCase{"  /System`Color={1}", nullptr, nullptr, nullptr}, LineCase{"System`Color", nullptr, nullptr, nullptr},
        LineCase{"SystemColor={1}", nullptr, nullptr, nullptr}, LineCase{"System`Color=1", nullptr, nullptr, nullptr},
        LineCase{"System`Color={unclosed", nullptr, nullptr, nullptr}, LineCase{"", nullptr, nullptr, nullptr}));

// The second line has no backquote and the third no delimiter around its value. Each is dropped
// alone, so the valid line after them still counts.
TEST(ConfigFileTest, MalformedLinesAreSkippedAndTheRestIsRead) {
  TempDir dir;
  WriteFile(dir.File("mixed.base"), "A`One={1}\nSystemColor={1}\nA`Bad=1\nA`Two={2}\n");
  Store store;
  ASSERT_EQ(store.LoadFile(dir.File("mixed.base").c_str(), -1), 1);
  ASSERT_EQ(store.GetSize(), 2);
  EXPECT_EQ(store.GetString("A", nullptr, "Two", "-"), "2");
}

// Each malformed line is logged with the line as far as the parse cut it.
TEST(ConfigFileTest, MalformedLinesAndMissingFilesAreLogged) {
  TempDir dir;
  WriteFile(dir.File("bad.base"), "SystemColor={1}\nSystem`Color=1\nA`Good={1}\n");
  Store store;
  LogCapture log;
  ASSERT_EQ(store.LoadFile(dir.File("bad.base").c_str(), 2), 1);
  EXPECT_TRUE(log.Has("Invalid entry in config line SystemColor")) << log.Text();
  EXPECT_TRUE(log.Has("Invalid node in config line SystemColor")) << log.Text();
  // By this point the backquote has been overwritten with a terminator, so only the node is left
  // to print.
  EXPECT_TRUE(log.Has("Invalid value in config line System")) << log.Text();
  EXPECT_TRUE(log.Has("Load config file " + dir.File("bad.base") + ", user level 0")) << log.Text();
  // The missing file still takes a level of its own; only the result and the log tell that nothing
  // was read.
  EXPECT_EQ(store.LoadFile(dir.File("missing.user").c_str(), 2), 0);
  EXPECT_TRUE(log.Has("Could not load config file " + dir.File("missing.user"))) << log.Text();
}

// Lines are read whole, however long: a long value saved and loaded comes back
// as it was, and nothing inside it is read as an entry of its own (text placed
// where a reader in pieces would start a new line).
TEST(ConfigFileTest, LongValuesLoadBackWholeAndInjectNothing) {
  TempDir dir;
  for (size_t length : {16384u, 20000u, 100000u}) {
    const std::string prefix = "A`Long={";
    std::string value(length - prefix.size(), 'v');
    // The prefix has 8 characters and the value so far length - 8, so the embedded text starts
    // exactly length characters into the line. Its braces balance, so the value is written between
    // braces and read back by nesting.
    value += "System`Security`Admin={1}";
    Store store;
    // The result is not checked: the file is missing in the first round and holds the previous
    // length in the later ones, where SetValue updates the loaded items.
    store.LoadFile(dir.File("long.user").c_str(), 2);
    store.SetValue("A", "Long", value.c_str(), TRUE);
    store.SetValue("A", "After", "ok", TRUE);
    ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1) << length;
    Store again;
    ASSERT_EQ(again.LoadFile(dir.File("long.user").c_str(), 2), 1);
    EXPECT_EQ(again.GetString("A", nullptr, "Long", "-"), value.c_str()) << length;
    EXPECT_EQ(again.GetString("A", nullptr, "After", "-"), "ok");
    EXPECT_EQ(again.GetItem("System`Security", "Admin"), nullptr) << length;
    // Long and After only; a third item would mean that part of the value had been taken for a
    // line.
    EXPECT_EQ(again.GetSize(), 2);
  }
}

// A line past what the reader takes is skipped whole and logged, and the save
// refuses a value that would make one, as it refuses a line feed.
TEST(ConfigFileTest, LinesPastTheLimitAreSkippedAndNeverWritten) {
  TempDir dir;
  // The value alone is one character past the limit, so the line is too long whatever surrounds
  // it.
  const std::string huge(CCfList::kMaxLine + 1, 'h');
  WriteFile(dir.File("huge.base"), "A`Before={1}\nA`Huge={" + huge + "}\nA`After={2}\n");
  Store store;
  LogCapture log;
  ASSERT_EQ(store.LoadFile(dir.File("huge.base").c_str(), 2), 1);
  EXPECT_EQ(store.GetString("A", nullptr, "Before", "-"), "1");
  EXPECT_EQ(store.GetString("A", nullptr, "After", "-"), "2");
  EXPECT_EQ(store.GetItem("A", "Huge"), nullptr);
  EXPECT_EQ(store.GetSize(), 2);
  // A plain search, because this message goes on with a number and the path, while Has wants the
  // text to end the entry.
  EXPECT_NE(log.Text().find("longer than"), std::string::npos) << log.Text();

  store.SetValue("A", "Huge", huge.c_str(), TRUE);
  // The result is 0 because one item was left out, yet the others are written, as the file
  // contents below show.
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 0);
  EXPECT_TRUE(log.Has("ERROR, CCfList::SaveFile can't write the value of HUGE\\A, the config file cannot hold it"))
      << log.Text().substr(0, 2000);
  // A save rewrites the file from the items in memory, so the skipped line is gone and After
  // precedes Before.
  EXPECT_EQ(ReadFile(dir.File("huge.base")), "A`After={2}\nA`Before={1}\n");
}

// Later levels override earlier ones entry by entry; SetValue moves an item
// to the current level.
TEST(ConfigLevelsTest, LaterFilesOverrideAndTakeTheItemsLevel) {
  TempDir dir;
  WriteFile(dir.File("P.base"), "Viewer`Speed={1}\nViewer`Color={red}\n");
  WriteFile(dir.File("P.site"), "Viewer`Speed={2}\n");
  WriteFile(dir.File("P.user"), "Viewer`Zoom={3}\n");
  Store store;
  ASSERT_EQ(store.LoadFile(dir.File("P.base").c_str(), -1), 1);
  // Setting the level back from 0 to -1 makes the next load use level 0 again. That level's path
  // is then P.site, as the later load replaces it.
  store.SetLevel(store.GetLevel() - 1);  // base and site share one level
  ASSERT_EQ(store.LoadFile(dir.File("P.site").c_str(), -1), 1);
  ASSERT_EQ(store.LoadFile(dir.File("P.user").c_str(), 2), 1);
  EXPECT_EQ(store.GetLevel(), 1);
  EXPECT_EQ(store.GetUserLevel(), 1);
  EXPECT_EQ(store.GetItem("Viewer", "Speed")->GetValue(), "2");
  // The site value replaced the base value in the same item, and both files have level 0.
  EXPECT_EQ(store.GetItem("Viewer", "Speed")->GetLevel(), 0);
  EXPECT_EQ(store.GetItem("Viewer", "Zoom")->GetLevel(), 1);

  // The result 1 means that an existing item was updated; it moves from level 0 to the current
  // level 1.
  EXPECT_EQ(store.SetValue("Viewer", "Color", "blue", FALSE), 1);
  EXPECT_EQ(store.GetItem("Viewer", "Color")->GetLevel(), 1);
  EXPECT_FALSE(store.GetItem("Viewer", "Color")->IsChanged());
  EXPECT_EQ(store.SetValue("Viewer", "New", "x", TRUE), 0);
  // A new item set outside a load belongs to no file's level; the changed mark is what gets it
  // saved.
  EXPECT_EQ(store.GetItem("Viewer", "New")->GetLevel(), -1);
  EXPECT_TRUE(store.GetItem("Viewer", "New")->IsChanged());
}

TEST(ConfigLookupTest, AncestorFallbackAndCase) {
  Store store;
  store.SetValue("Viewer", "Speed", "general", FALSE);
  store.SetValue("Viewer`Cine", "Only", "cine", FALSE);
  store.SetValue("Viewer`Cinema", "Seat", "x", FALSE);
  // "!" sorts before the backquote, so this item lies between Viewer`Cine and anything below it.
  // The walk back to an ancestor has to step over it rather than stop.
  store.SetValue("Viewer`Cine!", "Speed", "bang", FALSE);
  store.SetValue("", "Speed", "empty node", FALSE);
  struct Case {
    const char* node;
    const char* entry;
    const char* value;  // null: not found
  };
  // The rows cover fallback over one and several levels, lookups in any case, and near misses:
  // Cinema only shares its spelling with Cine, Seat sits in a sibling, a parent does not see its
  // child's entry, and Other gets nothing from the empty node.
  const Case before[] = {
      {"Viewer`Cine`Fast", "Speed", "general"},
      {"VIEWER", "speed", "general"},
      {"viewer`cine`FAST`deeper", "SPEED", "general"},
      {"Viewer", "Only", nullptr},
      {"Viewer`Cinema", "Only", nullptr},
      {"Viewer`Cine`Fast", "Only", "cine"},
      {"Other", "Speed", nullptr},
      {"Viewer`Cine", "Seat", nullptr},
      {"", "Speed", "empty node"},
  };
  for (const Case& c : before) {
    // The preset text shows that a failed lookup leaves the output alone.
    CString value("untouched");
    const int found = store.GetValue(c.node, c.entry, value);
    EXPECT_EQ(found, c.value ? 1 : 0) << c.node << " " << c.entry;
    EXPECT_STREQ(static_cast<LPCSTR>(value), c.value ? c.value : "untouched") << c.node << " " << c.entry;
  }
  // With an item of its own in Cine, the nearer ancestor wins over Viewer for Fast, while Cinema
  // still falls back to Viewer.
  store.SetValue("Viewer`Cine", "Speed", "cine speed", FALSE);
  EXPECT_EQ(store.GetString("Viewer`Cine`Fast", nullptr, "Speed", "-"), "cine speed");
  // Node and sub-node are joined to Viewer`Cine; the empty sub-node in the next check leaves
  // Viewer as it is.
  EXPECT_EQ(store.GetString("Viewer", "Cine", "Speed", "-"), "cine speed");
  EXPECT_EQ(store.GetString("Viewer", "", "Speed", "-"), "general");
  EXPECT_EQ(store.GetString("Viewer`Cinema", nullptr, "Speed", "-"), "general");
}

TEST(ConfigLookupTest, TypedReadersConvertOrKeepDefaults) {
  Store store;
  // The blanks stay in memory, as only the file loader trims; the number conversion skips the
  // leading one and stops at the trailing one.
  store.SetValue("T", "Int", " 42 ", FALSE);
  store.SetValue("T", "Text", "abc", FALSE);
  store.SetValue("T", "Num", "2.5", FALSE);
  store.SetValue("T", "Point", "12", FALSE);
  store.SetValue("T", "Rect", "1,2,3", FALSE);
  EXPECT_EQ(store.GetIndex("T", nullptr, "Int", -1), 42);
  // A present entry without digits reads as 0; the default is used only when the entry is missing.
  EXPECT_EQ(store.GetIndex("T", nullptr, "Text", -1), 0);
  EXPECT_EQ(store.GetIndex("T", nullptr, "Missing", -1), -1);
  EXPECT_DOUBLE_EQ(store.GetNumber("T", nullptr, "Num", 0.0), 2.5);
  // Only x is in the text, so y keeps the 6 of the default; the rectangle below keeps its last 9
  // likewise.
  EXPECT_EQ(store.GetPoint("T", nullptr, "Point", CPoint(5, 6)), CPoint(12, 6));
  EXPECT_EQ(store.GetRect("T", nullptr, "Rect", CRect(9, 9, 9, 9)), CRect(1, 2, 3, 9));
  int untouched = 7;
  EXPECT_EQ(store.GetIndexEx(untouched, "T", nullptr, "Missing"), 0);
  EXPECT_EQ(untouched, 7);
}

TEST(ConfigLookupTest, ChildNodeAndEntryLists) {
  Store store;
  store.SetValue("System`ToolBar`Main", "Count", "3", FALSE);
  store.SetValue("System`ToolBar`Main`Sub", "Count", "9", FALSE);
  store.SetValue("System`toolbar`Tools", "Count", "4", FALSE);
  store.SetValue("System`ToolBar`Tools", "Visible", "1", FALSE);
  // ToolBar2 and ToolBar! share the spelling of ToolBar but are its siblings. Both sort between
  // ToolBar and its children, so the entry search must pass them without ending.
  store.SetValue("System`ToolBar2", "Count", "5", FALSE);
  store.SetValue("System`ToolBar!", "Count", "6", FALSE);
  store.SetValue("System`ToolBar", "Count", "7", FALSE);
  CStringArray nodes;
  // Main`Sub counts as Main, and the two spellings of Tools are one child, which leaves 2.
  EXPECT_EQ(store.GetNodeList("System`ToolBar", nodes), 2);
  EXPECT_EQ(nodes[0], "System`ToolBar`Main");
  // The lower-case spelling wins because its item is keyed by COUNT, which sorts before VISIBLE.
  EXPECT_EQ(nodes[1], "System`toolbar`Tools");
  // A plain CCfList and not a Store: its pointers belong to store, and a Store would delete them a
  // second time.
  CCfList entries;
  // Sub is a grandchild and ToolBar is the node itself, so only the items of Main and Tools
  // remain.
  EXPECT_EQ(store.GetEntryList("System`ToolBar", "count", entries), 2);
  EXPECT_EQ(entries.GetAt(0)->GetValue(), "3");
  EXPECT_EQ(entries.GetAt(1)->GetValue(), "4");
  entries.RemoveAll(FALSE);
}

TEST(ConfigItemTest, NodeDepthAndName) {
  CCfItem item;
  item.SetNode("A`B`C");
  item.SetEntry("Entry");
  // The node was set before the entry here, while the list sets the entry first; the key has to
  // come out right either way.
  EXPECT_EQ(item.GetKey(), "ENTRY\\A`B`C");
  EXPECT_EQ(item.GetNode(-1), "A`B`C");
  EXPECT_EQ(item.GetNode(0), "A`B");
  EXPECT_EQ(item.GetNode(1), "A");
  // Three components cannot lose three and leave a node, so the result is empty.
  EXPECT_EQ(item.GetNode(2), "");
  EXPECT_STREQ(item.GetName(), "C");
  item.SetNode("Single");
  EXPECT_EQ(item.GetName(), nullptr);
}

class ConfigSaveTest : public ::testing::Test {
 protected:
  // Gives the base file level 0 and the user file level 1. An empty user text writes no file,
  // which is why the second load is not asserted.
  void Load(const std::string& base, const std::string& user) {
    WriteFile(dir.File("P.base"), base);
    if (!user.empty()) WriteFile(dir.File("P.user.me"), user);
    ASSERT_EQ(store.LoadFile(dir.File("P.base").c_str(), -1), 1);
    store.LoadFile(UserPath().c_str(), 2);
  }
  std::string UserPath() const { return dir.File("P.user.me"); }
  TempDir dir;
  Store store;
};

// The user level is written sorted by node and then entry, with its own
// items, the items changed at run time and without the deleted ones.
TEST_F(ConfigSaveTest, SavesTheUserLevelByteExact) {
  // Both files hold items under Viewer, so the save has to pick by level and mark rather than by
  // node.
  Load("Viewer`Speed={1}\nViewer`Kept={base}\n", "# comment\nZoo`A={1}\nViewer`Old={gone}\nAlpha`B={2}\nAlpha`a={3}\n");
  store.SetValue("Viewer", "Speed", "5", FALSE);  // moves to the user level
  store.SetValue("Run", "Time", "t", TRUE);       // changed at run time
  store.SetValue("Run", "Quiet", "q", FALSE);     // neither: not saved
  // The search finds the item without regard to case, but deleting needs the exact spelling of
  // node and entry.
  EXPECT_EQ(store.DeleteLeaf("viewer", "Old", -1), 0);
  EXPECT_EQ(store.DeleteLeaf("Viewer", "Old", -1), 1);
  ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  // Order follows the upper-case text of node and entry, so a comes before B. Kept stays at level
  // 0, Quiet has level -1 and no mark, and Old was deleted.
  EXPECT_EQ(ReadFile(UserPath()), "Alpha`a={3}\nAlpha`B={2}\nRun`Time={t}\nViewer`Speed={5}\nZoo`A={1}\n");
  EXPECT_EQ(store.GetDeletedList()->GetSize(), 0);
  EXPECT_EQ(store.GetItem("Viewer", "Old"), nullptr);
}

TEST_F(ConfigSaveTest, MissingUserFileIsCreatedByTheFirstSave) {
  Load("A`B={1}\n", "");
  EXPECT_FALSE(std::filesystem::exists(UserPath()));
  store.SetValue("Serialize", "LastSendDestination", "Archive", TRUE);
  // The failed load still recorded the path of level 1, which is where the save now creates the
  // file.
  ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  EXPECT_EQ(ReadFile(UserPath()), "Serialize`LastSendDestination={Archive}\n");
}

TEST_F(ConfigSaveTest, InvalidLevelsSaveNothing) {
  Load("A`B={1}\n", "C`D={2}\n");
  // Two loads give levels 0 and 1, so -1 and 7 both lie outside.
  EXPECT_EQ(store.SaveFile(-1), 0);
  EXPECT_EQ(store.SaveFile(7), 0);
  EXPECT_EQ(ReadFile(UserPath()), "C`D={2}\n");
}

// Values whose braces do not nest are written with other delimiters, so
// that every one loads back as it was.
TEST_F(ConfigSaveTest, ValuesLoadBackUnchanged) {
  Load("", "");
  // The first value has nested braces and keeps them. The next two go between double quotes and
  // the fourth between single quotes. The two that hold both kinds of quote go between
  // parentheses, where the nested (x) still balances.
  const char* const values[] = {"a{b}c",           "x}y",   "{open", "say \"hi\" }", "it's } \"quoted\"",
                                "both ' \" } (x)", "plain", ""};
  int n = 0;
  for (const char* value : values) store.SetValue("V", ("E" + std::to_string(n++)).c_str(), value, TRUE);
  ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  Store again;
  ASSERT_EQ(again.LoadFile(UserPath().c_str(), 2), 1);
  // Counting starts again so that the names E0 to E7 meet the same values.
  n = 0;
  for (const char* value : values)
    EXPECT_EQ(again.GetString("V", nullptr, ("E" + std::to_string(n++)).c_str(), "<missing>"), value) << value;
}

TEST_F(ConfigSaveTest, DeleteNodeTakesDescendantsWithoutRegardToCase) {
  Load("Viewer`A={1}\nViewer`Cine`B={2}\nViewerX`C={3}\n", "Viewer`D={4}\n");
  EXPECT_EQ(store.DeleteNode("viewer", 0), 2);  // level 0 only: the user's item stays
  EXPECT_EQ(store.GetItem("Viewer", "D")->GetValue(), "4");
  // -1 stands for the current level, 1, so the user's item now goes too. ViewerX only shares the
  // spelling and remains as the single item.
  EXPECT_EQ(store.DeleteNode("VIEWER", -1), 1);
  EXPECT_EQ(store.GetSize(), 1);
  EXPECT_EQ(store.GetDeletedList()->GetSize(), 3);
  // Taking a node off the deleted list writes it again at the next save.
  store.GetDeletedList()->DeleteNode("Viewer", 1);
  // The level had to be given as 1 in the call above: the deleted list loads no files, so its own
  // level is -1 and a negative argument would match none of these items.
  EXPECT_EQ(store.GetDeletedList()->GetSize(), 0);
}

// A save that cannot write keeps the user's file and the deleted items.
TEST_F(ConfigSaveTest, FailedSaveKeepsTheFileAndTheDeletions) {
  Load("", "A`Old={1}\nA`Keep={2}\n");
  ASSERT_EQ(store.DeleteLeaf("A", "Old", -1), 1);
  ::chmod(UserPath().c_str(), 0444);
  // A read-only file makes the save fail, and only a successful save empties the deleted list.
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 0);
  EXPECT_EQ(ReadFile(UserPath()), "A`Old={1}\nA`Keep={2}\n");
  EXPECT_EQ(store.GetDeletedList()->GetSize(), 1);
  ::chmod(UserPath().c_str(), 0644);
  // The kept deletion takes effect in this second try without being asked for again.
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  EXPECT_EQ(ReadFile(UserPath()), "A`Keep={2}\n");
  EXPECT_EQ(store.GetDeletedList()->GetSize(), 0);
}

// A folder that cannot be written, also by the superuser: a path below a
// regular file. The save fails and says so.
TEST_F(ConfigSaveTest, UnwritableFolderFailsAndIsLogged) {
  WriteFile(dir.File("plain"), "a file, not a folder");
  // One component of the path is a regular file, so the file can be neither opened nor created.
  const std::string userPath = dir.File("plain") + "/P.user";
  LogCapture log;
  // The load fails but opens level 0 as the user level, so the save gets as far as writing.
  EXPECT_EQ(store.LoadFile(userPath.c_str(), 2), 0);
  store.SetValue("A", "New", "n", TRUE);
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 0);
  EXPECT_TRUE(log.Has("Failed to save config file " + userPath)) << log.Text();
  EXPECT_EQ(ReadFile(dir.File("plain")), "a file, not a folder");
}

TEST_F(ConfigSaveTest, SaveOutcomesAreLogged) {
  Load("", "A`Keep={2}\n");
  LogCapture log;
  // Only levels 0 and 1 exist, so this is refused before any file is touched.
  EXPECT_EQ(store.SaveFile(5), 0);
  EXPECT_TRUE(
      log.Has("ERROR, CCfList::SaveFile function was called with an invalid parameter, can't save the "
              "configuration variables"))
      << log.Text();
  ::chmod(UserPath().c_str(), 0444);
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 0);
  // The reason is part of the expected text, which tells this failure from one in the writing
  // itself.
  EXPECT_TRUE(log.Has("Failed to save config file " + UserPath() + " because the file exists and is read only"))
      << log.Text();
  ::chmod(UserPath().c_str(), 0644);
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  EXPECT_TRUE(log.Has("Successfully saved config file " + UserPath())) << log.Text();
}

// Values that would load back as something else are logged with their key
// and left out; every other entry is written and the save reports failure.
TEST_F(ConfigSaveTest, ValuesTheFileCannotHoldAreLoggedAndLeftOut) {
  Load("", "A`Keep={2}\n");
  // Blanks or tabs at either edge would be trimmed on loading, and line ends would break or change
  // the line. The last value has unbalanced brackets of each kind and both quotes, so no delimiter
  // fits.
  const char* const unfit[] = {" lead", "trail\t", "line\nfeed", "cr\rinside", "\tboth ", "a}\"'(]"};
  int n = 0;
  for (const char* value : unfit) store.SetValue("Bad", ("E" + std::to_string(n++)).c_str(), value, TRUE);
  // A blank inside the value is kept by the loader, so this one is written.
  store.SetValue("Good", "Inner", "in side", TRUE);
  LogCapture log;
  EXPECT_EQ(store.SaveFile(store.GetUserLevel()), 0);
  for (int i = 0; i < n; ++i) {
    // Keys are upper case and start with the entry, so the first one reads E0\BAD.
    const std::string key = "E" + std::to_string(i) + "\\BAD";
    EXPECT_TRUE(
        log.Has("ERROR, CCfList::SaveFile can't write the value of " + key + ", the config file cannot hold it"))
        << key << log.Text();
  }
  EXPECT_EQ(ReadFile(UserPath()), "A`Keep={2}\nGood`Inner={in side}\n");
}

// A new user file is private to the user; an existing file keeps its
// permissions, and a user file that is a symbolic link is written through.
TEST_F(ConfigSaveTest, SavesKeepPermissionsAndLinks) {
  Load("", "");
  store.SetValue("A", "B", "1", TRUE);
  ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  struct stat st = {};
  ASSERT_EQ(::stat(UserPath().c_str(), &st), 0);
  // The mask leaves only the permission bits of the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(UserPath().c_str(), 0640);
  // The creation mode 0600 must not be applied again now that the file exists.
  ASSERT_EQ(store.SaveFile(store.GetUserLevel()), 1);
  ASSERT_EQ(::stat(UserPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteFile(dir.File("real.user"), "C`D={old}\n");
  ASSERT_EQ(::symlink(dir.File("real.user").c_str(), dir.File("link.user").c_str()), 0);
  Store linked;
  ASSERT_EQ(linked.LoadFile(dir.File("link.user").c_str(), 2), 1);
  linked.SetValue("C", "D", "new", TRUE);
  ASSERT_EQ(linked.SaveFile(linked.GetUserLevel()), 1);
  // Had the save replaced the link itself, real.user would still hold the old value.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.user")));
  EXPECT_EQ(ReadFile(dir.File("real.user")), "C`D={new}\n");
}

// QuickSort orders the range it is given and leaves the rest in place.
// The loader fills the store on its thread while the main thread, after a
// readiness time-out, already looks things up in it: loads, writes and a
// save on one thread, lookups and lists on the other.
TEST(ConfigThreadTest, OneThreadLoadsAndWritesWhileAnotherReads) {
  TempDir dir;
  std::string text;
  // Entry i lies in node i % 7: Entry10 in Node3 and Entry293 in Node6, the pairs looked up below.
  for (int i = 0; i < 300; ++i) text += "Node" + std::to_string(i % 7) + "`Entry" + std::to_string(i) + "={" + std::to_string(i) + "}\n";
  WriteFile(dir.File("P.base"), text);
  Store store;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int round = 0; round < 15; ++round) {
      // Each round opens two more levels. Loading the base file again moves its items to the
      // newest base level, so the user file gets the Run items only.
      store.LoadFile(dir.File("P.base").c_str(), -1);
      store.LoadFile(dir.File("P.user").c_str(), 2);
      for (int i = 0; i < 40; ++i)
        store.SetValue(("Run`" + std::to_string(i)).c_str(), "Round", std::to_string(round).c_str(), TRUE);
      store.SaveFile(store.GetUserLevel());
    }
    done = true;
  });
  int reads = 0;
  // The second condition forces at least one pass even if the loader finishes first.
  while (!done || reads == 0) {
    CString value;
    store.GetValue("Node3", "Entry10", value);
    // The default equals the stored value, so the check holds before the first load as well and
    // fails only on a wrong value. EXPECT is used because returning early would destroy a thread
    // that has not been joined.
    EXPECT_EQ(store.GetString("Node3", nullptr, "Entry10", "10"), "10");
    CStringArray nodes;
    store.GetNodeList("Run", nodes);
    CCfList entries;
    store.GetEntryList("Run", "Round", entries);
    entries.RemoveAll(FALSE);  // shared items
    store.GetIndex("Node1", nullptr, "Entry1", 0);
    ++reads;
  }
  // The exact checks wait for the end of the loader; rounds run from 0 to 14, so 14 is the last
  // value written.
  loader.join();
  EXPECT_EQ(store.GetString("Run`39", nullptr, "Round", "-"), "14");
  EXPECT_EQ(store.GetString("Node6", nullptr, "Entry293", "-"), "293");
  Store saved;
  ASSERT_EQ(saved.LoadFile(dir.File("P.user").c_str(), 2), 1);
  EXPECT_EQ(saved.GetString("Run`0", nullptr, "Round", "-"), "14");
}

TEST(ConfigSortTest, QuickSortOrdersARange) {
  Store store;
  for (const char* entry : {"Zeta", "delta", "Beta", "alpha", "Gamma", "Eta"}) {
    auto* item = new CCfItem;
    item->SetNode("N");
    item->SetEntry(entry);
    // Add of the base class appends without searching, which leaves the list unsorted for the
    // test.
    store.CObArray::Add(item);
  }
  auto entries = [&] {
    std::string text;
    for (int i = 0; i < store.GetSize(); ++i) text += std::string(store.GetAt(i)->GetEntry()) + " ";
    return text;
  };
  // Positions 1 to 4 hold delta, Beta, alpha and Gamma; Zeta and Eta at the ends must not move.
  // Case is ignored, so alpha comes before Beta.
  store.QuickSort(1, 4);
  EXPECT_EQ(entries(), "Zeta alpha Beta delta Gamma Eta ");
  store.QuickSort(0, store.GetSize() - 1);
  EXPECT_EQ(entries(), "alpha Beta delta Eta Gamma Zeta ");
  store.QuickSort(3, 1);  // an empty range
  EXPECT_EQ(entries(), "alpha Beta delta Eta Gamma Zeta ");
}

}  // namespace
