// Buttons and statics driven by clicks, keys and messages.
#include "ControlsTestSupport.h"

#include "gdi/Gdi.h"
#include "ui/Headless.h"
#include "ui/Paint.h"

namespace qor::controls::test {
namespace {

// Runs each style through three clicks and compares the check state after every one. The automatic
// styles advance by themselves, and the three-state box goes checked, indeterminate, unchecked.
// BS_CHECKBOX stays as it was, because changing it is left to the owner.
TEST(Button, ClicksChangeTheCheckOfAutomaticBoxesOnly) {
  struct Case {
    DWORD style;
    std::vector<UINT> checksAfterClicks;  // BM_GETCHECK after each of three clicks
  };
  const Case cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_AUTOCHECKBOX | BS_PUSHLIKE, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
  };
  for (const Case& c : cases) {
    // A new parent for each case starts with an empty record, so the three notifications expected
    // below belong to this style alone.
    ParentWindow parent;
    HWND box = parent.Child(WC_BUTTON, "Check", c.style, 10, 10, 120, 24, 7);
    for (UINT expected : c.checksAfterClicks) {
      Click(box, 30, 12);
      EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), LRESULT(expected)) << std::hex << c.style;
    }
    // Every click reaches the parent, whether or not the box changes.
    EXPECT_EQ(parent.Codes(7, WM_COMMAND), (std::vector<UINT>{BN_CLICKED, BN_CLICKED, BN_CLICKED}));
  }
}

