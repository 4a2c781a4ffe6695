// The drag tracker of control bars.
#include "framework/DockContext.h"
#include "framework/DockBar.h"
#include "framework/FrameWnd.h"
#include "framework/MiniDockFrame.h"

#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"

#include <algorithm>

namespace {

// The four sides in the order a bar looks for its dock bar.
constexpr struct {
  UINT id;
  DWORD style;
} kDockBars[] = {{AFX_IDW_DOCKBAR_TOP, CBRS_ALIGN_TOP},
                 {AFX_IDW_DOCKBAR_BOTTOM, CBRS_ALIGN_BOTTOM},
                 {AFX_IDW_DOCKBAR_LEFT, CBRS_ALIGN_LEFT},
                 {AFX_IDW_DOCKBAR_RIGHT, CBRS_ALIGN_RIGHT}};

// The mini frame's borders around a floating bar of the given size.
CRect FloatingFrameRect(CPoint topLeft, CSize bar) {
  CRect rect(topLeft.x, topLeft.y, topLeft.x + bar.cx, topLeft.y + bar.cy);
  RECT adjusted = rect;
  ::AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_TOOLWINDOW);
  rect.right += adjusted.right - rect.right + (rect.left - adjusted.left);
  rect.bottom += adjusted.bottom - rect.bottom + (rect.top - adjusted.top);
  return rect;
}

}  // namespace

CDockContext::CDockContext(CControlBar* pBar) : m_pBar(pBar), m_pDockSite(pBar->GetDockingFrame()) {}

CDockContext::~CDockContext() {
  if (m_hDC) ::ReleaseDC(nullptr, m_hDC);
}

void CDockContext::InitLoop() {
  m_rectLast = CRect();
  m_sizeLast = CSize(0, 0);
  m_bDitherLast = FALSE;
  m_bFlip = FALSE;
  m_bForceFrame = ::GetKeyState(VK_CONTROL) < 0;
  if (!m_hDC) m_hDC = ::GetDC(nullptr);
}

void CDockContext::CancelLoop() {
  DrawFocusRect(TRUE);
  m_nHitTest = 0;
  if (::GetCapture() == m_pBar->m_hWnd) ::ReleaseCapture();
  if (m_hDC) {
    ::ReleaseDC(nullptr, m_hDC);
    m_hDC = nullptr;
  }
  m_bDragging = FALSE;
}

void CDockContext::StartDrag(CPoint pt) {
  if (!m_pDockSite) m_pDockSite = m_pBar->GetDockingFrame();
  if (!m_pDockSite) return;
  m_dwDockStyle = m_pBar->m_dwDockStyle;
  m_dwStyle = m_pBar->m_dwStyle;
  InitLoop();
  m_bDragging = TRUE;
  CRect rect;
  m_pBar->GetWindowRect(&rect);
  m_ptLast = pt;
  const CSize horz = m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_HORZDOCK);
  const CSize vert = m_pBar->CalcDynamicLayout(0, LM_VERTDOCK);
  const CSize floating = (m_dwStyle & CBRS_SIZE_DYNAMIC) ? m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH)
                                                         : m_pBar->CalcFixedLayout(FALSE, TRUE);
  m_rectDragHorz = CRect(rect.left, rect.top, rect.left + horz.cx, rect.top + horz.cy);
  m_rectDragVert = CRect(rect.left, rect.top, rect.left + vert.cx, rect.top + vert.cy);
  m_rectFrameDragHorz = FloatingFrameRect(rect.TopLeft(), floating);
  m_rectFrameDragVert = m_rectFrameDragHorz;
  // Every outline holds the point where the drag began.
  for (CRect* r : {&m_rectDragHorz, &m_rectDragVert, &m_rectFrameDragHorz, &m_rectFrameDragVert}) {
    if (pt.x >= r->right) r->OffsetRect(pt.x - r->right + 1, 0);
    if (pt.y >= r->bottom) r->OffsetRect(0, pt.y - r->bottom + 1);
  }
  m_dwOverDockStyle = m_bForceFrame ? 0 : CanDock();
  DrawFocusRect();
  Track();
}

