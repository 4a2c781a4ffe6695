// The print and send job windows over the servers of this process: what a
// row shows, which jobs are listed, the order, cancelling, the refreshes, and
// failures during a refresh.
#include "PrintJobsDlg.h"
#include "PrintServerFake.h"
#include "QmConfig.h"
#include "QmViewerResources.h"
#include "SendJobsDlg.h"

#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using printtest::Job;

// Dispatches until the queue is empty, including messages posted by the handlers it runs, and
// returns without waiting for later ones.
void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// Reads one column from the top row down, so comparing the result checks the sort order as well as
// the texts.
std::vector<std::string> Column(CListCtrl& list, int nColumn) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.GetItemCount(); ++i) texts.push_back(std::string(list.GetItemText(i, nColumn)));
  return texts;
}

// Selects one row, as a click does.
void SelectRow(CListCtrl& list, int nRow) {
  // Every row is set, not just the wanted one, so an earlier selection is cleared. A row number
  // outside the list leaves nothing selected.
  for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemState(i, i == nRow ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

// Both job windows are tested with this fixture's helpers. Its servers are objects in the test
// process whose jobs, entries and call counts the tests set and read directly.
class PrintJobsTest : public printtest::PrintServerTest {
 protected:
  void SetUp() override {
    PrintServerTest::SetUp();
    QmViewerResourceHandle();
    // The empty entry keeps the numbers apart: Paper is at index 2 here, has id 3, and is the
    // printer at position 1 for the window. Mixing up any two of them asks for the wrong list.
    m_print->entries = {{1, "Film", "1"}, {0, "", ""}, {3, "Paper", "1"}};
  }

  // Opens the window modeless on printer position 1 and lets its first
  // refresh run.
  void Open(CPrintJobsDlg& dlg) {
    // The clock is replaced before the window exists, so that the first refresh is already timed
    // by m_now.
    dlg.m_clock = [this] { return m_now; };
    ASSERT_TRUE(dlg.Create(MAKEINTRESOURCE(IDD_PRINT_JOBS), nullptr));
    Pump();
  }

  // Sends the click notification and returns once the window has handled it, so results can be
  // checked at once. It does not toggle a check box; the caller sets that state first.
  void Press(CDialog& dlg, int nId) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), LPARAM(dlg.GetDlgItem(nId)->m_hWnd));
  }

  // The window's time in milliseconds. It moves only when a test adds to it, so no test waits for
  // real time.
  DWORD m_now = 5000;
};

TEST_F(PrintJobsTest, RowsShowPagesOfThePrintersOpenJobsAndTheirCount) {
  // The fields run: id, printer position, description, status, submit time, images, images per
  // page. Status 103 is a completed job and is held back at first; the last job belongs to
  // position 0.
  m_print->jobs = {
      {11, 1, "seven at three", 101, 50, 7, 3},
      {12, 1, "seven at none", 102, 40, 7, 0},
      {13, 1, "done", 103, 30, 2, 1},
      {14, 0, "other printer", 101, 20, 1, 1},
  };
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  // Position 1 (the printer whose id is 3) is asked for, not the id.
  ASSERT_FALSE(m_print->listsAsked.empty());
  EXPECT_EQ(m_print->listsAsked.back(), 1);
  ASSERT_EQ(dlg.m_lcJobs.GetItemCount(), 2);
  // Sorted by status, descending, at first.
  EXPECT_EQ(Column(dlg.m_lcJobs, 0), (std::vector<std::string>{"seven at none", "seven at three"}));
  // Pages are images divided by images per page, rounded up: 7 at 3 gives 3 (3 + 3 + 1). A
  // per-page value of 0 counts as 1, giving 7 pages, and the last column shows that 1.
  EXPECT_EQ(Column(dlg.m_lcJobs, 4), (std::vector<std::string>{"7", "3"}));
  EXPECT_EQ(Column(dlg.m_lcJobs, 5), (std::vector<std::string>{"7", "7"}));
  EXPECT_EQ(Column(dlg.m_lcJobs, 6), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Column(dlg.m_lcJobs, 1), (std::vector<std::string>{"S102", "S101"}));
  CString total;
  dlg.m_stTotal.GetWindowText(total);
  EXPECT_EQ(total, "2 Job(s) Listed");

  // Completed jobs on request; Cancel Job stays off for them.
  dlg.CheckDlgButton(1178, BST_CHECKED);
  Press(dlg, 1178);
  ASSERT_EQ(dlg.m_lcJobs.GetItemCount(), 3);
  // The finished job comes first because the list is still sorted by status, descending, and 103
  // is above 102 and 101.
  EXPECT_EQ(dlg.m_lcJobs.GetItemText(0, 0), "done");
  SelectRow(dlg.m_lcJobs, 0);
  EXPECT_FALSE(dlg.GetDlgItem(1024)->IsWindowEnabled());
  SelectRow(dlg.m_lcJobs, 1);
  EXPECT_TRUE(dlg.GetDlgItem(1024)->IsWindowEnabled());
  dlg.DestroyWindow();
}

