// The main window's command states at idle: the rules by patient count, the
// Close Patient rule by load state, the customisation page, the tool and
// view ids from a bar and from a menu, and the report commands with an
// in-process report tool that counts its calls and can fail.
#include "IQorReportTool.h"
#include "ShellTestSupport.h"

#include "ErHandler.h"
#include "QmDesk.h"
#include "SeriesTabCtrl.h"
#include "FxFrame.h"
#include "GLMonitor.h"
#include "FxStudyInfo.h"
#include "TbControl.h"
#include "framework/OleDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using shelltest::ShellFrameTest;

// A report tool in this process: the answers are set by the test, every
// call is counted, and a failing result can be set for every call.
class FakeReportTool : public IQorReportTool {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IQorReportTool) {
      *ppv = static_cast<IQorReportTool*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++m_nRefs); }
  ULONG Release() override { return ULONG(--m_nRefs); }
  HRESULT GetTypeInfoCount(UINT* pCount) override {
    *pCount = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT CanFind(BOOL* pVal) override { return Answer(m_bCanFind, pVal); }
  HRESULT CanView(BOOL* pVal) override { return Answer(m_bCanView, pVal); }
  HRESULT CanEdit(BOOL* pVal) override { return Answer(m_bCanEdit, pVal); }
  HRESULT FindReport(LONG*) override { return S_OK; }
  HRESULT ViewReport(LONG, LONG*) override { return S_OK; }
  HRESULT EditReport(LONG, LONG*) override { return S_OK; }
  HRESULT HasReport(LONG nStudyId, BOOL* pVal) override {
    m_nHasReport++;
    m_nAskedStudy = nStudyId;
    if (m_onHasReport) m_onHasReport();
    if (FAILED(m_hrFailHasReport)) return m_hrFailHasReport;
    return Answer(m_bHasReport, pVal);
  }
  HRESULT CloseReport(LONG, LONG*) override { return S_OK; }
  HRESULT MoveWindow(LONG, LONG, LONG, LONG, LONG, LONG, LONG*) override { return S_OK; }
  HRESULT HideWindow(LONG, LONG*) override { return S_OK; }
  HRESULT InitializeServer(LONG, BOOL*) override { return S_OK; }
  HRESULT LoadReportControl(BSTR, BOOL*) override { return S_OK; }

  int m_nRefs = 0;
  int m_nCalls = 0;
  int m_nHasReport = 0;
  BOOL m_bCanFind = -1, m_bCanView = -1, m_bCanEdit = -1, m_bHasReport = -1;
  HRESULT m_hrFail = S_OK;
  // HasReport alone can fail, and runs this first.
  HRESULT m_hrFailHasReport = S_OK;
  std::function<void()> m_onHasReport;
  LONG m_nAskedStudy = -1;

 private:
  HRESULT Answer(BOOL bAnswer, BOOL* pVal) {
    m_nCalls++;
    if (FAILED(m_hrFail)) return m_hrFail;
    *pVal = bAnswer;
    return S_OK;
  }
};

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

namespace {

// The report commands with CT 1001 of the small disc on the desk's first frame.
class CommandStateDiscTest : public shelltest::ShellDiscFixture {
 protected:
  void PrepareScreens() override {
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    m_pFrame->SetWindowPos(nullptr, 0, 0, 1280, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void TearDown() override {
    if (m_pFrame) m_pFrame->ReleaseReportTool();
    ShellDiscFixture::TearDown();
  }
  FakeReportTool tool;
  int State(UINT nID) {
    CCmdUI state;
    state.m_nID = nID;
    state.m_pOther = CTbControl::GetItem(0);
    state.DoUpdate(m_pFrame.get(), FALSE);
    return state.m_bEnableChanged ? int(state.m_bEnabled) : -1;
  }
};

TEST_F(CommandStateDiscTest, ViewReportAsksOncePerStudyAndARaisingCallLeavesTheWindowEnabled) {
  ::SetCursorPos(600, 500);
  ASSERT_TRUE(OpenAndLoad(1001));
  tool.AddRef();
  m_pFrame->m_spReportTool = &tool;
  tool.AddRef();
  tool.m_bCanView = TRUE;
  tool.m_bCanEdit = TRUE;
  tool.m_bHasReport = TRUE;
  // The report commands read the desk's first listed frame; the study's
  // tab strip frame is listed here when the open did not list it.
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_TRUE(pDesk && pDesk->GetTabControls()->GetSize() > 0);
  if (pDesk->GetFrameCount() == 0) pDesk->AddFrame(pDesk->GetTabControl(0)->GetActiveFrame());
  ASSERT_EQ(m_pFrame->GetCurrentStudyId(), 1001);
  // Asked twice for the same study: one HasReport, with the study's id.
  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(State(32910), 1);
  EXPECT_EQ(tool.m_nHasReport, 1);
  EXPECT_EQ(tool.m_nAskedStudy, 1001);
  EXPECT_EQ(State(32909), 1);
  // While HasReport runs the main window and the not-responding dialog are
  // off; a raising call turns both on again and drops the tool.
  m_pFrame->m_nHasReportStudyId = 0;
  bool bEnabledDuring = true;
  bool bDialogDuring = true;
  tool.m_onHasReport = [&] {
    bEnabledDuring = m_pFrame->IsWindowEnabled();
    COleMessageFilter* pFilter = AfxOleGetMessageFilter();
    bDialogDuring = pFilter && pFilter->IsNotRespondingDialogEnabled();
  };
  tool.m_hrFailHasReport = E_FAIL;
  EXPECT_EQ(State(32910), 0);
  EXPECT_EQ(tool.m_nHasReport, 2);
  EXPECT_FALSE(bEnabledDuring);
  EXPECT_FALSE(bDialogDuring);
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
  if (COleMessageFilter* pFilter = AfxOleGetMessageFilter()) {
    EXPECT_TRUE(pFilter->IsNotRespondingDialogEnabled());
  }
  EXPECT_EQ(m_pFrame->m_spReportTool, nullptr);
  EXPECT_EQ(tool.m_nRefs, 1);
}

}  // namespace
