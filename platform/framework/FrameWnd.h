// CFrameWnd: a top-level window whose client area is lined with control
// bars. RecalcLayout hands the client area to the bars (WM_SIZEPARENT) and
// gives what is left to the pane window (id AFX_IDW_PANE_FIRST), if any.
// Commands are routed through the frame's maps, then the application's; at
// idle time the frame asks every bar to update its commands' states.
#pragma once

#include "framework/ControlBar.h"

#include <vector>

class CMiniDockFrameWnd;

// Flags of RepositionBars.
#define reposDefault 0
#define reposQuery 1
#define reposExtra 2

class CFrameWnd : public CWnd {
  DECLARE_DYNAMIC(CFrameWnd)

 public:
  CFrameWnd();
  ~CFrameWnd() override;

  BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCSTR lpszMenuName = nullptr,
              DWORD dwExStyle = 0, void* pContext = nullptr);
  // Creates the frame with the title of string resource nIDResource (up to its first '\n').
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW, CWnd* pParentWnd = nullptr,
                         void* pContext = nullptr);

  virtual void RecalcLayout(BOOL bNotify = TRUE);
  // Lays out the child bars with ids nIDFirst..nIDLast in the client area and
  // gives the rest to the child nIDLeftOver. reposQuery only measures (the
  // rest goes to lpRectParam); reposExtra shrinks the rest by lpRectParam's edges.
  void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag = reposDefault,
                      LPRECT lpRectParam = nullptr, LPCRECT lpRectClient = nullptr, BOOL bStretch = TRUE);
  // The next idle time lays the frame out again.
  void DelayRecalcLayout(BOOL bNotify = TRUE);

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

  // Control bars.
  void EnableDocking(DWORD dwDockStyle);
  void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
  void DockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect = nullptr);
  void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
  void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
  CControlBar* GetControlBar(UINT nID);
  // The side (CBRS_ALIGN_*) whose dock bar a screen rectangle touches, among those allowed.
  DWORD CanDock(CRect rect, DWORD dwDockStyle, CDockBar** ppDockBar = nullptr);
  void AddControlBar(CControlBar* pBar);
  void RemoveControlBar(CControlBar* pBar);
  // The status bar (child AFX_IDW_STATUS_BAR), or null.
  virtual CWnd* GetMessageBar();
  // The prompt of a command: its string resource up to the first '\n'.
  virtual void GetMessageString(UINT nID, CString& rMessage) const;

  static const CRect rectDefault;
  BOOL m_bAutoMenuEnable = TRUE;  // commands without handler are disabled
  BOOL m_bAutoDelete = TRUE;      // the object deletes itself when its window is gone
  CRect m_rectBorder;             // space kept free around the pane
  std::vector<CControlBar*> m_listControlBars;
  DWORD m_dwDockStyle = 0;

 protected:
  int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnDestroy() override;
  void PostNcDestroy() override;
  LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  // TTN_NEEDTEXT of the bars' tool tips: the tip is the part of the
  // command's string resource after its first '\n'.
  void OnToolTipText(NMHDR* pNMHDR, LRESULT* pResult);
  virtual CMiniDockFrameWnd* CreateFloatingFrame(DWORD dwStyle);

  BOOL m_bInRecalcLayout = FALSE;
  BOOL m_bDelayedLayout = FALSE;
  UINT m_nIDLastMessage = 0;
  CString m_strToolTip;  // the text handed to the last TTN_NEEDTEXT
  DECLARE_MESSAGE_MAP()
};
