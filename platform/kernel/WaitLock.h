// The wait locks (kernel layer only).
//
// Every waitable object has a lock of its own that guards its state. While a
// thread holds one, a SuspendThread aimed at that thread is held back and
// takes effect as soon as the lock is released, so a suspended thread never
// sits on a lock that other threads' waits need.
#pragma once

#include <mutex>

namespace qor::kernel {

class WaitableObject;

// Enter/leave a stretch in which the calling thread is not parked by
// SuspendThread; a suspension that arrives meanwhile is carried out on leaving.
void EnterNoSuspend();
void LeaveNoSuspend();

// Holds one object's wait lock.
class WaitLockGuard {
 public:
  explicit WaitLockGuard(const WaitableObject& object);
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
