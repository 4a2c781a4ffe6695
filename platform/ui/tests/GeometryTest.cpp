// Window geometry at the edges of what an int holds, and surfaces of
// windows far larger than the screen.
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"
#include "ui/Window.h"

#include "gdi/Gdi.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const char* GeometryClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    // A system colour index plus one stands for a brush here; the one is added because colour
    // index 0 would otherwise look like no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "GeometryTestPlain";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "GeometryTestPlain";
}

}  // namespace

TEST(WindowGeometry, HugeWindowsKeepTheirSizeAndDrawWithoutTheirWholeArea) {
  // At four bytes a pixel the whole area would take 40 GB, and the later 2000000 by 3000000 about
  // 24 TB. The pixel count of the latter, 6 * 10^12, does not fit in 32 bits either.
  HWND top = CreateWindowEx(0, GeometryClass(), "huge", WS_POPUP | WS_VISIBLE, 0, 0, 100000, 100000, nullptr, nullptr,
                            nullptr, nullptr);
  ASSERT_NE(nullptr, top);
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_EQ(100000, r.right - r.left);
  SetWindowPos(top, nullptr, 0, 0, 2000000, 3000000, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(top, &r);
  EXPECT_EQ(3000000, r.bottom - r.top);
  HDC dc = GetDC(top);
  ASSERT_NE(nullptr, dc);
  RECT all{0, 0, 2000000, 3000000};
  EXPECT_TRUE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  // Read near the origin, where the screen shows the window; the far parts of the fill are not
  // checked.
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 10, 10));
  ReleaseDC(top, dc);
  DestroyWindow(top);
}

TEST(WindowGeometry, PositionsAndSizesNearTheIntLimitsDoNotWrap) {
  // Left plus width is 2147483637 + 2147483647, which would wrap to -12 in 32 bits and put the
  // right edge left of the left one. The top, INT_MIN + 10, tests the other end.
  HWND top = CreateWindowEx(0, GeometryClass(), "far", WS_OVERLAPPEDWINDOW, INT_MAX - 10, INT_MIN + 10, INT_MAX,
                            INT_MAX, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, top);
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_LT(r.left, r.right);
  EXPECT_LT(r.top, r.bottom);
  EXPECT_GT(r.left, 0);
  EXPECT_LT(r.top, 0);
  // INT_MAX / 2 + 1 is 2^30, so position plus width is 2^31, just one past INT_MAX. INT_MIN also
  // serves as a negative width, which is why the checks below accept an empty rectangle.
  for (int v : {INT_MAX, INT_MIN, INT_MAX / 2 + 1}) {
    EXPECT_TRUE(SetWindowPos(top, nullptr, v, v, v, INT_MAX, SWP_NOZORDER | SWP_NOACTIVATE)) << v;
    GetWindowRect(top, &r);
    EXPECT_LE(r.left, r.right) << v;
    EXPECT_LE(r.top, r.bottom) << v;
    RECT client{};
    GetClientRect(top, &client);
    EXPECT_GE(client.right, 0);
    POINT p{0, 0};
    // The result is not compared; the call has to get through the conversion at these extreme
    // positions.
    ClientToScreen(top, &p);
  }
  ShowWindow(top, SW_SHOWMAXIMIZED);
  ShowWindow(top, SW_RESTORE);
  DestroyWindow(top);
}

namespace {

// A window that asks for a minimum track size of 360 x 200 and counts the
// questions.
struct MinSizeWindow {
  // Shared by all windows of the class, so a test must reset it before it counts.
  static inline int s_nAsked = 0;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETMINMAXINFO) {
      s_nAsked++;
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = POINT{360, 200};
      // Returns without DefWindowProc, so the values just written are the answer.
      return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  static const char* Class() {
    static bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = "GeometryTestMinSize";
      return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return "GeometryTestMinSize";
  }
};

// Outer size, frame and caption included, which is what SetWindowPos sets and the minimum track
// size limits.
SIZE SizeOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

// Only a sizable top-level window is asked, only when it is sized, and it
// keeps its minimum; other windows take any size.
TEST(WindowGeometry, SizableTopLevelWindowsKeepTheirMinimumTrackSize) {
  HWND sizable = CreateWindowEx(0, MinSizeWindow::Class(), "sizable", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE,
                                10, 10, 500, 400, nullptr, nullptr, nullptr, nullptr);
  HWND fixed = CreateWindowEx(0, MinSizeWindow::Class(), "fixed", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 500, 400,
                              nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, MinSizeWindow::Class(), "child", WS_CHILD | WS_THICKFRAME | WS_VISIBLE, 0, 0, 300, 300,
                              sizable, nullptr, nullptr, nullptr);
  ASSERT_TRUE(sizable && fixed && child);
  // Set after the windows are made, so questions asked during creation do not count.
  MinSizeWindow::s_nAsked = 0;
  // Both sides are below the minimum, so 100 by 50 becomes 360 by 200.
  SetWindowPos(sizable, nullptr, 0, 0, 100, 50, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  EXPECT_EQ(SizeOf(sizable).cx, 360);
  EXPECT_EQ(SizeOf(sizable).cy, 200);
  EXPECT_EQ(MinSizeWindow::s_nAsked, 1);
  // Each side is limited by itself: 800 is kept while 150 is raised to 200. This sizing asks the
  // second question.
  MoveWindow(sizable, 0, 0, 800, 150, FALSE);
  EXPECT_EQ(SizeOf(sizable).cx, 800);
  EXPECT_EQ(SizeOf(sizable).cy, 200);
  SetWindowPos(sizable, nullptr, 5, 5, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  EXPECT_EQ(MinSizeWindow::s_nAsked, 2);  // a move alone does not ask
  // The fixed window has no WS_THICKFRAME. The child has one but is not top-level, so neither is
  // asked and the count stays at 2.
  SetWindowPos(fixed, nullptr, 0, 0, 100, 50, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  SetWindowPos(child, nullptr, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  EXPECT_EQ(SizeOf(fixed).cx, 100);
  EXPECT_EQ(SizeOf(child).cx, 20);
  EXPECT_EQ(MinSizeWindow::s_nAsked, 2);
  DestroyWindow(fixed);
  // Takes the child with it, so the child needs no call of its own.
  DestroyWindow(sizable);
}
