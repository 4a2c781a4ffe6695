/*
 * Puts up the modeless notice; however its window is closed, PostNcDestroy frees the object, so it
 * must be allocated with new.
 */
#include "NoStudiesDlg.h"

CNoStudiesNotifyDlg* CNoStudiesNotifyDlg::ms_pShown = nullptr;

BOOL CNoStudiesNotifyDlg::Create(CWnd* pParent) {
  if (!CDialog::Create(IDD_NO_STUDIES_NOTIFY, pParent)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CNoStudiesNotifyDlg::OnOK() { DestroyWindow(); }

void CNoStudiesNotifyDlg::OnCancel() { DestroyWindow(); }

void CNoStudiesNotifyDlg::PostNcDestroy() {
  if (ms_pShown == this) ms_pShown = nullptr;
  delete this;
}
