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
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "GeometryTestPlain";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "GeometryTestPlain";
}

}  // namespace

TEST(WindowGeometry, HugeWindowsKeepTheirSizeAndDrawWithoutTheirWholeArea) {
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
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 10, 10));
  ReleaseDC(top, dc);
  DestroyWindow(top);
}

TEST(WindowGeometry, PositionsAndSizesNearTheIntLimitsDoNotWrap) {
  HWND top = CreateWindowEx(0, GeometryClass(), "far", WS_OVERLAPPEDWINDOW, INT_MAX - 10, INT_MIN + 10, INT_MAX,
                            INT_MAX, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, top);
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_LT(r.left, r.right);
  EXPECT_LT(r.top, r.bottom);
  EXPECT_GT(r.left, 0);
  EXPECT_LT(r.top, 0);
  for (int v : {INT_MAX, INT_MIN, INT_MAX / 2 + 1}) {
    EXPECT_TRUE(SetWindowPos(top, nullptr, v, v, v, INT_MAX, SWP_NOZORDER | SWP_NOACTIVATE)) << v;
    GetWindowRect(top, &r);
    EXPECT_LE(r.left, r.right) << v;
    EXPECT_LE(r.top, r.bottom) << v;
    RECT client{};
    GetClientRect(top, &client);
    EXPECT_GE(client.right, 0);
    POINT p{0, 0};
    ClientToScreen(top, &p);
  }
  ShowWindow(top, SW_SHOWMAXIMIZED);
  ShowWindow(top, SW_RESTORE);
  DestroyWindow(top);
}
