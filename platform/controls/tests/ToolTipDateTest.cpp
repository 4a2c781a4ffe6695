// Tooltips shown after relayed moves, and the date-time picker.
#include "ControlsTestSupport.h"

#include "kernel/Clock.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qor::controls::test {
namespace {

// Pumps until the condition holds; false when ten seconds pass first.
bool PumpUntil(const std::function<bool()>& done) {
  // The elapsed time below is a DWORD difference, so it stays right when the tick count wraps
  // round to zero.
  const DWORD start = GetTickCount();
  // The condition is tested before the first wait, so one that already holds returns true without
  // pumping.
  while (!done()) {
    if (GetTickCount() - start > 10000) return false;
    // Wakes for input, or after 20 ms at the latest, so a condition that changes without a message
    // is still looked at again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
  return true;
}

// Hands the tooltip a made-up mouse move, so no real pointer has to travel. The position goes in
// twice, as client coordinates in lParam and through OnScreen in pt. SendMessage returns only once
// the message is handled, so the local MSG may be passed by address. The pump afterwards lets work
// that is already due run before the caller looks.
void RelayMove(HWND tip, HWND hwnd, int x, int y) {
  MSG msg{hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), 0, OnScreen(hwnd, x, y)};
  SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  Pump();
}

TEST(ToolTip, AVeryLongTipIsNoLargerThanTheScreen) {
  ParentWindow parent;
  HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent.hwnd(),
                            nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  std::string text(200000, 'W');
  // The rectangle is in client coordinates of the parent, so the move to (50, 50) below falls
  // inside it.
  TOOLINFO tool{sizeof tool, 0, parent.hwnd(), 1, {10, 10, 100, 100}, nullptr, text.data(), 0, nullptr};
  ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 600000);  // stays while its long text is drawn
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1);
  RelayMove(tip, parent.hwnd(), 50, 50);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  RECT r{};
  GetWindowRect(tip, &r);
  // The lower bound keeps a tip of no width from passing: zero would also be within the screen
  // width checked next.
  EXPECT_GT(r.right - r.left, 100);
  EXPECT_LE(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  DestroyWindow(tip);
}

TEST(ToolTip, ShowsAfterTheDelayWithTextAskedFromTheTool) {
  ParentWindow parent;
  int asked = 0;
  // Counts the text requests and answers them. The count is kept outside the hook so the test can
  // tell one request from several.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(TTN_NEEDTEXT)) {
      ++asked;
      std::strcpy(reinterpret_cast<NMTTDISPINFO*>(lParam)->szText, "Series 3");
    }
    return false;
  };
  HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent.hwnd(),
                            nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  // LPSTR_TEXTCALLBACK stores no text with the tool; the tip has to ask its owner through
  // TTN_NEEDTEXT, which the hook answers.
  TOOLINFO tool{sizeof tool, 0, parent.hwnd(), 1, {10, 10, 100, 100}, nullptr, LPSTR_TEXTCALLBACK, 0, nullptr};
  ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
  // The second tool starts at x = 200, clear of the first, which ends at 100. So (50, 50) hits
  // only the first, (250, 50) only the second and (400, 300) neither.
  TOOLINFO plain{sizeof plain, 0, parent.hwnd(), 2, {200, 10, 300, 100}, nullptr, const_cast<LPSTR>("Close"), 0,
                 nullptr};
  SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&plain));
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

  // The tip stays until the test moves or presses: the automatic pop after
  // ten initial delays (10 ms here) could come before a loaded machine lets
  // the test look at it.
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  // A long delay: nothing shows at once.
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 30000);
  RelayMove(tip, parent.hwnd(), 50, 50);
  EXPECT_FALSE(IsWindowVisible(tip));
  // Leaving both tools makes the next move to (50, 50) a fresh entry, which then falls under the 1
  // ms delay.
  RelayMove(tip, parent.hwnd(), 400, 300);  // away again

  SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1);
  RelayMove(tip, parent.hwnd(), 50, 50);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  // The count covers the abandoned hover as well, so it would exceed 1 had that one already asked
  // for text.
  EXPECT_EQ(asked, 1);
  char text[32] = {};
  GetWindowText(tip, text, sizeof text);
  EXPECT_STREQ(text, "Series 3");
  // The order matters: the text is asked for before the tip is announced as shown.
  EXPECT_EQ(parent.Codes(1, WM_NOTIFY), (std::vector<UINT>{UINT(TTN_NEEDTEXT), UINT(TTN_SHOW)}));

  // Moving onto another tool shows that one; a press hides the tip.
  RelayMove(tip, parent.hwnd(), 250, 50);
  // Visibility alone is not enough here, since the tip may still be up with "Series 3". Waiting
  // for the new text as well proves that the tool changed.
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowText(tip, text, sizeof text);
    return IsWindowVisible(tip) && std::strcmp(text, "Close") == 0;
  }));
  // RelayMove sends only WM_MOUSEMOVE, so the press is built by hand, over the second tool.
  MSG press{parent.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(250, 50), 0, {}};
  SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&press));
  // Nothing is pumped after the press, so the tip must be hidden by the time the relayed message
  // returns.
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(parent.Codes(2, WM_NOTIFY).back(), UINT(TTN_POP));

  // A tool is found by its window and id, so the rectangle and text stay empty. TTM_DELTOOL
  // reports no result; the count falling from 2 to 1 shows that it worked.
  TOOLINFO gone{sizeof gone, 0, parent.hwnd(), 2, {}, nullptr, nullptr, 0, nullptr};
  SendMessage(tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&gone));
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  DestroyWindow(tip);
}

