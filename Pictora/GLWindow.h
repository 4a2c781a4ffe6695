// CGLWindow: the engine's window, a child window that shows one top region
// and the regions below it.
//
// It keeps the draw queue of regions waiting to be redrawn and may own a
// drawing thread ("Image processing pipeline") that empties it: anything
// that changes what a region shows queues the region and calls Refresh,
// which wakes the thread. The window maps screen rectangles to a global
// rectangle of 0 to 1,000,000 units on each axis (resolution-independent
// layouts), knows its monitor and spans monitors (Expand). Frames and panels
// derive from it; a panel creates the drawing thread, a frame has none.
//
// A window held by an owning list (a frame's panel list, the frame list) is
// marked owned: a close message terminates and destroys it and the list
// deletes the object. A window nobody holds deletes itself on close.
#pragma once

#include "GLProcess.h"
#include "GLRegionArray.h"

#include "framework/Wnd.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class CGLBuffer;
class CGLData;
class CGLIcon;
class CGLMonitor;
class CGLRegion;
class CGLSeries;
class CGLToolBar;
class CGLToolKit;
class CGLWindow;

// Sent to an engine window from any thread: runs its top region's Timer on
// the window's own thread (wParam and lParam are Timer's two values).
#define WM_GLSYNCTIMER (WM_USER + 23)

// The drawing thread of a window: its body is the window's Process.
class AFX_EXT_CLASS CGLDrawProcess : public CGLProcess {
 public:
  explicit CGLDrawProcess(CGLWindow* pWindow) : m_pWindow(pWindow) {}
  ~CGLDrawProcess() override;
  int Process() override;

 private:
  CGLWindow* m_pWindow;
};

class AFX_EXT_CLASS CGLWindow : public CWnd {
  DECLARE_DYNAMIC(CGLWindow)

 public:
  static constexpr int GLOBAL_UNITS = 1000000;

  explicit CGLWindow(CGLWindow* pParent = nullptr, int nValue = 0);
  ~CGLWindow() override;

  // --- virtual operations (their order is fixed for derived libraries) ---

