// The patient list: the current patient, the caption of the patient
// information control with the other patients as its items, the patient menu
// commands and the tab strips' selection notice.
#include "MainFrm.h"
#include "StudyListDlg.h"

#include "QmDesk.h"
#include "QmPatient.h"
#include "QmToolInfo.h"
#include "QmViewerApp.h"
#include "SeriesTabCtrl.h"

#include "framework/ControlWrappers.h"

#include <cctype>

// Gives the age at the exam in days, months or years, and an empty text when a date is invalid or
// the exam lies before the birth. Born 20 January 2020 and examined 10 February 2020 gives "21D".
// Born 15 January 2020 and examined 10 June 2021 makes m 17, less one because the 15th is not
// reached, so "16M". From March 2020 to June 2022 m is 27, which falls through to "2Y".
CString PatientAgeText(const COleDateTime& birth, const COleDateTime& exam) {
  if (birth.GetStatus() != COleDateTime::valid || exam.GetStatus() != COleDateTime::valid) return CString();
  const int y = exam.GetYear() - birth.GetYear();
  CString strAge;
  // Three calendar years apart are at least 25 months, as from December 2019 to January 2022, so
  // the month form cannot apply beyond this test.
  if (y < 3) {
    int m = 12 * y + exam.GetMonth() - birth.GetMonth();
    if (m <= 24) {
      const long d = (exam - birth).GetDays();
      if (m < 2 && d >= 0 && d <= 30) {
        strAge.Format("%ldD", d);
      } else if (m > 0) {
        if (exam.GetDay() < birth.GetDay()) m--;
        strAge.Format("%dM", m);
      }
    }
  }
  // Reached with an empty text when the months exceed 24 or the years are three or more. The test
  // on y keeps an exam before the birth from giving a negative age.
  if (strAge.IsEmpty() && y > 0) {
    const bool bBeforeBirthday = exam.GetMonth() < birth.GetMonth() ||
                                 (exam.GetMonth() == birth.GetMonth() && exam.GetDay() < birth.GetDay());
    strAge.Format("%dY", bBeforeBirthday ? y - 1 : y);
  }
  return strAge;
}

// Takes the letter in either case; another character gives an empty text. The cast matters because
// toupper is undefined for negative char values.
CString PatientSexText(char chSex) {
  switch (std::toupper(static_cast<unsigned char>(chSex))) {
    case 'F':
      return "Female";
    case 'M':
      return "Male";
    case 'O':
      return "Other";
    default:
      return CString();
  }
}

namespace {

// "Last, First Middle" with the parts that are not empty.
CString PatientNameText(CFxPatientInfo* pInfo) {
  CString strText = pInfo->GetLastName();
  if (!pInfo->GetFirstName().IsEmpty()) strText += ", " + pInfo->GetFirstName();
  if (!pInfo->GetMiddleName().IsEmpty()) strText += " " + pInfo->GetMiddleName();
  return strText;
}

// Returns the first study whose header is "A", or null when there is none, so callers have to test
// the result.
CFxStudy* PrimaryStudy(CFxPatient* pPatient) {
  for (int i = 0; i < pPatient->GetStudyCount(); i++)
    if (CFxStudy* pStudy = pPatient->GetStudy(i); pStudy && pStudy->GetHeader() == "A") return pStudy;
  return nullptr;
}

}  // namespace

CString CMainFrame::PatientItemText(CFxPatient* pPatient) {
  CFxPatientInfo* pInfo = pPatient->GetInfo();
  if (!pInfo) return CString();
  // The tab parts the name from the details that follow it.
  CString strText = PatientNameText(pInfo) + "\t";
  if (!pInfo->GetMedicalID().IsEmpty()) strText += " ID: " + pInfo->GetMedicalID();
  CFxStudy* pPrimary = PrimaryStudy(pPatient);
  if (CFxStudyInfo* pStudyInfo = pPrimary ? pPrimary->GetInfo() : nullptr) {
    strText += pStudyInfo->GetExamDate().Format(" %d-%b-%Y %I:%M %p ");
    strText += pStudyInfo->GetModality();
    const CStringArray& arrProcedures = pStudyInfo->GetProcedures();
    // At most three procedures are listed, which bounds the length of the item.
    for (int i = 0; i < arrProcedures.GetSize() && i < 3; i++) strText += ", " + arrProcedures.GetAt(i);
  }
  return strText;
}

void CMainFrame::UpdatePatientCaption() {
  if (!m_pToolInfo) return;
  // The list stays locked until the Unlock at the end. A return added in between would leave it
  // locked.
  m_patients.Lock();
  CFxPatient* pCurrent = GetPatient(-1);
  CFxPatientInfo* pInfo = pCurrent ? pCurrent->GetInfo() : nullptr;
  m_pToolInfo->ResetItems(pCurrent ? kPatientMenuFirst : 0);
  if (pInfo) {
    CFxStudy* pAnchor = pCurrent->GetAnchorStudy();
    CString strAge;
    // The age is reckoned at the exam of the anchor study, not today, so it does not change as
    // time passes. Without that study the caption has no age.
    if (CFxStudyInfo* pStudyInfo = pAnchor ? pAnchor->GetInfo() : nullptr)
      strAge = PatientAgeText(pInfo->GetBirthDate(), pStudyInfo->GetExamDate());
    CString strCaption = PatientNameText(pInfo);
    if (!pInfo->GetMedicalID().IsEmpty()) strCaption += "  ID: " + pInfo->GetMedicalID();
    strCaption += " " + strAge + " " + PatientSexText(pInfo->GetGender());
    m_pToolInfo->SetText(strCaption);
    // The menu commands reach as far as the 51st patient.
    const int nListed = std::min(m_patients.GetSize(), int(kPatientMenuLast - kPatientMenuFirst) + 1);
    for (int i = 0; i < nListed; i++) {
      // The current patient is left out, but the others keep their list index as item data. With
      // patient 1 of three current, the items carry 0 and 2.
      CFxPatient* pPatient = m_patients.GetAt(i);
      if (pPatient && pPatient != pCurrent && pPatient->GetInfo())
        m_pToolInfo->AddItem(PatientItemText(pPatient), DWORD(i));
    }
  }
  m_patients.Unlock();
}

