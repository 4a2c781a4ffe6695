// Cine and paging: the index rules, cine steps driven by ticks the test
// gives (a fake clock), paging, and the lock rule of the timer thread.
#include "GLStackTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace stacktest;

namespace {

class GLStackCineTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  StackConfig m_config;
};

std::vector<CGLImage*> Axial(int n, double dz = 5) {
  return Slices(n, [dz](int k) { return AxialSlice(k, 0, dz); });
}

// Holds a region's lock on a thread of its own until Let() (another thread
// than the one that ticks, as the main thread is for the timer thread).
class LockHolder {
 public:
  explicit LockHolder(CGLData* pData) {
    m_thread = std::thread([this, pData] {
      pData->Lock();
      {
        std::lock_guard lock(m_mutex);
        m_bHeld = true;
      }
      m_changed.notify_all();
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_bLet; });
      pData->Unlock();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bHeld; });
  }
  ~LockHolder() { Let(); }
  void Let() {
    {
      std::lock_guard lock(m_mutex);
      m_bLet = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bHeld = false;
  bool m_bLet = false;
  std::thread m_thread;
};

TEST_F(GLStackCineTest, CheckImageIndexWrapsTurnsBackOrClamps) {
  struct Case {
    int nWrap;
    int nMode;
    double dIndex;
    double dResult;
    int nStep;  // the stack step afterwards
  };
  const Case cases[] = {
      {1, 1, -1, 19, 1},   // wrap below the first image: the last
      {1, 1, 19.6, 0, 1},  // wrap past the last: the first
      {0, 1, -3, 0, -1},   // turn back at the first image
      {0, 1, 19.6, 19, -1},
      {0, 1, 19.4, 19.4, 1},  // within half an image of the end
      {0, 0, 50, 19, 1},      // clamp to the highest page start
      {0, 0, -2, 0, 1},
      {2, 1, -1, 0, -1},  // no common bit: turn back
  };
  for (const Case& c : cases) {
    StackHolder stack(new CGLStack);
    stack.Fill(Axial(20));
    stack->SetWrapMode(c.nWrap);
    EXPECT_DOUBLE_EQ(stack->CheckImageIndex(c.dIndex, c.nMode), c.dResult) << c.dIndex << " " << c.nMode;
    EXPECT_EQ(stack->GetStackStepSign(), c.nStep) << c.dIndex << " " << c.nMode;
  }
  // A 2 x 2 page clamps to the last page start of 10 images: 8.
  StackHolder page(new CGLStack);
  page.Fill(Axial(10), 2, 2);
  EXPECT_EQ(page->CheckImageIndex(9, 0), 8);
}

TEST_F(GLStackCineTest, FramesMoveTheIndexByTheStep) {
  struct Case {
    double dCols, dRows;
    int n;
    double dStart;
    int nWrap;
    int nFrames;
    double dAfter;
    int nStep;
  };
  const Case cases[] = {
      {1, 1, 20, 10, 0, 1, 9, 1},
      {1, 1, 20, 3, 0, 10, 0, -1},  // clamped at the first image, turned
      {1, 1, 20, 0, 1, 1, 19, 1},   // wrapped to the last
      {2, 2, 10, 4, 0, 1, 0, 1},    // one page step
  };
  for (const Case& c : cases) {
    StackHolder stack(new CGLStack);
    stack.Fill(Axial(c.n), c.dCols, c.dRows);
    stack->SetWrapMode(c.nWrap);
    stack->SetImageIndex(c.dStart, 0);
    EXPECT_EQ(stack->Timer(c.nFrames, 1000), 1);
    EXPECT_EQ(stack->GetImageIndex(), c.dAfter) << c.dStart << " +" << c.nFrames;
    EXPECT_EQ(stack->GetStackStepSign(), c.nStep) << c.dStart << " +" << c.nFrames;
    EXPECT_EQ(stack.Shown(0), static_cast<int>(c.dAfter) / (static_cast<int>(c.dCols * c.dRows)) *
                                  static_cast<int>(c.dCols * c.dRows));
  }
  // After turning back at the first image the next frame goes up.
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(20));
  stack->SetImageIndex(3, 0);
  stack->Timer(10, 1000);
  stack->Timer(1, 1000);
  EXPECT_EQ(stack->GetImageIndex(), 1);
  // A disabled stack never moves.
  stack->Enable(FALSE);
  EXPECT_EQ(stack->Timer(1, 1000), 0);
  EXPECT_EQ(stack->GetImageIndex(), 1);
}