TEST_F(PrintJobsTest, ColumnsSortWithTiesBySubmitTimeAndAskTheServerNothing) {
  m_print->jobs = {
      {21, 1, "b", 101, 300, 4, 1, "Ann"},
      {22, 1, "A", 101, 100, 9, 2, "bob"},
      {23, 1, "c", 102, 200, 1, 1, "Cy"},
      {24, 1, "a", 101, 50, 2, 1, "ann"},
  };
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  // Adds up the calls to every dispid once the first refresh is over. The same sum after all the
  // clicks must be equal, which shows that sorting works from the rows already read.
  const int callsAfterRefresh = [&] {
    int total = 0;
    for (const auto& [dispid, count] : m_print->calls) total += count;
    return total;
  }();
  struct Case {
    int column;
    std::vector<std::string> order;
  };
  // The clicks build on each other, so their order matters: the same column again turns the
  // direction, another column starts ascending. Descending also turns the ties: b, A and a share
  // status 101 and come out by submit time 300, 100, 50. For the pages, c has 1, a has 2, b has 4,
  // and A has 9 images at 2, so 5.
  const Case cases[] = {
      {1, {"a", "A", "b", "c"}},   // the first sort column again: ascending; ties by submit time
      {1, {"c", "b", "A", "a"}},   // and again: descending
      {0, {"a", "A", "b", "c"}},   // case folded, tie by time
      {3, {"a", "b", "A", "c"}},   // submitted by
      {4, {"c", "a", "b", "A"}},   // pages
      {2, {"a", "A", "c", "b"}},   // submit time
  };
  for (const Case& c : cases) {
    // The notification is built by hand as the list's header would cause it. The window takes the
    // column from iSubItem.
    NMLISTVIEW click{};
    click.hdr.hwndFrom = dlg.m_lcJobs.m_hWnd;
    click.hdr.idFrom = 1021;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = c.column;
    dlg.SendMessage(WM_NOTIFY, 1021, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(Column(dlg.m_lcJobs, 0), c.order) << "column " << c.column;
  }
  int callsAfterSorts = 0;
  for (const auto& [dispid, count] : m_print->calls) callsAfterSorts += count;
  EXPECT_EQ(callsAfterSorts, callsAfterRefresh);
  dlg.DestroyWindow();
}

TEST_F(PrintJobsTest, CancelJobCancelsAnOpenJobAndTheTimerRefreshesAfterThePeriod) {
  m_print->jobs = {{31, 1, "open", 101, 10}};
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  // Dispid 15 is called once per refresh, so its count serves as the number of refreshes so far.
  const int refreshes = m_print->calls[15];
  SelectRow(dlg.m_lcJobs, 0);
  Press(dlg, 1024);
  EXPECT_EQ(m_print->calls[12], 1);
  // The server's own record changed to 104, and a job with that status is no longer listed as
  // open.
  EXPECT_EQ(m_print->jobs[0].status, 104);
  EXPECT_EQ(dlg.m_lcJobs.GetItemCount(), 0);
  // Cancelling refreshes the list exactly once by itself, without the timer.
  EXPECT_EQ(m_print->calls[15], refreshes + 1);

  m_print->jobs.push_back({32, 1, "new", 101, 20});
  // The last refresh was at 5000. At 35000 exactly 30000 have passed, which is not yet enough; at
  // 35001 the same timer message refreshes. The comparison is strict.
  m_now += 30000;
  dlg.SendMessage(WM_TIMER, 1);
  EXPECT_EQ(dlg.m_lcJobs.GetItemCount(), 0) << "not more than the period yet";
  m_now += 1;
  dlg.SendMessage(WM_TIMER, 1);
  EXPECT_EQ(dlg.m_lcJobs.GetItemCount(), 1);
  dlg.DestroyWindow();
}

TEST_F(PrintJobsTest, ALaterRefreshAsksAKnownJobOnlyForItsStatus) {
  m_print->jobs = {{41, 1, "first", 101, 10, 4, 2}, {42, 1, "second", 102, 20}};
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  // dispids: item 16, status 18, status text 19, description 17, submitted
  // on 21, by 24, images 25, per page 22, submit time 20.
  const std::vector<DISPID> rowCalls = {16, 18, 19, 17, 21, 24, 25, 22, 20};
  std::map<DISPID, int> before;
  for (DISPID id : rowCalls) {
    // Two jobs on the first refresh, so each of the nine questions was asked twice.
    EXPECT_EQ(m_print->calls[id], 2) << "dispid " << id;
    before[id] = m_print->calls[id];
  }
  // Only the status of a known job changes, so a window that kept the old status would show S101
  // for it below.
  m_print->jobs[0].status = 102;
  m_print->jobs.push_back({43, 1, "third", 101, 30});
  Press(dlg, 1025);
  for (DISPID id : rowCalls) {
    const bool bAlways = id == 16 || id == 18 || id == 19;
    // With three jobs listed, the item, status and status text are asked three times more. The
    // other six are asked once more, for job 43 alone.
    EXPECT_EQ(m_print->calls[id] - before[id], bAlways ? 3 : 1) << "dispid " << id;
  }
  // The status is read again; what does not change is kept.
  std::map<std::string, std::string> rows;  // description: status text, pages
  const auto descriptions = Column(dlg.m_lcJobs, 0), texts = Column(dlg.m_lcJobs, 1), pages = Column(dlg.m_lcJobs, 4);
  for (size_t i = 0; i < descriptions.size(); ++i) rows[descriptions[i]] = texts[i] + ", " + pages[i];
  EXPECT_EQ(rows, (std::map<std::string, std::string>{{"first", "S102, 2"}, {"second", "S102, 1"}, {"third", "S101, 1"}}));
  dlg.DestroyWindow();
}

TEST_F(PrintJobsTest, AtMostTheJobsAskedForAreRead) {
  // More jobs than the window takes, each with its own id and submit time.
  for (long id = 1; id <= 150; ++id) m_print->jobs.push_back({id, 1, "job", 101, id});
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  EXPECT_EQ(dlg.m_lcJobs.GetItemCount(), 100);
  // The limit holds for the questions too: jobs 101 to 150 are not fetched and then dropped, they
  // are never asked for.
  EXPECT_EQ(m_print->calls[16], 100);  // list items asked
  dlg.DestroyWindow();
}

TEST_F(PrintJobsTest, AServerFailureDuringARefreshIsShownAndRefreshComesBack) {
  // Must exist before the window opens, since the failure happens in the first refresh. It records
  // the message boxes so that the test can read them.
  qor::kernel::MessageBoxScript boxes;
  m_print->jobs = {{41, 1, "open", 101, 10}};
  // The description fails, so the refresh breaks off in the middle of a row, after the list itself
  // was obtained.
  m_print->failAt = 17;
  CPrintJobsDlg dlg(1, "Paper", nullptr);
  Open(dlg);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "The server cannot answer");
  // The Refresh button must be usable again after the failure, or the user could not retry.
  EXPECT_TRUE(dlg.GetDlgItem(1025)->IsWindowEnabled());
  dlg.DestroyWindow();
}

