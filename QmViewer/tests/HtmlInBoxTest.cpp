// Disc mode's hand-over to the HTML in-box: a running page host is asked by
// copied data; otherwise the page is started hidden in the program the class
// store names for ".htm" and watched through its window title.
#include "PeerSupport.h"
#include "QmTestSupport.h"
#include "ShellTestSupport.h"
#include "WindowFinder.h"

#include "LeafkeepProtocol.h"

#include "kernel/Settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

void SetClassText(const std::string& key, const std::string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(h);
}

class HtmlInBoxTest : public shelltest::ShellFrameTest {
 protected:
  static void SetUpTestSuite() { qor::test::BusTempFolder(); }

  void SetUp() override {
    if (!peertest::PrivateBus()) GTEST_SKIP() << "the bus started outside the private folder";
    ShellFrameTest::SetUp();
    char szFolder[4096] = {};
    ASSERT_NE(::getcwd(szFolder, sizeof(szFolder)), nullptr);
    m_strFolder = szFolder;
    m_pFrame->m_nHtmlInBoxStep = 20;
    MakeDisc(2);
  }
  void TearDown() override {
    if (!m_pFrame) return;
    EXPECT_EQ(::chdir(m_strFolder.c_str()), 0);
    RegDeleteTree(HKEY_CLASSES_ROOT, ".htm");
    RegDeleteKey(HKEY_CLASSES_ROOT, ".htm");
    RegDeleteTree(HKEY_CLASSES_ROOT, "QorPeerPage");
    RegDeleteKey(HKEY_CLASSES_ROOT, "QorPeerPage");
    unsetenv("QOR_PEER_TITLES");
    unsetenv("QOR_PEER_LOG");
    ShellFrameTest::TearDown();
  }

  // A disc root with the viewer's folder (the current folder, holding
  // "inbox.htm") and further folders, nFolders in all, and a file.
  void MakeDisc(int nFolders) {
    const std::string strRoot = m_scratch / ("disc" + std::to_string(m_nDiscs++));
    std::filesystem::create_directories(strRoot + "/Viewer");
    for (int i = 1; i < nFolders; i++) std::filesystem::create_directories(strRoot + "/Study" + std::to_string(i));
    qmtest::WriteFile(strRoot + "/autorun.inf", "");
    qmtest::WriteFile(strRoot + "/Viewer/inbox.htm", "<html></html>");
    ASSERT_EQ(::chdir((strRoot + "/Viewer").c_str()), 0);
  }
  // The class store opens ".htm" with the peer; the page's titles follow
  // the schedule and it logs to the returned file.
  std::string RegisterPage(const char* pszTitles) {
    SetClassText(".htm", "QorPeerPage");
    SetClassText("QorPeerPage\\shell\\open\\command", "\"" + peertest::PeerPath() + "\" \"%1\"");
    const std::string strLog = peertest::NewLogPath();
    setenv("QOR_PEER_TITLES", pszTitles, 1);
    setenv("QOR_PEER_LOG", strLog.c_str(), 1);
    return strLog;
  }

  qmtest::Scratch m_scratch;
  std::string m_strFolder;
  int m_nDiscs = 0;
};

}  // namespace

TEST_F(HtmlInBoxTest, RunningPageHostIsAskedOnceUnlessTheDiscRootHoldsThreeFolders) {
  peertest::Peer host({"pagehost"});
  ASSERT_TRUE(host.Ready());
  const struct {
    int nFolders;
    BOOL bResult;
  } table[] = {{2, TRUE}, {3, FALSE}, {4, TRUE}, {5, TRUE}};
  size_t nSent = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.nFolders);
    MakeDisc(row.nFolders);
    EXPECT_EQ(m_pFrame->ShowHtmlInBox(), row.bResult);
    nSent += row.bResult ? 1 : 0;
    const auto sent = peertest::LinesStarting(host.Log(), "copydata");
    ASSERT_EQ(sent.size(), nSent);
    EXPECT_EQ(sent.back(), "copydata " + std::to_string(SCRIPT_COPYDATA_TAG) + " 12 GotoInbox()%00");
  }
}

TEST_F(HtmlInBoxTest, StartedPageIsWatchedByItsTitleAndAlwaysEnded) {
  const struct {
    const char* pszTitles;
    BOOL bResult;
  } table[] = {
      {"Will_Invoke_Html_InBox@0;Done_Invoke_Html_InBox@150", TRUE},
      {"Done_Invoke_Html_InBox and then more@0", TRUE},
      {"Will_Invoke_Html_InBox - working@0;Done_Invoke_Html_InBoxes@100", TRUE},
      {"Will_Invoke_Html_InBox@0;<empty>@100", FALSE},  // title lost
      {"Will_Invoke_Html_InBox@0;Something else@100", FALSE},
      {"Will_Invoke_Html_InBox@0;<die>@100", FALSE},
      {"Will_Invoke_Html_InBox@0", FALSE},  // never done: 20 looks
      {"Just a page@0", FALSE},              // never a signal: 80 looks
      {"<die>@50", FALSE},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.pszTitles);
    const std::string strLog = RegisterPage(row.pszTitles);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pFrame->ShowHtmlInBox(), row.bResult);
    // At most 80 + 20 looks of 20 ms, and the page's start.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The page was started hidden with its path, and it is gone.
    const auto ready = peertest::LinesStarting(strLog, "ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].substr(ready[0].rfind(' ')), " 0");  // SW_HIDE
    const auto page = peertest::LinesStarting(strLog, "page");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("/Viewer/inbox.htm"), std::string::npos) << page[0];
    EXPECT_TRUE(qor::test::WaitFor([] { return FindTopLevelWindow("QorPeerPage", nullptr, TRUE, FALSE) == nullptr; }));
  }
}

TEST_F(HtmlInBoxTest, WithoutAnAssociationNothingStarts) {
  EXPECT_EQ(m_pFrame->ShowHtmlInBox(), FALSE);
  // An association whose program is missing starts nothing either.
  SetClassText(".htm", "QorPeerPage");
  SetClassText("QorPeerPage\\shell\\open\\command", "\"/nowhere/no-such-program\" \"%1\"");
  EXPECT_EQ(m_pFrame->ShowHtmlInBox(), FALSE);
}
