// The application's connections to the print and send servers, against the
// stand-ins QorPrintSink and QorSendSink (registered for the test), and the
// folder of printing's temporary bitmaps.
#include "ProgramFolders.h"
#include "QmTestSupport.h"
#include "QmViewerApp.h"
#include "ShellTestSupport.h"

#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The using declaration makes the inherited path member public, so the folder test can set it
// directly.
struct PrintFolderConfig : shelltest::ShellConfig {
  using CQmConfig::m_strPrintTempPath;
};

// Points both sinks at files in a scratch folder through environment variables, which child
// processes inherit, so a test can read back what each server was told. Message boxes are
// collected in m_boxes for checking.
class PrintSendConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RUN_IN_PROGRAM_FOLDER();
    CoInitialize(nullptr);
    ::setenv("QOR_SEND_SINK_CLIENTS", (m_scratch / "clients").c_str(), 1);
    ::setenv("QOR_SEND_SINK_CONFIG", (m_scratch / "sink.conf").c_str(), 1);
    ::setenv("QOR_PRINT_SINK_CONFIG", (m_scratch / "sink.conf").c_str(), 1);
    ::setenv("QOR_PRINT_SINK_OUTPUT", m_scratch.Path().c_str(), 1);
    m_pApp = std::make_unique<CQmViewerApp>();
  }
  void TearDown() override {
    // googletest calls TearDown even after a skipped or fatally failed SetUp, when m_pApp may
    // still be null.
    if (!reporttest::InProgramFolder()) return;
    // The order matters: the server interfaces go first, then the application, then COM, since no
    // interface may be released after CoUninitialize.
    m_pApp->ReleasePrintTool();
    m_pApp->ReleaseSendTool();
    m_pApp.reset();
    CoUninitialize();
  }

  // Both sinks write their registrations.
  static void RegisterSinks() {
    // A sink started without arguments is expected to register and end by itself. Waiting for that
    // end puts the registration in place before a test connects.
    for (const char* pszSink : {"QorSendSink", "QorPrintSink"}) {
      HANDLE hSink = qor::kernel::StartProcess({reporttest::BuildFolder() + "/" + pszSink}, nullptr, nullptr);
      ASSERT_NE(hSink, nullptr);
      ASSERT_EQ(::WaitForSingleObject(hSink, 60000), WAIT_OBJECT_0);
      ::CloseHandle(hSink);
    }
  }
  // What the send sink recorded of RegisterClient.
  std::string SendClients() { return qmtest::ReadFile(m_scratch / "clients"); }
  // The print sink's manifest lines of RegisterClient.
  std::string PrintClients() {
    std::string strLines;
    const std::string strManifest = qmtest::ReadFile(m_scratch / "manifest.txt");
    // For "A\nRegisterClient(7)\n" the first pass ends at 1 and skips "A", the second runs from 2
    // to 19 and keeps the line, and at becomes 20, the size, which stops the loop. A last line
    // without newline is taken whole.
    for (size_t at = 0; at < strManifest.size();) {
      const size_t end = strManifest.find('\n', at);
      const std::string strLine = strManifest.substr(at, end - at);
      // A prefix test, so it keeps both the successful form "RegisterClient(pid) -> 1" and the
      // failed form "RegisterClient -> ...".
      if (strLine.rfind("RegisterClient", 0) == 0) strLines += strLine + "\n";
      at = end == std::string::npos ? strManifest.size() : end + 1;
    }
    return strLines;
  }

  qmtest::Scratch m_scratch;
  std::unique_ptr<CQmViewerApp> m_pApp;
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(PrintSendConnectionTest, ARegisteredServerHearsOurProcessIdOnceAndIsReleasedOnlyWhenConnected) {
  RegisterSinks();
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_NE(m_pApp->GetSendTool().m_lpDispatch, nullptr);
  // One line after two starts shows that the second start reused the connection.
  EXPECT_EQ(SendClients(), "RegisterClient " + std::to_string(::getpid()) + "\n");
  EXPECT_TRUE(m_pApp->StartPrintTool());
  EXPECT_TRUE(m_pApp->StartPrintTool());
  EXPECT_NE(m_pApp->GetPrintTool().m_lpDispatch, nullptr);
  EXPECT_EQ(PrintClients(), "RegisterClient(" + std::to_string(::getpid()) + ") -> 1\n");
  EXPECT_TRUE(m_boxes.Shown().empty());
  EXPECT_TRUE(m_pApp->ReleaseSendTool());
  // Read from the member, because GetSendTool would itself try to connect again.
  EXPECT_EQ(m_pApp->m_sendTool.m_lpDispatch, nullptr);
  EXPECT_TRUE(m_pApp->ReleaseSendTool());
}

