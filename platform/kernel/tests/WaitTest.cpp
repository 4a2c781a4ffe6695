/*
 * Exercises events, mutexes, critical sections, interlocked operations and clocks, mainly by
 * letting several threads compete for them. Thread functions take a pointer to a job on the test's
 * stack, leave their findings there and end; the test waits for that end before it reads them. A
 * zero timeout serves as a probe: it shows whether an object is signalled, and takes it if it is
 * an auto-reset event or a mutex. Handles are collected in a holder that closes them on the way
 * out.
 */
#include "kernel/Clock.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr DWORD kLong = 20000;  // a wait that must succeed; generous under load

// Closes its handles when the test's scope ends, including the early return of a failed ASSERT.
// Add hands the handle back, so creating and registering fit into one expression.
struct Handles {
  std::vector<HANDLE> list;
  HANDLE Add(HANDLE h) {
    list.push_back(h);
    return h;
  }
  ~Handles() {
    for (HANDLE h : list) CloseHandle(h);
  }
};

// Setting go makes the helper thread set target, which lets the test choose the moment.
struct SetLater {
  HANDLE go;
  HANDLE target;
};

// Exit code 1 means that go never came and target was left alone.
DWORD SetAfterGo(LPVOID p) {
  auto* job = static_cast<SetLater*>(p);
  if (WaitForSingleObject(job->go, kLong) != WAIT_OBJECT_0) return 1;
  SetEvent(job->target);
  return 0;
}

TEST(EventTest, AutoResetReleasesOneWaitManualResetStaysSet) {
  Handles h;
  // The second argument picks manual reset and the third the initial state, so both events start
  // out set.
  HANDLE autoEvent = h.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  HANDLE manual = h.Add(CreateEvent(nullptr, TRUE, TRUE, nullptr));

  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  // The first wait reset the event by taking it. The manual event below satisfies two waits in a
  // row and needs ResetEvent.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
}

TEST(EventTest, NamedEventsAreRefused) {
  // A name is refused outright instead of quietly giving an unnamed event.
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, "Global\\Name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(WaitTest, WaitAnyReportsTheIndexSetByAnotherThread) {
  Handles h;
  HANDLE first = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE second = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE go = h.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  SetLater job{go, second};
  HANDLE thread = h.Add(CreateThread(nullptr, 0, SetAfterGo, &job, 0, nullptr));
  ASSERT_NE(thread, nullptr);

  HANDLE both[] = {first, second};
  // Shows that neither event is set before go, so the next result must come from the other thread.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(go);
  // The result carries the array index: second stands at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kLong), WAIT_OBJECT_0 + 1);
  // The auto-reset event was consumed by the wait.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
}

