// CGLStackSync: the cine synchroniser of a stack. The system timer thread
// ticks it; whenever whole frames are due, Timer moves the owning stack.
//
// The timer thread never waits for a stack: Timer takes, without waiting,
// the lock of its stack and of every stack the step's link messages can
// reach (the members of the enabled link groups of the stack and of its
// partners). When any of them is busy it lets go of those it took and
// answers 0, so that the frames stay owed and come as one jump on a later
// tick. The stack's destructor detaches it (SetOwner(nullptr)), which waits
// for a step in progress to end.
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
  // Waits for a running step; later steps find no owner.
  void SetOwner(CGLStack* pOwner);

 private:
  CGLStack* m_pOwner;
  std::mutex m_ownerLock;
};
