// Icons: the drawn image, the button window and the drag of a region.
#include "GLIcon.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMenu.h"
#include "GLRegion.h"

#include "framework/WinApp.h"
#include "gdi/Gdi.h"
#include "ui/System.h"

#include <algorithm>

namespace {

// Size and depth of a bitmap handle; false without one.
bool BitmapInfo(HBITMAP hBitmap, BITMAP& bm) {
  // The structure is zeroed first, so a null handle leaves zeros in it. A handle that reports no
  // width or height also counts as no bitmap.
  bm = BITMAP{};
  return hBitmap && ::GetObject(hBitmap, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0;
}

// Answers null when the main window object exists but its window does not, so Drop does not send
// to a dead handle.
HWND MainWindow() {
  CWnd* pMain = AfxGetMainWnd();
  return pMain && ::IsWindow(pMain->m_hWnd) ? pMain->m_hWnd : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CGLIcon, CButton)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_ERASEBKGND()
ON_WM_CAPTURECHANGED()
ON_WM_DESTROY()
END_MESSAGE_MAP()

template <class T>
void CGLIcon::Hold(T*& rpHeld, T* pNew) {
  // The new object is attached before the held one is released: when both are the same object with
  // a single reference, the opposite order would destroy it.
  if (pNew) pNew->Attach();
  if (rpHeld) rpHeld->Release();
  rpHeld = pNew;
}

CGLIcon::CGLIcon(CGLBitmap* pBitmap) {
  SetBitmap(pBitmap);
  m_nShift = CGLConfig::Get().GetButtonShift();
}

CGLIcon::~CGLIcon() {
  if (m_hWnd) {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    DestroyWindow();  // while the object is still an icon: OnDestroy frees the button's image
  }
  // These three are shared by reference count and only let go here; the menu belongs to the icon
  // alone and is deleted.
  Hold<CGLBitmap>(m_pOutput, nullptr);
  Hold<CGLBitmap>(m_pBitmap, nullptr);
  Hold<CGLRegion>(m_pRegion, nullptr);
  delete m_pMenu;
}

// ---------------------------------------------------------------------------
// Members

void CGLIcon::SetMenu(CGLMenu* pMenu) {
  // The icon owns its menu. Without this test, setting the same menu again would delete it and
  // keep a dangling pointer.
  if (pMenu == m_pMenu) return;
  delete m_pMenu;
  m_pMenu = pMenu;
}

CGLMenu* CGLIcon::GetMenu() { return m_pMenu; }
CGLBitmap* CGLIcon::GetBitmap() { return m_pBitmap; }
CGLRegion* CGLIcon::GetRegion() { return m_pRegion; }
void CGLIcon::SetShift(int nShift) { m_nShift = nShift; }

void CGLIcon::SetBitmap(HBITMAP hBitmap) {
  if (!m_hWnd) {
    if (hBitmap) ::DeleteObject(hBitmap);  // the icon owns it, and has no button to give it to
    return;
  }
  HBITMAP hOld = CButton::SetBitmap(hBitmap);
  // Setting the handle the button already has returns that same handle, which must then survive.
  if (hOld && hOld != hBitmap) ::DeleteObject(hOld);
}

// Only the reference changes here. An m_pOutput already drawn stays on show until Refresh runs
// again.
void CGLIcon::SetBitmap(CGLBitmap* pBitmap) { Hold(m_pBitmap, pBitmap); }
void CGLIcon::SetOutput(CGLBitmap* pOutput) { Hold(m_pOutput, pOutput); }
void CGLIcon::SetRegion(CGLRegion* pRegion) { Hold(m_pRegion, pRegion); }

void CGLIcon::SetText(const char* pszText) {
  m_strText = pszText ? pszText : "";
  Refresh();
}

void CGLIcon::SetDrawMode(int nMode) {
  // Drag passes a mode on every step, so the image is rebuilt only when the mode differs.
  if (nMode == m_nDrawMode) return;
  m_nDrawMode = nMode;
  Refresh();
}

// ---------------------------------------------------------------------------
// The window

BOOL CGLIcon::CreateIcon(CGLBitmap* pBitmap, const char* pszText, CWnd* pParent) {
  if (m_hWnd) return FALSE;
  if (pBitmap) SetBitmap(pBitmap);
  BITMAP bm{};
  CRect rect;
  if (m_pBitmap && BitmapInfo(m_pBitmap->GetHandle(), bm)) rect.SetRect(0, 0, bm.bmWidth, bm.bmHeight);
  // The button class gives the icon its pressed state and its notifications.
  if (pParent) {
    if (!CreateEx(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | BS_OWNERDRAW, rect,
                  pParent, 0))
      return FALSE;
  } else {
    // Without a parent the icon is a popup created hidden; Show makes it visible.
    if (!CreateEx(WS_EX_TOOLWINDOW, "Button", "Tools", WS_POPUP | BS_OWNERDRAW, rect.left, rect.top, rect.Width(),
                  rect.Height(), nullptr, nullptr))
      return FALSE;
    SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), 0, 0, rect.Width(), rect.Height(),
                 SWP_NOMOVE | SWP_NOACTIVATE);
  }
  SetText(pszText);
  return TRUE;
}

