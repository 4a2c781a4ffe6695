// Control bars: styles, borders, the frame's layout pass and idle update,
// fly-by prompts and the start of a drag.
#include "framework/ControlBar.h"
#include "framework/DockBar.h"
#include "framework/DockContext.h"
#include "framework/FrameWnd.h"

#include "gdi/Gdi.h"
#include "ui/System.h"

#include <algorithm>

namespace {
// CalcInsideRect takes it from the left of a horizontal bar or the top of a vertical one, and not
// at all while the bar floats.
constexpr int kGripper = 7;  // room for the gripper across a docked bar
}  // namespace

CControlBar::CControlBar() = default;

CControlBar::~CControlBar() {
  // The window goes while this part of the object still handles its messages.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  // A bar that never had a window gets no OnDestroy, so the links to the dock bar and the frame
  // are also undone here.
  if (m_pDockBar) m_pDockBar->RemoveControlBar(this);
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
  // The bar owns the context that EnableDocking created.
  delete m_pDockContext;
  m_pDockContext = nullptr;
}

// Separates the bar's bits from the window's: 0x50002800 gives barStyle 0x2800 (CBRS_TOP) and
// returns 0x50000000. The bits must not stay in the window style, where CBRS_GRIPPER, for one, has
// the value of WS_DLGFRAME.
DWORD CControlBar::SplitStyle(DWORD dwStyle, DWORD& barStyle) {
  barStyle = dwStyle & CBRS_ALL;
  return dwStyle & ~DWORD(CBRS_ALL);
}

// Ties the bar to the nearest frame among its ancestors. A set m_pDockSite makes further calls do
// nothing; with no frame above, the bar stays unregistered and m_pDockSite null.
void CControlBar::Register() {
  if (m_pDockSite) return;
  for (CWnd* w = GetParent(); w; w = w->GetParent()) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) {
      // A bar inside a floating mini frame belongs to the frame that owns the mini frame.
      if (auto* dock = dynamic_cast<CDockBar*>(GetParent()); dock && dock->m_bFloating && dock->m_pDockSite)
        frame = dock->m_pDockSite;
      m_pDockSite = frame;
      frame->AddControlBar(this);
      return;
    }
  }
}

void CControlBar::SetBarStyle(DWORD dwStyle) {
  const DWORD old = m_dwStyle;
  m_dwStyle = dwStyle & CBRS_ALL;
  // Borders, gripper and alignment decide how much OnNcCalcSize takes from the client area, so a
  // change in them must force a new WM_NCCALCSIZE through SWP_FRAMECHANGED. A change of CBRS_FLYBY
  // alone needs only the stored style.
  if (m_hWnd && (old & (CBRS_BORDER_ANY | CBRS_GRIPPER | CBRS_ALIGN_ANY)) !=
                    (m_dwStyle & (CBRS_BORDER_ANY | CBRS_GRIPPER | CBRS_ALIGN_ANY)))
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The margins are given as for a horizontal bar; CalcInsideRect turns them for a vertical one.
// They are only stored here, with no new layout or repaint.
void CControlBar::SetBorders(int cxLeft, int cyTop, int cxRight, int cyBottom) {
  m_cxLeftBorder = cxLeft;
  m_cyTopBorder = cyTop;
  m_cxRightBorder = cxRight;
  m_cyBottomBorder = cyBottom;
}

void CControlBar::EnableDocking(DWORD dwDockStyle) {
  m_dwDockStyle = dwDockStyle;
  // Repeated calls change the allowed sides but keep the existing context.
  if (!m_pDockContext) m_pDockContext = new CDockContext(this);
  // An owner set earlier is kept; otherwise the parent at the time of this call becomes the owner
  // and stays so if the bar is later given another parent.
  if (!m_hWndOwner) {
    if (CWnd* parent = GetParent()) m_hWndOwner = parent->m_hWnd;
  }
}

BOOL CControlBar::IsFloating() const { return m_pDockBar && m_pDockBar->m_bFloating; }

// For a docked bar only its own WS_VISIBLE bit counts, even if a parent is hidden. A floating bar
// also needs the window around its dock bar to be visible.
BOOL CControlBar::IsVisible() const {
  if (!m_hWnd || !(GetStyle() & WS_VISIBLE)) return FALSE;
  if (IsFloating()) return m_pDockBar->GetParent() && m_pDockBar->GetParent()->IsWindowVisible();
  return TRUE;
}

CFrameWnd* CControlBar::GetDockingFrame() const {
  if (m_pDockSite) return m_pDockSite;
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
  return nullptr;
}

CWnd* CControlBar::GetOwner() const {
  // The owner is kept as a handle, so it is checked before use: once that window is destroyed, the
  // frame and then the parent take its place.
  if (m_hWndOwner && ::IsWindow(m_hWndOwner)) return FromHandle(m_hWndOwner);
  if (m_pDockSite && m_pDockSite->m_hWnd) return m_pDockSite;
  return GetParent();
}

// Shrinks rect by borders, margins and gripper. With the default margins, CBRS_BORDER_TOP and a
// gripper, a horizontal 0,0,200,30 becomes 13,2,194,29: left is 6 + 7, top is 1 + 1.
void CControlBar::CalcInsideRect(CRect& rect, BOOL bHorz) const {
  const DWORD s = m_dwStyle;
  if (s & CBRS_BORDER_LEFT) rect.left += 1;
  if (s & CBRS_BORDER_TOP) rect.top += 1;
  if (s & CBRS_BORDER_RIGHT) rect.right -= 1;
  if (s & CBRS_BORDER_BOTTOM) rect.bottom -= 1;
  if (bHorz) {
    rect.left += m_cxLeftBorder;
    rect.top += m_cyTopBorder;
    rect.right -= m_cxRightBorder;
    rect.bottom -= m_cyBottomBorder;
    if ((s & CBRS_GRIPPER) && !(s & CBRS_FLOATING)) rect.left += kGripper;
  } else {
    // The margins turn with the bar: the left one now lies at the top, and the top one at the
    // left. The 1-pixel borders above stay on the sides their styles name.
    rect.left += m_cyTopBorder;
    rect.top += m_cxLeftBorder;
    rect.right -= m_cyBottomBorder;
    rect.bottom -= m_cxRightBorder;
    if ((s & CBRS_GRIPPER) && !(s & CBRS_FLOATING)) rect.top += kGripper;
  }
}

// 32767 stands for "as long as there is room"; OnSizeParent cuts it to the space available. The
// other dimension is 0, so a derived bar must supply its own thickness.
CSize CControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size;
  size.cx = (bStretch && bHorz) ? 32767 : 0;
  size.cy = (bStretch && !bHorz) ? 32767 : 0;
  return size;
}

