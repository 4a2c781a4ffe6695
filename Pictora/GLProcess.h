// CGLProcess: one worker thread of the engine with its wake-up event, lock,
// period, rate, enabled flag and stop flag. The thread's body is the virtual
// Process; the system timer, the loaders and the panels' drawing threads
// derive from this class.
//
// Stopping is cooperative: Terminate sets the stop flag, wakes the thread and
// waits for its end (waking it again every 100 ms). RequestStop does the
// first half only, so that many threads can be told to stop at once and then
// waited for one after another, each already on its way out. A thread that is still running after the limit (10 s)
// gets its state written to the log; it cannot be killed safely here, so it
// is left running detached and the object goes on without it. An object
// whose thread still runs is never deleted under it: the last Release (and
// CGLGlobal::Close for its loaders) hands the object over to its thread,
// which deletes it when it finally leaves (DetachThread).
#pragma once

#include "base/Types.h"

#include <atomic>
#include <memory>

class CGLProcess {
 public:
  CGLProcess();
  CGLProcess(const CGLProcess&) = delete;
  CGLProcess& operator=(const CGLProcess&) = delete;

  // Clears the use count, terminates the thread and deletes the event.
  virtual ~CGLProcess();
  // Stops the thread (see above); returns 1 when it ended, 0 when it was
  // left running after the limit.
  virtual int Terminate();
  // Sets the stop flag and wakes the thread without waiting for it.
  void RequestStop();
  // The system's levels: 15 time-critical, 2 highest, 0 normal, -2 lowest.
  virtual void SetPriority(int nPriority);
  // The thread body; the base returns -1 at once.
  virtual int Process();
  virtual int Timer(int nSteps);
  virtual int GetRate();
  // Stores the value truncated toward zero and returns it.
  virtual int SetRate(double dRate);
  virtual int GetDelay();
  virtual int SetDelay(int nDelay);
  // Wakes the thread whether or not the object is enabled.
  virtual void Refresh();
  // The system's previous suspend count; 0 when there is no thread.
  virtual DWORD Resume();
  virtual DWORD Suspend();

  // Under the lock: stores the delay, clears the stop flag, enables the
  // object and creates the thread when there is none.
  int Start(int nDelay);
  // Under the lock: delay -1, disabled. The thread keeps running.
  void Stop();
  BOOL Enable(BOOL bEnable);
  // Wakes the thread when enabled.
  void SetEvent();
  DWORD Wait(DWORD dwTimeout);

  LONG Attach();
  // At 0 the thread is stopped and the object deletes itself; when the
  // thread could not be stopped, the thread deletes it when it leaves.
  LONG Release();
  // For an object whose thread Terminate left running: hands the object over
  // to that thread, which deletes it when it leaves; TRUE then. FALSE when no
  // thread of the object runs any more: the caller deletes it.
  BOOL DetachThread();
  LONG GetUseCount() const { return m_nUseCount.load(); }

  // Nonzero when the recursive lock was obtained within the time-out.
  int Lock(DWORD dwTimeout = INFINITE);
  int Unlock();

  HANDLE GetThread() const { return m_hThread; }
  DWORD GetThreadId() const { return m_dwThreadId; }
  BOOL IsTerminated() const { return m_bTerminated.load(); }
  BOOL IsEnabled() const { return m_bEnabled.load(); }

  // Milliseconds Terminate waits for the thread before giving up on it.
  void SetTerminateTimeout(DWORD dwTimeout) { m_dwTerminateTimeout = dwTimeout; }

  // The thread procedure: logs the start, runs Process, logs the end.
  static DWORD ProcessThread(LPVOID pObject);

 private:
  // Resumes a parked thread and wakes it.
  void WakeToStop();
  // Where the object's last thread stands; shared with that thread, which
  // may outlive the object.
  enum ThreadState : int { kThreadRunning, kThreadLeft, kThreadOwnsObject };
  struct ThreadStart;
  static DWORD ThreadEntry(LPVOID pStart);
  std::shared_ptr<std::atomic<int>> m_pThreadState;

 protected:
  std::atomic<int> m_nRate{0};
  std::atomic<int> m_nDelay{-1};
  HANDLE m_hEvent = nullptr;
  HANDLE m_hThread = nullptr;
  std::atomic<DWORD> m_dwThreadId{0};
  std::atomic<BOOL> m_bEnabled{TRUE};
  std::atomic<BOOL> m_bTerminated{FALSE};
  std::atomic<LONG> m_nUseCount{0};
  HANDLE m_hLock = nullptr;
  DWORD m_dwTerminateTimeout = 10000;
};
