/*
 * Keeps counted pointers to data objects in numbered slots, together with the free slots, the slot
 * last recorded for each kind and the current index. Add reuses a free slot through SetAt or
 * appends; Delete, RemoveAt, RemoveAll, Move and Copy also reach SetAt, which releases what a slot
 * held. Two locks are layered: the recursive list lock spans a whole operation, while m_storage
 * covers one access to m_arrData and is dropped before an element is attached or released. An
 * element's change enters through Refresh and goes on to the list's owners through Notify.
 */
#include "GLDataArray.h"

#include "GLGlobal.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGLDataArray, CGLData)
IMPLEMENT_DYNAMIC(CGLLinkArray, CGLDataArray)

CGLDataArray::CGLDataArray() : CGLData(-1) {
  CGLData::SetText("Data array");
  // -1 means no slot recorded, since 0 is a valid slot.
  std::fill(std::begin(m_arrTypeIndex), std::end(m_arrTypeIndex), -1);
  std::fill(std::begin(m_arrTypeCount), std::end(m_arrTypeCount), 0);
}

// Elements are released here, while the base part with the lock that RemoveAll takes still exists.
CGLDataArray::~CGLDataArray() { RemoveAll(); }

int CGLDataArray::KindOf(CGLData* pElement) {
  if (!pElement) return -1;
  // A type of 0x20003 gives kind 3; the default type -1 gives 0xFFFF, which is out of range and so
  // becomes -1.
  const int nKind = pElement->GetType() & 0xFFFF;
  return nKind < TYPE_KINDS ? nKind : -1;
}

// Looks for an element, where the base method looks for an owner. Delete calls it with the list
// lock already held, which the recursive mutex allows.
int CGLDataArray::Search(CGLData* pElement) {
  if (!pElement) return -1;
  Lock();
  int nFound = -1;
  for (int i = 0; i < m_arrData.GetSize(); i++) {
    if (m_arrData.GetAt(i) == pElement) {
      nFound = i;
      break;
    }
  }
  Unlock();
  return nFound;
}

int CGLDataArray::GetSize() {
  std::shared_lock lock(m_storage);
  return m_arrData.GetSize();
}

CGLData* CGLDataArray::GetAt(int nIndex) const {
  std::shared_lock lock(m_storage);
  return static_cast<CGLData*>(m_arrData.GetAt(nIndex));
}

BOOL CGLDataArray::IsIndexValid(int nIndex) const {
  std::shared_lock lock(m_storage);
  return m_arrData.IsIndexValid(nIndex);
}

// std::shared_mutex is not recursive, so the Store methods must not call GetAt, GetSize or
// IsIndexValid while they hold it.
int CGLDataArray::StoreAdd(CGLData* pElement) {
  std::unique_lock lock(m_storage);
  return m_arrData.Add(pElement);
}

void CGLDataArray::StoreInsert(int nIndex, CGLData* pElement) {
  std::unique_lock lock(m_storage);
  m_arrData.InsertAt(nIndex, pElement);
}

void CGLDataArray::StoreSet(int nIndex, CGLData* pElement) {
  std::unique_lock lock(m_storage);
  m_arrData.SetAt(nIndex, pElement);
}

void CGLDataArray::StoreRemove(int nIndex, int nCount) {
  std::unique_lock lock(m_storage);
  m_arrData.RemoveAt(nIndex, nCount);
}

void CGLDataArray::StoreClear() {
  std::unique_lock lock(m_storage);
  m_arrData.RemoveAll();
}

int CGLDataArray::Add(CGLData* pElement) {
  if (!pElement) return -1;
  Lock();
  int nSlot = -1;
  if (IsEnabled()) {
    if (m_bUseEmptyList) nSlot = LatestFreeSlot();
    if (nSlot >= 0) {
      // SetAt attaches the element and records its kind, steps the append branch has to do itself.
      // After slots 2 and 5 were freed in that order, Add fills 5 first, then 2.
      SetAt(nSlot, pElement);
    } else {
      if (m_bUseReference) pElement->Attach();
      nSlot = StoreAdd(pElement);
      SetTypeIndex(nSlot, pElement);
    }
  }
  Unlock();
  return nSlot;
}

