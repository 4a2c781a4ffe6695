// CWnd: a window object bound to an HWND, whose messages go through the
// message maps (see CmdTarget.h).
//
// Every window that a CWnd creates is bound to it before its first message,
// and its window procedure becomes the framework's: messages go to
// WindowProc, OnWndMsg looks for a handler in the maps, and what no handler
// takes goes to DefWindowProc (the window class's own procedure for windows
// of other classes, "Button" for instance). WM_NCDESTROY unbinds the object
// and calls PostNcDestroy.
//
// FromHandle gives the permanent object of a window, or a temporary one for
// a window that has none; temporary objects live until the thread's next idle
// time (CWinThread::OnIdle).
#pragma once

#include "base/ComTypes.h"
#include "framework/CmdTarget.h"
#include "framework/DC.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd() = default;
  explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Binds a dialog's control to this object and routes its messages here.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

  // lpszClassName null: the framework's own window class.
  virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                      UINT nID, void* pContext = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                        int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL DestroyWindow();

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual void PostNcDestroy();
  // The message being handled, passed on to DefWindowProc.
  LRESULT Default();
  // Gives PreTranslateMessage to this window and its parents up to hWndStop.
  static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

  // Wrappers.
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
  }
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
    ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                 bRepaint);
  }
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
  void ClientToScreen(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
  void ScreenToClient(LPRECT lpRect) const;
  void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE);
  void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* pDC);
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
  }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* pWndNewParent) {
    return FromHandle(::SetParent(m_hWnd, pWndNewParent ? pWndNewParent->m_hWnd : nullptr));
  }
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
  CWnd* ChildWindowFromPoint(POINT point) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, point)); }
  static CWnd* WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }
  static CWnd* FindWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName) {
    return FromHandle(::FindWindow(lpszClassName, lpszWindowName));
  }
  void SetWindowText(LPCSTR lpszString) { ::SetWindowText(m_hWnd, lpszString); }
  void GetWindowText(CString& rString) const;
  int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
  }
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  DWORD GetStyle() const { return DWORD(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return DWORD(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
  CFont* GetFont() const;
  // Control containment (OleControlSite.cpp): creates the in-process control
  // of class clsid (or a ProgID) and hosts it in this window, a child of
  // pParentWnd with the id nID; the control's events reach the parent's event
  // sink map. FALSE when the class cannot be created (no window is left then).
  // Destroying the window releases the control.
  BOOL CreateControl(REFCLSID clsid, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID);
  BOOL CreateControl(LPCSTR lpszClass, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID);
  // The hosted control's IUnknown (not AddRef'd), or null.
  IUnknown* GetControlUnknown();
  class COleControlSite* m_pCtrlSite = nullptr;

  BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, pWnd ? pWnd->m_hWnd : nullptr); }
  int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);

  // Dialog items (controls) by id; defined with the dialog manager (Dialog.cpp).
  void SetDlgItemText(int nID, LPCSTR lpszString);
  int GetDlgItemText(int nID, CString& rString) const;
  int GetDlgItemText(int nID, LPSTR lpStr, int nMaxCount) const;
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
  void CheckDlgButton(int nIDButton, UINT nCheck);
  UINT IsDlgButtonChecked(int nIDButton) const;
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Asks pTarget's update handlers (ON_UPDATE_COMMAND_UI) about every child
  // control by its id: enabled, checked, text. Without a handler a push
  // button is disabled when bDisableIfNoHndler is set; other controls keep
  // their state.
  void UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
  // Centres the window on another (its owner by default) or on the primary monitor.
  void CenterWindow(CWnd* pAlternateOwner = nullptr);

 protected:
  // Default handlers: they pass the message on (Default()).
  virtual int OnCreate(LPCREATESTRUCT lpCreateStruct);
  virtual void OnDestroy();
  virtual void OnNcDestroy();
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* pDC);
  virtual void OnSize(UINT nType, int cx, int cy);
  virtual void OnMove(int x, int y);
  virtual void OnTimer(UINT_PTR nIDEvent);
  virtual void OnClose();
  virtual void OnShowWindow(BOOL bShow, UINT nStatus);
  virtual void OnSetFocus(CWnd* pOldWnd);
  virtual void OnKillFocus(CWnd* pNewWnd);
  virtual void OnLButtonDown(UINT nFlags, CPoint point);
  virtual void OnLButtonUp(UINT nFlags, CPoint point);
  virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
  virtual void OnRButtonDown(UINT nFlags, CPoint point);
  virtual void OnRButtonUp(UINT nFlags, CPoint point);
  virtual void OnMouseMove(UINT nFlags, CPoint point);
  virtual BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  virtual void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  virtual void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  virtual void OnCaptureChanged(CWnd* pWnd);
  virtual void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  virtual void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  virtual void OnWindowPosChanged(WINDOWPOS* lpwndpos);
  virtual void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  virtual void OnNcPaint();
  virtual void OnRButtonDblClk(UINT nFlags, CPoint point);
  virtual void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  // pFocusWnd: the window that realised its palette.
  virtual void OnPaletteChanged(CWnd* pFocusWnd);
  virtual void OnPaletteIsChanging(CWnd* pRealizeWnd);
  // TRUE when the window realised its palette.
  virtual BOOL OnQueryNewPalette();

  DECLARE_MESSAGE_MAP()

  WNDPROC m_pfnSuper = nullptr;  // the class's procedure the window had before
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The framework's own window class (registered on first use).
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                           HICON hIcon = nullptr);

