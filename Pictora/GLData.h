// CGLData: the root of every object the engine shares between threads.
//
// A data object carries a kind code, a name, an optional data block and the
// way it was allocated, its index in the process-wide data registry, an
// interlocked reference count with a list of owners, its own recursive mutex
// with a deadlock watch, and time stamps. Changes travel upward: Notify calls
// Refresh on every owner.
//
// Ownership: a new object has reference count 0; whoever keeps a pointer
// calls Attach and later Release, and the Release that brings the count to 0
// deletes the object. Functions named Take... answer an object with a
// reference the caller releases; Get... answer a borrowed pointer. Owner
// lists hold no references, so an object leaves every owner list that names
// it before it is destroyed, and its own owners stop counting it.
//
// Locking: Lock waits in slices of at most 1000 ms. A time-out below 1000 ms
// can fail; any longer one waits until it succeeds. Once the object has
// waited more than 10000 ms over its whole life, each further full slice
// raises the deadlock box (Retry / Cancel).
#pragma once

#include "GLVector.h"
#include "base/Geometry.h"
#include "base/Object.h"
#include "base/String.h"

#include <atomic>
#include <vector>

class CGLDataArray;
class CTokenInfo;
template <class TYPE>
class TGLArray;

class AFX_EXT_CLASS CGLData : public CObject {
  DECLARE_DYNAMIC(CGLData)

