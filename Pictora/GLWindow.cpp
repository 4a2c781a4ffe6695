/*
 * Runs a child window that shows one region and passes mouse, keyboard, timer and palette messages
 * on to it. A region arrives through SetRegion, which takes a reference and starts the draw queue;
 * a low-priority thread running Process then empties that queue, while paint, size and timer
 * messages ask the region for redraws. Input goes through Activate, which offers each command to
 * the owner window before this window's own Execute. The tool kit serving the region is looked up
 * for each event, and m_nProcessMode, m_nCaptureFlags and m_ptCapture carry the state of a drag
 * from one message to the next. Terminate takes the region and the thread down again and can be
 * run more than once.
 */
#include "GLWindow.h"

#include "ErHandler.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLRegion.h"
#include "GLSync.h"
#include "GLToolBar.h"
#include "GLToolKit.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

IMPLEMENT_DYNAMIC(CGLWindow, CWnd)

BEGIN_MESSAGE_MAP(CGLWindow, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_NCPAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SYSKEYDOWN()
ON_WM_CHAR()
ON_WM_CLOSE()
ON_WM_MOUSEWHEEL()
ON_WM_PALETTECHANGED()
ON_WM_PALETTEISCHANGING()
ON_WM_QUERYNEWPALETTE()
ON_WM_TIMER()
ON_WM_ACTIVATE()
ON_WM_CAPTURECHANGED()
ON_WM_WINDOWPOSCHANGING()
ON_MESSAGE(WM_GLSYNCTIMER, OnSyncTimer)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// Drawing thread

CGLDrawProcess::~CGLDrawProcess() {
  // The body runs the window's code: it ends before the object goes.
  if (GetThread()) CGLProcess::Terminate();
}

int CGLDrawProcess::Process() { return m_pWindow ? m_pWindow->Process() : -1; }

// The body of the drawing thread. The stop is tested on both sides of the wait: before it, so that
// a stop which came during a drawing is not followed by an endless wait, and after it, so that no
// new drawing begins once a stop is seen.
int CGLWindow::Process() {
  // A batch limit of 1 turns GDI batching off for this thread, so each drawing call is carried out
  // at once instead of waiting in a batch. The lowest priority lets the thread that handles
  // messages go first.
  CErHandler scope("Image processing pipeline");
  ::GdiSetBatchLimit(1);
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  CGLProcess* pProcess = m_pProcess;
  if (!pProcess) return 0;
  for (;;) {
    if (pProcess->IsTerminated() && Leaving(pProcess)) break;
    pProcess->Wait(INFINITE);
    if (pProcess->IsTerminated() && Leaving(pProcess)) break;
    if (m_queue.Draw(&m_nProcessFlag) < 0) pProcess->Refresh();
  }
  return 0;
}

bool CGLWindow::Leaving(CGLProcess* pProcess) {
  // A restore may have taken the stop back meanwhile: the flag is asked
  // again under the lock the restore takes.
  pProcess->Lock();
  const bool bLeaving = pProcess->IsTerminated() != FALSE;
  // Set before the lock is given back, so that RestoreDrawThread, which takes the same lock, finds
  // either a thread that stays or one already marked as leaving, and never a thread between the
  // two.
  if (bLeaving) m_bThreadLeaving = true;
  pProcess->Unlock();
  return bLeaving;
}

// Asks the drawing thread to stop but keeps the process object, so that RestoreDrawThread can
// start it again. Nothing happens without a running thread or when it was released before.
void CGLWindow::ReleaseDrawThread() {
  CGLProcess* pProcess = m_pProcess;
  if (!pProcess || m_bThreadReleased || !pProcess->GetThread()) return;
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Release Image processing pipeline thread ID = %04X ...",
                        static_cast<unsigned>(pProcess->GetThreadId()));
  // Not waited for: the thread may be held up in a drawing (by a lock this
  // thread holds, say), and a wait that gave up would leave the window
  // without a thread for good.
  pProcess->RequestStop();
  // From here on LockDrawQueue no longer waits for the queue to become empty, and
  // RestoreDrawThread has something to restore.
  m_bThreadReleased = true;
}

void CGLWindow::RestoreDrawThread() {
  CGLProcess* pProcess = m_pProcess;
  if (!pProcess || !m_bThreadReleased) return;
  pProcess->Lock();
  // Two cases meet here. If the thread has passed Leaving, it can't be called back and must end
  // first; if it is still drawing or waiting, Start below takes the stop back and the same thread
  // goes on.
  if (m_bThreadLeaving && pProcess->GetThread()) {
    // On its way out (it takes no lock any more): its end is waited for, so
    // that a new thread never runs beside it.
    pProcess->Terminate();
  }
  m_bThreadLeaving = false;
  // Takes the stop back from a thread that has not left yet, or starts one.
  const bool bStarted = pProcess->Start(-1) != 0;
  pProcess->Unlock();
  // On failure m_bThreadReleased stays set, so a later call tries again and LockDrawQueue doesn't
  // wait for a thread that isn't there.
  if (!bStarted) return;
  m_bThreadReleased = false;
  // Whatever was queued while the window was out of sight.
  pProcess->Refresh();
}

// ---------------------------------------------------------------------------
// Life

CGLWindow::CGLWindow(CGLWindow* pParent, int nValue)
    : m_pOwner(pParent), m_pParent(pParent), m_nIndex(nValue), m_queue(this) {}

