#include "GLData.h"

#include "ErHandler.h"
#include "ErShared.h"
#include "GLCache.h"
#include "GLConfig.h"
#include "GLDataArray.h"
#include "GLGlobal.h"
#include "kernel/Clock.h"
#include "kernel/Debug.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

IMPLEMENT_DYNAMIC(CGLData, CObject)

namespace {

// A time-out at or above this is waited for in slices of this length until
// the lock is obtained.
constexpr DWORD kLockSlice = 1000;
// Accumulated waiting after which each further full slice raises the box.
constexpr LONGLONG kDeadlockDelay = 10000;
// Exception code of a language-level exception raised by the engine.
constexpr DWORD kLockExceptionCode = 0xE06D7363u;
const char* const kLockExceptionText = "CGLData::Lock timeout exception";

// Guards every change of an owner list together with the owners' lists of
// the objects that name them. Taken after an object's own lock, never
// before; inside it only the owner lists' own locks are taken.
std::recursive_mutex& OwnerLinks() {
  // Never destroyed: objects of static storage may go after it otherwise.
  static auto* pLock = new std::recursive_mutex;
  return *pLock;
}

void EraseOne(std::vector<CGLData*>& arrList, CGLData* pData) {
  auto it = std::find(arrList.begin(), arrList.end(), pData);
  if (it != arrList.end()) arrList.erase(it);
}

CGLCache* Registry() {
  if (CGLGlobal::IsGone()) return nullptr;
  CGLGlobal* pGlobal = CGLGlobal::Get();
  return pGlobal ? pGlobal->GetCache() : nullptr;
}

}  // namespace

std::atomic<CGLData::LockClock> CGLData::ms_pfnLockClock{nullptr};

CGLData::CGLData(int nType)
    : m_nType(nType),
      m_hMutex(CreateMutex(nullptr, FALSE, nullptr)),
      m_nCreateStamp(NewTimeStamp()),
      m_nAccessStamp(m_nCreateStamp),
      m_nModifyStamp(m_nCreateStamp) {}

CGLData::~CGLData() {
  SetData(nullptr, 0, 1, TRUE);
  SetOwner(nullptr);
  if (CGLGlobal* pGlobal = CGLGlobal::Get()) pGlobal->RemoveData(this);
  LeaveOwnerLists();
  delete m_pOwners;
  m_pOwners = nullptr;
  CloseHandle(m_hMutex);
}

void CGLData::LeaveOwnerLists() {
  std::lock_guard guard(OwnerLinks());
  // As an owner: the lists that name it drop it, so that nobody notifies or
  // takes an owner that is gone.
  for (CGLData* pListing : m_arrListedBy) {
    CGLDataArray* pList = pListing->m_pOwners;
    const int nIndex = pList ? pList->Search(this) : -1;
    if (nIndex >= 0) pList->SetAt(nIndex, nullptr);
  }
  m_arrListedBy.clear();
  // As a listed object: its owners no longer hold it.
  if (!m_pOwners) return;
  for (int i = 0; i < m_pOwners->GetSize(); i++) {
    if (CGLData* pOwner = m_pOwners->GetAt(i)) {
      EraseOne(pOwner->m_arrListedBy, this);
      --pOwner->m_nHeldCount;
      m_pOwners->SetAt(i, nullptr);
    }
  }
}

LONGLONG CGLData::NewTimeStamp() {
  static std::atomic<LONGLONG> s_nLast{0};
  const auto nNow = static_cast<LONGLONG>(__rdtsc());
  LONGLONG nLast = s_nLast.load();
  LONGLONG nNext;
  do { nNext = nNow > nLast ? nNow : nLast + 1; } while (!s_nLast.compare_exchange_weak(nLast, nNext));
  return nNext;
}

CGLData::LockClock CGLData::SetLockClock(LockClock pfnClock) { return ms_pfnLockClock.exchange(pfnClock); }

// --- plain virtual fields ---

int CGLData::Search(CGLData* pOwner) {
  if (!pOwner || !m_pOwners) return -1;
  return m_pOwners->Search(pOwner);
}

