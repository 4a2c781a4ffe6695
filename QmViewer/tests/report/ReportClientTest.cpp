// The viewer's client of the report tool, against the report stand-in in
// the program folder: the creation by temporary self-registration, the
// placement on the monitor under the pointer, a failing call, disc mode, the
// private message and the error texts; and, in a program folder without the
// report library, the failed creation that is never tried again and the
// creation through a registration made by someone else.
#include "ReportTestSupport.h"

#include "IQorReportTool.h"
#include "ReportToolCalls.h"

#include "kernel/Module.h"

#include <string>
#include <vector>

using reporttest::ClientFrameTest;
using Calls = std::vector<std::string>;

namespace {

constexpr UINT kEditReport = 32909;
constexpr UINT kViewReport = 32910;
constexpr UINT kFindReport = 32911;
const std::string kClassKey = "CLSID\\{DC0C4973-EC7F-424F-B39D-B9779B15F281}";

using ReportClientTest = ClientFrameTest;

TEST_F(ReportClientTest, FirstFindReportRegistersCreatesUnregistersAndPlacesOnTheMonitorUnderThePointer) {
  ASSERT_NE(m_pReport, nullptr);
  ::SetCursorPos(1280 + 300, 500);  // monitor 2
  // While the tool works, the user can start nothing else and no
  // not-responding dialog comes up.
  std::vector<std::string> during;
  m_pReport->onCall = [&](const std::string& strMethod) {
    const COleMessageFilter* pFilter = AfxOleGetMessageFilter();
    during.push_back(strMethod + (m_pFrame->IsWindowEnabled() ? " enabled" : " disabled") +
                     (pFilter && pFilter->IsNotRespondingDialogEnabled() ? " dialog" : ""));
  };
  Command(kFindReport);
  m_pReport->onCall = nullptr;
  EXPECT_EQ(during, (Calls{"MoveWindow disabled", "FindReport disabled"}));
  EXPECT_TRUE(AfxOleGetMessageFilter()->IsNotRespondingDialogEnabled());
  EXPECT_EQ(m_pReport->calls, (Calls{"DllRegisterServer", "CreateInstance registered=1", "QueryInterface",
                                     "DllUnregisterServer", "MoveWindow(1,1,1280,0,1280,1024)", "FindReport"}));
  EXPECT_FALSE(qor::test::ClassKeyExists(kClassKey));
  EXPECT_FALSE(qor::test::ClassKeyExists(kQorReportToolProgID));
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());  // modeless windows enabled again
  EXPECT_EQ(m_pReport->objects, 1);

  // Later commands reuse the tool: the report window of a study, placed on
  // the monitor now under the pointer; wParam 0 shows nothing.
  m_pReport->calls.clear();
  ::SetCursorPos(100, 100);
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0), 1);
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWREPORT, 0, 0), 0);
  EXPECT_EQ(m_pReport->calls, (Calls{"MoveWindow(1,1,0,0,1280,1024)", "ViewReport(1001)"}));
  EXPECT_EQ(LogText().find("COM Execption"), std::string::npos);
}

TEST_F(ReportClientTest, AFailingViewReportIsLoggedOnceAndDropsTheToolForTheRestOfTheRun) {
  ASSERT_NE(m_pReport, nullptr);
  m_pReport->failMethod = "ViewReport";
  m_pReport->failDescription = "Report store unreachable";
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0), 1);
  const std::string strLog = LogText();
  EXPECT_EQ(Count(strLog, "COM Execption caught: Report store unreachable, hr = 0x80004005"), 1) << strLog;
  EXPECT_EQ(m_pFrame->m_spReportTool, nullptr);
  EXPECT_EQ(m_pReport->objects, 0);
  EXPECT_EQ(m_pReport->calls.back(), "Release");
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());

  // Nothing is created again; every report command does nothing.
  m_pReport->calls.clear();
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0), 0);
  Command(kFindReport);
  Command(kEditReport);
  g_nDiscMode = 2;
  Command(kViewReport);
  EXPECT_TRUE(m_pReport->calls.empty());
  EXPECT_EQ(Count(LogText(), "COM Execption"), 1);
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
}

