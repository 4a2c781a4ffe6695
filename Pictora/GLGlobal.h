// CGLGlobal: the engine's one process-wide object.
//
// It is the only way by which engine code on any thread reaches the
// application's main window and status bar. It owns the monitors and the
// image loaders the application hands to it, the system timer, the data
// registry and the list of region links; it keeps the windows that accept
// dragged regions, the active region and the print dialog that also accepts
// drops. Init, Start and Close start and stop the engine's threads; load,
// save and login requests go to the first loader that takes them.
//
// The monitor, loader and drop-target lists are changed only by the main
// thread at start and exit and are read without a lock.
#pragma once

#include "GLArray.h"
#include "GLDataArray.h"

#include "base/Base.h"

#include <atomic>
#include <mutex>
#include <vector>

class CGLCache;
class CGLLoader;
class CGLMonitor;
class CGLRegion;
class CGLSeries;
class CGLSync;
class CGLTimer;
class CGLProcess;
class CWinApp;
class CWnd;
class CDC;

// Sent to the main window to collect the frames its current patient shows
// (lParam: an empty CPtrArray of CWnd pointers to fill).
#define WM_GETDROPTARGETS (WM_USER + 27)
// Posted to the main window with a status text (wParam the pane, lParam a
// malloc'ed copy or null that the receiver frees).
#define WM_STATUSBARTEXT (WM_USER + 35)

class AFX_EXT_CLASS CGLGlobal {
 public:
  CGLGlobal();
  CGLGlobal(const CGLGlobal&) = delete;
  CGLGlobal& operator=(const CGLGlobal&) = delete;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Runs Close.
  virtual ~CGLGlobal();
  // The first loader whose TestName accepts the file queues it; 0 when none does.
  virtual int LoadFile(CGLDataArray* pTarget, const char* pszFile, int nID, int nNotify);
  virtual int LoadSeries(const char* pszName, int nFirst, int nSecond, void* pData);
  // The first loader's answer; 0 without a loader.
  virtual int SaveSeries(CGLSeries* pSeries, int nMode);
  // Asks the loaders in order until one refuses; 1 when none refused.
  virtual int Login(const char* pszUser);
  // Starts the system timer thread (33 ms) and retires the swap machinery.
  virtual int Start();

  static CGLGlobal* Get();
  // True once the engine is closed at exit (static objects of other
  // libraries and threads still running may let go of data after it).
  static bool IsGone();

  // --- main window and status bar (any thread) ---

  static HWND GetMainHWND();
  static LRESULT SendMessageMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam);
  static BOOL PostMessageMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam);
  // On the main thread the pane's text is set; elsewhere a copy is posted.
  static int SetStatusBarText(int nPane, const char* pszText);
  static int PostStatusBarText(int nPane, const char* pszText);
  // Frees the texts of status-bar posts still queued for this thread (a
  // main window destroyed before it handled them); answers how many. Called
  // once nothing posts any more.
  static int FreeUndeliveredStatusTexts();
  static DWORD GetMainThreadID();

  static CWinApp* ms_pApp;
  static CWnd* ms_pwndStatusBar;
  static BOOL ms_bIsStatusBarVisible;

  // --- engine life ---

  // Creates the data registry and the system timer, raises the priorities.
  int Init();
  // Stops the timer and the loaders, deletes monitors and loaders, releases
  // the registry. Safe to call again.
  void Close();
  int SetTimerRate(int nRate);
  // The list owns the loader from here on; answers its index.
  int AddLoader(CGLLoader* pLoader);
  // Creates and lists the monitor (the list owns it); 0 for null.
  int AddMonitor(CGLMonitor* pMonitor);

  // --- loader routing ---

  int HasUserThisRole(CString strRole);
  CGLLoader* GetLoader(CString strName);

  // --- monitors (their global rectangle) ---

  CGLMonitor* GetMonitor(int nIndex);
  CGLMonitor* GetMonitor(CPoint point);
  // Continues a search after nIndex (start with -1) for the next monitor
  // whose rectangle touches rect; 1 when found (nIndex and pMonitor set).
  int GetMonitor(CRect rect, int& nIndex, CGLMonitor*& pMonitor);
  int GetMonitor(CWnd* pWnd, int& nIndex, CGLMonitor*& pMonitor);
  // The monitor with the largest overlap (the first of equal ones).
  CGLMonitor* GetMonitor(CRect rect);
  CGLMonitor* GetMonitor(CWnd* pWnd);
  CGLMonitor* GetMonitor(CDC* pDC);
  CGLMonitorArray* GetMonitors() { return &m_arrMonitors; }
  CGLLoaderArray* GetLoaders() { return &m_arrLoaders; }
  CGLLinkArray* GetLinks() { return &m_arrLinks; }
  CGLCache* GetCache() { return m_pCache.load(); }

  // --- drop targets and the active region ---

  CGLRegion* GetActiveRegion() { return m_pActiveRegion; }
  void RegisterDropTarget(CWnd* pWnd);
  void RemoveDropTarget(CWnd* pWnd);
  // The window that takes a drop at point ((0, 0) means the cursor position).
  CWnd* GetDropTarget(CPoint point);
  int IsRegionActive(CGLRegion* pRegion);
  void ActivateRegion(CGLRegion* pRegion);
  CWnd* GetPrintCustomDlg() { return m_pPrintCustomDlg; }
  void SetPrintCustomDlg(CWnd* pWnd) { m_pPrintCustomDlg = pWnd; }
  int GetCustomPrint() { return m_nCustomPrint; }
  void SetCustomPrint(int nCustomPrint) { m_nCustomPrint = nCustomPrint; }

  CStringArray* GetAllSystemModalities() { return &m_arrModalities; }
  CStringArray* GetAllSystemProcedureTypes() { return &m_arrProcedureTypes; }
  CStringArray* GetAllSystemProcedureTypeCodes() { return &m_arrProcedureTypeCodes; }

  // --- registry access ---

  // When the object is registered it is attached for the caller and 1 is
  // answered; 0 otherwise (also for null).
  int Search(CGLData* pData);
  // The registered object with that identifier and creation stamp (any
  // stamp when 0), attached; null otherwise.
  CGLData* Search(int nID, LONGLONG nStamp);
  // Called by the data object's destructor.
  void RemoveData(CGLData* pData);
  // Called by the synchroniser's constructor and destructor; -1 without a timer.
  int AddSync(CGLSync* pSync);
  void RemoveSync(CGLSync* pSync);

 private:
  int IsCacheIndexValid(int nIndex);
  int AddProcess(CGLProcess*) { return 0; }
  void RemoveProcess(CGLProcess*) {}

  CGLMonitorArray m_arrMonitors;
  CGLLoaderArray m_arrLoaders;
  std::atomic<CGLTimer*> m_pTimer{nullptr};
  std::vector<CWnd*> m_arrDropTargets;
  CGLLinkArray m_arrLinks;
  std::atomic<CGLCache*> m_pCache{nullptr};
  // Cleared by whichever thread lets go of the region last, under
  // m_activeLock; a thread that touches the active region takes a reference
  // under that lock first (or leaves a region already on its way out).
  std::atomic<CGLRegion*> m_pActiveRegion{nullptr};
  std::mutex m_activeLock;
  // The active region with a reference for the caller; null when there is
  // none or it is being destroyed.
  CGLRegion* TakeActiveRegion();
  CWnd* m_pPrintCustomDlg = nullptr;
  int m_nCustomPrint = 0;
  CStringArray m_arrModalities;
  CStringArray m_arrProcedureTypes;
  CStringArray m_arrProcedureTypeCodes;
};
