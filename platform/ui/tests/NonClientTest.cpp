// Sibling order, classes registered on demand, the non-client area (hit
// test, bars, system menu) and the hooks through which the control library
// drives them.
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Equality compares all four fields, so a test can compare a whole list of these and thereby check
// the order of the messages too.
struct Heard {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  POINT pt;  // lParam as a point
  bool operator==(const Heard& o) const {
    return hwnd == o.hwnd && msg == o.msg && wParam == o.wParam && pt.x == o.pt.x && pt.y == o.pt.y;
  }
};
// The test library finds this by its name and argument type, so a failed comparison prints
// readable messages instead of raw bytes.
void PrintTo(const Heard& h, std::ostream* os) {
  *os << "{" << h.hwnd << " msg " << h.msg << " wParam " << h.wParam << " at " << h.pt.x << "," << h.pt.y << "}";
}
// Points at the running fixture's list between SetUp and TearDown. While it is null, Record drops
// what it is given.
thread_local std::vector<Heard>* t_heard = nullptr;

// Has the signature of the scroll bar handler too, so SetUp can install it directly. The macros
// sign-extend each 16-bit half of lParam, so negative screen coordinates survive.
void Record(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (t_heard) t_heard->push_back({hwnd, msg, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}});
}

// Records before the default procedure runs, so a window's own entry stands ahead of those the
// hooks add while the message is handled.
LRESULT CALLBACK MouseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN || msg == WM_NCLBUTTONDOWN || msg == WM_SYSCOMMAND) Record(hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* TestClass() {
  // The static initialiser registers the class once per process, since a second registration under
  // the same name would fail. The saved result is checked again at every call.
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = MouseProc;
    wc.lpszClassName = "NonClientTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "NonClientTestWindow";
}

HWND Make(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD exStyle = 0) {
  return CreateWindowEx(exStyle, TestClass(), "", style, x, y, cx, cy, parent, nullptr, nullptr, nullptr);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Press and release are both injected before anything is pumped, so the release is already waiting
// when the press is handled.
void Click(POINT screen) {
  qor::ui::InjectMouseButton(screen, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(screen, qor::ui::MouseButton::Left, false);
  Pump();
}

// Installs recording hooks for one test and takes them out again.
class NonClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_heard = &heard;
    qor::ui::SetScrollBarHandler(Record);
    // Stands in for the menu and records where it would open, under message number 0. Tests pick
    // these entries out with Only(0).
    qor::ui::SetSystemMenuTracker([](HWND hwnd, POINT screen) -> UINT {
      Record(hwnd, 0, 0, MAKELPARAM(screen.x, screen.y));
      return 0;
    });
  }
  // The hooks go first, then the windows. The list stays attached until the last messages are
  // pumped, because window procedures still record while their windows are destroyed.
  void TearDown() override {
    qor::ui::SetScrollBarHandler(nullptr);
    qor::ui::SetSystemMenuTracker(nullptr);
    qor::ui::SetClassRegistrar(nullptr);
    // A test may have destroyed a window itself, hence the check. Children need not be kept, as
    // they go with their parent.
    for (HWND h : windows)
      if (IsWindow(h)) DestroyWindow(h);
    Pump();
    t_heard = nullptr;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A null handle is
  // reported, still stored, and skipped by IsWindow in TearDown.
  HWND Keep(HWND hwnd) {
    EXPECT_NE(hwnd, nullptr);
    windows.push_back(hwnd);
    return hwnd;
  }
  std::vector<Heard> Only(UINT msg) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.msg == msg) out.push_back(h);
    return out;
  }
  std::vector<Heard> heard;
  std::vector<HWND> windows;
};

TEST_F(NonClientTest, ChildrenRunInCreationOrderWithTheFirstOnTop) {
  HWND top = Keep(Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200));
  std::vector<HWND> made;
  // The children start at x 10, 30 and 50 and are 50 wide. Client point 35,20 therefore lies in
  // the first (10 to 60) and the second (30 to 80), but not in the third (50 to 100).
  for (int i = 0; i < 3; ++i) made.push_back(Make(WS_CHILD | WS_VISIBLE, 10 + 20 * i, 10, 50, 50, top));
  std::vector<HWND> walked;
  for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) walked.push_back(h);
  EXPECT_EQ(walked, made);
  EXPECT_EQ(GetWindow(made[0], GW_HWNDLAST), made[2]);
  // Where they overlap, the first made is the one hit.
  EXPECT_EQ(WindowFromPoint(POINT{100 + 35, 100 + 20}), made[0]);
  // Brought to the top, a child leads the walk and wins the overlap.
  BringWindowToTop(made[1]);
  EXPECT_EQ(GetWindow(top, GW_CHILD), made[1]);
  EXPECT_EQ(WindowFromPoint(POINT{100 + 35, 100 + 20}), made[1]);
  // Top-level windows still come up on top of the others.
  HWND second = Keep(Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200));
  // GW_HWNDPREV gives the window directly above, so the newer popup must sit just over the older
  // one.
  EXPECT_EQ(GetWindow(top, GW_HWNDPREV), second);
}