TEST_F(ReportClientTest, ViewReportInDiscModeOnlyMinimisesTheMainWindow) {
  ASSERT_NE(m_pReport, nullptr);
  ASSERT_EQ(g_nDiscMode, 1);
  Command(kViewReport);
  EXPECT_TRUE(m_pFrame->IsIconic());
  EXPECT_TRUE(m_pReport->calls.empty());
  EXPECT_EQ(m_pFrame->m_spReportTool, nullptr);
}

TEST_F(ReportClientTest, EditReportPlacesTheWindowAndAsksForTheCurrentStudy) {
  ASSERT_NE(m_pReport, nullptr);
  ::SetCursorPos(10, 10);
  // Without a current study the id is -1, which the command passes on.
  Command(kEditReport);
  ASSERT_GE(m_pReport->calls.size(), 2u);
  EXPECT_EQ(Calls(m_pReport->calls.end() - 2, m_pReport->calls.end()),
            (Calls{"MoveWindow(1,1,0,0,1280,1024)", "EditReport(-1)"}));
}

// The COM error texts the report paths log and the header path shows.
TEST(ReportErrorText, DescriptionElsePlatformTextElseDispatchOrUnknownNumber) {
  struct Case {
    HRESULT hr;
    const char* description;
    const char* text;
  } const cases[] = {
      {E_FAIL, "The server's own words", "The server's own words"},
      {E_FAIL, nullptr, "Unspecified error"},
      {E_POINTER, nullptr, "Invalid pointer"},
      {HRESULT(0x80040201), nullptr, "IDispatch error #1"},
      {HRESULT(0x8004FFFF), nullptr, "IDispatch error #65023"},
      {HRESULT(0x80040200), nullptr, "Unknown error 0x80040200"},
      {HRESULT(0x8000ABCD), nullptr, "Unknown error 0x8000ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IErrorInfo* pInfo = nullptr;
    if (c.description) {
      ICreateErrorInfo* pCreate = nullptr;
      ASSERT_EQ(CreateErrorInfo(&pCreate), S_OK);
      pCreate->SetDescription(const_cast<LPOLESTR>(c.description));
      ASSERT_EQ(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
      pCreate->Release();
    }
    const _com_error error(c.hr, pInfo);
    EXPECT_STREQ(ComErrorText(error), c.text);
  }
}

// In a program folder without the report library.
using MissingReportToolTest = ClientFrameTest;

TEST_F(MissingReportToolTest, WithoutLibraryAndRegistrationTheCreationFailsOnceAndIsNeverTriedAgain) {
  ASSERT_EQ(m_pReport, nullptr);
  Command(kFindReport);
  Command(kFindReport);
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0), 0);
  const std::string strLog = LogText();
  EXPECT_EQ(Count(strLog, "Failed to find CLSID in the registry for ReportTool ProgID \"QorReportTool.QorReportTool\""),
            1)
      << strLog;
  EXPECT_EQ(Count(strLog, "Failed to CreateInstance for ReportTool ProgID \"QorReportTool.QorReportTool\" : 0x"), 1)
      << strLog;
  // The wait cursor of the creation has ended.
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  EXPECT_TRUE(m_pFrame->IsWindowEnabled());
}

TEST_F(MissingReportToolTest, ARegistrationMadeBySomeoneElseCreatesTheTool) {
  ASSERT_EQ(m_pReport, nullptr);
  // The stand-in under another name registers itself and stays registered.
  standin::State* pState = reporttest::StandIn("QmReportStandIn");
  ASSERT_NE(pState, nullptr);
  HMODULE hLibrary = ::LoadLibrary("QmReportStandIn");
  using Register = HRESULT (*)();
  auto pfnRegister = reinterpret_cast<Register>(reinterpret_cast<void*>(::GetProcAddress(hLibrary, "DllRegisterServer")));
  ASSERT_NE(pfnRegister, nullptr);
  ASSERT_EQ(pfnRegister(), S_OK);
  pState->calls.clear();
  ::SetCursorPos(1280 + 1, 1);
  Command(kFindReport);
  EXPECT_EQ(pState->calls, (Calls{"CreateInstance registered=1", "QueryInterface", "MoveWindow(1,1,1280,0,1280,1024)",
                                  "FindReport"}));
  EXPECT_TRUE(qor::test::ClassKeyExists(kClassKey));  // not the viewer's to remove
  EXPECT_EQ(Count(LogText(), "Failed to"), 0);
  m_pFrame->ReleaseReportTool();
  EXPECT_EQ(pState->objects, 0);
  ::FreeLibrary(hLibrary);
}

}  // namespace
