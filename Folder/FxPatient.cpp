/*
 * Keeps a patient's studies in a counted list while each study points back to its patient.
 * OpenStudy reuses the study with the same FormalID or builds one and passes it to AddStudy, which
 * picks the anchor, appends and notifies the main window. The anchor is a plain pointer without a
 * reference of its own, so RemoveStudy clears it when that study leaves the list.
 */
#include "FxPatient.h"

#include "FxMessages.h"
#include "FxReference.h"
#include "GLGlobal.h"

IMPLEMENT_DYNAMIC(CFxPatient, CGLData)

namespace {
const char kRetrieving[] = "Retrieving from archive";
}

CFxPatient::CFxPatient() {
  m_pStudies = new CFxStudyArray;
  m_pStudies->Attach(this);
}

CFxPatient::~CFxPatient() {
  CString strStatus;
  strStatus.Format("DELETE FxPatient '%s'", GetFullName().GetString());
  CGLGlobal::SetStatusBarText(1, strStatus);
  if (m_pStudies) {
    m_pStudies->Lock();
    // A study can outlive the patient through other references, so back pointers are cleared
    // before the list is released; a study that now belongs to another patient keeps its pointer.
    for (int i = 0; i < m_pStudies->GetSize(); i++)
      if (CFxStudy* pStudy = m_pStudies->GetAt(i); pStudy && pStudy->GetPatient() == this) pStudy->SetPatient(nullptr);
    m_pStudies->Unlock();
    m_pStudies->Release(this);
  }
  m_pStudies = nullptr;
  FxExchangeReference<CFxPatientInfo>(m_pInfo, nullptr);
  CGLGlobal::SetStatusBarText(1, "");
}

void CFxPatient::SetInfo(CFxPatientInfo* pInfo) { FxExchangeReference(m_pInfo, pInfo); }

CFxStudy* CFxPatient::OpenStudy(CFxStudyInfo* pInfo, LPARAM lParam) {
  if (pInfo) {
    for (int i = 0; i < GetStudyCount(); i++) {
      CFxStudy* pStudy = GetStudy(i);
      CFxStudyInfo* pFound = pStudy ? pStudy->GetInfo() : nullptr;
      if (!pFound || pFound->GetFormalID() != pInfo->GetFormalID()) continue;
      pFound->m_nLoadState = pInfo->m_nLoadState;
      // sizeof counts the closing zero, so Mid(24) drops the marker's 23 characters and the one
      // after it: "Retrieving from archive Smith" becomes "Smith".
      if (m_pInfo && m_pInfo->GetLastName().Find(kRetrieving) >= 0)
        m_pInfo->SetLastName(m_pInfo->GetLastName().Mid(static_cast<int>(sizeof(kRetrieving))));
      return pStudy;
    }
  }
  auto* pStudy = new CFxStudy;
  pStudy->SetPatient(this);
  if (pInfo) {
    // The record must be in place before AddStudy, which marks it as the primary study when this
    // study becomes the anchor.
    pStudy->SetInfo(pInfo);
    AddStudy(pStudy, lParam);
  }
  return pStudy;
}

int CFxPatient::AddStudy(CFxStudy* pStudy, LPARAM lParam) {
  if (!pStudy || !m_pStudies) return 0;
  // Once RemoveStudy has cleared the anchor, the next study added takes its place, even if older
  // ones are still listed.
  if (!m_pAnchorStudy) {
    m_pAnchorStudy = pStudy;
    if (pStudy->GetInfo()) pStudy->GetInfo()->SetPrimaryStudy(1);
  }
  const int nIndex = m_pStudies->Add(pStudy);
  CGLGlobal::SendMessageMainWnd(WM_ADDSTUDY, reinterpret_cast<WPARAM>(pStudy), lParam);
  return nIndex;
}

int CFxPatient::RemoveStudy(CFxStudy* pStudy) {
  if (!m_pStudies) return 0;
  Lock();
  const int nIndex = m_pStudies->Search(pStudy);
  if (nIndex >= 0) {
    if (pStudy == m_pAnchorStudy) m_pAnchorStudy = nullptr;
    m_pStudies->RemoveAt(nIndex);
  }
  const int nLeft = m_pStudies->GetSize();
  Unlock();
  return nLeft;
}

int CFxPatient::AddSeries(CFxSeries* pSeries) {
  for (int i = 0; i < GetStudyCount(); i++) {
    CFxStudy* pStudy = GetStudy(i);
    if (!pStudy) continue;
    for (int j = 0; j < pStudy->GetSeriesCount(); j++)
      if (CFxSeries* pOther = pStudy->GetSeries(j); pOther && pOther != pSeries) pStudy->EndSeries(pOther);
  }
  return 0;
}

BOOL CFxPatient::IsStudyExist(CFxStudy* pStudy) { return m_pStudies && pStudy && m_pStudies->Search(pStudy) >= 0; }

BOOL CFxPatient::IsStudyExist(int nStudyId) {
  for (int i = 0; i < GetStudyCount(); i++) {
    CFxStudy* pStudy = GetStudy(i);
    if (pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetFormalID() == nStudyId) return TRUE;
  }
  return FALSE;
}

CFxStudy* CFxPatient::GetStudy(int nIndex) {
  if (!m_pStudies || !m_pStudies->IsIndexValid(nIndex)) return nullptr;
  return m_pStudies->GetAt(nIndex);
}

// The -1 makes the index loops over the studies run zero times.
int CFxPatient::GetStudyCount() { return m_pStudies ? m_pStudies->GetSize() : -1; }

CFxSeries* CFxPatient::GetSeries(int nStudy, int nSeries) {
  CFxStudy* pStudy = GetStudy(nStudy);
  return pStudy ? pStudy->GetSeries(nSeries) : nullptr;
}

CString CFxPatient::GetName() {
  if (!m_pInfo) return CString();
  return m_pInfo->GetLastName() + ", " + m_pInfo->GetFirstName();
}

CString CFxPatient::GetFullName() {
  if (!m_pInfo) return CString();
  return m_pInfo->GetLastName() + ", " + m_pInfo->GetFirstName() + " " + m_pInfo->GetMiddleName();
}

int CFxPatient::Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) {
  // The list holds the objects already visited; finding this patient there ends the call, so links
  // that lead back here do not recurse forever.
  if (GetRefCount() <= 0 || !pList || pList->Search(this) >= 0) return 1;
  const int nEntry = pList->GetSize();
  pList->InsertAt(nEntry, this);
  for (int i = 0; i < GetStudyCount(); i++)
    if (CFxStudy* pStudy = GetStudy(i); pStudy && pStudy->GetLinkMode()) pStudy->Link(pList, pOther, nMode, v, pszName);
  // Takes off this patient and whatever was added behind it, so the list is back at its length on
  // entry.
  if (pList->GetSize() > nEntry) pList->RemoveAt(nEntry, pList->GetSize() - nEntry);
  return 1;
}

void CFxPatient::OnCloseStudy(CFxStudy*) {}
