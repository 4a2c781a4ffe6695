// List boxes and combo boxes.
#include "ControlsTestSupport.h"

#include "ui/Paint.h"

namespace qor::controls::test {
namespace {

// Drives list boxes and combo boxes with messages and injected mouse and keyboard input, then
// compares the control's state with the notifications its parent heard. Each test builds its own
// ParentWindow, whose Codes gives the notification codes recorded for one control id and whose
// hook lets a test answer messages itself. A recurring distinction is that a selection made by
// message is quiet, while one made by the user is reported to the parent.
std::string ItemText(HWND list, int i) {
  char text[64] = {};
  SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
  return text;
}

void Add(HWND list, std::initializer_list<const char*> items) {
  for (const char* item : items) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

TEST(ListBox, SortedInsertionAndSearchIgnoreCase) {
  ParentWindow parent;
  HWND list = parent.Child(WC_LISTBOX, "", LBS_SORT | LBS_NOTIFY, 10, 10, 150, 150, 1);
  Add(list, {"delta", "Alpha", "charlie", "bravo"});
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(ItemText(list, 0), "Alpha");
  EXPECT_EQ(ItemText(list, 3), "delta");
  // A start of -1 searches from the top. LB_FINDSTRING matches a prefix, so "CH" finds "charlie"
  // at 2 in the order Alpha, bravo, charlie, delta; the exact search below needs the whole string
  // and fails.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("CH")), 2);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("ch")), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 9, 0), LB_ERR);
  // Deleting items before the selection moves it along.
  SendMessage(list, LB_SETCURSEL, 2, 0);
  // Removing "Alpha" shifts the selected "charlie" from 2 to 1. The next deletion takes "charlie"
  // itself, which leaves no selection.
  SendMessage(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  SendMessage(list, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST(ListBox, SelectionModesFollowClicks) {
  struct Case {
    DWORD style;
    DWORD keys[3];  // MK_ flags of three clicks on items 0, 2 and 1
    std::vector<int> selected;
  };
  // Single selection keeps the last row clicked, and multiple selection toggles each row. In the
  // third case the plain click selects 0 and sets the anchor, Shift extends to 0 through 2, and
  // Ctrl takes 1 out again, leaving 0 and 2.
  const Case cases[] = {
      {LBS_NOTIFY, {0, 0, 0}, {1}},
      {LBS_NOTIFY | LBS_MULTIPLESEL, {0, 0, 0}, {0, 1, 2}},
      {LBS_NOTIFY | LBS_EXTENDEDSEL, {0, MK_SHIFT, MK_CONTROL}, {0, 2}},
      {LBS_NOTIFY | LBS_EXTENDEDSEL, {0, 0, 0}, {1}},
      {LBS_NOTIFY | LBS_NOSEL, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    ParentWindow parent;
    HWND list = parent.Child(WC_LISTBOX, "", c.style, 10, 10, 150, 150, 1);
    Add(list, {"zero", "one", "two", "three"});
    RECT item{};
    SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    const int h = item.bottom - item.top;
    const int rows[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
      // Keys held with the click come in wParam, which the injected messages fill from the key state.
      if (c.keys[k] & MK_SHIFT) qor::ui::InjectKey(VK_SHIFT, true);
      if (c.keys[k] & MK_CONTROL) qor::ui::InjectKey(VK_CONTROL, true);
      // Aims at the middle of the row: with a height of 16, row 2 is clicked at 2 * 16 + 8 = 40.
      Click(list, 5, rows[k] * h + h / 2);
      if (c.keys[k] & MK_SHIFT) qor::ui::InjectKey(VK_SHIFT, false);
      if (c.keys[k] & MK_CONTROL) qor::ui::InjectKey(VK_CONTROL, false);
      Pump();
    }
    std::vector<int> selected;
    for (int i = 0; i < 4; ++i)
      if (SendMessage(list, LB_GETSEL, WPARAM(i), 0) > 0) selected.push_back(i);
    EXPECT_EQ(selected, c.selected) << std::hex << c.style;
    const bool multiple = (c.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    // LB_GETSELCOUNT has meaning only for the two multiple-selection styles; the others answer
    // LB_ERR, even with a row selected.
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), multiple ? LRESULT(c.selected.size()) : LRESULT(LB_ERR));
    const auto codes = parent.Codes(1, WM_COMMAND);
    const bool changed = std::find(codes.begin(), codes.end(), UINT(LBN_SELCHANGE)) != codes.end();
    EXPECT_EQ(changed, !(c.style & LBS_NOSEL));
  }
}

TEST(ListBox, SelectionByProgramIsQuietAndDoubleClickNotifies) {
  ParentWindow parent;
  HWND list = parent.Child(WC_LISTBOX, "", LBS_NOTIFY, 10, 10, 150, 150, 1);
  Add(list, {"zero", "one"});
  SendMessage(list, LB_SETCURSEL, 1, 0);
  EXPECT_TRUE(parent.Codes(1, WM_COMMAND).empty());
  EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 0), LB_ERR);  // single selection has no LB_SETSEL
  // At y = 3 the click lands on item 0 while item 1 is selected, so the selection changes first
  // and the double-click is reported last.
  DoubleClick(list, 5, 3);
  const auto codes = parent.Codes(1, WM_COMMAND);
  EXPECT_NE(std::find(codes.begin(), codes.end(), UINT(LBN_SELCHANGE)), codes.end());
  EXPECT_EQ(codes.back(), UINT(LBN_DBLCLK));
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
}

TEST(ListBox, OwnerDrawnFixedAsksForItsHeightAndDrawsItemData) {
  ParentWindow parent;
  std::vector<DRAWITEMSTRUCT> drawn;
  // Installed before the list is created, because a fixed-height owner-drawn list asks for its
  // item height during creation. The draw structures are copied, since the pointer in lParam is
  // good only while the message is handled.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg == WM_MEASUREITEM) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 30;
      *result = TRUE;
      return true;
    }
    if (msg == WM_DRAWITEM) {
      drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      *result = TRUE;
      return true;
    }
    return false;
  };
  HWND list = parent.Child(WC_LISTBOX, "", LBS_OWNERDRAWFIXED | LBS_NOTIFY, 10, 10, 150, 150, 9);
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 30);
  // Without LBS_HASSTRINGS the added value is the item's data.
  SendMessage(list, LB_ADDSTRING, 0, 0x1234);
  SendMessage(list, LB_ADDSTRING, 0, 0x5678);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 1, 0), 0x5678);
  SendMessage(list, LB_SETCURSEL, 1, 0);
  RECT r{};
  SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.bottom, 60);
  // The low word is the index of the item nearest the point: y = 45 lies in the second row, which
  // covers 30 to 60.
  EXPECT_EQ(LOWORD(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 45))), 1);
  // Forgets earlier painting, so the count below covers just this one repaint.
  drawn.clear();
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].CtlType, UINT(ODT_LISTBOX));
  EXPECT_EQ(drawn[1].itemData, 0x5678u);
  EXPECT_TRUE(drawn[1].itemState & ODS_SELECTED);
  EXPECT_FALSE(drawn[0].itemState & ODS_SELECTED);

  // Made a top-level pop-up, the list still has its first parent draw it.
  SetParent(list, nullptr);
  // SetParent leaves the window styles as they were, so WS_CHILD is exchanged for WS_POPUP by
  // hand.
  SetWindowLongPtr(list, GWL_STYLE, (GetWindowLongPtr(list, GWL_STYLE) & ~LONG_PTR(WS_CHILD)) | LONG_PTR(WS_POPUP));
  drawn.clear();
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  EXPECT_EQ(drawn.size(), 2u);
}