void CDockContext::StartResize(int nHitTest, CPoint pt) {
  if (!m_pDockSite) m_pDockSite = m_pBar->GetDockingFrame();
  if (!m_pDockSite || !m_pBar->IsFloating()) return;
  m_dwStyle = m_pBar->m_dwStyle;
  m_nHitTest = nHitTest;
  m_pBar->GetWindowRect(&m_rectDragHorz);
  CWnd* frame = m_pBar->GetParent() ? m_pBar->GetParent()->GetParent() : nullptr;
  if (frame) frame->GetWindowRect(&m_rectFrameDragHorz);
  else m_rectFrameDragHorz = m_rectDragHorz;
  ResizeLoop(pt);
}

void CDockContext::ResizeLoop(CPoint pt) {
  InitLoop();
  m_bDragging = FALSE;
  m_dwOverDockStyle = 0;
  m_rectFrameBorders =
      CRect(m_rectDragHorz.left - m_rectFrameDragHorz.left, m_rectDragHorz.top - m_rectFrameDragHorz.top,
            m_rectFrameDragHorz.right - m_rectDragHorz.right, m_rectFrameDragHorz.bottom - m_rectDragHorz.bottom);
  m_ptLast = pt;
  DrawFocusRect();
  Track();
}

void CDockContext::Stretch(CPoint pt) {
  const int dx = pt.x - m_ptLast.x, dy = pt.y - m_ptLast.y;
  m_ptLast = pt;
  CRect& bar = m_rectDragHorz;
  const bool left = m_nHitTest == HTLEFT || m_nHitTest == HTTOPLEFT || m_nHitTest == HTBOTTOMLEFT;
  const bool right = m_nHitTest == HTRIGHT || m_nHitTest == HTTOPRIGHT || m_nHitTest == HTBOTTOMRIGHT;
  const bool top = m_nHitTest == HTTOP || m_nHitTest == HTTOPLEFT || m_nHitTest == HTTOPRIGHT;
  const bool bottom = m_nHitTest == HTBOTTOM || m_nHitTest == HTBOTTOMLEFT || m_nHitTest == HTBOTTOMRIGHT;
  CRect wanted = bar;
  if (left) wanted.left += dx;
  if (right) wanted.right += dx;
  if (top) wanted.top += dy;
  if (bottom) wanted.bottom += dy;
  // Sideways the bar wraps to the width; up or down it takes the height's rows.
  const CSize size = (left || right)
                         ? m_pBar->CalcDynamicLayout(std::max<int>(wanted.Width(), 1), LM_HORZ)
                         : m_pBar->CalcDynamicLayout(std::max<int>(wanted.Height(), 1), LM_HORZ | LM_LENGTHY);
  CRect next(bar.left, bar.top, bar.left + size.cx, bar.top + size.cy);
  if (left) next.OffsetRect(bar.right - next.right, 0);
  if (top) next.OffsetRect(0, bar.bottom - next.bottom);
  // The point keeps pulling from where the edge would have gone.
  bar = next;
  m_rectFrameDragHorz = CRect(bar.left - m_rectFrameBorders.left, bar.top - m_rectFrameBorders.top,
                              bar.right + m_rectFrameBorders.right, bar.bottom + m_rectFrameBorders.bottom);
  DrawFocusRect();
}

