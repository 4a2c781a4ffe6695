// CSeriesTabCtrl: the commands of its button bar and of its strip, and the
// menus they show.
#include "SeriesTabCtrl.h"

#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmViewerApp.h"
#include "LayoutPickerDlg.h"
#include "QmTileDlg.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLImageArray.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLToolBar.h"
#include "Underlay/QorBackendAbstraction.h"

#include <algorithm>

namespace {

// The study list shows the last nine study records.
constexpr int kListedRecords = 9;
// Posted to the main window: the list of all studies.
constexpr UINT kAllStudiesCommand = 32899;

// The number of monitors the window's rectangle touches (at least 1).
int MonitorsTouched(CWnd* pWnd) {
  // Without a live window the answer is 1, which leaves a column count unchanged when PickLayout
  // multiplies by it.
  if (!pWnd || !pWnd->m_hWnd) return 1;
  CRect rect;
  pWnd->GetWindowRect(&rect);
  int nCount = 0, nIndex = 0;
  CGLMonitor* pMonitor = nullptr;
  // GetMonitor is asked with a rising index until it returns false, so the number of successful
  // calls is the number of monitors the rectangle meets.
  while (CGLGlobal::Get()->GetMonitor(rect, nIndex, pMonitor)) {
    nCount++;
    nIndex++;
  }
  return std::max(nCount, 1);
}

}  // namespace

// Sorts commands by the window that sent them: the button bar first, then the strip. What neither
// claims goes to the base class.
BOOL CSeriesTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  const HWND hFrom = reinterpret_cast<HWND>(lParam);
  CGLToolBar* pBar = GetBar(-1);
  if (hFrom && pBar && hFrom == pBar->m_hWnd) {
    // The bar sends a button's code shifted down by 16 bits, and this shifts it back: 0x21 becomes
    // 0x210000, TAB_CMD_CLOSE.
    RunBarCommand(int(LOWORD(wParam) & 0x7FFF) << 16);
    return TRUE;
  }
  if (hFrom && hFrom == m_wndStrip.m_hWnd) {
    const UINT nID = LOWORD(wParam);
    // Thumbnail ids are recognised by a flag bit and tested before the link range. The low 15 bits
    // carry the number handed to the strip, and the series goes to the main window's desk, or to
    // this control's own desk when there is no main window.
    if (nID & kStripThumbnailCommand) {
      CMainFrame* pMain = CMainFrame::Get();
      m_wndStrip.ShowSeriesIn(pMain ? pMain->GetDesk(-1) : m_pDesk, int(nID & 0x7FFF));
      return TRUE;
    }
    if (nID >= 256 && nID < 768) {
      SwitchLink(nID);
      return TRUE;
    }
  }
  return CTabCtrl::OnCommand(wParam, lParam);
}

void CSeriesTabCtrl::RunBarCommand(int nCode) {
  if (!m_hWnd) return;
  // In disc mode, closing and the study list are refused here as well, so a command that still
  // arrives has no effect.
  if (IsDiscMode() && (nCode == TAB_CMD_CLOSE || nCode == TAB_CMD_STUDY_LIST)) return;
  switch (nCode) {
    case TAB_CMD_CLOSE:
      CloseSelected();
      break;
    case TAB_CMD_EXPAND:
      // The right-edge bits are forced on and the present edges are kept: a frame with edges 0 is
      // activated with 0x41, one already beyond the left edge (0x11) with 0x51.
      if (GetCurSel() >= 0) Activate(0x41 | GetFrameEdges());
      break;
    case TAB_CMD_STUDY_LIST:
      ShowStudyList();
      break;
    case TAB_CMD_LAYOUT:
      PickLayout();
      break;
    // Both faces of the button lead to the same toggle, which decides by the frame now shown and
    // not by the code received.
    case TAB_CMD_PREVIEW:
    case TAB_CMD_PREVIEW_OFF:
      TogglePreview();
      break;
    case TAB_CMD_IMAGE_FILTER:
      ChooseImageFilter();
      break;
    case TAB_CMD_LINK:
      ToggleLink();
      break;
    default:
      break;
  }
}

// --- menus -------------------------------------------------------------------------------

CPoint CSeriesTabCtrl::MenuPoint() {
  // The point is the lower left corner of the bar in screen coordinates, or of this control when
  // the bar has no window. With neither, the empty rectangle gives (0, 0).
  CRect rect(0, 0, 0, 0);
  if (CGLToolBar* pBar = GetBar(-1); pBar && pBar->m_hWnd)
    pBar->GetWindowRect(&rect);
  else if (m_hWnd)
    GetWindowRect(&rect);
  return CPoint(rect.left, rect.bottom);
}

