/*
 * Keeps OK and the accession field usable only while a patient id is typed, and records where the
 * window stood, on OK and Cancel alike, so that the caller can reuse the place.
 */
#include "FindReportDlg.h"

#include "VerdictaModule.h"

#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(CFindReportDlg, CFontScaledDialog)
ON_EN_CHANGE(IDC_PATIENT_ID, OnPatientIdChange)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CFindReportDlg::CFindReportDlg(CWnd* pParent) : CFontScaledDialog(IDD_FIND_REPORT, pParent) { VerdictaResources(); }

void CFindReportDlg::DoDataExchange(CDataExchange* pDX) {
  CFontScaledDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_ACCESSION, m_strAccession);
  DDX_Text(pDX, IDC_PATIENT_ID, m_strPatientId);
}

BOOL CFindReportDlg::OnInitDialog() {
  CFontScaledDialog::OnInitDialog();
  // No edit has happened yet, so the id the dialog opens with decides which controls start
  // enabled.
  OnPatientIdChange();
  return TRUE;
}

// Goes by length alone: a single space already enables both controls.
void CFindReportDlg::OnPatientIdChange() {
  const bool any = GetDlgItem(IDC_PATIENT_ID) && GetDlgItem(IDC_PATIENT_ID)->GetWindowTextLength() > 0;
  for (int id : {int(IDC_ACCESSION), int(IDOK)})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(any);
}

void CFindReportDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  // The base centres the dialog on its placement rectangle.
  CFontScaledDialog::OnShowWindow(bShow, nStatus);
  if (bShow) SetForegroundWindow();
}

void CFindReportDlg::KeepPlacement() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (GetWindowPlacement(&placement)) m_rcPlacement = placement.rcNormalPosition;
}

void CFindReportDlg::OnOK() {
  // Must come before the base ends the dialog, while there is still a window to measure.
  KeepPlacement();
  CFontScaledDialog::OnOK();
}

void CFindReportDlg::OnCancel() {
  KeepPlacement();
  CFontScaledDialog::OnCancel();
}
