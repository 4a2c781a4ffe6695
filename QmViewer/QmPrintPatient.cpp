/*
 * Ties the print desk's lifetime to the patient object, so a pointer from GetDesk, which ignores
 * its index, must not outlive the patient.
 */
#include "QmPrintPatient.h"

#include "QmPrintLayout.h"

CQmPrintPatient::CQmPrintPatient(CQmPrintCustomDlg* pCustomDlg) {
  SetText("PrintPatient");
  m_pDesk = new CQmPrintLayout(this, pCustomDlg);
  m_pDesk->CreateTabControls();
}

CQmPrintPatient::~CQmPrintPatient() {
  delete m_pDesk;
  m_pDesk = nullptr;
}

CQmPrintLayout* CQmPrintPatient::GetDesk(int) { return m_pDesk; }
