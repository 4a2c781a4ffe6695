#include "GLStackSync.h"

#include "GLLink.h"
#include "GLStack.h"

#include <vector>

IMPLEMENT_DYNAMIC(CGLStackSync, CGLSync)

namespace {

// The stacks one cine step holds: each locked once (taken without waiting),
// the partners also referenced so that they stay alive for the step.
class StepLocks {
 public:
  StepLocks() = default;
  ~StepLocks() { Free(); }
  StepLocks(const StepLocks&) = delete;
  StepLocks& operator=(const StepLocks&) = delete;

  // Takes pRegion's lock; a region already held only drops the extra
  // reference. False when the region is busy (the reference is dropped).
  bool Add(CGLRegion* pRegion, bool bReferenced) {
    for (const Entry& entry : m_arrEntries) {
      if (entry.pRegion != pRegion) continue;
      if (bReferenced) pRegion->Release();
      return true;
    }
    if (!pRegion->Lock(0)) {
      if (bReferenced) pRegion->Release();
      return false;
    }
    m_arrEntries.push_back({pRegion, bReferenced});
    return true;
  }

  // The members of the region's link group when it is enabled; false when
  // one of them is busy. With pMembers the members are also listed there.
  bool AddGroup(CGLRegion* pRegion, std::vector<CGLRegion*>* pMembers) {
    CGLLink* pLink = pRegion->GetLink();
    if (!pLink || !pLink->IsEnabled()) return true;
    CGLHold hold(pLink);
    int nPos = 0;
    while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
      auto* pMember = dynamic_cast<CGLRegion*>(pOwner);
      if (!pMember) {
        pOwner->Release();
        continue;
      }
      if (!Add(pMember, true)) return false;
      if (pMembers) pMembers->push_back(pMember);
    }
    return true;
  }

  // Unlocks and releases in the reverse order of taking.
  void Free() {
    for (auto it = m_arrEntries.rbegin(); it != m_arrEntries.rend(); ++it) {
      it->pRegion->Unlock();
      if (it->bReferenced) it->pRegion->Release();
    }
    m_arrEntries.clear();
  }

 private:
  struct Entry {
    CGLRegion* pRegion;
    bool bReferenced;
  };
  std::vector<Entry> m_arrEntries;
};

}  // namespace

CGLStackSync::CGLStackSync(CGLStack* pOwner) : CGLSync(false), m_pOwner(pOwner) { Register(); }

CGLStackSync::~CGLStackSync() { Unregister(); }

void CGLStackSync::SetOwner(CGLStack* pOwner) {
  std::lock_guard lock(m_ownerLock);
  m_pOwner = pOwner;
}

namespace {
// The synchroniser whose step runs on this thread.
thread_local const CGLStackSync* tls_pStepping = nullptr;
}  // namespace

bool CGLStackSync::IsStepping() const { return tls_pStepping == this; }

int CGLStackSync::Timer(int nFrames, int nStepMilli) {
  CGLStack* pStack = nullptr;
  {
    // Never waits: a stack being detached is skipped this tick.
    std::unique_lock own(m_ownerLock, std::try_to_lock);
    if (!own.owns_lock() || !m_pOwner || m_pOwner->AttachIfAlive() == 0) return 0;
    pStack = m_pOwner;
  }
  const CGLStackSync* pOuter = tls_pStepping;
  tls_pStepping = this;
  int nResult = 0;
  if (IsEnabled() && pStack->IsEnabled()) {
    StepLocks locks;
    bool bTaken = locks.Add(pStack, false);
    std::vector<CGLRegion*> partners;
    bTaken = bTaken && locks.AddGroup(pStack, &partners);
    for (CGLRegion* pPartner : partners) bTaken = bTaken && (pPartner == pStack || locks.AddGroup(pPartner, nullptr));
    if (bTaken) {
      pStack->Timer(nFrames, nStepMilli);
      nResult = 1;
    }
  }
  pStack->Release();
  tls_pStepping = pOuter;
  if (m_bOrphaned) {
    // The stack went with the step's release: nothing touches this
    // synchroniser after a step that answers 0.
    delete this;
    return 0;
  }
  return nResult;
}