// The window handle goes last, and only when it is permanently mapped to this object. Destroying
// it sends WM_DESTROY, so OnDestroy runs Terminate a second time; that run finds the region and
// process pointers already null and passes over them.
CGLWindow::~CGLWindow() {
  Terminate();
  if (m_pInfo) m_pInfo->Release();
  m_pInfo = nullptr;
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

BOOL CGLWindow::Create(CWnd* pParent, CRect rect) {
  // An empty rectangle stands for the parent's whole client area.
  if (rect.IsRectEmpty() && pParent && pParent->GetSafeHwnd()) pParent->GetClientRect(&rect);
  // The class has no CS_DBLCLKS style, so Windows sends the second press of a double click as an
  // ordinary button-down message; OnLButtonDown therefore measures the time itself. It has no
  // background brush either, because the drawing code clears the area.
  LPCSTR pszClass = AfxRegisterWndClass(CS_BYTEALIGNCLIENT, CGLConfig::Get().GetToolCursor(0), nullptr, nullptr);
  return CWnd::Create(pszClass, "GL base window class", WS_CHILD | WS_VISIBLE, rect, pParent, 0);
}

// Takes the window out of use in a fixed order: gate shut, queue emptied and left disabled, region
// detached, thread ended. The thread's body uses this object and its queue, so both must outlive
// it. SetRegion opens the gate and enables the queue again.
void CGLWindow::Terminate() {
  {
    std::unique_lock close(m_pGate->lock);
    m_pGate->bOpen = false;
  }
  WaitDrawQueue();
  // The region leaves under the queue's lock, so that no round is merging
  // its entries meanwhile; it is detached after the lock is given back (the
  // region's own lock is never taken under the queue's).
  m_queue.Lock(10000);
  CGLRegion* pRegion = m_pRegion;
  m_pRegion = nullptr;
  m_queue.Unlock();
  if (pRegion) {
    pRegion->Enable(FALSE);
    pRegion->Lock();
    // The link is cleared only if it still leads here; a region that has moved to another window
    // keeps its new one. The Release below gives back the reference that SetRegion took.
    if (pRegion->GetWindow() == this) pRegion->SetWindow(nullptr);
    pRegion->Unlock();
    pRegion->Release();
  }
  if (CGLProcess* pProcess = m_pProcess) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Terminate Image processing pipeline thread ID = %04X ...",
                          static_cast<unsigned>(pProcess->GetThreadId()));
    // The thread must have ended before the pointer is cleared and the process deleted. Both
    // thread flags are reset with it, so RestoreDrawThread does nothing afterwards.
    pProcess->Terminate();
    m_pProcess = nullptr;
    m_bThreadReleased = false;
    m_bThreadLeaving = false;
    delete pProcess;
  }
}

void CGLWindow::OnDestroy() {
  Terminate();
  CWnd::OnDestroy();
}

void CGLWindow::OnClose() {
  // The default handling of WM_CLOSE destroys the window, which leads through OnDestroy to
  // Terminate once more. No member may be used after the delete at the end.
  Terminate();
  Default();
  // An owning list deletes the window itself.
  if (!m_bOwned) delete this;
}

// ---------------------------------------------------------------------------
// Plain fields

void CGLWindow::SetGlbRect(CRect rect) { m_rectGlb = rect; }
CRect CGLWindow::GetGlbRect() { return m_rectGlb; }

int CGLWindow::SetMonitor(CGLMonitor* pMonitor) {
  // Just the index is stored, -1 for no monitor, and GetMonitor looks the monitor up anew on each
  // call.
  m_nMonitorIndex = pMonitor ? pMonitor->GetIndex() : -1;
  return m_nMonitorIndex;
}

CGLMonitor* CGLWindow::GetMonitor() { return CGLGlobal::Get()->GetMonitor(m_nMonitorIndex); }
int CGLWindow::SetMonitorIndex(int nIndex) { return m_nMonitorIndex = nIndex; }
int CGLWindow::GetMonitorIndex() { return m_nMonitorIndex; }

void CGLWindow::SetText(const char* pszText) { m_strText = pszText ? pszText : ""; }
CString CGLWindow::GetText() { return m_strText; }

BOOL CGLWindow::IsEnabled() { return m_bEnabled; }

BOOL CGLWindow::Enable(BOOL bEnable) {
  // The window keeps its own flag even without a region. The result is the region's answer if
  // there is one, otherwise the value passed in.
  m_bEnabled = bEnable;
  CGLRegion* pRegion = m_pRegion;
  return pRegion ? pRegion->Enable(bEnable) : bEnable;
}

void CGLWindow::SetKeyFlag(UINT nFlag) {
  // The key is noted in this window and in every owner above it, so that a window higher up knows
  // of a key pressed in one below. Zero clears the whole chain.
  for (CGLWindow* pWindow = this; pWindow; pWindow = pWindow->m_pOwner) pWindow->m_nKeyFlag = nFlag;
}

HCURSOR CGLWindow::SetCursor(HCURSOR hCursor) {
  const HCURSOR hPrevious = m_hCursor;
  m_hCursor = hCursor;
  // A null cursor is stored but leaves the one on the screen as it is.
  if (hCursor) ::SetCursor(hCursor);
  return hPrevious;
}

void CGLWindow::SetInfoPtr(CGLData* pInfo) {
  // The new object is attached before the old one is released. If both are the same object and
  // this window holds its last reference, the count goes from 1 to 2 and back to 1 instead of
  // touching 0.
  if (pInfo) pInfo->Attach();
  if (m_pInfo) m_pInfo->Release();
  m_pInfo = pInfo;
}

CGLRegion* CGLWindow::GetRegion(int) { return m_pRegion; }
CGLRegion* CGLWindow::GetRegion(CPoint) { return m_pRegion; }
CGLSeries* CGLWindow::GetSeries(CGLSeries*) { return nullptr; }
CGLSeries* CGLWindow::GetSeries(int) { return nullptr; }
CGLSeries* CGLWindow::GetSeries(CPoint) { return nullptr; }
int CGLWindow::SetScale(double) { return 0; }
void CGLWindow::RecalcLayout(CGLWindow*, CRect) {}
int CGLWindow::SetProcessMode(int nMode) { return m_nProcessMode = nMode; }

void CGLWindow::ResetAlternateCaption() { m_arrCaptions.clear(); }
void CGLWindow::AddAlternateCaption(const char* pszCaption) {
  m_arrCaptions.emplace_back(pszCaption ? pszCaption : "");
}
const char* CGLWindow::GetAlternateCaption(int nIndex) {
  // An index out of range gives null. The returned pointer belongs to the stored string, so it
  // must not be kept across ResetAlternateCaption or AddAlternateCaption.
  if (nIndex < 0 || nIndex >= static_cast<int>(m_arrCaptions.size())) return nullptr;
  return m_arrCaptions[size_t(nIndex)].c_str();
}

// ---------------------------------------------------------------------------
// Region and draw queue

