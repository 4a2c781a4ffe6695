#include "GLProcess.h"

#include "GLTestSupport.h"
#include "kernel/Clock.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr DWORD kLongWait = 10000;

std::string Hex(DWORD dwId) {
  char szText[16];
  std::snprintf(szText, sizeof szText, "%04X", static_cast<unsigned>(dwId));
  return szText;
}

// An event handle closed with its owner.
struct Event {
  HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
  bool WaitFor(DWORD dwTimeout = kLongWait) const { return WaitForSingleObject(h, dwTimeout) == WAIT_OBJECT_0; }
};

// A body that behaves: it sleeps on the wake-up event until it is stopped,
// counting each wake-up.
class WakeCounter : public CGLProcess {
 public:
  ~WakeCounter() override {
    Terminate();
    if (m_pbDestroyed) *m_pbDestroyed = true;
  }
  int Process() override {
    m_nRuns++;
    ::SetEvent(m_started.h);
    while (!IsTerminated()) {
      if (Wait(INFINITE) == WAIT_OBJECT_0 && !IsTerminated()) {
        m_nWakes++;
        ::SetEvent(m_woke.h);
      }
    }
    return 7;
  }
  Event m_started;
  Event m_woke;
  std::atomic<int> m_nRuns{0};
  std::atomic<int> m_nWakes{0};
  bool* m_pbDestroyed = nullptr;
};

TEST(GLProcessTest, TerminateWithoutThreadOnlyLogs) {
  gltest::LogCapture log;
  CGLProcess process;
  EXPECT_EQ(process.Terminate(), 1);
  EXPECT_TRUE(process.IsTerminated());
  EXPECT_EQ(process.GetThread(), nullptr);
  EXPECT_TRUE(log.Contains("Terminating CGLProcess thread ID = 0000 ..."));
  EXPECT_FALSE(log.Contains("...Thread 0000 terminated OK"));
}

TEST(GLProcessTest, StartRunsBodyAndTerminateEndsIt) {
  gltest::LogCapture log;
  WakeCounter process;
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());
  EXPECT_EQ(process.GetDelay(), 33);
  EXPECT_TRUE(process.IsEnabled());
  EXPECT_FALSE(process.IsTerminated());
  const DWORD dwId = process.GetThreadId();
  EXPECT_NE(dwId, 0u);

  // Start while running keeps the one thread.
  HANDLE hThread = process.GetThread();
  process.Start(10);
  EXPECT_EQ(process.GetThread(), hThread);

  EXPECT_EQ(process.Terminate(), 1);
  EXPECT_EQ(process.GetThread(), nullptr);
  const std::string strLog = log.Text();
  EXPECT_NE(strLog.find("Start thread "), std::string::npos);
  EXPECT_NE(strLog.find("Terminating CGLProcess thread ID = " + Hex(dwId) + " ..."), std::string::npos);
  EXPECT_NE(strLog.find("...Thread " + Hex(dwId) + " terminated OK in "), std::string::npos);

  // A new Start after Terminate creates a new thread.
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());
  EXPECT_EQ(process.m_nRuns.load(), 2);
  EXPECT_EQ(process.Terminate(), 1);
}

TEST(GLProcessTest, StopKeepsThreadRunning) {
  WakeCounter process;
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());
  process.Stop();
  EXPECT_EQ(process.GetDelay(), -1);
  EXPECT_FALSE(process.IsEnabled());
  DWORD dwExitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(process.GetThread(), &dwExitCode));
  EXPECT_EQ(dwExitCode, STILL_ACTIVE);
  // Refresh still reaches a stopped thread.
  process.Refresh();
  EXPECT_TRUE(process.m_woke.WaitFor());
}

TEST(GLProcessTest, SetEventOnlyWakesEnabledObject) {
  WakeCounter process;
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());

  process.SetEvent();
  ASSERT_TRUE(process.m_woke.WaitFor());
  EXPECT_EQ(process.m_nWakes.load(), 1);

  EXPECT_TRUE(process.Enable(FALSE));
  process.SetEvent();
  // Refresh wakes the thread regardless; had SetEvent signalled too, the
  // auto-reset event would have woken it once before.
  process.Refresh();
  ASSERT_TRUE(process.m_woke.WaitFor());
  EXPECT_EQ(process.m_nWakes.load(), 2);
  EXPECT_FALSE(process.Enable(TRUE));
}

TEST(GLProcessTest, TerminateResumesSuspendedThread) {
  WakeCounter process;
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());
  EXPECT_EQ(process.Suspend(), 0u);
  EXPECT_EQ(process.Suspend(), 1u);
  EXPECT_EQ(process.Terminate(), 1);
  EXPECT_EQ(process.GetThread(), nullptr);
}

TEST(GLProcessTest, ResumeAndSuspendWithoutThreadAnswerZero) {
  CGLProcess process;
  EXPECT_EQ(process.Resume(), 0u);
  EXPECT_EQ(process.Suspend(), 0u);
  process.SetPriority(THREAD_PRIORITY_HIGHEST);  // no thread: nothing happens
  EXPECT_EQ(process.Process(), -1);
}