// BM_SETCHECK is limited by the style of the button: a two-state box turns indeterminate into
// checked, a three-state box keeps it, and a push button ignores the check altogether.
TEST(Button, TwoStateBoxTakesIndeterminateAsChecked) {
  ParentWindow parent;
  HWND two = parent.Child(WC_BUTTON, "", BS_CHECKBOX, 10, 10, 100, 20, 1);
  HWND three = parent.Child(WC_BUTTON, "", BS_3STATE, 10, 40, 100, 20, 2);
  HWND push = parent.Child(WC_BUTTON, "", BS_PUSHBUTTON, 10, 70, 100, 20, 3);
  SendMessage(two, BM_SETCHECK, BST_INDETERMINATE, 0);
  SendMessage(three, BM_SETCHECK, BST_INDETERMINATE, 0);
  SendMessage(push, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessage(three, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(parent.heard.empty());  // BM_SETCHECK does not notify
}

// WS_GROUP on A and C splits the four buttons into the groups A, B and C, D. This relies on the
// sibling order that ParentWindow::Child sets up, since a group runs from one WS_GROUP control to
// the next in that order.
TEST(Button, AutoRadioButtonsClearTheirGroupOnly) {
  ParentWindow parent;
  HWND a = parent.Child(WC_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 80, 20, 1);
  HWND b = parent.Child(WC_BUTTON, "B", BS_AUTORADIOBUTTON, 10, 40, 80, 20, 2);
  HWND c = parent.Child(WC_BUTTON, "C", BS_AUTORADIOBUTTON | WS_GROUP, 10, 70, 80, 20, 3);
  HWND d = parent.Child(WC_BUTTON, "D", BS_AUTORADIOBUTTON, 10, 100, 80, 20, 4);
  Click(a, 5, 10);
  Click(c, 5, 10);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  Click(b, 5, 10);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
  Click(d, 5, 10);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST(Button, ReleaseOutsideDoesNotClickButSpaceAndBmClickDo) {
  ParentWindow parent;
  HWND button = parent.Child(WC_BUTTON, "OK", BS_DEFPUSHBUTTON, 10, 10, 80, 24, IDOK);
  // The button is 80 wide, so x = 200 is well past its right edge but still over the parent.
  const POINT inside = OnScreen(button, 20, 10), outside = OnScreen(button, 200, 10);
  // Press and release are injected separately, unlike in Click, so that the pushed state can be
  // read while the mouse button is down.
  qor::ui::InjectMouseButton(inside, qor::ui::MouseButton::Left, true);
  Pump();
  EXPECT_TRUE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
  qor::ui::InjectMouseMove(outside);
  qor::ui::InjectMouseButton(outside, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_TRUE(parent.Codes(IDOK, WM_COMMAND).empty());
  EXPECT_FALSE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);

  SetFocus(button);
  Key(VK_SPACE);
  SendMessage(button, BM_CLICK, 0, 0);
  // The record was not cleared, so exactly two entries also confirm that the release outside added
  // none. One comes from the space key, which goes to the focused window, and one from BM_CLICK.
  EXPECT_EQ(parent.Codes(IDOK, WM_COMMAND), (std::vector<UINT>{BN_CLICKED, BN_CLICKED}));
}

TEST(Button, NotifyStyleReportsFocus) {
  ParentWindow parent;
  HWND plain = parent.Child(WC_BUTTON, "Plain", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
  HWND notifying = parent.Child(WC_BUTTON, "Notify", BS_PUSHBUTTON | BS_NOTIFY, 10, 40, 80, 24, 2);
  SetFocus(plain);
  SetFocus(notifying);
  // Taking the focus away again gives the notifying button one gain and one loss. The plain button
  // gains focus twice and loses it once, yet reports nothing without BS_NOTIFY.
  SetFocus(plain);
  EXPECT_TRUE(parent.Codes(1, WM_COMMAND).empty());
  EXPECT_EQ(parent.Codes(2, WM_COMMAND), (std::vector<UINT>{BN_SETFOCUS, BN_KILLFOCUS}));
}

TEST(Button, OwnerDrawnButtonIsDrawnByTheParent) {
  ParentWindow parent;
  std::vector<DRAWITEMSTRUCT> drawn;
  // Set before the button is created, so its very first painting is caught too. The lambda refers
  // to a local vector that is destroyed before the parent, which is why the destructor of
  // ParentWindow drops the hook first.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg != WM_DRAWITEM) return false;
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    // The structure is copied because the pointer is good only during the message. Its hDC must
    // not be used from the copy later.
    drawn.push_back(*dis);
    FillRect(dis->hDC, &dis->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    *result = TRUE;
    return true;
  };
  HWND button = parent.Child(WC_BUTTON, "", BS_OWNERDRAW, 10, 10, 40, 20, 42);
  UpdateWindow(button);
  // Stops the test here if nothing was painted, since back() on an empty vector is undefined.
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().CtlType, UINT(ODT_BUTTON));
  EXPECT_EQ(drawn.back().CtlID, 42u);
  EXPECT_EQ(drawn.back().hwndItem, button);
  EXPECT_FALSE(drawn.back().itemState & ODS_SELECTED);

  // Sets the pushed look without a mouse press. The update that follows paints at once, so the
  // last entry describes the new state.
  SendMessage(button, BM_SETSTATE, TRUE, 0);
  UpdateWindow(button);
  EXPECT_TRUE(drawn.back().itemState & ODS_SELECTED);
  const auto image = qor::ui::CaptureWindow(button);
  ASSERT_EQ(image.width, 40);
  EXPECT_EQ(image.At(20, 10) & 0xFFFFFF, 0u);
}

TEST(Button, BitmapButtonShowsItsImage) {
  ParentWindow parent;
  HWND button = parent.Child(WC_BUTTON, "", BS_PUSHBUTTON | BS_BITMAP, 10, 10, 40, 40, 5);
  HDC screen = GetDC(nullptr);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one compatible
  // with that could not hold red.
  HBITMAP red = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, red);
  RECT all{0, 0, 16, 16};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, brush);
  // The bitmap must leave the memory DC before the button draws it, as a bitmap can be selected
  // into only one DC at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(brush);

  // The message returns the image that was set before, which is none for a new button.
  EXPECT_EQ(SendMessage(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);
  EXPECT_EQ(SendMessage(button, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(red));
  UpdateWindow(button);
  const auto image = qor::ui::CaptureWindow(button);
  ASSERT_EQ(image.width, 40);
  // A 16 by 16 image centred in 40 by 40 covers 12 to 27, so (20, 20) lies inside it. Red is
  // 0x0000FF as a COLORREF but 0xFF0000 in the captured image.
  EXPECT_EQ(image.At(20, 20) & 0xFFFFFF, 0xFF0000u);
  // The button goes first because it still refers to the bitmap: BM_GETIMAGE gave back the same
  // handle, not a copy.
  DestroyWindow(button);
  DeleteObject(red);
}

// Only the static with SS_NOTIFY tells its parent about a click. Both are clicked, so the empty
// list of the first shows that the style makes the difference.
TEST(Static, NotifyStyleReportsClicksAndTextIsKept) {
  ParentWindow parent;
  HWND quiet = parent.Child(WC_STATIC, "quiet", SS_LEFT, 10, 10, 100, 20, 1);
  HWND label = parent.Child(WC_STATIC, "label", SS_LEFT | SS_NOTIFY, 10, 40, 100, 20, 2);
  Click(quiet, 5, 5);
  Click(label, 5, 5);
  EXPECT_TRUE(parent.Codes(1, WM_COMMAND).empty());
  EXPECT_EQ(parent.Codes(2, WM_COMMAND), (std::vector<UINT>{STN_CLICKED}));
  SetWindowText(label, "changed");
  char text[32] = {};
  GetWindowText(label, text, sizeof text);
  EXPECT_STREQ(text, "changed");
}

TEST(Static, EtchedLineAndGroupBoxAreDrawn) {
  ParentWindow parent;
  HWND line = parent.Child(WC_STATIC, "", SS_ETCHEDHORZ, 10, 10, 100, 10, 1);
  HWND group = parent.Child(WC_BUTTON, "Group", BS_GROUPBOX, 10, 40, 200, 100, 2);
  UpdateWindow(line);
  UpdateWindow(group);
  const auto etched = qor::ui::CaptureWindow(line);
  ASSERT_EQ(etched.width, 100);
  // The top row is the shadow, the one below the light edge.
  EXPECT_EQ(etched.At(50, 0) & 0xFFFFFF, Pixel(GetSysColor(COLOR_BTNSHADOW)));
  const auto frame = qor::ui::CaptureWindow(group);
  ASSERT_EQ(frame.width, 200);
  // Samples the left edge at y = 60, below the caption, where only the frame line is expected.
  EXPECT_EQ(frame.At(0, 60) & 0xFFFFFF, Pixel(GetSysColor(COLOR_BTNSHADOW)));
}

}  // namespace
}  // namespace qor::controls::test
