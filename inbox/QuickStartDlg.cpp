/*
 * Shows usage hints with a check box whose state all windows of the class share through static
 * flags. Opening a window copies the shared flag into the box, and each click copies it back at
 * once, so the choice is kept whichever way the window is closed.
 */
#include "QuickStartDlg.h"

#include "InboxResources.h"

#include "framework/DataExchange.h"

BOOL CQuickStartDlg::s_bDontShowAgain = FALSE;
BOOL CQuickStartDlg::s_bSuppressed = FALSE;

const char* const CQuickStartDlg::kHintText =
    "To view a listed study's images, double click the LEFT mouse button on it.\n\n"
    "To scroll through a set of images, place cursor over image and use mouse wheel OR up / down arrows.\n\n"
    "To adjust window-level, place cursor over image and hold down RIGHT mouse button while dragging mouse.\n\n"
    "For other image tools, click the RIGHT mouse button on an image, and then LEFT click to select desired "
    "feature from the menu.\n\n";

BEGIN_MESSAGE_MAP(CQuickStartDlg, CDialog)
ON_BN_CLICKED(qor::inbox::IDC_DONT_SHOW_AGAIN, OnDontShowAgain)
END_MESSAGE_MAP()

CQuickStartDlg::CQuickStartDlg(CWnd* pParent) : CDialog(qor::inbox::IDD_QUICKSTART, pParent) {
  qor::inbox::InboxResources();
}

CQuickStartDlg& CQuickStartDlg::Modeless() {
  static CQuickStartDlg dialog;
  return dialog;
}

void CQuickStartDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, qor::inbox::IDC_DONT_SHOW_AGAIN, m_nDontShowAgain);
}

BOOL CQuickStartDlg::OnInitDialog() {
  // Must come before the base call, whose data exchange sets the check box from this member;
  // afterwards the box would show the member's old value.
  m_nDontShowAgain = s_bDontShowAgain ? 1 : 0;
  CDialog::OnInitDialog();
  SetDlgItemText(qor::inbox::IDC_QUICKSTART_TEXT, kHintText);
  return TRUE;
}

void CQuickStartDlg::OnDontShowAgain() {
  UpdateData(TRUE);
  s_bDontShowAgain = m_nDontShowAgain ? TRUE : FALSE;
  s_bSuppressed = s_bDontShowAgain;
}

void CQuickStartDlg::OnOK() {
  // EndDialog, which the base handler calls, only hides a window that DoModal did not open, so the
  // modeless one is destroyed instead. Its object is static and outlives the window.
  if (this != &Modeless()) CDialog::OnOK();
  else DestroyWindow();
}

void CQuickStartDlg::OnCancel() {
  if (this != &Modeless()) CDialog::OnCancel();
  else DestroyWindow();
}
