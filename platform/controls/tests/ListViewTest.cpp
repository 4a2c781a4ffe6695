// The list view in report mode and its header.
#include "ControlsTestSupport.h"

#include "gdi/Gdi.h"
#include "ui/Headless.h"
#include "ui/Paint.h"

#include <cstring>

namespace qor::controls::test {
namespace {

// Exercises the report-mode list view and its header through messages and injected input, checking
// item state, geometry, notifications and painted pixels. MakeList gives every list three columns
// of 100 pixels, which is where expected positions such as 200 and 300 come from, and AddRow,
// CellText, SetState and StateOf wrap the item messages. Tests that need only a notification's
// code read what ParentWindow recorded; those that need its contents, or must answer it, install a
// hook, because the structure behind lParam lives only as long as the message.
HWND MakeList(ParentWindow& parent, DWORD style, int id = 1021) {
  HWND list = parent.Child(WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS | style, 10, 10, 400, 200, id);
  const char* titles[] = {"Name", "Status", "Time"};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMN col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 100;
    // The structure has a non-const text pointer because it also serves for reading; inserting
    // only reads the title.
    col.pszText = const_cast<LPSTR>(titles[c]);
    EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMN, WPARAM(c), reinterpret_cast<LPARAM>(&col)), c);
  }
  return list;
}

