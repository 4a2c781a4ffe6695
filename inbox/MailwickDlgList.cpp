// The study list of the main dialog: filling, sorting, the selected study's
// texts and caption, opening a study, and the expert panel's keys.
#include "MailwickDlg.h"

#include "InboxResources.h"
#include "QuickStartDlg.h"
#include "StudyListColumns.h"
#include "ViewerRequest.h"

#include "Underlay/QorBackendAbstraction.h"
#include "framework/WinApp.h"

#include <cstdlib>

namespace {

// Two key releases pair up only when less than this many milliseconds apart.
constexpr DWORD kKeyPairMs = 300;
// Shown and hidden together with the panel. The Update button is among them; its handle still
// identifies the first fill's command while it is hidden.
constexpr UINT kExpertControls[] = {qor::inbox::IDC_STUDY_ID_LABEL, qor::inbox::IDC_STUDY_ID,
                                    qor::inbox::IDC_GET_FILE_INFO,  qor::inbox::IDC_EXPORT,
                                    qor::inbox::IDC_STUDY_FOLDER,   qor::inbox::IDC_BROWSE,
                                    qor::inbox::IDC_UPDATE_INBOX,   qor::inbox::IDC_VIEW_REPORTS};

}  // namespace

int CMailwickDlg::FetchStudies() {
  // Brings the folder typed in the box into m_strStudyFolder before it is used for the query.
  UpdateData(TRUE);
  // List rows keep raw pointers to these studies, so the rows must be deleted beforehand, as
  // FillStudyList does.
  m_aStudies.DeleteAll();
  CStringArray saStudies;
  CQorBackendAbstraction& source = StudySource();
  source.FetchStudiesPerformed(saStudies, m_strStudyFolder, nullptr);
  for (int i = 0; i < saStudies.GetSize(); ++i) {
    auto* pStudy = new CQorBIStudyInfo;
    const CString& sText = saStudies.GetAt(i);
    // The same text is parsed twice, once for the study and once for its patient. Both must
    // precede the report count, which needs the parsed private id.
    pStudy->CreateIndirect(sText);
    pStudy->m_PatientInfo.CreateIndirect(sText);
    m_aStudies.Add(pStudy);
    pStudy->m_nReportCount = source.GetStudyReportCount(pStudy->m_nPrivateID, nullptr, nullptr);
  }
  return int(saStudies.GetSize());
}

void CMailwickDlg::FillRow(int nRow, CQorBIStudyInfo* pStudy) {
  // Starts at 1 because InsertItem has already set the text of column 0.
  for (int nColumn = 1; nColumn < qor::inbox::kStudyColumns; ++nColumn)
    m_listStudies.SetItemText(nRow, nColumn,
                              qor::inbox::StudyColumnText(*pStudy, nColumn, m_strDateFormat).c_str());
}

