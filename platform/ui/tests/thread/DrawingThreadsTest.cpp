// Drawing threads on windows that the main thread resizes, re-parents and
// destroys meanwhile; lock order between DCs and between the window tree and
// window procedures. Run under the address and the thread sanitizer: a fault
// here is a race, which shows as a sanitizer report or a deadlock.
#include "ui/Headless.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/Window.h"

#include "gdi/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Fontconfig keeps its parsed configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// How long a test waits for threads that must finish before it calls the
// wait a deadlock. Generous: the machine may be loaded and sanitized.
constexpr auto kDeadlock = std::chrono::seconds(120);

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Counts finished workers; a wait that runs out reports a deadlock and ends
// the program, as deadlocked threads can be neither joined nor left behind.
class Finish {
 public:
  void Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_done;
    m_cv.notify_all();
  }
  void WaitFor(int count, const char* what) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, kDeadlock, [&] { return m_done >= count; })) {
      std::fprintf(stderr, "deadlock: %s\n", what);
      std::fflush(stderr);
      std::_Exit(3);
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_done = 0;
};

const char* PlainClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "ThreadTestPlain";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "ThreadTestPlain";
}

HWND MakeTop(int x, int y, int cx, int cy) {
  return CreateWindowEx(0, PlainClass(), "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, x, y, cx, cy,
                        nullptr, nullptr, nullptr, nullptr);
}

HWND MakeChild(HWND parent, int x, int y, int cx, int cy) {
  return CreateWindowEx(0, PlainClass(), "child", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, cx, cy, parent,
                        nullptr, nullptr, nullptr);
}

// One round of what a panel's drawing thread does on its window DC.
void DrawOnce(HDC dc, HDC memory, int seed) {
  const int s = seed % 50;
  RECT r{s, s, s + 120, s + 90};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(seed % 2 ? GRAY_BRUSH : WHITE_BRUSH)));
  MoveToEx(dc, 0, s, nullptr);
  LineTo(dc, 400, 300 - s);
  Ellipse(dc, s, s, s + 60, s + 40);
  SetROP2(dc, R2_XORPEN);
  Rectangle(dc, 5, 5, 80 + s, 60);
  SetROP2(dc, R2_COPYPEN);
  TextOut(dc, s, 10, "drawing", 7);
  BitBlt(dc, s, 40, 32, 32, memory, 0, 0, SRCCOPY);
  BitBlt(dc, 0, 0, 64, 64, dc, 4, 4, SRCCOPY);  // scrolls within the window
  StretchBlt(memory, 0, 0, 32, 32, dc, 0, 0, 96, 96, SRCCOPY);
  SetPixel(dc, s, s, RGB(255, 0, 0));
}

}  // namespace

