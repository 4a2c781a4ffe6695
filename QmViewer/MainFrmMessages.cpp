// The main window's private messages whose work belongs to the desks, the
// study opening and closing paths and the report and header clients.
#include "MainFrm.h"

#include "ui/ShellDrop.h"

#include <string>
#include <vector>

LRESULT CMainFrame::OnDropFiles(WPARAM wParam, LPARAM) {
  HDROP hDrop = reinterpret_cast<HDROP>(wParam);
  if (!hDrop) return 0;
  const UINT nFiles = ::DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < nFiles; i++) {
    // The whole name, whatever its length.
    const UINT nLength = ::DragQueryFile(hDrop, i, nullptr, 0);
    std::vector<char> name(nLength + 1, '\0');
    ::DragQueryFile(hDrop, i, name.data(), nLength + 1);
    SendMessage(WM_LOADDROPPEDFILE, reinterpret_cast<WPARAM>(name.data()), 0);
  }
  ::DragFinish(hDrop);
  return 0;
}

LRESULT CMainFrame::OnCopyImageToGallery(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnPrintToken(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnLoadDroppedFile(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnCreateChildWindow(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnFlagImages(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnShowHeader(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnShowPrintJobs(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnShowDesk(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnCreateToolBars(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnGLCommand(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnShowSendJobs(WPARAM, LPARAM) { return 1; }
LRESULT CMainFrame::OnShowReport(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnChooseSeries(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnOpenStudy(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnCreateFolder(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnCloseStudy(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnAddStudy(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnAddSeries(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnEndSeries(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnClosePatient(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnEndStudy(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnImageLoadFailure(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnStudyReleased(WPARAM, LPARAM) { return 1; }
LRESULT CMainFrame::OnCopyData(WPARAM, LPARAM) { return 0; }

BOOL CMainFrame::ClosePatient(CFxPatient*, BOOL) { return TRUE; }
int CMainFrame::OnOpenStudy(int, void*, int) { return 0; }
void CMainFrame::CloseStudy(CFxFrame*, CQmDesk*, CFxStudy*, BOOL, BOOL) {}

void CMainFrame::RemovePatient(CFxPatient* pPatient) {
  if (!pPatient) pPatient = GetPatient(-1);
  if (pPatient) m_patients.RemovePatient(pPatient);
}

void CMainFrame::OnCloseUnreported() {}