int CSeriesTabCtrl::ChooseFromMenu(const CTabMenu& menu, int nWidth) {
  // An empty menu answers -1, the same as a dismissed one, so a caller for whom empty means
  // something else has to test for it first, as CloseSelected does.
  if (menu.empty()) return -1;
  CPoint point = MenuPoint();
  // The replacement's answer is passed on unchecked and callers use it as an index, so it must be
  // negative or a valid line of the menu.
  if (m_pfnChooseMenuItem) return m_pfnChooseMenuItem(menu, point);
  CGLMenu popup;
  if (!popup.Create(this, CRect(0, 0, nWidth, 0))) return -1;
  // Each line's position serves as its item id, so the id that Show returns is directly the index
  // into the menu.
  for (size_t i = 0; i < menu.size(); i++) popup.AddItem(menu[i].strText, int(i), static_cast<HBITMAP>(nullptr));
  // Kept inside the monitor under the cursor.
  CRect monitor;
  CQmConfig::GetCursorMonitorRect(monitor);
  const int nMenuWidth = std::max(nWidth, popup.GetMaxItemWidth());
  if (!monitor.IsRectEmpty()) {
    // On a monitor spanning 0 to 1920, a menu 200 wide at x 1800 moves to 1720. The left edge is
    // tested last, so a menu wider than the monitor starts at its left edge.
    if (point.x + nMenuWidth > monitor.right) point.x = monitor.right - nMenuWidth;
    if (point.x < monitor.left) point.x = monitor.left;
  }
  UINT nFlags = 0;
  const int nChosen = popup.Show(nFlags, point.x, point.y);
  return nChosen >= 0 && nChosen < int(menu.size()) ? nChosen : -1;
}

// Only decides and fills the menu; CloseSelected acts on the answer. The order of the tests
// matters, since the later ones assume a selected tab with a study.
int CSeriesTabCtrl::BuildCloseMenu(CTabMenu& menu) {
  menu.clear();
  if (!m_hWnd || GetCurSel() < 0) return CLOSE_NOTHING;
  CFxStudy* pStudy = GetStudy(-1);
  // A tab that has a folder but no study is the gallery.
  if (!pStudy) return GetFolder(-1) ? CLOSE_GALLERY : CLOSE_NOTHING;
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  // While the study is being retrieved the close button does nothing.
  if (pInfo && pInfo->m_nLoadState == CFxStudyInfo::LOAD_RETRIEVING) return CLOSE_NOTHING;
  if (pInfo && (pInfo->GetStatus() == CFxStudyInfo::STATUS_REPORTED ||
                pInfo->m_nLoadState == CFxStudyInfo::LOAD_GIVEN_UP))
    return CLOSE_AT_ONCE;
  // Other users get CLOSE_ASK with an empty menu. A study without an info record also reaches this
  // point, as both tests above need one.
  if (CQorBackendAbstraction::IsUserRadiologist(nullptr)) {
    menu.push_back({"Close as Unreported", CTabMenuItem::CLOSE_UNREPORTED, 0});
    menu.push_back({"Close as Reported", CTabMenuItem::CLOSE_REPORTED, 0});
  }
  return CLOSE_ASK;
}

void CSeriesTabCtrl::CloseSelected() {
  CTabMenu menu;
  const int nWhat = BuildCloseMenu(menu);
  if (nWhat == CLOSE_NOTHING) return;
  if (nWhat == CLOSE_GALLERY) {
    if (m_pDesk) m_pDesk->CloseGallery();
    return;
  }
  // Stays TRUE when no menu is shown, and for "Close as Unreported". Only "Close as Reported"
  // turns it to FALSE.
  BOOL bForce = TRUE;
  if (!menu.empty()) {
    const int nChosen = ChooseFromMenu(menu, 200);
    if (nChosen < 0) return;  // dismissed: nothing closes
    bForce = menu[size_t(nChosen)].nKind == CTabMenuItem::CLOSE_UNREPORTED;
  }
  // The study is looked up after the menu has closed, so the one closed is the one selected at
  // that moment; if there is none, nothing happens.
  CFxStudy* pStudy = GetStudy(-1);
  if (CMainFrame* pMain = CMainFrame::Get(); pMain && pStudy)
    pMain->CloseStudy(GetActiveFrame(), m_pDesk, pStudy, bForce, TRUE);
}

