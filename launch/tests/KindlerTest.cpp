// The starter library, called in this process against the viewer stand-in.
#include "Kindler.h"
#include "LaunchFixture.h"

#include <unistd.h>

namespace {

using qor::test::WaitFor;

// The working directory belongs to the whole process and decides where the library looks for the
// viewer, so it is saved before each test and put back afterwards.
class KindlerTest : public qor::test::LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    m_home = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(m_home);
    LaunchTest::TearDown();
  }
  std::filesystem::path m_home;
};

TEST_F(KindlerTest, StartsTheViewerInTheViewerFolderBesideThePagesAndSendsTheStudy) {
  const auto disc = MakeDisc("disc");
  std::filesystem::current_path(disc / "pages");
  EXPECT_EQ(StartAdvancedViewer("1001"), 2001) << "the viewer's answer";
  const auto starts = Lines("start");
  ASSERT_EQ(starts.size(), 1u);
  const std::string viewerFolder = std::filesystem::canonical(disc / "Viewer").string();
  // A line reads "start PID FOLDER ARGUMENTS". Searching from index 6 finds the space after the
  // process id: in "start 123 /d/Viewer /Tarsel" that is index 9, and the text from 10 on is
  // compared.
  EXPECT_EQ(starts[0].substr(starts[0].find(' ', 6) + 1), viewerFolder + " /Tarsel") << starts[0];
  EXPECT_EQ(Lines("open"), std::vector<std::string>{"open 1001 0"});

  EXPECT_EQ(CloseAdvancedViewer(), 0);
  EXPECT_EQ(Lines("close").size(), 1u);
  EXPECT_TRUE(WaitFor([] { return FindWindow(nullptr, "Kavo Tarsel - Advanced Viewer") == nullptr; }));
  EXPECT_EQ(CloseAdvancedViewer(), 0) << "nothing to close";
  EXPECT_EQ(Lines("start").size(), 1u) << "closing never starts the viewer";
}

TEST_F(KindlerTest, FindsACaptionThatContainsThePatternKeepsItAndLooksAgainOnceItIsGone) {
  std::filesystem::current_path(MakeDisc("nodisc", false) / "pages");  // no viewer to start here
  setenv("QOR_STANDIN_CAPTION", "Kavo Tarsel - Advanced Viewer - Jones", 1);
  HWND first = StartStandIn("ViewerStandIn", "Kavo Tarsel - Advanced Viewer - Jones");
  unsetenv("QOR_STANDIN_CAPTION");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(StartAdvancedViewer("5"), 1005);
  // Renamed, it would no longer be found by a search: the kept window serves.
  ASSERT_EQ(SendMessage(first, qor::standin::kRename, 0, 0), 1);
  EXPECT_EQ(StartAdvancedViewer("6"), 1006);

  // The old viewer is ended and waited for before the next one starts, so the kept window is
  // certainly gone when study 7 is sent.
  for (DWORD pid : StartedPids()) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  ASSERT_NE(StartStandIn("ViewerStandIn", "Kavo Tarsel - Advanced Viewer"), nullptr);
  EXPECT_EQ(StartAdvancedViewer("7"), 1007) << "the new viewer was found";
  EXPECT_EQ(Lines("open"), (std::vector<std::string>{"open 5 0", "open 6 0", "open 7 0"}));
}

TEST_F(KindlerTest, AnswersZeroWhenNoViewerCanBeHad) {
  std::filesystem::current_path(MakeDisc("noviewer", false) / "pages");
  EXPECT_EQ(StartAdvancedViewer("3"), 0) << "no viewer program";
  EXPECT_TRUE(Lines("start").empty());

  std::filesystem::current_path(MakeDisc("dying") / "pages");
  // Inherited by the viewer that the library starts. It stays set to the end of the test, and the
  // next setup clears it.
  setenv("QOR_STANDIN_EXIT", "1", 1);
  EXPECT_EQ(StartAdvancedViewer("3"), 0) << "a viewer that ends at once";
  // One line shows that the viewer did run, and that it was not started again after it ended.
  EXPECT_EQ(Lines("start").size(), 1u);
  EXPECT_EQ(StartAdvancedViewer(nullptr), 0);
}

}  // namespace
