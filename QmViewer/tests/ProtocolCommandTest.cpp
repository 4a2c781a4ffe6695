// The main window's display-protocol command: its menu for the active
// frame's study and the commands that take a protocol out of the lists.
#include "ShellTestSupport.h"

#include "CfItem.h"
#include "CfList.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "QmDesk.h"
#include "DefaultProtocolDlg.h"
#include "OtherProtocolsDlg.h"
#include "QmScript.h"
#include "SaveProtocolDlg.h"

using namespace shelltest;

namespace {

class ProtocolCommandTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_bViewerPatients = true;
    m_bEngine = true;
    ShellFrameTest::SetUp();
    // Two protocols listed for CT, the first with a procedure entry too.
    Seed("Protocol`A", "Name", "Alpha");
    Seed("Protocol`A", "Node", "Panel`A");
    Seed("Protocol`B", "Node", "Panel`B");
    Seed("Display`Study`CT`Entry`1", "Node", "Protocol`A");
    Seed("Display`Study`CT`Entry`2", "Node", "Protocol`B");
    Seed("Display`Study`CT`P1`Entry`1", "Node", "protocol`a");
    if (CGLGlobal::Get()->GetMonitors()->GetSize() == 0) {
      auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
      pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    CFxPatient* pPatient = AddPatient("Doe", "Jane", 1);
    m_pStudy = AddStudy(pPatient, 1001, Date(2020, 1, 2), "CT");
    m_pDesk = m_pFrame->GetDesk(-1);
    ASSERT_NE(m_pDesk, nullptr);
    m_pDesk->OpenStudy(m_pStudy, nullptr);
    m_pStudyFrame = m_pDesk->FindFrame(m_pStudy);
    ASSERT_NE(m_pStudyFrame, nullptr);
    m_pDesk->SetActiveFrame(m_pStudyFrame);
    Pump();
  }
  void Seed(const char* pszNode, const char* pszEntry, const char* pszValue) {
    m_config.SetValue(pszNode, pszEntry, pszValue, TRUE);
  }
  CString Value(const char* pszNode, const char* pszEntry) { return m_config.GetValue(pszNode, pszEntry, "-"); }
  // The menu's lines as text, each with its integer value after a '#'
  // for protocol items.
  std::vector<std::string> MenuLines() {
    CGLMenu menu;
    EXPECT_TRUE(menu.Create(m_pFrame.get(), CRect(0, 0, 200, 200)));
    CCfList list;
    m_pFrame->BuildProtocolMenu(menu, list);
    std::vector<std::string> lines;
    for (int i = 0; i < menu.GetCount(); ++i) {
      CString strText;
      menu.GetText(i, strText);
      std::string strLine(strText.GetString());
      if (menu.GetItemCommand(i) == 8) strLine += "#" + std::to_string(menu.GetItemIntValue(i));
      lines.push_back(strLine);
    }
    return lines;
  }
  void Record(const char* pszName, const char* pszHeader) {
    ASSERT_TRUE(m_pDesk->SetStudyProtocol(m_pStudyFrame, pszName, pszHeader));
  }

  CFxStudy* m_pStudy = nullptr;
  CQmDesk* m_pDesk = nullptr;
  CFxFrame* m_pStudyFrame = nullptr;
};

TEST_F(ProtocolCommandTest, MenuOffersTheStudysProtocols) {
  Record("Alpha", "Protocol`A");
  using Lines = std::vector<std::string>;
  EXPECT_EQ(MenuLines(), (Lines{"Make Default for...", "Save...", "Save As...", "Move to Others", "Delete...", "  ",
                                "[Alpha]#0", "(Protocol`B)#1", "Others..."}));
  // After a read-only load "Save..." is missing; a study offered nothing
  // has no separator.
  m_pFrame->m_pScript->SetReadOnly(1);
  m_config.DeleteNode("Display`Study`CT", -1);
  EXPECT_EQ(MenuLines(), (Lines{"Make Default for...", "Save As...", "Move to Others", "Delete...", "Others..."}));
}

TEST_F(ProtocolCommandTest, MoveToOthersKeepsHeaderAndBody) {
  Record("Alpha", "Protocol`A");
  qor::kernel::MessageBoxScript boxes;
  boxes.Answer(IDNO);
  CStringArray arrCodes;
  arrCodes.Add("P1");
  m_pFrame->MoveProtocolToOthers("CT", &arrCodes);
  EXPECT_EQ(Value("Display`Study`CT`Entry`1", "Node"), "Protocol`A");  // No changes nothing

  boxes.Answer(IDYES);
  m_pFrame->MoveProtocolToOthers("CT", &arrCodes);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_NE(boxes.Shown()[1].text.find("remove protocol 'Alpha?"), std::string::npos);
  EXPECT_EQ(Value("Display`Study`CT`Entry`1", "Node"), "-");
  EXPECT_EQ(Value("Display`Study`CT`P1`Entry`1", "Node"), "-");
  EXPECT_EQ(Value("Display`Study`CT`Entry`2", "Node"), "Protocol`B");
  EXPECT_EQ(Value("Protocol`A", "Node"), "Panel`A");
  // The first protocol left was applied.
  EXPECT_STREQ(m_pDesk->GetStudyProtocolNode(m_pStudyFrame), "Protocol`B");
}

