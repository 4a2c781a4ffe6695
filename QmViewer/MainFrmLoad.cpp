// The loader's notices while a study loads: the study put on its patient's
// desk, series arriving and completing, the end of the load, and the count
// of loads requested and not yet ended.
#include "MainFrm.h"

#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmScript.h"
#include "SeriesChooserDlg.h"

#include "CfList.h"
#include "ErHandler.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "GLGlobal.h"
#include "GLPanel.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"

#include <vector>

// Counts one more load that has been asked for and has not ended. At 0xFFFF the count stays where
// it is instead of going past that value. Only the step from 0 to 1 begins the wait cursor, so
// overlapping loads share it.
void CMainFrame::RaisePendingOpens() {
  if (m_nPendingOpens == 0xFFFF) return;
  // One wait-cursor level from the first pending load to the last one's end.
  if (m_nPendingOpens++ == 0)
    if (CWinApp* pApp = AfxGetApp()) pApp->BeginWaitCursor();
}

// Counterpart of RaisePendingOpens, called when a load ends in OnAddSeries or is given up in
// OnRetrieveFromArchive.
void CMainFrame::LowerPendingOpens() {
  // A notice of a load that was never counted leaves the count at 0.
  if (m_nPendingOpens == 0) return;
  // With two loads pending, the first end takes the count from 2 to 1 and keeps the cursor; the
  // second takes it to 0 and ends it.
  if (--m_nPendingOpens == 0)
    if (CWinApp* pApp = AfxGetApp()) pApp->EndWaitCursor();
}

namespace {

// The frames of the desk that show the study.
std::vector<CFxFrame*> FramesOfStudy(CQmDesk* pDesk, CFxStudy* pStudy) {
  // The list is complete before OnEndStudy starts clicking panels and loading protocols, so its
  // loop does not depend on the desk's frame indexes while it works. A null desk gives an empty
  // list.
  std::vector<CFxFrame*> frames;
  for (int i = 0; pDesk && i < pDesk->GetFrameCount(); i++)
    if (CFxFrame* pFrame = pDesk->GetFrame(i); pFrame && pFrame->GetStudy() == pStudy) frames.push_back(pFrame);
  return frames;
}

// The header on the series and on every series shown in a panel of the
// desk's frames with the same information.
void SetSeriesHeader(CQmDesk* pDesk, CFxSeries* pSeries, const CString& strHeader) {
  pSeries->SetHeader(strHeader);
  // The information pointer is what ties shown series to this one. Without it only the series
  // itself gets the header, as two null pointers must not count as a match.
  CGLData* pInfo = pSeries->GetInfoPtr();
  for (int i = 0; pDesk && pInfo && i < pDesk->GetFrameCount(); i++) {
    CFxFrame* pFrame = pDesk->GetFrame(i);
    for (int j = 0; pFrame && j < pFrame->GetPanelCount(); j++) {
      CGLPanel* pPanel = pFrame->GetPanel(j);
      CGLSeries* pShown = pPanel ? pPanel->GetSeries(0) : nullptr;
      if (pShown && pShown != pSeries && pShown->GetInfoPtr() == pInfo) pShown->SetHeader(strHeader);
    }
  }
}

// The exam date of a sort element; a study without record sorts last.
double ExamDate(CFxStudy* pStudy) {
  // Dates are compared as plain numbers, and -1e300 lies far below any real date value.
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  return pInfo ? double(DATE(pInfo->GetExamDate())) : -1e300;
}

}  // namespace