int CGLData::SetType(int nType) { return m_nType = nType; }
int CGLData::SetFlag(int nFlag) { return m_nFlag = nFlag; }
int CGLData::GetType() { return m_nType; }
int CGLData::GetFlag() { return m_nFlag; }
int CGLData::SetSize(int nSize) { return m_nSize = nSize; }
int CGLData::GetSize() { return m_nSize; }
int CGLData::HoldData() { return ++m_nUseCount; }
int CGLData::FreeData() { return --m_nUseCount; }
int CGLData::Fetch(int, int) { return 0; }
TGLArray<CTokenInfo>* CGLData::GetTokenInfo() { return nullptr; }

int CGLData::Refresh(CGLData*, int nCode, int, CRect) {
  m_nNotifyMode.fetch_or(nCode);
  return 0;
}

void CGLData::SetText(const char* pszText) {
  Lock();
  m_strText = pszText ? pszText : "";
  Unlock();
}

BOOL CGLData::Enable(BOOL bEnable) {
  Lock();
  const BOOL bPrevious = m_bEnabled.exchange(bEnable);
  Unlock();
  return bPrevious;
}

// --- data block ---

void CGLData::SetData(void* pData, UINT nSize, int nMemInfo, BOOL bTouch) {
  Lock();
  if (m_pData) {
    qor::scribbet::RemoveCheckedBlock(m_pData);  // before it can go
    if (m_nMemInfo == 0) delete[] static_cast<BYTE*>(m_pData);
    else if (m_nMemInfo == 1) free(m_pData);
    m_pData = nullptr;
  }
  if (bTouch) Touch();
  m_nMemInfo = nMemInfo;
  m_pData = pData;
  if (pData) m_nSize = static_cast<int>(nSize);
  // A block of our own is known good until we free it: the kernels' pointer
  // checks pass it without asking the system on every call.
  if (pData && (nMemInfo == 0 || nMemInfo == 1)) qor::scribbet::AddCheckedBlock(pData, nSize);
  Unlock();
}

void* CGLData::GetData() {
  Lock();
  if (!m_pData && m_nSwapOffs) Load();
  m_nAccessStamp = NewTimeStamp();
  void* pData = m_pData;
  Unlock();
  return pData;
}

void CGLData::Touch() {
  Lock();
  const LONGLONG nNow = NewTimeStamp();
  m_nAccessStamp = nNow;
  m_nModifyStamp = nNow;
  CGLCache* pCache = Registry();
  if (pCache && pCache != this) pCache->Invalidate(this);
  Unlock();
}

int CGLData::Create(int nType, int nSize, void*) {
  SetType(nType);
  int nResult = 1;
  if (nSize > 0) {
    void* pBlock = malloc(static_cast<size_t>(nSize));
    if (pBlock) SetData(pBlock, static_cast<UINT>(nSize), 1, TRUE);
    else nResult = 0;
  }
  Refresh(this, -1, -1, CRect());
  return nResult;
}

int CGLData::Swap() {
  if (!Lock(0)) return 0;
  int nResult = 0;
  if (m_pData && m_nMemInfo == 1 && m_nUseCount.load() == 0 && (m_nSwapOffs || Save())) {
    qor::scribbet::RemoveCheckedBlock(m_pData);
    free(m_pData);
    m_pData = nullptr;
    nResult = 1;
  }
  Unlock();
  return nResult;
}

int CGLData::Load() {
  CGLCache* pCache = Registry();
  return pCache ? pCache->LoadData(this) : 0;
}

int CGLData::Save() {
  CGLCache* pCache = Registry();
  return pCache ? pCache->SaveData(this) : 0;
}

// --- registry ---

int CGLData::Register(DWORD dwTimeout) {
  Lock();
  if (CGLConfig::Get().GetTraceLevel() > 2) m_strCallStack = CErHandler::GetCallStack(nullptr);
  CGLCache* pCache = Registry();
  if (GetGlobalID() < 0 && pCache && pCache != this) {
    if (pCache->Lock(dwTimeout)) {
      // The registry holds no reference on what it lists.
      const int nID = pCache->Add(this);
      if (nID >= 0) {
        SetGlobalID(nID);
        pCache->AddSize(m_nSize);
      }
      pCache->Unlock();
    } else if (CGLConfig::Get().GetTraceLevel() > 3) {
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("Timeout waiting to register data object %s", m_strText.GetString());
    }
  }
  const int nID = GetGlobalID();
  Unlock();
  return nID;
}