void CGLWindow::SetRegion(CGLRegion* pRegion) {
  {
    // Undoes what Terminate did to the gate, so a window can take a region again after it was shut
    // down.
    std::unique_lock open(m_pGate->lock);
    m_pGate->bOpen = true;
  }
  if (pRegion) pRegion->Enable(FALSE);
  WaitDrawQueue();
  if (pRegion) {
    pRegion->Lock();
    // The reference is taken before the old region is released further down, so setting the
    // present region again can't drop it.
    pRegion->Attach();
    CGLWindow* pBefore = pRegion->GetWindow();
    pRegion->SetWindow(this);
    pRegion->Unlock();
    // Called after the region's lock is given back. The region already points to this window, so
    // the nested call on its former window finds a foreign link, leaves it alone and just gives up
    // its own reference.
    if (pBefore && pBefore != this) pBefore->SetRegion(nullptr);
  }
  m_queue.Lock(10000);
  CGLRegion* pOld = m_pRegion;
  m_pRegion = pRegion;
  m_queue.Unlock();
  if (pOld && pOld != pRegion) {
    pOld->Lock();
    if (pOld->GetWindow() == this) {
      pOld->Enable(FALSE);
      pOld->SetWindow(nullptr);
    }
    pOld->Unlock();
  }
  if (pOld) pOld->Release();
  if (pRegion) {
    CRect client;
    // The region learns its size before it is enabled, so its first drawing already fits the
    // client area. Without a window the rectangle stays empty.
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    pRegion->SetRect(client, CSize(0, 0));
    pRegion->Enable(TRUE);
  }
  // WaitDrawQueue above left the queue disabled. With no region, the Refresh that follows clears
  // the window, provided it has a drawing process.
  m_queue.Enable(TRUE);
  m_queue.Invalidate();
  Refresh();
}

void CGLWindow::Reset() { m_queue.Remove(-1); }

// Leaves the queue disabled; a caller that wants to draw again must enable it, as SetRegion does.
void CGLWindow::WaitDrawQueue() {
  m_queue.Enable(FALSE);
  m_queue.Remove(-1);
}

// Returns with the queue locked, so the caller must unlock it. Until the queue is empty the lock
// is given back between tries, so that the drawing thread can get at the entries, and the queue is
// disabled meanwhile to keep new ones from prolonging the wait.
void CGLWindow::LockDrawQueue() {
  const BOOL bEnabled = m_queue.Enable(FALSE);
  for (;;) {
    m_queue.Lock();
    // Without a drawing thread nobody would ever empty the queue.
    if (m_queue.GetSize() == 0 || !m_pProcess || m_bThreadReleased) break;
    m_pProcess->Refresh();
    m_queue.Unlock();
    ::Sleep(10);
  }
  m_queue.Enable(bEnabled);
}

// Gives 1 when there is a region to draw and 0 otherwise. Without a drawing process nothing
// happens at all, not even the clearing.
int CGLWindow::Refresh() {
  CGLProcess* pProcess = m_pProcess;
  if (!pProcess) return 0;
  pProcess->Refresh();
  if (m_pRegion) return 1;
  Clear(nullptr, CRect());
  return 0;
}

// ---------------------------------------------------------------------------
// Drawing

void CGLWindow::DrawOnMonitors(CDC* pDC, CRect rect, CGLBuffer* pBitmap, CRect rectOut, CGLBuffer* pTable, int nMode,
                               int* pAbort) {
  // Splits a client rectangle at the monitor borders, since each monitor draws its own part. With
  // the client origin at x 1800, a border at 1920 and a rect from 50 to 300, the parts are 50 to
  // 120 and 120 to 300. If rectOut.left is 50, the bitmap columns are 0 to 70 and 70 to 250.
  // Without a bitmap the parts are cleared.
  if (!m_hWnd || !pDC) return;
  CPoint origin(0, 0);
  ::ClientToScreen(m_hWnd, &origin);
  CRect screen = rect;
  screen.OffsetRect(origin);
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  while (CGLMonitor::Get(screen, nIndex, pMonitor)) {
    CRect part;
    if (!part.IntersectRect(&screen, &pMonitor->GetRect())) continue;
    part.OffsetRect(-origin.x, -origin.y);
    if (pBitmap) {
      CRect source = part;
      source.OffsetRect(-rectOut.left, -rectOut.top);
      pMonitor->DrawBuffer(this, pDC, pBitmap, source, part, pTable, nMode, pAbort);
    } else {
      pMonitor->Clear(this, pDC, part);
    }
    ::Sleep(0);
  }
}

void CGLWindow::Clear(CDC* pDC, CRect rect) {
  if (!m_hWnd) return;
  // An empty rectangle means the whole client area.
  if (rect.IsRectEmpty()) ::GetClientRect(m_hWnd, &rect);
  if (pDC) {
    DrawOnMonitors(pDC, rect, nullptr, CRect(), nullptr, 0, nullptr);
    return;
  }
  // The DC is detached when it is released, because a CDC that still holds a handle deletes it in
  // its destructor, and a DC from GetDC must be released instead.
  CDC dc;
  dc.Attach(::GetDC(m_hWnd));
  if (dc.m_hDC) DrawOnMonitors(&dc, rect, nullptr, CRect(), nullptr, 0, nullptr);
  if (dc.m_hDC) ::ReleaseDC(m_hWnd, dc.Detach());
}

void CGLWindow::Draw(CDC* pDC, CRect rect) {
  if (!m_hWnd) return;
  if (rect.IsRectEmpty()) ::GetClientRect(m_hWnd, &rect);
  if (CGLRegion* pRegion = m_pRegion) {
    // With a region nothing is painted directly here; the region is asked to redraw the rectangle.
    pRegion->Redraw(0x7000, rect);
  } else if (pDC) {
    Clear(pDC, CRect());
    SIZE line{};
    ::GetTextExtentPoint32(pDC->m_hDC, "Sample", 6, &line);
    const int nOldMode = ::SetBkMode(pDC->m_hDC, TRANSPARENT);
    int y = 0;
    // Each caption is drawn in black one pixel down and right, then in white on top, so it can be
    // read on light and dark ground. An empty caption still takes up a line: with a line height of
    // 16, the captions "A", "" and "B" stand at 0, 16 (blank) and 32.
    for (const std::string& strCaption : m_arrCaptions) {
      if (!strCaption.empty()) {
        const int nLength = static_cast<int>(strCaption.size());
        ::SetTextColor(pDC->m_hDC, RGB(0, 0, 0));
        ::TextOut(pDC->m_hDC, 1, y + 1, strCaption.c_str(), nLength);
        ::SetTextColor(pDC->m_hDC, RGB(255, 255, 255));
        ::TextOut(pDC->m_hDC, 0, y, strCaption.c_str(), nLength);
      }
      y += line.cy;
    }
    ::SetBkMode(pDC->m_hDC, nOldMode);
  }
  DrawFrame(pDC, TRUE);
}

// Takes the bottom border to be as thick as the side ones and counts all remaining height as the
// top. A window of 208 x 127 with a client area of 200 x 100 gives cx = 4 and cy = 27 - 4 = 23.
CSize CGLWindow::GetBorderSize() {
  if (!m_hWnd) return CSize(0, 0);
  CRect window;
  CRect client;
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  const int cx = (window.Width() - client.Width()) / 2;
  return CSize(cx, window.Height() - client.Height() - cx);
}