void CMailwickDlg::FillStudyList() {
  CQuickStartDlg& quickStart = CQuickStartDlg::Modeless();
  if (quickStart.m_hWnd) {
    quickStart.SetForegroundWindow();
    quickStart.SetActiveWindow();
  }
  CWaitCursor wait;
  m_listStudies.DeleteAllItems();
  FetchStudies();

  std::string strLastPatient;
  int nPatientChanges = 0;
  for (int i = 0; i < m_aStudies.GetSize(); ++i) {
    CQorBIStudyInfo* pStudy = m_aStudies.GetAt(i);
    const int nRow = m_listStudies.InsertItem(m_listStudies.GetItemCount(),
                                              qor::inbox::StudyColumnText(*pStudy, 0).c_str());
    if (nRow < 0) continue;
    // The sort gets its studies from this pointer, and it stays valid until the next fetch.
    m_listStudies.SetItemData(nRow, reinterpret_cast<DWORD_PTR>(pStudy));
    FillRow(nRow, pStudy);
    const std::string strPatient = static_cast<const char*>(pStudy->m_PatientInfo.m_sPublicID);
    // Counts changes between neighbours in fetch order, before sorting: patients A, A, B give 2
    // and A, B, A give 3. Only whether the count reaches 2 matters.
    if (strPatient != strLastPatient) {
      ++nPatientChanges;
      strLastPatient = strPatient;
    }
  }
  // FALSE keeps the current direction, so refreshing the list does not flip it.
  SortStudyList(m_nSortColumn, FALSE);

  // One patient's studies hide the patient's name and id.
  const qor::inbox::CInboxColumnTable& table = qor::inbox::InboxColumnTable();
  for (int nColumn : {3, 4}) {
    const qor::inbox::InboxColumn* pColumn = table.Slot(nColumn);
    // The table keeps the width while the column is shown at zero, so a later fill with several
    // patients can restore it. An empty slot also gives zero.
    m_listStudies.SetColumnWidth(nColumn, nPatientChanges >= 2 && pColumn ? pColumn->nWidth : 0);
  }

  const int nRows = m_listStudies.GetItemCount();
  if (nRows > 0) {
    // Done after sorting, so the row selected is the one at the top.
    m_listStudies.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ShowStudyDetails(0);
  }
  if (nRows == 1) {
    // A single study leaves nothing to choose, so it is opened at once.
    OpenStudy(std::atoi(m_listStudies.GetItemText(0, 0)));
    // A window of another process cannot own ours: the Quick Start comes up
    // again owned by this dialog, above every other window.
    if (!CQuickStartDlg::s_bSuppressed && qor::inbox::FindViewerWindow()) ShowQuickStart(this, true);
  }
}