// --- references and owners ---

int CGLData::Attach(CGLData* pOwner) {
  const int nCount = ++m_nRefCount;
  if (pOwner) {
    Lock();
    {
      std::lock_guard guard(OwnerLinks());
      if (!m_pOwners) {
        m_pOwners = new CGLDataArray;
        m_pOwners->UseReference(FALSE);
      }
      m_pOwners->Add(pOwner);
      pOwner->m_arrListedBy.push_back(this);
      ++pOwner->m_nHeldCount;
    }
    Unlock();
  }
  return nCount;
}

int CGLData::AttachIfAlive() {
  int nCount = m_nRefCount.load();
  while (nCount > 0) {
    if (m_nRefCount.compare_exchange_weak(nCount, nCount + 1)) return nCount + 1;
  }
  return 0;
}

int CGLData::Release(CGLData* pOwner) {
  if (pOwner) {
    if (m_nRefCount.load() < 1) return m_nRefCount.load();
    if (m_nOwnerID == pOwner->GetGlobalID() && m_nOwnerStamp == pOwner->m_nCreateStamp) SetOwner(nullptr);
    if (pOwner->GetHeldCount() != 0) Detach(pOwner);
  }
  // Only a live count is lowered: two releases that race on the last
  // reference cannot both reach zero.
  int nCount = m_nRefCount.load();
  do {
    if (nCount < 1) return nCount;
  } while (!m_nRefCount.compare_exchange_weak(nCount, nCount - 1));
  if (nCount - 1 != 0) return nCount - 1;

  // Last reference: leave the registry first, so that nobody finds the
  // object there any more, then look again under the lock whether another
  // thread attached it meanwhile.
  CGLCache* pCache = Registry();
  if (pCache && pCache != this && GetGlobalID() >= 0) pCache->RemoveData(this);
  Lock();
  int nExpected = 0;
  if (!m_nRefCount.compare_exchange_strong(nExpected, -1)) {
    Unlock();
    return nExpected;
  }
  // The lock is given back before the object goes: a mutex is never
  // destroyed while it is held.
  Unlock();
  delete this;
  return 0;
}

int CGLData::Detach(CGLData* pOwner) {
  if (!pOwner) return 0;
  if (m_nOwnerID == pOwner->GetGlobalID() && m_nOwnerStamp == pOwner->m_nCreateStamp) SetOwner(nullptr);
  if (!m_pOwners) return 0;
  Lock();
  int nFound = 0;
  {
    std::lock_guard guard(OwnerLinks());
    const int nIndex = m_pOwners->Search(pOwner);
    if (nIndex >= 0) {
      m_pOwners->SetAt(nIndex, nullptr);
      EraseOne(pOwner->m_arrListedBy, this);
      --pOwner->m_nHeldCount;
      nFound = 1;
    }
  }
  Unlock();
  return nFound;
}

void CGLData::SetOwner(CGLData* pOwner) {
  if (pOwner) {
    m_nOwnerID = pOwner->GetGlobalID();
    m_nOwnerStamp = pOwner->m_nCreateStamp;
  } else {
    m_nOwnerID = -1;
    m_nOwnerStamp = 0;
  }
}

CGLData* CGLData::TakeOwner(int* pnPos) {
  if (!pnPos) {
    CGLCache* pCache = Registry();
    if (m_nOwnerID < 0 || !pCache) return nullptr;
    return pCache->SearchData(m_nOwnerID, m_nOwnerStamp);
  }
  CGLData* pFound = nullptr;
  Lock();
  if (m_pOwners) {
    const int nSize = m_pOwners->GetSize();
    int nPos = *pnPos < 0 ? 0 : *pnPos;
    for (; nPos < nSize && !pFound; nPos++) {
      CGLData* pOwner = m_pOwners->GetAt(nPos);
      if (pOwner && pOwner->AttachIfAlive() > 0) pFound = pOwner;
    }
    *pnPos = nPos;
  }
  Unlock();
  return pFound;
}

CGLData* CGLData::GetOwner(int* pnPos) {
  CGLData* pOwner = TakeOwner(pnPos);
  if (pOwner) pOwner->Release();
  return pOwner;
}