// A body that ignores its stop flag until the test lets it go.
class Stubborn : public CGLProcess {
 public:
  int Process() override {
    ::SetEvent(m_started.h);
    WaitForSingleObject(m_release.h, INFINITE);
    ::SetEvent(m_finished.h);
    return 0;
  }
  Event m_started;
  Event m_release;
  Event m_finished;
};

TEST(GLProcessTest, ThreadPastTheLimitIsLoggedAndLeftRunning) {
  gltest::LogCapture log;
  Stubborn process;
  process.SetTerminateTimeout(300);
  ASSERT_TRUE(process.Start(33));
  ASSERT_TRUE(process.m_started.WaitFor());
  const DWORD dwId = process.GetThreadId();

  EXPECT_EQ(process.Terminate(), 0);
  EXPECT_EQ(process.GetThread(), nullptr);
  const std::string strLog = log.Text();
  // The time waited, measured: past the limit, not far past it.
  const size_t nTimeout = strLog.find("...Timeout ");
  ASSERT_NE(nTimeout, std::string::npos);
  const int nWaited = std::atoi(strLog.c_str() + nTimeout + 11);
  EXPECT_GT(nWaited, 300);
  EXPECT_LT(nWaited, 5000);
  EXPECT_NE(strLog.find(" ms waiting for thread " + Hex(dwId) + " to terminate.", nTimeout), std::string::npos);
  EXPECT_NE(strLog.find("...Thread " + Hex(dwId) + " could not be killed"), std::string::npos);
  EXPECT_EQ(strLog.find("...Thread " + Hex(dwId) + " terminated OK"), std::string::npos);

  // The thread still runs on its own; let it end before the object goes.
  ::SetEvent(process.m_release.h);
  EXPECT_TRUE(process.m_finished.WaitFor());
}

TEST(GLProcessTest, SetRateTruncatesTowardZero) {
  struct Case {
    double dRate;
    int nExpected;
  };
  const Case arrCases[] = {{12.7, 12}, {-3.9, -3}, {0.4, 0}, {50.0, 50}};
  for (const Case& c : arrCases) {
    CGLProcess process;
    EXPECT_EQ(process.SetRate(c.dRate), c.nExpected) << c.dRate;
    EXPECT_EQ(process.GetRate(), c.nExpected) << c.dRate;
  }
}

TEST(GLProcessTest, LastReleaseStopsThreadAndDeletes) {
  bool bDestroyed = false;
  auto* pProcess = new WakeCounter;
  pProcess->m_pbDestroyed = &bDestroyed;
  EXPECT_EQ(pProcess->Attach(), 1);
  EXPECT_EQ(pProcess->Attach(), 2);
  ASSERT_TRUE(pProcess->Start(33));
  ASSERT_TRUE(pProcess->m_started.WaitFor());
  EXPECT_EQ(pProcess->Release(), 1);
  EXPECT_FALSE(bDestroyed);
  EXPECT_EQ(pProcess->Release(), 0);
  EXPECT_TRUE(bDestroyed);
}

// A body that ignores its stop flag until the test lets it go, and then still
// uses its object. The events belong to the test, so they outlive the object.
struct OutlivingEvents {
  Event started, release, destroyed;
};

// Signals the object's end once every destructor has run (the first base is
// destroyed last), so that nothing of the object logs after the signal.
struct DestroyedSignal {
  explicit DestroyedSignal(HANDLE hEvent) : m_hEvent(hEvent) {}
  ~DestroyedSignal() { ::SetEvent(m_hEvent); }
  HANDLE m_hEvent;
};

class OutlivesItsOwner : public DestroyedSignal, public CGLProcess {
 public:
  explicit OutlivesItsOwner(OutlivingEvents* pEvents) : DestroyedSignal(pEvents->destroyed.h), m_pEvents(pEvents) {}
  ~OutlivesItsOwner() override { m_nAlive = 0; }
  int Process() override {
    ::SetEvent(m_pEvents->started.h);
    WaitForSingleObject(m_pEvents->release.h, INFINITE);
    // Past its stop flag and its owner's Release: the object must still be
    // there.
    return m_nAlive == 1 ? 0 : 1;
  }
  OutlivingEvents* m_pEvents;
  volatile int m_nAlive = 1;
};

TEST(GLProcessTest, ReleasedObjectWhoseThreadWouldNotStopLivesUntilItsThreadLeaves) {
  gltest::LogCapture log;
  OutlivingEvents events;
  auto* pProcess = new OutlivesItsOwner(&events);
  pProcess->SetTerminateTimeout(100);
  pProcess->Attach();
  ASSERT_TRUE(pProcess->Start(33));
  ASSERT_TRUE(events.started.WaitFor());

  EXPECT_EQ(pProcess->Release(), 0);
  // The thread still runs: the object is kept for it, not deleted under it.
  EXPECT_FALSE(events.destroyed.WaitFor(0));
  EXPECT_NE(log.Text().find("keeps its object until it leaves"), std::string::npos);
  ::SetEvent(events.release.h);
  // The thread deletes it on its way out.
  EXPECT_TRUE(events.destroyed.WaitFor());
}

}  // namespace
