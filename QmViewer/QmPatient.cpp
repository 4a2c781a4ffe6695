/*
 * Ties one desk to the patient's lifetime: made in the constructor, told of each closing study,
 * and deleted after the status text is shown.
 */
#include "QmPatient.h"

#include "GLGlobal.h"
#include "QmDesk.h"

CQmPatient::CQmPatient() {
  m_pDesk = new CQmDesk(this);
  m_pDesk->CreateTabControls();
}

CQmPatient::~CQmPatient() {
  CString strStatus;
  strStatus.Format("DELETING QmPatient '%s'", GetFullName().GetString());
  CGLGlobal::SetStatusBarText(1, strStatus);
  delete m_pDesk;
  m_pDesk = nullptr;
}

void CQmPatient::OnCloseStudy(CFxStudy* pStudy) {
  if (pStudy && m_pDesk) m_pDesk->OnCloseStudy(pStudy);
}
