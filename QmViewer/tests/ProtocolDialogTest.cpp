// The display-protocol dialogs under scripted input: each runs modeless over
// a main window, its controls are set and clicked as a user would, and its
// members are read as the caller reads them after OK.
#include "DefaultProtocolDlg.h"
#include "OtherProtocolsDlg.h"
#include "PriorRule.h"
#include "PriorStudyDlg.h"
#include "QmConfig.h"
#include "QmTestSupport.h"
#include "QmViewerResources.h"
#include "SaveProtocolDlg.h"
#include "SelectItemsDlg.h"

#include "CfItem.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "kernel/MessageBox.h"
#include "framework/ControlWrappers.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TestConfig : public CQmConfig {
 public:
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
};

class ProtocolDialogTest : public ::testing::Test {
 protected:
  ProtocolDialogTest() {
    QmViewerResourceHandle();
    m_main.CreateEx(0, AfxRegisterWndClass(0), "Main", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    m_app.m_pMainWnd = &m_main;
  }
  ~ProtocolDialogTest() override {
    m_app.m_pMainWnd = nullptr;
    if (m_main.m_hWnd) m_main.DestroyWindow();
    CGLConfig::Set(m_pPrevious);
  }
  static void Click(CDialog& dialog, int nId) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), LPARAM(dialog.GetDlgItem(nId)->GetSafeHwnd()));
  }
  static bool Enabled(CDialog& dialog, int nId) { return dialog.GetDlgItem(nId)->IsWindowEnabled(); }
  // The control's own visibility (the dialog itself is never shown).
  static bool Visible(CDialog& dialog, int nId) { return dialog.GetDlgItem(nId)->GetStyle() & WS_VISIBLE; }
  static bool Checked(CDialog& dialog, int nId) { return dialog.IsDlgButtonChecked(nId) == BST_CHECKED; }
  static std::string Text(CWnd& wnd) {
    CString strText;
    wnd.GetWindowText(strText);
    return strText.GetString();
  }

  TestConfig m_config;
  CGLConfig* m_pPrevious = CGLConfig::Set(&m_config);
  CWinApp m_app;
  CWnd m_main;
};

TEST_F(ProtocolDialogTest, MakeDefaultChoosesModalityOrProcedure) {
  // Without procedures "For Procedure:" is checked over an empty list and
  // OK waits for "For Modality".
  CStringArray arrNone;
  CDefaultProtocolDlg empty("CT", &arrNone, &m_main);
  ASSERT_TRUE(empty.Create(CDefaultProtocolDlg::IDD, &m_main));
  EXPECT_EQ(Text(*empty.GetDlgItem(1192)), "For Modality CT");
  EXPECT_TRUE(Checked(empty, 1193));
  EXPECT_FALSE(Enabled(empty, IDOK));
  empty.CheckRadioButton(1192, 1193, 1192);
  Click(empty, 1192);
  EXPECT_TRUE(Enabled(empty, IDOK));
  empty.UpdateData(TRUE);
  EXPECT_EQ(empty.m_nChoice, 0);
  empty.DestroyWindow();

  // With procedures the first is selected; a later one can be chosen.
  CStringArray arrProcedures;
  arrProcedures.Add("Chest");
  arrProcedures.Add("Head");
  CDefaultProtocolDlg dialog("CT", &arrProcedures, &m_main);
  ASSERT_TRUE(dialog.Create(CDefaultProtocolDlg::IDD, &m_main));
  EXPECT_TRUE(Enabled(dialog, IDOK));
  CListBox* pList = &dialog.m_wndProcedures;
  pList->SetCurSel(1);
  dialog.UpdateData(TRUE);
  EXPECT_EQ(dialog.m_nChoice, 1);
  EXPECT_EQ(dialog.m_nIndex, 1);
  dialog.DestroyWindow();
}

