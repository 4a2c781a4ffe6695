/*
 * Keeps the list of open patients and turns a folder record into a patient with an open study.
 * OpenFolder looks the patient up by FormalID, creates and lists one if there is none, then lets
 * the patient open the study. The lookups share FindPatient, which walks the list under its lock
 * and stops at the first match.
 */
#include "FxPatientArray.h"

#include "GLGlobal.h"

template <class F>
int CFxPatientArray::FindPatient(F matches) {
  Lock();
  int nFound = -1;
  for (int i = 0; i < GetSize() && nFound < 0; i++)
    if (CFxPatient* pPatient = GetAt(i); pPatient && matches(pPatient)) nFound = i;
  Unlock();
  return nFound;
}

int CFxPatientArray::OpenFolder(CFxFolderInfo* pFolderInfo, CFxPatient*& pPatient, CFxStudy*& pStudy, LPARAM lParam) {
  pPatient = nullptr;
  pStudy = nullptr;
  CFxPatientInfo* pPatientInfo = pFolderInfo ? pFolderInfo->GetPatientInfo() : nullptr;
  if (!pPatientInfo) return 0;
  pPatient = GetPatient(pPatientInfo->GetFormalID());
  if (!pPatient) {
    pPatient = CreatePatient();
    pPatient->SetInfo(pPatientInfo);
    Add(pPatient);
    // With no current patient the first one becomes current; otherwise the selection stays.
    if (GetCurrentIndex() < 0) SetCurrentIndex(0);
  }
  pStudy = pPatient->OpenStudy(pFolderInfo->GetStudyInfo(), lParam);
  const int nIndex = Search(pPatient);
  return nIndex < 0 ? 0 : nIndex;
}

int CFxPatientArray::FindStudy(CFxStudy* pStudy) {
  return FindPatient([&](CFxPatient* pPatient) { return pPatient->IsStudyExist(pStudy); });
}

int CFxPatientArray::FindStudy(int nStudyId) {
  return FindPatient([&](CFxPatient* pPatient) { return pPatient->IsStudyExist(nStudyId); });
}

CFxPatient* CFxPatientArray::GetPatient(int nFormalId) {
  const int nIndex = FindPatient(
      [&](CFxPatient* pPatient) { return pPatient->GetInfo() && pPatient->GetInfo()->GetFormalID() == nFormalId; });
  return nIndex < 0 ? nullptr : GetAt(nIndex);
}

void CFxPatientArray::RemovePatient(CFxPatient* pPatient) {
  if (!pPatient) return;
  CString strStatus;
  // The name is read before the removal, which may drop the last reference.
  strStatus.Format("REMOVE Patient '%s'", pPatient->GetFullName().GetString());
  CGLGlobal::SetStatusBarText(1, strStatus);
  Lock();
  // Search and removal share one lock, so the index cannot go stale in between.
  const int nIndex = Search(pPatient);
  if (nIndex >= 0) RemoveAt(nIndex);
  Unlock();
}

CFxPatient* CFxPatientArray::CreatePatient() { return new CFxPatient; }
