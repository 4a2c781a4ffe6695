// Control bars: windows that line the edges of a frame (toolbars, the status
// bar, the dock bars that hold docked toolbars). A bar takes its place in
// the frame's layout when the frame sends WM_SIZEPARENT to its children, and
// updates its commands' states when the frame sends WM_IDLEUPDATECMDUI.
#pragma once

#include "framework/Wnd.h"

class CFrameWnd;
class CDockBar;
class CDockContext;

// Bar styles (the low word goes into the window style at creation and is
// kept in m_dwStyle).
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x0080L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_FLOATING 0x0001L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_ORIENT_ANY (CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT)
#define CBRS_ALL 0x0040FFFFL
#define CBRS_NOALIGN 0x00000000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// Layout modes of CalcDynamicLayout.
#define LM_STRETCH 0x01
#define LM_HORZ 0x02
#define LM_MRUWIDTH 0x04
#define LM_HORZDOCK 0x08
#define LM_VERTDOCK 0x10
#define LM_LENGTHY 0x20
#define LM_COMMIT 0x40

// Well-known window ids of the frame's bars; saved layouts refer to them.
#define AFX_IDW_CONTROLBAR_FIRST 0xE800
#define AFX_IDW_CONTROLBAR_LAST 0xE8FF
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E
#define AFX_IDW_DOCKBAR_FLOAT 0xE81F
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDS_IDLEMESSAGE 0xE001
#define ID_SEPARATOR 0

// What WM_SIZEPARENT carries: the space left by the bars laid out so far.
struct AFX_SIZEPARENTPARAMS {
  HANDLE hDWP;  // null: the bars move at once
  RECT rect;    // the parent's client space not yet taken
  SIZE sizeTotal;
  BOOL bStretch;
};

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)

 public:
  CControlBar();
  ~CControlBar() override;

  // The styles CBRS_*: alignment, borders, floating, dynamic sizing.
  void SetBarStyle(DWORD dwStyle);
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBorders(int cxLeft, int cyTop, int cxRight, int cyBottom);
  // Sides the bar may dock at (CBRS_ALIGN_*); gives it a dock context.
  void EnableDocking(DWORD dwDockStyle);
  BOOL IsFloating() const;
  BOOL IsVisible() const;
  CFrameWnd* GetDockingFrame() const;
  // The window that receives the bar's commands and notifications (the parent when none was set).
  void SetOwner(CWnd* pOwnerWnd) { m_hWndOwner = pOwnerWnd ? pOwnerWnd->m_hWnd : nullptr; }
  CWnd* GetOwner() const;

  virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz);
  virtual CSize CalcDynamicLayout(int nLength, DWORD nMode);
  // Asks pTarget for the state of every command on the bar.
  virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) = 0;
  // The client rectangle without the bar's borders and gripper.
  virtual void CalcInsideRect(CRect& rect, BOOL bHorz) const;
  virtual void DrawBorders(CDC* pDC, CRect& rect);
  virtual void DrawGripper(CDC* pDC, const CRect& rect);
  // Index of the item under a client point, or -1 (a press elsewhere drags the bar).
  virtual int HitTestItem(CPoint point) const;
  // The command of an item (its prompt is the fly-by text).
  virtual UINT GetItemCommand(int nIndex) const;

  BOOL m_bAutoDelete = FALSE;
  int m_cxLeftBorder = 6, m_cxRightBorder = 6, m_cyTopBorder = 1, m_cyBottomBorder = 1;
  int m_cxDefaultGap = 2;
  int m_nMRUWidth = 32767;  // width of the bar when it last floated freely sized
  DWORD m_dwStyle = 0;      // CBRS_* styles
  DWORD m_dwDockStyle = 0;  // sides it may dock at
  CFrameWnd* m_pDockSite = nullptr;
  CDockBar* m_pDockBar = nullptr;
  CDockContext* m_pDockContext = nullptr;

 protected:
  // Shared part of the bars' creation: the CBRS_* bits of dwStyle become m_dwStyle.
  static DWORD SplitStyle(DWORD dwStyle, DWORD& barStyle);
  void Register();

  virtual LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam);
  int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
  void OnDestroy() override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonDblClk(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  void PostNcDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND m_hWndOwner = nullptr;
  int m_nFlyBy = -1;  // command whose prompt the status bar shows
  DECLARE_MESSAGE_MAP()
};