void CGLWindow::DrawFrame(CDC* pDC, BOOL bClientDC) {
  if (!m_hWnd) return;
  const CSize border = GetBorderSize();
  if (border.cx <= 0) return;
  HDC hOwn = pDC ? nullptr : ::GetWindowDC(m_hWnd);
  const HDC hDC = pDC ? pDC->m_hDC : hOwn;
  if (!hDC) return;
  CRect rect;
  ::GetClientRect(m_hWnd, &rect);
  rect.left -= border.cx;
  rect.top -= border.cy;
  rect.right += border.cx - 1;
  rect.bottom += border.cx - 1;
  // A client DC has its origin at the corner of the client area, so the border starts at negative
  // coordinates; a window DC starts at the window's corner. With a border of 4 and 23, the top
  // left is (-4, -23) in the first and (0, 0) in the second.
  if (!bClientDC) rect.OffsetRect(border.cx, border.cy);
  const HPEN hPen = ::CreatePen(PS_SOLID, 1, CGLConfig::Get().GetResizeBorderColor());
  const HGDIOBJ hOldPen = ::SelectObject(hDC, hPen);
  const HGDIOBJ hOldBrush = ::SelectObject(hDC, ::GetStockObject(NULL_BRUSH));
  for (int i = 0; i < border.cx; i++) {
    ::Rectangle(hDC, rect.left, rect.top, rect.right, rect.bottom);
    rect.DeflateRect(1, 1);
  }
  ::SelectObject(hDC, hOldBrush);
  ::SelectObject(hDC, hOldPen);
  ::DeleteObject(hPen);
  if (hOwn) ::ReleaseDC(m_hWnd, hOwn);
}

void CGLWindow::OnPaint() {
  PAINTSTRUCT ps{};
  const HDC hDC = ::BeginPaint(m_hWnd, &ps);
  const CRect rect(ps.rcPaint);
  // An all-zero paint rectangle is skipped, because Draw would take it for the whole client area.
  if (hDC && (rect.left || rect.top || rect.right || rect.bottom)) {
    CDC dc;
    dc.Attach(hDC);
    Draw(&dc, rect);
    dc.Detach();
  }
  ::EndPaint(m_hWnd, &ps);
}

// Tells Windows that the background is done, so it isn't painted before the picture and doesn't
// flicker.
BOOL CGLWindow::OnEraseBkgnd(CDC*) { return TRUE; }

void CGLWindow::OnNcPaint() {
  if (!m_hWnd) return;
  const HDC hDC = ::GetWindowDC(m_hWnd);
  if (!hDC) return;
  CDC dc;
  dc.Attach(hDC);
  DrawFrame(&dc, FALSE);
  ::ReleaseDC(m_hWnd, dc.Detach());
}

// ---------------------------------------------------------------------------
// Size and position

