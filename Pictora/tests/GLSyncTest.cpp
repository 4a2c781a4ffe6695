#include "GLSync.h"

#include "GLGlobal.h"
#include "GLTestSupport.h"
#include "GLTimer.h"
#include "kernel/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records every Timer call; answers as told.
class RecordingSync : public CGLSync {
 public:
  int Timer(int nSteps, int nStepMilli) override {
    m_arrCalls.emplace_back(nSteps, nStepMilli);
    return m_bAccept;
  }
  void Refresh() override { m_nRefreshes++; }
  std::vector<std::pair<int, int>> m_arrCalls;
  int m_bAccept = 1;
  int m_nRefreshes = 0;
};

TEST(GLSyncTest, TickHandsDueStepsToTimer) {
  struct Call {
    int nAtMilli;  // accumulated ticks when the call came
    int nSteps;
  };
  struct Case {
    const char* pszName;
    double dRate;
    int bAccept;
    int nTicks;  // ticks of 34 ms from counter 0
    std::vector<Call> arrCalls;
    int nCounterAfter;
  };
  const Case arrCases[] = {
      // Rate 20 (period 48): nothing at 34, one step at 68 leaving 20 ms.
      {"rate 20", 20.0, 1, 2, {{68, 1}}, 20},
      // Steps that are refused stay due and come again, more of them.
      {"refused steps", 10.0, 0, 6, {{102, 1}, {136, 1}, {170, 1}, {204, 2}}, 204},
      // Rate 50 (period 20) takes one or two steps every tick.
      {"rate 50", 50.0, 1, 3, {{34, 1}, {68, 2}, {102, 2}}, 2},
  };
  for (const Case& c : arrCases) {
    SCOPED_TRACE(c.pszName);
    RecordingSync sync;
    sync.m_bAccept = c.bAccept;
    sync.SetRate(c.dRate);
    sync.SetStep(1.0);
    sync.Start(0);
    std::vector<std::pair<int, int>> arrExpected;
    size_t nNext = 0;
    for (int i = 1; i <= c.nTicks; i++) {
      sync.Tick(34);
      while (nNext < c.arrCalls.size() && c.arrCalls[nNext].nAtMilli == 34 * i) {
        arrExpected.emplace_back(c.arrCalls[nNext].nSteps, 1000);
        nNext++;
      }
      ASSERT_EQ(sync.m_arrCalls, arrExpected) << "after tick " << i;
    }
    EXPECT_EQ(sync.GetDelay(), c.nCounterAfter);
  }
}

TEST(GLSyncTest, StoppedOrDisabledSyncGetsNoSteps) {
  RecordingSync sync;
  sync.SetRate(20.0);
  sync.Start(0);
  sync.Stop();
  EXPECT_EQ(sync.GetDelay(), -1);
  EXPECT_FALSE(sync.IsEnabled());
  sync.Tick(1000);
  EXPECT_TRUE(sync.m_arrCalls.empty());

  RecordingSync idle;  // rate 0
  idle.Start(0);
  idle.Tick(5000);
  EXPECT_TRUE(idle.m_arrCalls.empty());
}

TEST(GLSyncTest, StepIsPassedInThousandths) {
  RecordingSync sync;
  sync.SetSpeed(-2.5, FALSE);  // rate 3, step -0.8333
  sync.Start(0);
  sync.Tick(400);
  ASSERT_EQ(sync.m_arrCalls.size(), 1u);
  EXPECT_EQ(sync.m_arrCalls[0], std::make_pair(1, -833));
}

TEST(GLSyncTest, SetRateRoundsAndLimits) {
  struct Case {
    double dRate;
    int nRate;
    int nPeriod;  // -1: left as it was
    int nRefreshes;
  };
  const Case arrCases[] = {
      {20.0, 20, 48, 0}, {1.0, 1, 666, 0}, {-3.0, 3, 285, 0}, {2.5, 3, 333, 0},
      {75.0, 50, 20, 0}, {0.4, 0, -1, 1},  {0.0, 0, -1, 1},   {NAN, 50, 20, 0},
  };
  for (const Case& c : arrCases) {
    RecordingSync sync;
    const int nPeriodBefore = sync.GetPeriod();
    EXPECT_EQ(sync.SetRate(c.dRate), c.nRate) << c.dRate;
    EXPECT_EQ(sync.GetRate(), c.nRate) << c.dRate;
    EXPECT_EQ(sync.GetPeriod(), c.nPeriod < 0 ? nPeriodBefore : c.nPeriod) << c.dRate;
    EXPECT_EQ(sync.m_nRefreshes, c.nRefreshes) << c.dRate;
  }
}