TEST_F(ProtocolDialogTest, OtherProtocolsAreSortedAndOnlyTheUsersCanBeDeleted) {
  m_config.m_List.SetValue("Protocol`Base", "Node", "Panel`Base", FALSE);  // shipped (unchanged)
  m_config.GetConfigList()->GetItem("Protocol`Base", "Node")->SetLevel(0);
  m_config.SetValue("Protocol`Mine", "Node", "Panel`Mine", TRUE);
  m_config.SetValue("Protocol`Mine", "Origin", "CT", TRUE);
  m_config.SetValue("Panel`Mine`Entry`1`01", "Zoom", "100", TRUE);
  m_config.SetValue("Display`Study`CT`Entry`7", "Node", "protocol`mine", TRUE);
  CStringArray arrTexts;
  arrTexts.Add("(CT) Zeta");
  arrTexts.Add("(CT) Alpha");
  CStringArray arrHeaders;
  arrHeaders.Add("Protocol`Base");
  arrHeaders.Add("Protocol`Mine");
  COtherProtocolsDlg dialog(&arrTexts, &arrHeaders, &m_main);
  ASSERT_TRUE(dialog.Create(COtherProtocolsDlg::IDD, &m_main));
  CListBox* pList = &dialog.m_wndList;
  // Position 0 shows "Alpha", the caller's second entry.
  dialog.UpdateData(TRUE);
  EXPECT_EQ(dialog.GetSelection(), 0);
  EXPECT_EQ(pList->GetCurSel(), 1);
  EXPECT_FALSE(Enabled(dialog, 1250));

  pList->SetCurSel(0);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1190, LBN_SELCHANGE), LPARAM(pList->GetSafeHwnd()));
  EXPECT_EQ(dialog.GetSelection(), 1);
  EXPECT_TRUE(Enabled(dialog, 1250));
  Click(dialog, 1250);
  EXPECT_EQ(pList->GetCount(), 1);
  EXPECT_EQ(m_config.GetValue("Protocol`Mine", "Node", "-"), "-");
  EXPECT_EQ(m_config.GetValue("Panel`Mine`Entry`1`01", "Zoom", "-"), "-");
  EXPECT_EQ(m_config.GetValue("Display`Study`CT`Entry`7", "Node", "-"), "-");
  EXPECT_EQ(m_config.GetValue("Protocol`Base", "Node", "-"), "Panel`Base");
  dialog.DestroyWindow();
}

TEST_F(ProtocolDialogTest, SaveDialogShowsWhatTheSaveCanChange) {
  CPriorRule rule;
  CStringArray arrNone;
  // "Save..." of a study without procedures: a fixed name, no procedure
  // choice, no prior studies for a study that is not primary.
  CSaveProtocolDlg save("CT", &arrNone, "Mine", FALSE, FALSE, 0, TRUE, TRUE, &rule, FALSE, &m_main);
  ASSERT_TRUE(save.Create(CSaveProtocolDlg::IDD, &m_main));
  EXPECT_EQ(Text(save), "Save CT Protocol");
  EXPECT_EQ(Text(*save.GetDlgItem(1133)), "For CT");
  EXPECT_TRUE(save.GetDlgItem(1147)->GetStyle() & ES_READONLY);
  EXPECT_FALSE(Visible(save, 1158));
  EXPECT_FALSE(Visible(save, 1165));
  EXPECT_FALSE(Visible(save, 1195));
  EXPECT_FALSE(Checked(save, 1153));  // no procedures: no placement
  save.UpdateData(TRUE);
  EXPECT_EQ(save.m_nLoadAutomatically, 0);
  EXPECT_EQ(save.GetName(), "Mine");
  save.DestroyWindow();

  // "Save As..." with procedures of a primary study: the procedure is
  // chosen, and the rule editor's OK reaches the rule at once.
  CStringArray arrProcedures;
  arrProcedures.Add("Chest");
  arrProcedures.Add("Head");
  CSaveProtocolDlg saveAs("CT", &arrProcedures, "Untitled", TRUE, TRUE, 1, TRUE, FALSE, &rule, TRUE, &m_main);
  int nEdits = 0;
  saveAs.m_pfnEditRule = [&nEdits](CPriorRule& edited) {
    ++nEdits;
    edited.m_nCount = 4;
    return TRUE;
  };
  ASSERT_TRUE(saveAs.Create(CSaveProtocolDlg::IDD, &m_main));
  EXPECT_EQ(Text(saveAs), "New CT Protocol");
  EXPECT_TRUE(Checked(saveAs, 1158));
  EXPECT_TRUE(Visible(saveAs, 1165));
  EXPECT_TRUE(Visible(saveAs, 1195));
  EXPECT_TRUE(Checked(saveAs, 1149));
  EXPECT_EQ(saveAs.m_wndProcedures.GetCurSel(), 1);
  EXPECT_FALSE(Enabled(saveAs, 1057));
  saveAs.CheckDlgButton(1195, BST_CHECKED);
  Click(saveAs, 1195);
  EXPECT_EQ(nEdits, 1);
  EXPECT_EQ(rule.m_nCount, 4);
  EXPECT_TRUE(Enabled(saveAs, 1057));
  saveAs.SetDlgItemText(1147, "Chest CT");
  saveAs.UpdateData(TRUE);
  EXPECT_EQ(saveAs.GetName(), "Chest CT");
  EXPECT_EQ(saveAs.m_nLoadAutomatically, 1);
  EXPECT_EQ(saveAs.m_nChoice, 1);
  EXPECT_EQ(saveAs.m_nProcedureIndex, 1);
  saveAs.DestroyWindow();
}

