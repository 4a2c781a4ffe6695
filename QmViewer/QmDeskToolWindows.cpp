// The desk's tool windows: the factory, finding and placing a window, the
// context bar's menus, invoking a tool (with the 3D and nuclear-medicine
// tools of a panel) and the windows' part of the desk's life.
#include "QmDesk.h"

#include "FxFrame.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSync.h"
#include "GLToken.h"
#include "GLToolBar.h"
#include "MainFrm.h"
#include "QmToolDlg.h"

namespace {

// nFirst must have its low 16 bits clear: 0x30000 then takes 0x30000 to 0x3FFFF, the command
// together with the functions in its low word.
bool InRange(int nCode, int nFirst) { return nCode >= nFirst && nCode <= (nFirst | 0xFFFF); }

// One pixel wide and high, because Win32 counts a rectangle without width or height as empty, and
// an empty one intersects nothing.
CRect PointRect(CPoint point) { return CRect(point.x, point.y, point.x + 1, point.y + 1); }

// The window rectangle of the region's outermost engine window, read under
// the region's lock; empty without a window.
CRect OutermostWindowRect(CGLRegion* pRegion) {
  CRect rect(0, 0, 0, 0);
  pRegion->Lock();
  CGLWindow* pWindow = pRegion->GetWindow();
  while (pWindow && pWindow->GetWindowOwner()) pWindow = pWindow->GetWindowOwner();
  if (pWindow && pWindow->GetSafeHwnd()) pWindow->GetWindowRect(&rect);
  pRegion->Unlock();
  return rect;
}

}  // namespace

// --- tool windows --------------------------------------------------------------

void CQmDesk::CreateToolWindow(unsigned nCode) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!pGlobal || !pGlobal->GetMonitor(0)) return;
  if (CQmToolDlg* pWnd = QmDeskNewToolWindow(nCode, CMainFrame::Get())) AdoptToolWindow(pWnd);
}

// Takes ownership of pWnd: the window either ends up in m_arrToolWnds, which DeleteToolWindows
// empties, or is deleted here. The caller isn't told which, so it must not use the pointer
// afterwards.
void CQmDesk::AdoptToolWindow(CQmToolDlg* pWnd) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  CGLMonitor* pFirst = pGlobal ? pGlobal->GetMonitor(0) : nullptr;
  if (!pWnd || !pFirst || !pWnd->Create(&m_arrToolWnds, nullptr, 0)) {
    delete pWnd;
    return;
  }
  CRect rect;
  pWnd->GetWindowRect(&rect);
  CRect monitor = pFirst->GetRect();
  // With an empty monitor rectangle the window's own stands in, so the position below comes out as
  // the one it already has. Otherwise it goes to the top right corner: a monitor from 0 to 1920
  // and a window 300 wide give x = 1620.
  if (monitor.IsRectEmpty()) monitor = rect;
  pWnd->SetWindowPos(nullptr, monitor.right - rect.Width(), monitor.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  // Disabled as well as hidden: a search with code 0 takes an enabled window for the one in use,
  // and a new window must not qualify.
  pWnd->EnableWindow(FALSE);
  m_arrToolWnds.Add(pWnd);
}

// The area only has to meet a monitor; it doesn't choose among the windows. A positive code takes
// a window that has the command, enabled or not, 0 takes any enabled window, and a negative code
// asks for both.
CQmToolDlg* CQmDesk::FindToolWindow(CRect rect, int nCode) {
  if (!FirstMonitorMeeting(rect)) return nullptr;
  auto Takes = [nCode](CQmToolDlg* pWnd) {
    if (!pWnd) return false;
    if (nCode != 0 && !pWnd->HasCommand(static_cast<unsigned>(nCode))) return false;
    return nCode > 0 || (pWnd->GetSafeHwnd() && pWnd->IsWindowEnabled());
  };
  if (CQmToolDlg* pRemembered = m_arrToolWnds.GetAt(m_nToolCursor); Takes(pRemembered)) {
    // A hit through the remembered index clears it, so the next search scans from the front and
    // remembers its own find.
    m_nToolCursor = -1;
    return pRemembered;
  }
  for (int i = 0; i < m_arrToolWnds.GetSize(); ++i) {
    if (!Takes(m_arrToolWnds.GetAt(i))) continue;
    m_nToolCursor = i;
    return m_arrToolWnds.GetAt(i);
  }
  return nullptr;
}

CQmToolDlg* CQmDesk::FindToolWindow(int x, int y, int nCode) { return FindToolWindow(PointRect(CPoint(x, y)), nCode); }

CQmToolDlg* CQmDesk::FindToolWindow(CGLRegion* pRegion, int nCode) {
  return pRegion ? FindToolWindow(OutermostWindowRect(pRegion), nCode) : nullptr;
}