// Goes from the series to its owning study, then to the patient's index, which is also the index
// of the desk. Any missing link gives null. *ppPatient is written only when the patient is
// confirmed, so callers must set it to null beforehand.
CQmDesk* CMainFrame::DeskOfSeries(CFxSeries* pSeries, CFxPatient** ppPatient) {
  if (!pSeries) return nullptr;
  auto* pStudy = dynamic_cast<CFxStudy*>(pSeries->GetOwner());
  if (!pStudy) return nullptr;
  CQmDesk* pDesk = nullptr;
  // The index is only good while the list does not change, so the lookup, the patient and the desk
  // are all fetched under one lock.
  m_patients.Lock();
  const int nIndex = m_patients.FindStudy(pStudy);
  CFxPatient* pPatient = nIndex >= 0 ? m_patients.GetAt(nIndex) : nullptr;
  // The list and the study's own pointer must name the same patient; otherwise the result stays
  // null.
  if (pPatient && pStudy->GetPatient() == pPatient) {
    pDesk = GetDesk(nIndex);
    if (ppPatient) *ppPatient = pPatient;
  }
  m_patients.Unlock();
  return pDesk;
}

// wParam is the study and lParam is data handed on to the desk. The desk comes from the patient
// itself, not from the patient list, and a patient without one just skips the opening.
LRESULT CMainFrame::OnAddStudy(WPARAM wParam, LPARAM lParam) {
  auto* pStudy = reinterpret_cast<CFxStudy*>(wParam);
  if (!pStudy) return 0;
  auto* pPatient = dynamic_cast<CQmPatient*>(pStudy->GetPatient());
  if (CQmDesk* pDesk = pPatient ? pPatient->GetDesk() : nullptr)
    pDesk->OpenStudy(pStudy, reinterpret_cast<CGLData*>(lParam));
  if (m_pSeriesChooser) m_pSeriesChooser->RefreshStrips();
  return 0;
}

// Serves two notices. With a series, the series goes to its desk and the patient's studies are
// sorted and labelled again. Without one, a load has ended, and the pending count goes down
// whatever lParam holds.
LRESULT CMainFrame::OnAddSeries(WPARAM wParam, LPARAM lParam) {
  auto* pSeries = reinterpret_cast<CFxSeries*>(wParam);
  if (pSeries) {
    CFxPatient* pPatient = nullptr;
    if (CQmDesk* pDesk = DeskOfSeries(pSeries, &pPatient)) pDesk->OnSeriesLoaded(pSeries);
    // pPatient is still null if DeskOfSeries could not place the series, and then nothing is
    // sorted.
    if (pPatient) SortStudies(pPatient);
  } else {
    // Only an end notice with lParam 0 is also passed to the desk, as a null series.
    if (lParam == 0)
      if (CQmDesk* pDesk = GetDesk(-1)) pDesk->OnSeriesLoaded(nullptr);
    LowerPendingOpens();
  }
  if (m_pSeriesChooser) m_pSeriesChooser->Rebuild(nullptr);
  return 0;
}

LRESULT CMainFrame::OnEndSeries(WPARAM wParam, LPARAM) {
  if (CQmDesk* pDesk = DeskOfSeries(reinterpret_cast<CFxSeries*>(wParam))) pDesk->OnSeriesAdded(reinterpret_cast<CFxSeries*>(wParam));
  return 0;
}

