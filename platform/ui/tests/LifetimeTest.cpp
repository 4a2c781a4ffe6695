// Lifetimes of queues and windows: windows of an ended thread, the posted
// message limit, children made while their parent is being destroyed.
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/Window.h"

#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const char* LifetimeClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "LifetimeTestPlain";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "LifetimeTestPlain";
}

// Starts as 1 and not as null, so a null at the end shows that WM_NCDESTROY arrived and that
// creating a child there was refused.
HWND g_madeInNcDestroy = reinterpret_cast<HWND>(1);

LRESULT CALLBACK MakesAChildWhenGoing(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCDESTROY || msg == WM_DESTROY) {
    HWND child = CreateWindowEx(0, LifetimeClass(), "late", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd, nullptr, nullptr,
                                nullptr);
    if (msg == WM_NCDESTROY || child) g_madeInNcDestroy = child;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

TEST(QueueLifetime, WindowsOfAnEndedThreadAreGoneAndTakeNoPosts) {
  HWND top = nullptr, child = nullptr;
  // The thread ends without destroying its windows, and join waits for that end. The handles are
  // kept in outer variables so that this thread can test them afterwards.
  std::thread([&] {
    top = CreateWindowEx(0, LifetimeClass(), "worker", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                         nullptr, nullptr, nullptr);
    child = CreateWindowEx(0, LifetimeClass(), "child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr, nullptr,
                           nullptr);
  }).join();
  ASSERT_NE(nullptr, top);
  ASSERT_NE(nullptr, child);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(PostMessage(top, WM_USER, 0, 0)) << "nobody would ever take it";
  EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
  EXPECT_EQ(nullptr, GetDC(child));

  // A child of this thread's window made by the ended thread goes; its
  // parent stays and is whole.
  HWND mine = CreateWindowEx(0, LifetimeClass(), "mine", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
  HWND foreign = nullptr;
  std::thread([&] {
    foreign = CreateWindowEx(0, LifetimeClass(), "foreign", WS_CHILD, 0, 0, 20, 20, mine, nullptr, nullptr, nullptr);
  }).join();
  EXPECT_FALSE(IsWindow(foreign));
  EXPECT_TRUE(IsWindow(mine));
  // The parent's list of children must have dropped the foreign window too, not just its handle.
  EXPECT_EQ(nullptr, GetWindow(mine, GW_CHILD));
  EXPECT_TRUE(PostMessage(mine, WM_USER, 0, 0));
  DestroyWindow(mine);
}

TEST(QueueLifetime, PostedMessagesStopAtTheLimitUntilDrained) {
  HWND hwnd = CreateWindowEx(0, LifetimeClass(), "posts", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(nullptr, hwnd);
  MSG msg;
  // Messages left from creating the window or from earlier tests on this thread would take up
  // places and spoil the exact count below.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {}
  int taken = 0;
  // The index travels in wParam, so the order of removal can be checked later.
  for (int i = 0; i < 10000; ++i) taken += PostMessage(hwnd, WM_USER + 1, WPARAM(i), 0) ? 1 : 0;
  EXPECT_EQ(10000, taken);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));
  // Messages posted to the thread share the limit with those posted to its windows.
  EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0));
  // Takes exactly one message, which frees exactly one place for the post below.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(0u, msg.wParam) << "the first one posted is the first one taken";
  EXPECT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0));
  // The filter spans both message numbers: 9999 window messages and the one thread message make
  // 10000 again. A null window in PeekMessage lets thread messages through as well.
  int drained = 0;
  while (PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 2, PM_REMOVE)) ++drained;
  EXPECT_EQ(10000, drained);
  DestroyWindow(hwnd);
}

TEST(QueueLifetime, NoChildIsMadeInAParentBeingDestroyed) {
  WNDCLASS wc{};
  wc.lpfnWndProc = MakesAChildWhenGoing;
  wc.lpszClassName = "LifetimeTestMaker";
  ASSERT_NE(0, RegisterClass(&wc));
  HWND top = CreateWindowEx(0, LifetimeClass(), "top", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr, nullptr,
                            nullptr);
  HWND maker = CreateWindowEx(0, "LifetimeTestMaker", "maker", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(top && maker);
  // Set again here so that a repeated run in the same process does not start from the null of the
  // run before.
  g_madeInNcDestroy = reinterpret_cast<HWND>(1);
  // Destroying the parent destroys the maker, whose procedure is called from within this call. No
  // message loop is needed before the result is read.
  DestroyWindow(top);
  EXPECT_EQ(nullptr, g_madeInNcDestroy) << "refused in WM_DESTROY and in WM_NCDESTROY";
  EXPECT_FALSE(IsWindow(maker));
  // Nothing is left behind that names a parent that is gone.
  EnumWindows(
      [](HWND h, LPARAM) -> BOOL {
        // A live top-level window has a first sibling, itself if it stands alone, so null would
        // mean that its place in the window order is broken.
        EXPECT_NE(nullptr, GetWindow(h, GW_HWNDFIRST));
        return TRUE;
      },
      0);
}