TEST(GLSyncTest, SetSpeedSplitsIntoRateAndStep) {
  struct Case {
    double dSpeed;
    int nRate;
    double dStep;
  };
  const Case arrCases[] = {
      {20.0, 20, 1.0}, {-20.0, 20, -1.0}, {2.5, 3, 2.5 / 3}, {75.0, 50, 1.5}, {0.5, 0, 0.5}, {-0.9, 0, -0.9},
  };
  for (const Case& c : arrCases) {
    RecordingSync sync;
    sync.SetSpeed(c.dSpeed, FALSE);
    EXPECT_EQ(sync.GetRate(), c.nRate) << c.dSpeed;
    EXPECT_NEAR(sync.GetStep(), c.dStep, 1e-9) << c.dSpeed;
  }
}

TEST(GLSyncTest, SetSpeedAgainstDirectionStops) {
  RecordingSync sync;
  sync.SetSpeed(10.0, TRUE);
  ASSERT_EQ(sync.GetRate(), 10);
  sync.SetSpeed(-5.0, TRUE);
  EXPECT_EQ(sync.GetRate(), 0);
  EXPECT_DOUBLE_EQ(sync.GetStep(), -5.0);
  EXPECT_EQ(sync.m_nRefreshes, 1);

  // Without keeping the direction the speed simply turns.
  sync.SetSpeed(10.0, FALSE);
  sync.SetSpeed(-5.0, FALSE);
  EXPECT_EQ(sync.GetRate(), 5);
  EXPECT_DOUBLE_EQ(sync.GetStep(), -1.0);
}

// A clock the test sets by hand.
std::atomic<double> g_dFakeClock{0.0};
double FakeClock() { return g_dFakeClock.load(); }

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dFakeClock = 0.0;
    m_pfnPrevious = CGLSync::SetClockSource(&FakeClock);
  }
  void TearDown() override { CGLSync::SetClockSource(m_pfnPrevious); }
  CGLSync::ClockSource m_pfnPrevious = nullptr;
};

TEST_F(FakeClockTest, CalcRateMeasuresTouches) {
  RecordingSync sync;
  sync.Reset(16);
  for (double dAt : {1.0, 1.5, 2.0}) {
    g_dFakeClock = dAt;
    sync.Touch();
  }
  EXPECT_EQ(sync.GetSampleCount(), 3);
  EXPECT_EQ(sync.CalcRate(), 3);  // 3 samples over 1.0 s

  // One sample (or none) measures no span: the span itself is answered.
  RecordingSync single;
  g_dFakeClock = 4.0;
  single.Reset(16);
  single.Touch();
  EXPECT_EQ(single.CalcRate(), 0);
  single.Reset(16);
  EXPECT_EQ(single.CalcRate(), 0);
}

TEST_F(FakeClockTest, FullSampleListDropsTheOldest) {
  RecordingSync sync;
  sync.Reset(3);
  // Touches at 10, 11, 12 fill the list; 12.5 and 13 push out 10 and 11.
  for (double dAt : {10.0, 11.0, 12.0, 12.5, 13.0}) {
    g_dFakeClock = dAt;
    sync.Touch();
  }
  EXPECT_EQ(sync.GetSampleCount(), 3);
  EXPECT_EQ(sync.CalcRate(), 3);  // 3 samples over 12.0 .. 13.0

  sync.Reset(100);  // capacity is cut to 16
  for (int i = 1; i <= 20; i++) {
    g_dFakeClock = 20.0 + i * 0.25;
    sync.Touch();
  }
  EXPECT_EQ(sync.GetSampleCount(), 16);
  EXPECT_EQ(sync.CalcRate(), 4);  // 16 samples over 3.75 s
}

// A drawing thread touches the synchroniser of the cells it draws while the
// owner measures the rate and starts the list again.
TEST(GLSyncTest, TouchesFromAnotherThreadWhileMeasuring) {
  RecordingSync sync;
  sync.Reset(4);
  std::atomic<bool> bStop{false};
  std::thread drawing([&] {
    while (!bStop.load()) sync.Touch();
  });
  for (int i = 0; i < 2000; i++) {
    EXPECT_GE(sync.CalcRate(), 0);
    if (i % 50 == 0) sync.Reset(i % 100 == 0 ? 4 : 2);
  }
  bStop = true;
  drawing.join();
  EXPECT_LE(sync.GetSampleCount(), 4);
}