void CMailwickDlg::SortStudyList(int nColumn, BOOL bToggle) {
  const HWND hHeader = ListHeader();
  if (nColumn != m_nSortColumn) {
    if (hHeader) {
      HDITEM item{};
      item.mask = HDI_FORMAT;
      // A format without HDF_IMAGE takes the arrow off the former sort column. This must happen
      // before m_nSortColumn changes.
      item.fmt = HDF_STRING;
      ::SendMessage(hHeader, HDM_SETITEM, WPARAM(m_nSortColumn), reinterpret_cast<LPARAM>(&item));
    }
    m_nSortColumn = nColumn;
  } else if (bToggle) {
    // Only a repeated click on the same column flips the direction; a new column takes over the
    // current one.
    m_nSortDirection = m_nSortDirection ? 0 : 1;
  }
  // Without a header or both images the arrow is left out, but the rows are still sorted.
  if (hHeader && m_imageSort.GetSafeHandle() && m_nImageAscending >= 0 && m_nImageDescending >= 0) {
    ::SendMessage(hHeader, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imageSort.GetSafeHandle()));
    HDITEM item{};
    item.mask = HDI_FORMAT | HDI_IMAGE;
    item.fmt = HDF_STRING | HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
    item.iImage = m_nSortDirection ? m_nImageAscending : m_nImageDescending;
    ::SendMessage(hHeader, HDM_SETITEM, WPARAM(m_nSortColumn), reinterpret_cast<LPARAM>(&item));
  }
  CWaitCursor wait;
  // CompareRows is static and reads column and direction through this pointer, so both members
  // must be final by now.
  m_listStudies.SortItems(CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

int CALLBACK CMailwickDlg::CompareRows(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
  // The first two parameters are the study pointers FillStudyList stored as item data; the third
  // is the dialog.
  const auto* pDialog = reinterpret_cast<const CMailwickDlg*>(lParamSort);
  return qor::inbox::CompareStudies(reinterpret_cast<const CQorBIStudyInfo*>(lParam1),
                                    reinterpret_cast<const CQorBIStudyInfo*>(lParam2), pDialog->m_nSortColumn,
                                    pDialog->m_nSortDirection);
}

void CMailwickDlg::ShowStudyDetails(int nRow) {
  UpdateData(TRUE);
  const CString strID = m_listStudies.GetItemText(nRow, 0);
  SetDlgItemText(qor::inbox::IDC_STUDY_ID, strID);
  const int nStudyID = std::atoi(strID);
  // Empty or non-numeric text reads as 0. The id box has been updated by then, but the other texts
  // keep their contents.
  if (nStudyID == 0) return;
  CQorBackendAbstraction& source = StudySource();
  CString sText;
  {
    CWaitCursor wait;
    source.GetPatientInfoForStudy(nStudyID, sText);
    SetDlgItemText(qor::inbox::IDC_PATIENT_INFO, sText);
  }
  {
    CWaitCursor wait;
    CString sStudy;
    sStudy.Preallocate(2048);
    source.GetStudyInfo(nStudyID, sStudy);
    SetDlgItemText(qor::inbox::IDC_STUDY_INFO, sStudy);
  }
  {
    // Study 0 has no image list: the box is emptied; GetFileInfo fills it.
    CWaitCursor wait;
    CString sImages;
    source.GetStudyImageList(0, eImageListAll, sImages);
    SetDlgItemText(qor::inbox::IDC_FILE_INFO, sImages);
  }
  // An id not among the fetched studies leaves the reports button and the caption as they are.
  if (const CQorBIStudyInfo* pStudy = m_aStudies.FindStudy(nStudyID)) {
    // The button follows the report count of the patient, not of this study alone, so it can be
    // enabled for a study without reports.
    if (CWnd* pReports = GetDlgItem(qor::inbox::IDC_VIEW_REPORTS))
      pReports->EnableWindow(source.GetPatientReportCount(pStudy->m_PatientInfo.m_nPrivateID) != 0);
    ShowStudyCaption(pStudy);
  }
}

void CMailwickDlg::ShowStudyCaption(const CQorBIStudyInfo* pStudy) {
  // The bold font is made once from the dialog's font and kept in a member, because a window does
  // not own the font it is given.
  if (!m_fontBold.GetSafeHandle()) {
    LOGFONT font{};
    if (CFont* pFont = GetFont()) pFont->GetLogFont(&font);
    // The heaviest standard weight; the other attributes are those of the dialog's font, or zero
    // if it has none.
    font.lfWeight = 900;
    m_fontBold.CreateFontIndirect(&font);
  }
  if (m_fontBold.GetSafeHandle()) {
    SetFont(&m_fontBold);
    if (CWnd* pPatient = GetDlgItem(qor::inbox::IDC_CAPTION_PATIENT)) {
      pPatient->SetFont(&m_fontBold);
      // Hiding and showing the control makes it redraw.
      pPatient->ShowWindow(SW_HIDE);
      pPatient->ShowWindow(SW_SHOW);
    }
  }
  m_strCaptionFirst = "Select a study ...";
  m_strCaptionPatient.Empty();
  // With no study the prompt above remains and the patient line is empty. Otherwise id, birth date
  // and sex follow the name, each only when it is known.
  if (pStudy) {
    const CQorBIPatientInfo& patient = pStudy->m_PatientInfo;
    m_strCaptionFirst = "Open the study of patient:";
    std::string strText = qor::inbox::PatientNameText(patient);
    if (!patient.m_sPublicID.IsEmpty()) strText += std::string("  ID:") + static_cast<const char*>(patient.m_sPublicID);
    if (patient.m_dtBirthDate.GetStatus() == COleDateTime::valid)
      strText += std::string("  DOB:") + static_cast<const char*>(patient.m_dtBirthDate.Format("%d-%b-%Y"));
    if (patient.m_cGender == 'M') strText += "  Male";
    else if (patient.m_cGender == 'F') strText += "  Female";
    m_strCaptionPatient = strText.c_str();
  }
  // Members and controls get the same text, because DoDataExchange carries both captions too.
  SetDlgItemText(qor::inbox::IDC_CAPTION_FIRST, m_strCaptionFirst);
  SetDlgItemText(qor::inbox::IDC_CAPTION_PATIENT, m_strCaptionPatient);
}

void CMailwickDlg::OpenStudy(int nStudyID) {
  // The folder is the one last read from the box by UpdateData, for instance in FetchStudies or
  // ShowStudyDetails.
  qor::inbox::OpenStudyInViewer(CallerID(), nStudyID, m_strStudyFolder);
}

int CMailwickDlg::StudyIDInBox() {
  CString strID;
  GetDlgItemText(qor::inbox::IDC_STUDY_ID, strID);
  // Text that does not begin with a number gives 0.
  return std::atoi(strID);
}

void CMailwickDlg::OnUpdateInbox() { FillStudyList(); }

// Opens the id in the box, which ShowStudyDetails fills from the chosen row, whereas a double
// click takes the id from the row itself.
void CMailwickDlg::OnViewStudy() { OpenStudy(StudyIDInBox()); }

void CMailwickDlg::OnListClick(NMHDR* pNMHDR, LRESULT* pResult) {
  ShowStudyDetails(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem);
  *pResult = 0;
}

void CMailwickDlg::OnListDoubleClick(NMHDR* pNMHDR, LRESULT* pResult) {
  const int nRow = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
  OpenStudy(std::atoi(m_listStudies.GetItemText(nRow, 0)));
  *pResult = 0;
}

void CMailwickDlg::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
  // iSubItem is the clicked column; TRUE lets a second click on it reverse the order.
  SortStudyList(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem, TRUE);
  *pResult = 0;
}

