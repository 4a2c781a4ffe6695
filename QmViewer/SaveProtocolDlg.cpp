/*
 * Runs the dialog that saves a display protocol, under its own name or a new one. The constructor
 * copies the caller's settings into members, OnInitDialog adapts them and the controls to the
 * case, and DoDataExchange moves them to the controls and back. The prior-study rule takes another
 * way: it is reached through m_pRule and changes as soon as its editor is confirmed, so a later
 * Cancel of this dialog does not undo it.
 */
#include "SaveProtocolDlg.h"

#include "PriorRule.h"

#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"
#include "framework/FormatMessage.h"

#include <memory>

namespace {

constexpr int kName = 1147, kForModality = 1133, kForProcedure = 1158, kProcedures = 1165, kDefault = 1149;
constexpr int kLevel = 1150, kZoomPan = 1151, kRotation = 1152, kPlacement = 1153;
constexpr int kPriorLabel = 1206, kLoadAutomatically = 1195, kEditRule = 1057;
constexpr UINT kNewCaption = 61448, kSaveCaption = 61452;

}  // namespace

BEGIN_MESSAGE_MAP(CSaveProtocolDlg, CDialog)
ON_CBN_SELCHANGE(kProcedures, OnProcedureBox)
ON_CBN_SETFOCUS(kProcedures, OnProcedureBox)
ON_CBN_DROPDOWN(kProcedures, OnProcedureBox)
ON_BN_CLICKED(kLoadAutomatically, OnLoadAutomatically)
ON_BN_CLICKED(kEditRule, OnEditRule)
END_MESSAGE_MAP()

CSaveProtocolDlg::CSaveProtocolDlg(CString strModality, CStringArray* pProcedures, CString strName, BOOL bSaveAs,
                                   BOOL bDefaultChecked, int nProcedureIndex, BOOL bHasDescription,
                                   BOOL bLoadAutomatically, CPriorRule* pRule, BOOL bPrimaryStudy, CWnd* pParent)
    : CDialog(IDD, pParent),
      m_strName(strName),
      m_nDefault(bDefaultChecked ? 1 : 0),
      m_nHasDescription(bHasDescription ? 1 : 0),
      m_nProcedureIndex(nProcedureIndex),
      m_nLoadAutomatically(bLoadAutomatically ? 1 : 0),
      m_pRule(pRule),
      m_strModality(strModality),
      m_nSaveAs(bSaveAs ? 1 : 0),
      m_nPrimaryStudy(bPrimaryStudy ? 1 : 0) {
  // A null list leaves the array empty, and OnInitDialog then hides the procedure choice.
  if (pProcedures) m_arrProcedures.Copy(*pProcedures);
}

void CSaveProtocolDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kName, m_wndName);
  DDX_Control(pDX, kProcedures, m_wndProcedures);
  DDX_Text(pDX, kName, m_strName);
  DDX_Check(pDX, kDefault, m_nDefault);
  DDX_Check(pDX, kLevel, m_nLevel);
  DDX_Check(pDX, kZoomPan, m_nZoomPan);
  DDX_Check(pDX, kRotation, m_nRotation);
  DDX_Check(pDX, kPlacement, m_nPlacement);
  // The second placement value follows the box only when the dialog is read, not when it is
  // filled.
  if (pDX->m_bSaveAndValidate) m_nPlacement2 = m_nPlacement;
  // The index counts from the first button of the group, so 0 means kForModality.
  DDX_Radio(pDX, kForModality, m_nChoice);
  DDX_CBIndex(pDX, kProcedures, m_nProcedureIndex);
  CWnd* pLoad = GetDlgItem(kLoadAutomatically);
  // Read back, a hidden box counts as 0 whatever the constructor was given. In the other direction
  // the edit button is enabled to match the box.
  if (pDX->m_bSaveAndValidate) {
    // The box's own visibility (hidden for a study that is not primary).
    const bool bShown = pLoad && (pLoad->GetStyle() & WS_VISIBLE);
    m_nLoadAutomatically = bShown ? int(IsDlgButtonChecked(kLoadAutomatically)) : 0;
  } else {
    CheckDlgButton(kLoadAutomatically, m_nLoadAutomatically ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* pEdit = GetDlgItem(kEditRule)) pEdit->EnableWindow(m_nLoadAutomatically);
  }
}

BOOL CSaveProtocolDlg::OnInitDialog() {
  // The base class performs the first data exchange, which attaches m_wndName and m_wndProcedures;
  // the code below uses both.
  CDialog::OnInitDialog();
  const bool bProcedures = m_arrProcedures.GetSize() > 0;
  // Placement starts as 1 in the header, so it has to be cleared here when there is no procedure
  // or no description.
  if (!bProcedures || !m_nHasDescription) m_nPlacement = m_nPlacement2 = 0;
  if (m_nSaveAs && bProcedures) m_nChoice = 1;
  // Brings the values changed above into the controls, which the base class filled before the
  // changes.
  UpdateData(FALSE);
  CString strCaption;
  AfxFormatString1(strCaption, m_nSaveAs ? kNewCaption : kSaveCaption, m_strModality);
  SetWindowText(strCaption);
  if (CWnd* pPlacement = GetDlgItem(kPlacement)) pPlacement->EnableWindow(m_nHasDescription);
  CString strForModality;
  strForModality.Format("For %s", m_strModality.GetString());
  SetDlgItemText(kForModality, strForModality);
  if (bProcedures) {
    for (int i = 0; i < m_arrProcedures.GetSize(); ++i) m_wndProcedures.AddString(m_arrProcedures[i]);
    // Repeated because m_nProcedureIndex can select an entry only once the list has been filled.
    UpdateData(FALSE);
  } else {
    if (CWnd* p = GetDlgItem(kForModality)) p->EnableWindow(FALSE);
    if (CWnd* p = GetDlgItem(kForProcedure)) p->ShowWindow(SW_HIDE);
    m_wndProcedures.ShowWindow(SW_HIDE);
  }
  // A plain save keeps the protocol's name and its modality or procedure; only the remaining
  // options can be changed.
  if (!m_nSaveAs) {
    m_wndName.SetReadOnly(TRUE);
    for (int nId : {kForModality, kForProcedure, kProcedures})
      if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
  }
  if (!m_nPrimaryStudy)
    for (int nId : {kPriorLabel, kLoadAutomatically, kEditRule})
      if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
  return TRUE;
}

void CSaveProtocolDlg::OnProcedureBox() {
  // Focusing, opening or changing the list picks the procedure button. CheckDlgButton changes one
  // button only, so the other one is cleared by hand.
  CheckDlgButton(kForProcedure, BST_CHECKED);
  CheckDlgButton(kForModality, BST_UNCHECKED);
}

void CSaveProtocolDlg::OnLoadAutomatically() {
  const bool bChecked = IsDlgButtonChecked(kLoadAutomatically) == BST_CHECKED;
  if (CWnd* pEdit = GetDlgItem(kEditRule)) pEdit->EnableWindow(bChecked);
  // Ticking the box opens the rule editor at once; clearing it only disables the edit button.
  if (bChecked) OnEditRule();
}

// The rule is edited on a copy; OK gives it to the dialog's rule at once.
void CSaveProtocolDlg::OnEditRule() {
  // Does nothing without a rule or when the caller has set no editor function.
  if (!m_pRule || !m_pfnEditRule) return;
  auto pCopy = std::make_unique<CPriorRule>();
  *pCopy = *m_pRule;
  if (m_pfnEditRule(*pCopy)) *m_pRule = *pCopy;
}
