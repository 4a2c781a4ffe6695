// The window/level window's preset names and the preset dialog: what may
// name a configuration node, what a save writes, and that a refused name
// leaves every other preset where it was.
#include "LevelPresetDlg.h"
#include "QmLevelDlg.h"
#include "QmViewerResources.h"

#include "FxConfig.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

// Every entry of the store: "node\entry" -> value.
std::map<std::string, std::string> StoreSnapshot() {
  // Flattens the whole configuration list into one map, so two snapshots taken around a save can
  // be compared with a single equality check. The key is the node, a backslash and the entry; the
  // value is copied into a std::string and so outlives later changes to the list.
  std::map<std::string, std::string> entries;
  CCfList* pList = CFxConfig::Get()->GetConfigList();
  for (int i = 0; i < pList->GetSize(); i++) {
    const CCfItem* pItem = pList->GetAt(i);
    entries[std::string(pItem->GetNode()) + "\\" + std::string(pItem->GetEntry())] = std::string(pItem->GetValue());
  }
  return entries;
}

// Types the fields once the dialog is up and presses Save; a refused save
// is followed by Cancel.
class FilledPresetDlg : public CLevelPresetDlg {
 public:
  using CLevelPresetDlg::CLevelPresetDlg;
  // The texts to type. An empty window or level is skipped, which leaves whatever the dialog
  // itself put in that field; the name is typed even when empty.
  CString name, window, level;
  // Set when the modal loop still runs after Save, which is how a test tells a refusal from a
  // close by Save.
  bool stayedAfterSave = false;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      // The base class goes first, so that anything it fills in at start-up cannot overwrite the
      // typed texts.
      const LRESULT result = CLevelPresetDlg::WindowProc(message, wParam, lParam);
      // Posted, not sent: the typing has to wait until initialisation has returned and the modal
      // loop is running.
      PostMessage(WM_APP + 5);
      return result;
    }
    if (message == WM_APP + 5) {
      SetDlgItemText(1139, name);
      if (!window.IsEmpty()) SetDlgItemText(1079, window);
      if (!level.IsEmpty()) SetDlgItemText(1080, level);
      // Sent, so the save is finished on return and ContinueModal then tells whether it ended the
      // dialog.
      SendMessage(WM_COMMAND, IDOK);
      if (ContinueModal()) {
        stayedAfterSave = true;
        // Without this Cancel a refused save would leave DoModal waiting for ever.
        SendMessage(WM_COMMAND, IDCANCEL);
      }
      return 0;
    }
    return CLevelPresetDlg::WindowProc(message, wParam, lParam);
  }
};

class QmLevelDlgTest : public ::testing::Test {
 protected:
  // Starts each test from exactly two presets, one per modality. A Range holds the lower and upper
  // bound, so "-1000, 400" is a window of 1400 around level -300.
  void SetUp() override {
    QmViewerResourceHandle();
    CFxConfig* pConfig = CFxConfig::Get();
    pConfig->DeleteNode("LEVEL", -1);
    pConfig->SetValue("LEVEL`CT`Lung", "Range", "-1000, 400", TRUE);
    pConfig->SetValue("LEVEL`MR`Brain", "Range", "0, 600", TRUE);
  }
  void TearDown() override { CFxConfig::Get()->DeleteNode("LEVEL", -1); }
};

// The check takes the name as it stands: "  x  " passes with its blanks, since trimming is the
// save's work. Slashes and dots pass because they separate nothing in a node path.
TEST_F(QmLevelDlgTest, NodeNamesRefuseTheSeparatorsAndControlCharacters) {
  const struct {
    const char* text;
    bool usable;
  } cases[] = {{"", false},   {"a`b", false},    {"a=b", false}, {"a\nb", false}, {"tab\there", false},
               {"W/L ..", true}, {"Bone", true}, {"CT", true},   {"  x  ", true}, {"../..", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.usable, CQmLevelDlg::IsNodeNameUsable(c.text));
  }
}

TEST_F(QmLevelDlgTest, SaveWritesTheRangeOfWindowAndLevel) {
  CQmLevelDlg level;
  FilledPresetDlg dlg(&level);
  dlg.m_strModality = "CT";
  dlg.name = "Bone";
  dlg.window = "2000";
  dlg.level = "500";
  ASSERT_EQ(IDOK, dlg.DoModal());
  // Level minus and plus half the window: 500 - 1000 = -500 and 500 + 1000 = 1500.
  EXPECT_EQ("-500, 1500", std::string(CFxConfig::Get()->GetValue("LEVEL`CT`Bone", "Range", "missing")));
  // The save also hands the new pair to the window/level window given to the dialog's constructor.
  EXPECT_EQ(2000, level.m_nWindow);
  EXPECT_EQ(500, level.m_nLevel);
  // The other presets stay.
  EXPECT_EQ("-1000, 400", std::string(CFxConfig::Get()->GetValue("LEVEL`CT`Lung", "Range", "missing")));
}

