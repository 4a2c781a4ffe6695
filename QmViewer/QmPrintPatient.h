// CQmPrintPatient: the patient object ("PrintPatient") under which the pages
// of the print customisation window live. It owns the print layout, the
// desk that supplies the pages' tool windows and context bar.
#pragma once

#include "FxPatient.h"

class CQmPrintCustomDlg;
class CQmPrintLayout;

class CQmPrintPatient : public CFxPatient {
 public:
  // Makes the print layout for the customisation window and lets it make
  // its tab controls (it makes none).
  explicit CQmPrintPatient(CQmPrintCustomDlg* pCustomDlg);
  // Deletes the print layout.
  ~CQmPrintPatient() override;
  CQmPrintPatient(const CQmPrintPatient&) = delete;
  CQmPrintPatient& operator=(const CQmPrintPatient&) = delete;

  // The print layout; callers pass -1.
  virtual CQmPrintLayout* GetDesk(int nIndex);

 private:
  CQmPrintLayout* m_pDesk = nullptr;
};