TEST(WaitTest, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  Handles h;
  HANDLE a = h.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  HANDLE b = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE go = h.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {a, b};

  // Only a is set, so the wait for both has to run out its 10 ms.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  // The failed wait for all left the signalled auto-reset event alone.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);

  // The probe above took a, so it is set again; b follows from the other thread.
  SetEvent(a);
  SetLater job{go, b};
  h.Add(CreateThread(nullptr, 0, SetAfterGo, &job, 0, nullptr));
  SetEvent(go);
  // A wait for all reports plain WAIT_OBJECT_0, and the two probes below show that it took both
  // events.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(WaitTest, BadArgumentsFail) {
  Handles h;
  HANDLE e = h.Add(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  // The event was created set, so a failing wait on it can only come from the closed handle.
  CloseHandle(closed);
  HANDLE twice[] = {e, e};
  HANDLE withClosed[] = {e, closed};

  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  // The array holds two handles, so the count has to be rejected before any are read.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, 0), WAIT_FAILED);
  // The same object twice is refused in a wait for all, although the event is set.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  // The first handle is set and would satisfy the wait, yet one bad handle fails the whole call.
  EXPECT_EQ(WaitForMultipleObjects(2, withClosed, FALSE, 0), WAIT_FAILED);
  // The same object twice is fine for a wait for any.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

// Five threads in a ring, each taking the two auto-reset events it shares with
// its neighbours by one wait for all, and giving them back. A wait for all
// that took one event without the other would let two neighbours hold the
// same event at once; a wake lost between a give-back and a sleeping
// neighbour would leave that neighbour waiting out its time.
struct Ring {
  static constexpr int kSeats = 5;
  static constexpr int kRounds = 2000;
  HANDLE events[kSeats] = {};
  // Holds the index of the seat that has the event, or -1 while nobody does.
  std::atomic<int> holder[kSeats];
  // Counts the times a seat found an event it had just taken still marked as another's.
  std::atomic<int> clashes{0};
  std::atomic<int> timeouts{0};
  struct Seat {
    Ring* ring;
    int index;
  } seats[kSeats];
};

DWORD SitAtRing(LPVOID p) {
  auto* seat = static_cast<Ring::Seat*>(p);
  Ring& ring = *seat->ring;
  // Neighbours share an event: seat 0 takes 0 and 1, seat 1 takes 1 and 2, and seat 4 wraps round
  // to take 4 and 0.
  const int left = seat->index, right = (seat->index + 1) % Ring::kSeats;
  HANDLE both[] = {ring.events[left], ring.events[right]};
  for (int round = 0; round < Ring::kRounds; ++round) {
    if (WaitForMultipleObjects(2, both, TRUE, kLong) != WAIT_OBJECT_0) {
      ring.timeouts++;
      return 1;
    }
    for (int e : {left, right}) {
      int none = -1;
      // The exchange succeeds only if the mark is -1. Any other value means that another seat
      // still holds the event, so the wait handed it out twice.
      if (!ring.holder[e].compare_exchange_strong(none, seat->index)) ring.clashes++;
    }
    // The marks must be cleared before the events are set. In the other order a neighbour could
    // take the event, meet the old mark and count a false clash.
    for (int e : {left, right}) ring.holder[e].store(-1);
    // Alternates which event goes back first: left then right in even rounds, right then left in
    // odd ones. Both neighbours thus get to see a half-returned pair.
    SetEvent(both[round % 2]);
    SetEvent(both[1 - round % 2]);
  }
  return 0;
}

TEST(WaitTest, WaitsForAllOnOverlappingSetsTakeAtOnceAndMissNoWake) {
  Handles h;
  Ring ring;
  // The whole ring is filled in before the first thread starts, since a seat also uses its
  // neighbour's event and mark.
  for (int i = 0; i < Ring::kSeats; ++i) {
    ring.events[i] = h.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    ring.holder[i] = -1;
    ring.seats[i] = {&ring, i};
  }
  std::vector<HANDLE> threads;
  for (auto& seat : ring.seats) threads.push_back(h.Add(CreateThread(nullptr, 0, SitAtRing, &seat, 0, nullptr)));
  // The limit is longer than a single seat's kLong, so a lost wake can show up in timeouts before
  // this wait gives up.
  ASSERT_EQ(WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 120000), WAIT_OBJECT_0);
  EXPECT_EQ(ring.clashes.load(), 0);
  EXPECT_EQ(ring.timeouts.load(), 0);
  // Every event was given back after its last take.
  for (HANDLE e : ring.events) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
}

// --- mutexes

struct MutexJob {
  // The test supplies the mutex, the thread fills in the results. released starts as TRUE so that
  // one failed release can turn it off for good.
  HANDLE mutex;
  HANDLE done;
  DWORD waitResult = 0;
  BOOL released = TRUE;
  DWORD releaseError = 0;
};

// Tries to release even when the wait failed, to see how a thread that is not the owner is
// treated. The error is read here because GetLastError belongs to the calling thread.
DWORD TryMutexOnce(LPVOID p) {
  auto* job = static_cast<MutexJob*>(p);
  job->waitResult = WaitForSingleObject(job->mutex, 0);
  job->released = ReleaseMutex(job->mutex);
  job->releaseError = GetLastError();
  return 0;
}

DWORD TakeMutexAndEnd(LPVOID p) {
  auto* job = static_cast<MutexJob*>(p);
  job->waitResult = WaitForSingleObject(job->mutex, kLong);
  return 0;  // ends still owning it
}

// Takes the mutex many times over, then ends holding it.
DWORD RetakeMutexAndEnd(LPVOID p) {
  auto* job = static_cast<MutexJob*>(p);
  for (int i = 0; i < 1000; ++i) {
    if (WaitForSingleObject(job->mutex, kLong) != WAIT_OBJECT_0) return 1;
    // ReleaseMutex stands first so that it runs in every round. With the operands swapped, one
    // failure would skip the later releases.
    job->released = ReleaseMutex(job->mutex) && job->released;
  }
  job->waitResult = WaitForSingleObject(job->mutex, kLong);
  return 0;  // ends still owning it
}

TEST(MutexTest, RecursiveOwnershipAndReleaseByOthersFails) {
  Handles h;
  // TRUE makes this thread the owner at once, so the wait below is its second take and two
  // releases are needed.
  HANDLE mutex = h.Add(CreateMutex(nullptr, TRUE, nullptr));
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owned twice now

  MutexJob job{mutex, nullptr};
  HANDLE other = h.Add(CreateThread(nullptr, 0, TryMutexOnce, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(other, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(job.waitResult, WAIT_TIMEOUT);
  EXPECT_FALSE(job.released);
  EXPECT_EQ(job.releaseError, static_cast<DWORD>(ERROR_NOT_OWNER));

  ASSERT_TRUE(ReleaseMutex(mutex));
  // A fresh job clears the results of the previous attempt.
  job = MutexJob{mutex, nullptr};
  other = h.Add(CreateThread(nullptr, 0, TryMutexOnce, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(other, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(job.waitResult, WAIT_TIMEOUT) << "still owned once";

  ASSERT_TRUE(ReleaseMutex(mutex));
  // Both takes have been given back, so a third release must fail.
  EXPECT_FALSE(ReleaseMutex(mutex));
  job = MutexJob{mutex, nullptr};
  other = h.Add(CreateThread(nullptr, 0, TryMutexOnce, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(other, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(job.waitResult, WAIT_OBJECT_0);
  EXPECT_TRUE(job.released);
}

TEST(MutexTest, OwnerEndingAbandonsTheMutexOnce) {
  Handles h;
  // Never set; it puts the mutex at index 1, so the result shows that the abandoned code carries
  // the index too.
  HANDLE idle = h.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE mutex = h.Add(CreateMutex(nullptr, FALSE, nullptr));
  MutexJob job{mutex, nullptr};
  HANDLE owner = h.Add(CreateThread(nullptr, 0, TakeMutexAndEnd, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(owner, kLong), WAIT_OBJECT_0);
  ASSERT_EQ(job.waitResult, WAIT_OBJECT_0);

  HANDLE objects[] = {idle, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, kLong), WAIT_ABANDONED_0 + 1);
  // An abandoned wait still grants ownership, so the mutex has to be released. The next take then
  // reports plain WAIT_OBJECT_0, as the abandonment is told once.
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
}

// A mutex taken over and over, by this thread and then by another that ends
// holding it, is still abandoned once by that thread's end.
TEST(MutexTest, RetakenMutexIsAbandonedByItsLastOwnersEnd) {
  Handles h;
  HANDLE mutex = h.Add(CreateMutex(nullptr, FALSE, nullptr));
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ReleaseMutex(mutex));
  MutexJob job{mutex, nullptr};
  HANDLE owner = h.Add(CreateThread(nullptr, 0, RetakeMutexAndEnd, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(owner, kLong), WAIT_OBJECT_0);
  // Starts at 1, the thread's own code for a failed wait, so only a real exit code of 0 passes.
  DWORD dwExit = 1;
  ASSERT_TRUE(GetExitCodeThread(owner, &dwExit));
  ASSERT_EQ(dwExit, 0u);
  EXPECT_TRUE(job.released);
  ASSERT_EQ(job.waitResult, WAIT_OBJECT_0);

  // A thousand ordinary takes and releases must not hide that the last take was never given back.
  EXPECT_EQ(WaitForSingleObject(mutex, kLong), WAIT_ABANDONED_0);
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
}

// --- critical sections and interlocked operations

struct Counter {
  CRITICAL_SECTION lock;
  long value = 0;  // deliberately not atomic: only the lock protects it
  LONG atomicValue = 0;
};

// Enters the section twice per round, so it also needs two leaves before another thread can get
// in. The interlocked count is raised outside the lock and has to hold by itself.
DWORD CountMany(LPVOID p) {
  auto* counter = static_cast<Counter*>(p);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&counter->lock);
    EnterCriticalSection(&counter->lock);  // recursive
    counter->value = counter->value + 1;
    LeaveCriticalSection(&counter->lock);
    LeaveCriticalSection(&counter->lock);
    InterlockedIncrement(&counter->atomicValue);
  }
  return 0;
}

// Returns 1 if the section was free and 0 if it was held, without blocking.
DWORD TryEnterOnce(LPVOID p) {
  auto* counter = static_cast<Counter*>(p);
  if (!TryEnterCriticalSection(&counter->lock)) return 0;
  LeaveCriticalSection(&counter->lock);
  return 1;
}

TEST(CriticalSectionTest, ContendedCountingLosesNothing) {
  Counter counter;
  InitializeCriticalSection(&counter.lock);
  Handles h;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(h.Add(CreateThread(nullptr, 0, CountMany, &counter, 0, nullptr)));
  ASSERT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, 120000), WAIT_OBJECT_0);
  // Four threads with 20000 rounds each give 80000; a single lost update would make the sum
  // smaller.
  EXPECT_EQ(counter.value, 80000);
  EXPECT_EQ(counter.atomicValue, 80000);

  EnterCriticalSection(&counter.lock);
  // The attempt has to come from another thread, because the owner may enter again at will.
  HANDLE tryer = h.Add(CreateThread(nullptr, 0, TryEnterOnce, &counter, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(tryer, kLong), WAIT_OBJECT_0);
  // 9 is neither of the thread's answers, so a failed read of the exit code cannot pass for one.
  DWORD entered = 9;
  GetExitCodeThread(tryer, &entered);
  EXPECT_EQ(entered, 0u);
  LeaveCriticalSection(&counter.lock);
  DeleteCriticalSection(&counter.lock);
}

TEST(InterlockedTest, ReturnValues) {
  LONG v = 5;
  // Increment and decrement return the new value, the exchanging calls the old one. Adding -4 to 9
  // therefore returns 9 and leaves 5.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, -4), 9);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, 4), 5);  // no match: unchanged
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, 5), 5);
  EXPECT_EQ(v, 7);
}

TEST(ClockTest, CountersMoveForwardAcrossASleep) {
  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  QueryPerformanceCounter(&before);
  DWORD tick = GetTickCount();
  unsigned long long tsc = __rdtsc();
  Sleep(20);
  QueryPerformanceCounter(&after);
  // Ticks times 1000 divided by ticks per second gives milliseconds.
  EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 20);
  // Unsigned subtraction stays right if the counter wraps. The start came from GetTickCount, so
  // both functions must count from the same origin.
  EXPECT_GE(timeGetTime() - tick, 20u);
  EXPECT_GT(__rdtsc(), tsc);
}

}  // namespace