BOOL CGLDataArray::InsertAt(int nIndex, CGLData* pElement) {
  if (!pElement) return FALSE;
  Lock();
  BOOL bDone = FALSE;
  if (IsEnabled()) {
    if (nIndex < 0) nIndex = 0;
    if (nIndex > m_arrData.GetSize()) nIndex = m_arrData.GetSize();
    if (m_bUseReference) pElement->Attach();
    StoreInsert(nIndex, pElement);
    // Slots behind the insertion moved up by one.
    for (int& nFree : m_arrFree) {
      if (nFree >= nIndex) nFree++;
    }
    // The marks reach only as far as the highest slot ever marked; beyond their end no slot is
    // free, so there is nothing to shift.
    if (nIndex < static_cast<int>(m_arrIsFree.size())) m_arrIsFree.insert(m_arrIsFree.begin() + nIndex, 0);
    for (int& nTypeIndex : m_arrTypeIndex) {
      if (nTypeIndex >= nIndex) nTypeIndex++;
    }
    // Inserting at the current index itself makes the new element current: with current 3, an
    // insertion at 2 gives 4, one at 3 leaves 3.
    if (nIndex < m_nCurrentIndex) m_nCurrentIndex++;
    SetTypeIndex(nIndex, pElement);
    bDone = TRUE;
  }
  Unlock();
  return bDone;
}

void CGLDataArray::SetAt(int nIndex, CGLData* pElement) {
  if (nIndex < 0) return;
  Lock();
  CGLData* pOld = nIndex < m_arrData.GetSize() ? GetAt(nIndex) : nullptr;
  // Stops a second attach and count for the same element. It also covers a null stored behind the
  // end, which does not lengthen the list.
  if (pOld == pElement) {
    Unlock();
    return;
  }
  StoreSet(nIndex, pElement);
  if (pElement) {
    // A freed slot that is filled directly is no longer free.
    MarkTaken(nIndex);
    if (m_bUseReference) pElement->Attach();
    SetTypeIndex(nIndex, pElement);
  } else if (m_bUseEmptyList) {
    MarkFree(nIndex);
    // Moves to the nearest filled slot above, else the nearest below. Clearing current slot 2 of
    // four goes to 3 if that is filled, otherwise to 1, then 0, and to -1 when nothing is left.
    if (nIndex == m_nCurrentIndex) {
      int nNew = -1;
      for (int i = nIndex; i < m_arrData.GetSize() && nNew < 0; i++) {
        if (GetAt(i)) nNew = i;
      }
      for (int i = nIndex - 1; i >= 0 && nNew < 0; i--) {
        if (GetAt(i)) nNew = i;
      }
      m_nCurrentIndex = nNew;
    }
  } else if (m_nCurrentIndex >= m_arrData.GetSize() - 1 && m_nCurrentIndex > -1) {
    m_nCurrentIndex--;
  }
  // The old element goes last, after the new one is attached and the slot overwritten, because
  // Release may delete it; its kind has to be read before that.
  if (pOld) {
    const int nKind = KindOf(pOld);
    if (nKind >= 0 && m_arrTypeCount[nKind] > 0) m_arrTypeCount[nKind]--;
    if (m_bUseReference) pOld->Release(this);
  }
  Unlock();
}

void CGLDataArray::MarkFree(int nSlot) {
  if (nSlot < 0 || IsFreeSlot(nSlot)) return;
  if (nSlot >= static_cast<int>(m_arrIsFree.size())) m_arrIsFree.resize(static_cast<size_t>(nSlot) + 1, 0);
  m_arrIsFree[nSlot] = 1;
  m_nFreeSlots++;
  m_arrFree.push_back(nSlot);
  // Entries of slots filled directly since pile up only so far: drop them,
  // and earlier entries of slots freed again, keeping the order.
  if (m_arrFree.size() > 2 * static_cast<size_t>(m_nFreeSlots) + 1024) {
    std::vector<char> arrSeen(m_arrIsFree.size(), 0);
    std::vector<int> arrKept;
    arrKept.reserve(static_cast<size_t>(m_nFreeSlots));
    for (auto it = m_arrFree.rbegin(); it != m_arrFree.rend(); ++it) {
      if (IsFreeSlot(*it) && !arrSeen[*it]) {
        arrSeen[*it] = 1;
        arrKept.push_back(*it);
      }
    }
    m_arrFree.assign(arrKept.rbegin(), arrKept.rend());
  }
}