TEST_F(NonClientTest, UnknownClassIsAskedForOnceBeforeFailing) {
  // Static, so that the registrar lambda can reach it without a capture. It is cleared because it
  // outlives a single run of the test.
  static std::vector<std::string> asked;
  asked.clear();
  qor::ui::SetClassRegistrar([](LPCSTR name) {
    asked.push_back(name);
    // A registrar checks first, as a library that keeps existing classes does.
    WNDCLASS existing{};
    // This lookup runs while the class is still unknown. It must not call the registrar again, or
    // the list checked below would hold more than one name.
    if (GetClassInfo(nullptr, "NonClientLazy", &existing)) return;
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "NonClientLazy";
    RegisterClass(&wc);
  });
  HWND lazy = Keep(CreateWindowEx(0, "NonClientLazy", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(asked, (std::vector<std::string>{"NonClientLazy"}));
  // Class names are matched without regard to case, so the lower-case spelling finds the class
  // registered a moment ago and the registrar is not asked.
  Keep(CreateWindowEx(0, "nonclientlazy", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(asked.size(), 1u);  // known now
  // The registrar is asked, finds its own class already there and returns without adding the
  // requested one, so the creation has to fail.
  EXPECT_EQ(CreateWindowEx(0, "NonClientNobody", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), 1407u);
  EXPECT_EQ(asked.back(), "NonClientNobody");
  WNDCLASS info{};
  // Looking a class up asks the registrar just as creating a window does, before it reports
  // failure.
  EXPECT_FALSE(GetClassInfo(nullptr, "NonClientNobody2", &info));
  EXPECT_EQ(asked.back(), "NonClientNobody2");
  (void)lazy;
}

TEST_F(NonClientTest, HitTestFindsBarsCaptionAndIcon) {
  HWND w = Keep(Make(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 100, 100, 300, 200));
  RECT wr, cr;
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  // Becomes the client area's origin on the screen. The client and bar points are measured from
  // it, the caption and border points from the window rectangle.
  POINT c{0, 0};
  ClientToScreen(w, &c);
  const int bar = GetSystemMetrics(SM_CXVSCROLL), frame = GetSystemMetrics(SM_CXFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  // cr.right is the client width, so c.x + cr.right is the first column past the client area and
  // half a bar further is the middle of the vertical bar. The same bar size serves for the
  // horizontal one.
  const struct {
    POINT at;
    LRESULT hit;
  } cases[] = {
      {{c.x + 5, c.y + 5}, HTCLIENT},
      {{c.x + cr.right + bar / 2, c.y + 5}, HTVSCROLL},
      {{c.x + 5, c.y + cr.bottom + bar / 2}, HTHSCROLL},
      {{wr.left + frame + caption / 2, wr.top + frame + caption / 2}, HTSYSMENU},
      {{wr.left + 150, wr.top + frame + caption / 2}, HTCAPTION},
      {{wr.left + 1, wr.top + 100}, HTLEFT},
      {{wr.right + 5, wr.top + 5}, HTNOWHERE},
  };
  for (const auto& k : cases)
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(k.at.x, k.at.y)), k.hit) << k.at.x << "," << k.at.y;
  // Without WS_SYSMENU the icon's square is caption like the rest.
  HWND plain = Keep(Make(WS_CAPTION | WS_VISIBLE, 100, 400, 200, 100));
  GetWindowRect(plain, &wr);
  // A caption without a sizing border has the dialog frame, so the point is measured with that
  // metric: two pixels inside the frame, where the icon would otherwise be.
  const int dlgFrame = GetSystemMetrics(SM_CXDLGFRAME);
  EXPECT_EQ(SendMessage(plain, WM_NCHITTEST, 0, MAKELPARAM(wr.left + dlgFrame + 2, wr.top + dlgFrame + 2)), HTCAPTION);
}

TEST_F(NonClientTest, SizingFramesAnswerTheEightSizingCodesWithTheirCursors) {
  HWND w = Keep(Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200));
  RECT r;
  GetWindowRect(w, &r);
  // A corner reaches this far along both of its edges. On the left edge, r.top + grip - 1 is the
  // last pixel of the corner and r.top + grip the first of the plain edge. Right and bottom are
  // exclusive, hence the - 1 there.
  const int grip = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CYCAPTION);
  const struct {
    POINT at;
    LRESULT hit;
    LPCSTR cursor;
  } cases[] = {
      {{r.left, r.top + 100}, HTLEFT, IDC_SIZEWE},
      {{r.right - 1, r.top + 100}, HTRIGHT, IDC_SIZEWE},
      {{r.left + 150, r.top}, HTTOP, IDC_SIZENS},
      {{r.left + 150, r.bottom - 1}, HTBOTTOM, IDC_SIZENS},
      {{r.left, r.top}, HTTOPLEFT, IDC_SIZENWSE},
      {{r.left, r.top + grip - 1}, HTTOPLEFT, IDC_SIZENWSE},  // along the left edge
      {{r.left + grip - 1, r.top}, HTTOPLEFT, IDC_SIZENWSE},  // along the top edge
      {{r.left, r.top + grip}, HTLEFT, IDC_SIZEWE},
      {{r.right - 1, r.top + 1}, HTTOPRIGHT, IDC_SIZENESW},
      {{r.left + 1, r.bottom - 1}, HTBOTTOMLEFT, IDC_SIZENESW},
      {{r.right - 1, r.bottom - grip}, HTBOTTOMRIGHT, IDC_SIZENWSE},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at.x << "," << k.at.y);
    const LRESULT hit = SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(k.at.x, k.at.y));
    EXPECT_EQ(hit, k.hit);
    // The low word carries the hit code just obtained and the high word the mouse message. The
    // default procedure picks the cursor from the hit code and answers TRUE once it has set it.
    EXPECT_TRUE(SendMessage(w, WM_SETCURSOR, WPARAM(w), MAKELPARAM(hit, WM_MOUSEMOVE)));
    // Compares handles, so loading the same system cursor again has to give the same handle.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, k.cursor));
  }
  // A frame that cannot be sized, and a maximised one, have plain borders.
  HWND fixed = Keep(Make(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_VISIBLE, 100, 400, 200, 100));
  GetWindowRect(fixed, &r);
  EXPECT_EQ(SendMessage(fixed, WM_NCHITTEST, 0, MAKELPARAM(r.left, r.top + 60)), HTBORDER);
  ShowWindow(w, SW_MAXIMIZE);
  GetWindowRect(w, &r);
  EXPECT_NE(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(r.left + 150, r.bottom - 1)), HTBOTTOM);
}

