/*
 * Lets the user pick either the modality or one procedure from a list, and keeps the radio
 * buttons, the list selection and the OK button in step. DoDataExchange carries the list index and
 * the radio choice to and from the public members the caller reads.
 */
#include "DefaultProtocolDlg.h"

#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"

namespace {

constexpr int kForModality = 1192, kForProcedure = 1193, kProcedureList = 1166;

}  // namespace

BEGIN_MESSAGE_MAP(CDefaultProtocolDlg, CDialog)
ON_LBN_SELCHANGE(kProcedureList, OnSelectionChange)
ON_LBN_DBLCLK(kProcedureList, OnDoubleClick)
ON_BN_CLICKED(kForModality, OnForModality)
ON_BN_CLICKED(kForProcedure, OnForProcedure)
END_MESSAGE_MAP()

CDefaultProtocolDlg::CDefaultProtocolDlg(CString strModality, CStringArray* pProcedures, CWnd* pParent)
    : CDialog(IDD, pParent), m_strModality(strModality), m_pProcedures(pProcedures) {}

void CDefaultProtocolDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kProcedureList, m_wndProcedures);
  DDX_LBIndex(pDX, kProcedureList, m_nIndex);
  DDX_Radio(pDX, kForModality, m_nChoice);
}

BOOL CDefaultProtocolDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; m_pProcedures && i < m_pProcedures->GetSize(); ++i)
    m_wndProcedures.AddString(m_pProcedures->GetAt(i));
  CString strText;
  strText.Format("For Modality %s", m_strModality.GetString());
  SetDlgItemText(kForModality, strText);
  // The list must be filled before this call, which selects the row at m_nIndex.
  UpdateData(FALSE);
  // Selecting from code sends no LBN_SELCHANGE, so the handler is called directly; it also checks
  // the procedure button.
  OnSelectionChange();
  return TRUE;
}

void CDefaultProtocolDlg::OnSelectionChange() {
  CheckDlgButton(kForProcedure, BST_CHECKED);
  CheckDlgButton(kForModality, BST_UNCHECKED);
  if (CWnd* pOk = GetDlgItem(IDOK)) pOk->EnableWindow(m_wndProcedures.GetCurSel() >= 0);
}

void CDefaultProtocolDlg::OnForModality() {
  // With the selection cleared, m_nIndex becomes -1 on OK.
  m_wndProcedures.SetCurSel(-1);
  if (CWnd* pOk = GetDlgItem(IDOK)) pOk->EnableWindow(TRUE);
}

void CDefaultProtocolDlg::OnForProcedure() {
  if (CWnd* pOk = GetDlgItem(IDOK)) pOk->EnableWindow(m_wndProcedures.GetCurSel() >= 0);
}

void CDefaultProtocolDlg::OnDoubleClick() { OnOK(); }
