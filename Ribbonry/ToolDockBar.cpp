// CToolDockBar, CToolDockContext and FrameEnableDocking.
#include "ToolDockBar.h"
#include "ToolBarEx.h"

#include "framework/FrameWnd.h"
#include "ui/Input.h"
#include "ui/System.h"

// Gives a frame dock bars that paint themselves in the desktop colour and toolbars a drag tracker
// that snaps to the top or bottom of the screen. FrameEnableDocking lets the frame set up docking
// first and then swaps in a CToolDockBar for each requested side. CToolBarEx::EnableDocking
// attaches the CToolDockContext, whose overrides adjust the points and rectangles before the base
// class tracks the mouse.
IMPLEMENT_DYNAMIC(CToolDockBar, CDockBar)

CSize CToolDockBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // Flat toolbars sit in thin borders; the others keep the framework's.
  for (CControlBar* bar : m_arrBars)
    if (auto* toolBar = dynamic_cast<CToolBarEx*>(bar)) toolBar->m_bFlatBorders = toolBar->IsFlatLook();
  // The border flags must be set before the base class measures the bars.
  return CDockBar::CalcFixedLayout(bStretch, bHorz);
}

LRESULT CToolDockBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      CRect client;
      GetClientRect(&client);
      ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BACKGROUND));
      return TRUE;
    }
    case WM_PAINT: {
      // CPaintDC validates the update region; without it WM_PAINT would keep coming.
      CPaintDC dc(this);
      dc.FillSolidRect(&dc.m_ps.rcPaint, ::GetSysColor(COLOR_BACKGROUND));
      return 0;
    }
    case WM_NCPAINT: {
      CWindowDC dc(this);
      const CRect window = PrepareNonClientPaint(*this, dc);
      dc.FillSolidRect(&window, ::GetSysColor(COLOR_BACKGROUND));
      return 0;
    }
    default: break;
  }
  return CDockBar::WindowProc(message, wParam, lParam);
}

// On a screen 1080 high with a bar of 40, y = 539 gives 1 and y = 540 gives 1040.
int CToolDockContext::SnapY(int y, int nHeight) {
  const int screen = ::GetSystemMetrics(SM_CYSCREEN);
  return y < screen / 2 ? 1 : screen - nHeight;
}

void CToolDockContext::StartDrag(CPoint pt) {
  CRect window;
  m_pBar->GetWindowRect(&window);
  // Snapped before the base class sees the point, so the drag starts at an edge.
  pt.y = SnapY(pt.y, window.Height());
  CDockContext::StartDrag(pt);
}

void CToolDockContext::StartResize(int nHitTest, CPoint pt) {
  if (!m_pDockSite) m_pDockSite = m_pBar->GetDockingFrame();
  // Only a floating bar with a dock site can be resized; otherwise the call does nothing.
  if (!m_pDockSite || !m_pBar->IsFloating()) return;
  m_dwStyle = m_pBar->m_dwStyle;
  m_nHitTest = nHitTest;
  CRect window;
  m_pBar->GetWindowRect(&window);
  const CSize size = m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH);
  // The horizontal and vertical outlines start out equal, as the resize begins from one layout.
  m_rectDragHorz = CRect(window.TopLeft(), size);
  m_rectDragVert = m_rectDragHorz;
  RECT frame = m_rectDragHorz;
  ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_THICKFRAME, FALSE, WS_EX_TOOLWINDOW);
  m_rectFrameDragHorz = frame;
  m_rectFrameDragHorz.DeflateRect(::GetSystemMetrics(SM_CXBORDER), ::GetSystemMetrics(SM_CYBORDER));
  m_rectFrameDragVert = m_rectFrameDragHorz;
  ResizeLoop(pt);
}

void CToolDockContext::TrackMove(CPoint pt) {
  if (!m_bDragging) {
    CDockContext::TrackMove(pt);
    return;
  }
  // The second call decides where the outline stays: x follows the mouse and y is at an edge.
  Move(pt);
  Move(CPoint(pt.x, SnapY(pt.y, m_rectDragHorz.Height())));
}

void CToolBarEx::EnableDocking(DWORD dwDockStyle) {
  m_dwDockStyle = dwDockStyle;
  // An existing context is kept, so a repeated call changes just the style.
  if (!m_pDockContext) m_pDockContext = new CToolDockContext(this);
  if (!m_hWndOwner) m_hWndOwner = ::GetParent(m_hWnd);
}

void FrameEnableDocking(CFrameWnd* pFrame, DWORD dwDockStyle) {
  pFrame->EnableDocking(dwDockStyle);
  static constexpr struct {
    DWORD align;
    UINT id;
    DWORD style;
  } kSides[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP, CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM},
                {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP},
                {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT, CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT},
                {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT, CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT}};
  for (const auto& side : kSides) {
    if (!(dwDockStyle & side.align)) continue;
    CControlBar* old = pFrame->GetControlBar(side.id);
    // Makes repeated calls harmless: a side that already has a CToolDockBar is skipped.
    if (dynamic_cast<CToolDockBar*>(old)) continue;
    auto* dock = new CToolDockBar;
    dock->m_bAutoDelete = TRUE;
    if (!dock->Create(pFrame, side.style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, side.id)) {
      delete dock;
      AfxThrowResourceException();
    }
    dock->SetOwner(pFrame);
    if (old) {
      // The new dock bar takes the old one's place in the layout order.
      dock->SetWindowPos(old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      pFrame->RemoveControlBar(old);
      old->m_pDockSite = nullptr;
      // Read before DestroyWindow, because a bar that deletes itself is gone afterwards.
      const BOOL deletesItself = old->m_bAutoDelete;
      old->DestroyWindow();
      if (!deletesItself) delete old;
    }
    pFrame->AddControlBar(dock);
    dock->m_pDockSite = pFrame;
  }
}