// Leaves pWnd as the one enabled window in the list, which is how a search with code 0 finds it
// later. It is moved only when its monitor has changed, so a place the user dragged it to on the
// same monitor is kept.
void CQmDesk::PlaceToolWindow(CQmToolDlg* pWnd) {
  if (!pWnd || !pWnd->GetSafeHwnd()) return;
  CGLMonitor* pMonitor = pWnd->GetMonitorAt(0, 0);
  if (pMonitor && pMonitor != pWnd->m_pMonitor && pMonitor->GetRect().bottom != 0) {
    CRect rect;
    pWnd->GetWindowRect(&rect);
    const CRect monitor = pMonitor->GetRect();
    pWnd->SetWindowPos(nullptr, monitor.right - rect.Width(), rect.top, rect.Width(), rect.Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
  }
  pWnd->ShowWindow(SW_RESTORE);
  pWnd->EnableWindow(TRUE);
  pWnd->m_pMonitor = pMonitor;
  for (int i = 0; i < m_arrToolWnds.GetSize(); ++i) {
    CQmToolDlg* pOther = m_arrToolWnds.GetAt(i);
    if (!pOther || pOther == pWnd || !pOther->GetSafeHwnd()) continue;
    pOther->EnableWindow(FALSE);
    pOther->ShowWindow(SW_HIDE);
  }
}

void CQmDesk::CreateToolMenu(CGLToolBar* pBar, CPoint point, unsigned&) {
  if (!pBar || !m_pActiveFrame) return;
  CGLSeries* pSeries = m_pActiveFrame->GetSeries(point);
  if (!pSeries) return;
  for (int i = 0; i < pBar->GetButtonCount(); ++i) {
    CGLIcon* pButton = pBar->GetButton(i);
    if (!pButton || !pButton->GetSafeHwnd()) continue;
    // The button's control ID doubles as the command code that picks the window.
    if (CQmToolDlg* pWnd = FindToolWindow(point.x, point.y, pButton->GetDlgCtrlID()))
      pWnd->CreateToolMenu(pBar, pButton, pSeries);
  }
}

// --- invoking a tool ---------------------------------------------------------------

int CQmDesk::InvokeToolKit(int nCode, CGLToken* pToken, CGLIcon* pIcon) {
  CRect rect;
  if (pToken) {
    rect = OutermostWindowRect(pToken);
  } else {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    rect = PointRect(cursor);
  }
  if (!InRange(nCode, GL_CMD_SELECT)) {
    CQmToolDlg* pWnd = FindToolWindow(rect, nCode);
    // Another tool than the stack stops a running cine.
    if ((nCode & 0x60000) != 0x60000 && pToken && pToken->GetSync() && pToken->GetSync()->GetRate() != 0)
      pToken->GetSync()->SetRate(0);
    // TRUE asks for the window to be shown. The level window, for one, returns FALSE after a menu
    // preset, which is done without it.
    if (pWnd && pWnd->InvokeToolKit(nCode, pToken, pIcon)) PlaceToolWindow(pWnd);
  }
  // Tested afresh and not in an else branch, because the window got nCode by reference and may
  // have changed it.
  if (InRange(nCode, GL_CMD_SELECT)) {
    if (CQmToolDlg* pShown = FindToolWindow(rect, 0)) {
      pShown->EnableWindow(FALSE);
      pShown->ShowWindow(SW_HIDE);
    }
  }
  CGLPanel* pPanel = m_pActiveFrame ? m_pActiveFrame->GetPanel(-1) : nullptr;
  if (InRange(nCode, GL_CMD_3D) && pPanel) pPanel->Start3DTool();
  if (InRange(nCode, GL_CMD_NM_TOOL) && pPanel && SUCCEEDED(pPanel->StartNMTool()))
    SendPatientToNMTool(pPanel);
  return 0;
}

// --- the windows' part of the desk's life -------------------------------------------

void CQmDesk::DeleteToolWindows() {
  // Each entry is cleared before its window goes, so that the window's own
  // clean-up finds nothing of itself left in the list.
  for (int i = 0; i < m_arrToolWnds.GetSize(); ++i) {
    CQmToolDlg* pWnd = m_arrToolWnds.GetAt(i);
    m_arrToolWnds.CGLArray::SetAt(i, nullptr);
    delete pWnd;
  }
  m_arrToolWnds.RemoveAll();
}

// The windows stay enabled, so a search with code 0 still finds the one in use; a select command
// disables it too.
void CQmDesk::HideToolWindows() {
  for (int i = 0; i < m_arrToolWnds.GetSize(); ++i)
    if (CQmToolDlg* pWnd = m_arrToolWnds.GetAt(i); pWnd && pWnd->GetSafeHwnd()) pWnd->ShowWindow(SW_HIDE);
}

void CQmDesk::AttachShownTool(CFxFrame* pFrame, CRect area) {
  CQmToolDlg* pTool = FindToolWindow(area, 0);
  if (!pTool) return;
  int nMode = pTool->GetProcessMode();
  // The window follows the frame only while the frame has the window's mode active; otherwise it
  // is hidden but left enabled.
  if (pFrame->IsToolActive(nMode)) pTool->Attach(nMode, pFrame->GetSeries(-1));
  else if (pTool->GetSafeHwnd()) pTool->ShowWindow(SW_HIDE);
}

void CQmDesk::OnCloseStudy(CFxStudy* pStudy) {
  if (!pStudy) return;
  // Hidden and disabled windows are told as well.
  for (int i = 0; i < m_arrToolWnds.GetSize(); ++i)
    if (CQmToolDlg* pWnd = m_arrToolWnds.GetAt(i)) pWnd->OnCloseStudy(pStudy);
}
