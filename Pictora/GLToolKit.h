// CGLToolKit: the base of every interactive tool (zoom, window and level,
// magnifier, paging, ...). A tool is a window of its own bound to at most
// one image cell (CGLToken) at a time. While the user drags on it the tool
// captures the mouse and hands every movement to the derived tool as a
// relative step (ProcessData), which changes the bound cell.
//
// The base keeps the binding to the cell, the capture and cursor state, the
// click and double-click decision, a re-entrant mutex, a 100 ms timer and the
// notifications to the window that owns the tool. Most virtual operations are
// hooks that answer neutrally.
//
// The process mode is shared between the tool, its caller and the cell: its
// high 16 bits are the command code the cell receives (SetCommand), its low
// 8 bits the function a derived tool runs within that command.
#pragma once

#include "GLVector.h"

#include "framework/Wnd.h"

class CDC;
class CGLBuffer;
class CGLData;
class CGLFrame;
class CGLPanel;
class CGLRegion;
class CGLSeries;
class CGLToken;

// Notifications to the owner window (wParam and lParam 0).
constexpr UINT WM_TOOLKIT_CAPTURE = WM_USER + 19;
constexpr UINT WM_TOOLKIT_RELEASE = WM_USER + 20;
constexpr UINT WM_TOOLKIT_REFRESH = WM_USER + 21;
constexpr UINT WM_TOOLKIT_RESET = WM_USER + 22;

class AFX_EXT_CLASS CGLToolKit : public CWnd {
  DECLARE_DYNAMIC(CGLToolKit)

 public:
  CGLToolKit();
  // Ends a running capture, unbinds the cell, kills the timer.
  ~CGLToolKit() override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Binds the tool to token (null: unbinds the cell bound before); the
  // tool's own process mode wins over the caller's.
  virtual void Attach(int& nMode, CGLToken* pToken);
  // Unbinds the tool; mode becomes 0.
  virtual void Release(int& nMode, CGLToken* pToken);
  virtual BOOL Create(CWnd* pParent, CRect rect);
  virtual void Draw(CDC* pDC);
  // Marks the tool's picture stale; the timer refreshes it.
  virtual void Redraw();
  // Repaints the tool window and tells the owner.
  virtual void Refresh();
  // Tells the owner.
  virtual void Reset();
  virtual int SetValue(CGLVector value, int nIndex, CGLToken* pToken);
  virtual int GetValue(CGLVector& value, int nIndex, CGLToken* pToken);
  virtual CGLPanel* GetPanel(CGLToken* pToken);
  virtual CGLFrame* GetFrame(CGLToken* pToken);
  virtual CGLToken* GetToken(CGLToken* pToken);
  virtual CGLSeries* GetSeries(CGLToken* pToken);
  virtual CGLToken* TakeToken(CGLToken* pToken);
  virtual CGLSeries* TakeSeries(CGLToken* pToken);
  virtual int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags);
  virtual void Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption);
  virtual void CaptureToken(CGLRegion* pRegion, CPoint point);
  virtual int CaptureCursor(CPoint point, UINT nFlags);
  virtual void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture);
  virtual void SetToolCursor(CPoint point, UINT nFlags);
  virtual int SetItem(CPoint point, UINT nFlags);
  virtual int GetItem(CPoint point, UINT nFlags);
  virtual int SelectItem(CPoint point, UINT nFlags);
  virtual CGLBuffer* GetBuffer(int nIndex);
  virtual void SetBuffer(CGLBuffer* pBuffer);
  virtual int Execute(int nCommand, int nArgument);
  virtual CString GetInfo(int nIndex);
  virtual void DoubleClick(CPoint point, UINT nFlags);
  virtual void ButtonClick(CPoint point, UINT nFlags);
  virtual int MouseWheel(UINT nFlags, short zDelta, CPoint point);
  virtual CString GetText(CGLData* pData);
  virtual void PressKey(UINT nKey, UINT nRepeat, UINT nFlags);
  virtual void PressExtKey(UINT nKey, UINT nRepeat, UINT nFlags);
  virtual int SelectObject(CPoint point);
  virtual void UnselectAnnotations(CGLToken* pToken);
  using CWnd::Create;

  // --- plain operations ---

  int IsValid() const { return m_bValid; }
  int IsChanged() const { return m_bChanged; }
  void SetChanged() { m_bChanged = 1; }
  void SetProcessMode(int nMode) { m_nProcessMode = nMode; }
  int GetProcessMode() const { return m_nProcessMode; }
  void SelectTool(int nCode) { m_nProcessMode = int((UINT(m_nProcessMode) & 0xFFFFu) | (UINT(nCode) & 0xFFFF0000u)); }
  void SelectFunc(int nFunc) { m_nProcessMode = int((UINT(m_nProcessMode) & ~0xFFu) | (UINT(nFunc) & 0xFFu)); }
  void SetCursorRet(CPoint point) { m_ptCursorRet = point; }
  // Waits for the tool's mutex up to the time-out (the result is not given).
  void Lock(unsigned long dwTimeout);
  void Unlock();
  // The bound cell (borrowed), null when unbound.
  CGLToken* GetBoundToken() const { return m_pToken; }
  // The cell side of SetToolKit: a cell that takes another tool clears the
  // previous tool's cell pointer through this.
  void ClearToken() { m_pToken = nullptr; }
  CWnd* GetOwnerWnd() const { return m_pOwner; }

 protected:
  int m_bCapture = 0;
  UINT m_nCaptureFlags = 0;
  HCURSOR m_hToolCursor = nullptr;
  CPoint m_ptAnchor{0, 0};
  CPoint m_ptCursorRet{0, 0};
  int m_nCommand = 0x1100000;
  CWnd* m_pOwner = nullptr;
  double m_dLastClick = 0.0;
  int m_bNewCapture = 0;
  int m_bChanged = 0;
  int m_bValid = 0;
  int m_nSavedDrawMode = 0;
  int m_nSavedMode = 0;
  int m_nCaptureCount = 0;
  int m_bMoved = 0;
  HANDLE m_mutex = nullptr;
  CGLToken* m_pToken = nullptr;
  int m_nProcessMode = 0;

 private:
  // Sends (bSend) or posts a notification to the owner, nothing without one.
  void Notify(UINT nMessage, BOOL bSend);
};