// Keeps wParam for WM_SIZE only and drops every lParam, which holds pointers, sizes or positions
// here. The expected lists can then be written out as constants.
LRESULT CALLBACK PlacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_WINDOWPOSCHANGING || msg == WM_WINDOWPOSCHANGED || msg == WM_MOVE || msg == WM_SIZE)
    Record(hwnd, msg, msg == WM_SIZE ? wParam : 0, 0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(NonClientTest, MaximiseAndRestorePlaceTheWindowWithTheUsualMessages) {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlacementProc;
    wc.lpszClassName = "NonClientPlacementWindow";
    return RegisterClass(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND w = Keep(CreateWindowEx(0, "NonClientPlacementWindow", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                               nullptr, nullptr, nullptr, nullptr));
  struct Case {
    int cmd;
    WPARAM size;
  } cases[] = {{SW_SHOWMAXIMIZED, SIZE_MAXIMIZED}, {SW_RESTORE, SIZE_RESTORED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // Drops the messages of the creation or of the previous command, so the exact comparison below
    // sees this command alone.
    heard.clear();
    ShowWindow(w, c.cmd);
    const std::vector<Heard> expected{{w, WM_WINDOWPOSCHANGING, 0, {0, 0}},
                                      {w, WM_WINDOWPOSCHANGED, 0, {0, 0}},
                                      {w, WM_SIZE, c.size, {0, 0}},
                                      {w, WM_MOVE, 0, {0, 0}}};
    EXPECT_EQ(heard, expected);
  }
  RECT r;
  GetWindowRect(w, &r);
  // After the restore the window must be back at the left edge and width it was created with.
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right - r.left, 300);
}

TEST_F(NonClientTest, PressesOnBarsBecomeNonClientAndReachTheBarHandler) {
  HWND top = Keep(Make(WS_POPUP | WS_VISIBLE, 100, 100, 300, 300));
  HWND child = Make(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, 10, 10, 150, 100, top);
  SetActiveWindow(top);
  Pump();
  RECT cr;
  GetClientRect(child, &cr);
  // The vertical bar is outside the client area, so a client x of cr.right + 4 lands on it. Both
  // points are turned into screen coordinates in place.
  POINT inside{5, 5}, onBar{cr.right + 4, 20};
  ClientToScreen(child, &inside);
  ClientToScreen(child, &onBar);
  heard.clear();
  Click(inside);
  Click(onBar);
  // A client press carries client coordinates and the button state, a non-client press the screen
  // point and the hit code. MouseProc records the bar press first, then the bar handler does.
  const std::vector<Heard> expected{{child, WM_LBUTTONDOWN, MK_LBUTTON, POINT{5, 5}},
                                    {child, WM_NCLBUTTONDOWN, HTVSCROLL, onBar},
                                    {child, WM_NCLBUTTONDOWN, HTVSCROLL, onBar}};  // the window, then the bars
  EXPECT_EQ(heard, expected);
  // Captured, the press stays a client one, wherever it lands.
  SetCapture(child);
  heard.clear();
  Click(onBar);
  ReleaseCapture();
  // The same screen point is now reported in client coordinates, with x beyond the client width,
  // and the bar handler hears nothing.
  EXPECT_EQ(heard, (std::vector<Heard>{{child, WM_LBUTTONDOWN, MK_LBUTTON, POINT{cr.right + 4, 20}}}));
  // The bars are painted after the frame, and forgotten with the window.
  heard.clear();
  RedrawWindow(child, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  // MouseProc does not record this message, so the one entry comes from the bar handler. The same
  // holds for WM_NCDESTROY below.
  EXPECT_EQ(Only(WM_NCPAINT).size(), 1u);
  DestroyWindow(child);
  EXPECT_EQ(Only(WM_NCDESTROY).size(), 1u);
}

TEST_F(NonClientTest, AltSpaceAndTheCaptionIconOpenTheSystemMenu) {
  HWND top = Keep(Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200));
  HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
  // The keys go to the child, yet the menu must open for the top-level window, as the expected
  // entry shows.
  SetFocus(child);
  Pump();
  RECT wr;
  GetWindowRect(top, &wr);
  const int frame = GetSystemMetrics(SM_CXFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  // Where the menu opens: at the inner edge of the left frame, directly below the caption.
  // Keyboard and icon must both give this point.
  const POINT under{wr.left + frame, wr.top + frame + caption};
  heard.clear();
  qor::ui::InjectKey(VK_MENU, true);
  qor::ui::InjectKey(VK_SPACE, true);
  qor::ui::InjectKey(VK_SPACE, false);
  qor::ui::InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(Only(0), (std::vector<Heard>{{top, 0, 0, under}}));
  heard.clear();
  Click(POINT{wr.left + frame + 3, wr.top + frame + 3});
  EXPECT_EQ(Only(0), (std::vector<Heard>{{top, 0, 0, under}}));
  // A window without a system menu has none to show.
  HWND bare = Keep(Make(WS_CAPTION | WS_VISIBLE, 100, 400, 200, 100));
  heard.clear();
  SendMessage(bare, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  EXPECT_TRUE(Only(0).empty());
}

TEST_F(NonClientTest, SystemCommandsOfTheMenuAreCarriedOut) {
  // The commands run in turn on one window, each from the state the last one left: maximise starts
  // from minimised, restore from maximised. Close has to come last because it destroys the window.
  const struct {
    WPARAM command;
    bool iconic, zoomed, alive;
  } cases[] = {
      {SC_MINIMIZE, true, false, true},
      {SC_MAXIMIZE, false, true, true},
      {SC_RESTORE, false, false, true},
      {SC_CLOSE, false, false, false},
  };
  HWND w = Keep(Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200));
  for (const auto& k : cases) {
    SendMessage(w, WM_SYSCOMMAND, k.command, 0);
    EXPECT_EQ(IsWindow(w) != FALSE, k.alive) << k.command;
    if (!k.alive) continue;
    EXPECT_EQ(IsIconic(w) != FALSE, k.iconic) << k.command;
    EXPECT_EQ(IsZoomed(w) != FALSE, k.zoomed) << k.command;
  }
}

}  // namespace
