/*
 * Moves a prior-study rule between the caller's object and the dialog's controls, in both
 * directions through DoDataExchange. The radio handlers enable or disable the list beside them and
 * open a chooser when a list is needed but empty. An accepted chooser writes straight into the
 * rule and then refreshes the controls from it. Leaving the count field also saves, so the rule
 * can change before OK is pressed.
 */
#include "PriorStudyDlg.h"

#include "GLGlobal.h"
#include "PriorRule.h"
#include "SelectItemsDlg.h"

#include "framework/DataExchange.h"

namespace {

// These numbers must match the items of template 297. They identify controls within this dialog
// only: 1133 and 1158 are lists here but radio buttons in the save dialog's template.
constexpr int kCount = 1172, kUpDown = 1201, kAnyModality = 1203, kSomeModalities = 1204, kModalities = 1133;
constexpr int kChooseModalities = 1057, kAnyProcedure = 1212, kSomeProcedures = 1213, kProcedures = 1158;
constexpr int kChooseProcedures = 1215, kIgnoreUnreported = 1199, kSameDay = 1200, kDate = 1251;

void ShowList(CListBox& list, const CStringArray& arrItems) {
  list.ResetContent();
  for (int i = 0; i < arrItems.GetSize(); ++i) list.AddString(arrItems[i]);
}

// The list boxes are created with LBS_SORT, so the names come back in sorted order, not in the
// order the rule had.
void ReadList(CListBox& list, CStringArray& arrItems) {
  arrItems.RemoveAll();
  for (int i = 0; i < list.GetCount(); ++i) {
    CString strText;
    list.GetText(i, strText);
    arrItems.Add(strText);
  }
}

bool ContainsNoCase(const CStringArray& arrItems, const CString& strItem) {
  for (int i = 0; i < arrItems.GetSize(); ++i)
    if (arrItems[i].CompareNoCase(strItem) == 0) return true;
  return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPriorStudyDlg, CDialog)
ON_BN_CLICKED(kAnyModality, OnAnyModality)
ON_BN_CLICKED(kSomeModalities, OnSomeModalities)
ON_BN_CLICKED(kAnyProcedure, OnAnyProcedure)
ON_BN_CLICKED(kSomeProcedures, OnSomeProcedures)
ON_BN_CLICKED(kChooseModalities, OnChooseModalities)
ON_BN_CLICKED(kChooseProcedures, OnChooseProcedures)
ON_EN_KILLFOCUS(kCount, OnCountKillFocus)
END_MESSAGE_MAP()

CPriorStudyDlg::CPriorStudyDlg(CString, CPriorRule* pRule, CWnd* pParent) : CDialog(IDD, pParent), m_pRule(pRule) {}

BOOL CPriorStudyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The base call has already filled the controls through DoDataExchange; the spin control beside
  // the count is kept out of sight.
  if (CWnd* pUpDown = GetDlgItem(kUpDown)) pUpDown->ShowWindow(SW_HIDE);
  return TRUE;
}

void CPriorStudyDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kModalities, m_wndModalities);
  DDX_Control(pDX, kProcedures, m_wndProcedures);
  DDX_Control(pDX, kDate, m_wndDate);
  // Without a rule the three controls are still attached, but no values pass either way.
  if (!m_pRule) return;
  // While this is set, OnSomeModalities and OnSomeProcedures do not open a chooser. They run below
  // before ShowList has filled the lists, so an empty list would otherwise bring up a chooser
  // during loading.
  m_bExchanging = 1;
  CPriorRule& rule = *m_pRule;
  DDX_Check(pDX, kIgnoreUnreported, rule.m_nIgnoreUnreported);
  DDX_Check(pDX, kSameDay, rule.m_nIncludeSameDay);
  DDX_Text(pDX, kCount, rule.m_nCount);
  if (pDX->m_bSaveAndValidate) {
    rule.m_nAllModality = IsDlgButtonChecked(kAnyModality) == BST_CHECKED;
    // With "any" chosen the rule's names are left as they were, so switching back later finds them
    // again.
    if (!rule.m_nAllModality) ReadList(m_wndModalities, rule.m_arrModalities);
    rule.m_nAllProcedure = IsDlgButtonChecked(kAnyProcedure) == BST_CHECKED;
    if (!rule.m_nAllProcedure) ReadList(m_wndProcedures, rule.m_arrProcedures);
    SYSTEMTIME time{};
    // The picker has a "none" state; GetTime then returns something other than GDT_VALID, the
    // limit is switched off and the old date stays in the rule.
    rule.m_nUseDateLimit = m_wndDate.GetTime(&time) == GDT_VALID;
    if (rule.m_nUseDateLimit) rule.m_dateLimit = COleDateTime(time);
  } else {
    CheckRadioButton(kAnyModality, kSomeModalities, rule.m_nAllModality ? kAnyModality : kSomeModalities);
    if (rule.m_nAllModality) OnAnyModality();
    else OnSomeModalities();
    ShowList(m_wndModalities, rule.m_arrModalities);
    CheckRadioButton(kAnyProcedure, kSomeProcedures, rule.m_nAllProcedure ? kAnyProcedure : kSomeProcedures);
    if (rule.m_nAllProcedure) OnAnyProcedure();
    else OnSomeProcedures();
    ShowList(m_wndProcedures, rule.m_arrProcedures);
    SYSTEMTIME time{};
    // A limit that is off, or a date that cannot be converted, shows the picker in its "none"
    // state.
    if (rule.m_nUseDateLimit && rule.m_dateLimit.GetAsSystemTime(time)) m_wndDate.SetTime(&time);
    else m_wndDate.SetTime(nullptr);
  }
  m_bExchanging = 0;
}

