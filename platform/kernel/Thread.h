// Threads: creation, identity, exit codes, priorities, suspension and the
// register context of a suspended thread.
//
// Thread ids are the kernel's thread ids. A thread handle is signalled when
// the thread has ended; its exit code is STILL_ACTIVE until then.
//
// Priorities: SetThreadPriority records the level (GetThreadPriority returns
// it) and applies a nice value to the thread where an unprivileged process may
// (lowering a thread's priority always works, raising it usually does not);
// it never fails for a valid thread. The priority class of the process is
// recorded only.
//
// Suspension is cooperative, by signal: SuspendThread sends the thread a
// real-time signal whose handler stores the thread's registers and parks it
// until ResumeThread brings the count back to 0. While the thread holds one of the
// kernel's wait locks the signal is held back until it lets go. Only threads
// started with CreateThread can be suspended. A thread parked while it holds
// some other lock (the allocator's, a log's) blocks whoever needs it, exactly
// as on any system that suspends threads: suspend a thread only to read its
// context and resume it soon.
//
// TerminateThread cannot end one thread of a process safely here: it returns
// FALSE (ERROR_NOT_SUPPORTED) and leaves the thread running.
#pragma once

#include "kernel/Exception.h"
#include "kernel/Errors.h"
#include "kernel/Waitable.h"

#include <memory>

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

HANDLE CreateThread(LPVOID lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
[[noreturn]] void ExitThread(DWORD dwExitCode);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE hThread);

BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
DWORD GetPriorityClass(HANDLE hProcess);

// Return the previous suspend count, or (DWORD)-1 on failure.
DWORD SuspendThread(HANDLE hThread);
DWORD ResumeThread(HANDLE hThread);
// The registers of a suspended thread, as they were when it was parked.
BOOL GetThreadContext(HANDLE hThread, PCONTEXT lpContext);

// Names the calling thread (shown by debuggers and in /proc; cut to 15 bytes).
void SetThreadName(LPCSTR name);

namespace qor::kernel {

class ThreadObject;
class MutexObject;

// The calling thread's object (created on first use for threads that
// CreateThread did not start).
std::shared_ptr<ThreadObject> CurrentThreadObject();

// Called by a mutex when the calling thread takes it over; the thread's end abandons it.
void NoteMutexOwned(const std::shared_ptr<MutexObject>& mutex);
// A number naming the calling thread for the life of the process (never
// reused, unlike a thread id).
uint64_t CurrentThreadSerial();
void AbandonMutex(const std::shared_ptr<MutexObject>& mutex, DWORD tid);

}  // namespace qor::kernel
