// Frame windows: layout of the control bars, command routing, idle-time
// update of the bars, fly-by prompts and docking.
#include "framework/FrameWnd.h"
#include "framework/DockBar.h"
#include "framework/DockContext.h"
#include "framework/MiniDockFrame.h"
#include "framework/WinApp.h"

#include "controls/CommCtrl.h"

#include <algorithm>

namespace {

// Runs a frame window lined with control bars. Bars register in m_listControlBars, and lookup by
// id, idle updates and teardown all work from that list. EnableDocking has to come before any
// docking, because it creates the dock bars that CanDock and DockControlBar later find by the ids
// in this table. Docking, floating and showing a bar end in RecalcLayout, which lets the child
// windows claim their space and gives the pane the rest; DelayRecalcLayout leaves that to the next
// idle update. The order of the table is the order in which sides are tried.
constexpr struct {
  UINT id;
  DWORD style;
} kDockBars[] = {{AFX_IDW_DOCKBAR_TOP, CBRS_TOP},
                 {AFX_IDW_DOCKBAR_BOTTOM, CBRS_BOTTOM},
                 {AFX_IDW_DOCKBAR_LEFT, CBRS_LEFT},
                 {AFX_IDW_DOCKBAR_RIGHT, CBRS_RIGHT}};

}  // namespace

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // The window goes while the frame still handles its messages; the object is being deleted already.
  m_bAutoDelete = FALSE;
  // The handle must still map to this object, or the window is left alone. Messages sent from here
  // reach CFrameWnd's own overrides, since the derived part of the object is already gone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

BOOL CFrameWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                       LPCSTR, DWORD dwExStyle, void* pContext) {
  RECT r = rect;
  // Only the left edge is tested, so rectDefault becomes 640 by 480 at the origin. Without this
  // the width below would be 0 - CW_USEDEFAULT, which overflows a LONG.
  if (r.left == CW_USEDEFAULT) r = RECT{0, 0, 640, 480};
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  pParentWnd ? pParentWnd->m_hWnd : nullptr, nullptr, pContext);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, void* pContext) {
  CString title;
  // A missing string is no failure: the frame is then created with an empty title.
  if (title.LoadString(nIDResource)) {
    const int newline = title.Find('\n');
    if (newline >= 0) title = title.Left(newline);
  }
  return Create(nullptr, title, dwDefaultStyle, rectDefault, pParentWnd, nullptr, 0, pContext);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) { return CWnd::OnCreate(lpCreateStruct) == -1 ? -1 : 0; }

