// Tab control, slider, spin button and progress bar.
#include "ControlsTestSupport.h"

#include "ui/Headless.h"
#include "ui/Paint.h"

namespace qor::controls::test {
namespace {

// Tests the tab control, slider, spin button and progress bar from outside: each test creates its
// control as a child of a ParentWindow, drives it with messages, clicks or keys, and reads its
// state back, along with the notifications the parent recorded where these matter. Setting
// parent.hook lets a test answer messages itself, for instance to refuse a change. The record
// grows over a test, so it is cleared before a step whose messages are checked alone. AddTab fills
// the tab controls.
void AddTab(HWND tab, const char* text, LPARAM data) {
  TCITEM item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = const_cast<LPSTR>(text);
  item.lParam = data;
  // The current count serves as the index, so the tab goes to the end.
  SendMessage(tab, TCM_INSERTITEM, WPARAM(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)), reinterpret_cast<LPARAM>(&item));
}

TEST(Tab, ClickSelectsUnlessTheParentRefuses) {
  ParentWindow parent;
  HWND tab = parent.Child(WC_TABCONTROL, "", 0, 10, 10, 400, 200, 1033);
  AddTab(tab, "Gallery", 10);
  AddTab(tab, "Study", 20);
  // The first tab added is selected without being asked for.
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT second{};
  ASSERT_TRUE(SendMessage(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  Click(tab, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(parent.Codes(1033, WM_NOTIFY),
            (std::vector<UINT>{UINT(TCN_SELCHANGING), UINT(TCN_SELCHANGE), UINT(NM_CLICK)}));

  parent.Clear();
  // Only TCN_SELCHANGING is answered; a result of TRUE refuses the change, so the click below
  // leaves tab 1 selected.
  parent.hook = [](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != UINT(TCN_SELCHANGING)) return false;
    *result = TRUE;  // refuse
    return true;
  };
  RECT first{};
  SendMessage(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  Click(tab, first.left + 5, first.top + 5, 70000);
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
  // By program: no notification, and -1 selects nothing.
  parent.hook = nullptr;
  parent.Clear();
  // TCM_SETCURSEL returns the index selected before, here 1. There is no tab 5, so the next call
  // returns -1.
  EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 5, 0), -1);
  EXPECT_TRUE(parent.Codes(1033, WM_NOTIFY).empty());
  TCITEM item{};
  item.mask = TCIF_PARAM;
  SendMessage(tab, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.lParam, 20);
}

TEST(Tab, FixedWidthMultiLineOwnerDrawn) {
  ParentWindow parent;
  std::vector<DRAWITEMSTRUCT> drawn;
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg != WM_DRAWITEM) return false;
    // Stored by value, since the structure behind lParam belongs to the sender and is only good
    // during the message.
    drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
  };
  HWND tab = parent.Child(WC_TABCONTROL, "", TCS_OWNERDRAWFIXED | TCS_FIXEDWIDTH | TCS_MULTILINE, 10, 10, 250, 200, 7);
  SendMessage(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(100, 30));
  for (int i = 0; i < 5; ++i) AddTab(tab, "x", 100 + i);
  // Five tabs make rows of 2, 2 and 1, so tab 2 starts the second row at 30, and the three rows
  // push the page area down to at least 90.
  EXPECT_EQ(SendMessage(tab, TCM_GETROWCOUNT, 0, 0), 3);  // two of 100 pixels fit in 250
  RECT third{};
  SendMessage(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  EXPECT_EQ(third.right - third.left, 100);
  EXPECT_EQ(third.top, 30);
  RECT area{0, 0, 250, 200};
  SendMessage(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GE(area.top, 90);
  TCHITTESTINFO hit{{third.left + 3, third.top + 3}, 0};
  EXPECT_EQ(SendMessage(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  // Anything drawn earlier is dropped, so the five entries counted below belong to this repaint.
  drawn.clear();
  InvalidateRect(tab, nullptr, TRUE);
  UpdateWindow(tab);
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[0].CtlType, UINT(ODT_TAB));
  EXPECT_TRUE(drawn[0].itemState & ODS_SELECTED);
  EXPECT_EQ(drawn[4].itemData, 104u);
}

TEST(Slider, RangeClampsAndMovesReachTheParent) {
  struct Case {
    DWORD style;
    UINT scrollMsg;
  };
  for (const Case& c : {Case{TBS_HORZ, WM_HSCROLL}, Case{TBS_VERT, WM_VSCROLL}}) {
    ParentWindow parent;
    HWND slider = parent.Child(TRACKBAR_CLASS, "", c.style, 10, 10, c.style & TBS_VERT ? 30 : 200,
                               c.style & TBS_VERT ? 200 : 30, 1069);
    // The limits are packed into 16-bit words, so -8 travels as FFF8 in hex and has to be read
    // back as signed.
    SendMessage(slider, TBM_SETRANGE, TRUE, MAKELPARAM(-8, 8));
    EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMIN, 0, 0), -8);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 0);
    SendMessage(slider, TBM_SETPOS, TRUE, 50);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 8);
    SendMessage(slider, TBM_SETPOS, TRUE, -50);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), -8);
    EXPECT_TRUE(parent.heard.empty());  // set by program: quiet

    SetFocus(slider);
    Key(VK_END);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 8);
    Key(VK_DOWN);  // already at the end
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 8);
    const auto codes = parent.Codes(1069, c.scrollMsg);
    // Down at the end may add further codes, so only the first two, from the End key, are fixed.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], UINT(TB_BOTTOM));
    EXPECT_EQ(codes[1], UINT(TB_ENDTRACK));

    // Dragging the thumb to the start; the top of a vertical slider is its minimum.
    parent.Clear();
    RECT thumb{}, channel{};
    SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    SendMessage(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The End key left the thumb at 8, so the drag crosses the whole range.
    const POINT grab = OnScreen(slider, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    const POINT to = OnScreen(slider, c.style & TBS_VERT ? grab.x - 0 : 0, 0);
    // The drag ends 50 pixels before the slider's own start, along its axis only, so the position
    // must clamp to the minimum of -8.
    POINT end = c.style & TBS_VERT ? POINT{grab.x, to.y - 50} : POINT{to.x - 50, grab.y};
    qor::ui::InjectMouseMove(grab);
    qor::ui::InjectMouseButton(grab, qor::ui::MouseButton::Left, true);
    Pump();  // input goes to the capture that the press takes
    qor::ui::InjectMouseMove(end);
    qor::ui::InjectMouseButton(end, qor::ui::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), -8);
    const auto drag = parent.Codes(1069, c.scrollMsg);
    ASSERT_EQ(drag.size(), 3u);
    EXPECT_EQ(drag[0], UINT(TB_THUMBTRACK));
    EXPECT_EQ(drag[1], UINT(TB_THUMBPOSITION));
    EXPECT_EQ(parent.heard[1].extra, -8);  // the position travels with SB_THUMBPOSITION
    EXPECT_EQ(drag[2], UINT(TB_ENDTRACK));
  }
}

