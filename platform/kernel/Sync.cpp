#include "kernel/Sync.h"

#include "kernel/Thread.h"
#include "kernel/WaitLock.h"

namespace qor::kernel {
namespace {

class EventObject : public WaitableObject {
 public:
  EventObject(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}
  const char* TypeName() const override { return "Event"; }
  bool IsSignaledFor(DWORD) const override { return m_signaled; }
  bool Acquire(DWORD) override {
    if (!m_manualReset) m_signaled = false;
    return false;
  }
  void Set(bool signaled) {
    ChangeState([&] { m_signaled = signaled; });
  }

 private:
  const bool m_manualReset;
  bool m_signaled;  // guarded by the wait lock of the object
};

}  // namespace

// Guarded by its wait lock; the owner keeps a list of what it owns so that
// its end abandons them (Thread.cpp).
class MutexObject : public WaitableObject {
 public:
  const char* TypeName() const override { return "Mutex"; }
  bool IsSignaledFor(DWORD tid) const override { return m_owner == 0 || m_owner == tid; }
  bool Acquire(DWORD tid) override {
    if (m_owner == tid) {
      ++m_count;
      return false;
    }
    m_owner = tid;
    m_count = 1;
    // Once in a thread's list, a mutex stays there until it ends or the
    // thread does: listing it again on every take-over only grew the list.
    const uint64_t nThread = CurrentThreadSerial();
    if (m_listedIn != nThread) {
      NoteMutexOwned(std::static_pointer_cast<MutexObject>(shared_from_this()));
      m_listedIn = nThread;
    }
    bool abandoned = m_abandoned;
    m_abandoned = false;
    return abandoned;
  }
  bool Release(DWORD tid) {
    bool owned = false;
    ChangeState([&] {
      if (m_owner != tid) return;
      owned = true;
      if (--m_count == 0) m_owner = 0;
    });
    return owned;
  }
  // The owner `tid` has ended while holding the mutex.
  void Abandon(DWORD tid) {
    ChangeState([&] {
      if (m_owner != tid) return;
      m_owner = 0;
      m_count = 0;
      m_abandoned = true;
    });
  }

 private:
  DWORD m_owner = 0;
  LONG m_count = 0;
  bool m_abandoned = false;
  uint64_t m_listedIn = 0;  // serial of the thread whose list holds this mutex
};

void AbandonMutex(const std::shared_ptr<MutexObject>& mutex, DWORD tid) { mutex->Abandon(tid); }

}  // namespace qor::kernel

using namespace qor::kernel;

HANDLE CreateEvent(LPVOID, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return OpenHandle(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

static BOOL SetEventState(HANDLE hEvent, bool signaled) {
  auto event = LookupHandleAs<EventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set(signaled);
  return TRUE;
}

BOOL SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }
BOOL ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

HANDLE CreateMutex(LPVOID, BOOL bInitialOwner, LPCSTR lpName) {
  if (lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto mutex = std::make_shared<MutexObject>();
  if (bInitialOwner) {
    WaitLockGuard guard(*mutex);
    mutex->Acquire(GetCurrentThreadId());
  }
  return OpenHandle(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupHandleAs<MutexObject>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->m_mutex); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->m_mutex) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->m_mutex); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->m_mutex); }