// --- the system timer thread ---

// Counts its steps and signals once it has reached a goal.
class CountingSync : public CGLSync {
 public:
  explicit CountingSync(int nGoal) : m_nGoal(nGoal) {}
  void Tick(int nElapsed) override {
    m_nTicks++;
    m_nElapsed += nElapsed;
    CGLSync::Tick(nElapsed);
  }
  int Timer(int nSteps, int) override {
    if ((m_nSteps += nSteps) >= m_nGoal) ::SetEvent(m_reached);
    return 1;
  }
  ~CountingSync() override { CloseHandle(m_reached); }
  HANDLE m_reached = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> m_nSteps{0};
  std::atomic<int> m_nTicks{0};
  std::atomic<long long> m_nElapsed{0};
  int m_nGoal;
};

// Runs the engine (registry and timer) for one test and closes it again.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bWasRunning = CGLGlobal::Get()->GetCache() != nullptr;
    CGLGlobal::Get()->Close();
  }
  void TearDown() override {
    CGLGlobal::Get()->Close();
    if (m_bWasRunning) CGLGlobal::Get()->Init();
  }
  bool m_bWasRunning = false;
};

TEST_F(EngineTest, TimerTicksSynchronisersAtTheirRates) {
  CountingSync before(1);  // built before the timer exists
  ASSERT_EQ(CGLGlobal::Get()->AddSync(&before), -1);
  before.SetRate(50.0);
  before.Start(0);

  ASSERT_TRUE(CGLGlobal::Get()->Init());
  CountingSync slow(10);
  CountingSync fast(1000000);
  slow.SetRate(10.0);
  fast.SetRate(40.0);
  slow.Start(0);
  fast.Start(0);
  const DWORD dwStart = timeGetTime();
  ASSERT_TRUE(CGLGlobal::Get()->Start());

  ASSERT_EQ(WaitForSingleObject(slow.m_reached, 20000), WAIT_OBJECT_0);
  const DWORD dwSpent = timeGetTime() - dwStart;
  // Both saw the same elapsed time: the faster one took about four times
  // the steps; nobody gets steps before they are due.
  const int nSlow = slow.m_nSteps.load();
  const int nFast = fast.m_nSteps.load();
  EXPECT_GE(nFast, 2 * nSlow);
  // Each step takes its period (24 ms at rate 40) from the time counted.
  EXPECT_LE(nFast, static_cast<int>(dwSpent / 24) + 1);
  EXPECT_GT(fast.m_nTicks.load(), 1);
  EXPECT_EQ(before.m_nTicks.load(), 0);

  CGLGlobal::Get()->Close();
  // The timer has gone: synchronisers no longer reach it.
  EXPECT_EQ(CGLGlobal::Get()->AddSync(&slow), -1);
}

TEST_F(EngineTest, TimerRateSetsTheDelay) {
  EXPECT_EQ(CGLGlobal::Get()->SetTimerRate(10), 0);  // no timer yet
  CGLTimer timer;
  struct Case {
    double dRate;
    int nRate;
    int nDelay;
  };
  const Case arrCases[] = {{30.0, 30, 33}, {1.5, 1, 666}, {0.0, 0, -1}, {2000.0, 2000, 0}};
  for (const Case& c : arrCases) {
    EXPECT_EQ(timer.SetRate(c.dRate), c.nRate) << c.dRate;
    EXPECT_EQ(timer.GetDelay(), c.nDelay) << c.dRate;
  }
  EXPECT_EQ(timer.AddSync(nullptr), 0);
}

TEST_F(EngineTest, TimerWithoutDelayStillTicksAndStops) {
  // A delay of 0 or -1 must neither spin without ticking nor ignore the stop.
  auto* pTimer = new CGLTimer;
  pTimer->Attach();
  CountingSync sync(5);
  sync.SetRate(50.0);
  sync.Start(0);
  pTimer->AddSync(&sync);
  pTimer->Start(0);
  pTimer->SetRate(0.0);
  EXPECT_EQ(WaitForSingleObject(sync.m_reached, 20000), WAIT_OBJECT_0);
  pTimer->RemoveSync(&sync);
  EXPECT_EQ(pTimer->GetSyncCount(), 0);
  EXPECT_EQ(pTimer->Release(), 0);
}

}  // namespace
