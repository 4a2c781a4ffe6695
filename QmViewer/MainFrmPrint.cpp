// The main window's part of the print pages: the print customisation window
// and the engine's request to print a cell (Insert in an image window).
#include "GLRegion.h"
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmPrintCustomDlg.h"
#include "QmPrintLayout.h"
#include "QmPrintPatient.h"

#include "ui/System.h"

#include <memory>

// Builds the print window on first use and afterwards returns the same one, moved to the monitor
// under the cursor. Null means that the window could not be created; the member then stays null
// and the next call tries again.
CQmPrintCustomDlg* CMainFrame::GetPrintCustomDlg() {
  CRect monitor;
  CQmConfig::GetCursorMonitorRect(monitor);
  if (m_pPrintCustomDlg) {
    if (!monitor.IsRectEmpty())
      m_pPrintCustomDlg->SetWindowPos(nullptr, monitor.left, monitor.top, 0, 0,
                                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return m_pPrintCustomDlg;
  }
  auto pDlg = std::make_unique<CQmPrintCustomDlg>(this);
  // A screen 1024 pixels high gives scale 1.0, one of 1536 gives 1.5.
  pDlg->m_fScale = float(::GetSystemMetrics(SM_CYSCREEN)) / 1024.0f;
  pDlg->m_rcPlacement = CRect(monitor.TopLeft(), monitor.TopLeft());
  if (!pDlg->Create(MAKEINTRESOURCE(IDD_PRINT_CUSTOM), this)) return nullptr;
  // Ownership passes to the member once Create has succeeded. Before that the unique_ptr frees the
  // dialog on failure.
  m_pPrintCustomDlg = pDlg.release();
  m_pPrintCustomDlg->UpdateLayout();
  m_pPrintCustomDlg->ResetPages();
  return m_pPrintCustomDlg;
}

void CMainFrame::DeletePrintCustomDlg() {
  delete m_pPrintCustomDlg;
  // Cleared so that the next GetPrintCustomDlg builds a new window instead of returning the
  // deleted one.
  m_pPrintCustomDlg = nullptr;
}

CFxPatient* CMainFrame::GetPrintPatient() {
  return m_pPrintCustomDlg ? m_pPrintCustomDlg->GetPrintPatient() : nullptr;
}

// GetDesk asks here first for a negative index, which makes commands act on the print page while
// the cursor is inside its visible window.
CQmDesk* CMainFrame::GetPrintDeskUnderCursor() {
  if (!m_pPrintCustomDlg || !m_pPrintCustomDlg->GetSafeHwnd() || !m_pPrintCustomDlg->IsWindowVisible()) return nullptr;
  CPoint cursor;
  CRect rect;
  if (!::GetCursorPos(&cursor)) return nullptr;
  m_pPrintCustomDlg->GetWindowRect(&rect);
  if (!rect.PtInRect(cursor)) return nullptr;
  CQmPrintPatient* pPatient = m_pPrintCustomDlg->GetPrintPatient();
  return pPatient ? pPatient->GetDesk(-1) : nullptr;
}

LRESULT CMainFrame::OnPrintToken(WPARAM wParam, LPARAM) {
  CQmPrintCustomDlg* pDlg = GetPrintCustomDlg();
  if (!pDlg) return 0;
  pDlg->ShowWindow(SW_SHOW);
  pDlg->AddImage(reinterpret_cast<CGLRegion*>(wParam));
  return 0;
}