// The length and the modes other than LM_STRETCH and LM_HORZ have no effect unless a derived bar
// overrides this.
CSize CControlBar::CalcDynamicLayout(int, DWORD nMode) {
  return CalcFixedLayout((nMode & LM_STRETCH) != 0, (nMode & LM_HORZ) != 0);
}

// Without items every point counts as beside them, so a press anywhere in the client area can
// start a drag.
int CControlBar::HitTestItem(CPoint) const { return -1; }
UINT CControlBar::GetItemCommand(int) const { return 0; }

// Draws 1-pixel strips and shrinks rect past them, so the caller is left with the area inside the
// borders.
void CControlBar::DrawBorders(CDC* pDC, CRect& rect) {
  HDC hdc = pDC->m_hDC;
  const DWORD s = m_dwStyle;
  HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
  HBRUSH light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
  auto line = [&](int l, int t, int r, int b, HBRUSH brush) {
    RECT rc{l, t, r, b};
    ::FillRect(hdc, &rc, brush);
  };
  if (s & CBRS_BORDER_LEFT)
    line(rect.left, rect.top, rect.left + 1, rect.bottom, (s & CBRS_BORDER_3D) ? light : shadow);
  if (s & CBRS_BORDER_TOP) line(rect.left, rect.top, rect.right, rect.top + 1, (s & CBRS_BORDER_3D) ? light : shadow);
  if (s & CBRS_BORDER_RIGHT) line(rect.right - 1, rect.top, rect.right, rect.bottom, shadow);
  if (s & CBRS_BORDER_BOTTOM) line(rect.left, rect.bottom - 1, rect.right, rect.bottom, shadow);
  if (s & CBRS_BORDER_LEFT) rect.left += 1;
  if (s & CBRS_BORDER_TOP) rect.top += 1;
  if (s & CBRS_BORDER_RIGHT) rect.right -= 1;
  if (s & CBRS_BORDER_BOTTOM) rect.bottom -= 1;
}

void CControlBar::DrawGripper(CDC* pDC, const CRect& rect) {
  if (!(m_dwStyle & CBRS_GRIPPER) || (m_dwStyle & CBRS_FLOATING)) return;
  RECT grip;
  // With the default left margin of 6 the grip runs from left + 4 to left + 7, three pixels wide
  // and within the strip kGripper reserves.
  if (m_dwStyle & CBRS_ORIENT_HORZ)
    grip = RECT{rect.left + m_cxLeftBorder - 2, rect.top + 2, rect.left + m_cxLeftBorder + 1, rect.bottom - 2};
  else grip = RECT{rect.left + 2, rect.top + m_cxLeftBorder - 2, rect.right - 2, rect.top + m_cxLeftBorder + 1};
  ::DrawEdge(pDC->m_hDC, &grip, BDR_RAISEDINNER, BF_RECT);
}