std::vector<std::string> Items(const CStringArray& arr) {
  std::vector<std::string> items;
  for (int i = 0; i < arr.GetSize(); ++i) items.emplace_back(arr[i].GetString());
  return items;
}

TEST_F(ProtocolDialogTest, SelectItemsReportsFourLists) {
  CStringArray arrAvailable;
  arrAvailable.Add("MR");
  arrAvailable.Add("CT");
  CStringArray arrChosen;
  arrChosen.Add("US");
  arrChosen.Add("NM");
  CSelectItemsDlg dialog("Select prior matching modalities", "Select the modalities:", &arrAvailable, &arrChosen,
                         &m_main);
  ASSERT_TRUE(dialog.Create(CSelectItemsDlg::IDD, &m_main));
  EXPECT_EQ(Text(dialog), "Select prior matching modalities");
  EXPECT_FALSE(Enabled(dialog, 1057));  // nothing selected on the left
  EXPECT_FALSE(Enabled(dialog, 1218));
  EXPECT_TRUE(Enabled(dialog, 1219));
  // Sorted: left CT, MR; right NM, US. CT goes right, NM comes back.
  dialog.m_wndLeft.SetSel(0, TRUE);
  dialog.UpdateButtons();
  EXPECT_TRUE(Enabled(dialog, 1057));
  Click(dialog, 1057);
  dialog.m_wndRight.SetSel(1, TRUE);  // NM (CT, NM, US)
  Click(dialog, 1218);
  Click(dialog, IDOK);
  using Texts = std::vector<std::string>;
  EXPECT_EQ(Items(*dialog.GetChosenItems()), (Texts{"CT", "US"}));
  EXPECT_EQ(Items(*dialog.GetAddedItems()), (Texts{"CT"}));
  EXPECT_EQ(Items(*dialog.GetAvailableItems()), (Texts{"MR", "NM"}));
  EXPECT_EQ(Items(*dialog.GetRemovedItems()), (Texts{"NM"}));
  // "< Remove All" empties the right list.
  Click(dialog, 1219);
  EXPECT_EQ(dialog.m_wndRight.GetCount(), 0);
  EXPECT_FALSE(Enabled(dialog, 1219));
  dialog.DestroyWindow();
}

// The rule editor: asking for listed modalities opens the chooser at once;
// cancelled, the empty list makes OK refuse; chosen, the rule takes the
// engine's names in upper case.
TEST_F(ProtocolDialogTest, PriorRuleEditorNeedsAModalityWhenItAsksForSome) {
  CStringArray* pKnown = CGLGlobal::Get()->GetAllSystemModalities();
  pKnown->Add("ct");
  pKnown->Add("MR");
  CPriorRule rule;
  rule.m_nCount = 3;
  CPriorStudyDlg dialog("Mine", &rule, &m_main);
  std::vector<std::string> offered;
  bool bAccept = false;
  dialog.m_pfnRunChooser = [&](CSelectItemsDlg& chooser) -> INT_PTR {
    offered = Items(*chooser.m_pAvailableIn);
    if (!bAccept) return IDCANCEL;
    EXPECT_TRUE(chooser.Create(CSelectItemsDlg::IDD, &dialog));
    chooser.m_wndLeft.SetSel(1, TRUE);  // MR
    Click(chooser, 1057);
    Click(chooser, IDOK);
    chooser.DestroyWindow();
    return IDOK;
  };
  ASSERT_TRUE(dialog.Create(CPriorStudyDlg::IDD, &m_main));
  EXPECT_EQ(Text(*dialog.GetDlgItem(1172)), "3");
  EXPECT_TRUE(Checked(dialog, 1203));
  EXPECT_FALSE(Enabled(dialog, 1057));

  dialog.CheckRadioButton(1203, 1204, 1204);
  Click(dialog, 1204);
  EXPECT_EQ(offered, (std::vector<std::string>{"CT", "MR"}));
  qor::kernel::MessageBoxScript boxes;
  Click(dialog, IDOK);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "You need to select at least one modality.");

  bAccept = true;
  Click(dialog, 1057);
  EXPECT_EQ(rule.m_nAllModality, 0);
  EXPECT_EQ(Items(rule.m_arrModalities), (std::vector<std::string>{"MR"}));
  EXPECT_EQ(dialog.m_wndModalities.GetCount(), 1);
  dialog.UpdateData(TRUE);
  EXPECT_EQ(rule.m_nUseDateLimit, 0);
  EXPECT_EQ(Items(rule.m_arrModalities), (std::vector<std::string>{"MR"}));
  Click(dialog, IDOK);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  dialog.DestroyWindow();
  pKnown->RemoveAll();
}

}  // namespace
