/*
 * Runs the shared part of a tool: binding it to a cell, telling single from double clicks, and
 * holding the mouse during a drag. A press enters through Capture, which may rebind the tool
 * through MoveToCell and Attach and then goes on to DoubleClick or ButtonClick; the latter starts
 * the drag in CaptureCursor, and ReleaseCursor undoes what that set up. Attach, Release and the
 * two cursor methods work under one mutex, and the owner window learns of these steps by messages.
 */
#include "GLToolKit.h"

#include "GLConfig.h"
#include "GLFrame.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "GLWindow.h"
#include "GLToken.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/Window.h"

IMPLEMENT_DYNAMIC(CGLToolKit, CWnd)

namespace {
constexpr UINT_PTR kToolTimer = 3;
}

CGLToolKit::CGLToolKit() : m_mutex(::CreateMutex(nullptr, FALSE, nullptr)) {}

CGLToolKit::~CGLToolKit() {
  Lock(INFINITE);
  // A drag still running would leave the mouse captured or the cursor hidden, so it ends first,
  // while the cell is still bound and can get its SetCommand(0). The nested Lock succeeds because
  // a Win32 mutex lets its owning thread take it again.
  if (m_bCapture) CGLToolKit::ReleaseCursor(CPoint(0, 0), 0, 1);
  if (m_pToken) m_pToken->SetToolKit(nullptr);
  m_pToken = nullptr;
  Unlock();
  if (m_hWnd) ::KillTimer(m_hWnd, kToolTimer);
  ::CloseHandle(m_mutex);
  if (m_hWnd) DestroyWindow();
}

BOOL CGLToolKit::Lock(unsigned long dwTimeout) {
  const DWORD nResult = ::WaitForSingleObject(m_mutex, dwTimeout);
  // An abandoned mutex still passes to the waiting thread, so it counts as locked and needs an
  // Unlock like any other.
  return nResult == WAIT_OBJECT_0 || nResult == WAIT_ABANDONED;
}
void CGLToolKit::Unlock() { ::ReleaseMutex(m_mutex); }

void CGLToolKit::Notify(UINT nMessage, BOOL bSend) {
  CWnd* pOwner = m_pOwner;
  if (!pOwner || !pOwner->m_hWnd) return;
  // A sent message returns only after the owner has handled it; a posted one is handled later,
  // from the owner's message queue.
  if (bSend) ::SendMessage(pOwner->m_hWnd, nMessage, 0, 0);
  else ::PostMessage(pOwner->m_hWnd, nMessage, 0, 0);
}

// ---------------------------------------------------------------------------
// Binding to a cell

void CGLToolKit::Attach(int& nMode, CGLToken* pToken) {
  Lock(INFINITE);
  // With a tool mode of 0 and a caller's mode of 0x1230045, the tool adopts 0x1230045 and the cell
  // receives 0x1230000. From then on a caller's other mode is overwritten with the tool's.
  if (m_nProcessMode != 0) nMode = m_nProcessMode;
  else if (nMode != 0) m_nProcessMode = nMode;
  // Kept in a local because SetToolKit may clear m_pToken through ClearToken, while the
  // comparisons below still need the old cell.
  CGLToken* pBound = m_pToken;
  if (pBound && pBound != pToken) pBound->SetToolKit(nullptr);
  if (pToken) {
    if (pToken != pBound) pToken->SetToolKit(this);
    pToken->SetCommand(static_cast<int>(static_cast<unsigned>(nMode) & 0xFFFF0000u));
  }
  if (m_pOwner && pToken != pBound) Reset();
  m_pToken = pToken;
  Unlock();
  // Refresh waits for the owner's handler, so it runs after the lock taken here is given back.
  Refresh();
}

CGLToken* CGLToolKit::GetToken(CGLToken* pToken) {
  CGLToken* pCell = pToken ? pToken : m_pToken;
  if (!pCell || !pCell->IsKindOf(RUNTIME_CLASS(CGLToken))) return nullptr;
  return pCell->GetToken(-1);
}

CGLToken* CGLToolKit::TakeToken(CGLToken* pToken) {
  Lock(INFINITE);
  CGLToken* pCell = GetToken(pToken);
  if (pCell) pCell->CGLData::Attach(nullptr);
  Unlock();
  return pCell;
}