// Adds a known time zone and a clean remembered destination to the print fixture, because the send
// window shows local times and writes its choice to the shared configuration.
class SendJobsTest : public PrintJobsTest {
 protected:
  void SetUp() override {
    PrintJobsTest::SetUp();
    const char* tz = std::getenv("TZ");
    // Copied, because the pointer from getenv may not survive the setenv below. The flag tells an
    // unset variable from an empty one, so that TearDown can restore either.
    m_oldTz = tz ? tz : "";
    m_hadTz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    // The configuration outlives the test, so a destination remembered here would otherwise decide
    // what the next window opens on.
    CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", "", TRUE);
    PrintJobsTest::TearDown();
  }
  std::string m_oldTz;
  bool m_hadTz = false;
};

TEST_F(SendJobsTest, TheRememberedDestinationIsListedWithItsJobsAndClosingRemembersTheChoice) {
  // CT2 stands before CT, so matching "ct" as a prefix would stop at position 1. The expected
  // position 2 needs the whole name to be tried first, ignoring case.
  m_send->entries = {{1, "PACS", ""}, {2, "CT2", ""}, {3, "CT", ""}};
  // 2026-12-17 21:05 and 09:30 UTC; -1 for a job without time.
  m_send->jobs = {{51, 2, "late", 101, 1797541500}, {52, 2, "early", 102, 1797499800}, {53, 2, "none", 101, -1},
                  {54, 1, "other", 101, 5}};
  CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", "ct", TRUE);
  // Created on the heap because the window deletes itself when closed. The constructor already
  // opens it and runs the first refresh, so no Pump is needed.
  auto* dlg = new CSendJobsDlg(1.0f, 10, 20, nullptr);
  ASSERT_TRUE(::IsWindow(dlg->m_hWnd));
  // Kept apart because dlg may not be touched after the close below, while the handle can still be
  // tested.
  const HWND hwnd = dlg->m_hWnd;
  EXPECT_EQ(dlg->m_cbDestination.GetCurSel(), 2) << "the whole name before the prefix rule";
  EXPECT_EQ(m_send->listsAsked.back(), 2);
  EXPECT_EQ(Column(dlg->m_lcJobs, 0), (std::vector<std::string>{"early", "late", "none"}));
  EXPECT_EQ(Column(dlg->m_lcJobs, 2), (std::vector<std::string>{"17-Dec-2026 09:30AM", "17-Dec-2026 09:05PM", ""}));
  CString total;
  dlg->m_stTotal.GetWindowText(total);
  EXPECT_EQ(total, "3 Jobs Listed");

  // The selected row stays selected over a refresh that reorders the rows.
  SelectRow(dlg->m_lcJobs, 2);
  m_send->jobs[1].status = 101;
  // All three jobs now have status 101, so the submit time alone decides, latest first: late, then
  // -1, then -2. The selected row "none" moves from 2 to 1 and the selection must follow the job,
  // not the row number.
  m_send->jobs[1].submitTime = -2;
  dlg->SendMessage(WM_TIMER, 2);
  EXPECT_EQ(Column(dlg->m_lcJobs, 0), (std::vector<std::string>{"late", "none", "early"}));
  EXPECT_EQ(dlg->m_lcJobs.GetNextItem(-1, LVNI_SELECTED), 1);

  // Choosing PACS and closing remembers it; the window deletes itself.
  dlg->m_cbDestination.SetCurSel(0);
  // Setting the selection from code sends no CBN_SELCHANGE, so the notification is sent by hand to
  // make the window load the other list.
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(1226, CBN_SELCHANGE), LPARAM(dlg->m_cbDestination.m_hWnd));
  EXPECT_EQ(m_send->listsAsked.back(), 0);
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(CQmConfig::Get()->GetLastSendDestination(), "PACS");
}