void CGLWindow::OnSize(UINT, int cx, int cy) {
  // A size with just one side at zero is turned into the place and size that Hide uses. That call
  // brings a WM_SIZE with both sides zero, which does nothing here, so it ends there.
  // SWP_NOSENDCHANGING keeps the owner from laying out again.
  if (cx && cy) Resize(cx, cy);
  else if (cx || cy)
    ::SetWindowPos(m_hWnd, nullptr, -10, -10, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

void CGLWindow::Resize(int cx, int cy) {
  const int nOldWidth = m_rectClient.Width();
  const int nOldHeight = m_rectClient.Height();
  // Growing clears the added area at once, ahead of the region's redraw. From 100 x 80 to 150 x 60
  // only the strip from (100, 0) to (150, 60) is cleared; a window that shrinks both ways needs
  // none.
  if (m_hWnd && (cx > nOldWidth || cy > nOldHeight)) {
    CDC dc;
    dc.Attach(::GetDC(m_hWnd));
    if (dc.m_hDC) {
      // Only the strips that are new; an empty one would mean the whole window.
      if (cx > nOldWidth) Clear(&dc, CRect(nOldWidth, 0, cx, cy));
      if (cy > nOldHeight) Clear(&dc, CRect(0, nOldHeight, cx, cy));
      ::ReleaseDC(m_hWnd, dc.Detach());
    }
  }
  m_rectClient = CRect(0, 0, cx, cy);
  if (CGLRegion* pRegion = m_pRegion) pRegion->SetSize(cx, cy);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CGLWindow::SetSize(int cx, int cy) {
  if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CGLWindow::SetPos(int x, int y, int cx, int cy, UINT nFlags) {
  if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, x, y, cx, cy, nFlags);
}

void CGLWindow::Hide() {
  if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, -10, -10, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  m_rectGlb.SetRectEmpty();
}

// Told from the rectangle that SetGlbRect stores and Hide empties, not from the window's state.
// Both sides must be zero.
BOOL CGLWindow::IsHidden() { return m_rectGlb.Width() == 0 && m_rectGlb.Height() == 0; }

void CGLWindow::OnWindowPosChanging(WINDOWPOS* pPos) {
  Default();
  if (m_pOwner && pPos) m_pOwner->RecalcLayout(this, CRect(pPos->x, pPos->y, pPos->x + pPos->cx, pPos->y + pPos->cy));
}

// ---------------------------------------------------------------------------
// Geometry

// The client rectangle in screen coordinates, limited to the monitor.
static CRect ClientOnScreen(HWND hWnd, CGLMonitor* pMonitor) {
  CRect client;
  if (!hWnd) return client;
  ::GetClientRect(hWnd, &client);
  CPoint origin(0, 0);
  ::ClientToScreen(hWnd, &origin);
  client.OffsetRect(origin);
  if (pMonitor) {
    CRect part;
    if (!part.IntersectRect(&client, &pMonitor->GetRect())) part.SetRectEmpty();
    client = part;
  }
  return client;
}

// Expresses a screen rectangle as a share of the client area, or of its part on the given monitor,
// with GLOBAL_UNITS for the full width or height. With a client area from x 100 to 500, x 200
// becomes a quarter of GLOBAL_UNITS. The cast cuts off decimals, so the added 0.49999999 rounds to
// the nearest unit, exact halves downwards.
void CGLWindow::ScrToGlb(CRect& rect, CGLMonitor* pMonitor) {
  const CRect client = ClientOnScreen(m_hWnd, pMonitor);
  if (pMonitor) {
    CRect clipped;
    if (!clipped.IntersectRect(&rect, &pMonitor->GetRect())) clipped.SetRectEmpty();
    rect = clipped;
  }
  const double w = client.Width();
  const double h = client.Height();
  if (w <= 0 || h <= 0) {
    // A hidden window, or a monitor it does not meet: no place in it.
    rect.SetRectEmpty();
    return;
  }
  auto x = [&](LONG v) { return static_cast<LONG>((v - client.left) * double(GLOBAL_UNITS) / w + 0.49999999); };
  auto y = [&](LONG v) { return static_cast<LONG>((v - client.top) * double(GLOBAL_UNITS) / h + 0.49999999); };
  rect = CRect(x(rect.left), y(rect.top), x(rect.right), y(rect.bottom));
}

// The way back from ScrToGlb. For a client area 400 wide starting at x 100, 250000 gives 250000 *
// 400 * 0.000001 + 100 = 200. It multiplies by the size, so a width or height of zero needs no
// test and yields an empty rectangle.
void CGLWindow::GlbToScr(CRect& rect, CGLMonitor* pMonitor) {
  const CRect client = ClientOnScreen(m_hWnd, pMonitor);
  const double w = client.Width();
  const double h = client.Height();
  auto x = [&](LONG v) { return static_cast<LONG>(v * w * 0.000001 + client.left + 0.49999999); };
  auto y = [&](LONG v) { return static_cast<LONG>(v * h * 0.000001 + client.top + 0.49999999); };
  rect = CRect(x(rect.left), y(rect.top), x(rect.right), y(rect.bottom));
}

// Grows from the monitor under the rectangle's top left corner across neighbouring monitors and
// returns how many columns and rows it covers. Without pRect it starts from the window's own
// rectangle and gives just the count. If no monitor holds the corner, the rectangle doesn't grow.
CSize CGLWindow::Expand(UINT nDirections, CRect, CRect* pRect) {
  CSize count(1, 1);
  CRect r;
  if (pRect) r = *pRect;
  else if (m_hWnd) ::GetWindowRect(m_hWnd, &r);
  CRect parent;
  if (m_pOwner && m_pOwner->m_hWnd) ::GetWindowRect(m_pOwner->m_hWnd, &parent);
  auto limit = [&parent](CRect a) {
    if (parent.IsRectEmpty()) return a;
    CRect b;
    if (!b.IntersectRect(&a, &parent)) b.SetRectEmpty();
    return b;
  };
  CGLGlobal* pGlobal = CGLGlobal::Get();
  CRect a = r;
  if (CGLMonitor* pFirst = pGlobal->GetMonitor(r.TopLeft())) {
    a = pFirst->GetRect();
    const int nCount = pGlobal->GetMonitors()->GetSize();
    auto has = [nDirections](UINT nBits) { return (nDirections & nBits) == nBits; };
    // Monitors can be listed in any order, so one skipped early may touch the area only after
    // another has joined; as many passes as monitors are enough to reach them all.
    for (int nPass = 0; nPass < nCount; nPass++) {
      for (int i = 0; i < nCount; i++) {
        CGLMonitor* pMonitor = pGlobal->GetMonitor(i);
        if (!pMonitor) continue;
        const CRect m = limit(pMonitor->GetRect());
        a = limit(a);
        // A sideways neighbour must match in top and bottom, and one above or below in left and
        // right, so that the union stays a rectangle without gaps. Both are cut to the owner
        // first.
        const bool bRow = m.top == a.top && m.bottom == a.bottom;
        const bool bColumn = m.left == a.left && m.right == a.right;
        bool bJoin = false;
        // Bit 0x01 must be set along with a direction: 0x40 right, 0x10 left, 0x20 up, 0x80 down.
        // Two 1920 x 1080 monitors side by side with 0x41 give a width of 3840 and a count of (2,
        // 1). The next pass finds no touching edge, so nothing is counted twice.
        if (has(0x41) && bRow && m.left == a.right) {
          bJoin = true;
          count.cx++;
        } else if (has(0x11) && bRow && m.right == a.left) {
          bJoin = true;
          count.cx++;
        } else if (has(0x21) && bColumn && m.bottom == a.top) {
          bJoin = true;
          count.cy++;
        } else if (has(0x81) && bColumn && m.top == a.bottom) {
          bJoin = true;
          count.cy++;
        }
        if (bJoin) a.UnionRect(&a, &m);
      }
    }
  }
  if (m_pOwner && m_pOwner->m_hWnd) {
    const CRect client = ClientOnScreen(m_pOwner->m_hWnd, nullptr);
    if (!client.IsRectEmpty()) {
      CRect b;
      if (!b.IntersectRect(&a, &client)) b.SetRectEmpty();
      a = b;
    }
  }
  if (pRect) *pRect = a;
  return count;
}

// ---------------------------------------------------------------------------
// Timers and palette

BOOL CGLWindow::Timer(int a, int b) {
  // Posted, not called, so that the region's timer work runs in OnSyncTimer on the thread that
  // owns the window and the caller isn't held up.
  return m_hWnd ? ::PostMessage(m_hWnd, WM_GLSYNCTIMER, WPARAM(a), LPARAM(b)) : FALSE;
}

LRESULT CGLWindow::OnSyncTimer(WPARAM wParam, LPARAM lParam) {
  if (CGLRegion* pRegion = m_pRegion) pRegion->Timer(static_cast<int>(wParam), static_cast<int>(lParam));
  return 0;
}

void CGLWindow::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == 2) {
    // Timer 2 waits for the wheel to rest. It goes on ticking while the last turn is 0.1 s old or
    // less, then stops itself and asks for one redraw: after a turn at 5.00 a tick at 5.06 does
    // nothing and one at 5.12 redraws. Other timers redraw on every tick.
    if (CGLSync::GetClock() - m_dLastWheel > 0.1) {
      KillTimer(2);
      if (CGLRegion* pRegion = m_pRegion) pRegion->Redraw(0x1200, CRect());
    }
  } else if (CGLRegion* pRegion = m_pRegion) {
    pRegion->Redraw(0x1200, CRect());
  }
  Default();
}

void CGLWindow::OnPaletteChanged(CWnd* pFocusWnd) {
  Default();
  // A change that this window caused itself is ignored; answering it with another palette
  // selection could go on without end.
  if (pFocusWnd != this)
    if (CGLRegion* pRegion = m_pRegion) pRegion->SelectPalette();
}

void CGLWindow::OnPaletteIsChanging(CWnd* pRealizeWnd) { OnPaletteChanged(pRealizeWnd); }

BOOL CGLWindow::OnQueryNewPalette() { return 0; }

// ---------------------------------------------------------------------------
// Commands and capture

int CGLWindow::Execute(int nCommand, int nValue, CPoint point, UINT nFlags) {
  if (CGLRegion* pRegion = m_pRegion) {
    // The configuration sees a command before the region and can take it.
    if (CGLConfig::Get().Execute(nCommand, nValue, point, nFlags)) return 1;
    return pRegion->Execute(nCommand, nValue, point, nFlags) ? 1 : 0;
  }
  if ((nCommand == GL_CMD_CLICK || nCommand == GL_CMD_ACTIVATE) && nValue) CGLGlobal::Get()->ActivateRegion(nullptr);
  return 0;
}

int CGLWindow::Activate(int nCommand, int nValue, CPoint point, UINT nFlags) {
  Enable(TRUE);
  if (m_pOwner) {
    CPoint pt = point;
    // Key commands and OnActivate pass (0, 0) for want of a mouse position, and that goes to the
    // owner untranslated.
    if (pt.x && pt.y && m_hWnd && m_pOwner->m_hWnd) {
      ::ClientToScreen(m_hWnd, &pt);
      ::ScreenToClient(m_pOwner->m_hWnd, &pt);
    }
    // An owner that handles the command ends it here: this window is then neither raised nor given
    // the focus, and its own Execute isn't called.
    if (m_pOwner->Execute(nCommand, nValue, pt, nFlags)) return 1;
  }
  if (m_hWnd) {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    ::SetFocus(m_hWnd);
  }
  return Execute(nCommand, nValue, point, nFlags) > 0 ? 1 : 0;
}

void CGLWindow::CaptureCursor(CPoint point, UINT nFlags) {
  m_ptCapture = point;
  if (m_hWnd) ::ClientToScreen(m_hWnd, &m_ptCapture);
  // Nonzero flags are what marks a capture for the other handlers, so a button must be among them.
  m_nCaptureFlags = nFlags;
  if (m_hWnd) ::SetCapture(m_hWnd);
}

int CGLWindow::ReleaseCursor(CPoint&, UINT, BOOL bRelease) {
  if (!m_nCaptureFlags) return 0;
  m_hCursor = CGLConfig::Get().GetToolCursor(0);
  // Cleared first: giving up the capture tells this window it lost it.
  m_nCaptureFlags = 0;
  // OnCaptureChanged passes FALSE, since the capture is already gone by then.
  if (bRelease) ::ReleaseCapture();
  return 1;
}

int CGLWindow::IsToolActive(int nCommand) {
  CGLRegion* pRegion = m_pRegion;
  return pRegion ? pRegion->IsToolActive(nCommand) : 0;
}

int CGLWindow::InvokeToolKit(int& nCommand, CGLIcon* pIcon) {
  // The request climbs to the topmost window, whose answer of 1 lets SelectToolKit report the
  // command as carried out.
  return m_pOwner ? m_pOwner->InvokeToolKit(nCommand, pIcon) : 1;
}

CGLRegion* CGLWindow::Drag(CGLIcon* pIcon, CGLRegion* pRegion) {
  if (!m_pOwner) return pRegion;
  m_nDragMode = 1;
  CGLRegion* pResult = m_pOwner->Drag(pIcon, pRegion);
  m_nDragMode = 0;
  return pResult;
}

// Zero makes OnMouseMove end the capture, so with this body a drag is over at its first real
// movement.
int CGLWindow::ProcessData(int&, CGLRegion*, CPoint&, double, double, UINT) { return 0; }

// ---------------------------------------------------------------------------
// Tools

namespace {
// The tool part of a command, the stack and annotation tools, and input flags.
constexpr UINT kToolCode = 0xFFFF0000u;
// Both bits must be set to mean a stack. The annotation code shares one of them (0xC0000 & 0x60000
// = 0x40000), so a test for any bit would confuse the two.
constexpr UINT kStackBits = 0x60000;
constexpr UINT kAnnotate = 0xC0000;
constexpr UINT kWheelFlag = 0x1000;
// In the flags of a key-down message this bit says that the key was already down, as it is during
// automatic repeat.
constexpr UINT kRepeatedKey = 0x4000;

bool IsAnnotation(int nMode) { return (UINT(nMode) & kToolCode) == kAnnotate; }

// The key commands: paging and moving through a series or a stack.
int KeyCommand(UINT nKey) {
  switch (nKey) {
    case VK_SPACE: return 0x1490000;
    case VK_PRIOR:
    case VK_UP: return GL_CMD_PREVIOUS_PAGE;
    case VK_NEXT:
    case VK_DOWN: return GL_CMD_NEXT_PAGE;
    case VK_END: return 0x1040000;
    case VK_HOME: return 0x1030000;
    case VK_LEFT: return 0x1170000;
    case VK_RIGHT: return 0x1160000;
    case VK_SELECT: return GL_CMD_SELECT;
    case VK_INSERT: return 0x1470000;
    case 'H': return 0x14A0000;
    default: return 0;
  }
}

CPoint ToScreen(HWND hWnd, CPoint point) {
  if (hWnd) ::ClientToScreen(hWnd, &point);
  return point;
}

CPoint ToClient(HWND hWnd, CPoint point) {
  if (hWnd) ::ScreenToClient(hWnd, &point);
  return point;
}
}  // namespace

// Can be null, and each caller has its own way of going on without a kit.
CGLToolKit* CGLWindow::ServingKit(int nMode) { return CGLConfig::Get().GetToolKit(m_pRegion, nMode); }

bool CGLWindow::WithinDoubleClickTime() const {
  // In milliseconds, so that exactly the time-out is never a double click by rounding.
  return (CGLSync::GetClock() - m_dLastClick) * 1000.0 < CGLConfig::Get().GetDoubleClickTimeout();
}

void CGLWindow::CenterCursor() {
  if (!m_hCursor && m_hWnd) {
    CRect window;
    ::GetWindowRect(m_hWnd, &window);
    m_ptCapture = window.CenterPoint();
    ::SetCursorPos(m_ptCapture.x, m_ptCapture.y);
    ::ShowCursor(FALSE);
  }
  m_ptCapture = ToClient(m_hWnd, m_ptCapture);
}

int CGLWindow::CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) {
  if (!CGLConfig::Get().CreateToolBar(pBar, point, nFlags)) return 0;
  if (CGLRegion* pRegion = m_pRegion) return pRegion->CreateToolBar(nCommand, pBar, point, nFlags) ? 1 : 0;
  return 1;
}

