// The viewer on the small sample disc with the report stand-in in its
// program folder: the study's View Report is enabled from the tool's
// answers, asked once per study, and the command reaches the tool with the
// study's id after the placement, leaving no registration behind.
#include "ProgramFolders.h"
#include "ShellTestSupport.h"

#include "GLMonitor.h"
#include "TbControl.h"
#include "IQorReportTool.h"
#include "../../../platform/com/tests/ComTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class ReportDiscTest : public shelltest::ShellDiscFixture {
 protected:
  // The disc is written only where the test runs.
  static void SetUpTestSuite() {
    if (reporttest::InProgramFolder()) ShellDiscFixture::SetUpTestSuite();
  }
  void SetUp() override {
    RUN_IN_PROGRAM_FOLDER();
    ShellDiscFixture::SetUp();
  }
  void TearDown() override {
    if (reporttest::InProgramFolder()) ShellDiscFixture::TearDown();
  }
  void PrepareScreens() override {
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
  }
  // The command's state at idle; -1 when no rule set it.
  int State(UINT nID) {
    CCmdUI state;
    state.m_nID = nID;
    state.DoUpdate(m_pFrame.get(), FALSE);
    return state.m_bEnableChanged ? int(state.m_bEnabled) : -1;
  }
};

TEST_F(ReportDiscTest, ViewReportIsEnabledByTheToolAndReachesItWithTheStudysIdAfterThePlacement) {
  standin::State* pReport = reporttest::StandIn("Verdicta");
  ASSERT_NE(pReport, nullptr);
  ::SetCursorPos(600, 500);
  ASSERT_TRUE(OpenAndLoad(1001));
  ASSERT_EQ(m_pFrame->GetCurrentStudyId(), 1001);
  g_nDiscMode = 2;  // reports are the tool's, not the disc's pages

  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(std::count(pReport->calls.begin(), pReport->calls.end(), "HasReport(1001)"), 1);
  EXPECT_EQ(pReport->calls.front(), "DllRegisterServer");
  EXPECT_FALSE(qor::test::ClassKeyExists("CLSID\\{DC0C4973-EC7F-424F-B39D-B9779B15F281}"));

  // The main bar's View Report button, enabled at idle, clicked.
  CTbControl* pBar = CTbControl::GetItem(0);
  ASSERT_NE(pBar, nullptr);
  const int nIndex = pBar->CommandToIndex(32910);
  ASSERT_GE(nIndex, 0);
  pBar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_TRUE(pBar->GetToolBarCtrl().IsButtonEnabled(32910));
  pReport->calls.clear();
  CRect rect;
  pBar->GetItemRect(nIndex, &rect);
  const LPARAM at = MAKELPARAM(rect.CenterPoint().x, rect.CenterPoint().y);
  pBar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
  pBar->SendMessage(WM_LBUTTONUP, 0, at);
  Pump();
  EXPECT_EQ(pReport->calls, (Calls{"MoveWindow(1,1,0,0,1280,1024)", "ViewReport(1001)"}));
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
}

}  // namespace
