// Opening a study in the caller's viewer: automation first, else the
// copied-data text to the caller's first window, else the posted message;
// nothing at all without a caller window.
#include "ViewerRequest.h"
#include "InboxTestSupport.h"

#include "com/Com.h"
#include "framework/WinApp.h"
#include "kernel/Settings.h"

namespace {

using qor::test::InboxScratch;
using qor::test::StandInViewer;

// Each test starts without a registered viewer object and without a set answer, and logs to a file
// named after itself, so that no test sees the registration or lines of another.
class ViewerRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::test::BusTempFolder();
    ASSERT_TRUE(AfxOleInit());
    // A registration left over would send the request by automation and the copied-data path would
    // not be reached.
    RegDeleteTree(HKEY_CLASSES_ROOT, qor::inbox::kViewerProgID);
    unsetenv("QOR_STANDIN_COPYDATA_ANSWER");
    m_log = (InboxScratch() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log"))
                .string();
  }
  void TearDown() override {
    RegDeleteTree(HKEY_CLASSES_ROOT, qor::inbox::kViewerProgID);
    unsetenv("QOR_STANDIN_COPYDATA_ANSWER");
  }
  // The request text as the stand-in logs it.
  static std::string Logged(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\r' ? std::string("%0D") : c == '\n' ? std::string("%0A") : std::string(1, c);
    return "copydata 0 " + std::to_string(text.size()) + " " + escaped;
  }
  std::string m_log;
};

TEST_F(ViewerRequestTest, WithoutAutomationTheTextGoesExactlyThenThePostWhenTheWindowAnswersZero) {
  const std::string login = qor::inbox::LoginName();
  ASSERT_FALSE(login.empty());
  const std::string text = qor::inbox::StudyOpenRequest(1001, "/disc/Viewer/..", login);
  EXPECT_EQ(text, "StudyPrivateID=1001\r\nSessionURL=/disc/Viewer/..\r\nSessionLoginID=" + login + "\r\n");
  // Answer "0" means the window did not take the text, so the open message must follow; answer "1"
  // ends the matter after the text.
  struct Case {
    const char* answer;
    std::vector<std::string> lines;
  } cases[] = {{"0", {Logged(text), "open 1001 0"}}, {"1", {Logged(text)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    setenv("QOR_STANDIN_COPYDATA_ANSWER", c.answer, 1);
    StandInViewer viewer(m_log);
    ASSERT_NE(viewer.Window(), nullptr);
    qor::inbox::OpenStudyInViewer(viewer.Pid(), 1001, "/disc/Viewer/..");
    EXPECT_EQ(viewer.LinesAfterMarker(), c.lines);
  }
}

TEST_F(ViewerRequestTest, TheViewersAutomationObjectGetsTheFourArgumentsAndNothingElseIsSent) {
  StandInViewer viewer(m_log, true);
  ASSERT_NE(viewer.Window(), nullptr);
  qor::inbox::OpenStudyInViewer(viewer.Pid(), 1003, "/disc");
  // The empty field between the two bars is the session argument, which goes out as an empty text.
  EXPECT_EQ(viewer.LinesAfterMarker(),
            std::vector<std::string>{"automation 1003|/disc||" + qor::inbox::LoginName()});
}

TEST_F(ViewerRequestTest, NoCallerWindowSendsNothing) {
  StandInViewer viewer(m_log);
  ASSERT_NE(viewer.Window(), nullptr);
  qor::inbox::OpenStudyInViewer(DWORD(0), 1001, "/disc");
  qor::inbox::OpenStudyInViewer(GetCurrentProcessId(), 1001, "/disc");  // no window of ours
  EXPECT_EQ(viewer.LinesAfterMarker(), std::vector<std::string>{});
}

TEST_F(ViewerRequestTest, WindowFinders) {
  EXPECT_EQ(qor::inbox::FindProcessWindow(0), nullptr);
  StandInViewer viewer(m_log);
  EXPECT_EQ(qor::inbox::FindProcessWindow(viewer.Pid()), viewer.Window());
  EXPECT_EQ(qor::inbox::FindViewerWindow(), viewer.Window());
  EXPECT_EQ(qor::inbox::FindMatchingWindow("Kavo Tarsel - Advanced Viewer", true, "VODOVUROZAZ:DISK:1", true),
            viewer.Window());
  // Both searches must fail on the exact half: here the caption is only the beginning of the real
  // one, and below the class lacks its ":1".
  EXPECT_EQ(qor::inbox::FindMatchingWindow("Kavo Tarsel", true, nullptr, false), nullptr);
  EXPECT_EQ(qor::inbox::FindMatchingWindow("Kavo Tarsel", false, "VODOVUROZAZ:DISK", true), nullptr);
  viewer.Kill();
  // The window goes some time after the process is killed, hence the wait.
  EXPECT_TRUE(qor::test::WaitFor([] { return qor::inbox::FindViewerWindow() == nullptr; }));
}

}  // namespace
