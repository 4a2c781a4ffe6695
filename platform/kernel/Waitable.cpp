/*
 * Implements waiting for one or several kernel objects on top of Linux futexes. A wait tests its
 * objects under their wait locks and, if it cannot be satisfied, puts a Waiter from its own stack
 * on each object's list, releases the locks and sleeps. ChangeState alters an object under the
 * same lock and wakes the listed waiters, which lock again and test afresh. A wake-up is therefore
 * only a hint, and the test and Acquire always happen under one uninterrupted hold of the locks.
 */
#include "kernel/Waitable.h"

#include "kernel/Thread.h"
#include "kernel/WaitLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

namespace qor::kernel {

// Lives on the stack of the waiting thread. It may be touched through an object's list only while
// that object's wait lock is held, because the wait takes it off the lists under the locks before
// it returns.
struct Waiter {
  std::atomic<uint32_t> woken{0};
};

namespace {

void WakeWaiter(Waiter* waiter) {
  // The flag is set before the futex wake, so a thread that has not gone to sleep yet finds 1 and
  // does not sleep.
  waiter->woken.store(1, std::memory_order_release);
  syscall(SYS_futex, &waiter->woken, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps until the waiter is woken or `remaining` has passed (negative: no limit).
void SleepOnWaiter(Waiter* waiter, std::chrono::nanoseconds remaining) {
  timespec ts{};
  timespec* timeout = nullptr;
  if (remaining.count() >= 0) {
    // The kernel wants tv_nsec below one second: 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_sec = static_cast<time_t>(remaining.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(remaining.count() % 1000000000);
    timeout = &ts;
  }
  // Sleeps only if woken is still 0. It can also return on a signal or the timeout; the result is
  // ignored because the caller tests its objects and the clock again.
  syscall(SYS_futex, &waiter->woken, FUTEX_WAIT_PRIVATE, 0, timeout, nullptr, 0);
}

}  // namespace

WaitLockGuard::WaitLockGuard(const WaitableObject& object) : m_lock(object.m_waitLock) {}

// The wait locks of every object of one wait, taken in address order so that
// waits on overlapping sets never hold each other up; an object listed twice
// is locked once.
class WaitLocks {
 public:
  // The array is fixed in size and the pointers are followed unchecked, so the caller must first
  // have ruled out null entries and more than MAXIMUM_WAIT_OBJECTS. Objects A, B, A leave m_count
  // at 2; locking A's mutex twice from one thread would be undefined.
  explicit WaitLocks(const std::vector<std::shared_ptr<WaitableObject>>& objects) {
    for (const auto& object : objects) m_locks[m_count++] = &object->m_waitLock;
    std::sort(m_locks.begin(), m_locks.begin() + m_count);
    m_count = size_t(std::unique(m_locks.begin(), m_locks.begin() + m_count) - m_locks.begin());
    Lock();
  }
  ~WaitLocks() {
    if (m_held) Unlock();
  }
  WaitLocks(const WaitLocks&) = delete;
  WaitLocks& operator=(const WaitLocks&) = delete;

  void Lock() {
    EnterNoSuspend();
    for (size_t i = 0; i < m_count; ++i) m_locks[i]->lock();
    m_held = true;
  }
  void Unlock() {
    for (size_t i = m_count; i-- > 0;) m_locks[i]->unlock();
    m_held = false;
    // Must come after the last unlock: a suspension held back meanwhile parks the thread inside
    // this call.
    LeaveNoSuspend();
  }

 private:
  std::array<std::mutex*, MAXIMUM_WAIT_OBJECTS> m_locks{};
  size_t m_count = 0;
  bool m_held = false;
};

// The change runs with the wait lock held, so it must not take that lock again. Every waiter is
// woken, as each may wait for different conditions; those that find nothing to take go back to
// sleep.
void WaitableObject::ChangeState(const std::function<void()>& change) {
  WaitLockGuard guard(*this);
  change();
  for (Waiter* waiter : m_waiters) WakeWaiter(waiter);
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll, DWORD milliseconds) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS ||
      std::any_of(objects.begin(), objects.end(), [](const auto& o) { return !o; })) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (waitAll) {
    for (size_t i = 0; i < objects.size(); ++i)
      for (size_t j = i + 1; j < objects.size(); ++j)
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }

  const DWORD tid = GetCurrentThreadId();
  using Clock = std::chrono::steady_clock;
  // The clock is read only once the wait has to sleep: a wait satisfied at
  // once (an uncontended mutex) never pays for it.
  std::optional<Clock::time_point> deadline;
  Waiter waiter;
  bool registered = false;

  WaitLocks guard(objects);
  auto unregister = [&] {
    if (!registered) return;
    for (const auto& object : objects) {
      // An object listed twice in a wait for any holds the waiter twice; remove drops both
      // entries.
      auto& list = object->m_waiters;
      list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    registered = false;
  };

  for (;;) {
    if (waitAll) {
      bool all = std::all_of(objects.begin(), objects.end(), [tid](const auto& o) { return o->IsSignaledFor(tid); });
      if (all) {
        unregister();
        bool abandoned = false;
        // Acquire stands first so that it runs for every object, even after one was found
        // abandoned.
        for (const auto& object : objects) abandoned = object->Acquire(tid) || abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        // The lowest signalled index wins and only that object is acquired. If it is an abandoned
        // mutex at index 2, the result is WAIT_ABANDONED_0 + 2.
        if (objects[i]->IsSignaledFor(tid)) {
          unregister();
          bool abandoned = objects[i]->Acquire(tid);
          return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
        }
      }
    }

    std::chrono::nanoseconds remaining(-1);
    if (milliseconds != INFINITE) {
      const auto now = Clock::now();
      // Fixed on the first pass, so later wake-ups do not extend the wait: woken after 30 of 100
      // ms, it sleeps at most 70 more. With 0 ms nothing remains at once and the wait times out
      // without sleeping.
      if (!deadline) deadline = now + std::chrono::milliseconds(milliseconds);
      remaining = *deadline - now;
      if (remaining.count() <= 0) {
        unregister();
        return WAIT_TIMEOUT;
      }
    }
    if (!registered) {
      for (const auto& object : objects) object->m_waiters.push_back(&waiter);
      registered = true;
    }
    // Cleared while the locks are still held. A change after Unlock sets it back to 1 and the
    // sleep returns at once; clearing it later could lose that wake-up.
    waiter.woken.store(0, std::memory_order_relaxed);
    guard.Unlock();
    SleepOnWaiter(&waiter, remaining);
    guard.Lock();
  }
}

std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle) {
  // The pseudo handles of the calling thread and process name no waitable
  // object: a wait on oneself could never end.
  return LookupHandleAs<WaitableObject>(handle);
}

}  // namespace qor::kernel

using namespace qor::kernel;

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto object = LookupWaitable(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  {
    // Signalled already: taken without building a wait list.
    const DWORD tid = GetCurrentThreadId();
    // The inner block must end before WaitForObjects runs, since that takes the same non-recursive
    // lock. The state may change in between, which is harmless as it is tested again there.
    WaitLockGuard guard(*object);
    if (object->IsSignaledFor(tid)) return object->Acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
  }
  return WaitForObjects({object}, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive for the whole wait. All handles are resolved before
  // anything is locked or acquired, so one bad handle fails the call without side effects on the
  // others.
  std::vector<std::shared_ptr<WaitableObject>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = LookupWaitable(lpHandles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}