void CGLToolKit::Release(int& nMode, CGLToken* pToken) {
  // Only the caller's mode is cleared. m_nProcessMode stays, so the next Attach hands the same
  // mode out again.
  nMode = 0;
  Lock(INFINITE);
  if (pToken) pToken->SetCommand(0);
  if (CGLToken* pBound = m_pToken) pBound->SetToolKit(nullptr);
  m_pToken = nullptr;
  Unlock();
}

// ---------------------------------------------------------------------------
// Drawing and notifications

void CGLToolKit::Redraw() { m_bValid = 0; }

void CGLToolKit::Refresh() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  Notify(WM_TOOLKIT_REFRESH, TRUE);
}

void CGLToolKit::Reset() { Notify(WM_TOOLKIT_RESET, TRUE); }

// ---------------------------------------------------------------------------
// Neutral hooks of the base

int CGLToolKit::SetValue(CGLVector, int, CGLToken*) { return 0; }

int CGLToolKit::GetValue(CGLVector& value, int, CGLToken*) {
  value = CGLVector(0.0, 0.0, 0.0);
  return 0;
}

int CGLToolKit::ProcessData(int&, CGLToken*, CPoint&, double, double, UINT) { return 0; }
int CGLToolKit::SetItem(CPoint, UINT) { return 0; }
int CGLToolKit::GetItem(CPoint, UINT) { return 0; }
int CGLToolKit::SelectItem(CPoint, UINT) { return 0; }
CGLBuffer* CGLToolKit::GetBuffer(int) { return nullptr; }
void CGLToolKit::SetBuffer(CGLBuffer*) {}

int CGLToolKit::Execute(int nCommand, int) {
  m_nCommand = nCommand;
  return 0;
}

CString CGLToolKit::GetInfo(int) { return CString(); }
CString CGLToolKit::GetText(CGLData*) { return CString(); }
void CGLToolKit::PressKey(UINT, UINT, UINT) { ::MessageBeep(static_cast<UINT>(-1)); }
void CGLToolKit::PressExtKey(UINT, UINT, UINT) { ::MessageBeep(static_cast<UINT>(-1)); }
int CGLToolKit::SelectObject(CPoint) { return 0; }
void CGLToolKit::UnselectAnnotations(CGLToken*) { ::MessageBeep(static_cast<UINT>(-1)); }

// ---------------------------------------------------------------------------
// The tool window