 public:
  explicit CGLData(int nType = -1);
  ~CGLData() override;
  CGLData(const CGLData&) = delete;
  CGLData& operator=(const CGLData&) = delete;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Index of owner in the owner list, -1 when absent or without a list.
  virtual int Search(CGLData* pOwner);
  virtual int SetType(int nType);
  virtual int SetFlag(int nFlag);
  virtual int GetType();
  virtual int GetFlag();
  // Drops a data block of allocation kind 1 that is not in use once it has
  // a swapped copy; 1 when dropped. Never waits for the lock.
  virtual int Swap();
  virtual int Load();
  virtual int Save();
  // Nonzero when the mutex was obtained.
  virtual BOOL Lock(DWORD dwTimeout = INFINITE);
  virtual BOOL Unlock();
  virtual int HoldData();
  virtual int FreeData();
  // Stores the enabled flag; answers the previous one.
  virtual BOOL Enable(BOOL bEnable = TRUE);
  virtual int SetSize(int nSize);
  virtual int GetSize();
  // The data block (may be null); sets the access stamp.
  virtual void* GetData();
  virtual int Create(int nType, int nSize, void* pData);
  virtual void Touch();
  virtual int Fetch(int nFirst, int nCount);
  // Every owner receives Refresh(this, code, mode, empty rectangle).
  virtual int Notify(int nCode, int nMode);
  virtual int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect);
  virtual int Attach(CGLData* pOwner = nullptr);
  virtual int Detach(CGLData* pOwner);
  virtual int Release(CGLData* pOwner = nullptr);
  virtual int ShowMessage(CString strText, int nType);
  virtual void SetText(const char* pszText);
  virtual TGLArray<CTokenInfo>* GetTokenInfo();

  // --- registry ---

  // Enters the object into the data registry (when it has none yet);
  // answers the global identifier, negative when it is not registered.
  int Register(DWORD dwTimeout = INFINITE);
  int GetGlobalID() const { return m_nGlobalID.load(); }
  // Used by the registry only.
  void SetGlobalID(int nID) { m_nGlobalID.store(nID); }

  // --- data block ---

  // Frees an existing block as its allocation kind says (0 delete, 1 free,
  // other kinds not at all), optionally touches, then stores the new block
  // and kind; the size only changes with a non-null block.
  void SetData(void* pData, UINT nSize, int nMemInfo, BOOL bTouch);
  void* GetDataPtr() const { return m_pData; }
  int GetMemInfo() const { return m_nMemInfo; }
  int GetDataSize() const { return m_nSize; }
  int IsUsed() const { return m_nUseCount.load(); }
  int GetSwapOffs() const { return m_nSwapOffs; }
  void SetSwapOffs(int nOffs) { m_nSwapOffs = nOffs; }

  // --- references and owners ---

  int GetRefCount() const { return m_nRefCount.load(); }
  int GetHeldCount() const { return m_nHeldCount.load(); }
  // Attaches only while the object is alive (count above 0); answers the new
  // count, or 0 when the object was no longer alive and nothing changed.
  int AttachIfAlive();
  void SetOwner(CGLData* pOwner);
  int GetOwnerID() const { return m_nOwnerID; }
  LONGLONG GetOwnerStamp() const { return m_nOwnerStamp; }
  // Null position: the primary owner, found again through the registry.
  // Otherwise the next live owner in the owner list from *pnPos; either way
  // with a reference for the caller.
  CGLData* TakeOwner(int* pnPos = nullptr);
  CGLData* GetOwner(int* pnPos = nullptr);
  CGLDataArray* GetOwners() const { return m_pOwners; }
  int GetParentID() const { return m_nParentID; }
  void SetParentID(int nID) { m_nParentID = nID; }

  // --- change notices ---

  void SetNotifyMode(int nBits) { m_nNotifyMode.fetch_or(nBits); }
  int GetNotifyMode() const { return m_nNotifyMode.load(); }

  // --- plain fields ---

  BOOL IsEnabled() const { return m_bEnabled; }
  const CString& GetText() const { return m_strText; }
  const CString& GetCallStack() const { return m_strCallStack; }
  double GetNumber() const { return m_dNumber; }
  void SetNumber(double dNumber) { m_dNumber = dNumber; }
  CGLVector& GetOrigin() { return m_vOrigin; }
  void SetOrigin(const CGLVector& v) { m_vOrigin = v; }
  DWORD GetTimeout() const { return m_dwTimeout; }
  void SetTimeout(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }
  LONGLONG GetLockDelay() const { return m_nLockDelay.load(); }
  LONGLONG GetLockCount() const { return m_nLockCount.load(); }
  LONGLONG GetCreateTimeStamp() const { return m_nCreateStamp; }
  LONGLONG GetAccessTimeStamp() const { return m_nAccessStamp.load(); }
  LONGLONG GetModifyTimeStamp() const { return m_nModifyStamp.load(); }

  // A fresh 64-bit stamp: the processor's time-stamp counter, never the same
  // value twice in a process.
  static LONGLONG NewTimeStamp();

  // The millisecond clock that measures lock waits (the multimedia timer by
  // default). Answers the clock replaced; null puts the default back.
  using LockClock = DWORD (*)();
  static LockClock SetLockClock(LockClock pfnClock);

 private:
  void SliceTimedOut(DWORD dwTimeout, DWORD dwElapsed);
  void LogSliceTimeout(DWORD dwTimeout, DWORD dwElapsed);
  // Takes the object out of every owner list that names it and out of the
  // bookkeeping of its own owners (destructor).
  void LeaveOwnerLists();

  // The objects whose owner lists name this one, once per entry; guarded,
  // with every change of an owner list, by one process-wide lock.
  std::vector<CGLData*> m_arrListedBy;

  CGLDataArray* m_pOwners = nullptr;
  void* m_pData = nullptr;
  std::atomic<int> m_nRefCount{0};
  std::atomic<int> m_nUseCount{0};
  std::atomic<int> m_nHeldCount{0};
  std::atomic<int> m_nGlobalID{-2};
  int m_nParentID = 0;
  int m_nOwnerID = -1;
  int m_nMemInfo = 4;
  int m_nType;
  int m_nSize = 0;
  int m_nFlag = 0;
  int m_nSwapOffs = 0;
  CGLVector m_vOrigin;
  std::atomic<LONGLONG> m_nLockDelay{0};
  std::atomic<LONGLONG> m_nLockCount{0};
  // Read by the drawing threads without the lock.
  std::atomic<BOOL> m_bEnabled{TRUE};
  CString m_strText = "Data";
  CString m_strCallStack;
  double m_dNumber = 0.0;
  HANDLE m_hMutex;
  LONGLONG m_nOwnerStamp = 0;
  LONGLONG m_nCreateStamp;
  std::atomic<LONGLONG> m_nAccessStamp;
  std::atomic<LONGLONG> m_nModifyStamp;
  std::atomic<int> m_nNotifyMode{0x8000000};
  DWORD m_dwTimeout = INFINITE;

  static std::atomic<LockClock> ms_pfnLockClock;
};

// Holds a data object's data (HoldData) for the life of the guard and frees
// it (FreeData) on every way out; a null object is not held.
class CGLHold {
 public:
  explicit CGLHold(CGLData* pData) : m_pData(pData) {
    if (m_pData) m_pData->HoldData();
  }
  ~CGLHold() {
    if (m_pData) m_pData->FreeData();
  }
  CGLHold(const CGLHold&) = delete;
  CGLHold& operator=(const CGLHold&) = delete;

 private:
  CGLData* m_pData;
};