TEST_F(QmLevelDlgTest, NamesAreTrimmedAndBadOnesRefusedWithTheStoreUntouched) {
  const struct {
    const char* name;
    const char* savedNode;  // null: refused
  } cases[] = {{"", nullptr},      {"  ", nullptr},
               {"a`b", nullptr},   {"a=b", nullptr},
               {"W/L ..", "LEVEL`CT`W/L .."}, {"  Soft  ", "LEVEL`CT`Soft"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = StoreSnapshot();
    // Stands in for the user at message boxes and records them; it must exist before DoModal,
    // since the box opens inside that call.
    qor::kernel::MessageBoxScript script;
    CQmLevelDlg level;
    FilledPresetDlg dlg(&level);
    dlg.m_strModality = "CT";
    dlg.name = c.name;
    dlg.window = "400";
    dlg.level = "40";
    const int result = dlg.DoModal();
    auto after = StoreSnapshot();
    if (!c.savedNode) {
      EXPECT_EQ(IDCANCEL, result);
      EXPECT_TRUE(dlg.stayedAfterSave);
      EXPECT_EQ(1u, script.Shown().size());
      EXPECT_EQ(before, after);
    } else {
      EXPECT_EQ(IDOK, result);
      EXPECT_TRUE(script.Shown().empty());
      // Built like the keys of StoreSnapshot, node, backslash, entry, or the lookup would miss.
      const std::string key = std::string(c.savedNode) + "\\Range";
      // Window 400 at level 40 gives 40 - 200 = -160 and 40 + 200 = 240. A missing key reads as an
      // empty string and fails here.
      EXPECT_EQ("-160, 240", after[key]);
      // With the new entry taken out, the rest must equal the earlier snapshot, which proves that
      // no other preset moved.
      after.erase(key);
      EXPECT_EQ(before, after);
      CFxConfig::Get()->DeleteNode(c.savedNode, -1);
    }
  }
}

// The name "Soft" is usable, so the refusal can come only from the modality, the middle part of
// the node path.
TEST_F(QmLevelDlgTest, AModalityThatCannotNameANodeSavesNothing) {
  for (const char* modality : {"", "C`T", "C=T", "C\tT"}) {
    SCOPED_TRACE(modality);
    const auto before = StoreSnapshot();
    qor::kernel::MessageBoxScript script;
    CQmLevelDlg level;
    FilledPresetDlg dlg(&level);
    dlg.m_strModality = modality;
    dlg.name = "Soft";
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    ASSERT_EQ(1u, script.Shown().size());
    EXPECT_EQ("Could not save value(s)", script.Shown()[0].text);
    EXPECT_EQ(before, StoreSnapshot());
  }
}

TEST_F(QmLevelDlgTest, SaveAsWithoutAnImageSaysItCannotSave) {
  CQmLevelDlg level;
  ASSERT_TRUE(level.Create(nullptr, nullptr, 0));
  qor::kernel::MessageBoxScript script;
  level.SendMessage(WM_COMMAND, 1106);
  ASSERT_EQ(1u, script.Shown().size());
  EXPECT_EQ("Could not save value(s)", script.Shown()[0].text);
}

}  // namespace

namespace {

TEST_F(QmLevelDlgTest, TypedLevelsWaitForMoreOrAreCorrected) {
  qor::kernel::MessageBoxScript boxes;
  CQmLevelDlg level;
  ASSERT_TRUE(level.Create(nullptr, nullptr, 0));
  const struct {
    const char* typed;
    const char* shown;
    bool applied;
  } cases[] = {{"-", "-", false},  {"", "", false},   {"-0", "-", false},   {"00", "0", true},
               {"0", "0", true},   {"-40", "-40", true}, {"x", "0", true}, {"40", "40", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A marker that none of the typed texts produces; if it survives, the value was not applied.
    level.m_nLevel = 777;
    level.SetDlgItemText(1080, c.typed);  // the edit's change notice runs the rules
    CString shown;
    level.GetDlgItemText(1080, shown);
    EXPECT_STREQ(c.shown, shown);
    // Applied: the kit was given the value and its refresh (without an image
    // here) replaced the sentinel; the edit keeps what was typed.
    EXPECT_EQ(c.applied, level.m_nLevel != 777);
    // An applied value must also end the typing state; the waiting cases are not checked for it.
    EXPECT_FALSE(c.applied && level.m_bTyping);
  }
  // A window that reads as 0 but is not "0" becomes "0".
  for (const char* typed : {"", "00"}) {
    // Unlike the level edit, which leaves an empty text alone, the window edit turns it into "0"
    // at once, as a window has no minus sign to wait for.
    level.SetDlgItemText(1079, typed);
    CString shown;
    level.GetDlgItemText(1079, shown);
    EXPECT_STREQ("0", shown);
    EXPECT_EQ(0, level.m_nWindow);
  }
}

}  // namespace
