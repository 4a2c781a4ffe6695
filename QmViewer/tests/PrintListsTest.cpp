// The printer and destination lists filled from a server object in this
// process that answers the print and send servers' calls by dispatch id, and
// the window an item is printed with.
#include "PrintItem.h"
#include "PrintServerFake.h"

#include "com/Atl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using printtest::Entry;
using PrintListsTest = printtest::PrintServerTest;

TEST_F(PrintListsTest, SkippedIdsMovePositionsDownAndFormatsAreReadPieceByPiece) {
  // The entry with id 0 is the one left out, so "Paper" and "Bare" move from places 2 and 3 to
  // positions 1 and 2. The formats text is split at commas, spaces and tabs: "1, 2\t4" gives 1, 2
  // and 4, while "x, -3, 4 100 2.5" keeps just the 4.
  m_print->entries = {{1, "Film", "1, 2\t4"}, {0, "", ""}, {3, "Paper", "x, -3, 4 100 2.5"}, {4, "Bare", ""}};
  ASSERT_TRUE(LoadPrinters());
  ASSERT_EQ(GetPrinterCount(), 3);
  // The skipped id is never asked about.
  EXPECT_EQ(m_print->calls[5], 3);
  EXPECT_EQ(GetPrinterIndex(), 0);
  EXPECT_EQ(GetCurrentPrinter()->m_arrFormats, (std::vector<int>{1, 2, 4}));
  // No choice has been made yet, so the answer is the first of the printer's formats.
  EXPECT_EQ(GetImagesPerPage(), 1);

  SetCurrentPrinter(1);
  EXPECT_EQ(GetCurrentPrinterName(), "Paper");
  EXPECT_EQ(GetPrinterIndex(), 1);
  EXPECT_EQ(GetCurrentPrinter()->m_arrFormats, (std::vector<int>{4}));
  // The entry for "Paper" gives an id, a name and formats and nothing else, so the values below
  // are the fake's own defaults.
  EXPECT_TRUE(GetCurrentPrinterBanner());
  EXPECT_EQ(GetCurrentPrinterResolution(), 300);
  EXPECT_FLOAT_EQ(GetCurrentPaperWidth(), 8.5f);
  EXPECT_FLOAT_EQ(GetCurrentPaperHeight(), 11.0f);
  EXPECT_EQ(GetCurrentPaperColor(), 0xffffff);

  SetCurrentPrinter(2);
  EXPECT_TRUE(GetCurrentPrinter()->m_arrFormats.empty());
  EXPECT_EQ(GetImagesPerPage(), 0);
  // A position outside 0 to 2 is moved to the nearer end: 9 selects the last printer and -4 the
  // first.
  SetCurrentPrinter(9);
  EXPECT_EQ(GetPrinterIndex(), 2);
  SetCurrentPrinter(-4);
  EXPECT_EQ(GetPrinterIndex(), 0);

  // Loaded once per run.
  ASSERT_TRUE(LoadPrinters());
  EXPECT_EQ(m_print->calls[3], 1);
}

TEST_F(PrintListsTest, OnlyAnAllowedImagesPerPageBecomesTheChoice) {
  m_print->entries = {{1, "Film", "1 2 4"}};
  ASSERT_TRUE(LoadPrinters());
  EXPECT_EQ(SelectImagesPerPage(4), 4);
  // 3 is not among the formats 1, 2 and 4, so the choice made before it stands and is what the
  // call returns.
  EXPECT_EQ(SelectImagesPerPage(3), 4);
  EXPECT_EQ(GetImagesPerPage(), 4);
}

TEST_F(PrintListsTest, ServerAnswersOutOfRangeReadAsNothing) {
  const long negative = -5;
  // A negative count is not treated as a failure: both loads succeed with empty lists, and the
  // print server gets no call of dispatch id 4.
  m_print->countOverride = &negative;
  m_send->countOverride = &negative;
  EXPECT_TRUE(LoadPrinters());
  EXPECT_TRUE(LoadSenders());
  EXPECT_EQ(GetPrinterCount(), 0);
  EXPECT_EQ(GetSenderCount(), 0);
  EXPECT_EQ(m_print->calls[4], 0);

  // The empty list counts as not yet loaded, so the next LoadPrinters asks the server again
  // without a ClearPrinters in between.
  m_print->countOverride = nullptr;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN, infinity, a negative size and zero must all come out as 0.0. A NaN kept as it is would
  // fail the comparison below, since it is unequal to everything.
  m_print->entries = {{1, "A", "1", nan, -11.0f}, {2, "B", "1", std::numeric_limits<float>::infinity(), 0.0f}};
  ASSERT_TRUE(LoadPrinters());
  for (int i = 0; i < 2; ++i) {
    SetCurrentPrinter(i);
    EXPECT_EQ(GetCurrentPaperWidth(), 0.0f) << i;
    EXPECT_EQ(GetCurrentPaperHeight(), 0.0f) << i;
  }
}

