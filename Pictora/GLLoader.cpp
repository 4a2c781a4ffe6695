#include "GLLoader.h"

#include "ErHandler.h"
#include "GLGlobal.h"
#include "GLLoadItem.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

CGLLoader::CGLLoader(const char* pszPath) : m_strPath(pszPath) {}

CGLLoader::~CGLLoader() {
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Terminate CGLLoader(Loader) thread ID = %04X ...", static_cast<unsigned>(GetThreadId()));
  Terminate();
  // Only the base's Close can run here: the derived part is gone.
  CGLLoader::Close(-1);
  DrainSkipped();
}

void CGLLoader::StartThread() {
  Lock();
  if (!m_bThreadStarted) {
    m_bThreadStarted = true;
    Start(-1);
  }
  Unlock();
}

int CGLLoader::GetQueueSize() {
  Lock();
  const int nSize = static_cast<int>(m_queue.size());
  Unlock();
  return nSize;
}

CGLLoadItem* CGLLoader::TakeFirst() {
  Lock();
  CGLLoadItem* pItem = nullptr;
  if (!m_queue.empty()) {
    pItem = m_queue.front();
    m_queue.pop_front();
  }
  Unlock();
  return pItem;
}

void CGLLoader::DrainSkipped() {
  while (CGLLoadItem* pItem = TakeFirst()) {
    pItem->SetSkipFlag(1);
    pItem->Process(this);
  }
}

void CGLLoader::RunQueue() {
  while (CGLLoadItem* pItem = TakeFirst()) {
    // No pause between requests: the thread's below-normal priority leaves
    // the user interface its share.
    pItem->Process(this);
    if (IsTerminated()) break;
  }
}

int CGLLoader::Process() {
  CErHandler scope("Image Loader. ");
  SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
  Init();
  while (!IsTerminated()) {
    Wait(static_cast<DWORD>(m_nWait.load()));
    if (IsTerminated()) break;
    RunQueue();
    // The pause before Idle: a request attached meanwhile wakes the thread
    // at once and runs first, so that Idle still follows an empty queue.
    while (!IsTerminated() && Wait(kIdlePause) == WAIT_OBJECT_0) RunQueue();
    if (IsTerminated()) break;
    Idle();
  }
  Close(-1);
  DrainSkipped();
  return 0;
}

int CGLLoader::Init() { return 0; }

int CGLLoader::Close(int nID) {
  if (nID > 0) {
    CString strText;
    strText.Format("CLOSING StudyID=%d", nID);
    CGLGlobal::SetStatusBarText(1, strText);
  }
  Lock();
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    if (nID == -1 || (*it)->GetID() == nID) (*it)->SetSkipFlag(1);
  }
  Unlock();
  if (nID > 0) CGLGlobal::SetStatusBarText(1, "");
  return 1;
}

void CGLLoader::Idle() {}

void CGLLoader::SetPath(const char* pszPath) { m_strPath = pszPath; }

void CGLLoader::SetTimeout(int nTimeout) { m_nWait = nTimeout < 0 ? 0 : nTimeout; }

int CGLLoader::TestName(const char*) { return 0; }

int CGLLoader::Attach(CGLLoadItem* pItem, BOOL bAppend) {
  if (!pItem) return 0;
  StartThread();
  Lock();
  if (bAppend) m_queue.push_back(pItem);
  else m_queue.push_front(pItem);
  Unlock();
  Refresh();
  return 1;
}

int CGLLoader::Execute(CGLLoadItem* pItem, BOOL bAppend, DWORD dwTimeout) {
  if (!pItem) return 0;
  // The request may delete itself once done: wait on an event of our own
  // that it signals, never on its own.
  HANDLE hDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  pItem->m_hWaiter.store(hDone);
  Attach(pItem, bAppend);
  const BOOL bDone = WaitForSingleObject(hDone, dwTimeout) == WAIT_OBJECT_0;
  CloseHandle(hDone);
  return bDone;
}

int CGLLoader::Load(const char*, CGLDataArray*, int, int) { return 0; }

int CGLLoader::LoadImageA(const char*, CGLDataArray*, int, int) { return 0; }

int CGLLoader::LoadSeries(const char*, int, int, void*) { return 0; }

int CGLLoader::SaveSeries(CGLSeries*, int) { return 1; }

int CGLLoader::Login(const char*) { return 1; }

int CGLLoader::HasUserThisRole(CString) { return 0; }

int CGLLoader::GetUserId() { return -1; }
