#include "FxFolder.h"

IMPLEMENT_DYNAMIC(CFxFolder, CGLData)

CFxFolder::CFxFolder(CFxStudy* pStudy, CFxScript* pScript) : m_pScript(pScript) { SetStudy(pStudy); }

CFxFolder::~CFxFolder() { SetStudy(nullptr); }

int CFxFolder::Refresh(CGLData*, int, int, CRect) { return 0; }

void CFxFolder::SetStudy(CFxStudy* pStudy) {
  if (pStudy) {
    pStudy->Attach(this);
    if (CFxStudyInfo* pInfo = pStudy->GetInfo()) {
      const CString strLast =
          pInfo->GetStatus() == CFxStudyInfo::STATUS_REPORTED ? pInfo->GetDiagnosesOneLiner() : pInfo->GetDescription();
      CString strText;
      strText.Format("%s %s %s %s", pInfo->GetExamDate().Format("%d-%b-%Y %I:%M%p").GetString(),
                     pInfo->GetModality().GetString(), pInfo->GetProcedure().GetString(), strLast.GetString());
      SetText(strText);
    } else {
      SetText(pStudy->GetText());
    }
  }
  Lock();
  CFxStudy* pOld = m_pStudy;
  m_pStudy = pStudy;
  Unlock();
  if (pOld) pOld->Release(this);
}

CFxStudy* CFxFolder::GetStudy() { return m_pStudy; }

CFxStudy* CFxFolder::TakeStudy() {
  Lock();
  CFxStudy* pStudy = m_pStudy;
  if (pStudy) pStudy->Attach();
  Unlock();
  return pStudy;
}