int CGLWindow::SelectToolKit(int& nCommand, CPoint point, UINT& nFlags) {
  int nResult = 0;
  if (CGLToolKit* pKit = ServingKit(0)) {
    pKit->CaptureToken(m_pRegion, point);
    m_nProcessMode = pKit->GetProcessMode();
    if (IsAnnotation(m_nProcessMode)) pKit->UnselectAnnotations(nullptr);
  }
  // The tool bar works in screen coordinates; the point is turned back before it goes to the
  // handlers that expect client coordinates.
  point = ToScreen(m_hWnd, point);
  CGLToolBar bar;
  bar.Create(point, 0, nullptr);
  CGLIcon* pIcon = nullptr;
  if (CreateToolBar(nCommand, &bar, point, nFlags)) pIcon = bar.Show(nCommand, point, nFlags);
  if (pIcon) {
    point = ToClient(m_hWnd, point);
    ReleaseCursor(point, nFlags, TRUE);
    if (InvokeToolKit(nCommand, pIcon)) nResult = nCommand;
    if (nFlags & MK_RBUTTON) MouseClick(point, nFlags);
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  } else if ((nFlags & MK_RBUTTON) && WithinDoubleClickTime()) {
    // The right button was pressed, no icon was chosen and the last press is recent enough, so
    // this counts as a double click.
    DoubleClick(ToClient(m_hWnd, point), nFlags);
  }
  return nResult;
}

