#include "GLProcess.h"

#include "ErHandler.h"
#include "framework/WinApp.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

#include <optional>

// What a new thread receives: its object and the state it shares with it.
struct CGLProcess::ThreadStart {
  CGLProcess* pProcess;
  std::shared_ptr<std::atomic<int>> pState;
};

CGLProcess::CGLProcess() {
  m_hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_hLock = CreateMutex(nullptr, FALSE, nullptr);
}

CGLProcess::~CGLProcess() {
  m_nUseCount.store(0);
  // Only a thread needs ending: a process whose thread was ended (as every
  // window's is before its process is deleted) adds nothing to the log.
  if (m_hThread) CGLProcess::Terminate();
  if (m_hEvent) CloseHandle(m_hEvent);
  if (m_hLock) CloseHandle(m_hLock);
}

int CGLProcess::Lock(DWORD dwTimeout) {
  const DWORD dwResult = WaitForSingleObject(m_hLock, dwTimeout);
  return dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED_0;
}

int CGLProcess::Unlock() { return ReleaseMutex(m_hLock); }

int CGLProcess::Start(int nDelay) {
  Lock();
  m_nDelay.store(nDelay);
  m_bTerminated.store(FALSE);
  m_bEnabled.store(TRUE);
  if (!m_hThread) {
    // The thread is created parked so that its handle and id are known
    // before its body runs (the body sets its own priority through them).
    DWORD dwId = 0;
    auto pState = std::make_shared<std::atomic<int>>(kThreadRunning);
    auto* pStart = new ThreadStart{this, pState};
    m_hThread = CreateThread(nullptr, 0, &CGLProcess::ThreadEntry, pStart, CREATE_SUSPENDED, &dwId);
    if (m_hThread) {
      m_pThreadState = std::move(pState);
      m_dwThreadId.store(dwId);
      ResumeThread(m_hThread);
    } else {
      delete pStart;
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("Failed to create thread, error %u", static_cast<unsigned>(GetLastError()));
    }
  }
  Unlock();
  return m_hThread != nullptr;
}

void CGLProcess::Stop() {
  Lock();
  m_nDelay.store(-1);
  m_bEnabled.store(FALSE);
  Unlock();
}

BOOL CGLProcess::Enable(BOOL bEnable) { return m_bEnabled.exchange(bEnable); }

void CGLProcess::SetEvent() {
  if (m_bEnabled.load()) ::SetEvent(m_hEvent);
}

void CGLProcess::Refresh() { ::SetEvent(m_hEvent); }

DWORD CGLProcess::Wait(DWORD dwTimeout) { return WaitForSingleObject(m_hEvent, dwTimeout); }

DWORD CGLProcess::Resume() { return m_hThread ? ResumeThread(m_hThread) : 0; }

DWORD CGLProcess::Suspend() { return m_hThread ? SuspendThread(m_hThread) : 0; }

void CGLProcess::SetPriority(int nPriority) {
  if (m_hThread) SetThreadPriority(m_hThread, nPriority);
}

int CGLProcess::Process() { return -1; }

int CGLProcess::Timer(int) { return 0; }

int CGLProcess::GetRate() { return m_nRate.load(); }

int CGLProcess::SetRate(double dRate) {
  m_nRate.store(static_cast<int>(dRate));
  return m_nRate.load();
}

int CGLProcess::GetDelay() { return m_nDelay.load(); }

int CGLProcess::SetDelay(int nDelay) {
  m_nDelay.store(nDelay);
  return nDelay;
}

LONG CGLProcess::Attach() { return ++m_nUseCount; }

LONG CGLProcess::Release() {
  const LONG nCount = --m_nUseCount;
  if (nCount == 0) {
    // The thread runs the derived class's body: it must end before any part
    // of the object is destroyed, or take the object over.
    if (!Terminate() && DetachThread()) return nCount;
    delete this;
  }
  return nCount;
}

BOOL CGLProcess::DetachThread() {
  if (!m_pThreadState) return FALSE;
  int nExpected = kThreadRunning;
  if (!m_pThreadState->compare_exchange_strong(nExpected, kThreadOwnsObject)) return FALSE;
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("...Thread %04X keeps its object until it leaves.\r\n", m_dwThreadId.load());
  return TRUE;
}

void CGLProcess::RequestStop() {
  m_bTerminated.store(TRUE);
  if (!m_hThread || GetCurrentThreadId() == m_dwThreadId.load()) {
    ::SetEvent(m_hEvent);
    return;
  }
  WakeToStop();
}

void CGLProcess::WakeToStop() {
  // A parked thread could never see its stop flag.
  for (;;) {
    const DWORD dwPrevious = ResumeThread(m_hThread);
    if (dwPrevious == static_cast<DWORD>(-1)) {
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("...ResumeThread failed on thread %04X.", m_dwThreadId.load());
      break;
    }
    if (dwPrevious <= 1) break;
  }
  ::SetEvent(m_hEvent);
}

int CGLProcess::Terminate() {
  m_bTerminated.store(TRUE);
  const unsigned nId = m_dwThreadId.load();
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Terminating CGLProcess thread ID = %04X ...", nId);
  if (!m_hThread) return 1;

  if (GetCurrentThreadId() == nId) {
    // Called from the thread itself: it sees the stop flag on its way out.
    ::SetEvent(m_hEvent);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return 1;
  }

  // The application's wait cursor while we wait (there is none at exit).
  std::optional<CWaitCursor> wait;
  if (AfxGetApp()) wait.emplace();
  int nResult = 1;
  const DWORD dwStart = GetTickCount();
  DWORD dwWaited = 0;
  // The thread is woken again every slice, in case it parked or waited
  // again meanwhile; the wait ends as soon as the thread does.
  constexpr DWORD kSlice = 100;
  for (;;) {
    WakeToStop();
    if (WaitForSingleObject(m_hThread, kSlice) != WAIT_TIMEOUT) break;
    dwWaited = GetTickCount() - dwStart;
    if (dwWaited > m_dwTerminateTimeout) {
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("...Timeout %d ms waiting for thread %04X to terminate.\r\n", static_cast<int>(dwWaited),
                            nId);
      CErHandler::PrintThreadInfo(m_hThread);
      CErHandler::GetStream().Flush();
      if (!TerminateThread(m_hThread, 0)) {
        // A single thread cannot be ended safely here: it is left running
        // on its own and the object carries on without it.
        CErHandler::PrintTextEx(__FILE__, __LINE__, "");
        CErHandler::PrintText("...Thread %04X could not be killed and is left running.\r\n", nId);
        nResult = 0;
      }
      break;
    }
  }
  if (nResult) {
    dwWaited = GetTickCount() - dwStart;
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("...Thread %04X terminated OK in %d ms.\r\n", nId, static_cast<int>(dwWaited));
  }
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  return nResult;
}

DWORD CGLProcess::ThreadEntry(LPVOID pStart) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(pStart));
  const DWORD dwResult = ProcessThread(start->pProcess);
  // The object may be gone by now, unless it was handed over to this thread.
  if (start->pState->exchange(kThreadLeft) == kThreadOwnsObject) delete start->pProcess;
  return dwResult;
}

DWORD CGLProcess::ProcessThread(LPVOID pObject) {
  auto* pProcess = static_cast<CGLProcess*>(pObject);
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Start thread ");
  const int nResult = pProcess->Process();
  // The object may be gone once its body has returned.
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Thread terminated");
  return static_cast<DWORD>(nResult);
}
