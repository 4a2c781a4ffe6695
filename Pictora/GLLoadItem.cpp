#include "GLLoadItem.h"

#include "kernel/Sync.h"

CGLLoadItem::CGLLoadItem(int nID, void* pOptions) : m_nID(nID), m_pOptions(pOptions) {
  m_hDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CGLLoadItem::~CGLLoadItem() {
  Unlock();
  if (m_hDone) CloseHandle(m_hDone);
}

int CGLLoadItem::Process(CGLLoader*) {
  Unlock();
  return 1;
}

int CGLLoadItem::GetSkipFlag() { return m_nSkip.load(); }

int CGLLoadItem::SetSkipFlag(int nSkip) {
  m_nSkip.store(nSkip);
  return nSkip;
}

BOOL CGLLoadItem::Lock(DWORD dwTimeout) { return WaitForSingleObject(m_hDone, dwTimeout) == WAIT_OBJECT_0; }

BOOL CGLLoadItem::Unlock() {
  const HANDLE hWaiter = m_hWaiter.load();
  const BOOL bResult = ::SetEvent(m_hDone);
  // The waiter may destroy the request as soon as it wakes: nothing of the
  // object is touched after this. A waiter that gave up has closed its
  // event; signalling it then fails harmlessly (handle values are never
  // reused).
  if (hWaiter) ::SetEvent(hWaiter);
  return bResult;
}