void CPriorStudyDlg::OnAnyModality() {
  CheckDlgButton(kSomeModalities, BST_UNCHECKED);
  for (int nId : {kModalities, kChooseModalities})
    if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
}

void CPriorStudyDlg::OnSomeModalities() {
  CheckDlgButton(kAnyModality, BST_UNCHECKED);
  for (int nId : {kModalities, kChooseModalities})
    if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(TRUE);
  // A user who picks this option with no names listed goes straight to the chooser. Cancelling it
  // leaves the list empty, which OnOK then refuses.
  if (!m_bExchanging && m_wndModalities.GetCount() == 0) OnChooseModalities();
}

void CPriorStudyDlg::OnAnyProcedure() {
  CheckDlgButton(kSomeProcedures, BST_UNCHECKED);
  for (int nId : {kProcedures, kChooseProcedures})
    if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
}

void CPriorStudyDlg::OnSomeProcedures() {
  CheckDlgButton(kAnyProcedure, BST_UNCHECKED);
  for (int nId : {kProcedures, kChooseProcedures})
    if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(TRUE);
  if (!m_bExchanging && m_wndProcedures.GetCount() == 0) OnChooseProcedures();
}

// Saves the whole dialog, not just the count. The choosers end with UpdateData(FALSE), which would
// otherwise overwrite a newly typed count with the rule's old one.
void CPriorStudyDlg::OnCountKillFocus() { UpdateData(TRUE); }

// Splits the known names into those the rule has and the rest, ignoring case. With known names
// "ct" and "mr" and a rule holding "CT", the chooser starts with MR available and CT chosen. A
// rule name that is not among the known ones appears on neither side.
BOOL CPriorStudyDlg::Choose(const CStringArray& arrKnown, CStringArray& arrRule, const char* pszCaption,
                            const char* pszPrompt) {
  CStringArray arrAvailable;
  CStringArray arrChosen;
  for (int i = 0; i < arrKnown.GetSize(); ++i) {
    CString strName = arrKnown[i];
    strName.MakeUpper();
    if (arrRule.GetSize() > 0 && ContainsNoCase(arrRule, strName)) arrChosen.Add(strName);
    else arrAvailable.Add(strName);
  }
  CSelectItemsDlg chooser(pszCaption, pszPrompt, &arrAvailable, &arrChosen, this);
  const INT_PTR nAnswer = m_pfnRunChooser ? m_pfnRunChooser(chooser) : chooser.DoModal();
  // Any answer but OK leaves the rule's list untouched.
  if (nAnswer != IDOK) return FALSE;
  arrRule.Copy(*chooser.GetChosenItems());
  return TRUE;
}

void CPriorStudyDlg::OnChooseModalities() {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!m_pRule || !pGlobal) return;
  if (!Choose(*pGlobal->GetAllSystemModalities(), m_pRule->m_arrModalities, "Select prior matching modalities",
              "Select the modalities:"))
    return;
  // Must come before the refresh: UpdateData(FALSE) sets the radio buttons from this switch and
  // would jump back to "any" if it were still 1.
  m_pRule->m_nAllModality = 0;
  UpdateData(FALSE);
}

void CPriorStudyDlg::OnChooseProcedures() {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!m_pRule || !pGlobal) return;
  if (!Choose(*pGlobal->GetAllSystemProcedureTypes(), m_pRule->m_arrProcedures, "Select prior matching procedures",
              "Select the procedures:"))
    return;
  m_pRule->m_nAllProcedure = 0;
  UpdateData(FALSE);
}

// A refused OK returns before the base call, which is what saves the controls and closes the
// dialog, so the window stays open for a correction.
void CPriorStudyDlg::OnOK() {
  if (IsDlgButtonChecked(kSomeModalities) == BST_CHECKED && m_wndModalities.GetCount() == 0) {
    AfxMessageBox("You need to select at least one modality.");
    return;
  }
  if (IsDlgButtonChecked(kSomeProcedures) == BST_CHECKED && m_wndProcedures.GetCount() == 0) {
    AfxMessageBox("You need to select at least one procedure type.");
    return;
  }
  CDialog::OnOK();
}