TEST_F(GLStackCineTest, TicksOweFramesAndABusyTickKeepsThem) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(20));
  stack->SetImageIndex(10, 0);
  CGLSync* pSync = stack->GetSync();
  EXPECT_EQ(pSync->SetSpeed(30, FALSE), 30);
  EXPECT_EQ(pSync->GetStep(), 1.0);
  pSync->Start(0);
  pSync->Tick(33);  // 30 x 33 / 1000: no frame yet
  EXPECT_EQ(stack->GetImageIndex(), 10);
  {
    LockHolder busy(stack.Get());
    EXPECT_EQ(stack->GetStackSync()->Timer(1, 1000), 0);
    pSync->Tick(33);  // one frame owed, the stack busy
    EXPECT_EQ(stack->GetImageIndex(), 10);
  }
  pSync->Tick(33);  // both owed frames at once
  EXPECT_EQ(stack->GetImageIndex(), 8);
  EXPECT_EQ(stack.Shown(0), 8);
  EXPECT_EQ(pSync->GetRate(), 30);  // cine keeps running
  // A synchroniser whose stack is disabled answers 0.
  stack->Enable(FALSE);
  EXPECT_EQ(stack->GetStackSync()->Timer(1, 1000), 0);
}

TEST_F(GLStackCineTest, DirectSettingsStopCine) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(20));
  stack->SetImageIndex(5.2, 0);
  stack->GetSync()->SetSpeed(20, FALSE);
  // The same image: only the fraction changes, nothing is shown anew.
  CGLImage* pBefore = stack.Cell(0)->GetImage(-1);
  EXPECT_EQ(stack->SetImageIndex(5.6, 0), 5.6);
  EXPECT_EQ(stack->GetImageIndex(), 5.6);
  EXPECT_EQ(stack.Cell(0)->GetImage(-1), pBefore);
  EXPECT_EQ(stack->GetSync()->GetRate(), 0);
  EXPECT_EQ(stack->GetSync()->GetStep(), 0.0);
  // Past the end: the highest page start, shown.
  stack->GetSync()->SetSpeed(20, FALSE);
  stack->SetIndex(50, CPoint(0, 0), 0);
  EXPECT_EQ(stack->GetImageIndex(), 19);
  EXPECT_EQ(stack.Shown(0), 19);
  EXPECT_EQ(stack->GetSync()->GetRate(), 0);
}

TEST_F(GLStackCineTest, PagingKeepsTheOffsetInTheWindow) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(20));
  stack->SetImageIndex(3, 0);
  stack->SetPage(10, 0);
  EXPECT_EQ(stack->GetFirstImage(), 0);
  EXPECT_EQ(stack->GetImageIndex(), 13);
  EXPECT_EQ(stack.Shown(0), 13);
}

// The main thread holds a partner's lock over several ticks: the stack does
// not move, another stack's cine goes on, and the owed frames come as one
// jump once the partner is free; the partner follows.
TEST_F(GLStackCineTest, BusyPartnerDelaysCineWithoutBlockingTheTimer) {
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  StackHolder c(new CGLStack);
  a.Fill(Axial(20, 5));
  b.Fill(Axial(50, 2));
  c.Fill(Axial(20, 5));
  LinkBothWays(a.Get(), b.Get());
  a->SetImageIndex(15, 0);
  c->SetImageIndex(15, 0);
  a->GetSync()->SetSpeed(30, FALSE);
  c->GetSync()->SetSpeed(30, FALSE);
  a->GetSync()->Start(0);
  c->GetSync()->Start(0);
  {
    LockHolder busy(b.Get());
    for (int i = 0; i < 4; i++) {
      a->GetSync()->Tick(33);
      c->GetSync()->Tick(33);
    }
    EXPECT_EQ(a->GetImageIndex(), 15);
    EXPECT_EQ(c->GetImageIndex(), 11);  // 4 frames in 132 ms (period 32 ms)
  }
  a->GetSync()->Tick(33);  // 165 ms: 4 frames at once
  EXPECT_EQ(a->GetImageIndex(), 11);
  // B shows its slice nearest z = 55: 28 (56 mm).
  EXPECT_EQ(b->GetImageIndex(), 28);
}