BOOL CGLToolKit::Create(CWnd* pParent, CRect rect) {
  CGLConfig& config = CGLConfig::Get();
  // The class style lacks CS_DBLCLKS, so Windows delivers a second quick press as a plain
  // button-down, and Capture has to time double clicks itself.
  LPCSTR pszClass = AfxRegisterWndClass(CS_BYTEALIGNCLIENT, config.GetToolCursor(0), nullptr, nullptr);
  if (rect.IsRectEmpty()) rect = config.GetToolWindowPos();
  BOOL bCreated = FALSE;
  if (pParent) {
    bCreated = CWnd::Create(pszClass, "", WS_CHILD | WS_BORDER, rect, pParent, 0);
    if (bCreated) ShowWindow(SW_SHOW);
  } else {
    bCreated = CreateEx(WS_EX_TOOLWINDOW, pszClass, "Tool", WS_CAPTION, rect.left, rect.top, rect.Width(),
                        rect.Height(), nullptr, nullptr);
    if (bCreated) ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  if (!bCreated) return FALSE;
  ::SetTimer(m_hWnd, kToolTimer, 100, nullptr);
  // For a floating tool this is null, which makes Notify and DoubleClick return without doing
  // anything.
  m_pOwner = pParent;
  return TRUE;
}

void CGLToolKit::Draw(CDC* pDC) {
  if (!pDC || !m_hWnd) return;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  pDC->FillSolidRect(&client, CGLConfig::Get().GetToolBkgrndColor());
}

// ---------------------------------------------------------------------------
// The cell, its series, panel and frame

CGLPanel* CGLToolKit::GetPanel(CGLToken* pToken) {
  CGLToken* pCell = pToken ? pToken : GetToken(nullptr);
  CGLWindow* pWindow = pCell ? pCell->GetWindow() : nullptr;
  return pWindow && pWindow->IsKindOf(RUNTIME_CLASS(CGLPanel)) ? static_cast<CGLPanel*>(pWindow) : nullptr;
}

CGLFrame* CGLToolKit::GetFrame(CGLToken* pToken) {
  CGLToken* pCell = pToken ? pToken : GetToken(nullptr);
  CGLWindow* pWindow = pCell ? pCell->GetWindow() : nullptr;
  while (pWindow && pWindow->GetWindowParent()) pWindow = pWindow->GetWindowParent();
  // Only the topmost window counts: a CGLFrame that has a parent itself is passed over, and a top
  // window of another class gives null.
  return pWindow && pWindow->IsKindOf(RUNTIME_CLASS(CGLFrame)) ? static_cast<CGLFrame*>(pWindow) : nullptr;
}

CGLSeries* CGLToolKit::GetSeries(CGLToken* pToken) {
  CGLToken* pCell = pToken ? pToken : m_pToken;
  if (!pCell) return nullptr;
  if (auto* pSeries = dynamic_cast<CGLSeries*>(pCell)) return pSeries;
  CGLData* pOwner = pCell->TakeOwner();
  if (!pOwner) return nullptr;
  auto* pSeries = dynamic_cast<CGLSeries*>(pOwner);
  // What TakeOwner took is given back before returning, so the caller gets a borrowed pointer.
  // TakeSeries is the variant that also calls Attach on the series.
  pOwner->Release();
  return pSeries;
}

CGLSeries* CGLToolKit::TakeSeries(CGLToken* pToken) {
  Lock(INFINITE);
  CGLSeries* pSeries = GetSeries(pToken);
  if (pSeries) pSeries->CGLData::Attach(nullptr);
  Unlock();
  return pSeries;
}

// ---------------------------------------------------------------------------
// Presses, clicks and double clicks

// Moves the tool to the cell of region that token picks, when that is
// another cell than the bound one.
void CGLToolKit::MoveToCell(CGLRegion* pRegion, CGLToken* (*pfnPick)(CGLToken*, CPoint), CPoint point) {
  m_bMoved = 0;
  m_nCaptureCount++;
  auto* pCell = dynamic_cast<CGLToken*>(pRegion);
  // A region that is not a cell, or the bound cell itself, leaves the binding alone;
  // m_nCaptureCount then keeps its raised value, whereas a move sets it to 0.
  if (!pCell || pCell == m_pToken) return;
  CGLToken* pTarget = pfnPick(pCell, point);
  if (pTarget == m_pToken) return;
  m_nCaptureCount = 0;
  // A null target unbinds the tool. Passing m_nProcessMode itself keeps the tool's mode across the
  // move.
  Attach(m_nProcessMode, pTarget);
}

void CGLToolKit::Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int) {
  MoveToCell(
      pRegion, [](CGLToken* pCell, CPoint) { return pCell->GetToken(-1); }, point);
  SetBuffer(nullptr);
  const double dElapsed = CGLSync::GetClock() - m_dLastClick;
  // Compared in milliseconds, so that a press exactly the time-out after the
  // last click is not taken for a double click by a rounding of the seconds.
  if (dElapsed * 1000.0 < CGLConfig::Get().GetDoubleClickTimeout()) {
    // The last single click stays the reference: a third press is again a double click.
    DoubleClick(point, nFlags);
  } else {
    ButtonClick(point, nFlags);
    // Read after ButtonClick returns, so time spent in it does not count towards the interval.
    // With a time-out of 500, a press 0.3 s later gives 300 and is a double click.
    m_dLastClick = CGLSync::GetClock();
  }
  Refresh();
}

void CGLToolKit::CaptureToken(CGLRegion* pRegion, CPoint point) {
  MoveToCell(
      pRegion, [](CGLToken* pCell, CPoint pt) { return pCell->GetToken(pt); }, point);
}

void CGLToolKit::ButtonClick(CPoint point, UINT nFlags) { CaptureCursor(point, nFlags); }

void CGLToolKit::DoubleClick(CPoint point, UINT nFlags) {
  CWnd* pOwner = m_pOwner;
  if (!pOwner || !pOwner->m_hWnd) return;
  UINT nMessage = 0;
  // The left button wins when several are down, and the middle button is reported as a right
  // double click.
  if (nFlags & MK_LBUTTON) nMessage = WM_LBUTTONDBLCLK;
  else if (nFlags & (MK_RBUTTON | MK_MBUTTON)) nMessage = WM_RBUTTONDBLCLK;
  if (!nMessage) return;
  ::ScreenToClient(pOwner->m_hWnd, &point);
  // Packs y into the high and x into the low 16 bits: (300, 20) becomes 0x0014012C. The mask keeps
  // the sign bits of a negative x out of y.
  const LPARAM lParam = LPARAM((UINT(point.y) << 16) | (UINT(point.x) & 0xFFFFu));
  ::SendMessage(pOwner->m_hWnd, nMessage, WPARAM(nFlags), lParam);
}