TEST_F(PrintListsTest, WithoutEntriesOrServerTheQueriesAnswerNothing) {
  m_printConnected = false;
  // A missing server is not an error either: the load answers true and leaves the list empty.
  EXPECT_TRUE(LoadPrinters());
  EXPECT_EQ(GetCurrentPrinter(), nullptr);
  EXPECT_EQ(GetCurrentPrinterName(), "NO PRINTERS AVAILABLE");
  EXPECT_EQ(SelectImagesPerPage(1), 0);
  EXPECT_EQ(GetImagesPerPage(), 0);
  EXPECT_FALSE(GetCurrentPrinterBanner());
  EXPECT_EQ(GetCurrentPaperColor(), 0);
  // With an empty list there is no position to move to, so the index stays 0 and is not a valid
  // position.
  SetCurrentPrinter(3);
  EXPECT_EQ(GetPrinterIndex(), 0);
  EXPECT_TRUE(LoadSenders());
  EXPECT_EQ(GetCurrentSenderName(), "NO SENDERS AVAILABLE");

  // A server that comes later is asked on the next use.
  m_printConnected = true;
  m_print->entries = {{7, "Late", "2"}};
  EXPECT_TRUE(LoadPrinters());
  EXPECT_EQ(GetCurrentPrinterName(), "Late");
}

TEST_F(PrintListsTest, AServerFailureIsShownAndKeepsTheEntriesReadBefore) {
  // The script records the boxes shown while it exists, so it is made before the first load that
  // fails.
  qor::kernel::MessageBoxScript boxes;
  m_print->entries = {{1, "Film", "1"}, {2, "Paper", "1"}};
  // failAt is the dispatch id that fails and failOnId limits the failure to one entry, here the
  // printer with id 2.
  m_print->failAt = 31;
  m_print->failOnId = 2;
  // The second printer's paper width fails: the first printer stays.
  EXPECT_FALSE(LoadPrinters());
  ASSERT_EQ(GetPrinterCount(), 1);
  EXPECT_EQ(GetCurrentPrinterName(), "Film");
  m_send->entries = {{1, "PACS", ""}, {0, "", ""}, {5, "CT2", ""}};
  m_send->failAt = 5;
  EXPECT_FALSE(LoadSenders());
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "The server cannot answer");
  EXPECT_EQ(shown[1].text, "The server cannot answer");

  m_send->failAt = 0;
  // The load after a failure reads the list anew. A count of exactly 2 shows that nothing is
  // doubled, and with id 0 left out "CT2" is at position 1.
  ASSERT_TRUE(LoadSenders());
  ASSERT_EQ(GetSenderCount(), 2);
  SetCurrentSender(1);
  EXPECT_EQ(GetCurrentSenderName(), "CT2");
  EXPECT_EQ(GetSenderIndex(), 1);
}

TEST_F(PrintListsTest, CombosListTheEntriesAndSelectTheCurrentOne) {
  // "CT" is a prefix of "CT2", which stands before it. A combo's search by string matches prefixes
  // and would select "CT2" at 1 where position 2 is wanted.
  m_send->entries = {{1, "PACS", ""}, {2, "CT2", ""}, {3, "CT", ""}};
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr));
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 100), &parent, 1220));
  // Filling must empty the combo first: with this string left in it the count would be 4.
  combo.AddString("stale");
  ASSERT_TRUE(LoadSenders());
  // The sender is chosen before the fill, because it is the fill that carries the choice over to
  // the combo.
  SetCurrentSender(2);
  EXPECT_TRUE(FillSenderCombo(&combo));
  ASSERT_EQ(combo.GetCount(), 3);
  EXPECT_EQ(combo.GetCurSel(), 2);
  CString text;
  combo.GetLBText(1, text);
  EXPECT_EQ(text, "CT2");
}

struct WindowCase {
  const char* what;
  double lower, upper;
  bool hasBuffer;
  double slope, intercept;
  double width, centre;
};

TEST(PrintItemTest, TheWindowIsGivenInTheUnitsTheRescaleBesideItImplies) {
  // Width is (upper - lower) times the size of the slope, centre is the midpoint times the slope
  // plus the intercept. With slope 2 and intercept -1000, 1000 to 1500 gives 500 * 2 = 1000 and
  // 1250 * 2 - 1000 = 1500. With slope 0 or no buffer the bounds are used unscaled. In the last
  // row width 0.5 and centre 10.25 - 10.25 = 0 both have integer part 0, and both become 1.
  const WindowCase cases[] = {
      {"slope 2", 1000, 1500, true, 2, -1000, 1000, 1500},
      {"slope 1", 1000, 1500, true, 1, -1024, 500, 226},
      {"negative slope", 100, 300, true, -1, 50, 200, -150},
      {"slope 0", 100, 300, true, 0, 7, 200, 200},
      {"no pixel buffer", 100, 300, false, 2, -1000, 200, 200},
      {"equal bounds", 0, 0, true, 0, 0, 1.0, 1.0},
      {"integer parts 0", 10, 10.5, true, 1, -10.25, 1.0, 1.0},
  };
  for (const WindowCase& c : cases) {
    CPrintItem item;
    item.SetWindow(c.lower, c.upper, c.hasBuffer, c.slope, c.intercept);
    EXPECT_DOUBLE_EQ(item.m_dWindowWidth, c.width) << c.what;
    EXPECT_DOUBLE_EQ(item.m_dWindowCenter, c.centre) << c.what;
    // The slope is stored as given, even when it is 0 and was not applied. Without a pixel buffer
    // slope and intercept are both stored as 0.
    EXPECT_DOUBLE_EQ(item.m_dSlope, c.hasBuffer ? c.slope : 0.0) << c.what;
    EXPECT_DOUBLE_EQ(item.m_dIntercept, c.hasBuffer ? c.intercept : 0.0) << c.what;
  }
}

}  // namespace
