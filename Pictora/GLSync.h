// CGLSync: a speed synchroniser. It holds a rate in whole steps per second
// and a fractional step; the system timer thread adds the elapsed
// milliseconds (Tick), and whenever whole steps are due the virtual Timer
// receives their number. A stack pages its images there (cine).
//
// Tick and Timer run on the timer thread while the owner changes rate, step
// and the counter from its own thread; those fields are atomic words.
#pragma once

#include "base/Object.h"

#include <atomic>

class AFX_EXT_CLASS CGLSync : public CObject {
  DECLARE_DYNAMIC(CGLSync)

 public:
  static constexpr int MAX_SAMPLES = 16;

  // Registers with the system timer (a synchroniser built before the timer
  // exists is never ticked).
  CGLSync();
  // Leaves the system timer's list first.
  ~CGLSync() override;
  CGLSync(const CGLSync&) = delete;
  CGLSync& operator=(const CGLSync&) = delete;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Under the lock: capacity cut to 16, no samples, sample 0 = now.
  virtual void Reset(int nCapacity);
  virtual BOOL Lock();
  virtual BOOL Unlock();
  // Adds elapsed milliseconds and hands due steps to Timer.
  virtual void Tick(int nElapsed);
  // Called with the whole steps due and the step times 1000; nonzero when
  // the steps were taken. The base beeps and answers 0.
  virtual int Timer(int nSteps, int nStepMilli);
  virtual int GetRate();
  // The milliseconds counted towards the next step; -1 when stopped.
  virtual int GetDelay();
  virtual int SetDelay(int nDelay);
  virtual double SetStep(double dStep);
  // Whole steps per second, 0 (no stepping, Refresh called) to 50.
  virtual int SetRate(double dRate);
  // Rate and step so that rate x step is the speed; below 1 (or, with
  // bKeepDirection, against the current direction) stepping stops and the
  // speed is kept in the step.
  virtual int SetSpeed(double dSpeed, BOOL bKeepDirection);
  // Called when SetRate stops stepping.
  virtual void Refresh();
  // Steps per second measured over the recorded Touch times.
  virtual int CalcRate();

  void Start(int nCounter);
  void Stop();
  BOOL Enable(BOOL bEnable);
  BOOL IsEnabled() const { return m_bEnabled.load(); }
  double GetStep() const { return m_dStep.load(); }
  double GetSpeed() const { return m_nRate.load() * m_dStep.load(); }
  int GetPeriod() const { return m_nPeriod.load(); }
  int GetSampleCount() const { return m_nSamples; }
  // Records the current clock as the latest sample.
  void Touch();
  // Steps per second measured over the recorded Touch times, unrounded
  // (CalcRate answers its whole part).
  double MeasureRate();
  void Release() { delete this; }

  // Seconds of the multimedia timer.
  static double GetClock();
  // The processor's time-stamp counter.
  static LONGLONG GetTimeStamp();

  // The clock behind GetClock (seconds); null puts the multimedia timer back.
  using ClockSource = double (*)();
  static ClockSource SetClockSource(ClockSource pfnClock);

 protected:
  // The timer thread calls the virtual Tick and Timer at any moment once a
  // synchroniser is in its list, so a derived synchroniser that overrides
  // them joins the list only when it is whole and leaves it before its own
  // part goes: it is built with bRegister false, calls Register at the end
  // of its constructor and Unregister at the start of its destructor.
  explicit CGLSync(bool bRegister);
  void Register();
  // Once this returns, no round of the timer ticks this synchroniser any
  // more (a tick running on the calling thread itself goes on). Calling it
  // again does nothing.
  void Unregister();

 private:
  std::atomic<int> m_nRate{0};
  std::atomic<int> m_nCounter{-1};
  std::atomic<int> m_nPeriod{0};
  std::atomic<double> m_dStep{0.0};
  std::atomic<BOOL> m_bEnabled{TRUE};
  double m_arrSamples[MAX_SAMPLES + 1] = {};
  int m_nSamples = 0;
  int m_nCapacity = MAX_SAMPLES;
  HANDLE m_hLock = nullptr;
  std::atomic<bool> m_bRegistered{false};

  static std::atomic<ClockSource> ms_pfnClock;
};
