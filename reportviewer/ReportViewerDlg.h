// The report window: one patient's header, the list of all reports of all
// the patient's studies, and the selected report's author, date,
// description and text (formatted when it is RTF). Modeless and topmost;
// created on first use, then only shown and hidden.
#pragma once

#include "FontScaledDialog.h"

#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/ImageList.h"
#include "Ledgerly/QorBIPatientInfo.h"
#include "Ledgerly/QorBIStudyInfo.h"

#include <string>

// Rebuilds the report list for the study id in wParam.
#define WM_REPORT_REFRESH (WM_USER + 1)

class CReportViewerDlg : public CFontScaledDialog {
 public:
  enum {
    IDC_REPORT_LIST = 201, IDC_REPORT_TEXT = 204, IDC_DESCRIPTION = 206, IDC_PATIENT_NAME = 209,
    IDC_PATIENT_ID = 210, IDC_BIRTH_DATE = 211, IDC_AGE = 212, IDC_STUDY_DESCRIPTION = 213, IDC_GENDER = 214,
    IDC_ACCESSION = 215, IDC_AUTHOR = 216, IDC_REPORT_DATE = 217, IDC_REPORT_GROUP = 232
  };
  // The list's columns.
  enum { COL_STUDY_DATE, COL_STUDY_DESCRIPTION, COL_ACCESSION, COL_REPORT_DATE, COL_REPORT_DESCRIPTION, COL_AUTHOR,
         COL_INTERPRETATION, COL_STUDY_ID, COL_COUNT };

  CReportViewerDlg();
  ~CReportViewerDlg() override;

  // Each operation first creates the window when there is none.
  void SetReportPatient(const CQorBIPatientInfo* pPatient);
  void FindPatientReports(const CString& patientId, const CString& accession);
  void RefreshStudyReports(int nStudyID);
  void SelectStudyRow(int nStudyID);
  void ShowSelectedReport();
  // The window made when needed; false when it cannot be made.
  bool EnsureWindow();

  // Whole years from the birth date to the given day.
  static int AgeInYears(const COleDateTime& birth, const COleDateTime& today);

  CString m_strAccession;
  CString m_strAge;
  CString m_strBirthDate;
  CString m_strGender;
  CString m_strPatientId;
  CString m_strPatientName;
  CString m_strAuthor;
  CString m_strReportDate;
  CString m_strReportText;
  CString m_strDescription;
  CString m_strStudyDescription;
  int m_nFirstShow = 1;
  CString m_strOverride;
  int m_nCurrentPatient = 0;
  CString m_strCurrentPatientId;
  CString m_strCurrentAccession;
  CString m_strDateFormat = "%d-%m-%Y";
  int m_nSortColumn = 0;
  int m_nSortAscending = 1;
  COleDateTime m_dtReference;  // the exam date of the study last asked for
  CImageList m_imlArrows;
  int m_nArrowUp = -1;
  int m_nArrowDown = -1;
  CRect m_rcReport{0, 0, 0, 0};  // the server's report rectangle

  CListCtrl m_lstReports;
  CRichEditCtrl m_ctlReportText;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnCancel() override;
  void OnClose();
  void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
  LRESULT OnReportRefresh(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  int AddStudyReports(const CQorBIStudyInfo& study);
  void SetupList();
  void BuildArrows();
  void ShowSortArrow();
  void SortRows();
  // Sets each row's data value from the date in the column.
  void SetRowDates(int column);
  void SelectRow(int row);
  void PutReportText(const CString& text);
  void FitToReport();
  static int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM self);

  WINDOWPLACEMENT m_placement{};
};