// Asks for the place after the last row, but a list with a sorting style picks its own. The status
// text therefore goes to the index the insertion returned, not to the one requested.
int AddRow(HWND list, const std::string& name, const std::string& status, LPARAM data) {
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<LPSTR>(name.c_str());
  item.lParam = data;
  const int at = int(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
  LVITEM sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<LPSTR>(status.c_str());
  // LVM_SETITEMTEXT takes the row from wParam and just the column and text from the structure, so
  // no mask is needed.
  SendMessage(list, LVM_SETITEMTEXT, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
  return at;
}

// The caller's buffer bounds the result: at most 63 characters and a terminator come back.
std::string CellText(HWND list, int i, int sub) {
  char text[64] = {};
  LVITEM item{};
  item.iSubItem = sub;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessage(list, LVM_GETITEMTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  return text;
}

// Only the bits in mask change. Passing a bit in mask but not in state clears it, and bits outside
// mask keep their value.
void SetState(HWND list, int i, UINT state, UINT mask) {
  LVITEM item{};
  item.state = state;
  item.stateMask = mask;
  SendMessage(list, LVM_SETITEMSTATE, WPARAM(i), reinterpret_cast<LPARAM>(&item));
}

UINT StateOf(HWND list, int i) {
  return UINT(SendMessage(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED | LVIS_FOCUSED));
}

// The list calls this with the lParam values of two items and the wParam given to LVM_SORTITEMS as
// direction. For a = 1 and b = 3 the result is -1 with direction 1, and 1 with direction -1, which
// puts the 3 first.
int CALLBACK ByData(LPARAM a, LPARAM b, LPARAM direction) { return int(direction) * (a < b ? -1 : a > b ? 1 : 0); }

// The rectangle carries the request in and the answer out: top holds the column and left the kind
// of rectangle wanted.
POINT CellCentre(HWND list, int i, int sub) {
  RECT r{};
  r.top = sub;
  r.left = LVIR_BOUNDS;
  SendMessage(list, LVM_GETSUBITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
  // For column 0 the bounds are those of the whole row, 300 wide, whose centre at 150 would fall
  // in the second column. Cutting the width to 100 puts the point at 50.
  if (sub == 0) r.right = r.left + 100;
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST(ListView, SortedStylesInsertInOrderIgnoringCaseWithEqualNamesInArrivalOrder) {
  struct Case {
    DWORD style;
    std::vector<std::string> expected;
  };
  // "Beta" arrives before "beta" and stays ahead of it in both orders, so the descending result is
  // not simply the ascending one reversed.
  const std::vector<Case> cases{
      {LVS_SORTASCENDING, {"alpha", "Beta", "beta", "gamma", "Zulu"}},
      {LVS_SORTDESCENDING, {"Zulu", "gamma", "Beta", "beta", "alpha"}},
  };
  for (const Case& c : cases) {
    ParentWindow parent;
    HWND list = MakeList(parent, c.style);
    for (const char* name : {"gamma", "Beta", "Zulu", "alpha", "beta"}) AddRow(list, name, "", 0);
    std::vector<std::string> names;
    for (int i = 0; i < int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); ++i) names.push_back(CellText(list, i, 0));
    EXPECT_EQ(c.expected, names);
  }
}

TEST(ListView, SortByCallbackKeepsStatesAndSubitemsWithTheirItems) {
  ParentWindow parent;
  HWND list = MakeList(parent, 0);
  AddRow(list, "three", "c", 3);
  AddRow(list, "one", "a", 1);
  AddRow(list, "two", "b", 2);
  // Before sorting, row 1 ("one") is selected and focused and row 2 ("two") is selected. These
  // states must travel with the items to rows 0 and 1.
  SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetState(list, 2, LVIS_SELECTED, LVIS_SELECTED);

  EXPECT_TRUE(SendMessage(list, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(ByData)));
  EXPECT_EQ(CellText(list, 0, 0), "one");
  EXPECT_EQ(CellText(list, 0, 1), "a");
  EXPECT_EQ(CellText(list, 2, 0), "three");
  EXPECT_EQ(CellText(list, 2, 1), "c");
  EXPECT_EQ(StateOf(list, 0), UINT(LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(StateOf(list, 1), UINT(LVIS_SELECTED));
  EXPECT_EQ(StateOf(list, 2), 0u);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 0);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0);
  // The search begins after the given index, so starting at 0 finds row 1, and starting at 1 finds
  // nothing and gives -1.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);

  // Descending; a focused item that moves stays the focused one.
  SendMessage(list, LVM_SORTITEMS, WPARAM(-1), reinterpret_cast<LPARAM>(ByData));
  EXPECT_EQ(CellText(list, 0, 0), "three");
  // The order is now three, two, one, so the focused "one" has gone from row 0 to row 2.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 2);
  // Searches by lParam instead of by text: the value 2 belongs to "two", now in the middle row.
  LVFINDINFO find{LVFI_PARAM, nullptr, 2, {}, 0};
  EXPECT_EQ(SendMessage(list, LVM_FINDITEM, WPARAM(-1), reinterpret_cast<LPARAM>(&find)), 1);
}

TEST(ListView, ClicksSelectAndNotify) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    int clickSub;  // the column clicked
    bool control;  // the second click with Ctrl held
    std::vector<int> selected;
  };
  // Every case clicks row 0 and then row 2. Ctrl adds to the selection unless LVS_SINGLESEL
  // forbids it, and a click in another column selects a row only with LVS_EX_FULLROWSELECT.
  const Case cases[] = {
      {0, 0, 0, false, {2}},
      {0, 0, 0, true, {0, 2}},
      {LVS_SINGLESEL, 0, 0, true, {2}},
      {0, LVS_EX_FULLROWSELECT, 1, false, {2}},
      {0, 0, 1, false, {}},  // outside the first column without whole-row selection
  };
  for (const Case& c : cases) {
    ParentWindow parent;
    HWND list = MakeList(parent, c.style);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, c.exStyle, c.exStyle);
    for (int i = 0; i < 4; ++i) AddRow(list, "row" + std::to_string(i), "s", i);
    POINT first = CellCentre(list, 0, c.clickSub), third = CellCentre(list, 2, c.clickSub);
    Click(list, first.x, first.y);
    // Forgets the first click, so the last notification heard belongs to the second.
    parent.Clear();
    if (c.control) qor::ui::InjectKey(VK_CONTROL, true);
    Click(list, third.x, third.y, 50000);
    if (c.control) qor::ui::InjectKey(VK_CONTROL, false);
    Pump();
    std::vector<int> selected;
    // Each row found is the start of the next search, and -1 ends the loop. For rows 0 and 2 the
    // index runs -1, 0, 2, -1.
    for (int i = -1; (i = int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED))) >= 0;)
      selected.push_back(i);
    EXPECT_EQ(selected, c.selected) << c.style << " " << c.exStyle << " " << c.control;
    // The click itself comes last, naming the row hit (or -1).
    ASSERT_FALSE(parent.heard.empty());
    const Heard& last = parent.heard.back();
    EXPECT_EQ(last.code, UINT(NM_CLICK));
    auto* activate = reinterpret_cast<NMITEMACTIVATE*>(last.extra);
    (void)activate;  // the structure lived on the list's stack; only the code is checked here
  }
}

