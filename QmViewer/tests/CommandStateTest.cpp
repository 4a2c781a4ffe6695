// The main window's command states at idle: the rules by patient count, the
// Close Patient rule by load state, the customisation page, the tool and
// view ids from a bar and from a menu, and the report commands with an
// in-process report tool that counts its calls and can fail.
#include "FakeReportTool.h"
#include "ShellTestSupport.h"

#include "ErHandler.h"
#include "FxStudyInfo.h"
#include "TbControl.h"
#include "framework/OleDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using shelltest::ShellFrameTest;

using shelltest::FakeReportTool;

class CommandStateTest : public ShellFrameTest {
 protected:
  void TearDown() override {
    CTbControl::m_bRunningCustomizationPageFlag = 0;
    m_pFrame->ReleaseReportTool();
    ShellFrameTest::TearDown();
  }

  // The state a command gets: asked for a button of bar 0, or for a menu
  // item. -1 when nobody set it.
  int State(UINT nID, bool bFromBar = true) {
    CCmdUI state;
    state.m_nID = nID;
    state.m_pOther = bFromBar ? CTbControl::GetItem(0) : nullptr;
    state.DoUpdate(m_pFrame.get(), FALSE);
    return state.m_bEnableChanged ? int(state.m_bEnabled) : -1;
  }
};

TEST_F(CommandStateTest, WithoutPatientsOnlyLinkingAndConfigurationAreEnabled) {
  for (UINT nID : {5u, 32899u, 32906u, 32900u, 32919u, 64u, 32912u, 32777u, 58u, 59u, 1u, 52u})
    EXPECT_EQ(State(nID), 0) << nID;
  EXPECT_EQ(State(14), 1);
  EXPECT_EQ(State(32772), 1);
  // While the customisation page runs, both keep their state.
  CTbControl::m_bRunningCustomizationPageFlag = 1;
  EXPECT_EQ(State(14), -1);
  EXPECT_EQ(State(32772), -1);
}

TEST_F(CommandStateTest, PatientCountRules) {
  CFxPatient* pFirst = AddPatient("Doe", "John", 1);
  EXPECT_EQ(State(32900), 0);
  for (UINT nID : {5u, 32899u, 32906u, 32919u}) EXPECT_EQ(State(nID), 1) << nID;
  AddPatient("Roe", "Jane", 2);
  EXPECT_EQ(State(32900), 1);
  // A patient without frames has nothing to re-order, flag or give a protocol.
  AddStudy(pFirst, 11, shelltest::Date(2003, 1, 1));
  for (UINT nID : {64u, 32912u, 32777u, 58u}) EXPECT_EQ(State(nID), 0) << nID;
}

TEST_F(CommandStateTest, ClosePatientFollowsTheFirstStudysLoadState) {
  // A patient without desk: the rule says nothing once it has a study.
  CFxPatient* pPlain = AddPatient("Doe", "John", 1);
  EXPECT_EQ(State(59), 0);  // no study, no desk
  CFxStudy* pStudy = AddStudy(pPlain, 11, shelltest::Date(2003, 1, 1));
  pStudy->GetInfo()->m_nLoadState = CFxStudyInfo::LOAD_RETRIEVING;
  EXPECT_EQ(State(59), -1);
  // The viewer's patients have desks.
  m_pFrame->m_patients.RemoveAll();
  m_bViewerPatients = true;
  CFxPatient* pPatient = AddPatient("Roe", "Jane", 2);
  m_pFrame->m_patients.SetCurrentIndex(0);
  EXPECT_EQ(State(59), 1);  // no study, a desk
  CFxStudy* pViewed = AddStudy(pPatient, 21, shelltest::Date(2003, 1, 1));
  const struct {
    int nLoadState, nEnabled;
  } rows[] = {{CFxStudyInfo::LOAD_RETRIEVING, 0}, {CFxStudyInfo::LOAD_LOADING, 1}, {0, 1}};
  for (const auto& row : rows) {
    pViewed->GetInfo()->m_nLoadState = row.nLoadState;
    EXPECT_EQ(State(59), row.nEnabled) << row.nLoadState;
  }
}

TEST_F(CommandStateTest, ToolAndViewIdsAreDisabledFromAMenuAndWithoutDesk) {
  AddPatient("Doe", "John", 1);
  for (UINT nID : {1u, 7u, 52u, 99u}) {
    EXPECT_EQ(State(nID, true), 0) << nID;   // no desk
    EXPECT_EQ(State(nID, false), 0) << nID;  // a menu item
  }
  // Beyond the range nobody answers.
  EXPECT_EQ(State(100), -1);
}

TEST_F(CommandStateTest, FindReportAsksTheToolAndAFailureDropsIt) {
  FakeReportTool tool;
  tool.AddRef();
  m_pFrame->m_spReportTool = &tool;
  tool.AddRef();
  EXPECT_EQ(State(32911), 1);
  tool.m_bCanFind = FALSE;
  EXPECT_EQ(State(32911), 0);
  // No current study: Edit and View Report are off without a call.
  const int nCalls = tool.m_nCalls;
  EXPECT_EQ(State(32909), 0);
  EXPECT_EQ(State(32910), 0);
  EXPECT_EQ(tool.m_nCalls, nCalls);
  EXPECT_EQ(tool.m_nHasReport, 0);
  // A failing call: a log line, the tool released, the command disabled.
  qmtest::Scratch scratch;
  const std::string strLog = scratch / "errors.log";
  CErHandler::GetStream().SetFileName(strLog.c_str());
  tool.m_hrFail = E_FAIL;
  EXPECT_EQ(State(32911), 0);
  CErHandler::GetStream().Flush();
  CErHandler::GetStream().SetFileName("");
  EXPECT_EQ(m_pFrame->m_spReportTool, nullptr);
  EXPECT_EQ(tool.m_nRefs, 1);
  const std::string strText = qmtest::ReadFile(strLog);
  EXPECT_NE(strText.find("COM Execption caught: "), std::string::npos) << strText;
  EXPECT_NE(strText.find("hr = 0x80004005"), std::string::npos) << strText;
  // Without a tool that can be made, the report commands stay enabled.
  EXPECT_EQ(State(32911), 1);
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
}

}  // namespace