// Default passes on the message being handled, so this relies on being called from within a
// message handler.
int CGLToolKit::MouseWheel(UINT, short, CPoint) { return m_hWnd ? int(Default()) : 0; }

// ---------------------------------------------------------------------------
// The drag: capture, the parked cursor, release

int CGLToolKit::CaptureCursor(CPoint point, UINT nFlags) {
  m_bNewCapture = 0;
  Lock(INFINITE);
  // Saved on every call that gets this far, even during a running capture, so ReleaseCursor
  // returns to the mode of the latest call.
  m_nSavedMode = m_nProcessMode;
  CGLToken* pCell = m_pToken;
  if (!pCell) {
    Unlock();
    return 0;
  }
  // ShowCursor counts its calls, so one capture may hide the cursor only once; a repeated call
  // skips the setup and only renews the cell's command and the saved draw mode.
  if (!m_bCapture) {
    m_bCapture = 1;
    m_bNewCapture = 1;
    m_nCaptureFlags = nFlags;
    m_bChanged = 0;
    ::GetCursorPos(&m_ptCursorRet);
    if (m_hWnd) {
      ::SetCapture(m_hWnd);
      CRect client;
      ::GetClientRect(m_hWnd, &client);
      if (client.PtInRect(point)) m_nCaptureFlags |= 0x2000;
    }
    if (m_hToolCursor) {
      ::GetCursorPos(&m_ptAnchor);
      ::SetCursor(m_hToolCursor);
    } else {
      // The hidden cursor waits at the centre of the tool's monitor, so that
      // a drag never runs into the edge of the screen.
      ::ShowCursor(FALSE);
      int nIndex = -1;
      CGLMonitor* pMonitor = nullptr;
      if (CGLMonitor::Get(this, nIndex, pMonitor) && pMonitor) {
        const CRect monitor = pMonitor->GetRect();
        // A monitor spanning 1920 to 3840 by 0 to 1080 gives (2880, 540); summing both edges keeps
        // the monitor's offset on the desktop.
        m_ptAnchor = CPoint((monitor.left + monitor.right) / 2, (monitor.top + monitor.bottom) / 2);
        ::SetCursorPos(m_ptAnchor.x, m_ptAnchor.y);
      }
    }
    if (m_hWnd) ::SetFocus(m_hWnd);
  }
  pCell->SetCommand(int(UINT(m_nProcessMode) & 0xFFFF0000u));
  m_nSavedDrawMode = pCell->GetDrawMode();
  Unlock();
  Notify(WM_TOOLKIT_CAPTURE, FALSE);
  return 1;
}

void CGLToolKit::ReleaseCursor(CPoint, UINT, int bReleaseCapture) {
  Lock(INFINITE);
  if (m_bCapture) {
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; a nested call would
    // then find no capture to undo.
    m_bCapture = 0;
    m_nCaptureFlags = 0;
    // A caller that lost the capture already has none to give back.
    if (bReleaseCapture) ::ReleaseCapture();
    if (m_hToolCursor) {
      // The tool cursor serves one capture. Unless it is set again, the next drag takes the branch
      // with the hidden cursor.
      m_hToolCursor = nullptr;
      ::SetCursor(CGLConfig::Get().GetToolCursor(0));
    } else {
      ::SetCursorPos(m_ptCursorRet.x, m_ptCursorRet.y);
      ::ShowCursor(TRUE);
    }
    m_nProcessMode = m_nSavedMode;
    if (m_pToken) m_pToken->SetCommand(0);
  }
  Unlock();
  // Posted even when no capture was running.
  Notify(WM_TOOLKIT_RELEASE, FALSE);
}

void CGLToolKit::SetToolCursor(CPoint point, UINT) {
  if (!m_hToolCursor) return;
  CRect owner;
  CWnd* pFrame = m_pOwner ? m_pOwner : this;
  if (pFrame->m_hWnd) ::GetWindowRect(pFrame->m_hWnd, &owner);
  CGLConfig& config = CGLConfig::Get();
  HCURSOR hCursor = nullptr;
  // The owner's window is tested before the cell, so the tool's own cursor shows only over those
  // parts of the cell that lie outside that window.
  if (!m_bCapture || owner.PtInRect(point)) hCursor = config.GetToolCursor(0);
  else if (m_pToken && m_pToken->GetScrRect().PtInRect(point)) hCursor = m_hToolCursor;
  else hCursor = config.GetToolCursor(0x10A0000);
  ::SetCursor(hCursor);
}
