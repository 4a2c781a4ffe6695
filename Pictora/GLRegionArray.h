// CGLRegionArray: the draw queue of an engine window, and the sub-region
// list of a region (a queue without a window).
//
// Any thread adds an entry: the region (referenced), a copy of the region's
// geometry record, an update rectangle and draw flags. The window's drawing
// thread takes the queue in rounds (Draw): it merges every entry of one
// region into one drawing, draws each region once and then removes the
// entries that were queued before the round began. The queue's lock is held
// only while entries are added, merged or removed, never while a region
// draws, and the drawing thread only tries it, so that nobody who adds
// entries waits for a drawing round.
#pragma once

#include "GLDataArray.h"
#include "GLRgnBox.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class CGLRegion;
class CGLWindow;

// The typed list of regions.
class AFX_EXT_CLASS CGLRegionList : public CGLDataArray {
 public:
  CGLRegion* GetRegion(int nIndex) const;
};

class AFX_EXT_CLASS CGLRegionArray : public CGLRegionList {
 public:
  explicit CGLRegionArray(CGLWindow* pWindow = nullptr);
  ~CGLRegionArray() override;

  // The queue's lock: recursive, and cheap, since a round takes it for
  // every entry it merges. A time-out of 1000 ms or more waits until the
  // lock is obtained, a shorter one may fail (0 only tries).
  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  BOOL Unlock() override;

  // Appends an entry; its index, -1 for a null region or a disabled queue.
  // Wakes nobody: the caller refreshes the window.
  int Add(CGLRegion* pRegion, int nFlags, CRect update);
  // Removes the first nCount entries (every entry when negative or larger
  // than the queue) and releases their regions once the queue's lock is
  // given back: a region's last release may queue other regions.
  void Remove(int nCount);
  // Clears every entry of the region (its record stays until the round
  // removes it); the number cleared.
  int Clear(CGLRegion* pRegion);
  // One drawing round on the drawing thread; the number of entries handled.
  int Draw(int* pFlag);
  // The next round repaints the whole window.
  void Invalidate() { m_bValid = FALSE; }
  BOOL IsValid() const { return m_bValid; }

  CGLWindow* GetWindow() const { return m_pWindow; }
  // The record of entry nIndex (a copy; an empty record outside the queue).
  CGLRgnBox GetRecord(int nIndex);

 private:
  // Removes the first nCount entries under the lock; their regions are
  // appended to arrTaken with a reference the caller releases.
  void TakeEntries(int nCount, std::vector<CGLRegion*>& arrTaken);

  std::vector<CGLRgnBox> m_arrRecords;
  // Every entry's place in the order of additions: a round handles and
  // removes only entries added before it began.
  std::vector<uint64_t> m_arrSerials;
  uint64_t m_nNextSerial = 0;
  // Counts the removals, which move entries to other indexes.
  uint64_t m_nRemovals = 0;
  CGLWindow* m_pWindow;
  // Cleared by any thread, set again by the drawing round.
  std::atomic<BOOL> m_bValid{TRUE};
  std::recursive_timed_mutex m_lock;
};