TEST(ToolTip, TextIsCutToTheCallersBuffer) {
  ParentWindow parent;
  HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, parent.hwnd(), nullptr,
                            nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  // At 200 characters the text is too long for the first two cases below and fits whole in the
  // third.
  const std::string longText(200, 'x');
  TOOLINFO tool{sizeof tool, 0,      parent.hwnd(), 1, {0, 0, 10, 10}, nullptr, const_cast<LPSTR>(longText.c_str()),
                0,           nullptr};
  ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));

  struct Case {
    WPARAM bufferSize;  // 0: the caller names no size
    size_t expected;
  };
  // One place goes to the terminating zero: a size of 16 leaves 15 characters. With size 0 the
  // limit is 80, which leaves 79. A size of 512 holds all 200.
  for (const Case& c : {Case{16, 15}, Case{0, 79}, Case{512, 200}}) {
    // Sized for the larger of the named size and 80, plus 8 spare bytes: 88, 88 and 520. The '#'
    // filling means that the length found by strlen comes from a zero the control wrote, not from
    // one already there.
    std::vector<char> buffer(std::max<size_t>(c.bufferSize, 80) + 8, '#');
    TOOLINFO query{sizeof query, 0, parent.hwnd(), 1, {}, nullptr, buffer.data(), 0, nullptr};
    EXPECT_EQ(SendMessage(tip, TTM_GETTEXT, c.bufferSize, reinterpret_cast<LPARAM>(&query)), LRESULT(c.expected));
    EXPECT_EQ(std::strlen(buffer.data()), c.expected);
  }
  DestroyWindow(tip);
}

TEST(ToolTip, PopsAfterTheAutoPopDelay) {
  ParentWindow parent;
  HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, parent.hwnd(), nullptr,
                            nullptr, nullptr);
  // With TTF_IDISHWND the id is a window handle and the tool is that whole window, so the
  // rectangle is left empty.
  TOOLINFO tool{sizeof tool,
                TTF_IDISHWND,
                parent.hwnd(),
                reinterpret_cast<UINT_PTR>(parent.hwnd()),
                {},
                nullptr,
                const_cast<LPSTR>("Whole window"),
                0,
                nullptr};
  SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1);
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30);
  bool shown = false;
  bool popped = false;
  // The hook is in place before the move, so neither notice can be missed. lParam is read as an
  // NMHDR only after the message is known to be WM_NOTIFY.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->hwndFrom == tip) {
      const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
      if (code == UINT(TTN_SHOW)) shown = true;
      // Copying shown makes a pop count only when a show came before it.
      if (code == UINT(TTN_POP)) popped = shown;
    }
    return false;
  };
  RelayMove(tip, parent.hwnd(), 300, 300);
  // Shown and popped again may both happen within one pump on a busy
  // machine: wait for the notices, not for a visible moment.
  ASSERT_TRUE(PumpUntil([&] { return popped; }));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(IsWindowVisible(tip));
  // The hook refers to locals declared after parent, which are gone before parent is destroyed, so
  // it is removed first.
  parent.hook = nullptr;
  DestroyWindow(tip);
}

