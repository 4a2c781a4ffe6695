/*
 * Shows one prepared text: the caller fills m_strDetails before DoModal, and the data exchange
 * carries it into the box.
 */
#include "StudyDetailsDlg.h"

#include "InboxResources.h"

#include "framework/DataExchange.h"

CStudyDetailsDlg::CStudyDetailsDlg(CWnd* pParent) : CDialog(qor::inbox::IDD_STUDY_DETAILS, pParent) {
  qor::inbox::InboxResources();
}

void CStudyDetailsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, qor::inbox::IDC_DETAILS_TEXT, m_strDetails);
}
