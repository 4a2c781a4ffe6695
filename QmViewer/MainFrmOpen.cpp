// Opening a study: a request for a study id becomes a load request for the
// engine's loaders, or brings the study to front when it is open already;
// the loader's folder comes back through WM_CREATEFOLDER and is filed in the
// patient list.
#include "MainFrm.h"

#include "QmDesk.h"
#include "QmPatient.h"
#include "QmViewerApp.h"
#include "SeriesTabCtrl.h"

#include "Bridgelet.h"
#include "FxConfig.h"
#include "GLGlobal.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"

namespace {

CSeriesTabCtrl* StripOfTarget(void* pTarget) {
  auto* pToken = static_cast<CSeriesTabTarget*>(pTarget);
  return pToken ? pToken->m_pTabCtrl : nullptr;
}

}  // namespace

void CMainFrame::CloseFinderAndInBox() {
  if (IsDiscMode()) return;
  if (m_pfnCloseFinderAndInBox) {
    m_pfnCloseFinderAndInBox();
    return;
  }
  ExCloseFolderFinder();
  ExCloseInBox();
}

LRESULT CMainFrame::OnOpenStudy(WPARAM wParam, LPARAM lParam) {
  if (IsDiscMode()) ShowWindow(SW_RESTORE);
  // The wait cursor of the request ends with it; pending loads keep their
  // own level.
  CWaitCursor wait;
  OnOpenStudy(int(wParam), reinterpret_cast<void*>(lParam), 0);
  return 0;
}

int CMainFrame::OnOpenStudy(int nStudyId, void* pTarget, int nOption) {
  LogMemoryStatus("Entering CMainFrame::OnOpenStudy() at %s...");
  CString strStatus;
  strStatus.Format("OPEN StudyID=%d", nStudyId);
  CGLGlobal::SetStatusBarText(0, strStatus);
  const int nPatient = m_patients.FindStudy(nStudyId);
  if (nPatient < 0) {
    if (OpenLimitReached()) {
      CGLGlobal::SetStatusBarText(0, "");
      return 0;
    }
    LoadNewStudy(nStudyId, pTarget, nOption);
  } else {
    ShowOpenStudy(nPatient, nStudyId, pTarget);
  }
  CloseFinderAndInBox();
  CGLGlobal::SetStatusBarText(0, "");
  return 0;
}

BOOL CMainFrame::OpenLimitReached() {
  const int nMax = CFxConfig::Get()->GetMaxPatient();
  if (nMax == -1) return FALSE;
  int nOpen = 0;
  m_patients.Lock();
  for (int i = 0; i < m_patients.GetSize(); i++)
    if (CFxPatient* pPatient = m_patients.GetAt(i)) nOpen += std::max(pPatient->GetStudyCount(), 0);
  m_patients.Unlock();
  if (nOpen + m_nPendingOpens < nMax) return FALSE;
  if (IsDiscMode()) {
    // The first patient makes room, whatever the user answers.
    if (CFxPatient* pFirst = m_patients.GetAt(0)) {
      pFirst->Attach();
      if (ClosePatient(pFirst, FALSE) && m_patients.Search(pFirst) >= 0) RemovePatient(pFirst);
      pFirst->Release();
    }
    return FALSE;
  }
  CloseFinderAndInBox();
  CString strText;
  strText.Format(
      "Unable to open additional studies.\r\nThe number of simultaneously open studies must not exceed "
      "%ld.\r\nPlease close at least one study before opening another.",
      long(nMax));
  ::MessageBox(m_hWnd, strText, AfxGetApp() ? AfxGetApp()->m_pszAppName : nullptr, MB_OK | MB_TOPMOST);
  return TRUE;
}

void CMainFrame::LoadNewStudy(int nStudyId, void* pTarget, int nOption) {
  CFxPatient* pCurrent = GetPatient(-1);
  CFxPatientInfo* pInfo = pCurrent ? pCurrent->GetInfo() : nullptr;
  BOOL bKnown = FALSE;
  if (pInfo)
    for (int i = 0; i < pInfo->GetStudies().GetSize() && !bKnown; i++)
      if (CFxStudyInfo* pStudyInfo = pInfo->GetStudies().GetAt(i))
        bKnown = pStudyInfo->GetFormalID() == nStudyId;
  if (bKnown) HideHeaderViewer();
  if (!bKnown) {
    HideReportTool();
  } else if (!pTarget) {
    // A prior study goes into the tab strip under the mouse cursor.
    if (CSeriesTabCtrl* pStrip = TabStripUnderCursor()) pTarget = pStrip->GetTargetToken();
  }
  if (CGLGlobal::Get()->LoadSeries("", nStudyId, nOption, pTarget)) {
    RaisePendingOpens();
    return;
  }
  CString strText;
  strText.Format("Could not load study #%d", nStudyId);
  ::MessageBox(m_hWnd, strText, AfxGetApp() ? AfxGetApp()->m_pszAppName : nullptr, MB_OKCANCEL);
}

void CMainFrame::ShowOpenStudy(int nPatient, int nStudyId, void* pTarget) {
  CSeriesTabCtrl* pStrip = StripOfTarget(pTarget);
  CFxPatient* pPatient = m_patients.GetAt(nPatient);
  CQmDesk* pDesk = GetDesk(nPatient);
  if (!pPatient || !pPatient->GetStudies() || !pDesk) return;
  int nPosition = -1;
  for (int i = 0; i < pPatient->GetStudyCount() && nPosition < 0; i++)
    if (CFxStudy* pStudy = pPatient->GetStudy(i); pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetFormalID() == nStudyId)
      nPosition = i;
  if (nPatient != m_patients.GetCurrentIndex()) {
    OnPatientMenu(kPatientMenuFirst + UINT(nPatient));
    return;
  }
  if (nPosition < 0) return;
  if (!pStrip) {
    if (!IsDiscMode()) return;
    pStrip = TabStripUnderCursor();
    if (!pStrip) return;
  }
  if (m_nHeaderStudyId != nStudyId) HideHeaderViewer();
  pStrip->SelectTab(nPosition);
  pStrip->ShowFrame(nullptr);
  pDesk->ShowTab(pStrip, 0x41, 1);
  HideOtherDesks();
}

CSeriesTabCtrl* CMainFrame::TabStripUnderCursor() {
  CQmDesk* pDesk = GetDesk(-1);
  if (!pDesk) return nullptr;
  POINT point{};
  ::GetCursorPos(&point);
  return pDesk->GetTabControlAt(point.x, point.y);
}

void CMainFrame::HideOtherDesks() {
  const int nCurrent = m_patients.GetCurrentIndex();
  for (int i = 0; i < m_patients.GetSize(); i++)
    if (i != nCurrent)
      if (CQmDesk* pDesk = GetDesk(i)) pDesk->Hide();
}

LRESULT CMainFrame::OnCreateFolder(WPARAM wParam, LPARAM lParam) {
  auto* pFolderInfo = reinterpret_cast<CFxFolderInfo*>(wParam);
  if (!pFolderInfo) return 0;
  CFxPatient* pPatient = nullptr;
  CFxStudy* pStudy = nullptr;
  const int nIndex = m_patients.OpenFolder(pFolderInfo, pPatient, pStudy, lParam);
  if (!pPatient || !pStudy) return 0;
  SelectPatient(nIndex);
  UpdatePatientCaption();
  pFolderInfo->SetStudy(pStudy);
  // The loader keeps using the study after this answer while the user may
  // close it here: the answer carries one reference, which the loader drops.
  pStudy->Attach();
  return reinterpret_cast<LRESULT>(pStudy);
}