// Drawing threads on every window while the main thread grows and shrinks
// the top-level windows, moves children between them and destroys and
// remakes them. Memory faults (pixels freed under a drawing call, a view
// swapped while read) show under the address sanitizer, races under the
// thread sanitizer.
TEST(DrawingThreadStress, DrawingThreadsOnEveryWindowWhileTheTreeChanges) {
  constexpr int kTops = 2, kChildrenPerTop = 3, kSlots = kTops * (1 + kChildrenPerTop), kRounds = 80;
  std::array<HWND, kTops> tops{};
  std::array<std::atomic<HWND>, kSlots> slots{};
  for (int t = 0; t < kTops; ++t) {
    tops[size_t(t)] = MakeTop(40 + 300 * t, 40, 280, 240);
    ASSERT_NE(nullptr, tops[size_t(t)]);
    slots[size_t(t)] = tops[size_t(t)];
    for (int c = 0; c < kChildrenPerTop; ++c) {
      HWND child = MakeChild(tops[size_t(t)], 10 + 40 * c, 10 + 30 * c, 120, 100);
      ASSERT_NE(nullptr, child);
      slots[size_t(kTops + t * kChildrenPerTop + c)] = child;
    }
  }
  Pump();

  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::mutex startMutex;
  std::condition_variable startCv;
  Finish finish;
  std::vector<std::thread> threads;
  for (int i = 0; i < kSlots; ++i) {
    threads.emplace_back([&, i] {
      HDC memory = CreateCompatibleDC(nullptr);
      HBITMAP bitmap = CreateBitmap(64, 64, 1, 32, nullptr);
      HGDIOBJ old = SelectObject(memory, bitmap);
      bool counted = false;
      for (int n = 0; !stop.load(); ++n) {
        HWND hwnd = slots[size_t(i)].load();
        HDC dc = GetDC(hwnd);
        if (!dc) {
          std::this_thread::yield();
          continue;
        }
        // Some threads keep their DC over several rounds, as panels do.
        const int keep = i % 2 ? 8 : 1;
        for (int k = 0; k < keep && !stop.load(); ++k) DrawOnce(dc, memory, n * 7 + k + i);
        ReleaseDC(hwnd, dc);
        if (!counted) {
          counted = true;
          std::lock_guard<std::mutex> lock(startMutex);
          ++started;
          startCv.notify_all();
        }
      }
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      finish.Done();
    });
  }
  {
    std::unique_lock<std::mutex> lock(startMutex);
    startCv.wait(lock, [&] { return started.load() == kSlots; });
  }

  for (int round = 0; round < kRounds; ++round) {
    const int t = round % kTops;
    HWND top = tops[size_t(t)];
    // Grow and shrink a top-level window: its surface is reallocated.
    const int grow = round % 3 == 0 ? 200 : 0;
    SetWindowPos(top, nullptr, 0, 0, 180 + grow + round % 40, 160 + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Move a child about in its parent.
    const size_t first = size_t(kTops + t * kChildrenPerTop);
    HWND child = slots[first + size_t(round % kChildrenPerTop)].load();
    SetWindowPos(child, nullptr, round % 60, round % 45, 100 + round % 30, 80, SWP_NOZORDER | SWP_NOACTIVATE);
    // Move another child to the other top-level window and back later:
    // its DCs now draw onto another surface.
    HWND wanderer = slots[first + size_t((round + 1) % kChildrenPerTop)].load();
    SetParent(wanderer, tops[size_t((t + round / kTops) % kTops)]);
    MoveWindow(wanderer, 20 + round % 50, 30, 90, 70, TRUE);  // SetParent keeps the place on the screen
    // Destroy a child and make a new one in its place.
    if (round % 5 == 4) {
      const size_t slot = first + size_t((round + 2) % kChildrenPerTop);
      HWND gone = slots[slot].load();
      HWND parent = GetParent(gone);
      DestroyWindow(gone);
      slots[slot] = MakeChild(parent ? parent : top, round % 70, round % 50, 110, 90);
    }
    Pump();
    if (round % 10 == 0) qor::ui::PresentDesktop();
  }
  stop = true;
  finish.WaitFor(kSlots, "drawing threads");
  for (auto& th : threads) th.join();
  for (auto& s : slots)
    if (IsWindow(s.load())) DestroyWindow(s.load());
  for (HWND top : tops) DestroyWindow(top);
  Pump();
}

// A child moved to another top-level window while threads draw on DCs they
// keep: each drawing call sees the child's whole old place or its whole new
// one, and once SetParent returns the DC draws onto the new parent's pixels.
TEST(DrawingThreadStress, DcsFollowAChildMovedBetweenTopLevelWindowsWhileThreadsDraw) {
  HWND a = MakeTop(20, 20, 200, 160), b = MakeTop(300, 20, 200, 160);
  HWND child = MakeChild(a, 10, 10, 80, 60);
  ASSERT_TRUE(a && b && child);
  Pump();
  constexpr int kThreads = 4, kMoves = 300;
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  Finish finish;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      HDC dc = GetDC(child);
      ++ready;
      for (int n = 0; !stop.load(); ++n) {
        RECT r{0, 0, 80, 60};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        MoveToEx(dc, n % 80, 0, nullptr);
        LineTo(dc, 0, 60);
        (void)i;
      }
      ReleaseDC(child, dc);
      finish.Done();
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  for (int m = 0; m < kMoves; ++m) {
    SetParent(child, m % 2 ? a : b);
    MoveWindow(child, 10 + m % 20, 10, 80, 60, TRUE);  // SetParent keeps the place on the screen
  }
  stop = true;
  finish.WaitFor(kThreads, "threads drawing on a moved child");
  for (auto& th : threads) th.join();

  // Now in b (the last move went to a when kMoves is even).
  SetParent(child, b);
  MoveWindow(child, 10, 10, 80, 60, TRUE);
  Pump();
  HDC dc = GetDC(child);
  RECT r{0, 0, 80, 60};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(child, dc);
  // The child's pixels as b's surface holds them (its window rectangle,
  // which for a plain child is its client area).
  auto image = qor::ui::CaptureWindow(child);
  ASSERT_EQ(80, image.width);
  EXPECT_EQ(0u, image.At(5, 5)) << "the child's DC draws onto its new parent's surface";
  DestroyWindow(a);
  DestroyWindow(b);
  Pump();
}

// Two threads blitting between the same two DCs in opposite directions: the
// DCs' locks (and their pixels' locks) are taken together, never one by one.
TEST(BlitLockOrder, BlitsBetweenTwoDcsInBothDirectionsDoNotDeadlock) {
  HWND top = MakeTop(40, 40, 200, 150);
  ASSERT_NE(nullptr, top);
  Pump();
  HDC memA = CreateCompatibleDC(nullptr), memB = CreateCompatibleDC(nullptr);
  HBITMAP bmA = CreateBitmap(16, 16, 1, 32, nullptr), bmB = CreateBitmap(16, 16, 1, 32, nullptr);
  SelectObject(memA, bmA);
  SelectObject(memB, bmB);
  HDC winA = GetDC(top), winB = GetDC(top);
  struct Pair {
    HDC a, b;
  };
  const std::vector<Pair> pairs{{memA, memB}, {winA, memA}, {winA, winB}};
  for (const Pair& p : pairs) {
    constexpr int kBlits = 4000;
    Finish finish;
    std::thread forward([&] {
      for (int i = 0; i < kBlits; ++i) BitBlt(p.a, 0, 0, 16, 16, p.b, 0, 0, SRCCOPY);
      finish.Done();
    });
    std::thread backward([&] {
      for (int i = 0; i < kBlits; ++i) StretchBlt(p.b, 0, 0, 16, 16, p.a, 0, 0, 8, 8, SRCINVERT);
      finish.Done();
    });
    finish.WaitFor(2, "opposite blits");
    forward.join();
    backward.join();
  }
  ReleaseDC(top, winA);
  ReleaseDC(top, winB);
  DeleteDC(memA);
  DeleteDC(memB);
  DeleteObject(bmA);
  DeleteObject(bmB);
  DestroyWindow(top);
}

namespace {

// Whether another thread can take the window tree's lock while a window
// procedure runs: it asks IsWindow, which takes it.
struct LockProbe {
  std::vector<std::thread> threads;
  std::vector<std::string> held;  // messages that ran with the lock held
};
thread_local LockProbe* t_probe = nullptr;

const char* MessageName(UINT msg) {
  switch (msg) {
    case WM_NCCREATE: return "WM_NCCREATE";
    case WM_CREATE: return "WM_CREATE";
    case WM_NCCALCSIZE: return "WM_NCCALCSIZE";
    case WM_SIZE: return "WM_SIZE";
    case WM_MOVE: return "WM_MOVE";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_WINDOWPOSCHANGING: return "WM_WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED: return "WM_WINDOWPOSCHANGED";
    case WM_PAINT: return "WM_PAINT";
    case WM_ERASEBKGND: return "WM_ERASEBKGND";
    case WM_NCPAINT: return "WM_NCPAINT";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_SETTEXT: return "WM_SETTEXT";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    default: return nullptr;
  }
}

LRESULT CALLBACK ProbingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const char* name = MessageName(msg);
  if (t_probe && name) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto mutex = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    t_probe->threads.emplace_back([hwnd, done, mutex, cv] {
      IsWindow(hwnd);
      std::lock_guard<std::mutex> lock(*mutex);
      *done = true;
      cv->notify_all();
    });
    std::unique_lock<std::mutex> lock(*mutex);
    // Without the lock held the probe answers at once; with it held it
    // cannot answer until this procedure has returned.
    if (!cv->wait_for(lock, std::chrono::seconds(20), [&] { return done->load(); })) t_probe->held.push_back(name);
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* ProbingClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = ProbingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "ThreadTestProbing";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "ThreadTestProbing";
}

}  // namespace

