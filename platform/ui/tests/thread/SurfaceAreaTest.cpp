// Drawing calls on one surface claim the area they touch and draw without
// the surface's lock: calls on disjoint areas run together, calls on
// overlapping ones (unless both only read) wait for each other, and an
// exclusive lock waits for every area while new areas wait behind it.
#include "gdi/Gdi.h"
#include "gdi/Surface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using qor::gdi::Surface;
using qor::gdi::SurfaceArea;
using qor::gdi::SurfaceView;

// How long a test waits for a call that must finish before it calls the
// wait a deadlock. Generous: the machine may be loaded and sanitized.
constexpr auto kDeadlock = std::chrono::seconds(120);

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A 100x100 surface with a window on its left half and one on its right
// half, each with its own DC, and a window on another surface to blit into.
// The test reads pixels from the surfaces, never through a DC whose lock a
// waiting call may hold.
struct TwoWindows {
  std::shared_ptr<Surface> surface = std::make_shared<Surface>(100, 100);
  std::shared_ptr<Surface> otherSurface = std::make_shared<Surface>(50, 100);
  std::shared_ptr<SurfaceView> leftView = std::make_shared<SurfaceView>(surface);
  std::shared_ptr<SurfaceView> rightView = std::make_shared<SurfaceView>(surface);
  std::shared_ptr<SurfaceView> otherView = std::make_shared<SurfaceView>(otherSurface);
  HDC left = nullptr, right = nullptr, other = nullptr;

