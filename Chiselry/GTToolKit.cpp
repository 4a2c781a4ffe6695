/*
 * Runs the drag and wheel gestures of the tool kits and paints the thumbnail of the bound cell.
 * While m_bCapture is set, OnMouseMove measures each move from m_ptAnchor and hands it to the
 * virtual ProcessData, whose answer 0 ends the drag through ReleaseCursor. Wheel steps go through
 * the same ProcessData, and a timer restarted by each step then tells the owner that the gesture
 * is over. The two capture helpers that change the cell's draw mode share m_nSavedDrawMode with
 * ReleaseRestoringDrawMode, so a kit that uses one of them must also release through that method.
 */
#include "GTToolKit.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLImage.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "GLToken.h"
#include "GLWindow.h"
#include "framework/DC.h"
#include "ui/Message.h"
#include "ui/Window.h"

IMPLEMENT_DYNAMIC(CGTToolKit, CGLToolKit)

namespace {
constexpr UINT_PTR kIdleTimer = 0;    // re-checks the queue for the release notice
constexpr UINT_PTR kEraseTimer = 1;   // invalidates and erases the window
constexpr UINT_PTR kWheelTimer = 2;   // ends a wheel gesture
constexpr UINT_PTR kRedrawTimer = 3;  // turns Redraw requests into one Refresh
// In seconds, the unit of GetClock; the double click timeout is in milliseconds.
constexpr double kClickDeadTime = 0.1;
constexpr int kDragOutputMask = 0xFE0;  // bits 5 to 11: output mode above bit 4, overlay mode
constexpr int kDragOutputMode = 0x10;   // output mode 1
}  // namespace

BEGIN_MESSAGE_MAP(CGTToolKit, CWnd)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEWHEEL()
ON_WM_TIMER()
ON_WM_CAPTURECHANGED()
ON_WM_SETCURSOR()
ON_WM_PAINT()
ON_WM_CLOSE()
ON_WM_SYSKEYDOWN()
QOR_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnRelease)
END_MESSAGE_MAP()

CGTToolKit::CGTToolKit() = default;
CGTToolKit::~CGTToolKit() = default;

int CGTToolKit::SelectObject(CPoint) { return 0; }

