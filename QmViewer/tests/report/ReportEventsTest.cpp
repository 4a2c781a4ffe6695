// The report tool's event sink, driven through its event interface as a
// source would: a closed report clears the asked study, and with
// "ReportCloseNotify" set closes an open study without asking the bridge.
#include "ReportToolEvents.h"
#include "ShellTestSupport.h"

#include "IQorReportTool.h"

#include <gtest/gtest.h>

namespace {

struct NotifyConfig : shelltest::ShellConfig {
  using CQmConfig::m_nReportCloseNotify;
};

class ReportEventsTest : public shelltest::ShellFrameTest {
 protected:
  void SetUp() override {
    m_bEngine = true;
    ShellFrameTest::SetUp();
  }
  // Fires ReportClosed through the sink's event interface.
  void FireReportClosed(long nStudyId) {
    IDispatch* pSink = nullptr;
    ASSERT_EQ(m_pFrame->m_pReportToolEvents->GetIDispatch(FALSE)->QueryInterface(
                  DIID_IQorReportToolEvents, reinterpret_cast<void**>(&pSink)),
              S_OK);
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = nStudyId;
    DISPPARAMS params{&id, nullptr, 1, 0};
    EXPECT_EQ(pSink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    pSink->Release();
  }
};

TEST_F(ReportEventsTest, ReportClosedClearsTheAskedStudyAndClosesItOnlyWhenTheConfigurationSaysSo) {
  struct Case {
    const char* name;
    long nEventId;
    int nNotify;
    bool bClosed;
  } const cases[] = {
      {"unknown study", 999, 1, false},
      {"known study, no notify", 1001, 0, false},
      {"known study, notify", 1001, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxPatient* pPatient = AddPatient("Doe", "Jane", 1);
    AddStudy(pPatient, 1001, shelltest::Date(2020, 1, 2));
    static_cast<NotifyConfig&>(m_config).m_nReportCloseNotify = c.nNotify;
    m_pFrame->m_nHasReportStudyId = 1001;
    m_questions.clear();
    FireReportClosed(c.nEventId);
    EXPECT_EQ(m_pFrame->m_nHasReportStudyId, 0);
    EXPECT_EQ(m_pFrame->m_patients.FindStudy(1001) < 0, c.bClosed);
    EXPECT_TRUE(m_questions.empty());  // the bridge is never asked
    m_pFrame->m_patients.RemoveAll();
    Pump();
  }
  // The other events are taken and ignored; the sink was never connected.
  EXPECT_TRUE(m_pFrame->m_pReportToolEvents->Unadvise());
  EXPECT_EQ(m_pFrame->m_pReportToolEvents->m_pUnkSrc, nullptr);
}

}  // namespace
