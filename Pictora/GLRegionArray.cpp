#include "GLRegionArray.h"

#include "GLRegion.h"
#include "GLWindow.h"
#include "framework/GdiObject.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"

#include <algorithm>
#include <unordered_map>

namespace {

// One region of all the rectangles (their union).
HRGN UnionOf(const std::vector<CRect>& rects) {
  std::vector<BYTE> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* pData = reinterpret_cast<RGNDATA*>(block.data());
  pData->rdh.dwSize = sizeof(RGNDATAHEADER);
  pData->rdh.iType = RDH_RECTANGLES;
  pData->rdh.nCount = static_cast<DWORD>(rects.size());
  pData->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  auto* pRects = reinterpret_cast<RECT*>(pData->Buffer);
  CRect bounds;
  for (size_t i = 0; i < rects.size(); i++) {
    pRects[i] = rects[i];
    bounds.UnionRect(&bounds, &rects[i]);
  }
  pData->rdh.rcBound = bounds;
  return ::ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), pData);
}

}  // namespace

CGLRegion* CGLRegionList::GetRegion(int nIndex) const { return static_cast<CGLRegion*>(GetAt(nIndex)); }

CGLRegionArray::CGLRegionArray(CGLWindow* pWindow) : m_pWindow(pWindow) {
  // Removing entries closes the gaps: the records stay at their region's index.
  UseEmptyList(FALSE);
  SetText("Region array");
}

CGLRegionArray::~CGLRegionArray() { Remove(-1); }

BOOL CGLRegionArray::Lock(DWORD dwTimeout) {
  if (dwTimeout == 0) return m_lock.try_lock();
  if (dwTimeout >= 1000) {
    m_lock.lock();
    return TRUE;
  }
  return m_lock.try_lock_for(std::chrono::milliseconds(dwTimeout));
}

BOOL CGLRegionArray::Unlock() {
  m_lock.unlock();
  return TRUE;
}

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

void CGLRegionArray::TakeEntries(int nCount, std::vector<CGLRegion*>& arrTaken) {
  Lock(10000);
  const int nSize = static_cast<int>(m_arrRecords.size());
  if (nCount < 0 || nCount > nSize) nCount = nSize;
  if (nCount > 0) {
    for (int i = 0; i < nCount; i++) {
      if (CGLRegion* pRegion = GetRegion(i)) {
        pRegion->Attach();
        arrTaken.push_back(pRegion);
      }
    }
    RemoveAt(0, nCount);
    m_arrRecords.erase(m_arrRecords.begin(), m_arrRecords.begin() + nCount);
    m_arrSerials.erase(m_arrSerials.begin(), m_arrSerials.begin() + nCount);
    m_nRemovals++;
  }
  Unlock();
}

void CGLRegionArray::Remove(int nCount) {
  std::vector<CGLRegion*> taken;
  TakeEntries(nCount, taken);
  for (CGLRegion* pRegion : taken) pRegion->Release();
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
  std::vector<CRect> pieces;
  // For every entry of the round, the index of the next entry of the same
  // region (-1 for none): merging walks only the entries of its region.
  std::vector<int> next;
  std::unordered_map<CGLRegion*, int> last;
  uint64_t nLinked = ~uint64_t(0);
  for (int i = 0;; i++) {
    if (!IsEnabled()) break;
    while (!Lock(0)) ::Sleep(0);
    // Entries already merged into an earlier drawing are skipped under the
    // same lock.
    const int nSize = static_cast<int>(m_arrRecords.size());
    while (i < nSize && m_arrSerials[size_t(i)] < nEnd && !GetRegion(i)) i++;
    if (i >= nSize || m_arrSerials[size_t(i)] >= nEnd) {
      Unlock();
      break;
    }
    if (nLinked != m_nRemovals) {
      // First merge of the round, or entries were removed meanwhile.
      nLinked = m_nRemovals;
      int nRound = 0;
      while (nRound < nSize && m_arrSerials[size_t(nRound)] < nEnd) nRound++;
      next.assign(size_t(nRound), -1);
      last.clear();
      for (int j = nRound - 1; j >= 0; j--) {
        CGLRegion* pEntry = GetRegion(j);
        if (!pEntry) continue;
        auto [it, bNew] = last.try_emplace(pEntry, j);
        if (!bNew) {
          next[size_t(j)] = it->second;
          it->second = j;
        }
      }
    }
    CGLRegion* pRegion = GetRegion(i);
    pRegion->Attach();
    const bool bActive = (pRegion->GetFrameMode() & 0x4000) != 0;
    CGLRgnBox merged = m_arrRecords[size_t(i)];
    pieces.clear();
    bool bWhole = false;
    for (int j = i; j >= 0 && j < static_cast<int>(next.size()); j = next[size_t(j)]) {
      if (GetRegion(j) != pRegion) continue;
      const CGLRgnBox& entry = m_arrRecords[size_t(j)];
      if (entry.m_nFlags != GL_DRAW_REFRAME || bActive) {
        merged.m_rectRim = entry.m_rectRim;
        merged.m_rectOrg = entry.m_rectOrg;
        merged.m_rectOut = entry.m_rectOut;
        merged.m_rectRgn = entry.m_rectRgn;
        merged.m_nFlags |= entry.m_nFlags;
        if ((entry.m_nFlags & 0x2F00) && !bWhole) {
          // An empty update rectangle asks for all of the region.
          if (entry.m_rectUpdate.IsRectEmpty()) bWhole = true;
          else if (std::find(pieces.begin(), pieces.end(), entry.m_rectUpdate) == pieces.end())
            pieces.push_back(entry.m_rectUpdate);
        }
      }
      SetAt(j, nullptr);
    }
    Unlock();

    // More than ten pieces are drawn as one area anyway (the drawing steps
    // take the whole output then): their bounding box spares the union.
    CRgn update;
    if (bWhole || pieces.empty()) {
      update.CreateRectRgn(0, 0, 0, 0);
    } else if (pieces.size() > 10) {
      CRect bounds;
      for (const CRect& piece : pieces) bounds.UnionRect(&bounds, &piece);
      update.CreateRectRgnIndirect(&bounds);
    } else {
      update.Attach(UnionOf(pieces));
    }
    if (merged.m_nFlags == 2) merged.m_nFlags = 0;
    if (merged.m_nFlags != 0 && pRegion->IsEnabled() && pRegion->GetWindow()) pRegion->Draw(&update, merged, pFlag);
    pRegion->Release();
  }

  // Remove what this round handled: the entries added before it began that
  // are still queued (a Reset may have taken them already).
  std::vector<CGLRegion*> taken;
  Lock(10000);
  int nOld = 0;
  while (nOld < static_cast<int>(m_arrSerials.size()) && m_arrSerials[size_t(nOld)] < nEnd) nOld++;
  TakeEntries(nOld, taken);
  const BOOL bRepaint = m_pWindow && !m_bValid.exchange(TRUE);
  Unlock();
  for (CGLRegion* pRegion : taken) pRegion->Release();
  if (bRepaint && m_pWindow->GetSafeHwnd()) ::InvalidateRect(m_pWindow->GetSafeHwnd(), nullptr, TRUE);
  return nStart;
}