void CFrameWnd::OnSize(UINT nType, int, int) {
  // A minimized window has an empty client area, and laying out in it would squeeze the bars and
  // the pane to nothing.
  if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnDestroy() {
  // Floating bars live in owned mini frames: they go with the frame.
  std::vector<CWnd*> miniFrames;
  // The mini frames are collected before any is destroyed, because destroying one may change
  // m_listControlBars under this loop.
  for (CControlBar* bar : m_listControlBars) {
    auto* dock = dynamic_cast<CDockBar*>(bar);
    if (dock && dock->m_bFloating && dock->GetParent()) miniFrames.push_back(dock->GetParent());
  }
  for (CWnd* mini : miniFrames)
    if (mini->m_hWnd) mini->DestroyWindow();
  CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
  // No member may be touched after this, and a frame that keeps m_bAutoDelete set must have been
  // created with new.
  if (m_bAutoDelete) delete this;
}

void CFrameWnd::RecalcLayout(BOOL) {
  // Moving the children can lead to another layout request; the flag turns such a nested call into
  // a no-op.
  if (m_bInRecalcLayout || !m_hWnd) return;
  m_bInRecalcLayout = TRUE;
  // Cleared before the bars are laid out, so a delayed layout requested during this pass survives
  // until the next idle update.
  m_bDelayedLayout = FALSE;
  // The id range admits every child that has a permanent object, and m_rectBorder serves as four
  // border widths, not as a position.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
  m_bInRecalcLayout = FALSE;
}

void CFrameWnd::DelayRecalcLayout(BOOL) { m_bDelayedLayout = TRUE; }

void CFrameWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag, LPRECT lpRectParam,
                               LPCRECT lpRectClient, BOOL bStretch) {
  AFX_SIZEPARENTPARAMS layout{};
  if (lpRectClient) layout.rect = *lpRectClient;
  else ::GetClientRect(m_hWnd, &layout.rect);
  layout.bStretch = bStretch;
  HWND leftOver = nullptr;
  // Children are visited from the top of the z-order down, and each bar cuts its strip from
  // layout.rect before the next one sees it. In a client area of 640 by 480, a top bar that takes
  // 20 pixels leaves (0,20)-(640,480) to those behind it. Changing the z-order therefore changes
  // which bar lies outermost.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = UINT(::GetDlgCtrlID(child));
    // The pane gets no WM_SIZEPARENT: its place is known only after the last bar has taken its
    // share.
    if (id == nIDLeftOver) leftOver = child;
    else if (id >= nIDFirst && id <= nIDLast && FromHandlePermanent(child))
      ::SendMessage(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  }
  if (nFlag == reposQuery) {
    if (lpRectParam) *lpRectParam = layout.rect;
    return;
  }
  if (nFlag == reposExtra && lpRectParam) {
    // The edges are widths to remove: a rest of (0,20)-(640,480) with edges 2, 3, 2, 4 becomes
    // (2,23)-(638,476).
    layout.rect.left += lpRectParam->left;
    layout.rect.top += lpRectParam->top;
    layout.rect.right -= lpRectParam->right;
    layout.rect.bottom -= lpRectParam->bottom;
  }
  if (leftOver) {
    // The bars and borders can take more than there is, leaving right below left; the size is then
    // held at 0 instead of going negative.
    const RECT& r = layout.rect;
    ::SetWindowPos(leftOver, nullptr, r.left, r.top, std::max<LONG>(0, r.right - r.left),
                   std::max<LONG>(0, r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  // A handler found here hides the application's handler for the same command, which is tried only
  // after FALSE. Without an application object an unhandled command yields FALSE.
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  // A hidden frame returns with m_bDelayedLayout still set, so the pending layout runs at the
  // first idle update after it is shown.
  if (!m_hWnd || !IsWindowVisible()) return 0;
  if (m_bDelayedLayout) RecalcLayout();
  // Every bar of the frame, docked or floating, asks the frame for its commands' states.
  const std::vector<CControlBar*> bars = m_listControlBars;
  for (CControlBar* bar : bars) {
    // A handler called for an earlier bar may have removed this one. The loop runs over a copy, so
    // the pointer is looked up in the live list before it is dereferenced; bars added meanwhile
    // wait for the next idle time.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end()) continue;
    if (bar->m_hWnd && bar->IsVisible()) bar->OnUpdateCmdUI(this, m_bAutoMenuEnable);
  }
  return 0;
}

void CFrameWnd::GetMessageString(UINT nID, CString& rMessage) const {
  rMessage.Empty();
  CString text;
  // An id without a string leaves rMessage empty, not at its previous text.
  if (!text.LoadString(nID)) return;
  const int newline = text.Find('\n');
  rMessage = newline >= 0 ? text.Left(newline) : text;
}

CWnd* CFrameWnd::GetMessageBar() { return GetControlBar(AFX_IDW_STATUS_BAR); }

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  CWnd* bar = GetMessageBar();
  if (!bar || !bar->m_hWnd) return 0;
  // Declared outside the branch below because text may point into it until SetWindowText has run.
  CString message;
  LPCSTR text = reinterpret_cast<LPCSTR>(lParam);
  // A nonzero wParam is a string id and wins over lParam. With 0, lParam is the text itself, and
  // null clears the bar.
  if (wParam) {
    GetMessageString(UINT(wParam), message);
    text = message;
  }
  bar->SetWindowText(text ? text : "");
  m_nIDLastMessage = UINT(wParam);
  return 0;
}

void CFrameWnd::AddControlBar(CControlBar* pBar) {
  // A bar already listed is not added again, so it gets one update per idle time however often it
  // is registered.
  if (std::find(m_listControlBars.begin(), m_listControlBars.end(), pBar) == m_listControlBars.end())
    m_listControlBars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
  std::erase(m_listControlBars, pBar);
  // The frame does not own the bar and only breaks the link back to itself. The bar need not be in
  // the list, but it must still exist, since it is read here.
  if (pBar->m_pDockSite == this) pBar->m_pDockSite = nullptr;
}

CControlBar* CFrameWnd::GetControlBar(UINT nID) {
  // Bars without a window have no id and are passed over; if two share an id, the one added first
  // is found.
  for (CControlBar* bar : m_listControlBars)
    if (bar->m_hWnd && UINT(bar->GetDlgCtrlID()) == nID) return bar;
  return nullptr;
}

void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
  m_dwDockStyle |= dwDockStyle;
  for (const auto& side : kDockBars) {
    // Sides that already have their dock bar are skipped, so later calls can add sides to those
    // enabled before.
    if (!(side.style & dwDockStyle & CBRS_ALIGN_ANY) || GetControlBar(side.id)) continue;
    auto* dock = new CDockBar;
    dock->m_bAutoDelete = TRUE;
    if (!dock->Create(this, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | side.style, side.id)) {
      delete dock;
      continue;
    }
    dock->SetOwner(this);
    // Laid out after the bars created before it: the status bar stays outermost.
    dock->SetWindowPos(reinterpret_cast<const CWnd*>(HWND_BOTTOM), 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

DWORD CFrameWnd::CanDock(CRect rect, DWORD dwDockStyle, CDockBar** ppDockBar) {
  for (const auto& side : kDockBars) {
    if (!(side.style & dwDockStyle & CBRS_ALIGN_ANY)) continue;
    auto* dock = dynamic_cast<CDockBar*>(GetControlBar(side.id));
    if (!dock || !dock->IsWindowVisible()) continue;
    CRect bar;
    dock->GetWindowRect(&bar);
    // An empty dock bar still catches a rectangle that reaches its edge.
    if (bar.Width() == 0) bar.right++;
    // IntersectRect reports no overlap with an empty rectangle. An empty top dock bar from y 40 to
    // 40 becomes 40 to 41, and a dragged rectangle from 30 to 60 now hits it.
    if (bar.Height() == 0) bar.bottom++;
    CRect overlap;
    // The first hit in table order wins: a rectangle over the corner of the top and left dock bars
    // docks at the top.
    if (overlap.IntersectRect(&rect, &bar)) {
      if (ppDockBar) *ppDockBar = dock;
      return side.style & CBRS_ALIGN_ANY;
    }
  }
  // On a miss *ppDockBar keeps its old value, so callers must test the returned side first.
  return 0;
}

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT lpRect) {
  // Id 0, an unknown id and a bar that is no dock bar all give null, which tells the other
  // overload to choose the side itself.
  CDockBar* dock = nDockBarID ? dynamic_cast<CDockBar*>(GetControlBar(nDockBarID)) : nullptr;
  DockControlBar(pBar, dock, lpRect);
}

void CFrameWnd::DockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect) {
  if (!pBar || !pBar->m_hWnd) return;
  if (!pDockBar) {
    // The bar's own side first, then any side it may dock at.
    const DWORD own = pBar->m_dwStyle & CBRS_ALIGN_ANY;
    // Pass 0 accepts only the side the bar is styled for, pass 1 any side in its m_dwDockStyle. A
    // left bar that may dock anywhere, in a frame without a left dock bar, goes to the top one if
    // that exists.
    for (int pass = 0; pass < 2 && !pDockBar; ++pass) {
      for (const auto& side : kDockBars) {
        const DWORD s = side.style & CBRS_ALIGN_ANY;
        if (!(s & pBar->m_dwDockStyle) || (pass == 0 && !(s & own))) continue;
        if ((pDockBar = dynamic_cast<CDockBar*>(GetControlBar(side.id)))) break;
      }
    }
  }
  if (!pDockBar) return;
  // The first docking registers the bar here, which is what brings it into idle updates and
  // GetControlBar.
  if (!pBar->m_pDockSite) {
    pBar->m_pDockSite = this;
    AddControlBar(pBar);
  }
  pDockBar->DockControlBar(pBar, lpRect);
  RecalcLayout();
}

CMiniDockFrameWnd* CFrameWnd::CreateFloatingFrame(DWORD dwStyle) {
  auto* frame = new CMiniDockFrameWnd;
  if (!frame->Create(this, dwStyle)) {
    delete frame;
    return nullptr;
  }
  return frame;
}

void CFrameWnd::FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle) {
  if (!pBar || !pBar->m_hWnd) return;
  // A bar that floats already keeps its mini frame and is only moved; dwStyle has no effect then.
  if (pBar->IsFloating()) {
    CWnd* mini = pBar->m_pDockBar->GetParent();
    mini->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  CMiniDockFrameWnd* mini = CreateFloatingFrame(dwStyle);
  if (!mini) return;
  mini->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // This is the bar's own flag, unlike IsWindowVisible, which also depends on the parents. It is
  // read before the bar moves into the mini frame, which is still hidden.
  const BOOL visible = (pBar->GetStyle() & WS_VISIBLE) != 0;
  mini->m_wndDockBar.DockControlBar(pBar);
  // The mini frame is fitted to the bar before it is shown, so its small starting size never
  // appears.
  mini->RecalcLayout(TRUE);
  if (visible) mini->ShowWindow(SW_SHOWNA);
  // The bar may have left a dock bar of this frame, whose space is now shared out again.
  RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay) {
  if (!pBar || !pBar->m_hWnd) return;
  // This comes before the count of visible bars below, which has to reflect the new state.
  pBar->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
  if (pBar->IsFloating()) {
    CDockBar* dock = pBar->m_pDockBar;
    if (CWnd* mini = dock->GetParent()) {
      // The mini frame stays up as long as one of its bars is visible and hides with the last one.
      if (dock->GetDockedVisibleCount() > 0) {
        static_cast<CFrameWnd*>(mini)->RecalcLayout();
        mini->ShowWindow(SW_SHOWNA);
      } else {
        mini->ShowWindow(SW_HIDE);
      }
    }
  }
  // Only this frame's layout can be put off; a visible mini frame has been laid out above in
  // either case.
  if (bDelay) DelayRecalcLayout();
  else RecalcLayout();
}

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

void CFrameWnd::OnToolTipText(NMHDR* pNMHDR, LRESULT* pResult) {
  auto* info = reinterpret_cast<NMTTDISPINFO*>(pNMHDR);
  UINT id = UINT(pNMHDR->idFrom);
  // With TTF_IDISHWND idFrom holds the tool's window handle, and the command id is that window's
  // control id.
  if (info->uFlags & TTF_IDISHWND) id = UINT(::GetDlgCtrlID(reinterpret_cast<HWND>(pNMHDR->idFrom)));
  m_strToolTip.Empty();
  CString text;
  // A string "Open a file\nOpen" gives the tip "Open"; one without a newline gives an empty tip,
  // not the prompt.
  if (id && text.LoadString(id)) {
    const int newline = text.Find('\n');
    if (newline >= 0) m_strToolTip = text.Mid(newline + 1);
  }
  info->lpszText = const_cast<LPSTR>(m_strToolTip.GetString());
  info->szText[0] = 0;
  *pResult = 0;
}

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
QOR_MSG_ENTRY(WM_NOTIFY, TTN_NEEDTEXT, 0, 0xFFFF, auto* n = reinterpret_cast<AFX_NOTIFY*>(lParam);
              self->OnToolTipText(n->pNMHDR, n->pResult); return 0;)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
END_MESSAGE_MAP()
