// The application's connections to the print and send servers, against the
// send stand-in QorSendSink (registered for the test; for the print side its
// class is registered under the print server's ProgID as well), and the
// folder of printing's temporary bitmaps.
#include "ProgramFolders.h"
#include "QmTestSupport.h"
#include "QmViewerApp.h"
#include "ShellTestSupport.h"

#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"
#include "kernel/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const char* kSendSinkClass = "{6A0F3C21-4B5D-4E7A-8C9D-0E1F2A3B4C5D}";

struct PrintFolderConfig : shelltest::ShellConfig {
  using CQmConfig::m_strPrintTempPath;
};

class PrintSendConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RUN_IN_PROGRAM_FOLDER();
    CoInitialize(nullptr);
    ::setenv("QOR_SEND_SINK_CLIENTS", (m_scratch / "clients").c_str(), 1);
    ::setenv("QOR_SEND_SINK_CONFIG", (m_scratch / "sink.conf").c_str(), 1);
    m_pApp = std::make_unique<CQmViewerApp>();
  }
  void TearDown() override {
    if (!reporttest::InProgramFolder()) return;
    m_pApp->ReleasePrintTool();
    m_pApp->ReleaseSendTool();
    m_pApp.reset();
    CoUninitialize();
  }

  // Writes the sink's registration (and, for the print side, its class
  // under the print server's ProgID).
  static void RegisterSink(bool bAsPrintServer) {
    HANDLE hSink = qor::kernel::StartProcess({reporttest::BuildFolder() + "/QorSendSink"}, nullptr, nullptr);
    ASSERT_NE(hSink, nullptr);
    ASSERT_EQ(::WaitForSingleObject(hSink, 60000), WAIT_OBJECT_0);
    ::CloseHandle(hSink);
    if (!bAsPrintServer) return;
    HKEY hKey = nullptr;
    ASSERT_EQ(::RegCreateKeyEx(HKEY_CLASSES_ROOT, "QOR.PrintTool\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                               nullptr),
              ERROR_SUCCESS);
    ::RegSetValueEx(hKey, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(kSendSinkClass), DWORD(strlen(kSendSinkClass) + 1));
    ::RegCloseKey(hKey);
  }
  std::string Clients() { return qmtest::ReadFile(m_scratch / "clients"); }

  qmtest::Scratch m_scratch;
  std::unique_ptr<CQmViewerApp> m_pApp;
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(PrintSendConnectionTest, ARegisteredServerHearsOurProcessIdOnceAndIsReleasedOnlyWhenConnected) {
  RegisterSink(true);
  const std::string strOnce = "RegisterClient " + std::to_string(::getpid()) + "\n";
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_NE(m_pApp->GetSendTool().m_lpDispatch, nullptr);
  EXPECT_EQ(Clients(), strOnce);
  EXPECT_TRUE(m_pApp->StartPrintTool());
  EXPECT_NE(m_pApp->GetPrintTool().m_lpDispatch, nullptr);
  EXPECT_EQ(Clients(), strOnce + strOnce);
  EXPECT_TRUE(m_boxes.Shown().empty());
  EXPECT_TRUE(m_pApp->ReleaseSendTool());
  EXPECT_EQ(m_pApp->m_sendTool.m_lpDispatch, nullptr);
  EXPECT_TRUE(m_pApp->ReleaseSendTool());
}

TEST_F(PrintSendConnectionTest, ARefusedIntroductionReachesThePrintCallerButNotTheSendCaller) {
  RegisterSink(true);
  qmtest::WriteFile(m_scratch / "sink.conf", "fail dispid 1\n");
  EXPECT_TRUE(m_pApp->StartSendTool());
  EXPECT_NE(m_pApp->m_sendTool.m_lpDispatch, nullptr);
  bool bRaised = false;
  try {
    m_pApp->StartPrintTool();
  } catch (CException* e) {
    bRaised = true;
    e->Delete();
  }
  EXPECT_TRUE(bRaised);
  EXPECT_EQ(Clients(), "RegisterClient " + std::to_string(::getpid()) + "\nRegisterClient " +
                           std::to_string(::getpid()) + "\n");
}

TEST_F(PrintSendConnectionTest, AMissingServerCostsAnErrorBoxPerRequest) {
  EXPECT_FALSE(m_pApp->StartPrintTool());
  EXPECT_EQ(m_pApp->GetPrintTool().m_lpDispatch, nullptr);
  EXPECT_EQ(m_pApp->GetSendTool().m_lpDispatch, nullptr);
  const auto boxes = m_boxes.Shown();
  ASSERT_EQ(boxes.size(), 3u);
  for (size_t i = 0; i < boxes.size(); i++) {
    EXPECT_EQ(boxes[i].caption, "QorVondraZU");
    EXPECT_EQ(boxes[i].text, std::string(i < 2 ? "PrintTool" : "SendTool") + " failed to start\nDetails:\n");
  }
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
  CGLConfig* pPrevious = CGLConfig::Set(&config);
  CWinApp app("QmViewer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  struct stat info {};
  EXPECT_EQ(::stat((scratch / "print").c_str(), &info), 0);
  EXPECT_NE(::stat((scratch / "no").c_str(), &info), 0);
  CGLConfig::Set(pPrevious);
}

}  // namespace
