// CGLLoadItem: one request of a loader's queue. Its virtual Process does the
// work on the loader thread; its done event is signalled when it has been
// processed and when it is destroyed.
#pragma once

#include "base/Base.h"

#include <atomic>

class CGLLoader;

class AFX_EXT_CLASS CGLLoadItem {
 public:
  explicit CGLLoadItem(int nID = 0, void* pOptions = nullptr);
  CGLLoadItem(const CGLLoadItem&) = delete;
  CGLLoadItem& operator=(const CGLLoadItem&) = delete;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Signals the done event, then destroys it.
  virtual ~CGLLoadItem();
  // The work, on the loader thread; the base signals the done event.
  virtual int Process(CGLLoader* pLoader);
  // A skipped request is handed to Process but not worked on.
  virtual int GetSkipFlag();
  virtual int SetSkipFlag(int nSkip);

  int GetID() const { return m_nID; }
  void SetID(int nID) { m_nID = nID; }
  void* GetOptions() const { return m_pOptions; }
  void SetOptions(void* pOptions) { m_pOptions = pOptions; }

  // Waits for the done event; nonzero when it was signalled in time.
  BOOL Lock(DWORD dwTimeout);
  // Signals the done event (and the waiter of CGLLoader::Execute).
  BOOL Unlock();

 private:
  friend class CGLLoader;

  int m_nID;
  void* m_pOptions;
  HANDLE m_hDone = nullptr;
  std::atomic<int> m_nSkip{0};
  // An event owned by the thread that waits in CGLLoader::Execute; it stays
  // valid for that thread even when the request deletes itself.
  std::atomic<HANDLE> m_hWaiter{nullptr};
};