// On entry rgrc[0] is the proposed window rectangle; on return it must hold the client rectangle.
// CalcInsideRect also takes off the margins, so they are added back afterwards.
LRESULT CControlBar::OnNcCalcSize(WPARAM, LPARAM lParam) {
  auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
  if (!params) return 0;
  CRect rect(params->rgrc[0]);
  const RECT window = rect;
  CalcInsideRect(rect, (m_dwStyle & CBRS_ORIENT_VERT) == 0 || (m_dwStyle & CBRS_FLOATING));
  // Only the borders and the gripper lie outside the client area; the margins stay inside.
  const BOOL horz = (m_dwStyle & CBRS_ORIENT_VERT) == 0 || (m_dwStyle & CBRS_FLOATING);
  // This must mirror the turn of the margins in CalcInsideRect, or the client area of a vertical
  // bar would be shifted and wrongly sized.
  if (horz) {
    rect.left -= m_cxLeftBorder;
    rect.top -= m_cyTopBorder;
    rect.right += m_cxRightBorder;
    rect.bottom += m_cyBottomBorder;
  } else {
    rect.left -= m_cyTopBorder;
    rect.top -= m_cxLeftBorder;
    rect.right += m_cyBottomBorder;
    rect.bottom += m_cxRightBorder;
  }
  // A window smaller than its borders would give an inverted rectangle: at height 0 with top and
  // bottom borders, top is 1 and bottom -1, so bottom is raised to 1.
  rect.right = std::max(rect.left, rect.right);
  rect.bottom = std::max(rect.top, rect.bottom);
  (void)window;
  params->rgrc[0] = rect;
  return 0;
}

LRESULT CControlBar::OnNcPaint(WPARAM, LPARAM) {
  HDC hdc = ::GetWindowDC(m_hWnd);
  if (!hdc) return 0;
  CRect window;
  GetWindowRect(&window);
  // The window DC has its origin at the window's top left corner, so the window and client
  // rectangles are both moved to that origin.
  window.OffsetRect(-window.left, -window.top);
  CRect client;
  GetClientRect(&client);
  ClientToScreen(&client);
  CRect wr;
  GetWindowRect(&wr);
  client.OffsetRect(-wr.left, -wr.top);
  // Fill the frame around the client area.
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // The top and bottom strips span the full width and the side strips fill the height between
  // them, so none overlaps another or the client area.
  const RECT parts[4] = {{0, 0, window.right, client.top},
                         {0, client.bottom, window.right, window.bottom},
                         {0, client.top, client.left, client.bottom},
                         {client.right, client.top, window.right, client.bottom}};
  for (const RECT& r : parts)
    if (r.right > r.left && r.bottom > r.top) ::FillRect(hdc, &r, face);
  CDC* dc = CDC::FromHandle(hdc);
  // DrawBorders shrinks the rectangle it gets, while the gripper is measured from the window's
  // edge, hence the copy.
  CRect rect = window;
  DrawBorders(dc, rect);
  DrawGripper(dc, window);
  ::ReleaseDC(m_hWnd, hdc);
  return 0;
}

// The bar cuts its strip from the space left in layout->rect and moves itself there. Bars that get
// the message earlier therefore lie nearer the frame's edge.
LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  const DWORD style = GetStyle();
  // A hidden bar, or one without an alignment, takes no space.
  if (!layout || !(style & WS_VISIBLE) || !(m_dwStyle & CBRS_ALIGN_ANY)) return 0;
  CRect rect(layout->rect);
  const CSize avail = rect.Size();
  DWORD mode = layout->bStretch ? LM_STRETCH : 0;
  if ((m_dwStyle & CBRS_SIZE_DYNAMIC) && (m_dwStyle & CBRS_FLOATING)) mode |= LM_HORZ | LM_MRUWIDTH;
  else if (m_dwStyle & CBRS_ORIENT_HORZ) mode |= LM_HORZ | LM_HORZDOCK;
  else mode |= LM_VERTDOCK;
  CSize size = CalcDynamicLayout(-1, mode);
  // This turns a stretched length of 32767 into the real one and keeps the bar within the space
  // left.
  size.cx = std::min(size.cx, avail.cx);
  size.cy = std::min(size.cy, avail.cy);
  if (m_dwStyle & CBRS_ORIENT_HORZ) {
    // Thickness adds up over the bars on an axis, while length counts only as the longest one.
    layout->sizeTotal.cy += size.cy;
    layout->sizeTotal.cx = std::max(layout->sizeTotal.cx, LONG(size.cx));
    if (m_dwStyle & CBRS_ALIGN_TOP) {
      layout->rect.top += size.cy;
    } else {
      // With 0,0,800,600 left, a bottom bar 28 high starts at 572, and the next bar finds
      // 0,0,800,572. rect is a copy, so changing layout->rect does not move this bar.
      rect.top = rect.bottom - size.cy;
      layout->rect.bottom -= size.cy;
    }
  } else {
    layout->sizeTotal.cx += size.cx;
    layout->sizeTotal.cy = std::max(layout->sizeTotal.cy, LONG(size.cy));
    if (m_dwStyle & CBRS_ALIGN_LEFT) {
      layout->rect.left += size.cx;
    } else {
      rect.left = rect.right - size.cx;
      layout->rect.right -= size.cx;
    }
  }
  // Set only after the bottom or right cases have moved the top left corner, from which the size
  // is measured.
  rect.right = rect.left + size.cx;
  rect.bottom = rect.top + size.cy;
  ::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// wParam is passed on as bDisableIfNoHndler. An owner that is itself a frame is asked first,