void CGLWindow::MouseClick(CPoint point, UINT nFlags) {
  // The mode is saved because it is cleared before Activate; the saved value decides below whether
  // the click belongs to a stack.
  const int nPrevious = m_nProcessMode;
  m_nProcessMode = 0;
  CGLToolKit* pKit = ServingKit(0);
  Activate(GL_CMD_CLICK, 1, point, nFlags);
  bool bHandled = false;
  CGLRegion* pRegion = m_pRegion;
  if ((UINT(nPrevious) & kStackBits) == kStackBits && pRegion) {
    // A click on a stack that pages goes to the stack.
    int nMode = nPrevious;
    UINT nStackFlags = nFlags | kStackBits;
    pRegion->SelectData(nMode, pKit, point, 0.0, 0.0, nStackFlags);
    bHandled = true;
  } else if (CGLSync* pSync = pRegion ? pRegion->GetSync() : nullptr; pSync && pSync->GetRate() != 0) {
    // A click stops a playing cine.
    pSync->SetRate(0.0);
    bHandled = true;
  }
  if (pKit) {
    m_nProcessMode = pKit->GetProcessMode();
    const CPoint screen = ToScreen(m_hWnd, point);
    // A click that a stack or a cine has used up doesn't start a drag with a stack tool; the kit
    // gets a wheel step of 1 instead. Otherwise the kit takes the capture, and without a kit the
    // window does so itself.
    if (bHandled && (UINT(m_nProcessMode) & kStackBits) == kStackBits) pKit->MouseWheel(nFlags, 1, screen);
    else pKit->Capture(screen, nFlags, m_pRegion, 1);
  } else {
    CaptureCursor(point, nFlags);
  }
}

void CGLWindow::DoubleClick(CPoint point, UINT nFlags) {
  m_nProcessMode = 0;
  CGLConfig& config = CGLConfig::Get();
  CGLToolKit* pKit = nullptr;
  // The left button wins if both are down. A kit is sent a plain click command before its own
  // DoubleClick; without one the double-click command goes to the owner and region.
  if (nFlags & MK_LBUTTON) pKit = config.GetToolKit(m_pRegion, config.GetLeftDoubleClickMode());
  else if (nFlags & MK_RBUTTON) pKit = config.GetToolKit(m_pRegion, config.GetRightDoubleClickMode());
  if (pKit) {
    Activate(GL_CMD_CLICK, 1, point, nFlags);
    pKit->DoubleClick(ToScreen(m_hWnd, point), nFlags);
  } else {
    Activate(GL_CMD_DOUBLE_CLICK, 1, point, nFlags);
  }
  m_ptCapture = ToScreen(m_hWnd, point);
}

// ---------------------------------------------------------------------------
// Mouse

void CGLWindow::OnLButtonDown(UINT nFlags, CPoint point) {
  m_ptButtonDown = ToScreen(m_hWnd, point);
  // A press during a capture just ends it. Otherwise, with a time-out of 500 ms and a click at 1.0
  // s, a press at 1.3 s is a double click; one at 1.6 s is 600 ms after the click and starts a new
  // one.
  if (m_nCaptureFlags) {
    ReleaseCursor(point, 1, TRUE);
  } else if (WithinDoubleClickTime()) {
    // The last single click stays the reference.
    DoubleClick(point, nFlags);
  } else {
    m_dLastClick = CGLSync::GetClock();
    MouseClick(point, nFlags);
  }
  Default();
}

void CGLWindow::OnLButtonUp(UINT, CPoint point) {
  if (m_nCaptureFlags & MK_LBUTTON) ReleaseCursor(point, 2, TRUE);
  Default();
}

void CGLWindow::OnLButtonDblClk(UINT nFlags, CPoint point) { DoubleClick(point, nFlags); }
void CGLWindow::OnRButtonDblClk(UINT nFlags, CPoint point) { DoubleClick(point, nFlags); }

void CGLWindow::RightButtonDown(UINT nFlags, CPoint point) {
  m_ptButtonDown = ToScreen(m_hWnd, point);
  m_dLastClick = CGLSync::GetClock();
  // Marks the press without calling SetCapture. With the right-click menu on, the tool bar opens
  // at once; otherwise OnRButtonUp opens it if the flags are still set by then.
  m_nCaptureFlags = nFlags;
  if (CGLConfig::Get().IsRightClickMenuEnabled()) {
    ReleaseCursor(point, nFlags, TRUE);
    Activate(GL_CMD_CLICK, 1, point, nFlags);
    SelectToolKit(m_nProcessMode, point, nFlags);
  }
  // Kept in screen coordinates, as every capture point.
  m_ptCapture = ToScreen(m_hWnd, point);
}

void CGLWindow::OnRButtonDown(UINT nFlags, CPoint point) {
  if (!(nFlags & MK_LBUTTON)) RightButtonDown(nFlags, point);
  Default();
}

void CGLWindow::OnRButtonUp(UINT nFlags, CPoint point) {
  if (!(nFlags & MK_LBUTTON)) {
    if (CGLConfig::Get().IsRightClickMenuEnabled()) {
      ReleaseCursor(point, nFlags, TRUE);
    } else if (m_nCaptureFlags) {
      // Without the right-click menu the tool bar opens on the release.
      ReleaseCursor(point, nFlags, TRUE);
      Activate(GL_CMD_CLICK, 1, point, nFlags);
      SelectToolKit(m_nProcessMode, point, nFlags);
    }
  }
  Default();
}

