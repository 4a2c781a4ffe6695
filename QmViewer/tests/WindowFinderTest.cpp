// Finding top-level windows of this and other processes, and the start's
// question when a viewer already runs.
#include "PeerSupport.h"
#include "QmViewerApp.h"
#include "WindowFinder.h"

#include "kernel/MessageBox.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A top-level window of this process, gone with the object.
class LocalWindow {
 public:
  LocalWindow(const std::string& strClass, const std::string& strCaption) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ::DefWindowProc;
    wc.lpszClassName = strClass.c_str();
    ::RegisterClass(&wc);
    // Created without WS_VISIBLE: the window is never shown, and the finder is expected to match
    // it all the same.
    m_hWnd = ::CreateWindowEx(0, strClass.c_str(), strCaption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  }
  ~LocalWindow() { ::DestroyWindow(m_hWnd); }
  // Not copyable, as a copy would destroy the same window a second time.
  LocalWindow(const LocalWindow&) = delete;
  LocalWindow& operator=(const LocalWindow&) = delete;
  HWND Get() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

class WindowFinderTest : public testing::Test {
 protected:
  // Runs once, before the first test, so the folder is chosen before any of them checks the bus.
  static void SetUpTestSuite() { qor::test::BusTempFolder(); }
  void SetUp() override {
    // Windows of other processes are found too. On a shared bus an unrelated one could answer a
    // search, so the tests are skipped there.
    if (!peertest::PrivateBus()) GTEST_SKIP() << "the bus started outside the private folder";
  }
};

}  // namespace

TEST_F(WindowFinderTest, MatchesCaptionAndClassWholeOrAsPartOnTheirFirst127Characters) {
  // 127 + 4 + 19 = 150 characters, with TAIL starting right behind the part that is compared.
  const std::string strLongCaption = std::string(127, 'c') + "TAIL" + std::string(19, 'c');
  // The name is 13 characters, filled up to 127 with k's; TAIL again lies just outside.
  const std::string strLongClass = "QorFinderLong" + std::string(127 - 13, 'k') + "TAIL";
  const std::string strClass127 = strLongClass.substr(0, 127);
  LocalWindow alpha("QorFinderAlpha", "Alpha Beta");
  LocalWindow longer(strLongClass, strLongCaption);
  LocalWindow empty("QorFinderEmpty", "");
  peertest::Peer peer({"window", "QorFinderPeer:1", "Peer Hidden Caption", "hidden"});
  // The peer is a process of its own, and its window can be asked for only once it has reported
  // itself ready.
  ASSERT_TRUE(peer.Ready());
  const HWND hPeer = peer.Window();
  ASSERT_NE(hPeer, nullptr);
  EXPECT_FALSE(::IsWindowVisible(hPeer));

  const struct {
    const char* pszClass;
    std::string strTitle;
    bool bTitleGiven;
    BOOL bExactClass, bExactTitle;
    HWND hExpected;
  } table[] = {
      {"QorFinderAlpha", "Alpha Beta", true, TRUE, TRUE, alpha.Get()},
      {"QorFinderAl", "ha Be", true, FALSE, FALSE, alpha.Get()},
      {"QorFinderAlpha", "Alpha", true, TRUE, TRUE, nullptr},
      {"QorFinderAl", "Alpha Beta", true, TRUE, TRUE, nullptr},
      {"qorfinderalpha", "", false, FALSE, FALSE, nullptr},
      {nullptr, "Alpha Beta", true, FALSE, TRUE, alpha.Get()},
      {"QorFinderAlpha", "", true, FALSE, FALSE, alpha.Get()},
      {"QorFinderEmpty", "", true, TRUE, TRUE, empty.Get()},
      {"QorFinderAlpha", "", true, TRUE, TRUE, nullptr},
      {"QorFinderLong", strLongCaption.substr(0, 127), true, FALSE, TRUE, longer.Get()},
      {"QorFinderLong", strLongCaption.substr(0, 128), true, FALSE, TRUE, nullptr},
      {"QorFinderLong", "TAIL", true, FALSE, FALSE, nullptr},
      {nullptr, "TAIL", true, FALSE, FALSE, nullptr},
      {strClass127.c_str(), "", false, TRUE, FALSE, longer.Get()},
      {"TAIL", "", false, FALSE, FALSE, nullptr},
      {"QorFinderPeer", "", false, FALSE, FALSE, hPeer},
      {"QorFinderPeer:1", "Peer Hidden Caption", true, TRUE, TRUE, hPeer},
      {"QorFinderNobody", "", false, FALSE, FALSE, nullptr},
  };
  // The window's texts are cut to 127 characters, the wanted text is not: 127 characters of the
  // long caption match exactly, 128 never can. Case counts in the class. An empty title matches
  // any caption as a part, but as a whole only an empty one.
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << (row.pszClass ? row.pszClass : "(null)") << " / " << row.strTitle);
    // A null title means the caption is not compared at all, which is different from an empty
    // title; hence the separate flag.
    EXPECT_EQ(FindTopLevelWindow(row.pszClass, row.bTitleGiven ? row.strTitle.c_str() : nullptr, row.bExactClass,
                                 row.bExactTitle),
              row.hExpected);
  }

  // The found window's texts: the caption whole, the class on 127 characters.
  CString strClass, strTitle;
  EXPECT_EQ(FindTopLevelWindow("QorFinderLong", nullptr, FALSE, FALSE, &strClass, &strTitle), longer.Get());
  // The limit holds for comparing only: all 150 characters of the caption are handed back, while
  // the class is cut to 127.
  EXPECT_EQ(std::string(static_cast<const char*>(strTitle)), strLongCaption);
  EXPECT_EQ(std::string(static_cast<const char*>(strClass)), strLongClass.substr(0, 127));
  EXPECT_EQ(FindTopLevelWindow("QorFinderPeer", nullptr, FALSE, FALSE, &strClass, &strTitle), hPeer);
  EXPECT_STREQ(strClass, "QorFinderPeer:1");
  EXPECT_STREQ(strTitle, "Peer Hidden Caption");

  // A process that went is no longer matched.
  peer.End();
  EXPECT_EQ(FindTopLevelWindow("QorFinderPeer", nullptr, FALSE, FALSE), nullptr);
}