// --- change notices and messages ---

int CGLData::Notify(int nCode, int nMode) {
  Lock();
  int nCount = 0;
  if (m_pOwners) {
    for (int i = 0; i < m_pOwners->GetSize(); i++) {
      if (CGLData* pOwner = m_pOwners->GetAt(i)) {
        pOwner->Refresh(this, nCode, nMode, CRect());
        nCount++;
      }
    }
  }
  Unlock();
  return nCount;
}

int CGLData::ShowMessage(CString strText, int nType) {
  CErHandler::PrintLineEx(__FILE__, __LINE__, "");
  CErHandler::PrintLine("%s\n", strText.GetString());
  return MessageBox(nullptr, strText, nullptr, static_cast<UINT>(nType));
}

// --- locking ---

BOOL CGLData::Unlock() { return ReleaseMutex(m_hMutex); }

BOOL CGLData::Lock(DWORD dwTimeout) {
  const DWORD dwSlice = dwTimeout >= kLockSlice ? kLockSlice : dwTimeout;
  if (m_nLockCount.load() == 0) m_nLockDelay = 0;
  // A free lock costs no waiting time: it is taken without reading the clock.
  const DWORD dwFirst = WaitForSingleObject(m_hMutex, 0);
  if (dwFirst == WAIT_OBJECT_0 || dwFirst == WAIT_ABANDONED_0) {
    ++m_nLockCount;
    return TRUE;
  }
  for (;;) {
    const LockClock pfnClock = ms_pfnLockClock.load();
    const DWORD dwStart = pfnClock ? pfnClock() : timeGetTime();
    const DWORD dwResult = WaitForSingleObject(m_hMutex, dwSlice);
    const DWORD dwElapsed = (pfnClock ? pfnClock() : timeGetTime()) - dwStart;
    m_nLockDelay += dwElapsed;
    const BOOL bLocked = dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED_0;
    if (bLocked || dwSlice < kLockSlice || dwResult == WAIT_FAILED) {
      ++m_nLockCount;
      return bLocked;
    }
    SliceTimedOut(dwTimeout, dwElapsed);
  }
}

// A full slice went by without the lock: log it and, once the object has
// waited too long in all, ask the user whether to go on waiting.
void CGLData::SliceTimedOut(DWORD dwTimeout, DWORD dwElapsed) {
  LogSliceTimeout(dwTimeout, dwElapsed);
  const LONGLONG nDelay = m_nLockDelay.load();
  if (nDelay <= kDeadlockDelay) return;

  CErHandler::PrintCallStack(nullptr);
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("CGLData::WriteLock delay is over %dms. Will now throw an exception ... \r\n",
                        static_cast<int>(nDelay));
  CErHandler::GetStream().Flush();
  if (IsDebuggerPresent()) {
    raise(SIGTRAP);
    return;
  }

  CString strText;
  strText.Format(
      "Potential deadlock of %d seconds detected !\r\n\r\nPress OK to continue at own risk or\r\nPress CANCEL to "
      "termiante application",
      static_cast<int>(nDelay / 1000));
  const int nAnswer =
      MessageBox(nullptr, strText, nullptr, MB_RETRYCANCEL | MB_ICONSTOP | MB_DEFBUTTON2 | MB_SYSTEMMODAL);
  if (nAnswer != IDCANCEL) return;

  // Cancel raises the lock exception through the crash filter: the report is
  // written, and the filter decides whether waiting goes on or the exception
  // reaches the caller.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kLockExceptionCode;
  CONTEXT context{};
  RtlCaptureContext(&context);
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
  record.NumberParameters = 1;
  record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(kLockExceptionText);
  EXCEPTION_POINTERS pointers{&record, &context};
  if (CErHandler::UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_SEARCH) throw kLockExceptionText;
}

void CGLData::LogSliceTimeout(DWORD dwTimeout, DWORD dwElapsed) {
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("!!! CGLData::WriteLock(%s) timeout after %dms on object (*0x%llx)\"%s\" \r\n",
                        dwTimeout == INFINITE ? "INFINITE" : "1000", static_cast<int>(dwElapsed),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), m_strText.GetString());
}