TEST(ListView, ItemChangedTellsOldAndNewStates) {
  ParentWindow parent;
  HWND list = MakeList(parent, LVS_SINGLESEL);
  for (int i = 0; i < 3; ++i) AddRow(list, "row", "s", 100 + i);
  // The fields are copied out while the notification is handled, as its structure is gone by the
  // time the test compares them.
  struct Change {
    int item;
    UINT oldState, newState;
    LPARAM data;
  };
  std::vector<Change> changes;
  std::vector<int> clicked;
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg != WM_NOTIFY) return false;
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == LVN_ITEMCHANGED) {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
      changes.push_back({nm->iItem, nm->uOldState, nm->uNewState, nm->lParam});
    }
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK)
      clicked.push_back(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
    return false;
  };
  POINT p0 = CellCentre(list, 0, 0), p1 = CellCentre(list, 1, 0);
  Click(list, p0.x, p0.y);
  // Clears the changes caused by selecting row 0, so that just the move from row 0 to row 1 is
  // counted.
  changes.clear();
  Click(list, p1.x, p1.y, 60000);
  // The move is reported as one change for each row, the row losing the selection before the row
  // gaining it.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].item, 0);
  EXPECT_EQ(changes[0].oldState & LVIS_SELECTED, UINT(LVIS_SELECTED));
  EXPECT_EQ(changes[0].newState & LVIS_SELECTED, 0u);
  EXPECT_EQ(changes[1].item, 1);
  EXPECT_EQ(changes[1].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
  // Rows were added with 100 + i as their data, so row 1 carries 101.
  EXPECT_EQ(changes[1].data, 101);
  DoubleClick(list, p1.x, p1.y);
  ASSERT_FALSE(clicked.empty());
  EXPECT_EQ(clicked.back(), 1);
  // The Down key moves selection and focus together.
  SetFocus(list);
  Key(VK_DOWN);
  // With both flags one row has to be selected and focused at once. Down from row 1 gives row 2.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED | LVNI_FOCUSED), 2);
}

TEST(ListView, ColumnClickAndGeometry) {
  ParentWindow parent;
  HWND list = MakeList(parent, 0, 1021);
  AddRow(list, "a", "b", 0);
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
  RECT second{};
  SendMessage(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  Click(header, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  std::vector<int> columns;
  for (const Heard& h : parent.heard)
    if (h.code == UINT(LVN_COLUMNCLICK)) columns.push_back(1);
  EXPECT_EQ(columns.size(), 1u);

  RECT bounds{};
  bounds.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds)));
  // The row spans all three columns of 100.
  EXPECT_EQ(bounds.right - bounds.left, 300);
  RECT headerRect{};
  GetWindowRect(header, &headerRect);
  EXPECT_EQ(bounds.top, headerRect.bottom - headerRect.top);  // rows start below the header
  RECT sub{};
  sub.top = 2;
  sub.left = LVIR_BOUNDS;
  SendMessage(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&sub));
  EXPECT_EQ(sub.left, 200);
  // Widening the first column by 50 moves the third column's left edge from 200 to 250.
  SendMessage(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(150, 0));
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 150);
  // The previous answer overwrote the request, so the kind of rectangle and the column must be set
  // again. Here they come in the order left, top.
  sub = RECT{LVIR_BOUNDS, 2, 0, 0};
  SendMessage(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&sub));
  EXPECT_EQ(sub.left, 250);
  LVHITTESTINFO hit{};
  // With the third column now covering 250 to 350, x = 260 is inside it, and two pixels below the
  // row's top is still row 0.
  hit.pt = POINT{260, sub.top + 2};
  EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.iSubItem, 2);
}

