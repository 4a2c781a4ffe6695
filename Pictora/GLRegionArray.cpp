#include "GLRegionArray.h"

#include "GLRegion.h"
#include "GLWindow.h"
#include "framework/GdiObject.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"

CGLRegion* CGLRegionList::GetRegion(int nIndex) const { return static_cast<CGLRegion*>(GetAt(nIndex)); }

CGLRegionArray::CGLRegionArray(CGLWindow* pWindow) : m_pWindow(pWindow) {
  // Removing entries closes the gaps: the records stay at their region's index.
  UseEmptyList(FALSE);
  SetText("Region array");
}

CGLRegionArray::~CGLRegionArray() { Remove(-1); }

CGLRgnBox CGLRegionArray::GetRecord(int nIndex) {
  Lock();
  CGLRgnBox box;
  if (nIndex >= 0 && nIndex < static_cast<int>(m_arrRecords.size())) box = m_arrRecords[size_t(nIndex)];
  Unlock();
  return box;
}

int CGLRegionArray::Add(CGLRegion* pRegion, int nFlags, CRect update) {
  if (!pRegion || !IsEnabled()) return -1;
  // The region's rectangles are copied under its own lock before the queue
  // is locked: the two locks are never held together here.
  CGLRgnBox box = pRegion->CopyRgnBox();
  box.m_rectUpdate = update;
  box.m_nFlags = nFlags;
  Lock();
  int nIndex = -1;
  if (IsEnabled()) {
    nIndex = CGLDataArray::Add(pRegion);
    if (nIndex >= 0) {
      m_arrRecords.push_back(box);
      m_arrSerials.push_back(m_nNextSerial++);
    }
  }
  Unlock();
  return nIndex;
}

void CGLRegionArray::Remove(int nCount) {
  Lock(10000);
  const int nSize = static_cast<int>(m_arrRecords.size());
  if (nCount < 0 || nCount > nSize) nCount = nSize;
  if (nCount > 0) {
    RemoveAt(0, nCount);
    m_arrRecords.erase(m_arrRecords.begin(), m_arrRecords.begin() + nCount);
    m_arrSerials.erase(m_arrSerials.begin(), m_arrSerials.begin() + nCount);
  }
  Unlock();
}

int CGLRegionArray::Clear(CGLRegion* pRegion) {
  if (!pRegion) return 0;
  Lock(10000);
  int nCleared = 0;
  for (int i = 0; i < GetSize(); i++) {
    if (GetRegion(i) == pRegion) {
      SetAt(i, nullptr);
      nCleared++;
    }
  }
  Unlock();
  return nCleared;
}

int CGLRegionArray::Draw(int* pFlag) {
  // Only entries present now belong to this round; entries that arrive while
  // it runs (also after a Reset emptied the queue) wait for the next one.
  Lock(10000);
  const uint64_t nEnd = m_nNextSerial;
  const int nStart = static_cast<int>(m_arrRecords.size());
  Unlock();
  for (int i = 0;; i++) {
    if (!IsEnabled()) break;
    while (!Lock(0)) ::Sleep(0);
    if (i >= static_cast<int>(m_arrRecords.size()) || m_arrSerials[size_t(i)] >= nEnd) {
      Unlock();
      break;
    }
    CGLRegion* pRegion = GetRegion(i);
    if (!pRegion) {
      Unlock();
      continue;
    }
    pRegion->Attach();
    const bool bActive = (pRegion->GetFrameMode() & 0x4000) != 0;
    CGLRgnBox merged = m_arrRecords[size_t(i)];
    CRgn update;
    update.CreateRectRgn(0, 0, 0, 0);
    bool bCollect = true;
    const int nSize = static_cast<int>(m_arrRecords.size());
    for (int j = i; j < nSize && m_arrSerials[size_t(j)] < nEnd; j++) {
      if (GetRegion(j) != pRegion) continue;
      const CGLRgnBox& entry = m_arrRecords[size_t(j)];
      if (entry.m_nFlags != GL_DRAW_REFRAME || bActive) {
        merged.m_rectRim = entry.m_rectRim;
        merged.m_rectOrg = entry.m_rectOrg;
        merged.m_rectOut = entry.m_rectOut;
        merged.m_rectRgn = entry.m_rectRgn;
        merged.m_nFlags |= entry.m_nFlags;
        if ((entry.m_nFlags & 0x2F00) && bCollect) {
          if (entry.m_rectUpdate.IsRectEmpty()) {
            update.SetRectRgn(0, 0, 0, 0);
            bCollect = false;
          } else {
            CRgn piece;
            piece.CreateRectRgnIndirect(&entry.m_rectUpdate);
            update.CombineRgn(&update, &piece, RGN_OR);
          }
        }
      }
      SetAt(j, nullptr);
    }
    Unlock();

    if (merged.m_nFlags == 2) merged.m_nFlags = 0;
    if (merged.m_nFlags != 0 && pRegion->IsEnabled() && pRegion->GetWindow()) pRegion->Draw(&update, merged, pFlag);
    pRegion->Release();
  }

  // Remove what this round handled: the entries added before it began that
  // are still queued (a Reset may have taken them already).
  Lock(10000);
  int nOld = 0;
  while (nOld < static_cast<int>(m_arrSerials.size()) && m_arrSerials[size_t(nOld)] < nEnd) nOld++;
  Remove(nOld);
  const BOOL bRepaint = !m_bValid && m_pWindow;
  if (bRepaint) m_bValid = TRUE;
  Unlock();
  if (bRepaint && m_pWindow->GetSafeHwnd()) ::InvalidateRect(m_pWindow->GetSafeHwnd(), nullptr, TRUE);
  return nStart;
}
