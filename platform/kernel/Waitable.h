// Objects that a thread can wait for, and the waits themselves.
//
// Every waitable object (event, mutex, thread, process, and the window
// layer's per-thread message queue) derives from WaitableObject. The state
// that decides whether an object is signalled lives under the object's own
// wait lock, so threads waiting on and changing different objects never meet.
// A waiter takes the locks of all its objects (in address order, so two waits
// on overlapping sets cannot hold each other up) and checks them; when none
// (or, for a wait on all, not every one) is signalled it registers itself on
// each object, drops the locks and sleeps on a futex word of its own until an
// object changes or its time runs out. No lock is held while a waiter sleeps,
// so a suspended thread (see Thread.h) never blocks the others' waits.
//
// Writing a new waitable object:
//   - override IsSignaledFor (and Acquire when a satisfied wait consumes
//     something, as an auto-reset event or a mutex does);
//   - change the state that IsSignaledFor reads only inside ChangeState, which
//     takes the object's wait lock, runs the change and wakes the waiters;
//     read it elsewhere under a WaitLockGuard on the object (WaitLock.h).
// The message queue becomes waitable this way: its IsSignaledFor answers
// whether input of the waiter's wake mask has arrived since the last look,
// and posting to the queue runs inside ChangeState. MsgWaitForMultipleObjects
// is then WaitForObjects over the handles' objects with the queue appended;
// a result of WAIT_OBJECT_0 + count means the queue.
#pragma once

#include "kernel/Handle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_ABANDONED WAIT_ABANDONED_0
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

namespace qor::kernel {

struct Waiter;

class WaitableObject : public KernelObject {
 public:
  // Whether a wait by thread `tid` would be satisfied now. Called under the object's wait lock.
  virtual bool IsSignaledFor(DWORD tid) const = 0;
  // Consumes the signal for thread `tid` once its wait is satisfied; returns
  // true when the wait is to report the object as abandoned. Called under the object's wait lock.
  virtual bool Acquire(DWORD tid) {
    (void)tid;
    return false;
  }

 protected:
  // Runs `change` under the object's wait lock and wakes every thread waiting on it.
  void ChangeState(const std::function<void()>& change);

 private:
  friend DWORD WaitForObjects(const std::vector<std::shared_ptr<WaitableObject>>&, bool, DWORD);
  friend class WaitLockGuard;
  friend class WaitLocks;
  mutable std::mutex m_waitLock;
  std::vector<Waiter*> m_waiters;  // guarded by m_waitLock
};

// Waits for any (waitAll false) or all of the objects, for at most `milliseconds`
// (INFINITE: no limit). Returns WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index,
// WAIT_TIMEOUT, or WAIT_FAILED (empty list, more than MAXIMUM_WAIT_OBJECTS, a null
// object, or one object twice in a wait for all).
DWORD WaitForObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll, DWORD milliseconds);

// The waitable object behind a handle, pseudo handles included; null when there is none.
std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle);

}  // namespace qor::kernel

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
