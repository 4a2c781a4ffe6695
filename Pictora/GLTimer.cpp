#include "GLTimer.h"

#include "ErHandler.h"
#include "ErHandlerPerf.h"
#include "GLSync.h"
#include "QorOSVersion.h"
#include "kernel/Clock.h"
#include "kernel/Thread.h"

#include <algorithm>
#include <cmath>

CGLTimer::~CGLTimer() {
  // The thread walks the list: it ends before the list goes.
  Terminate();
}

int CGLTimer::SetRate(double dRate) {
  if (dRate == 0.0) {
    m_nDelay.store(-1);
  } else {
    const double dDelay = 1000.0 / dRate;
    m_nDelay.store(std::fabs(dDelay) < 1e9 ? static_cast<int>(dDelay) : -1);
  }
  m_nRate.store(std::fabs(dRate) < 1e9 ? static_cast<int>(dRate) : 0);
  return m_nRate.load();
}

int CGLTimer::AddSync(CGLSync* pSync) {
  if (!pSync) return 0;
  Lock();
  m_arrSyncs.push_back(pSync);
  const int nIndex = static_cast<int>(m_arrSyncs.size()) - 1;
  Unlock();
  return nIndex;
}

void CGLTimer::RemoveSync(CGLSync* pSync) {
  Lock();
  for (int i = static_cast<int>(m_arrSyncs.size()) - 1; i >= 0; i--) {
    if (m_arrSyncs[static_cast<size_t>(i)] != pSync) continue;
    m_arrSyncs.erase(m_arrSyncs.begin() + i);
    // Removed at or before the one being ticked: the round goes on with
    // the entry that moved into the next place.
    if (m_nTicking != kIdle && i <= m_nTicking) m_nTicking--;
  }
  Unlock();
}

int CGLTimer::GetSyncCount() {
  Lock();
  const int nCount = static_cast<int>(m_arrSyncs.size());
  Unlock();
  return nCount;
}

int CGLTimer::Process() {
  CErHandler scope("System timer. ");
  SetPriority(THREAD_PRIORITY_TIME_CRITICAL);

  DWORD dwLast = timeGetTime();
  int nElapsed = 0;
  CheckResources();
  while (!m_bTerminated.load()) {
    if (Lock(0)) {
      // A synchroniser may go during the round, on this thread (a stack
      // whose last reference a cine step lets go takes its synchroniser
      // with it): the round walks by index, which RemoveSync keeps right.
      for (m_nTicking = 0; m_nTicking < static_cast<int>(m_arrSyncs.size()); m_nTicking++)
        m_arrSyncs[static_cast<size_t>(m_nTicking)]->Tick(nElapsed);
      m_nTicking = kIdle;
      Unlock();
      // Wait out the rest of the period. A delay of 0 or less (no waiting
      // asked for) still pauses a millisecond so that the thread never spins.
      for (;;) {
        if (m_bTerminated.load()) break;
        const int nDelay = std::max(m_nDelay.load(), 1);
        const DWORD dwNow = timeGetTime();
        const int nPassed = static_cast<int>(dwNow - dwLast);
        if (nPassed > nDelay) {
          nElapsed = nPassed;
          dwLast = dwNow;
          break;
        }
        // The wake-up event ends the wait early when the thread is stopped.
        if (nPassed < nDelay) Wait(static_cast<DWORD>(nDelay - nPassed));
        else Sleep(0);
      }
    } else {
      // A synchroniser is being added or removed.
      Sleep(0);
    }
    CheckResources();
  }
  return 0;
}

void CGLTimer::CheckResources() {
  if (!CQorOSVersion::IsWindows9xPlatform()) return;
  const DWORD dwNow = timeGetTime();
  if (!m_bChecked) {
    m_bChecked = TRUE;
    m_dwLastCheck = dwNow;
    return;
  }
  if (dwNow - m_dwLastCheck <= 2000) return;
  m_dwLastCheck = dwNow;
  int nSystem = 100, nGdi = 100, nUser = 100;
  if (!CQorOSVersion::CheckWindows9xResources(&nSystem, &nGdi, &nUser)) return;
  if (nSystem < 15 || nGdi < 15 || nUser < 15)
    CErHandlerPerf::PrintText("!!! LOW RESOURCES: System=%d GDI=%d User=%d", nSystem, nGdi, nUser);
  if (nSystem < 10 || nGdi < 10 || nUser < 10) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText(
        "!!! LOW RESOURCES: \r\n  System resources = %d %% free\r\n  User resources   = %d %% free\r\n"
        "  GDI resources    = %d %% free\r\n",
        nSystem, nUser, nGdi);
    CErHandler::GetStream().Flush();
  }
}
