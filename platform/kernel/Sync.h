// Events, mutexes, critical sections and interlocked operations.
//
// Events and mutexes are waitable kernel objects (see Waitable.h); only
// unnamed ones exist (a name is refused with ERROR_NOT_SUPPORTED). A mutex is
// recursive and owned by a thread: ReleaseMutex by any other thread fails with
// ERROR_NOT_OWNER, and a mutex whose owner ends without releasing it is
// abandoned: the next wait that gets it reports WAIT_ABANDONED_0 (+ index).
#pragma once

#include "kernel/Errors.h"
#include "kernel/Waitable.h"

#include <pthread.h>

HANDLE CreateEvent(LPVOID lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

HANDLE CreateMutex(LPVOID lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// A recursive lock inside the process, not a kernel object: it cannot be
// waited for with the wait functions. Initialize before use, Delete after.
typedef struct tagCRITICAL_SECTION {
  pthread_mutex_t m_mutex;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Interlocked operations on 32-bit values, each a full barrier. They return
// the new value (Increment, Decrement) or the value before (the others).
inline LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found, whether or not it was replaced
}