CString CSeriesTabCtrl::StudyItemText(CFxStudyInfo* pRecord) {
  const COleDateTime& date = pRecord->GetExamDate();
  // A valid date of 5 March 2024, 14:30 reads "05-Mar-2024 02:30PM". The modality follows, then up
  // to three procedures, and diagnoses and status only when they are not empty.
  CString strText = date.GetStatus() == COleDateTime::valid ? date.Format("%d-%b-%Y %I:%M%p") : "(unknown date)";
  strText += " " + pRecord->GetModality();
  const CStringArray& procedures = pRecord->GetProcedures();
  for (int i = 0; i < procedures.GetSize() && i < 3; i++) strText += ", " + procedures[i];
  if (const CString strDiagnoses = pRecord->GetDiagnosesOneLiner(); !strDiagnoses.IsEmpty())
    strText += "; " + strDiagnoses;
  if (const char* pszStatus = pRecord->GetStatusText(); pszStatus && *pszStatus)
    strText += CString("; ") + pszStatus;
  if (pRecord->GetSeriesInfo().GetSize() == 0) strText += " (No Images)";
  return strText;
}

void CSeriesTabCtrl::BuildStudyListMenu(CTabMenu& menu) {
  menu.clear();
  if (!m_hWnd) return;
  for (int i = 0; i < GetItemCount(); i++)
    if (GetFolder(i) && !GetStudy(i)) {
      // For this line the value is the tab index, which ShowStudyList hands to SelectAndShow, and
      // not a study id. Only the first gallery tab is listed.
      menu.push_back({"Gallery", CTabMenuItem::GALLERY, i});
      break;
    }
  CQmPatient* pQmPatient = m_pDesk ? m_pDesk->GetPatient() : nullptr;
  auto* pPatient = static_cast<CFxPatient*>(pQmPatient);
  CFxPatientInfo* pInfo = pPatient ? pPatient->GetInfo() : nullptr;
  if (!pInfo) return;
  CFxStudyInfoArray& records = pInfo->GetStudies();
  const int nRecords = records.GetSize();
  // The patient stays locked while its open studies are compared with the records. The loop has no
  // return, so the Unlock below is reached; an early exit added here would have to unlock too.
  pPatient->Lock(-1);
  // Runs backwards from the last record: with 12 records i goes from 11 down to 3, with 5 from 4
  // down to 0. Records skipped for their status still use up one of the nine places.
  for (int i = nRecords - 1; i >= 0 && i >= nRecords - kListedRecords; i--) {
    CFxStudyInfo* pRecord = records.GetAt(i);
    if (!pRecord || (pRecord->GetStatus() != 2 && pRecord->GetStatus() != 3)) continue;
    CString strText = StudyItemText(pRecord);
    for (int n = 0; n < pPatient->GetStudyCount(); n++) {
      CFxStudy* pOpen = pPatient->GetStudy(n);
      // An open study is matched to its record by formal id. A match puts the study's header in
      // front of the text and its loading state behind it.
      if (!pOpen || !pOpen->GetInfo() || pOpen->GetInfo()->GetFormalID() != pRecord->GetFormalID()) continue;
      strText = pOpen->GetHeader() + ": " + strText + (pOpen->IsLoadingFinished() ? " (Loaded)" : " (Loading)");
      break;
    }
    menu.push_back({strText, CTabMenuItem::STUDY, pRecord->GetFormalID()});
  }
  pPatient->Unlock();
  // Depends on the total number of records, so the line appears with 10 records even if fewer than
  // nine were listed above.
  if (nRecords > kListedRecords) menu.push_back({"All Studies ...", CTabMenuItem::ALL_STUDIES, 0});
}

void CSeriesTabCtrl::ShowStudyList() {
  CTabMenu menu;
  BuildStudyListMenu(menu);
  const int nChosen = ChooseFromMenu(menu, 0);
  if (nChosen < 0) return;
  const CTabMenuItem& item = menu[size_t(nChosen)];
  CWnd* pMain = CMainFrame::Get();
  if (!pMain) pMain = AfxGetMainWnd();
  switch (item.nKind) {
    case CTabMenuItem::STUDY:
      // Opens in this tab control: the token travels with the request.
      if (pMain) pMain->SendMessage(WM_OPENSTUDY, WPARAM(item.nValue), reinterpret_cast<LPARAM>(m_pTargetToken));
      break;
    case CTabMenuItem::ALL_STUDIES:
      // Posted, not sent, so the list of all studies opens only after this handler has returned.
      if (pMain) pMain->PostMessage(WM_COMMAND, kAllStudiesCommand);
      break;
    case CTabMenuItem::GALLERY:
      SelectAndShow(item.nValue, 0);
      break;
    default:
      break;
  }
}