// Orders a local list and derives the labels from it; the patient's own study order is left alone.
// Three unlabelled studies become "A" for the newest, then "R1" and "R2", and the second series of
// "R1" gets "R1:2".
void CMainFrame::SortStudies(CFxPatient* pPatient) {
  if (!pPatient || pPatient->GetStudyCount() <= 0) return;
  std::vector<CFxStudy*> studies;
  bool bHasPrimary = false;
  for (int i = 0; i < pPatient->GetStudyCount(); i++)
    if (CFxStudy* pStudy = pPatient->GetStudy(i)) {
      // Each study is held until the labels are set; the loop at the end gives back exactly these
      // holds.
      pStudy->Attach();
      studies.push_back(pStudy);
      // A study that already has "A" keeps it, even when a newer one arrives later, so the primary
      // study does not change during loading.
      bHasPrimary = bHasPrimary || pStudy->GetHeader() == "A";
    }
  // Newest first; equal dates keep their order.
  for (size_t nPass = 1; nPass < studies.size(); nPass++)
    for (size_t i = 0; i + 1 < studies.size(); i++)
      if (ExamDate(studies[i + 1]) > ExamDate(studies[i])) std::swap(studies[i], studies[i + 1]);
  // Runs only while no study is "A", so the thumbnail strip is placed by modality once, when the
  // primary is chosen, and not on each arriving series.
  if (!bHasPrimary && !studies.empty()) {
    studies.front()->SetHeader("A");
    if (m_pSeriesChooser && studies.front()->GetInfo()) {
      const int nPosition = CQmConfig::Get()->GetThumbPos(studies.front()->GetInfo()->GetModality());
      m_pSeriesChooser->SetStripPosition(nPosition, TRUE);
    }
  }
  CQmDesk* pDesk = nullptr;
  if (auto* pQmPatient = dynamic_cast<CQmPatient*>(pPatient)) pDesk = pQmPatient->GetDesk();
  // The counter advances only for studies other than "A". If "A" is second in the order, the first
  // study gets "R1" and the third "R2".
  int nCounter = 1;
  for (CFxStudy* pStudy : studies) {
    if (pStudy->GetHeader() != "A") {
      CString strLabel;
      strLabel.Format("R%d", nCounter++);
      pStudy->SetHeader(strLabel);
    }
    // The number is the position in the study, so an empty slot leaves a gap: slots 0 and 2 give
    // "A:1" and "A:3".
    for (int k = 0; k < pStudy->GetSeriesCount(); k++) {
      CFxSeries* pSeries = pStudy->GetSeries(k);
      if (!pSeries) continue;
      CString strHeader;
      strHeader.Format("%s:%d", pStudy->GetHeader().GetString(), k + 1);
      SetSeriesHeader(pDesk, pSeries, strHeader);
    }
  }
  for (CFxStudy* pStudy : studies) pStudy->Release();
  UpdatePatientCaption();
}

LRESULT CMainFrame::OnEndStudy(WPARAM wParam, LPARAM) {
  OnEndStudy(reinterpret_cast<CFxStudy*>(wParam));
  return 0;
}

// Finishes the display of a loaded study: drops waiting placements, clicks the first panel of each
// frame showing it and, if configured, applies the frame's protocol again.
void CMainFrame::OnEndStudy(CFxStudy* pStudy) {
  CQmDesk* pDesk = GetDesk(-1);
  if (!pDesk || !pStudy) return;
  // Only a study an open patient holds and the engine's registry still
  // knows is touched; the first test compares pointers only.
  if (m_patients.FindStudy(pStudy) < 0 || !CGLGlobal::Get()->Search(pStudy)) {
    CErHandler::PrintText("%s(%d): CMainFrame::OnEndStudy() called with INVALID pvStudy\r\n", __FILE__, __LINE__);
    return;
  }
  // The information belongs to the study just found alive (and held): it is
  // taken from there, as information objects need not be in the registry.
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  // Holds the information on its own account, so the formal ID and the object stay usable until
  // the release at the end.
  if (pInfo) pInfo->Attach();
  if (!pInfo) {
    CErHandler::PrintText("%s(%d): CMainFrame::OnEndStudy() called with INVALID pStudyInfo\r\n", __FILE__, __LINE__);
    // Gives back the hold that the registry search took on the study.
    pStudy->Release();
    return;
  }
  CString strStatus;
  strStatus.Format("ENDING StudyID=%d", pInfo->GetFormalID());
  CGLGlobal::SetStatusBarText(1, strStatus);
  for (CFxFrame* pFrame : FramesOfStudy(pDesk, pStudy)) {
    if (CGLArray* pDelayed = pFrame->GetDelayedPlacement(); pDelayed && pDelayed->GetSize() > 0) pDelayed->RemoveAll();
    ClickFirstPanel(pFrame);
    if (CQmConfig::Get()->GetForceRefreshAfterLoad()) ApplyProtocolOfFrame(pDesk, pFrame, pStudy);
  }
  if (m_pSeriesChooser) m_pSeriesChooser->Rebuild(nullptr);
  CGLGlobal::SetStatusBarText(1, "");
  CGLGlobal::SetStatusBarText(2, "");
  pInfo->Release();
  pStudy->Release();
}