TEST(ListView, ColumnHeadersCanBeDraggedToANewPlace) {
  ParentWindow parent;
  HWND list = MakeList(parent, 0);
  AddRow(list, "name", "status", 0);
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  // Starts in the middle of the first header and ends at 290, in the right half of the third one
  // (200 to 300), so the column is dropped behind it.
  const POINT from = OnScreen(header, 50, 8), to = OnScreen(header, 290, 8);
  qor::ui::InjectMouseMove(from);
  qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true);
  // Lets the header handle the press before the pointer moves.
  Pump();
  qor::ui::InjectMouseMove(to);
  qor::ui::InjectMouseButton(to, qor::ui::MouseButton::Left, false);
  Pump();
  int order[3] = {};
  ASSERT_TRUE(SendMessage(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
  // The array lists column indexes from left to right: Status, Time, Name.
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{1, 2, 0}));
  RECT name{LVIR_BOUNDS, 0, 0, 0};
  name.top = 1;
  SendMessage(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&name));
  EXPECT_EQ(name.left, 0);  // the status column now comes first
  // Moving a column changes its place but not its index, so column 1 is still the status.
  EXPECT_EQ(CellText(list, 0, 1), "status");
  // A drag is not a click on the column.
  for (const Heard& h : parent.heard) EXPECT_NE(h.code, UINT(LVN_COLUMNCLICK));
  // A valid order names each column exactly once; this one repeats 0 and lacks 2.
  const int bad[3] = {0, 0, 1};
  EXPECT_FALSE(SendMessage(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));
}

TEST(ListView, EnsureVisibleScrollsAndVirtualItemsAskForText) {
  ParentWindow parent;
  HWND list = MakeList(parent, LVS_OWNERDATA);
  // With LVS_OWNERDATA the list stores no item text and asks its parent through LVN_GETDISPINFO.
  // The hook writes into the buffer the list supplies, within cchTextMax, and builds the text from
  // row and column so that a wrong request would show.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != UINT(LVN_GETDISPINFO)) return false;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    const std::string text = "item " + std::to_string(info->item.iItem) + "." + std::to_string(info->item.iSubItem);
    std::strncpy(info->item.pszText, text.c_str(), size_t(info->item.cchTextMax));
    return false;
  };
  SendMessage(list, LVM_SETITEMCOUNT, 100, 0);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 100);
  EXPECT_EQ(CellText(list, 42, 1), "item 42.1");
  const int perPage = int(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(perPage, 0);
  ASSERT_LT(perPage, 100);
  EXPECT_TRUE(GetWindowLongPtr(list, GWL_STYLE) & WS_VSCROLL);  // the bar appears when needed
  SendMessage(list, LVM_ENSUREVISIBLE, 80, FALSE);
  const int top = int(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
  // Row 80 is on the page when top <= 80 < top + perPage. The rectangle check below confirms the
  // same in pixels.
  EXPECT_LE(top, 80);
  EXPECT_GT(top + perPage, 80);
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessage(list, LVM_GETITEMRECT, 80, reinterpret_cast<LPARAM>(&r));
  RECT client{};
  GetClientRect(list, &client);
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.bottom, client.bottom);
  SendMessage(list, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 0);
  // Selection is kept by the list even when the items are virtual; the hook answers nothing but
  // text requests.
  SetState(list, 5, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 5);
}

TEST(ListView, GridLinesAreDrawn) {
  ParentWindow parent;
  HWND list = MakeList(parent, 0);
  AddRow(list, "a", "b", 0);
  UpdateWindow(list);
  // Captured before the style is set, to show that the line comes from LVS_EX_GRIDLINES and was
  // not there already.
  auto plain = qor::ui::CaptureWindow(list);
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
  UpdateWindow(list);
  auto grid = qor::ui::CaptureWindow(list);
  ASSERT_EQ(grid.width, plain.width);
  RECT client{}, bounds{};
  GetClientRect(list, &client);
  bounds.left = LVIR_BOUNDS;
  SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
  // The vertical line at the right of the first column, below the rows too.
  POINT origin{0, 0};
  ClientToScreen(list, &origin);
  RECT window{};
  GetWindowRect(list, &window);
  // The capture starts at the window's corner, so the client area's offset is added to client
  // coordinates. The first column covers 0 to 99, which makes 99 its last pixel, and 5 above the
  // client bottom lies below the single row.
  const int x = origin.x - window.left + 99, y = origin.y - window.top + client.bottom - 5;
  EXPECT_EQ(grid.At(x, y) & 0xFFFFFF, Pixel(GetSysColor(COLOR_3DLIGHT)));
  EXPECT_EQ(plain.At(x, y) & 0xFFFFFF, Pixel(GetSysColor(COLOR_WINDOW)));
}