// The third member is the day of the week, left at 0 for the picker to work out.
SYSTEMTIME Date(WORD y, WORD m, WORD d) { return SYSTEMTIME{y, m, 0, d, 0, 0, 0, 0}; }

TEST(DateTimePicker, NoneStateComesAndGoesWithTheCheckBox) {
  ParentWindow parent;
  HWND picker = parent.Child(DATETIMEPICK_CLASS, "", DTS_SHOWNONE | DTS_SHORTDATEFORMAT, 10, 10, 160, 24, 1210);
  SYSTEMTIME st = Date(2021, 3, 5);
  ASSERT_TRUE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
  SYSTEMTIME out{};
  EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out)), GDT_VALID);
  EXPECT_EQ(out.wYear, 2021);
  // Sunday counts as 0. The date went in with 0 here, so the 5 was computed by the picker.
  EXPECT_EQ(out.wDayOfWeek, 5);  // a Friday
  EXPECT_TRUE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out)), GDT_NONE);
  EXPECT_TRUE(parent.heard.empty());  // set by program: quiet

  // Collecting starts only now, after the quiet changes by program, so the list holds what the
  // clicks cause.
  std::vector<DWORD> flags;
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(DTN_DATETIMECHANGE))
      flags.push_back(reinterpret_cast<NMDATETIMECHANGE*>(lParam)->dwFlags);
    return false;
  };
  Click(picker, 8, 12);  // the check box
  EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out)), GDT_VALID);
  // The month set before the none state is back, so clearing the date did not lose it.
  EXPECT_EQ(out.wMonth, 3);
  Click(picker, 8, 12, 30000);
  EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out)), GDT_NONE);
  // Each click gives exactly one notice, in order; a repeated one would fail the comparison.
  EXPECT_EQ(flags, (std::vector<DWORD>{GDT_VALID, GDT_NONE}));
}

TEST(DateTimePicker, RefusesBadDatesAndStepsFields) {
  ParentWindow parent;
  HWND picker = parent.Child(DATETIMEPICK_CLASS, "", DTS_SHORTDATEFORMAT, 10, 10, 160, 24, 1);
  SYSTEMTIME bad = Date(2021, 2, 30);
  EXPECT_FALSE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
  EXPECT_FALSE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0));  // no "none" without DTS_SHOWNONE
  // 31 January is chosen because the next month is shorter, which puts the day to the test when
  // the month is stepped.
  SYSTEMTIME st = Date(2020, 1, 31);
  SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  SendMessage(picker, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>("dd-MMM-yyyy"));
  char text[32] = {};
  GetWindowText(picker, text, sizeof text);
  EXPECT_STREQ(text, "31-Jan-2020");
  // Key names no window, so the picker needs the focus first. Editing begins in the day field, the
  // first of the format, and one step right reaches the month.
  SetFocus(picker);
  Key(VK_RIGHT);  // the month field
  Key(VK_UP);
  SYSTEMTIME out{};
  SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out));
  // Stepping up from 31 January would give 31 February; the month becomes 2 and the day drops to
  // 29.
  EXPECT_EQ(out.wMonth, 2);
  EXPECT_EQ(out.wDay, 29);  // kept inside the shorter month of a leap year
  GetWindowText(picker, text, sizeof text);
  EXPECT_STREQ(text, "29-Feb-2020");
  EXPECT_EQ(parent.Codes(1, WM_NOTIFY).back(), UINT(DTN_DATETIMECHANGE));

  // The lower end comes first, then the upper. The current 29 February 2020 lies past the upper
  // end, 1 February, so setting the range has to pull the date back.
  SYSTEMTIME range[2] = {Date(2019, 1, 1), Date(2020, 2, 1)};
  SendMessage(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
  SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(out.wDay, 1);  // clamped into the range
}

}  // namespace
}  // namespace qor::controls::test