  virtual void SetGlbRect(CRect rect);
  virtual CRect GetGlbRect();
  virtual int SetMonitor(CGLMonitor* pMonitor);
  virtual CGLMonitor* GetMonitor();
  virtual int SetMonitorIndex(int nIndex);
  virtual int GetMonitorIndex();
  virtual void SetText(const char* pszText);
  virtual BOOL IsEnabled();
  virtual BOOL Enable(BOOL bEnable);
  // Screen rectangle to global units of the client rectangle (clipped to
  // the monitor when one is given); empty when the client rectangle is.
  virtual void ScrToGlb(CRect& rect, CGLMonitor* pMonitor);
  virtual void GlbToScr(CRect& rect, CGLMonitor* pMonitor);
  virtual CGLRegion* GetRegion(int nIndex);
  virtual CGLRegion* GetRegion(CPoint point);
  virtual void SetRegion(CGLRegion* pRegion);
  virtual CGLSeries* GetSeries(CGLSeries* pSeries);
  virtual CGLSeries* GetSeries(int nIndex);
  virtual CGLSeries* GetSeries(CPoint point);
  // Empties and disables the queue, detaches the region, stops the thread.
  virtual void Terminate();
  virtual void DrawFrame(CDC* pDC, BOOL bClientDC);
  virtual void Draw(CDC* pDC, CRect rect);
  virtual void Clear(CDC* pDC, CRect rect);
  // Wakes the drawing thread; 0 without one.
  virtual int Refresh();
  virtual void Reset();
  virtual void Hide();
  virtual BOOL IsHidden();
  virtual void Resize(int cx, int cy);
  virtual void SetSize(int cx, int cy);
  virtual void SetPos(int x, int y, int cx, int cy, UINT nFlags);
  virtual BOOL Create(CWnd* pParent, CRect rect);
  virtual void CenterCursor();
  virtual int ProcessData(int& nCommand, CGLRegion* pRegion, CPoint& point, double dx, double dy, UINT nFlags);
  virtual int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags);
  virtual int Execute(int nCommand, int nValue, CPoint point, UINT nFlags);
  virtual int SelectToolKit(int& nCommand, CPoint point, UINT& nFlags);
  virtual int InvokeToolKit(int& nCommand, CGLIcon* pIcon);
  virtual int IsToolActive(int nCommand);
  virtual void CaptureCursor(CPoint point, UINT nFlags);
  virtual int ReleaseCursor(CPoint& point, UINT nFlags, BOOL bRelease);
  virtual int SetProcessMode(int nMode);
  virtual int Activate(int nCommand, int nValue, CPoint point, UINT nFlags);
  // The monitors spanned across (cx) and down (cy); rect becomes their union.
  virtual CSize Expand(UINT nDirections, CRect limit, CRect* pRect);
  // The drawing thread's body.
  virtual int Process();
  // Posts WM_GLSYNCTIMER (any thread).
  virtual BOOL Timer(int a, int b);
  virtual CSize GetBorderSize();
  virtual void MouseClick(CPoint point, UINT nFlags);
  virtual void DoubleClick(CPoint point, UINT nFlags);
  virtual int SetScale(double dScale);
  virtual CGLRegion* Drag(CGLIcon* pIcon, CGLRegion* pRegion);
  virtual void RecalcLayout(CGLWindow* pChild, CRect rect);
  virtual void ResetAlternateCaption();
  virtual void AddAlternateCaption(const char* pszCaption);
  virtual const char* GetAlternateCaption(int nIndex);

  using CWnd::Create;

  // --- plain operations ---

  CString GetText();
  double GetNumber() const { return m_dNumber; }
  void SetNumber(double dNumber) { m_dNumber = dNumber; }
  CGLWindow* GetWindowOwner() const { return m_pOwner; }
  CGLWindow* GetWindowParent() const { return m_pParent; }
  void SetWindowParent(CGLWindow* pParent) { m_pParent = pParent; }
  int GetDragMode() const { return m_nDragMode; }
  void SetDragMode(int nMode) { m_nDragMode = nMode; }
  int GetIndex() const { return m_nIndex; }
  int GetProcessFlag() const { return m_nProcessFlag; }
  void SetProcessFlag(int nFlag) { m_nProcessFlag = nFlag; }
  int GetProcessMode() const { return m_nProcessMode; }
  void SetFrameMode(int nMode) { m_nFrameMode = nMode; }
  int GetFrameMode() const { return m_nFrameMode; }
  UINT GetKeyFlag() const { return m_nKeyFlag; }
  void SetKeyFlag(UINT nFlag);
  int GetRegionFlag() const { return m_nRegionFlag; }
  void SetRegionFlag(int nFlag) { m_nRegionFlag = nFlag; }
  void ChangeRegionFlag(int nClear, int nSet) { m_nRegionFlag = (m_nRegionFlag & ~nClear) | nSet; }
  HCURSOR SetCursor(HCURSOR hCursor);
  CGLRegion* GetRegion() const { return m_pRegion; }
  CGLRegionArray* GetDrawQueue() { return &m_queue; }
  CGLData* GetInfoPtr() const { return m_pInfo; }
  void SetInfoPtr(CGLData* pInfo);
  CGLProcess* GetProcess() const { return m_pProcess; }
  // A window out of sight gives its drawing thread up, without waiting for
  // it: the thread is told to stop and ends once it is done with what it
  // draws. The process object stays, so other threads may go on waking it
  // and queueing work. Restoring keeps a thread that has not left yet (it
  // draws on) and otherwise starts a new one, which draws what was queued
  // meanwhile. Both run on the window's own thread; the thread's decision to
  // leave and a restore are taken under the process's lock, so a restore
  // never finds a thread that has been told to go on but leaves anyway.
  void ReleaseDrawThread();
  void RestoreDrawThread();
  BOOL IsDrawThreadReleased() const { return m_bThreadReleased.load(); }

  // The draw queue.
  BOOL Lock(DWORD dwTimeout = INFINITE) { return m_queue.Lock(dwTimeout); }
  BOOL Unlock() { return m_queue.Unlock(); }
  BOOL EnableDrawQueue(BOOL bEnable) { return m_queue.Enable(bEnable); }
  void WaitDrawQueue();
  // Returns holding the queue's lock once the drawing thread has emptied
  // the queue (at once without a drawing thread); the caller unlocks.
  void LockDrawQueue();

  // Other threads reach the window through its regions only while its gate
  // is open: Terminate closes it (waiting for those inside), so that a
  // thread that queues a region never touches a window being destroyed.
  struct Gate {
    std::shared_mutex lock;
    bool bOpen = true;
  };
  std::shared_ptr<Gate> GetGate() const { return m_pGate; }

  // Set by a list that owns the window and deletes it.
  void SetOwned(BOOL bOwned) { m_bOwned = bOwned; }
  BOOL IsOwned() const { return m_bOwned; }

  // Every monitor that the client rectangle rect meets clears its part
  // (pBitmap null) or draws it from pBitmap, whose pixel (0, 0) lies at the
  // corner of rectOut.
  void DrawOnMonitors(CDC* pDC, CRect rect, CGLBuffer* pBitmap, CRect rectOut, CGLBuffer* pTable, int nMode,
                      int* pAbort);

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnNcPaint() override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnLButtonDblClk(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonUp(UINT nFlags, CPoint point) override;
  void OnRButtonDblClk(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
  void OnDestroy() override;
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnClose() override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  void OnPaletteChanged(CWnd* pFocusWnd) override;
  void OnPaletteIsChanging(CWnd* pRealizeWnd) override;
  BOOL OnQueryNewPalette() override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) override;
  void OnCaptureChanged(CWnd* pWnd) override;
  void OnWindowPosChanging(WINDOWPOS* lpwndpos) override;
  LRESULT OnSyncTimer(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  // The tool kit that serves the window in the mode (0: the current tool).
  CGLToolKit* ServingKit(int nMode);
  // Less time since the last click than the double-click time.
  bool WithinDoubleClickTime() const;
  // The right button's press (also Alt without a capture).
  void RightButtonDown(UINT nFlags, CPoint point);
  // The drawing thread's last look at its stop flag, under the process's
  // lock: true when it leaves (and says so).
  bool Leaving(CGLProcess* pProcess);

  CString m_strText;
  double m_dNumber = 0.0;
  CGLWindow* m_pOwner;
  CGLWindow* m_pParent;
  CPoint m_ptCapture;
  CPoint m_ptButtonDown;
  UINT m_nCaptureFlags = 0;
  BOOL m_bEnabled = FALSE;
  int m_nDragMode = 0;
  int m_nIndex;
  CGLProcess* m_pProcess = nullptr;
  // Set while the drawing thread is given up (ReleaseDrawThread).
  std::atomic<bool> m_bThreadReleased{false};
  // Set by the drawing thread, under the process's lock, once it has seen
  // its stop flag and leaves.
  std::atomic<bool> m_bThreadLeaving{false};
  int m_nProcessFlag = 0;
  int m_nProcessMode = 0;
  int m_nFrameMode = 0;
  double m_dLastClick = 0.0;
  double m_dLastWheel = 0.0;
  UINT m_nKeyFlag = 0;
  int m_nRegionFlag = 0;
  HCURSOR m_hCursor = nullptr;
  CGLRegion* m_pRegion = nullptr;
  CGLRegionArray m_queue;
  CRect m_rectClient;
  int m_nMonitorIndex = -1;
  CRect m_rectGlb;
  CGLData* m_pInfo = nullptr;
  std::vector<std::string> m_arrCaptions;
  BOOL m_bOwned = FALSE;
  std::shared_ptr<Gate> m_pGate = std::make_shared<Gate>();
};