// --- The expert panel and the deferred fill -------------------------------

void CMailwickDlg::ShowExpertPanel(bool bShow) {
  for (UINT nID : kExpertControls)
    if (CWnd* pControl = GetDlgItem(nID)) pControl->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
  // Uses the sizes MeasureWindow took during initialisation; position and stacking order stay as
  // they are.
  SetWindowPos(nullptr, 0, 0, bShow ? m_nFullWidth : m_nCollapsedWidth, bShow ? m_nFullHeight : m_nCollapsedHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_bExpertPanel = bShow;
}

bool CMailwickDlg::HandleKeyUp(const MSG& msg) {
  if (msg.message != WM_KEYUP) return false;
  // Releases of other keys are used up here as well. They leave the remembered time alone, so one
  // falling between two keypad presses does not break the pair.
  if (msg.wParam != VK_ADD && msg.wParam != VK_SUBTRACT) return true;
  if (!m_bKeySeen) {
    m_bKeySeen = true;
    // Makes the first key's elapsed time 0, which the test below rejects, so one press alone does
    // nothing.
    m_dwPreviousKeyTime = msg.time;
  }
  const DWORD dwElapsed = msg.time - m_dwPreviousKeyTime;
  // Releases at 1000 and 1200 are 200 apart and count as a pair; at 1000 and 1300 they do not. The
  // second key decides, plus to open and minus to close. Unsigned subtraction keeps the gap right
  // when the tick count wraps.
  if (dwElapsed > 0 && dwElapsed < kKeyPairMs) ShowExpertPanel(msg.wParam == VK_ADD);
  m_dwPreviousKeyTime = msg.time;
  return true;
}

BOOL CMailwickDlg::PreTranslateMessage(MSG* pMsg) {
  // Recognises the command OnInitDialog posts: id 0 with the Update button's handle. A real click
  // carries the button's own id and goes through the message map instead.
  if (pMsg->hwnd == m_hWnd && pMsg->message == WM_COMMAND && LOWORD(pMsg->wParam) == 0) {
    CWnd* pUpdate = GetDlgItem(qor::inbox::IDC_UPDATE_INBOX);
    if (pUpdate && reinterpret_cast<HWND>(pMsg->lParam) == pUpdate->m_hWnd) {
      FillStudyList();
      return TRUE;
    }
  }
  // Runs before the base class, so key releases used here do not reach its handling.
  if (HandleKeyUp(*pMsg)) return TRUE;
  return CFontScaledDialog::PreTranslateMessage(pMsg);
}