TEST(ListBox, HorizontalExtentSetsTheScrollRange) {
  ParentWindow parent;
  HWND list = parent.Child(WC_LISTBOX, "", WS_HSCROLL | WS_VSCROLL, 10, 10, 150, 100, 1);
  SendMessage(list, LB_SETHORIZONTALEXTENT, 600, 0);
  EXPECT_EQ(SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0), 600);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &si));
  // The range is inclusive and starts at 0, so an extent of 600 pixels ends at 599.
  EXPECT_EQ(si.nMax, 599);
  SendMessage(list, WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_GT(GetScrollPos(list, SB_HORZ), 0);
  // Many items scroll vertically through the top index.
  for (int i = 0; i < 50; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("item"));
  // Selecting an item scrolls it into view. The vertical scroll position counts items, not pixels,
  // so it equals the top index.
  SendMessage(list, LB_SETCURSEL, 40, 0);
  EXPECT_GT(SendMessage(list, LB_GETTOPINDEX, 0, 0), 30);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), SendMessage(list, LB_GETTOPINDEX, 0, 0));
}

// --- Combo boxes ----------------------------------------------------------------

std::string ComboText(HWND combo) {
  char text[64] = {};
  GetWindowText(combo, text, sizeof text);
  return text;
}

TEST(ComboBox, DropDownListChoosesWithTheMouse) {
  ParentWindow parent;
  HWND combo = parent.Child(WC_COMBOBOX, "", CBS_DROPDOWNLIST, 10, 10, 150, 24, 1162);
  for (const char* item : {"Printer 1", "Printer 2", "Printer 3"})
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  EXPECT_TRUE(parent.Codes(1162, WM_COMMAND).empty());  // selection by program is quiet
  EXPECT_EQ(ComboText(combo), "Printer 1");

  Click(combo, 20, 12);
  ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  RECT dropped{};
  SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  RECT combined{};
  GetWindowRect(combo, &combined);
  EXPECT_EQ(dropped.top, combined.bottom);  // the list opens below the box
  const int itemHeight = int(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
  // A screen position in the third row: one pixel past the top edge, two whole rows and half of
  // another. With rows of 16 that is 1 + 32 + 8 = 41 below the top.
  const POINT third{dropped.left + 10, dropped.top + 1 + 2 * itemHeight + itemHeight / 2};
  qor::ui::InjectMouseMove(third);
  qor::ui::InjectMouseButton(third, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(third, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(ComboText(combo), "Printer 3");
  const auto codes = parent.Codes(1162, WM_COMMAND);
  EXPECT_NE(std::find(codes.begin(), codes.end(), UINT(CBN_SELCHANGE)), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), UINT(CBN_DROPDOWN)), codes.end());
  EXPECT_EQ(codes.back(), UINT(CBN_SELENDOK));
  // The open list must not keep the keyboard focus after a choice.
  EXPECT_EQ(GetFocus(), combo);
}

TEST(ComboBox, EscapeRestoresTheSelectionAndKeysStepWhenClosed) {
  ParentWindow parent;
  HWND combo = parent.Child(WC_COMBOBOX, "", CBS_DROPDOWNLIST, 10, 10, 150, 24, 5);
  for (const char* item : {"Normal", "High"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  SetFocus(combo);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(parent.Codes(5, WM_COMMAND), (std::vector<UINT>{CBN_SETFOCUS, CBN_SELCHANGE}));
  Key(VK_DOWN);  // already the last item: nothing
  EXPECT_EQ(parent.Codes(5, WM_COMMAND).size(), 2u);

  // Drops the codes of the closed phase, so those read below belong to the open list.
  parent.Clear();
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  // With the list open, Up moves the selection from 1 to 0 only provisionally; Escape puts back
  // the 1 that was current when the list opened.
  Key(VK_UP);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  Key(VK_ESCAPE);
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(parent.Codes(5, WM_COMMAND).back(), UINT(CBN_SELENDCANCEL));
}

TEST(ComboBox, EditableComboHasItsOwnText) {
  ParentWindow parent;
  HWND combo = parent.Child(WC_COMBOBOX, "", CBS_DROPDOWN | CBS_SORT, 10, 10, 150, 24, 8);
  for (const char* item : {"b", "a"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  char text[8] = {};
  SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  // CBS_SORT places "a" first although "b" was added first, so index 1 below is "b".
  EXPECT_STREQ(text, "a");
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(ComboText(combo), "b");
  HWND edit = GetDlgItem(combo, 1001);
  ASSERT_NE(edit, nullptr);
  // Selects the whole text, so that typing replaces "b" and does not add to it.
  SendMessage(edit, EM_SETSEL, 0, -1);
  Type(edit, "typed");
  EXPECT_EQ(ComboText(combo), "typed");
  const auto codes = parent.Codes(8, WM_COMMAND);
  EXPECT_NE(std::find(codes.begin(), codes.end(), UINT(CBN_EDITCHANGE)), codes.end());
  // Typing changes the edit field alone; the list selection stays on "b" although the text no
  // longer matches it.
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
}

}  // namespace
}  // namespace qor::controls::test