void CDockContext::EndResize() {
  CancelLoop();
  m_nHitTest = 0;
  m_pBar->CalcDynamicLayout(m_rectDragHorz.Width(), LM_HORZ | LM_COMMIT);
  CWnd* frame = m_pBar->GetParent() ? m_pBar->GetParent()->GetParent() : nullptr;
  if (auto* mini = dynamic_cast<CFrameWnd*>(frame)) {
    mini->SetWindowPos(nullptr, m_rectFrameDragHorz.left, m_rectFrameDragHorz.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    mini->RecalcLayout();
  }
}

void CDockContext::Move(CPoint pt) {
  const CPoint offset(pt.x - m_ptLast.x, pt.y - m_ptLast.y);
  for (CRect* r : {&m_rectDragHorz, &m_rectDragVert, &m_rectFrameDragHorz, &m_rectFrameDragVert}) r->OffsetRect(offset);
  m_ptLast = pt;
  m_dwOverDockStyle = m_bForceFrame ? 0 : CanDock();
  DrawFocusRect();
}

void CDockContext::OnKey(int nChar, BOOL bDown) {
  if (nChar == VK_CONTROL) m_bForceFrame = bDown;
  else if (nChar == VK_SHIFT) m_bFlip = bDown;
  else return;
  m_dwOverDockStyle = m_bForceFrame ? 0 : CanDock();
  DrawFocusRect();
}

DWORD CDockContext::CanDock() {
  BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
  if (m_bFlip) horz = !horz;
  DWORD dock = 0;
  if (horz) dock = m_pDockSite->CanDock(m_rectDragHorz, m_dwDockStyle & ~DWORD(CBRS_ORIENT_VERT));
  else dock = m_pDockSite->CanDock(m_rectDragVert, m_dwDockStyle & ~DWORD(CBRS_ORIENT_HORZ));
  if (!dock && !m_bFlip) {
    dock = horz ? m_pDockSite->CanDock(m_rectDragVert, m_dwDockStyle & ~DWORD(CBRS_ORIENT_HORZ))
                : m_pDockSite->CanDock(m_rectDragHorz, m_dwDockStyle & ~DWORD(CBRS_ORIENT_VERT));
  }
  return dock;
}

CDockBar* CDockContext::GetDockBar(DWORD dwOverDockStyle) {
  for (const auto& side : kDockBars) {
    if (side.style & dwOverDockStyle) return dynamic_cast<CDockBar*>(m_pDockSite->GetControlBar(side.id));
  }
  return nullptr;
}

void CDockContext::DrawFocusRect(BOOL bRemoveRect) {
  if (!m_hDC) return;
  CRect rect;
  CSize size;
  BOOL dither = FALSE;
  if (!bRemoveRect && m_nHitTest) {
    rect = m_rectFrameDragHorz;
    size = CSize(3, 3);
    dither = TRUE;
  } else if (!bRemoveRect && m_bDragging) {
    if (m_dwOverDockStyle) {
      rect = (m_dwOverDockStyle & CBRS_ORIENT_HORZ) ? m_rectDragHorz : m_rectDragVert;
      size = CSize(1, 1);
    } else {
      rect = m_rectFrameDragHorz;
      size = CSize(3, 3);
      dither = TRUE;
    }
  }
  // Inverting the old outline again restores what was under it.
  auto invert = [&](const CRect& r, CSize s) {
    if (r.IsRectEmpty()) return;
    ::PatBlt(m_hDC, r.left, r.top, r.Width(), s.cy, DSTINVERT);
    ::PatBlt(m_hDC, r.left, r.bottom - s.cy, r.Width(), s.cy, DSTINVERT);
    ::PatBlt(m_hDC, r.left, r.top + s.cy, s.cx, r.Height() - 2 * s.cy, DSTINVERT);
    ::PatBlt(m_hDC, r.right - s.cx, r.top + s.cy, s.cx, r.Height() - 2 * s.cy, DSTINVERT);
  };
  if (rect == m_rectLast && size.cx == m_sizeLast.cx && dither == m_bDitherLast) return;
  invert(m_rectLast, m_sizeLast);
  invert(rect, size);
  m_rectLast = rect;
  m_sizeLast = size;
  m_bDitherLast = dither;
}

void CDockContext::TrackMove(CPoint pt) {
  if (m_bDragging) Move(pt);
  else if (m_nHitTest) Stretch(pt);
}

BOOL CDockContext::Track() {
  if (::GetCapture()) {
    CancelLoop();
    return FALSE;
  }
  ::SetCapture(m_pBar->m_hWnd);
  HWND bar = m_pBar->m_hWnd;
  while (::GetCapture() == bar) {
    MSG msg;
    if (!::GetMessage(&msg, nullptr, 0, 0)) {
      ::PostQuitMessage(int(msg.wParam));
      break;
    }
    POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    if (msg.hwnd) ::ClientToScreen(msg.hwnd, &pt);
    switch (msg.message) {
      case WM_LBUTTONUP:
        if (m_bDragging) EndDrag();
        else if (m_nHitTest) EndResize();
        else CancelLoop();
        return TRUE;
      case WM_MOUSEMOVE: TrackMove(pt); break;
      case WM_KEYUP:
        if (m_bDragging) OnKey(int(msg.wParam), FALSE);
        break;
      case WM_KEYDOWN:
        if (m_bDragging) OnKey(int(msg.wParam), TRUE);
        if (msg.wParam == VK_ESCAPE) {
          CancelLoop();
          return FALSE;
        }
        break;
      case WM_RBUTTONDOWN: CancelLoop(); return FALSE;
      default: ::DispatchMessage(&msg); break;
    }
  }
  CancelLoop();
  return FALSE;
}

void CDockContext::EndDrag() {
  CancelLoop();
  if (m_dwOverDockStyle) {
    CDockBar* dockBar = GetDockBar(m_dwOverDockStyle);
    if (!dockBar) return;
    const CRect rect = (m_dwOverDockStyle & CBRS_ORIENT_VERT) ? m_rectDragVert : m_rectDragHorz;
    m_uMRUDockID = UINT(dockBar->GetDlgCtrlID());
    m_rectMRUDockPos = rect;
    dockBar->ScreenToClient(&m_rectMRUDockPos);
    m_pDockSite->DockControlBar(m_pBar, dockBar, &rect);
    m_pDockSite->RecalcLayout();
  } else {
    m_dwMRUFloatStyle = CBRS_ALIGN_TOP | (m_dwDockStyle & CBRS_FLOAT_MULTI);
    m_ptMRUFloatPos = m_rectFrameDragHorz.TopLeft();
    m_pDockSite->FloatControlBar(m_pBar, m_ptMRUFloatPos, m_dwMRUFloatStyle);
  }
}

void CDockContext::ToggleDocking() {
  if (!m_pDockSite) m_pDockSite = m_pBar->GetDockingFrame();
  if (!m_pDockSite) return;
  if (m_pBar->IsFloating()) {
    if (!(m_pBar->m_dwDockStyle & CBRS_ALIGN_ANY)) return;
    CDockBar* dockBar = m_uMRUDockID ? dynamic_cast<CDockBar*>(m_pDockSite->GetControlBar(m_uMRUDockID)) : nullptr;
    if (dockBar) {
      CRect rect = m_rectMRUDockPos;
      dockBar->ClientToScreen(&rect);
      m_pDockSite->DockControlBar(m_pBar, dockBar, &rect);
    } else {
      m_pDockSite->DockControlBar(m_pBar, static_cast<CDockBar*>(nullptr), nullptr);
    }
    m_pDockSite->RecalcLayout();
  } else {
    CPoint pt = m_ptMRUFloatPos;
    if (pt.x < 0 || pt.y < 0) {
      CRect rect;
      m_pBar->GetWindowRect(&rect);
      pt = rect.TopLeft();
    }
    m_pDockSite->FloatControlBar(m_pBar, pt, m_dwMRUFloatStyle ? m_dwMRUFloatStyle : CBRS_ALIGN_TOP);
  }
}
