/*
 * Holds counted references to the patient and study records, while the resulting study is a plain
 * pointer that the mutex guards for the two threads.
 */
#include "FxFolderInfo.h"

#include "FxReference.h"

CFxFolderInfo::~CFxFolderInfo() {
  SetPatientInfo(nullptr);
  SetStudyInfo(nullptr);
}

void CFxFolderInfo::SetPatientInfo(CFxPatientInfo* pInfo) { FxExchangeReference(m_pPatientInfo, pInfo); }
void CFxFolderInfo::SetStudyInfo(CFxStudyInfo* pInfo) { FxExchangeReference(m_pStudyInfo, pInfo); }

void CFxFolderInfo::SetStudy(CFxStudy* pStudy) {
  std::lock_guard lock(m_mutex);
  m_pStudy = pStudy;
}

CFxStudy* CFxFolderInfo::GetStudy() {
  std::lock_guard lock(m_mutex);
  return m_pStudy;
}