// The visitor runs once per matching panel, so a series shown in two panels is visited twice. It
// does nothing when the strip has no study or there is no desk.
template <class Visit>
void CSeriesTabCtrl::ForStripSeries(Visit visit) {
  CFxStudy* pStudy = m_wndStrip.GetStudy();
  CPtrArray* pFrames = m_pDesk ? m_pDesk->GetFrames() : nullptr;
  if (!pStudy || !pFrames) return;
  for (int i = 0; i < pFrames->GetSize(); i++) {
    auto* pFrame = static_cast<CFxFrame*>(pFrames->GetAt(i));
    if (!pFrame) continue;
    CFxStudy* pFrameStudy = pFrame->GetStudy();
    // A frame without a study passes, since its panels may still show series of the strip's study;
    // the owner test below decides. A frame whose study has no info record is skipped.
    if (pFrameStudy && (!pFrameStudy->GetInfo() || pFrameStudy->GetInfo()->m_nLoadState != CFxStudyInfo::LOAD_SORTED))
      continue;
    for (int n = 0; n < pFrame->GetPanelCount(); n++) {
      CGLPanel* pPanel = pFrame->GetPanel(n);
      CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
      if (pSeries && pSeries->GetOwner(nullptr) == pStudy) visit(pSeries);
    }
  }
}

int CSeriesTabCtrl::CountFlaggedImages() {
  int nCount = 0;
  ForStripSeries([&nCount](CGLSeries* pSeries) {
    if (CGLImageArray* pImages = pSeries->GetImages()) nCount += pImages->GetSize(1);
  });
  return nCount;
}

void CSeriesTabCtrl::BuildImageFilterMenu(CTabMenu& menu) {
  menu.clear();
  menu.push_back({"Display all images", CTabMenuItem::ALL_IMAGES, 0});
  // Offered only when there is something flagged to show. The first line is there in either case,
  // so this menu is not empty.
  if (CountFlaggedImages() > 0) menu.push_back({"Display flagged images", CTabMenuItem::FLAGGED_IMAGES, 0});
}

void CSeriesTabCtrl::ChooseImageFilter() {
  CTabMenu menu;
  BuildImageFilterMenu(menu);
  const int nChosen = ChooseFromMenu(menu, 0);
  if (nChosen < 0) return;
  // The choice is kept in the member as well as applied to the series on show, because ToggleLink
  // refuses to work while only flagged images are displayed.
  m_bFlaggedOnly = menu[size_t(nChosen)].nKind == CTabMenuItem::FLAGGED_IMAGES;
  const BOOL bFlaggedOnly = m_bFlaggedOnly;
  ForStripSeries([bFlaggedOnly](CGLSeries* pSeries) { pSeries->SetDisplayOnlyFlagged(bFlaggedOnly); });
}

// --- layout, preview and link ---------------------------------------------------------

void CSeriesTabCtrl::PickLayout() {
  int nCols = 0, nRows = 0;
  CRect button(0, 0, 0, 0);
  if (CGLToolBar* pBar = GetBar(-1); pBar && pBar->m_hWnd) {
    pBar->GetWindowRect(&button);
    // The whole bar is the anchor until the layout button is found. The button windows carry the
    // full code as their id, unlike the shifted id that arrives in OnCommand.
    for (int i = 0; i < pBar->GetButtonCount(); i++)
      if (CGLIcon* pButton = pBar->GetButton(i); pButton && pButton->m_hWnd && pButton->GetDlgCtrlID() == TAB_CMD_LAYOUT)
        pButton->GetWindowRect(&button);
  }
  const BOOL bPicked = m_pfnPickLayout ? m_pfnPickLayout(button.CenterPoint(), nCols, nRows)
                                       : RunLayoutPicker(button, nCols, nRows);
  // Cancel and sizes below 1 leave the layout as it is.
  if (!bPicked || nCols < 1 || nRows < 1) return;
  CFxFrame* pFrame = GetActiveFrame();
  if (!pFrame) return;
  // In the preview the layout belongs to the series in the frame's current panel, not to the
  // frame. Columns are counted per monitor: 2 columns on a panel touching 3 monitors make 6, while
  // the rows stay as picked.
  if (pFrame == m_pPreviewFrame) {
    CGLPanel* pPanel = pFrame->GetPanel(-1);
    if (CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr) {
      pSeries->SetLayout(double(nCols * MonitorsTouched(pPanel)), double(nRows));
      pSeries->Refresh(nullptr, 0, -1, CRect(0, 0, 0, 0));
    }
  } else {
    pFrame->SetLayout(nCols, nRows, m_pMonitor);
    pFrame->SetLayout(nCols, nRows, m_pMonitor);
    if (pFrame->m_hWnd) pFrame->Invalidate();
  }
  RefreshTab(-1, TRUE);
}