// GetDesk casts the patients back to CQmPatient to reach their desks; a patient of another class
// would have no desk.
CFxPatient* CMainPatientArray::CreatePatient() { return new CQmPatient; }

// A negative index means the current patient, unless the cursor is over the visible print window,
// whose desk then comes first. GetDesk(-1) can therefore give different desks as the mouse moves,
// while an index of 0 or more ignores the cursor.
CQmDesk* CMainFrame::GetDesk(int nPatient) {
  if (nPatient < 0)
    if (CQmDesk* pPrintDesk = GetPrintDeskUnderCursor()) return pPrintDesk;
  auto* pPatient = dynamic_cast<CQmPatient*>(GetPatient(nPatient));
  return pPatient ? pPatient->GetDesk() : nullptr;
}

int CMainFrame::SelectPatient(int nIndex) {
  if (nIndex < 0) return m_patients.GetCurrentIndex();
  // The old desk has to be fetched before the index changes, since GetDesk(-1) follows the current
  // index.
  CQmDesk* pOld = GetDesk(-1);
  m_patients.SetCurrentIndex(nIndex);
  UpdatePatientCaption();
  CQmDesk* pNew = GetDesk(-1);
  // The new desk is shown before the old one is hidden, and a desk that stays the same is not
  // hidden.
  if (pNew) pNew->Show(0, 1);
  if (pOld && pOld != pNew) pOld->Hide();
  return nIndex;
}

// Returns -1 when there is nothing to switch to: a bad index, an empty entry, or the patient or
// desk already current. The first GetDesk(nIndex) test keeps two missing desks from counting as
// the same one.
int CMainFrame::SelectPatientFromMenu(int nIndex) {
  if (nIndex < 0 || !m_patients.IsIndexValid(nIndex) || !m_patients.GetAt(nIndex)) return -1;
  if (nIndex == m_patients.GetCurrentIndex() || (GetDesk(nIndex) && GetDesk(nIndex) == GetDesk(-1))) return -1;
  return SelectPatient(nIndex);
}

void CMainFrame::OnPatientMenu(UINT nID) {
  if (nID < kPatientMenuFirst || nID > kPatientMenuLast) return;
  // The report and header windows are hidden after a real change of patient; choosing the current
  // one again leaves them alone.
  if (SelectPatientFromMenu(int(nID - kPatientMenuFirst)) == -1) return;
  HideReportTool();
  HideHeaderViewer();
}

// Each command id is built from the list index, so a skipped null entry does not shift the
// patients after it. OnPatientMenu subtracts the same base, and both apply the same upper limit.
void CMainFrame::BuildPatientListMenu(CMenu& menu) {
  const int nListed = std::min(m_patients.GetSize(), int(kPatientMenuLast - kPatientMenuFirst) + 1);
  for (int i = 0; i < nListed; i++)
    if (CFxPatient* pPatient = m_patients.GetAt(i))
      menu.AppendMenu(MF_STRING, kPatientMenuFirst + UINT(i), pPatient->GetName());
}

void CMainFrame::OnPatientListCommand() {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  BuildPatientListMenu(menu);
  POINT point{};
  ::GetCursorPos(&point);
  // The choice is not returned here: it reaches the main window as a command message.
  menu.TrackPopupMenu(TPM_CENTERALIGN, point.x, point.y, AfxGetMainWnd());
}

void CMainFrame::OnStudyListCommand() {
  if (IsDiscMode()) {
    ShowHtmlInBoxAndMinimize();
    return;
  }
  CStudyListDlg dialog(this, -1);
  dialog.m_strOpenText = "Open";
  if (m_pfnRunStudyList)
    m_pfnRunStudyList(dialog);
  else
    dialog.DoModal();
}

// FALSE means that the id lies outside the range of the tab strips. Within it the answer is TRUE,
// even if no desk or strip matches.
BOOL CMainFrame::OnTabSelChange(UINT nID) {
  if (nID < kSeriesTabCtrlFirstId || nID > kSeriesTabCtrlLastId) return FALSE;
  CQmDesk* pDesk = GetDesk(-1);
  if (!pDesk) return TRUE;
  for (int i = 0; i < pDesk->GetTabControls()->GetSize(); i++) {
    CSeriesTabCtrl* pStrip = pDesk->GetTabControl(i);
    // A strip without a window is passed over before its control id is asked for, as that needs a
    // window.
    if (!pStrip || !pStrip->m_hWnd || UINT(pStrip->GetDlgCtrlID()) != nID) continue;
    pStrip->ShowFrame(nullptr);
    pDesk->ShowTab(pStrip, 0, 1);
    break;
  }
  return TRUE;
}