void CGLDataArray::MarkTaken(int nSlot) {
  if (!IsFreeSlot(nSlot)) return;
  m_arrIsFree[nSlot] = 0;
  m_nFreeSlots--;
}

int CGLDataArray::LatestFreeSlot() {
  while (!m_arrFree.empty() && !IsFreeSlot(m_arrFree.back())) m_arrFree.pop_back();
  // The entry stays in the list; once SetAt has marked the slot taken, the next call pops it.
  return m_arrFree.empty() ? -1 : m_arrFree.back();
}

CGLData* CGLDataArray::Get(int nIndex) {
  if (nIndex < 0) return GetCurrent();
  return GetAt(nIndex);
}

int CGLDataArray::Delete(CGLData* pElement) {
  if (!pElement) return 0;
  Lock();
  const int nIndex = Search(pElement);
  if (nIndex < 0) {
    Unlock();
    return 0;
  }
  // Read before the removal, which may delete pElement.
  const int nKind = KindOf(pElement);
  if (m_bUseEmptyList) SetAt(nIndex, nullptr);
  else RemoveAt(nIndex, 1);
  if (nKind >= 0) {
    // The recorded slot becomes the lowest one still holding this kind, not the one stored most
    // recently before.
    m_arrTypeIndex[nKind] = -1;
    for (int i = 0; i < m_arrData.GetSize(); i++) {
      if (KindOf(GetAt(i)) == nKind) {
        m_arrTypeIndex[nKind] = i;
        break;
      }
    }
  }
  Unlock();
  return 1;
}

void CGLDataArray::RemoveAt(int nIndex, int nCount) {
  Lock();
  const int nSize = m_arrData.GetSize();
  if (nIndex < 0 || nIndex >= nSize || nCount <= 0) {
    Unlock();
    return;
  }
  // Compares with the room left instead of adding, so a huge nCount cannot overflow.
  if (nCount > nSize - nIndex) nCount = nSize - nIndex;
  // Releases the elements first. With m_bUseEmptyList set this is the whole removal, and later
  // indices stay as they are.
  for (int i = nIndex; i < nIndex + nCount; i++) SetAt(i, nullptr);
  if (!m_bUseEmptyList) {
    StoreRemove(nIndex, nCount);
    const int nMarked = static_cast<int>(m_arrIsFree.size());
    if (nIndex < nMarked) {
      // MarkTaken lowers m_nFreeSlots for marks that the erase is about to drop.
      for (int i = nIndex; i < std::min(nIndex + nCount, nMarked); i++) MarkTaken(i);
      m_arrIsFree.erase(m_arrIsFree.begin() + nIndex, m_arrIsFree.begin() + std::min(nIndex + nCount, nMarked));
    }
    // Removing 3 slots from 2 on turns a recorded 7 into 4, and a recorded 2, 3 or 4 into -1.
    for (int& nTypeIndex : m_arrTypeIndex) {
      if (nTypeIndex >= nIndex + nCount) nTypeIndex -= nCount;
      else if (nTypeIndex >= nIndex) nTypeIndex = -1;
    }
    if (m_nCurrentIndex >= m_arrData.GetSize()) m_nCurrentIndex = m_arrData.GetSize() - 1;
  }
  Unlock();
}

void CGLDataArray::RemoveAll() {
  Lock();
  for (int i = 0; i < m_arrData.GetSize(); i++) SetAt(i, nullptr);
  // SetAt may just have marked each slot free; those marks must go, as the slots themselves are
  // about to disappear.
  m_arrFree.clear();
  m_arrIsFree.clear();
  m_nFreeSlots = 0;
  StoreClear();
  m_nCurrentIndex = -1;
  std::fill(std::begin(m_arrTypeIndex), std::end(m_arrTypeIndex), -1);
  Unlock();
}

void CGLDataArray::Move(int nFrom, int nTo) {
  CGLData* pElement = GetAt(nFrom);
  if (!pElement) return;
  Lock();
  // The element is listed twice between the two steps, so its reference
  // count never drops to zero on the way.
  if (nTo > nFrom) {
    InsertAt(nTo + 1, pElement);
    RemoveAt(nFrom, 1);
  } else {
    InsertAt(nTo, pElement);
    RemoveAt(nFrom + 1, 1);
  }
  Unlock();
}

