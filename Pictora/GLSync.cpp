/*
 * Turns elapsed milliseconds into whole steps for a virtual Timer, and separately measures a real
 * rate from recorded times. Tick adds to a counter, works out the steps due from the rate and
 * takes them off the counter only when Timer answers nonzero, so refused steps stay owed. Rate,
 * period, step and counter are atomics shared between the ticking and the owning thread, while the
 * samples are written under the mutex. SetSpeed splits a speed into the rate and step that Tick
 * reads later.
 */
#include "GLSync.h"

#include "GLGlobal.h"
#include "kernel/Clock.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"

#include <algorithm>
#include <climits>
#include <cmath>

IMPLEMENT_DYNAMIC(CGLSync, CObject)

std::atomic<CGLSync::ClockSource> CGLSync::ms_pfnClock{nullptr};

CGLSync::CGLSync() : CGLSync(true) {}

CGLSync::CGLSync(bool bRegister) {
  m_hLock = CreateMutex(nullptr, FALSE, nullptr);
  Reset(MAX_SAMPLES);
  // Comes last, since the timer may tick the object as soon as it is listed; the mutex must exist
  // by then.
  if (bRegister) Register();
}

CGLSync::~CGLSync() {
  Unregister();
  if (m_hLock) CloseHandle(m_hLock);
}

void CGLSync::Register() {
  if (!m_bRegistered.exchange(true)) CGLGlobal::Get()->AddSync(this);
}

void CGLSync::Unregister() {
  // The timer removes it under its lock, which a round holds throughout:
  // a round ticking it on another thread ends first.
  if (m_bRegistered.exchange(false)) CGLGlobal::Get()->RemoveSync(this);
}

double CGLSync::GetClock() {
  if (ClockSource pfnClock = ms_pfnClock.load()) return pfnClock();
  return timeGetTime() * 0.001;
}

LONGLONG CGLSync::GetTimeStamp() { return static_cast<LONGLONG>(__rdtsc()); }

CGLSync::ClockSource CGLSync::SetClockSource(ClockSource pfnClock) { return ms_pfnClock.exchange(pfnClock); }

BOOL CGLSync::Lock() {
  const DWORD dwResult = WaitForSingleObject(m_hLock, INFINITE);
  // An abandoned mutex belongs to the waiter all the same, so it counts as taken and needs its
  // Unlock.
  return dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED_0;
}

BOOL CGLSync::Unlock() { return ReleaseMutex(m_hLock); }

void CGLSync::Reset(int nCapacity) {
  Lock();
  m_nCapacity = nCapacity > MAX_SAMPLES ? MAX_SAMPLES : (nCapacity < 1 ? 1 : nCapacity);
  m_nSamples = 0;
  m_arrSamples[0] = GetClock();
  Unlock();
}

void CGLSync::Touch() {
  // A drawing thread touches while the owner measures or resets.
  const double dNow = GetClock();
  Lock();
  if (m_nSamples < m_nCapacity) {
    m_arrSamples[++m_nSamples] = dNow;
  } else {
    // Slot 0 keeps the reset time; the shift drops the oldest touch from slot 1 and frees the last
    // slot.
    for (int i = 2; i <= m_nSamples; i++) m_arrSamples[i - 1] = m_arrSamples[i];
    m_arrSamples[m_nSamples] = dNow;
  }
  Unlock();
}

int CGLSync::CalcRate() { return static_cast<int>(MeasureRate()); }

double CGLSync::MeasureRate() {
  Lock();
  const int nCount = m_nSamples;
  // A single touch gives a span of 0 and so a rate of 0, without a division.
  const double dSpan = nCount > 0 ? m_arrSamples[nCount] - m_arrSamples[1] : 0.0;
  const double dRate = dSpan > 0.0 ? nCount / dSpan : dSpan;
  Unlock();
  return dRate;
}

void CGLSync::Start(int nCounter) {
  m_bEnabled.store(TRUE);
  m_nCounter.store(nCounter);
}

void CGLSync::Stop() {
  m_nCounter.store(-1);
  m_bEnabled.store(FALSE);
}

BOOL CGLSync::Enable(BOOL bEnable) { return m_bEnabled.exchange(bEnable); }

void CGLSync::Tick(int nElapsed) {
  // Saturated: a synchroniser left stopped for weeks keeps counting.
  const long long nSum = static_cast<long long>(m_nCounter.load()) + nElapsed;
  const int nCounter = static_cast<int>(std::clamp<long long>(nSum, INT_MIN, INT_MAX));
  m_nCounter.store(nCounter);
  const int nRate = m_nRate.load();
  // 64-bit product: a counter that keeps growing (a Timer that never takes
  // its steps) must not overflow.
  const int nSteps = static_cast<int>((static_cast<long long>(nRate) * nCounter) / 1000);
  if (!m_bEnabled.load() || nRate <= 0 || nSteps == 0) return;
  const double dStepMilli = m_dStep.load() * 1000.0;
  const int nStepMilli = std::fabs(dStepMilli) < INT_MAX ? static_cast<int>(dStepMilli) : 0;
  // At rate 30 the period is 32: a counter of 100 yields 3 steps and keeps 100 - 96 = 4.
  // Subtracting from the current value preserves a change made during Timer.
  if (Timer(nSteps, nStepMilli)) m_nCounter.fetch_sub(m_nPeriod.load() * nSteps);
}

int CGLSync::Timer(int, int) {
  MessageBeep(static_cast<UINT>(-1));
  return 0;
}

int CGLSync::GetRate() { return m_nRate.load(); }

int CGLSync::GetDelay() { return m_nCounter.load(); }

int CGLSync::SetDelay(int nDelay) {
  m_nCounter.store(nDelay);
  return nDelay;
}

double CGLSync::SetStep(double dStep) {
  m_dStep.store(dStep);
  return dStep;
}

int CGLSync::SetRate(double dRate) {
  // Rounds and drops the sign: 1.5 gives 2, while 0.5 only reaches 1.0 and stops the stepping.
  double x = std::fabs(dRate) + 0.5;
  if (!(x <= 50.0)) x = 50.0;  // also catches NaN
  if (x <= 1.0) {
    Refresh();
    m_nRate.store(0);
    return 0;
  }
  m_nRate.store(static_cast<int>(x));
  m_nPeriod.store(static_cast<int>(1000.0 / x));
  return m_nRate.load();
}

int CGLSync::SetSpeed(double dSpeed, BOOL bKeepDirection) {
  const bool bBelowOne = !(std::fabs(dSpeed) >= 1.0);
  const bool bTurns = bKeepDirection && m_nRate.load() * m_dStep.load() * dSpeed < 0.0;
  if (bBelowOne || bTurns) {
    SetRate(0.0);
    SetStep(dSpeed);
    return 0;
  }
  const int nRate = SetRate(dSpeed);
  // A speed of 120 becomes rate 50 and step 2.4, and -120 gives step -2.4: the direction lives in
  // the step. The rate is at least 1 here, so the division holds.
  SetStep(dSpeed / nRate);
  return nRate;
}

void CGLSync::Refresh() {}
