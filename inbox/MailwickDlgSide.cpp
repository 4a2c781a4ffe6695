// The main dialog's side windows: study details, record boxes, export,
// the folder chooser, reports and the hidden mark-reported button.
#include "MailwickDlg.h"

#include "InboxResources.h"
#include "ReportToolClient.h"
#include "StudyDetailsDlg.h"

#include "Underlay/QorBackendAbstraction.h"
#include "framework/FileDialog.h"
#include "framework/WinApp.h"
#include "kernel/FileSystem.h"

#include <cstdlib>
#include <cstring>

// Both texts are fetched before the window is built, because DoModal fills the window's text box
// from m_strDetails as it opens. The patient text stands first, then a line break, then the study
// text.
void CMailwickDlg::OnShowDetails() {
  UpdateData(TRUE);
  const int nStudyID = StudyIDInBox();
  CQorBackendAbstraction& source = StudySource();
  CString sPatient;
  CString sStudy;
  // Reserves room only; the string stays empty until the study text is written to it.
  sStudy.Preallocate(2048);
  source.GetPatientInfoForStudy(nStudyID, sPatient);
  source.GetStudyInfo(nStudyID, sStudy);
  CStudyDetailsDlg details(this);
  details.m_strDetails = sPatient + "\r\n" + sStudy;
  details.DoModal();
}

// Runs three queries in separate blocks, so each answer is put in its box before the next query
// starts and each wait cursor ends with its block.
void CMailwickDlg::OnGetFileInfo() {
  const int nStudyID = StudyIDInBox();
  CQorBackendAbstraction& source = StudySource();
  {
    CWaitCursor wait;
    CString sText;
    source.GetPatientInfoForStudy(nStudyID, sText);
    SetDlgItemText(qor::inbox::IDC_PATIENT_INFO, sText);
  }
  {
    CWaitCursor wait;
    CString sText;
    sText.Preallocate(2048);
    source.GetStudyInfo(nStudyID, sText);
    SetDlgItemText(qor::inbox::IDC_STUDY_INFO, sText);
  }
  {
    CWaitCursor wait;
    CString sText;
    source.GetStudyImageList(nStudyID, eImageListAll, sText);
    SetDlgItemText(qor::inbox::IDC_FILE_INFO, sText);
  }
}

// Every DICOM file of the study is exported: a selection of file numbers
// would silently leave the others out.
void CMailwickDlg::OnExport() {
  CWaitCursor wait;
  const int nStudyID = StudyIDInBox();
  // Starts as null so that the free below does nothing when the export hands back no path.
  char* pszNewPath = nullptr;
  StudySource().ExportStudy(nStudyID, m_strStudyFolder, TRUE, TRUE, 0, nullptr, &pszNewPath);
  std::free(pszNewPath);
}

void CMailwickDlg::OnBrowse() {
  UpdateData(TRUE);
  // Makes the folder first so that the chooser can open in it. The result is not looked at: the
  // call fails when the folder exists already, and it makes the last level of the path only.
  if (!m_strStudyFolder.IsEmpty()) CreateDirectory(m_strStudyFolder, nullptr);
  // lpstrInitialDir keeps just a pointer, so this copy must live until DoModal has returned.
  const std::string strInitial = static_cast<const char*>(m_strStudyFolder);
  CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "*.*", this);
  chooser.m_ofn.lpstrInitialDir = strInitial.c_str();
  chooser.m_ofn.lpstrTitle = "Destination Directory";
  chooser.DoModal();
  m_strStudyFolder = chooser.GetPathName();
  SetDlgItemText(qor::inbox::IDC_STUDY_FOLDER, m_strStudyFolder);
}

// Works in two independent steps: the report tool is asked to show the study, and whatever it
// answers, the reports are then also listed as text in the file box.
void CMailwickDlg::OnViewReports() {
  const int nStudyID = StudyIDInBox();
  if (nStudyID <= 0) return;
  qor::inbox::ViewStudyReport(nStudyID);
  CQorBackendAbstraction& source = StudySource();
  CString sList;
  // Leaves before the box is written, so its old text stays when there are no reports or the list
  // can't be had.
  if (source.GetStudyReportCount(nStudyID) == 0 || !source.GetStudyReportList(nStudyID, sList)) return;
  CQorBIReportInfoArray reports;
  reports.CreateIndirect(sList);
  CString sText;
  for (int i = 0; i < reports.GetSize(); ++i) {
    CQorBIReportInfo* pReport = reports.GetAt(i);
    eQorBIReportFormat eFormat = eQorBIReportNone;
    BYTE* pData = nullptr;
    int nSize = 0;
    source.GetStudyReportData(nStudyID, i, &eFormat, &pData, &nSize);
    // The entry's earlier data goes before its pointer is overwritten. From here on the entry
    // holds the fetched buffer, and this method does not free it.
    pReport->FreeData();
    pReport->m_eFormat = eFormat;
    pReport->m_pData = pData;
    // A null buffer forces the size to 0, whatever the call left in nSize.
    pReport->m_nDataSize = pData ? nSize : 0;
    sText += "\r\n>>>>>>>>>> ";
    pReport->Dump(sText);
    sText += " >>>>>>>>>>\r\n";
    if (pReport->m_pData && pReport->m_nDataSize > 0) {
      const char* pszData = reinterpret_cast<const char*>(pReport->m_pData);
      // Report data need not end in a zero byte, so the length is the distance to the first zero
      // or the data size, whichever is smaller: 10 bytes starting "OK" and a zero add 2
      // characters.
      sText += CString(pszData, int(strnlen(pszData, size_t(pReport->m_nDataSize))));
    }
  }
  SetDlgItemText(qor::inbox::IDC_FILE_INFO, sText);
}

void CMailwickDlg::OnMarkReported() {
  CQorBackendAbstraction::MarkStudyReported(StudyIDInBox(), nullptr, nullptr, nullptr);
}
