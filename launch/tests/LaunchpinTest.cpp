// The console launcher, run as a program against the viewer stand-in.
#include "LaunchFixture.h"

namespace {

using qor::test::LaunchScratch;
using qor::test::WaitFor;

class LaunchpinTest : public qor::test::LaunchTest {
 protected:
  static std::string Launchpin() { return std::string(QOR_BIN_DIR) + "/Launchpin"; }
};

TEST_F(LaunchpinTest, StartsTheViewerOnceFromTheDecodedFolderThenOpensAndClosesThroughIt) {
  const auto disc = MakeDisc("My Disc");
  // The disc is made as "My Disc" but named here as "My%20Disc", so the viewer can start only if
  // Launchpin turns %20 into a space.
  const std::string folder = (LaunchScratch() / "My%20Disc" / "Viewer").string();
  ASSERT_EQ(Run({Launchpin(), folder, "42"}), 0);
  ASSERT_EQ(Lines("start").size(), 1u);
  EXPECT_NE(Lines("start")[0].find(" /Tarsel"), std::string::npos) << Lines("start")[0];
  EXPECT_EQ(Lines("open"), std::vector<std::string>{"open 42 0"});

  // A running viewer takes the next study; text that is no number opens study 0.
  ASSERT_EQ(Run({Launchpin(), folder, "17abc"}), 0);
  ASSERT_EQ(Run({Launchpin(), folder, "x"}), 0);
  EXPECT_EQ(Lines("start").size(), 1u) << "no second viewer";
  // The log grows over the three runs, so the first open is still in it. "17abc" counts up to its
  // last leading digit, giving 17.
  EXPECT_EQ(Lines("open"), (std::vector<std::string>{"open 42 0", "open 17 0", "open 0 0"}));

  // Lower case works as well as the WM_CLOSE of the usage text.
  ASSERT_EQ(Run({Launchpin(), folder, "wm_close"}), 0);
  EXPECT_EQ(Lines("close").size(), 1u);
  EXPECT_TRUE(WaitFor([] { return FindWindow(nullptr, "Kavo Tarsel - Advanced Viewer") == nullptr; }));
}

TEST_F(LaunchpinTest, NeedsTheExactCaption) {
  setenv("QOR_STANDIN_CAPTION", "Kavo Tarsel - Advanced Viewer - Jones", 1);
  ASSERT_NE(StartStandIn("ViewerStandIn", "Kavo Tarsel - Advanced Viewer - Jones"), nullptr);
  unsetenv("QOR_STANDIN_CAPTION");
  const auto disc = MakeDisc("Other");
  ASSERT_EQ(Run({Launchpin(), (disc / "Viewer").string(), "9"}), 0);
  EXPECT_EQ(Lines("start").size(), 2u) << "the captioned window was not the viewer";
}

TEST_F(LaunchpinTest, FailuresEndWithTheirCodeAndStartNothingNeedless) {
  const auto disc = MakeDisc("Disc");
  const auto empty = MakeDisc("Empty", false);
  const std::string viewer = (disc / "Viewer").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool viewerExitsAtOnce;
    int code;
    std::string error;
    size_t starts;
  } cases[] = {
      {"close without a viewer", {viewer, "WM_CLOSE"}, false, 0, "", 0},
      {"a viewer that exits at once", {viewer, "5"}, true, 1, "Viewer did not start\n", 1},
      {"no viewer program", {(empty / "Viewer").string(), "5"}, false, 1, "Viewer did not start\n", 0},
      {"one argument", {viewer}, false, 2, "Usage: Launchpin <viewer folder> <study id | WM_CLOSE>\n", 0},
  };
  for (const auto& c : cases) {
    // Without this the starts of one row would be counted in the next.
    std::filesystem::remove(m_log);
    if (c.viewerExitsAtOnce) setenv("QOR_STANDIN_EXIT", "1", 1);
    else unsetenv("QOR_STANDIN_EXIT");
    std::vector<std::string> argv{Launchpin()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    EXPECT_EQ(Run(argv, &error), c.code) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(Lines("start").size(), c.starts) << c.what;
  }
}

}  // namespace
