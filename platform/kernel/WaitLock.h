// The process-wide wait lock (kernel layer only).
//
// It guards the state of every waitable object. While a thread holds it, a
// SuspendThread aimed at that thread is held back and takes effect as soon as
// the lock is released, so a suspended thread never sits on the lock that
// every other thread's waits need.
#pragma once

#include <mutex>

namespace qor::kernel {

// Enter/leave a stretch in which the calling thread is not parked by
// SuspendThread; a suspension that arrives meanwhile is carried out on leaving.
void EnterNoSuspend();
void LeaveNoSuspend();

class WaitLockGuard {
 public:
  WaitLockGuard();
  ~WaitLockGuard() {
    if (m_lock.owns_lock()) Unlock();
  }
  WaitLockGuard(const WaitLockGuard&) = delete;
  WaitLockGuard& operator=(const WaitLockGuard&) = delete;

  void Unlock() {
    m_lock.unlock();
    LeaveNoSuspend();
  }
  void Lock() {
    EnterNoSuspend();
    m_lock.lock();
  }

 private:
  struct Enter {
    Enter() { EnterNoSuspend(); }
  } m_enter;  // runs before the lock is taken
  std::unique_lock<std::mutex> m_lock;
};

}  // namespace qor::kernel
