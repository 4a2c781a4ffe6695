// CGLStackSync: the cine synchroniser of a stack. The system timer thread
// ticks it; whenever whole frames are due, Timer moves the owning stack.
//
// The timer thread never waits for a stack: Timer takes, without waiting,
// the lock of its stack and of every stack the step's link messages can
// reach (the members of the enabled link groups of the stack and of its
// partners). When any of them is busy it lets go of those it took and
// answers 0, so that the frames stay owed and come as one jump on a later
// tick.
//
// It joins the timer's list only once it is whole and leaves it first
// thing when it goes: the timer thread never ticks it half built or half
// destroyed, and a stack that goes on another thread waits for the round
// that may be ticking it.
//
// A step holds a reference on its stack. When the step's own release is
// the stack's last (the other holders let go meanwhile), the stack goes on
// the timer thread in the middle of the step: its destructor then leaves
// the synchroniser to delete itself at the end of the step (Orphan)
// instead of deleting it under the running Tick.
#pragma once

#include "GLSync.h"

#include <mutex>

class CGLStack;

class AFX_EXT_CLASS CGLStackSync : public CGLSync {
  DECLARE_DYNAMIC(CGLStackSync)

 public:
  explicit CGLStackSync(CGLStack* pOwner);
  ~CGLStackSync() override;

  // 1 when the stack moved, 0 when it is gone, disabled or busy.
  int Timer(int nFrames, int nStepMilli) override;

  CGLStack* GetOwner() const { return m_pOwner; }
  // Later steps find no owner.
  void SetOwner(CGLStack* pOwner);
  // True while this synchroniser's step runs on the calling thread.
  bool IsStepping() const;
  // The owner went during this thread's step: the step deletes the
  // synchroniser when it ends.
  void Orphan() { m_bOrphaned = true; }

 private:
  CGLStack* m_pOwner;
  std::mutex m_ownerLock;
  bool m_bOrphaned = false;
};
