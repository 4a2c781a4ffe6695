// CGLTimer: the system timer thread ("System timer. "). At time-critical
// priority it ticks every registered synchroniser with the true elapsed
// time, about once per delay (33 ms while the engine runs).
#pragma once

#include "GLProcess.h"

#include <climits>
#include <vector>

class CGLSync;

class CGLTimer : public CGLProcess {
 public:
  CGLTimer() = default;
  ~CGLTimer() override;

  // Milliseconds between ticks: 1000 / rate; a rate of 0 means no waiting
  // (the thread still pauses a millisecond between rounds).
  int SetRate(double dRate) override;
  int Process() override;

  // Under the lock: appends a non-null synchroniser; answers its index (0 for null).
  int AddSync(CGLSync* pSync);
  void RemoveSync(CGLSync* pSync);
  int GetSyncCount();

 private:
  // Free resources of the old platform family, at most every 2000 ms.
  void CheckResources();

  std::vector<CGLSync*> m_arrSyncs;
  // The entry the running round ticks; kIdle between rounds.
  static constexpr int kIdle = INT_MIN;
  int m_nTicking = kIdle;
  DWORD m_dwLastCheck = 0;
  BOOL m_bChecked = FALSE;
};