// Cine on A (a thread that ticks as the timer does) and the layout of its
// partner B on this thread, round after round: no deadlock. A watchdog
// ends the program when the rounds do not finish.
TEST_F(GLStackCineTest, CineAndLayoutOfAPartnerNeverDeadlock) {
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  a.Fill(Axial(30, 5));
  b.Fill(Axial(60, 2.5));
  LinkBothWays(a.Get(), b.Get());
  a->GetSync()->SetSpeed(50, FALSE);
  a->GetSync()->Start(0);

  std::mutex mutex;
  std::condition_variable finished;
  bool bDone = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(3), [&] { return bDone; })) {
      std::fprintf(stderr, "deadlock: cine and layout rounds did not finish\n");
      std::abort();
    }
  });
  std::atomic<bool> bStop{false};
  std::atomic<int> nTicks{0};
  std::thread timer([&] {
    while (!bStop.load()) {
      a->GetSync()->Tick(40);
      nTicks++;
    }
  });
  for (int i = 0; i < 300; i++) b->SetLayout(i % 2 ? 2 : 1, 1);
  // Go on until the timer thread has ticked a while alongside.
  while (nTicks.load() < 300) b->SetLayout(1, 1);
  bStop = true;
  timer.join();
  {
    std::lock_guard lock(mutex);
    bDone = true;
  }
  finished.notify_all();
  watchdog.join();
  // Free of contention, a tick moves A and B follows it.
  a->SetImageIndex(10, 0);
  a->GetSync()->SetSpeed(50, FALSE);
  a->GetSync()->Start(0);
  a->GetSync()->Tick(40);
  EXPECT_TRUE(a->GetImageIndex() == 8 || a->GetImageIndex() == 12) << a->GetImageIndex();
  const double z = a.Image(static_cast<int>(a->GetImageIndex()))->GetOrigin().z;
  EXPECT_NEAR(b.Image(static_cast<int>(b->GetImageIndex()))->GetOrigin().z, z, 1.25);
}

}  // namespace

namespace {

// A synchroniser that deletes another one from its step, on the timer
// thread, as a cine step that lets go of a partner's last reference does.
class DeletingSync : public CGLSync {
 public:
  int Timer(int, int) override {
    if (CGLSync* pVictim = m_pVictim.exchange(nullptr)) {
      delete pVictim;
      m_bDeleted = true;
    }
    return 1;
  }
  std::atomic<CGLSync*> m_pVictim{nullptr};
  std::atomic<bool> m_bDeleted{false};
};

class CountingSync : public CGLSync {
 public:
  int Timer(int nSteps, int) override {
    m_nSteps += nSteps;
    return 1;
  }
  std::atomic<int> m_nSteps{0};
};

TEST_F(GLStackCineTest, ASynchroniserThatGoesDuringTheTimersRoundIsNotTicked) {
  auto* pDeleting = new DeletingSync;
  auto* pCounting = new CountingSync;
  auto* pVictim = new CountingSync;  // the last in the round
  pDeleting->m_pVictim = pVictim;
  for (CGLSync* pSync : std::initializer_list<CGLSync*>{pDeleting, pCounting, pVictim}) {
    pSync->SetSpeed(50, FALSE);
    pSync->Start(0);
  }
  ASSERT_TRUE(CGLGlobal::Get()->Start());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(pDeleting->m_bDeleted && pCounting->m_nSteps > 5) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(pDeleting->m_bDeleted);
  EXPECT_GT(pCounting->m_nSteps, 5);
  CGLGlobal::Get()->Close();
  delete pDeleting;
  delete pCounting;
  CGLGlobal::Get()->Init();
}

}  // namespace