namespace qor::framework {
// Deletes this thread's temporary window and GDI objects (idle time).
void DeleteTemporaryObjects();
// Lets go of the control a window hosts (its window is being destroyed).
void ReleaseControlSite(CWnd* pWnd);
}  // namespace qor::framework

// Message-map entries of the standard messages (member names as below).
#define ON_WM_CREATE() \
  QOR_MSG_ENTRY(WM_CREATE, 0, 0, 0, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() QOR_MSG_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() QOR_MSG_ENTRY(WM_NCDESTROY, 0, 0, 0, self->OnNcDestroy(); return 0;)
#define ON_WM_PAINT() QOR_MSG_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() \
  QOR_MSG_ENTRY(WM_ERASEBKGND, 0, 0, 0, return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
#define ON_WM_SIZE() \
  QOR_MSG_ENTRY(WM_SIZE, 0, 0, 0, self->OnSize(UINT(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
#define ON_WM_MOVE() \
  QOR_MSG_ENTRY(WM_MOVE, 0, 0, 0, self->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
#define ON_WM_TIMER() QOR_MSG_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(UINT_PTR(wParam)); return 0;)
#define ON_WM_CLOSE() QOR_MSG_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose(); return 0;)
#define ON_WM_SHOWWINDOW() \
  QOR_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(BOOL(wParam), UINT(lParam)); return 0;)
#define ON_WM_SETFOCUS() \
  QOR_MSG_ENTRY(WM_SETFOCUS, 0, 0, 0, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS() \
  QOR_MSG_ENTRY(WM_KILLFOCUS, 0, 0, 0, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define QOR_MOUSE_ENTRY(message, memberFxn)                                                                          \
  QOR_MSG_ENTRY(message, 0, 0, 0, self->memberFxn(UINT(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); \
                return 0;)
#define ON_WM_LBUTTONDOWN() QOR_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() QOR_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() QOR_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() QOR_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() QOR_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() QOR_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() QOR_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL()                                                             \
  QOR_MSG_ENTRY(WM_MOUSEWHEEL, 0, 0, 0,                                                \
                return self->OnMouseWheel(UINT(LOWORD(wParam)), short(HIWORD(wParam)), \
                                          CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));)
#define QOR_KEY_ENTRY(message, memberFxn) \
  QOR_MSG_ENTRY(message, 0, 0, 0, self->memberFxn(UINT(wParam), UINT(LOWORD(lParam)), UINT(HIWORD(lParam))); return 0;)
#define ON_WM_KEYDOWN() QOR_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() QOR_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() QOR_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() QOR_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SETCURSOR()                                                                                        \
  QOR_MSG_ENTRY(WM_SETCURSOR, 0, 0, 0,                                                                           \
                return self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), UINT(LOWORD(lParam)), \
                                         UINT(HIWORD(lParam)));)
#define ON_WM_CAPTURECHANGED()                                                                                        \
  QOR_MSG_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); \
                return 0;)
#define ON_WM_ACTIVATE()                                                                                              \
  QOR_MSG_ENTRY(                                                                                                      \
      WM_ACTIVATE, 0, 0, 0,                                                                                           \
      self->OnActivate(UINT(LOWORD(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), BOOL(HIWORD(wParam))); \
      return 0;)
#define ON_WM_GETMINMAXINFO() \
  QOR_MSG_ENTRY(WM_GETMINMAXINFO, 0, 0, 0, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)
#define ON_WM_WINDOWPOSCHANGED() \
  QOR_MSG_ENTRY(WM_WINDOWPOSCHANGED, 0, 0, 0, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)); return 0;)
#define ON_WM_WINDOWPOSCHANGING()                                                                               \
  QOR_MSG_ENTRY(WM_WINDOWPOSCHANGING, 0, 0, 0, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam)); \
                return 0;)
#define ON_WM_NCPAINT() QOR_MSG_ENTRY(WM_NCPAINT, 0, 0, 0, self->OnNcPaint(); return 0;)
#define ON_WM_PALETTECHANGED()                                                                                        \
  QOR_MSG_ENTRY(WM_PALETTECHANGED, 0, 0, 0, self->OnPaletteChanged(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); \
                return 0;)
#define ON_WM_PALETTEISCHANGING()                                                            \
  QOR_MSG_ENTRY(WM_PALETTEISCHANGING, 0, 0, 0,                                               \
                self->OnPaletteIsChanging(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); \
                return 0;)
#define ON_WM_QUERYNEWPALETTE() QOR_MSG_ENTRY(WM_QUERYNEWPALETTE, 0, 0, 0, return self->OnQueryNewPalette();)