void CGLIcon::Show(CPoint point) {
  if (!m_hWnd) return;
  CRect window;
  GetWindowRect(&window);
  // The point is the window's centre in screen coordinates: a 32 by 32 icon shown at (100, 80)
  // gets its corner at (84, 64).
  CPoint origin(point.x - window.Width() / 2, point.y - window.Height() / 2);
  // A child is positioned in its parent's client coordinates. The style is tested because
  // GetParent answers the owner for a popup, whose position stays in screen coordinates.
  if (HWND hParent = (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : nullptr) ::ScreenToClient(hParent, &origin);
  SetWindowPos(nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// ---------------------------------------------------------------------------
// Drawing

void CGLIcon::Refresh() {
  BITMAP source{};
  // Without a usable bitmap the previous output stays as it is.
  if (!m_pBitmap || !BitmapInfo(m_pBitmap->GetHandle(), source)) return;
  const int cx = source.bmWidth, cy = source.bmHeight;

  HDC hWindowDC = ::GetDC(m_hWnd);  // the screen's without a window
  CDC* pDC = CDC::FromHandle(hWindowDC);
  const int nScreenBits = ::GetDeviceCaps(hWindowDC, BITSPIXEL);
  // The depth is at least 8 bits and at most what the screen class allows: on a 32-bit screen a
  // 1-bit source gives 8 and a 32-bit source gives 24; on an 8-bit screen both give 8.
  const int nBits = std::min(nScreenBits <= 8 ? 8 : 24, std::max<int>(source.bmBitsPixel, 8));
  auto* pOutput = new CGLBitmap;
  pOutput->Attach();
  pOutput->Create(pDC, CRect(0, 0, cx, cy), nBits, 0);

  HDC hTarget = ::CreateCompatibleDC(hWindowDC);
  HDC hSource = ::CreateCompatibleDC(hWindowDC);
  // GDI lets a bitmap be selected into only one memory DC at a time, so both bitmaps are
  // deselected again before DrawItem may need them.
  HGDIOBJ hOldTarget = ::SelectObject(hTarget, pOutput->GetHandle());
  HGDIOBJ hOldSource = ::SelectObject(hSource, m_pBitmap->GetHandle());
  ::BitBlt(hTarget, 0, 0, cx, cy, hSource, 0, 0, SRCCOPY);
  ::SelectObject(hSource, hOldSource);
  ::DeleteDC(hSource);

  const COLORREF white = RGB(255, 255, 255);
  if (!m_strText.IsEmpty()) {
    HGDIOBJ hOldFont = ::SelectObject(hTarget, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE text{};
    ::GetTextExtentPoint32(hTarget, m_strText, m_strText.GetLength(), &text);
    ::SetBkMode(hTarget, TRANSPARENT);
    ::SetTextColor(hTarget, white);
    ::TextOut(hTarget, std::max(0, int(cx - text.cx) / 2), std::max(0, int(cy - text.cy)), m_strText,
              m_strText.GetLength());
    ::SelectObject(hTarget, hOldFont);
  }
  // Only the low four bits choose the mark: 2 is an upright cross, 3 a diagonal one. Mode -1,
  // which Drag passes on when no target answers, gives 15 and so no mark.
  const int nMark = m_nDrawMode & 0xF;
  if (nMark == 2 || nMark == 3) {
    HPEN hPen = ::CreatePen(PS_SOLID, 1, white);
    HGDIOBJ hOldPen = ::SelectObject(hTarget, hPen);
    // Each line runs one pixel past its end, which the line leaves out.
    if (nMark == 2) {
      ::MoveToEx(hTarget, cx / 2, 0, nullptr);
      ::LineTo(hTarget, cx / 2, cy);
      ::MoveToEx(hTarget, 0, cy / 2, nullptr);
      ::LineTo(hTarget, cx, cy / 2);
    } else {
      ::MoveToEx(hTarget, 0, 0, nullptr);
      ::LineTo(hTarget, cx, cy);
      ::MoveToEx(hTarget, cx - 1, 0, nullptr);
      ::LineTo(hTarget, -1, cy);
    }
    ::SelectObject(hTarget, hOldPen);
    ::DeleteObject(hPen);
  }
  ::SelectObject(hTarget, hOldTarget);
  ::DeleteDC(hTarget);
  ::ReleaseDC(m_hWnd, hWindowDC);

  SetOutput(pOutput);
  // Ends the local reference taken after creation; the one SetOutput took keeps the bitmap alive.
  pOutput->Release();
  if (m_hWnd) Invalidate(FALSE);
}

void CGLIcon::DrawItem(LPDRAWITEMSTRUCT pDraw) {
  if (!pDraw) return;
  const CRect item(pDraw->rcItem);
  if (!m_pBitmap) {
    ::FillRect(pDraw->hDC, &item, ::GetSysColorBrush(COLOR_DESKTOP));
    return;
  }
  // The output is built on first use; if that fails, the plain bitmap is drawn instead.
  if (!m_pOutput) Refresh();
  CGLBitmap* pShown = m_pOutput ? m_pOutput : m_pBitmap;
  BITMAP bm{};
  if (!BitmapInfo(pShown->GetHandle(), bm)) return;
  CRect target = item;
  // The pressed image moves by m_nShift, so with a shift of 2 the top and left 2 pixels would keep
  // old content unless filled first.
  if (pDraw->itemState & ODS_SELECTED) {
    ::FillRect(pDraw->hDC, &item, ::GetSysColorBrush(COLOR_BTNFACE));
    target.OffsetRect(m_nShift, m_nShift);
  }
  HDC hSource = ::CreateCompatibleDC(pDraw->hDC);
  HGDIOBJ hOld = ::SelectObject(hSource, pShown->GetHandle());
  ::StretchBlt(pDraw->hDC, target.left, target.top, target.Width(), target.Height(), hSource, 0, 0, bm.bmWidth,
               bm.bmHeight, SRCCOPY);
  ::SelectObject(hSource, hOld);
  ::DeleteDC(hSource);
}

void CGLIcon::Draw() {
  // Paints at once through a hand-made draw request instead of waiting for a paint message, so a
  // drag step shows its mark immediately.
  if (!m_hWnd) return;
  HDC hDC = ::GetDC(m_hWnd);
  CRect client;
  GetClientRect(&client);
  DRAWITEMSTRUCT draw{ODT_BUTTON, UINT(GetDlgCtrlID()), 0, ODA_DRAWENTIRE, 0, m_hWnd, hDC, client, 0};
  if (GetState() & BST_PUSHED) draw.itemState |= ODS_SELECTED;
  DrawItem(&draw);
  ::ReleaseDC(m_hWnd, hDC);
}

// ---------------------------------------------------------------------------
// Dragging

void CGLIcon::StartDrag(CWnd* pSource, CPoint point) {
  m_nDragResult = 0;
  m_pDragTarget = nullptr;
  m_pDragSource = pSource;
  m_bDragging = 1;
  if (m_hWnd) SetCapture();
  Show(point);
}

int CGLIcon::Drag(int nMode) {
  // One step of a drag: it shows the mark, then dispatches messages until a mouse move has been
  // handled or the drag ends. The caller repeats it while the answer is nonzero.
  if (!m_bDragging) return 0;
  CWnd* pTarget = CGLGlobal::Get()->GetDropTarget(CPoint(0, 0));
  // A negative mode asks the target, whose answer becomes the draw mode; a mode of 0 or more is
  // shown without asking.
  if (pTarget && nMode < 0)
    nMode = int(::SendMessage(pTarget->m_hWnd, WM_DRAGREGION, WPARAM(-1), reinterpret_cast<LPARAM>(m_pRegion)));
  SetDrawMode(nMode);
  Draw();

  // The thread's other windows go on while the icon moves.
  MSG msg{};
  while (m_bDragging) {
    // GetMessage answers 0 for WM_QUIT, which is posted again so that the outer message loop also
    // ends.
    if (!::GetMessage(&msg, nullptr, 0, 0)) {
      ::PostQuitMessage(int(msg.wParam));
      m_bDragging = 0;
      if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
    // Tested after dispatch, so a move meant for this icon has already gone through OnMouseMove.
    if (msg.message == WM_MOUSEMOVE) break;
  }
  return m_bDragging;
}

void CGLIcon::Drop() {
  m_nDragResult = 0;
  m_pDragTarget = nullptr;
  // Cleared before the capture is released, because ReleaseCapture calls OnCaptureChanged
  // synchronously and that would take a set flag for a cancelled drag.
  m_bDragging = 0;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Invalidate(FALSE);
  CWnd* pTarget = CGLGlobal::Get()->GetDropTarget(CPoint(0, 0));
  // A drop outside the registered targets goes to the main window; without one the result stays 0.
  if (!pTarget && MainWindow()) pTarget = AfxGetMainWnd();
  m_pDragTarget = pTarget;
  if (pTarget)
    m_nDragResult = int(::SendMessage(pTarget->m_hWnd, WM_DROPREGION, WPARAM(1), reinterpret_cast<LPARAM>(m_pRegion)));
}

// ---------------------------------------------------------------------------
// Mouse

void CGLIcon::OnMouseMove(UINT nFlags, CPoint point) {
  if (!(GetStyle() & WS_CHILD)) {
    // A floating icon follows the cursor while it is dragged.
    if (m_bDragging && (nFlags & MK_LBUTTON)) {
      // Mouse moves arrive in client coordinates, while Show expects screen coordinates.
      CPoint cursor = point;
      ClientToScreen(&cursor);
      Show(cursor);
    }
  } else {
    CRect client;
    GetClientRect(&client);
    // PtInRect leaves out the right and bottom edges: in a 32 by 32 client area (31, 31) is inside
    // and (32, 10) is outside.
    if (client.PtInRect(point) || !(nFlags & MK_LBUTTON)) {
      m_bDragging = 0;
    } else if (m_bDragging) {
      m_bDragging = 0;
    } else {
      // Set before the parent is told, since SendMessage returns only after the parent has handled
      // the pull and may depend on the flag meanwhile.
      m_bDragging = 1;
      if (HWND hParent = ::GetParent(m_hWnd)) ::SendMessage(hParent, WM_PULLREGION, reinterpret_cast<WPARAM>(this), 0);
    }
  }
  Default();
}

void CGLIcon::OnLButtonDown(UINT, CPoint) { Default(); }

void CGLIcon::OnLButtonUp(UINT, CPoint) {
  // Drop clears the flag itself; Default then lets the button class finish its press.
  if (m_bDragging) Drop();
  Default();
}

// Claims the erase as done, which avoids a flash of background before DrawItem fills the area.
BOOL CGLIcon::OnEraseBkgnd(CDC*) { return TRUE; }

void CGLIcon::OnCaptureChanged(CWnd* pWnd) {
  // Capture passing to this same window is no loss; passing to another window or to none cancels
  // the drag without a drop.
  if (m_bDragging && (!pWnd || pWnd->m_hWnd != m_hWnd)) {
    m_bDragging = 0;
    Invalidate(FALSE);
  }
  Default();
}

void CGLIcon::OnDestroy() {
  // The image is taken back while the button still exists, since afterwards its handle could no
  // longer be asked for.
  HBITMAP hImage = CButton::SetBitmap(nullptr);
  if (hImage) ::DeleteObject(hImage);
  Default();
}