// wParam is the formal ID, not a pointer, so the studies are compared by number and each match is
// marked as finished.
LRESULT CMainFrame::OnStudyReleased(WPARAM wParam, LPARAM) {
  for (int i = 0; i < m_patients.GetSize(); i++) {
    CFxPatient* pPatient = m_patients.GetAt(i);
    for (int j = 0; pPatient && j < pPatient->GetStudyCount(); j++)
      if (CFxStudy* pStudy = pPatient->GetStudy(j); pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetFormalID() == int(wParam))
        pStudy->SetLoadingFinished(1);
  }
  return 1;
}

// wParam is the study's formal ID and lParam the number of images that failed. Each open study
// with that ID gets a message box; without patient information the names in it are empty.
LRESULT CMainFrame::OnImageLoadFailure(WPARAM wParam, LPARAM lParam) {
  const int nFailed = int(lParam);
  for (int i = 0; i < m_patients.GetSize(); i++) {
    CFxPatient* pPatient = m_patients.GetAt(i);
    CFxPatientInfo* pPatientInfo = pPatient ? pPatient->GetInfo() : nullptr;
    for (int j = 0; pPatient && j < pPatient->GetStudyCount(); j++) {
      CFxStudy* pStudy = pPatient->GetStudy(j);
      CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
      if (!pInfo || pInfo->GetFormalID() != int(wParam)) continue;
      const CString strDate = pInfo->GetExamDate().Format("%A, %B %d, %Y, %H:%M");
      const CString strLast = pPatientInfo ? pPatientInfo->GetLastName() : CString();
      const CString strFirst = pPatientInfo ? pPatientInfo->GetFirstName() : CString();
      CString strText;
      if (nFailed == 1)
        strText.Format(
            "An image in the %s\nstudy of %s, %s\ncould not be displayed due to a problem\nloading the file "
            "containing the image.",
            strDate.GetString(), strLast.GetString(), strFirst.GetString());
      else
        strText.Format(
            "%d of the images in the %s\nstudy of %s, %s\ncould not be displayed due to a problem\nloading the "
            "image files.",
            nFailed, strDate.GetString(), strLast.GetString(), strFirst.GetString());
      strText += "\n\nPlease contact QOR Technologies technical support\nto resolve this issue.";
      ::MessageBox(m_hWnd, strText, "Image Load Failure", MB_OK);
    }
  }
  return 0;
}

// Loads the item's protocol into the active frame of the desk from GetDesk(-1). Nothing happens
// for a null item, which is how ApplyProtocolOfFrame reports that it found no match.
void CMainFrame::ApplyProtocol(CCfItem* pItem) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (!pItem || !pFrame) return;
  pDesk->ApplyTurnStates(pFrame);
  pDesk->LoadProtocol(pFrame, pItem->GetValue());
  const CString strNode = pItem->GetNode();
  const CString strName = CFxConfig::Get()->GetValue(strNode, "Name", "");
  // Records the name under which ApplyProtocolOfFrame looks the protocol up again after the load.
  pDesk->SetStudyProtocol(pFrame, strName, strNode);
  pDesk->Show(1, 1);
}

// Takes the protocol name recorded for the frame and applies the first of the script's protocols
// for this study whose "Name" entry is equal. The names are compared because the list is built
// anew on each call.
void CMainFrame::ApplyProtocolOfFrame(CQmDesk* pDesk, CFxFrame* pFrame, CFxStudy* pStudy) {
  const char* pszName = pDesk->GetStudyProtocolName(pFrame);
  if (!pszName || !m_pScript) return;
  CCfList list;
  int nError = 0;
  m_pScript->GetStudyProtocols(nError, pDesk, pStudy, &list);
  CCfItem* pMatch = nullptr;
  for (int i = 0; i < list.GetSize() && !pMatch; i++)
    if (CCfItem* pItem = list.GetAt(i); pItem && CFxConfig::Get()->GetValue(pItem->GetNode(), "Name", "") == pszName)
      pMatch = pItem;
  ApplyProtocol(pMatch);
}