void CGTToolKit::PostToOwner(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CWnd* pOwner = m_pOwner;
  // The handle can outlive its window, hence IsWindow. The message is posted, so the caller goes
  // on before the owner handles it.
  if (pOwner && pOwner->m_hWnd && ::IsWindow(pOwner->m_hWnd)) ::PostMessage(pOwner->m_hWnd, nMessage, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Shared behaviours

void CGTToolKit::AttachCurrentCell(int& nMode, CGLToken* pToken) {
  if (pToken) pToken = pToken->GetToken(-1);
  CGLToolKit::Attach(nMode, pToken);
}

int CGTToolKit::GetZoomValue(CGLVector& value) {
  CGLToken* pCell = GetToken(nullptr);
  value = CGLVector(pCell ? pCell->GetZoom() : 0.0, 0.0, 6.0);
  return 0;
}

int CGTToolKit::CaptureFixedDrawing(CPoint point, UINT nFlags) {
  if (!CGLToolKit::CaptureCursor(point, nFlags)) return 0;
  if (CGLToken* pCell = m_pToken) {
    // Saved only once the base has accepted the capture; a refused one leaves the earlier saved
    // mode alone.
    m_nSavedDrawMode = pCell->GetDrawMode();
    // Bits 5 to 11 are cleared and bit 4 is set, while bits 0 to 3 stay: 0xA45 becomes 0x15.
    pCell->SetDrawMode((m_nSavedDrawMode & ~kDragOutputMask) | kDragOutputMode);
  }
  return 1;
}

int CGTToolKit::CaptureConfiguredDrawing(CPoint point, UINT nFlags) {
  if (!CGLToolKit::CaptureCursor(point, nFlags)) return 0;
  if (CGLToken* pCell = m_pToken) {
    m_nSavedDrawMode = pCell->GetDrawMode();
    CGLConfig::Get().SetDrawMode(pCell, m_nProcessMode);
  }
  return 1;
}

void CGTToolKit::ReleaseRestoringDrawMode(CPoint point, UINT nFlags, int bReleaseCapture) {
  // Only a running drag has a saved mode to give back.
  CGLToken* pCell = m_pToken;
  if (pCell && m_bCapture) {
    pCell->SetDrawMode(m_nSavedDrawMode);
    pCell->Refresh(nullptr, 0x100, -1, CRect());
  }
  // Comes last, because the restore above needs the drag still marked as running.
  CGLToolKit::ReleaseCursor(point, nFlags, bReleaseCapture);
}

int CGTToolKit::RefreshOnly(CGLToken* pToken) {
  if (!pToken) return 0;
  CGLToken* pCell = pToken->GetToken(-1);
  // The answer 0 makes OnMouseMove end the drag.
  if (!pCell || !GetSeries(pCell)) return 0;
  Refresh();
  return 1;
}

void CGTToolKit::CaptureWithFunctionCursor(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) {
  // Set on each capture because OnMouseMove and OnSetCursor depend on it: a null cursor there
  // means that the mouse is held at the anchor.
  m_hToolCursor = CGLConfig::Get().GetToolCursor(m_nProcessMode);
  CGLToolKit::Capture(point, nFlags, pRegion, nOption);
}

int CGTToolKit::ApplyViewToSeries() {
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell) return -1;
  // A cell without a series changes nothing and still answers 0.
  if (CGLSeries* pSeries = GetSeries(pCell)) {
    pSeries->SetZoom(pCell->GetZoom(), 0);
    pSeries->SetShift(pCell->GetShift());
    pSeries->Refresh(nullptr, 0x200, -1, CRect());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Thumbnail

CRect CGTToolKit::FitRect(int w, int h, CRect dest) {
  if (w <= 0 || h <= 0 || dest.IsRectEmpty()) return CRect();
  CRect fit = dest;
  const int dw = dest.Width(), dh = dest.Height();
  // An image relatively taller than the destination takes its full height and is centred across;
  // otherwise it takes the full width. An image of 100 x 200 in a square of 100 at the origin
  // becomes 50 wide, from 25 to 75.
  if (double(h) / w > double(dh) / dw) {
    // Computed in double, so large sides cannot overflow an int. A very thin image can come out 0
    // wide, which TakeBitmap treats as nothing to draw.
    const int nWidth = int(double(dh) * w / h);
    fit.left = dest.left + (dw - nWidth) / 2;
    fit.right = fit.left + nWidth;
  } else {
    const int nHeight = int(double(dw) * h / w);
    fit.top = dest.top + (dh - nHeight) / 2;
    fit.bottom = fit.top + nHeight;
  }
  return fit;
}

// The token and the image are each taken with a reference, and both are released at the end on the
// failing paths too. The pixels belong to the image and are used only before its release.
CGLBitmap* CGTToolKit::TakeBitmap(CDC* pDC, CRect rcDest, CRect rcSource) {
  CGLToken* pCell = TakeToken(nullptr);
  if (!pCell) return nullptr;
  CGLImage* pImage = pCell->TakeImage(-1.0, 0);
  CGLBuffer* pPixels = pImage ? pImage->GetBuffer(1, -1) : nullptr;
  const CRect fit = pPixels ? FitRect(pPixels->GetWidth(), pPixels->GetHeight(), rcDest) : CRect();
  CGLBitmap* pBitmap = nullptr;
  // An image of no size has nothing to fit.
  if (!fit.IsRectEmpty()) {
    if (rcSource.IsRectEmpty()) rcSource = pCell->GetOrgRect();
    const int w = pPixels->GetWidth(), h = pPixels->GetHeight();
    pBitmap = new CGLBitmap;
    pBitmap->Create(pDC, CRect(0, 0, rcDest.Width(), rcDest.Height()), pPixels->GetBitsPerUnit(), 0);
    pBitmap->FillChar(0);
    CRect into = fit;
    // The fit is in the coordinates of rcDest, but the bitmap starts at 0, 0: with a destination
    // at left 10, a fit at 35 is drawn at 25.
    into.OffsetRect(-rcDest.left, -rcDest.top);
    pBitmap->DrawBuffer(pDC, pPixels, pCell->GetBuffer(4, -1), CRect(0, 0, w, h), into, 4, nullptr);
    // One pixel less than the width maps the far edge onto the last pixel: 100 image columns in 50
    // pixels give 0.49, so edge 100 lands on 49 and not on 50.
    const double sx = double(into.Width() - 1) / w, sy = double(into.Height() - 1) / h;
    CRect shown(into.left + int(rcSource.left * sx), into.top + int(rcSource.top * sy),
                into.left + int(rcSource.right * sx), into.top + int(rcSource.bottom * sy));
    // A black frame with a white one inside it stays visible on both bright and dark pixels.
    pBitmap->DrawRect(pDC, shown, RGB(0, 0, 0), 2, PS_SOLID);
    shown.DeflateRect(2, 2);
    pBitmap->DrawRect(pDC, shown, RGB(255, 255, 255), 1, PS_SOLID);
    // This is the caller's reference; Draw gives it back after painting.
    pBitmap->Attach();
  }
  if (pImage) pImage->Release();
  pCell->Release();
  return pBitmap;
}

void CGTToolKit::Draw(CDC* pDC) {
  if (!pDC || !m_hWnd) return;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  CGLBitmap* pBitmap = TakeBitmap(pDC, client, CRect());
  if (!pBitmap) {
    CGLToolKit::Draw(pDC);
    return;
  }
  pBitmap->Draw(pDC, client, client, nullptr, nullptr, nullptr);
  pBitmap->Release();
}

// ---------------------------------------------------------------------------
// Wheel

int CGTToolKit::MouseWheel(UINT nFlags, short zDelta, CPoint point) {
  CGLToken* pCell = m_pToken;
  // Without a cell the step changes only the cursor, yet counts as handled.
  if (!pCell) {
    SetToolCursor(point, nFlags);
    return 1;
  }
  if (!pCell->GetWindow()) return 0;
  const int nResult = ProcessData(m_nProcessMode, pCell, point, 0.0, -double(zDelta), nFlags | GT_FLAG_WHEEL);
  // Setting the timer again under the same id restarts it, so a run of steps gives one notice.
  // Without a window or a timer the notice is posted at once, so that the owner still gets it.
  if (!m_hWnd || !::SetTimer(m_hWnd, kWheelTimer, 100, nullptr)) PostToOwner(WM_TOOLKIT_RELEASE);
  SetToolCursor(point, nFlags | GT_FLAG_WHEEL);
  return nResult;
}

// ---------------------------------------------------------------------------
// The kit window's messages

void CGTToolKit::OnMouseMove(UINT nFlags, CPoint point) {
  // The anchor is kept in screen coordinates.
  ClientToScreen(&point);
  // SetCursorPos below causes a move message at the anchor itself, which must not count as a drag
  // step.
  if (!m_bCapture || point == m_ptAnchor) {
    ::SetFocus(m_hWnd);
    SetToolCursor(point, nFlags);
    return;
  }
  // Just after a click the mouse may move without dragging.
  if (CGLSync::GetClock() - m_dLastClick <= kClickDeadTime) {
    SetToolCursor(point, nFlags);
    return;
  }
  // A drag begun in the kit window keeps that flag after the mouse has left the window.
  const UINT nStepFlags = nFlags | (m_nCaptureFlags & GT_FLAG_KITWND);
  const double dx = point.x - m_ptAnchor.x, dy = point.y - m_ptAnchor.y;
  // ProcessData gets the anchor as the point and the movement as dx and dy. With the anchor at
  // (100, 100) and the mouse at (103, 96) the step is 3, -4; with a tool cursor the anchor then
  // moves to (103, 96), without one the mouse returns to (100, 100). The point goes by reference,
  // so anchor and mouse follow if a kit changes it.
  point = m_ptAnchor;
  CGLToken* pCell = m_pToken;
  if (!pCell) {
    ReleaseCursor(point, nStepFlags, 1);
    SetToolCursor(point, nFlags);
    return;
  }
  const int nResult = ProcessData(m_nProcessMode, pCell, point, dx, dy, nStepFlags);
  if (nResult) {
    // With a tool cursor the mouse moves freely; a hidden one goes back to
    // the anchor after every step.
    if (m_hToolCursor) point.Offset(int(dx), int(dy));
    m_ptAnchor = point;
  }
  POINT cursor;
  ::GetCursorPos(&cursor);
  if (point != CPoint(cursor)) ::SetCursorPos(point.x, point.y);
  if (!nResult) ReleaseCursor(point, nStepFlags, 1);
  SetToolCursor(point, nFlags);
}

void CGTToolKit::OnLButtonDown(UINT nFlags, CPoint point) {
  // During a drag a click that selects no item only ends the drag.
  if (m_bCapture && !SelectItem(point, nFlags)) {
    ReleaseCursor(point, nFlags, 1);
    Default();
    return;
  }
  ClientToScreen(&point);
  // Compared in milliseconds, as the panels do.
  if ((CGLSync::GetClock() - m_dLastClick) * 1000.0 < CGLConfig::Get().GetDoubleClickTimeout()) {
    DoubleClick(point, nFlags);
  } else {
    ButtonClick(point, nFlags);
    // Read after ButtonClick, so the time spent there does not count towards the double click or
    // the dead time in OnMouseMove.
    m_dLastClick = CGLSync::GetClock();
  }
  Default();
}

void CGTToolKit::OnLButtonUp(UINT nFlags, CPoint point) {
  // With both buttons down the drag lasts until the second one is up.
  if (m_bCapture && !(nFlags & (MK_LBUTTON | MK_RBUTTON))) ReleaseCursor(point, nFlags, 1);
}

void CGTToolKit::OnRButtonDown(UINT nFlags, CPoint point) {
  if (!m_bCapture) {
    CaptureCursor(point, nFlags);
    return;
  }
  // A right click while the left button is held does not cancel the drag.
  if (nFlags & MK_LBUTTON) return;
  ReleaseCursor(point, nFlags, 1);
  PostToOwner(WM_COMMAND, IDCANCEL, 0);
  // The panel under the cell shows its context menu.
  CGLToken* pCell = m_pToken;
  CGLWindow* pWindow = pCell ? pCell->GetWindow() : nullptr;
  if (pWindow && pWindow->m_hWnd) {
    // Mouse messages carry coordinates of the window that receives them, so the point is converted
    // through the screen to the panel.
    ClientToScreen(&point);
    ::ScreenToClient(pWindow->m_hWnd, &point);
    ::PostMessage(pWindow->m_hWnd, WM_RBUTTONDOWN, nFlags, MAKELPARAM(point.x, point.y));
  }
}

void CGTToolKit::OnRButtonUp(UINT nFlags, CPoint point) {
  if (m_bCapture && m_bNewCapture && !(nFlags & (MK_LBUTTON | MK_RBUTTON))) ReleaseCursor(point, nFlags, 1);
}

BOOL CGTToolKit::OnMouseWheel(UINT nFlags, short zDelta, CPoint point) {
  return MouseWheel(nFlags | GT_FLAG_KITWND, zDelta, point);
}

void CGTToolKit::OnTimer(UINT_PTR nIDEvent) {
  switch (nIDEvent) {
    // Windows timers repeat until killed; killing it first leaves PassReleaseWhenIdle free to
    // start it again.
    case kIdleTimer:
      ::KillTimer(m_hWnd, kIdleTimer);
      PassReleaseWhenIdle();
      break;
    case kEraseTimer: ::InvalidateRect(m_hWnd, nullptr, TRUE); break;
    case kWheelTimer:
      ::KillTimer(m_hWnd, kWheelTimer);
      PostToOwner(WM_TOOLKIT_RELEASE);
      break;
    case kRedrawTimer:
      if (!m_bValid) {
        // Marked valid before the Refresh, so a request made during it is kept for the next tick.
        m_bValid = 1;
        Refresh();
      }
      break;
    default: break;
  }
  Default();
}

void CGTToolKit::OnCaptureChanged(CWnd* pWnd) {
  CWnd::OnCaptureChanged(pWnd);
  if (!m_bCapture) return;
  POINT cursor;
  ::GetCursorPos(&cursor);
  // The capture is gone already: nothing to release.
  ReleaseCursor(cursor, 0, 0);
}

BOOL CGTToolKit::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  if (m_hToolCursor) {
    ::SetCursor(m_hToolCursor);
    // TRUE ends the handling here; the default would put the window's own cursor back.
    return TRUE;
  }
  return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CGTToolKit::OnPaint() {
  // CPaintDC validates the window even when Draw returns early; otherwise WM_PAINT would keep
  // coming.
  CPaintDC dc(this);
  Draw(&dc);
}

void CGTToolKit::OnClose() { CWnd::OnClose(); }

// System keys are swallowed.
void CGTToolKit::OnSysKeyDown(UINT, UINT, UINT) {}
void CGTToolKit::OnSysKeyUp(UINT, UINT, UINT) {}

LRESULT CGTToolKit::OnRelease(WPARAM, LPARAM) {
  PassReleaseWhenIdle();
  return 0;
}

void CGTToolKit::PassReleaseWhenIdle() {
  MSG msg;
  // Looks at the whole thread's queue and leaves the message in it. While input is waiting the
  // check repeats after 10 ms, so the owner hears of the end only after the pending steps are
  // done.
  if (::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) ::SetTimer(m_hWnd, kIdleTimer, 10, nullptr);
  else PostToOwner(WM_TOOLKIT_RELEASE);
}
