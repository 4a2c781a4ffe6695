// The mini frame of floating control bars.
#include "framework/MiniDockFrame.h"
#include "framework/DockContext.h"

#include <algorithm>

// Holds floating bars in a small popup window that fits itself to its contents. Create makes the
// window with a dock bar inside and registers that dock bar with the parent frame, whose idle
// update and teardown then reach it. Create does not measure anything: RecalcLayout must follow
// once a bar is docked. Closing hides the bars through the parent's ShowControlBar, and a press on
// the sizing border is passed to a bar's dock context.
CMiniDockFrameWnd::CMiniDockFrameWnd() = default;

BOOL CMiniDockFrameWnd::Create(CWnd* pParent, DWORD dwBarStyle) {
  const CRect rect(0, 0, 32, 32);
  LPCSTR cls = AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  if (!CreateEx(WS_EX_TOOLWINDOW, cls, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, rect.left,
                rect.top, rect.Width(), rect.Height(), pParent ? pParent->m_hWnd : nullptr, nullptr))
    return FALSE;
  // Null when the parent is not a CFrameWnd; the dock bar is then not registered, and closing
  // hides no bars.
  m_wndDockBar.m_pDockSite = dynamic_cast<CFrameWnd*>(pParent);
  if (!m_wndDockBar.Create(this, WS_CHILD | WS_VISIBLE | (dwBarStyle & (CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI)),
                           AFX_IDW_DOCKBAR_FLOAT)) {
    DestroyWindow();
    return FALSE;
  }
  m_wndDockBar.SetOwner(pParent);
  if (m_wndDockBar.m_pDockSite) m_wndDockBar.m_pDockSite->AddControlBar(&m_wndDockBar);
  return TRUE;
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
  if (!m_hWnd || !m_wndDockBar.m_hWnd || m_bInRecalcLayout) return;
  m_bInRecalcLayout = TRUE;
  bool sizable = false;
  for (CControlBar* bar : m_wndDockBar.m_arrBars)
    if (bar && (bar->m_dwStyle & CBRS_SIZE_DYNAMIC)) sizable = true;
  // The border has to be settled before AdjustWindowRectEx below, which works from the current
  // style. The style is touched only when it really changes.
  if (sizable != ((GetStyle() & WS_THICKFRAME) != 0))
    ModifyStyle(sizable ? 0 : WS_THICKFRAME, sizable ? WS_THICKFRAME : 0, SWP_FRAMECHANGED);
  const CSize size = m_wndDockBar.CalcFixedLayout(FALSE, TRUE);
  m_wndDockBar.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // AdjustWindowRectEx grows this client rectangle outwards, so left and top turn negative. With
  // borders of 3 pixels, a width of 100 becomes -3 to 103, hence 106 as right - left.
  RECT frame{0, 0, std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1)};
  ::AdjustWindowRectEx(&frame, DWORD(GetStyle()), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Its caption is the bar's text.
  for (CControlBar* bar : m_wndDockBar.m_arrBars) {
    // The array can hold null entries; the first bar with a window supplies the title.
    if (!bar || !bar->m_hWnd) continue;
    CString title;
    bar->GetWindowText(title);
    SetWindowText(title);
    break;
  }
  m_bInRecalcLayout = FALSE;
}

void CMiniDockFrameWnd::OnClose() {
  // Closing hides the bars; a frame left without bars goes away.
  if (m_wndDockBar.GetDockedCount() == 0) {
    DestroyWindow();
    return;
  }
  CFrameWnd* site = m_wndDockBar.m_pDockSite;
  // Hiding a bar triggers new layouts, which may change m_arrBars, so the loop runs over a copy.
  const std::vector<CControlBar*> bars = m_wndDockBar.m_arrBars;
  for (CControlBar* bar : bars)
    if (bar && site) site->ShowControlBar(bar, FALSE, FALSE);
}

LRESULT CMiniDockFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The hit-test codes from HTLEFT to HTBOTTOMRIGHT are consecutive and cover the four edges and
  // four corners.
  if (message == WM_NCLBUTTONDOWN && wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
    for (CControlBar* bar : m_wndDockBar.m_arrBars) {
      if (!bar || !bar->m_pDockContext || !(bar->m_dwStyle & CBRS_SIZE_DYNAMIC)) continue;
      bar->m_pDockContext->StartResize(int(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // Returning here keeps the default handling from starting its own sizing loop.
      return 0;
    }
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNAMIC(CMiniDockFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()