TEST(Header, DraggingADividerResizesWithNotifications) {
  ParentWindow parent;
  HWND header = parent.Child(WC_HEADER, "", HDS_BUTTONS | HDS_HORZ, 10, 10, 400, 24, 77);
  HDITEM item{};
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  item.cxy = 100;
  item.fmt = HDF_STRING;
  item.pszText = const_cast<LPSTR>("Name");
  SendMessage(header, HDM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  SendMessage(header, HDM_INSERTITEM, 1, reinterpret_cast<LPARAM>(&item));
  // The divider after the first item of 100 is at x = 100; dragging it 40 to the right should give
  // a width of 140.
  const POINT start = OnScreen(header, 100, 10), end = OnScreen(header, 140, 10);
  qor::ui::InjectMouseMove(start);
  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, true);
  Pump();
  qor::ui::InjectMouseMove(end);
  qor::ui::InjectMouseButton(end, qor::ui::MouseButton::Left, false);
  Pump();
  HDITEM out{};
  out.mask = HDI_WIDTH;
  SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(out.cxy, 140);
  const auto codes = parent.Codes(77, WM_NOTIFY);
  ASSERT_GE(codes.size(), 3u);
  // Tracking has to be announced before anything else, so that the parent can still refuse it, and
  // the final width is reported last.
  EXPECT_EQ(codes.front(), UINT(HDN_BEGINTRACK));
  EXPECT_NE(std::find(codes.begin(), codes.end(), UINT(HDN_ENDTRACK)), codes.end());
  EXPECT_EQ(codes.back(), UINT(HDN_ITEMCHANGED));

  // A parent that refuses the track keeps the width.
  parent.Clear();
  // TRUE in answer to HDN_BEGINTRACK refuses the drag. Returning true from the hook makes *result
  // the reply to the header.
  parent.hook = [](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(HDN_BEGINTRACK)) {
      *result = TRUE;
      return true;
    }
    return false;
  };
  // The first drag left the divider at 140, so the second one has to start there. Had it been
  // allowed, the width would become 180.
  const POINT again = OnScreen(header, 140, 10), further = OnScreen(header, 180, 10);
  qor::ui::InjectMouseButton(again, qor::ui::MouseButton::Left, true, 90000);
  Pump();
  qor::ui::InjectMouseMove(further, 90010);
  qor::ui::InjectMouseButton(further, qor::ui::MouseButton::Left, false, 90020);
  Pump();
  SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(out.cxy, 140);
}

TEST(Header, ImageGoesRightOfTheTextWhenAsked) {
  ParentWindow parent;
  HWND header = parent.Child(WC_HEADER, "", HDS_BUTTONS | HDS_HORZ, 10, 10, 300, 24, 1);
  HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR24, 1, 1);
  HDC screen = GetDC(nullptr);
  HBITMAP red = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, red);
  RECT all{0, 0, 8, 8};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, brush);
  // The bitmap must be out of the device context before ImageList_Add can use it.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(brush);
  // ImageList_Add copies the pixels, so the bitmap remains the test's own and is deleted
  // separately at the end. The first image gets index 0, which iImage refers to.
  ASSERT_EQ(ImageList_Add(images, red, nullptr), 0);
  SendMessage(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));

  // Inserts the item on the first call and alters that same item on later ones, then repaints and
  // scans row 12, halfway down the 24-pixel header, from the left. Returns the x of the first pure
  // red pixel, or -1 when there is none.
  auto firstRedColumn = [&](int fmt) {
    HDITEM item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
    item.cxy = 200;
    item.fmt = HDF_STRING | HDF_IMAGE | fmt;
    item.iImage = 0;
    item.pszText = const_cast<LPSTR>("Patient name");
    if (SendMessage(header, HDM_GETITEMCOUNT, 0, 0) == 0)
      SendMessage(header, HDM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    else SendMessage(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    UpdateWindow(header);
    const auto image = qor::ui::CaptureWindow(header);
    for (int x = 0; x < image.width; ++x)
      if ((image.At(x, 12) & 0xFFFFFF) == 0xFF0000u) return x;
    return -1;
  };
  // The image is 8 pixels wide, so it starts within the first 20 when it precedes the text, and
  // beyond 40 when the text comes first.
  const int left = firstRedColumn(0), right = firstRedColumn(HDF_BITMAP_ON_RIGHT);
  EXPECT_GE(left, 0);
  EXPECT_LT(left, 20);
  EXPECT_GT(right, 40);
  // The header goes first because it refers to the image list without owning it.
  DestroyWindow(header);
  ImageList_Destroy(images);
  DeleteObject(red);
}

}  // namespace
}  // namespace qor::controls::test