TEST_F(SendJobsTest, WithoutDestinationsTheListOfPositionZeroIsAskedAndTotalsAreWorded) {
  m_send->jobs = {{61, 0, "one", 101, 5}};
  auto* dlg = new CSendJobsDlg(1.0f, -1, -1, nullptr);
  CString text;
  // With no destinations the box still holds one line, the notice, and it is selected.
  dlg->m_cbDestination.GetLBText(dlg->m_cbDestination.GetCurSel(), text);
  EXPECT_EQ(text, "No destination available");
  EXPECT_EQ(m_send->listsAsked.back(), 0);
  struct Case {
    size_t jobs;
    const char* total;
  };
  // The single job comes first because resize may only shorten the list here; growing it from 0
  // would add a job with empty fields.
  for (const Case& c : {Case{1, "1 Job Listed"}, Case{0, "No Jobs Listed"}}) {
    m_send->jobs.resize(c.jobs);
    dlg->SendMessage(WM_TIMER, 2);
    dlg->m_stTotal.GetWindowText(text);
    EXPECT_EQ(text, c.total);
  }
  dlg->DestroyWindow();
}

TEST_F(SendJobsTest, AFailureOtherThanTheServersLeavesTheTimerAsAStopBoxAndTheProgramGoesOn) {
  qor::kernel::MessageBoxScript boxes;
  m_send->entries = {{1, "PACS", ""}};
  m_send->jobs = {{71, 0, "one", 101, 5}};
  auto* dlg = new CSendJobsDlg(1.0f, -1, -1, nullptr);
  const HWND hwnd = dlg->m_hWnd;
  // Not an automation error: the window does not catch it.
  SetSendToolSource([] () -> ISendTool* { AfxThrowMemoryException(); });
  ::PostMessage(hwnd, WM_TIMER, 2, 0);
  // The posted timer message is handled inside this call. Its normal return shows that the
  // exception was stopped in the message dispatch and did not reach the test.
  Pump();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The mask leaves only the icon bits, so the check does not depend on which buttons the box has.
  EXPECT_EQ(boxes.Shown()[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
  EXPECT_TRUE(::IsWindow(hwnd));
  // The working source is put back before the window goes, so nothing that runs later meets the
  // one that throws.
  SetSendToolSource([this] { return &m_sendTool; });
  dlg->DestroyWindow();
}

}  // namespace
