// Scroll information and the bars of windows and scroll-bar controls.
#include "ControlsTestSupport.h"

namespace qor::controls::test {
namespace {

TEST(ScrollBar, InformationIsClampedToRangeAndPage) {
  ParentWindow parent;
  HWND bar = parent.Child(WC_SCROLLBAR, "", SBS_VERT, 10, 10, 16, 200, 3);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 90);  // the last page starts at 90
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, -5, TRUE), 90);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
  SetScrollRange(bar, SB_CTL, 10, 20, FALSE);
  int lo = 0, hi = 0;
  ASSERT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
  EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 10);
  // SB_CTL needs a scroll-bar control.
  EXPECT_EQ(SetScrollInfo(parent.hwnd(), SB_CTL, &si, FALSE), 0);
  EXPECT_EQ(SetScrollInfo(nullptr, SB_VERT, &si, FALSE), 0);
}

TEST(ScrollBar, ClicksOnArrowsAndTrackSendScrollRequests) {
  ParentWindow parent;
  HWND bar = parent.Child(WC_SCROLLBAR, "", SBS_VERT, 10, 10, 16, 200, 3);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  Click(bar, 8, 4);
  Click(bar, 8, 195, 20000);
  Click(bar, 8, 30, 40000);  // the track above the thumb
  EXPECT_EQ(parent.Codes(3, WM_VSCROLL),
            (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEUP, SB_ENDSCROLL}));
  // The control only reports; the position is the parent's to set.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
}

TEST(ScrollBar, WindowBarOfAControlScrollsIt) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "", ES_MULTILINE | WS_VSCROLL, 10, 10, 200, 80, 1);
  std::string many;
  for (int i = 0; i < 30; ++i) many += "line\r\n";
  SetWindowText(edit, many.c_str());
  RECT client{};
  GetClientRect(edit, &client);
  // The down arrow at the bottom of the bar, beside the client area.
  Click(edit, client.right + 8, client.bottom - 4);
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), 1);
  Click(edit, client.right + 8, client.bottom - 30, 30000);  // the track below the thumb: a page
  EXPECT_GT(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
}

}  // namespace
}  // namespace qor::controls::test