BOOL CSeriesTabCtrl::RunLayoutPicker(CRect button, int& nCols, int& nRows) {
  CLayoutPickerDlg picker(this);
  picker.m_rcAnchor = button;
  picker.m_nMaxCols = 5;
  picker.m_nMaxRows = 5;
  // The column and row counts are written only on OK, so the caller's values survive a Cancel.
  if (picker.DoModal() != IDOK) return FALSE;
  nCols = picker.m_nCols;
  nRows = picker.m_nRows;
  return TRUE;
}

void CSeriesTabCtrl::TogglePreview() {
  // The first test keeps two null pointers from passing for a running preview when no preview
  // frame has been made.
  if (m_pPreviewFrame && m_pShownFrame == m_pPreviewFrame) {
    // This has to come before GetActiveFrame, which prefers the shown frame and would otherwise
    // answer with the preview frame itself.
    ShowFrame(nullptr);
    CFxFrame* pOwn = GetActiveFrame();
    if (pOwn && pOwn->GetStudy()) {
      // The place mode the tile window kept when its preview began.
      auto* pTile = m_pDesk ? dynamic_cast<CQmTileDlg*>(m_pDesk->FindToolWindow(CRect(0, 0, 1, 1), 0x80000)) : nullptr;
      // Without a tile window to ask, place mode 0 is used.
      Activate(pTile ? pTile->m_nPlaceMode : 0);
    }
    return;
  }
  PreviewFolder(GetActiveFrame());
}

void CSeriesTabCtrl::ToggleLink() {
  CFxFrame* pFrame = GetActiveFrame();
  // Linking cannot be switched while only flagged images are displayed.
  if (m_bFlaggedOnly || !pFrame) return;
  pFrame->SetLinkMode(pFrame->GetLinkMode() ? 0 : 1);
  RefreshTab(-1, TRUE);
}

// Ids 256 to 511 link series id - 256 of the strip's study with the series
// of the desk's frames that show the same images, 512 to 767 unlink them.
void CSeriesTabCtrl::SwitchLink(UINT nID) {
  // Id 300 links series 44 and id 556 unlinks the same series, as each range has its own base.
  const bool bOn = nID < 512;
  CFxStudy* pStudy = m_wndStrip.GetStudy();
  CFxSeries* pSeries = pStudy ? pStudy->GetSeries(int(nID - (bOn ? 256 : 512))) : nullptr;
  CPtrArray* pFrames = m_pDesk ? m_pDesk->GetFrames() : nullptr;
  // Nothing is switched unless the strip's series already has a link object.
  if (!pSeries || !pFrames || !static_cast<CGLRegion*>(pSeries)->GetLink()) return;
  for (int i = 0; i < pFrames->GetSize(); i++) {
    auto* pFrame = static_cast<CFxFrame*>(pFrames->GetAt(i));
    for (int n = 0; pFrame && n < pFrame->GetPanelCount(); n++) {
      CGLPanel* pPanel = pFrame->GetPanel(n);
      CGLSeries* pShown = pPanel ? pPanel->GetSeries(-1) : nullptr;
      // The image arrays are compared by pointer, so a different series object that shares the
      // same images is switched too.
      if (pShown && pShown->GetImages() == static_cast<CGLSeries*>(pSeries)->GetImages())
        pShown->Link(nullptr, nullptr, bOn ? 257 : 513, CGLVector(0, 0, 0), nullptr);
    }
  }
  // Refreshes the selected tab and refills the strip once, after the frames have been gone
  // through.
  RefreshTab(-1, TRUE);
}