void CGLDataArray::Copy(CGLDataArray* pSource) {
  Lock();
  RemoveAll();
  if (pSource) {
    pSource->Lock();
    for (int i = 0; i < pSource->GetSize(); i++) SetAt(i, pSource->GetAt(i));
    // Slots the source holds empty are free here too.
    if (m_bUseEmptyList) {
      for (int i = 0; i < m_arrData.GetSize(); i++) {
        if (!GetAt(i)) MarkFree(i);
      }
    }
    // SetAt recorded the highest slot of each kind; the source's own record may name a lower one
    // stored later.
    std::copy(std::begin(pSource->m_arrTypeIndex), std::end(pSource->m_arrTypeIndex), std::begin(m_arrTypeIndex));
    pSource->Unlock();
  }
  Unlock();
}

void CGLDataArray::SetCurrentIndex(int nIndex) {
  if (IsIndexValid(nIndex)) m_nCurrentIndex = nIndex;
}

CGLData* CGLDataArray::GetCurrent() {
  Lock();
  // Takes the lock because it may write: with no current element, slot 0 becomes current.
  if (m_nCurrentIndex < 0) m_nCurrentIndex = 0;
  CGLData* pElement = GetAt(m_nCurrentIndex);
  Unlock();
  return pElement;
}

int CGLDataArray::GetTypeIndex(int nKind) const {
  return nKind >= 0 && nKind < TYPE_KINDS ? m_arrTypeIndex[nKind] : -1;
}

int CGLDataArray::GetTypeCount(int nKind) const {
  return nKind >= 0 && nKind < TYPE_KINDS ? m_arrTypeCount[nKind] : -1;
}

CGLData* CGLDataArray::GetData(int nKind, int n) {
  if (nKind < 0 || nKind >= TYPE_KINDS) return nullptr;
  Lock();
  CGLData* pFound = nullptr;
  if (n >= 0) {
    for (int i = 0; i < m_arrData.GetSize() && !pFound; i++) {
      CGLData* pElement = GetAt(i);
      // n counts down only on a match: for kinds 2, 5, 2 and n = 1, the search for kind 2 ends at
      // slot 2.
      if (KindOf(pElement) == nKind && n-- == 0) pFound = pElement;
    }
  } else {
    pFound = GetAt(m_arrTypeIndex[nKind]);
  }
  Unlock();
  return pFound;
}

// Adds to the count at each call, so call it once per stored element.
void CGLDataArray::SetTypeIndex(int nSlot, CGLData* pElement) {
  const int nKind = KindOf(pElement);
  if (nKind < 0) return;
  m_arrTypeIndex[nKind] = nSlot;
  m_arrTypeCount[nKind]++;
}

int CGLDataArray::Fetch(int nFirst, int nCount) {
  // From nFirst to nFirst + nCount inclusive, in either direction; slots
  // outside the list are skipped.
  const long long nLast = static_cast<long long>(nFirst) + nCount;
  long long nLow = nCount >= 0 ? nFirst : nLast;
  long long nHigh = nCount >= 0 ? nLast : nFirst;
  nLow = std::max(nLow, 0LL);
  // Read under the storage lock: the loader may be adding meanwhile.
  nHigh = std::min(nHigh, static_cast<long long>(GetSize()) - 1);
  for (long long n = 0; n <= nHigh - nLow; n++) {
    const int i = static_cast<int>(nCount >= 0 ? nLow + n : nHigh - n);
    // An element that is itself a list turns (-1, 1) into the range -1 to 0 and so fetches its
    // slot 0 only.
    if (CGLData* pElement = GetAt(i)) pElement->Fetch(-1, 1);
  }
  return 0;
}

// Collects the code in the notify bits, then passes it on with this list as sender; the element's
// mode and rectangle are not forwarded.
int CGLDataArray::Refresh(CGLData*, int nCode, int, CRect) {
  SetNotifyMode(nCode);
  Notify(nCode, -1);
  return 0;
}

int CGLDataArray::LoadFile(CString strFile, int nID) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  return pGlobal ? pGlobal->LoadFile(this, strFile, nID, 0x8000000) : 0;
}

int CGLDataArray::Arrange(int, int) { return 0; }
