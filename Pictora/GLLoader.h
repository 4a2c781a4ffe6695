// CGLLoader: a worker thread ("Image Loader. ") with a first-in first-out
// queue of requests (CGLLoadItem). The image-loader plug-in derives its
// loader from this class and overrides the hooks it serves; the engine
// routes every load, save, login and role question to it (CGLGlobal).
//
// The thread starts once the loader is complete: when the registry takes
// the loader over (CGLGlobal::AddLoader) or with the first queued request,
// never from the constructor, whose derived part would not exist yet. An
// owner stops it (Terminate) before deleting the loader; CGLGlobal::Close
// does so.
//
// The queue is changed by any thread under the process lock; a request's
// Process runs without it, so Close, Attach and Execute never wait for a
// long load.
#pragma once

#include "GLProcess.h"

#include "base/Base.h"

#include <atomic>
#include <deque>

class CGLDataArray;
class CGLLoadItem;
class CGLSeries;

class AFX_EXT_CLASS CGLLoader : public CGLProcess {
 public:
  explicit CGLLoader(const char* pszPath = nullptr);
  // Logs, stops the thread and marks what is left skipped.
  ~CGLLoader() override;

  int Process() override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Runs first on the loader thread; the base answers 0.
  virtual int Init();
  // Marks queued requests of that identifier (every one for -1) skipped.
  virtual int Close(int nID);
  // Runs on the loader thread each time the queue was drained.
  virtual void Idle();
  virtual void SetPath(const char* pszPath);
  virtual void SetTimeout(int nTimeout);
  // Nonzero when this loader handles the name; the base takes none.
  virtual int TestName(const char* pszName);
  // Queues the request at the end (bAppend) or the front and wakes the
  // thread; 0 for null.
  virtual int Attach(CGLLoadItem* pItem, BOOL bAppend);
  // Queues the request and waits for it up to dwTimeout; nonzero when it
  // was done in time (also for a request that deleted itself).
  virtual int Execute(CGLLoadItem* pItem, BOOL bAppend, DWORD dwTimeout);
  virtual int Load(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify);
  virtual int LoadImageA(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify);
  virtual int LoadSeries(const char* pszName, int nFirst, int nSecond, void* pData);
  virtual int SaveSeries(CGLSeries* pSeries, int nMode);
  virtual int Login(const char* pszUser);
  virtual int HasUserThisRole(CString strRole);
  virtual int GetUserId();

  using CGLProcess::Attach;

  // Starts the thread when it never ran.
  void StartThread();
  const CString& GetPath() const { return m_strPath; }
  int GetTimeout() const { return m_nWait; }
  int GetQueueSize();

 private:
  // The pause (ms) between an emptied queue and Idle.
  static constexpr DWORD kIdlePause = 100;

  CGLLoadItem* TakeFirst();
  // Runs the queued requests until the queue is empty or the thread stops.
  void RunQueue();
  // Hands every request left to its Process, which skips the work (a
  // self-deleting request then frees itself).
  void DrainSkipped();

  std::atomic<int> m_nWait{200};
  CString m_strPath;
  std::deque<CGLLoadItem*> m_queue;
  bool m_bThreadStarted = false;
};
