/*
 * Runs small thread functions through creation, suspension, resumption and end, and checks exit
 * codes, suspend counts, priorities and register contexts. The tests steer their threads with
 * events, an atomic stop flag or CREATE_SUSPENDED, so that a state can be examined while it is
 * known to hold. Job structures live on the test's stack, so a thread has to end before its test
 * returns. Waits expected to succeed use a long limit; waits expected to time out use a short one.
 */
#include "kernel/Clock.h"
#include "kernel/Exception.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kLong = 20000;

// The parameter is a number carried in the pointer, not an address, and comes back as the exit
// code.
DWORD ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// The test owns the event. The thread writes tid, and the test reads it after waiting for the
// thread's end.
struct ExitJob {
  HANDLE go;
  DWORD tid = 0;
};

// Stays alive until go is set, then ends through ExitThread, which does not return. The code 17
// therefore arrives without a return statement.
DWORD ExitEarly(LPVOID p) {
  auto* job = static_cast<ExitJob*>(p);
  job->tid = GetCurrentThreadId();
  WaitForSingleObject(job->go, kLong);
  ExitThread(17);
}

TEST(ThreadTest, ExitCodeIsStillActiveUntilTheThreadEnds) {
  ExitJob job{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, ExitEarly, &job, 0, &tid);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  // The thread cannot have ended yet, because go is still unset, so STILL_ACTIVE does not depend
  // on timing.
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  SetEvent(job.go);
  ASSERT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 17u);  // from ExitThread
  EXPECT_EQ(job.tid, tid);
  EXPECT_EQ(GetThreadId(thread), tid);
  EXPECT_NE(tid, GetCurrentThreadId());
  // Thread ids are the kernel's own thread ids, as gettid reports them.
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  CloseHandle(thread);
  CloseHandle(job.go);

  thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{1234}), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 1234u);
  // Terminating is expected to fail, here on a thread that has already ended.
  EXPECT_FALSE(TerminateThread(thread, 0));
  CloseHandle(thread);
}

TEST(ThreadTest, SuspendedStartRunsOnlyAfterResume) {
  HANDLE thread =
      CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{5}), CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  // Both calls return the count from before the call. Created suspended, the thread has count 1;
  // suspending returns 1 and makes it 2, the first resume returns 2 and leaves 1, so it still does
  // not run. The second returns 1, reaches 0 and lets it go.
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  // An ended thread has no suspension left to undo, so the count is 0.
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(ThreadTest, PrioritiesAreRecordedAndNeverFail) {
  // Kept suspended so that it cannot end while the levels are set and read back.
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, nullptr, CREATE_SUSPENDED, nullptr);
  for (int level : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_NORMAL,
                    THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE}) {
    EXPECT_TRUE(SetThreadPriority(thread, level)) << level;
    EXPECT_EQ(GetThreadPriority(thread), level);
  }
  ResumeThread(thread);
  WaitForSingleObject(thread, kLong);
  CloseHandle(thread);

  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  // The priority is put back because later tests may run on this same thread.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);

  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// --- suspension of a running thread

struct Spinner {
  // Tells the thread to finish; it must be set before the spinner goes out of scope.
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
};

// Counts its passes until told to stop, so an unchanged count means the thread is parked.
[[gnu::noinline]] DWORD Spin(LPVOID p) {
  auto* spinner = static_cast<Spinner*>(p);
  while (!spinner->stop.load()) spinner->rounds.fetch_add(1);
  return 0;
}

// Polls for up to 20000 sleeps of 1 ms and returns silently if nothing moved; the caller has to
// check the count itself.
void WaitForProgress(Spinner& spinner) {
  long start = spinner.rounds.load();
  for (int i = 0; i < 20000 && spinner.rounds.load() == start; ++i) Sleep(1);
}

TEST(ThreadTest, SuspendParksARunningThreadAndHandsOutItsContext) {
  Spinner spinner;
  HANDLE thread = CreateThread(nullptr, 0, Spin, &spinner, 0, nullptr);
  WaitForProgress(spinner);

  CONTEXT context{};
  EXPECT_FALSE(GetThreadContext(thread, &context)) << "not suspended";
  ASSERT_EQ(SuspendThread(thread), 0u);
  // Two suspensions bring the count to 2, so one resume must not be enough to start the thread
  // again.
  EXPECT_EQ(SuspendThread(thread), 1u);
  ASSERT_TRUE(GetThreadContext(thread, &context));
  // Sampled once the context was handed out, when the thread has to be parked already. Any pass
  // during the next 50 ms would change the count.
  long frozen = spinner.rounds.load();
  Sleep(50);
  EXPECT_EQ(spinner.rounds.load(), frozen);

  // The registers are the spinning thread's: its instruction pointer lies in
  // this program and its stack pointer is not ours.
  char here[400] = {};
  char there[400] = {};
  // Looks up the module of Spin's address and of the captured instruction pointer, so the two
  // texts can be compared.
  ASSERT_TRUE(qor::kernel::FindModuleOfAddress(reinterpret_cast<void*>(&Spin), nullptr, here, sizeof(here), nullptr, 0,
                                               nullptr));
  ASSERT_TRUE(qor::kernel::FindModuleOfAddress(reinterpret_cast<void*>(context.Rip), nullptr, there, sizeof(there),
                                               nullptr, 0, nullptr));
#if !defined(__SANITIZE_THREAD__)
  // Under the thread sanitizer the spinning thread's atomic loads run inside
  // the sanitizer's run-time, so its instruction pointer lies there.
  EXPECT_STREQ(there, here);
#endif
  int local = 0;
  // A stack pointer within 4096 bytes of this thread's own local would mean that the wrong
  // thread's registers were captured.
  EXPECT_GT(std::llabs(static_cast<long long>(context.Rsp) - reinterpret_cast<long long>(&local)), 4096);

  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(spinner.rounds.load(), frozen) << "still suspended once";
  EXPECT_EQ(ResumeThread(thread), 1u);
  WaitForProgress(spinner);
  EXPECT_GT(spinner.rounds.load(), frozen);
  spinner.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  CloseHandle(thread);
}

// Passes the result of its wait on as the exit code, so the test can see how the wait ended.
DWORD WaitForParameter(LPVOID p) { return WaitForSingleObject(static_cast<HANDLE>(p), kLong); }

TEST(ThreadTest, ThreadSuspendedInAWaitDoesNotBlockOtherWaits) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForParameter, event, 0, nullptr);
  Sleep(20);  // most likely asleep in its wait by now; either way the test holds
  ASSERT_EQ(SuspendThread(thread), 0u);
  CONTEXT context{};
  EXPECT_TRUE(GetThreadContext(thread, &context));

  // Other threads keep using the waits while it is parked.
  SetEvent(other);
  EXPECT_EQ(WaitForSingleObject(other, kLong), WAIT_OBJECT_0);
  SetEvent(event);
  // The event is already set, but the suspended thread must not finish until it is resumed.
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);

  ResumeThread(thread);
  ASSERT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  // The event is manual-reset and still set, so the interrupted wait completes normally after the
  // resume.
  EXPECT_EQ(code, WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(event);
  CloseHandle(other);
}

}  // namespace