TEST(Spin, StepsClampWrapAndWriteTheBuddy) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "", ES_NUMBER, 10, 10, 60, 22, 1004);
  HWND spin = parent.Child(UPDOWN_CLASS, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 16, 22, 1005);
  SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  // UDM_SETRANGE takes the upper limit in the low word and the lower in the high word, here 99 and
  // 1. UDM_SETRANGE32 further down takes the lower limit first.
  SendMessage(spin, UDM_SETRANGE, 0, MAKELPARAM(99, 1));
  // UDS_SETBUDDYINT makes the spin button write its position into the edit, which the text checks
  // rely on.
  SendMessage(spin, UDM_SETPOS, 0, MAKELPARAM(1, 0));
  char text[16] = {};
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "1");
  RECT er{}, sr{};
  GetWindowRect(edit, &er);
  GetWindowRect(spin, &sr);
  EXPECT_EQ(er.right, sr.left);  // placed at the right of its buddy

  Click(spin, 8, 3);  // the upper arrow
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "2");
  // This click goes from 2 to 1. The next is held at 1 but still announced, which makes three
  // notifications with the upward click.
  Click(spin, 8, 19, 20000);  // the lower arrow
  Click(spin, 8, 19, 40000);
  EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 1);  // clamped at the lower end
  auto notes = parent.Codes(1005, WM_NOTIFY);
  EXPECT_EQ(notes.size(), 3u);  // UDN_DELTAPOS before every step
  // The buddy's own text counts; out of range is an error.
  SetWindowText(edit, "150");
  // A non-zero high word reports that the buddy's text gives no valid position; 150 is above 99.
  EXPECT_EQ(HIWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 1);
  SetWindowText(edit, "42");
  EXPECT_EQ(SendMessage(spin, UDM_GETPOS, 0, 0), MAKELRESULT(42, 0));

  // A refused step changes nothing.
  parent.hook = [](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != UINT(UDN_DELTAPOS)) return false;
    *result = TRUE;
    return true;
  };
  Click(spin, 8, 3, 60000);
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "42");

  HWND wrapping = parent.Child(UPDOWN_CLASS, "", UDS_WRAP, 100, 100, 16, 22, 9);
  // The refusing hook would also stop the new control's step, so it has to go before the click.
  parent.hook = nullptr;
  SendMessage(wrapping, UDM_SETRANGE32, 0, 3);
  SendMessage(wrapping, UDM_SETPOS32, 0, 3);
  // One step up from the upper limit 3 wraps to the lower limit 0.
  Click(wrapping, 8, 3, 80000);
  EXPECT_EQ(SendMessage(wrapping, UDM_GETPOS32, 0, 0), 0);
}

TEST(Progress, PositionStaysInRangeAndStepsWrap) {
  ParentWindow parent;
  HWND bar = parent.Child(PROGRESS_CLASS, "", PBS_SMOOTH, 10, 10, 200, 20, 1);
  SendMessage(bar, PBM_SETRANGE32, 0, 50);
  // PBM_SETPOS returns the position before the call, 0, while 80 is held to the limit of 50.
  EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 80, 0), 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 50);
  SendMessage(bar, PBM_SETPOS, 45, 0);
  SendMessage(bar, PBM_SETSTEP, 10, 0);
  // 45 plus a step of 10 is 55; that passes 50, and the surplus counts from the start, giving 5.
  SendMessage(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 5);
  PBRANGE range{};
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
  EXPECT_EQ(range.iHigh, 50);
  // 25 of 50 fills 100 of the 200 pixels, so x 50 lies in the filled part and x 150 in the empty
  // part.
  SendMessage(bar, PBM_SETPOS, 25, 0);
  UpdateWindow(bar);
  const auto image = qor::ui::CaptureWindow(bar);
  ASSERT_EQ(image.width, 200);
  EXPECT_EQ(image.At(50, 10) & 0xFFFFFF, Pixel(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(image.At(150, 10) & 0xFFFFFF, Pixel(GetSysColor(COLOR_BTNFACE)));
}

}  // namespace
}  // namespace qor::controls::test