TEST_F(ProtocolCommandTest, DeleteRemovesTheProtocolUnlessItIsABaseProtocol) {
  CStringArray arrCodes;
  arrCodes.Add("P1");
  qor::kernel::MessageBoxScript boxes;
  // Nothing recorded: nothing asked, nothing written.
  Record("", "");
  m_pFrame->DeleteProtocol("CT", &arrCodes);
  EXPECT_TRUE(boxes.Shown().empty());

  // A shipped protocol is refused.
  Record("Alpha", "Protocol`A");
  CCfItem* pNode = m_config.GetConfigList()->GetItem("Protocol`A", "Node");
  const int nUserLevel = pNode->GetLevel();
  pNode->SetLevel(0);
  m_pFrame->DeleteProtocol("CT", &arrCodes);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "QOR Vondra ZU");
  EXPECT_NE(boxes.Shown()[0].text.find("You may not delete the protocol 'Alpha' because it is a base protocol"),
            std::string::npos);
  EXPECT_EQ(Value("Display`Study`CT`Entry`1", "Node"), "Protocol`A");

  pNode->SetLevel(nUserLevel);
  boxes.Answer(IDYES);
  m_pFrame->DeleteProtocol("CT", &arrCodes);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].text, "Are you sure you wish to delete protocol 'Alpha'?");
  EXPECT_EQ(Value("Protocol`A", "Node"), "-");
  EXPECT_EQ(Value("Display`Study`CT`Entry`1", "Node"), "-");
  EXPECT_EQ(Value("Display`Study`CT`P1`Entry`1", "Node"), "-");
  EXPECT_EQ(Value("Display`Study`CT`Entry`2", "Node"), "Protocol`B");
  EXPECT_STREQ(m_pDesk->GetStudyProtocolNode(m_pStudyFrame), "Protocol`B");
}

// The menu's commands with their dialogs answered by the test: "Save As..."
// writes a new protocol and records it, the same name again is refused,
// "Make Default for..." makes the recorded one the modality's default and
// "Others..." offers a protocol of another modality from then on.
TEST_F(ProtocolCommandTest, DialogCommandsSaveDefaultAndOffer) {
  Seed("Protocol`X", "Name", "Elsewhere");
  Seed("Protocol`X", "Origin", "MR");
  Seed("Protocol`X", "Node", "Panel`X");
  int nShown = 0;
  std::string strOthers;
  m_pFrame->m_pfnDoModal = [&](CDialog& dialog) -> INT_PTR {
    ++nShown;
    if (auto* pSave = dynamic_cast<CSaveProtocolDlg*>(&dialog)) {
      EXPECT_EQ(pSave->m_strName, "Untitled");
      pSave->m_strName = "Reading";
      return IDOK;
    }
    if (auto* pDefault = dynamic_cast<CDefaultProtocolDlg*>(&dialog)) {
      pDefault->m_nChoice = 0;
      return IDOK;
    }
    if (auto* pOthers = dynamic_cast<COtherProtocolsDlg*>(&dialog)) {
      for (int i = 0; i < pOthers->m_pTexts->GetSize(); ++i) strOthers += pOthers->m_pTexts->GetAt(i) + ";";
      pOthers->m_nSelection = static_cast<int>(pOthers->m_pTexts->GetSize()) - 1;
      return IDOK;
    }
    return IDCANCEL;
  };
  Record("Alpha", "Protocol`A");
  CCfList none;
  m_pFrame->RunProtocolCommand(4, 0, none);
  const CString strHeader = m_pDesk->GetStudyProtocolNode(m_pStudyFrame);
  ASSERT_FALSE(strHeader.IsEmpty());
  EXPECT_EQ(Value(strHeader, "Name"), "Reading");
  EXPECT_NE(Value(strHeader, "Node"), "-");
  EXPECT_STREQ(m_pDesk->GetStudyProtocolName(m_pStudyFrame), "Reading");

  // The same name again: refused, the typed name kept without a header.
  qor::kernel::MessageBoxScript boxes;
  m_pFrame->RunProtocolCommand(4, 0, none);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_STREQ(m_pDesk->GetStudyProtocolNode(m_pStudyFrame), "");
  Record("Reading", strHeader);

  m_pFrame->RunProtocolCommand(1, 0, none);
  EXPECT_EQ(Value("Display`Study`CT`Default", "Node"), strHeader);

  // "Others..." lists only what the study is not offered.
  m_pFrame->RunProtocolCommand(6, 0, none);
  EXPECT_EQ(strOthers, "(MR) Elsewhere;");
  EXPECT_STREQ(m_pDesk->GetStudyProtocolNode(m_pStudyFrame), "Protocol`X");
  CCfList offered;
  int nError = 0;
  m_pFrame->m_pScript->GetStudyProtocols(nError, m_pDesk, m_pStudy, &offered);
  bool bOffered = false;
  for (int i = 0; i < offered.GetSize(); ++i) bOffered |= offered.GetAt(i)->GetNode() == "Protocol`X";
  EXPECT_TRUE(bOffered);
  EXPECT_EQ(nShown, 4);
}

}  // namespace
