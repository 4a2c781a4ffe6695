/*
 * Implements a registry that maps slot numbers to data objects it does not own. SearchData turns a
 * slot number and stamp into an attached pointer, and RemoveData empties the slot and marks the
 * object with -1; both work under the registry's lock, so a lookup never meets a half-finished
 * removal. The swap hooks move no data.
 */
#include "GLCache.h"

#include "ErHandler.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "kernel/MessageBox.h"

#include <cerrno>

IMPLEMENT_DYNAMIC(CGLCache, CGLDataArray)

namespace {
// Posted to the main window when a swap save or load fails (wParam 3,
// lParam the current error number).
constexpr UINT kSwapSaveFailed = WM_USER + 13;
constexpr UINT kSwapLoadFailed = WM_USER + 14;
}  // namespace

CGLCache::CGLCache() {
  SetText("Data cache");
  // The registry lists objects without holding references on them.
  UseReference(FALSE);
}

// Objects are counted only at trace levels above 2, so the message box stays away at lower levels,
// while the marking with -1 and RemoveAll happen at each level.
CGLCache::~CGLCache() {
  int nLost = 0;
  Lock();
  if (CGLConfig::Get().GetTraceLevel() > 2) {
    for (int i = 0; i < GetSize(); i++) {
      CGLData* pData = GetAt(i);
      if (!pData) continue;
      const CGLDataArray* pOwners = pData->GetOwners();
      const int nOwners = pOwners ? const_cast<CGLDataArray*>(pOwners)->GetSize() : 0;
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("Lost object %s '%s', Data Size %d, Owners %d, Ref.Count %d\n%s ",
                            pData->GetRuntimeClass()->m_lpszClassName, pData->GetText().GetString(), pData->GetSize(),
                            nOwners, pData->GetRefCount(), pData->GetCallStack().GetString());
      nLost++;
    }
  }
  // The objects stay alive; they only leave the list.
  for (int i = 0; i < GetSize(); i++) {
    if (CGLData* pData = GetAt(i)) pData->SetGlobalID(-1);
  }
  RemoveAll();
  Unlock();
  if (nLost > 0) MessageBox(nullptr, "Detected lost data objects", nullptr, MB_OK);
}

void CGLCache::Invalidate(CGLData* pData) {
  if (!pData || !pData->GetSwapOffs() || !pData->GetDataSize()) return;
  pData->Lock();
  pData->SetSwapOffs(0);
  pData->Unlock();
}

void CGLCache::StartCache() {}
void CGLCache::RetireSwap() {}
void CGLCache::AddSize(int) {}

int CGLCache::LoadData(CGLData*) {
  Lock();
  CGLGlobal::PostMessageMainWnd(kSwapLoadFailed, 3, static_cast<LPARAM>(errno));
  Unlock();
  return 0;
}

int CGLCache::SaveData(CGLData*) {
  Lock();
  CGLGlobal::PostMessageMainWnd(kSwapSaveFailed, 3, static_cast<LPARAM>(errno));
  Unlock();
  return 0;
}

CGLData* CGLCache::SearchData(int nID, LONGLONG nStamp) {
  Lock();
  CGLData* pFound = nullptr;
  CGLData* pData = GetAt(nID);
  // AttachIfAlive is tested last, so a stamp mismatch takes no reference.
  if (pData && (nStamp == 0 || pData->GetCreateTimeStamp() == nStamp) && pData->AttachIfAlive() > 0) pFound = pData;
  Unlock();
  return pFound;
}

void CGLCache::RemoveData(CGLData* pData) {
  if (!pData || pData == this) return;
  // Invalidate locks and unlocks the object before the registry lock is taken, so those two locks
  // do not nest here.
  Invalidate(pData);
  Lock();
  const int nID = pData->GetGlobalID();
  if (nID >= 0) {
    // Another object found in the slot stays listed.
    if (GetAt(nID) == pData) SetAt(nID, nullptr);
    pData->SetGlobalID(-1);
  }
  Unlock();
}
