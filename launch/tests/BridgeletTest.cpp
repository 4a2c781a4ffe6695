// The inbox bridge: finding, starting, showing and hiding the inbox (a
// stand-in "Trayhold" beside this test program), and the fixed answers of
// the entry points that do nothing.
#include "Bridgelet.h"
#include "LaunchFixture.h"

#include "kernel/Process.h"

#include <unistd.h>

namespace {

using qor::test::WaitFor;

// Inboxes started by the bridge are cleaned up like those a test starts itself, because teardown
// ends each process that wrote a "start" line to the log.
class BridgeletTest : public qor::test::LaunchTest {};

TEST_F(BridgeletTest, CloseWithNoInboxStartsItWithOurProcessIdAndHidesIt) {
  // With an inbox already present the bridge would have no reason to start one, and the checks
  // below would prove nothing.
  ASSERT_EQ(FindWindow(nullptr, "InBox"), nullptr);
  EXPECT_EQ(ExCloseInBox(), 1);
  HWND inbox = FindWindow(nullptr, "InBox");
  // There is no wait here, so the call may return only once the new inbox has its window.
  ASSERT_NE(inbox, nullptr);
  const auto starts = Lines("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(" /CallerProcessID=" + std::to_string(getpid())), std::string::npos) << starts[0];
  // State adds 1 for visible and 2 for topmost, so 0 means neither. It is polled because the
  // change may follow the call's return.
  EXPECT_TRUE(WaitFor([&] { return State(inbox) == 0; })) << "hidden and not topmost: " << State(inbox);
}

TEST_F(BridgeletTest, OpenShowsARunningInboxOnTopWithoutStartingAnother) {
  HWND inbox = StartStandIn("Trayhold", "InBox");
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(ExOpenInBox(CRect(1, 2, 3, 4)), 1);
  EXPECT_TRUE(WaitFor([&] { return State(inbox) == 3; })) << "visible and topmost: " << State(inbox);
  EXPECT_EQ(ExCloseInBox(), 1);
  EXPECT_TRUE(WaitFor([&] { return State(inbox) == 0; })) << "hidden, topmost dropped: " << State(inbox);
  EXPECT_EQ(ExStartInBox(), 1);
  EXPECT_EQ(Lines("start").size(), 1u) << "only the inbox the test started";
}

TEST_F(BridgeletTest, AWindowWhoseCaptionOnlyContainsInBoxIsNotTheInbox) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "BridgeletTestWindow";
  RegisterClass(&wc);
  // Created without the visible style, so if the bridge took this window for the inbox, it would
  // show up as visible or topmost below.
  HWND mine = CreateWindowEx(0, wc.lpszClassName, "My InBox", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(ExOpenInBox(CRect()), 1);
  EXPECT_EQ(Lines("start").size(), 1u) << "the real inbox was started";
  EXPECT_FALSE(GetWindowLong(mine, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(IsWindowVisible(mine));
  // FindWindow compares the whole caption, so this finds the started inbox and not "My InBox".
  HWND inbox = FindWindow(nullptr, "InBox");
  ASSERT_NE(inbox, nullptr);
  EXPECT_TRUE(WaitFor([&] { return State(inbox) == 3; }));
  DestroyWindow(mine);
}

TEST(BridgeletFixedAnswers, EveryEntryPointThatDoesNothingAnswersItsFixedValue) {
  const CRect r(0, 0, 10, 10);
  // The calls run while the table is being filled, and the loop afterwards only compares. The name
  // identifies the entry point when a row fails.
  struct Case {
    const char* name;
    int result;
    int expected;
  } cases[] = {
      {"ExToolInit", ExToolInit(), 1},
      {"ExToolExit", ExToolExit(), 1},
      {"ExStartFolderFinder", ExStartFolderFinder(), 1},
      {"ExOpenFolderFinder", ExOpenFolderFinder(r), 1},
      {"ExCloseFolderFinder", ExCloseFolderFinder(), 1},
      {"ExSetDiagnosis", ExSetDiagnosis(1, 2, 3, r), 1},
      {"ExStartPriorStudies", ExStartPriorStudies(), 1},
      {"ExOpenPriorStudies", ExOpenPriorStudies(r, 7L), 1},
      {"ExClosePriorStudies", ExClosePriorStudies(), 1},
      {"ExStartScheduleBox", ExStartScheduleBox(), 1},
      {"ExOpenScheduleBox", ExOpenScheduleBox(r), 1},
      {"ExCloseScheduleBox", ExCloseScheduleBox(), 1},
      {"ExCloseStudy", ExCloseStudy(5, nullptr, r, 1.5f, 1, 2, 0, 1, 1), 0},
      {"ExOpenNextStudy", ExOpenNextStudy(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // Has no expectation: it exercises default construction and copy assignment of the class.
  CQorWEBReportTool a, b;
  a = b;
}

}  // namespace