// A window procedure that sends to another thread's window, whose handler
// needs the tree (GetDC, IsWindow), must not deadlock: no window procedure
// runs with the tree's lock held, through creation, moves, sizing, showing,
// painting, re-parenting and destruction.
TEST(WindowLockTest, NoWindowProcedureRunsWithTheTreeLockHeld) {
  LockProbe probe;
  t_probe = &probe;
  HWND other = CreateWindowEx(0, PlainClass(), "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 40, 200, 150, nullptr,
                              nullptr, nullptr, nullptr);
  HWND top = CreateWindowEx(0, ProbingClass(), "probed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, ProbingClass(), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, top, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(other && top && child);
  SetWindowPos(top, nullptr, 30, 30, 320, 220, SWP_NOZORDER);
  MoveWindow(child, 20, 20, 120, 90, TRUE);
  ShowWindow(top, SW_SHOWMAXIMIZED);
  ShowWindow(top, SW_RESTORE);
  SetWindowText(top, "renamed");
  UpdateWindow(top);
  Pump();
  SetParent(child, other);
  SetParent(child, top);
  Pump();
  DestroyWindow(top);
  DestroyWindow(other);
  Pump();
  t_probe = nullptr;
  for (auto& th : probe.threads) th.join();
  EXPECT_GT(probe.threads.size(), 10u);
  std::string held;
  for (const auto& name : probe.held) held += name + " ";
  EXPECT_TRUE(probe.held.empty()) << "ran with the tree lock held: " << held;
}

// Timers without a window take their ids from one counter shared by every
// thread: ids made at once on several threads are all different.
TEST(TimerIds, TimersWithoutAWindowGetDistinctIdsAcrossThreads) {
  constexpr int kThreads = 4, kTimers = 500;
  std::vector<std::vector<UINT_PTR>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kTimers; ++i) ids[size_t(t)].push_back(SetTimer(nullptr, 0, 100000, nullptr));
      for (UINT_PTR id : ids[size_t(t)]) KillTimer(nullptr, id);
    });
  for (auto& th : threads) th.join();
  std::vector<UINT_PTR> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
  EXPECT_EQ(size_t(kThreads * kTimers), all.size());
}