TEST_F(PrintSendConnectionTest, ARefusedIntroductionReachesThePrintCallerButNotTheSendCaller) {
  RegisterSinks();
  // Both sinks read this one file, so the same injected failure meets the send and the print
  // connection.
  qmtest::WriteFile(m_scratch / "sink.conf", "fail dispid 1\n");
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_NE(m_pApp->m_sendTool.m_lpDispatch, nullptr);
  bool bRaised = false;
  try {
    m_pApp->StartPrintTool();
  } catch (CException* e) {
    // The exception arrives by pointer and is freed through Delete, as the framework's exceptions
    // require.
    bRaised = true;
    e->Delete();
  }
  EXPECT_TRUE(bRaised);
  EXPECT_EQ(SendClients(), "RegisterClient " + std::to_string(::getpid()) + "\n");
  EXPECT_EQ(PrintClients(), "RegisterClient -> injected automation error\n");
}

TEST_F(PrintSendConnectionTest, AMissingServerCostsAnErrorBoxPerRequest) {
  EXPECT_FALSE(m_pApp->StartPrintTool());
  EXPECT_EQ(m_pApp->GetPrintTool().m_lpDispatch, nullptr);
  EXPECT_EQ(m_pApp->GetSendTool().m_lpDispatch, nullptr);
  const auto boxes = m_boxes.Shown();
  // One box each from StartPrintTool, GetPrintTool and GetSendTool: the getters try to start a
  // missing server too. Hence indexes 0 and 1 name PrintTool and index 2 SendTool.
  ASSERT_EQ(boxes.size(), 3u);
  for (size_t i = 0; i < boxes.size(); i++) {
    EXPECT_EQ(boxes[i].caption, "QorVondraZU");
    EXPECT_EQ(boxes[i].text, std::string(i < 2 ? "PrintTool" : "SendTool") + " failed to start\nDetails:\n");
  }
  // Releasing a tool that never connected still counts as success.
  EXPECT_TRUE(m_pApp->ReleasePrintTool());
}

// The print folder needs no server: it runs in this process.
TEST(PrintTempPath, MadeOneLevelDeepOrEmptyAfterAStopBox) {
  qmtest::Scratch scratch;
  const std::string strExisting = scratch.Path();
  struct Case {
    const char* name;
    std::string path;
    std::string result;
    std::string box;  // the start of the box's text, or empty
  } const cases[] = {
      {"not configured", "", "", "ERROR: CONFIG value for 'PrintTempPath' is empty in Polyskope.base(site)\n"},
      {"existing", strExisting, strExisting, ""},
      {"missing", scratch / "print", scratch / "print", ""},
      {"parent missing", scratch / "no/print", "",
       "ERROR: Could not create the temporary printing directory\n       '" + (scratch / "no/print") +
           "'\n       specified in Polyskope.base(site) as 'PrintTempPath'"},
  };
  PrintFolderConfig config;
  // The configuration is a local object, so the previous one is put back before the test returns.
  CGLConfig* pPrevious = CGLConfig::Set(&config);
  CWinApp app("QmViewer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script per case keeps the box count from carrying over.
    qor::kernel::MessageBoxScript boxes;
    config.m_strPrintTempPath = c.path.c_str();
    EXPECT_STREQ(CQmViewerApp::GetPrintTempPath(), c.result.c_str());
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(shown[0].text.rfind(c.box, 0), 0u) << shown[0].text;
      EXPECT_TRUE(shown[0].type & MB_ICONSTOP);
    }
  }
  // Only the last path level is created: "print" now exists, while the absent parent "no" was not
  // made.
  struct stat info {};
  EXPECT_EQ(::stat((scratch / "print").c_str(), &info), 0);
  EXPECT_NE(::stat((scratch / "no").c_str(), &info), 0);
  CGLConfig::Set(pPrevious);
}

}  // namespace