  TwoWindows() {
    leftView->Set(surface, POINT{0, 0}, {RECT{0, 0, 50, 100}});
    rightView->Set(surface, POINT{50, 0}, {RECT{50, 0, 100, 100}});
    otherView->Set(otherSurface, POINT{0, 0}, {RECT{0, 0, 50, 100}});
    left = qor::gdi::CreateViewDC(leftView);
    right = qor::gdi::CreateViewDC(rightView);
    other = qor::gdi::CreateViewDC(otherView);
  }
  ~TwoWindows() {
    DeleteDC(left);
    DeleteDC(right);
    DeleteDC(other);
  }
  static COLORREF ColorAt(const Surface& s, int x, int y) {
    const uint32_t v = s.Row(y)[x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  COLORREF Pixel(int x, int y) const { return ColorAt(*surface, x, y); }
  COLORREF OtherPixel(int x, int y) const { return ColorAt(*otherSurface, x, y); }
};

void FillWhite(HDC dc) {
  RECT all{0, 0, 50, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Runs a drawing call on a thread of its own; `Started` is signalled just
// before the call, `Finished` once it returned.
class Drawer {
 public:
  explicit Drawer(std::function<void()> draw) {
    m_thread = std::thread([this, draw = std::move(draw)] {
      m_started.set_value();
      draw();
      m_done = true;
      m_finished.set_value();
    });
    m_started.get_future().wait();
  }
  ~Drawer() {
    if (m_thread.joinable()) m_thread.join();
  }
  bool Done() const { return m_done; }
  bool WaitFinished() { return m_finishedFuture.wait_for(kDeadlock) == std::future_status::ready; }

 private:
  std::promise<void> m_started, m_finished;
  std::future<void> m_finishedFuture = m_finished.get_future();
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Spins (yielding) until the surface has a pending exclusive lock.
bool WaitForPendingExclusive(Surface& surface) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadlock;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(surface.mutex);
      if (surface.ExclusivePending()) return true;
    }
    std::this_thread::yield();
  }
  return false;
}

}  // namespace

// While one area is held, a drawing call elsewhere on the surface either
// runs at once or waits until the area goes, by what each touches.
TEST(SurfaceAreas, ACallRunsBesideAHeldAreaOrWaitsForItByWhatBothTouch) {
  struct Case {
    const char* name;
    SurfaceArea::Part held;
    bool waits;
    std::function<void(TwoWindows&)> draw;
    std::function<bool(TwoWindows&)> drew;  // what the call leaves on the surfaces
  };
  auto fillRight = [](TwoWindows& w) { FillWhite(w.right); };
  auto rightFilled = [](TwoWindows& w) { return w.Pixel(60, 10) == kWhite && w.Pixel(40, 10) == 0; };
  auto copyLeftOut = [](TwoWindows& w) { BitBlt(w.other, 0, 0, 50, 100, w.left, 0, 0, SRCCOPY); };
  auto leftCopied = [](TwoWindows& w) { return w.OtherPixel(5, 5) == RGB(0, 0, 255); };
  const std::vector<Case> cases = {
      {"write beside a written area", {RECT{0, 0, 50, 100}, true}, false, fillRight, rightFilled},
      {"write overlapping a written area", {RECT{0, 0, 51, 100}, true}, true, fillRight, rightFilled},
      {"write into an area being read", {RECT{0, 0, 100, 100}, false}, true, fillRight, rightFilled},
      {"read of an area being read", {RECT{0, 0, 100, 100}, false}, false, copyLeftOut, leftCopied},
      {"read of an area being written", {RECT{0, 90, 10, 100}, true}, true, copyLeftOut, leftCopied},
      // The destination is beside the held area, its source inside it.
      {"blit from an area being written",
       {RECT{0, 0, 50, 100}, true},
       true,
       [](TwoWindows& w) { BitBlt(w.right, 0, 0, 50, 100, w.left, 0, 0, SRCCOPY); },
       [](TwoWindows& w) { return w.Pixel(55, 5) == RGB(0, 0, 255); }},
      // Scrolling within one window reads only that window's pixels.
      {"scroll beside a written area",
       {RECT{0, 0, 50, 100}, true},
       false,
       [](TwoWindows& w) { BitBlt(w.right, 0, 0, 40, 40, w.right, 5, 5, SRCCOPY); },
       [](TwoWindows& w) { return w.Pixel(50, 0) == RGB(0, 255, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoWindows w;
    SetPixel(w.left, 5, 5, RGB(0, 0, 255));
    SetPixel(w.right, 5, 5, RGB(0, 255, 0));
    {
      std::lock_guard<std::mutex> lock(w.surface->mutex);
      w.surface->TakeDirty();
    }
    SurfaceArea held = SurfaceArea::Claim(*w.surface, {c.held});
    Drawer drawer([&] { c.draw(w); });
    if (c.waits) {
      // The call has begun and the area is still held: it cannot have drawn.
      EXPECT_FALSE(drawer.Done());
      EXPECT_FALSE(c.drew(w));
      held.Release();
      ASSERT_TRUE(drawer.WaitFinished());
    } else {
      const bool finished = drawer.WaitFinished();
      held.Release();  // lets a wrongly waiting call end before the failure
      ASSERT_TRUE(finished) << "the call waited for an area it does not touch";
    }
    EXPECT_TRUE(c.drew(w));
  }
}

// What a call drew is in the surface's dirty rectangle once it returned,
// also when it drew beside another held area.
TEST(SurfaceAreas, DrawingBesideAHeldAreaIsRecordedAsDirty) {
  TwoWindows w;
  {
    std::lock_guard<std::mutex> lock(w.surface->mutex);
    w.surface->TakeDirty();
  }
  SurfaceArea held = SurfaceArea::Claim(*w.surface, {{RECT{0, 0, 50, 100}, true}});
  Drawer drawer([&] {
    RECT r{10, 20, 30, 40};
    FillRect(w.right, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  });
  ASSERT_TRUE(drawer.WaitFinished());
  held.Release();
  std::lock_guard<std::mutex> lock(w.surface->mutex);
  const RECT dirty = w.surface->TakeDirty();
  EXPECT_EQ(60, dirty.left);
  EXPECT_EQ(20, dirty.top);
  EXPECT_EQ(80, dirty.right);
  EXPECT_EQ(40, dirty.bottom);
}

// An exclusive lock waits for the held areas; a call that comes while it is
// pending waits behind it even where nothing else is drawn, so a stream of
// drawing calls cannot keep a compositor or a resize out.
TEST(SurfaceAreas, AnExclusiveLockWaitsForAreasAndNewAreasWaitBehindIt) {
  TwoWindows w;
  SurfaceArea held = SurfaceArea::Claim(*w.surface, {{RECT{0, 0, 50, 100}, true}});

  std::promise<void> acquired, letGo;
  std::atomic<bool> exclusiveHeld{false};
  std::atomic<bool> drawnWhenAcquired{true};
  std::atomic<Drawer*> drawing{nullptr};
  std::thread exclusive([&] {
    auto lock = w.surface->LockExclusive();
    exclusiveHeld = true;
    Drawer* d = drawing.load();
    drawnWhenAcquired = d && d->Done();
    acquired.set_value();
    letGo.get_future().wait();
    exclusiveHeld = false;
  });
  auto acquiredFuture = acquired.get_future();
  ASSERT_TRUE(WaitForPendingExclusive(*w.surface));
  EXPECT_FALSE(exclusiveHeld) << "the exclusive lock did not wait for the held area";

  auto drawer = std::make_unique<Drawer>([&] { FillWhite(w.right); });
  drawing = drawer.get();
  EXPECT_FALSE(drawer->Done()) << "a new area went ahead of the pending exclusive lock";

  held.Release();
  ASSERT_EQ(std::future_status::ready, acquiredFuture.wait_for(kDeadlock));
  EXPECT_FALSE(drawnWhenAcquired);
  EXPECT_FALSE(drawer->Done());
  letGo.set_value();
  exclusive.join();
  ASSERT_TRUE(drawer->WaitFinished());
  EXPECT_EQ(kWhite, w.Pixel(60, 10));
}

// Moving a window's view waits for a call that draws on its surface, so
// once the move returned no call draws by the old view any more.
TEST(SurfaceAreas, MovingAViewWaitsForTheCallsDrawingOnItsSurface) {
  TwoWindows w;
  SurfaceArea drawing = SurfaceArea::Claim(*w.surface, {{RECT{50, 0, 100, 100}, true}});
  Drawer mover([&] { w.rightView->Set(w.surface, POINT{0, 0}, {RECT{0, 0, 10, 10}}); });
  EXPECT_FALSE(mover.Done());
  EXPECT_EQ(50, w.rightView->Current()->origin.x);
  drawing.Release();
  ASSERT_TRUE(mover.WaitFinished());
  EXPECT_EQ(0, w.rightView->Current()->origin.x);
}

// Drawing threads make a DC for every pass and place its view each time.
// Placing a view where it already is, or making one in place, must not wait
// for another window's call drawing on the same surface.
TEST(SurfaceAreas, AViewPlacedWhereItIsOrMadeInPlaceWaitsForNoDrawingCall) {
  TwoWindows w;
  std::optional<Drawer> placed, made;  // joined after the held area is let go
  SurfaceArea drawing = SurfaceArea::Claim(*w.surface, {{RECT{0, 0, 50, 100}, true}});
  placed.emplace([&] { w.rightView->Set(w.surface, POINT{50, 0}, {RECT{50, 0, 100, 100}}); });
  ASSERT_TRUE(placed->WaitFinished()) << "placing an unmoved view waited for the other window's call";

  made.emplace([&] {
    auto view = std::make_shared<SurfaceView>(w.surface, POINT{50, 0}, std::vector<RECT>{RECT{50, 0, 100, 100}});
    HDC dc = qor::gdi::CreateViewDC(view);
    RECT r{0, 0, 50, 100};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DeleteDC(dc);
  });
  ASSERT_TRUE(made->WaitFinished()) << "a view made in place waited for the other window's call";
  EXPECT_EQ(RGB(0, 0, 0), w.Pixel(60, 10));
  EXPECT_EQ(50, w.rightView->Current()->origin.x);
}
