/*
 * A queued request holds its target list, loads into it unless skipped, notifies the owners, lets
 * go of the list and deletes itself.
 */
#include "GLLoadData.h"

#include "GLDataArray.h"

CGLLoadData::CGLLoadData(CString strFile, CGLDataArray* pTarget, int nID, int nNotify)
    : CGLLoadItem(nID, nullptr), m_nNotify(nNotify), m_strFile(strFile), m_pTarget(pTarget) {
  if (m_pTarget) m_pTarget->Attach(nullptr);
}

CGLLoadData::~CGLLoadData() {
  if (m_pTarget) m_pTarget->Release(nullptr);
}

int CGLLoadData::Process(CGLLoader* pLoader) {
  const bool bSkipped = GetSkipFlag() != 0;
  if (!bSkipped) Load(pLoader);
  if (CGLDataArray* pTarget = m_pTarget) {
    pTarget->Touch();
    pTarget->Notify(bSkipped ? NOTIFY_SKIPPED : m_nNotify, -1);
    // Cleared before the release, so that the destructor run by the delete below does not release
    // the target again.
    m_pTarget = nullptr;
    pTarget->Release(nullptr);
  }
  delete this;
  return 1;
}

int CGLLoadData::Load(CGLLoader*) { return 0; }

CString CGLLoadData::GetFileName() { return m_strFile; }

void CGLLoadData::SetFileName(const char* pszFile) { m_strFile = pszFile; }