// otherwise the docking frame; with neither, the states stay as they are.
LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  CFrameWnd* target = dynamic_cast<CFrameWnd*>(GetOwner());
  if (!target) target = GetDockingFrame();
  if (target) OnUpdateCmdUI(target, BOOL(wParam));
  return 0;
}

int CControlBar::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  // Registration waits until the base class accepts the window, so a failed creation leaves no
  // entry in the frame's list from here.
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  Register();
  return 0;
}

// The links are undone before the base class handles the destruction; either may be null for a bar
// that is not docked or found no frame.
void CControlBar::OnDestroy() {
  if (m_pDockBar) m_pDockBar->RemoveControlBar(this);
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
  CWnd::OnDestroy();
}

void CControlBar::PostNcDestroy() {
  // Set m_bAutoDelete only for bars made with new, and touch no member after this call.
  if (m_bAutoDelete) delete this;
}

void CControlBar::OnLButtonDown(UINT nFlags, CPoint point) {
  // A press beside the items drags the bar.
  if (m_pDockContext && HitTestItem(point) < 0) {
    CPoint screen = point;
    // StartDrag is given screen coordinates, while the mouse message carries client ones.
    ClientToScreen(&screen);
    m_pDockContext->StartDrag(screen);
    return;
  }
  CWnd::OnLButtonDown(nFlags, point);
}

void CControlBar::OnLButtonDblClk(UINT nFlags, CPoint point) {
  // As with a single press, only a spot beside the items counts, and the base class does not see
  // the click.
  if (m_pDockContext && HitTestItem(point) < 0) {
    m_pDockContext->ToggleDocking();
    return;
  }
  CWnd::OnLButtonDblClk(nFlags, point);
}

void CControlBar::OnMouseMove(UINT nFlags, CPoint point) {
  CWnd::OnMouseMove(nFlags, point);
  if (!(m_dwStyle & CBRS_FLYBY) || !m_hWnd) return;
  // The status bar shows the prompt of the item under the mouse.
  const int index = HitTestItem(point);
  // Moves within one item send nothing, so the frame gets a message only when the item changes.
  if (index == m_nFlyBy) return;
  m_nFlyBy = index;
  if (index >= 0) {
    // A leave request is used up once WM_MOUSELEAVE arrives, so it is made again whenever the
    // mouse comes onto an item.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&tme);
  }
  // Command 0, from a separator or from no item at all, brings back the idle text.
  const UINT command = index >= 0 ? GetItemCommand(index) : 0;
  if (CFrameWnd* frame = GetDockingFrame())
    frame->SendMessage(WM_SETMESSAGESTRING, command ? command : AFX_IDS_IDLEMESSAGE, 0);
}

LRESULT CControlBar::OnMouseLeave(WPARAM, LPARAM) {
  if (m_nFlyBy != -1) {
    // Without this reset, coming back to the same item would look like no change and show no
    // prompt.
    m_nFlyBy = -1;
    if (CFrameWnd* frame = GetDockingFrame()) frame->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
  }
  return Default();
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // What the bar's children report goes on to the owner when the bar does not take it.
  if (message == WM_COMMAND || message == WM_NOTIFY || message == WM_DRAWITEM || message == WM_MEASUREITEM ||
      message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT) {
    LRESULT result = 0;
    // The bar's own message map goes first; only what it leaves goes to the owner, whose answer,
    // such as the brush for a WM_CTLCOLOR message, is returned to the child.
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    CWnd* owner = GetOwner();
    // An owner that is the bar itself is skipped, since sending the message there would enter this
    // function again without end.
    if (owner && owner->m_hWnd && owner->m_hWnd != m_hWnd) return owner->SendMessage(message, wParam, lParam);
    return DefWindowProc(message, wParam, lParam);
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_NCCALCSIZE, OnNcCalcSize)
ON_MESSAGE(WM_NCPAINT, OnNcPaint)
END_MESSAGE_MAP()
