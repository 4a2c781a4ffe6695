// CQmPatient: the viewer's open patient. It owns the desk that shows the
// patient's studies; the main window's patient list makes one for every new
// patient folder.
#pragma once

#include "FxPatient.h"

class CQmDesk;

class CQmPatient : public CFxPatient {
 public:
  // Builds the desk with this patient as its owner and lets it make its tab
  // controls.
  CQmPatient();
  // Shows "DELETING QmPatient '<full name>'" in status pane 1 and deletes
  // the desk.
  ~CQmPatient() override;
  CQmPatient(const CQmPatient&) = delete;
  CQmPatient& operator=(const CQmPatient&) = delete;

  // A closing study (not null) is passed on to the desk.
  void OnCloseStudy(CFxStudy* pStudy) override;

  CQmDesk* GetDesk() const { return m_pDesk; }

 private:
  CQmDesk* m_pDesk = nullptr;
};