TEST_F(WindowFinderTest, StartAsksWhenAViewerRunsInTheSearchOrder) {
  CQmViewerApp app;
  {
    // No answer is prepared, as no question may come. The block ends this script before the next
    // ones are made.
    qor::kernel::MessageBoxScript none;
    EXPECT_EQ(app.CheckSingleInstance(), 0);  // none runs
    EXPECT_TRUE(none.Shown().empty());
  }

  const struct {
    const char* pszFirstClass;
    const char* pszFirstCaption;
    const char* pszSecondClass;
    const char* pszSecondCaption;
    const char* pszName;
  } table[] = {
      // The viewer's class wins over an earlier build's window, whatever the order.
      {"Afx:400000:1000:a", "Kavo Tarsel - Advanced Viewer", "VODOVUROZAZ:DISK:8", "Any Caption", "Any Caption"},
      {"Afx:400000:1000:b", "QmViewer", "Afx:400000:1000:c", "Kavo Tarsel - Advanced Viewer (2)", "QmViewer"},
      {"Afx:400000:1000:d", "QmViewer 2", "Afx:400000:1000:e", "My Kavo Tarsel - Advanced Viewer",
       "My Kavo Tarsel - Advanced Viewer"},
  };
  // The search goes by rank, not by age. The viewer's own class comes first with any caption.
  // Among the "Afx:" windows a caption of exactly "QmViewer" beats one that contains "Kavo Tarsel
  // - Advanced Viewer". "QmViewer 2" is no match, so the third row names its second window.
  for (const auto& row : table) {
    SCOPED_TRACE(row.pszName);
    // Both windows go at the end of each pass, so no row can find those of the row before.
    LocalWindow first(row.pszFirstClass, row.pszFirstCaption);
    LocalWindow second(row.pszSecondClass, row.pszSecondCaption);
    qor::kernel::MessageBoxScript boxes;
    // The answer has to be ready before the call, which does not return until its question is
    // answered.
    boxes.Answer(IDOK);
    EXPECT_EQ(app.CheckSingleInstance(), 0);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    const std::string strName = std::string("\"") + row.pszName + "\"";
    EXPECT_EQ(shown[0].text, "An instance of Q.O.R. " + strName +
                                 " appears to be already running! \r\n\r\nPress OK to run this together with the "
                                 "other " +
                                 strName + ".\r\nPress CANCEL to stop that before running a new one.\r\n");
    EXPECT_EQ(shown[0].caption, "QmViewer");
    // The second button is the default, so pressing Enter without reading chooses Cancel and
    // starts no second viewer.
    EXPECT_EQ(shown[0].type, UINT(MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL));
  }
  // An earlier build's class with another caption is no viewer.
  LocalWindow other("Afx:400000:1000:f", "Notepad");
  qor::kernel::MessageBoxScript none;
  EXPECT_EQ(app.CheckSingleInstance(), 0);
  EXPECT_TRUE(none.Shown().empty());
}

TEST_F(WindowFinderTest, CancelBringsTheRunningViewerBackAndEndsTheStart) {
  CQmViewerApp app;
  // The class ends in 5 here and in 8 in the test above; both have to be recognised as the
  // viewer's.
  peertest::Peer viewer({"window", "VODOVUROZAZ:DISK:5", "Kavo Tarsel - Advanced Viewer", "hidden"});
  ASSERT_TRUE(viewer.Ready());
  const HWND hViewer = viewer.Window();
  ASSERT_NE(hViewer, nullptr);
  {
    // OK is tried first, while the window is still hidden: it must leave the other viewer alone,
    // and after Cancel that could no longer be seen.
    qor::kernel::MessageBoxScript boxes;
    boxes.Answer(IDOK);
    EXPECT_EQ(app.CheckSingleInstance(), 0);
    EXPECT_FALSE(::IsWindowVisible(hViewer));
  }
  qor::kernel::MessageBoxScript boxes;
  boxes.Answer(IDCANCEL);
  // 1 tells the caller to end this start; 0 lets it go on.
  EXPECT_EQ(app.CheckSingleInstance(), 1);
  // The window belongs to another process, which shows it in its own time, so the test waits
  // instead of checking once.
  EXPECT_TRUE(qor::test::WaitFor([&] { return ::IsWindowVisible(hViewer) != FALSE; }));
  EXPECT_TRUE(qor::test::WaitFor([&] { return !peertest::LinesStarting(viewer.Log(), "activate").empty(); }));
  // Exactly one record: the viewer was shown once, by Cancel, and neither its hidden creation nor
  // the OK run left a line.
  EXPECT_EQ(peertest::LinesStarting(viewer.Log(), "show"), std::vector<std::string>{"show 1"});
}