void CGLWindow::OnMouseMove(UINT nFlags, CPoint point) {
  // The focus follows the mouse, so keys go to the window under the cursor.
  if (m_hWnd) ::SetFocus(m_hWnd);
  if (m_nCaptureFlags) {
    CPoint screen = ToScreen(m_hWnd, point);
    // The distances run from the previous move, not from the start of the drag: from (100, 100) to
    // (110, 100) gives 10 and 0, then to (115, 98) gives 5 and -2. A message without movement is
    // passed over.
    const double dx = screen.x - m_ptCapture.x;
    const double dy = screen.y - m_ptCapture.y;
    if (dx != 0.0 || dy != 0.0) {
      m_ptCapture = screen;
      if (!ProcessData(m_nProcessMode, nullptr, screen, dx, dy, nFlags)) {
        ReleaseCursor(screen, nFlags, TRUE);
        Refresh();
        return;
      }
    }
  }
  // Hovering: the process mode follows the tool; the annotation tool
  // highlights the annotation under the cursor.
  if (CGLToolKit* pKit = ServingKit(0)) {
    m_nProcessMode = pKit->GetProcessMode();
    if (IsAnnotation(m_nProcessMode) && nFlags == 0) {
      pKit->CaptureToken(m_pRegion, point);
      pKit->SelectObject(ToScreen(m_hWnd, point));
    }
  }
}

BOOL CGLWindow::OnMouseWheel(UINT nFlags, short zDelta, CPoint point) {
  if (m_hWnd) {
    ::SetForegroundWindow(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    ::SetFocus(m_hWnd);
  }
  nFlags |= kWheelFlag;
  // Unlike the other mouse messages, the wheel message brings its point in screen coordinates. The
  // kit gets it like that, the region and Activate in client coordinates.
  const CPoint screen = point;
  point = ToClient(m_hWnd, point);
  CGLToolKit* pKit = ServingKit(0);
  m_nProcessMode = pKit ? pKit->GetProcessMode() : 0;
  if (CGLRegion* pRegion = m_pRegion) {
    // The region gets the turn when there is no kit or when the kit returns nonzero.
    if (!pKit || pKit->MouseWheel(nFlags, zDelta, screen))
      pRegion->SelectData(m_nProcessMode, pKit, point, 0.0, zDelta, nFlags);
  }
  Activate(GL_CMD_ACTIVATE, 1, point, nFlags);
  m_dLastWheel = CGLSync::GetClock();
  m_nCaptureFlags = 0;
  return TRUE;
}

BOOL CGLWindow::OnSetCursor(CWnd*, UINT nHitTest, UINT) {
  CGLRegion* pRegion = m_pRegion;
  // Outside the client area the default handling sets the cursor, such as the sizing arrows on the
  // border. Inside, the region chooses first and the tool's cursor is the fallback.
  if (nHitTest != HTCLIENT || !pRegion) return BOOL(Default());
  CPoint point;
  ::GetCursorPos(&point);
  if (pRegion->SetCursor(ToClient(m_hWnd, point))) return TRUE;
  CGLToolKit* pKit = ServingKit(0);
  ::SetCursor(CGLConfig::Get().GetToolCursor(pKit ? pKit->GetProcessMode() : 0));
  return TRUE;
}

void CGLWindow::OnCaptureChanged(CWnd* pWnd) {
  if (pWnd != this) {
    CPoint point;
    ::GetCursorPos(&point);
    ReleaseCursor(point, 0, FALSE);
  }
  Default();
}

void CGLWindow::OnActivate(UINT nState, CWnd*, BOOL) {
  Default();
  if (nState == WA_ACTIVE) Activate(GL_CMD_ACTIVATE, 1, CPoint(0, 0), 0);
}

// ---------------------------------------------------------------------------
// Keys

void CGLWindow::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (CGLToolKit* pKit = ServingKit(0)) {
    m_nProcessMode = pKit->GetProcessMode();
    // While an annotation tool is active it receives every key, so paging keys neither turn pages
    // nor set the key flag.
    if (IsAnnotation(m_nProcessMode)) {
      pKit->PressExtKey(nChar, nRepCnt, nFlags);
      return;
    }
  }
  if (const int nCommand = KeyCommand(nChar)) {
    if (nChar == 'H') nFlags = 0;
    Activate(nCommand, 1, CPoint(0, 0), 0);
  }
  // Only the first press is noted, while the command above also runs on automatic repeat, so
  // holding an arrow key keeps paging. Clearing the flags for 'H' lets each of its repeats be
  // noted as well.
  if (!(nFlags & kRepeatedKey)) SetKeyFlag(nChar);
}

void CGLWindow::OnKeyUp(UINT nChar, UINT, UINT) {
  if ((nChar == VK_SHIFT || nChar == VK_CONTROL) && m_nCaptureFlags) {
    // Ends the tool's key mode.
    CPoint point;
    ::GetCursorPos(&point);
    // Both distances are zero, so nothing moves; the point is in screen coordinates, as in
    // OnMouseMove.
    ProcessData(m_nProcessMode, nullptr, point, 0.0, 0.0, 0);
  }
  SetKeyFlag(0);
}

void CGLWindow::OnSysKeyDown(UINT nChar, UINT, UINT) {
  if (nChar != VK_MENU) {
    // Not ours: the system's own keys (Alt+F4 and the like) keep working.
    Default();
    return;
  }
  // Alt works as a right button press at the cursor. A key message carries no mouse flags, so Ctrl
  // and Shift are read from the keyboard; a negative key state means down.
  UINT nFlags = 0;
  if (::GetKeyState(VK_CONTROL) < 0) nFlags |= MK_CONTROL;
  if (::GetKeyState(VK_SHIFT) < 0) nFlags |= MK_SHIFT;
  CPoint point;
  ::GetCursorPos(&point);
  point = ToClient(m_hWnd, point);
  // During a capture the cursor is shown for the tool bar and hidden again afterwards. ShowCursor
  // keeps a count, so the two calls must stay paired.
  if (m_nCaptureFlags) {
    ::ShowCursor(TRUE);
    SelectToolKit(m_nProcessMode, point, nFlags);
    if (m_hWnd) {
      ::SetActiveWindow(m_hWnd);
      ::SetFocus(m_hWnd);
    }
    ::ShowCursor(FALSE);
  } else {
    RightButtonDown(nFlags, point);
  }
}

void CGLWindow::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (CGLToolKit* pKit = ServingKit(0)) pKit->PressKey(nChar, nRepCnt, nFlags);
  else if (nChar == 0x29) Activate(GL_CMD_SELECT, 1, CPoint(0, 0), 0);
  Default();
}
