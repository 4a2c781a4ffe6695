// CFxPatientArray: the viewer's list of open patients, holding a reference
// on each and always appending at the end; its current index is the current
// patient. The main window owns it and opens every study through it.
#pragma once

#include "FxFolderInfo.h"
#include "FxPatient.h"
#include "GLDataArray.h"

class AFX_EXT_CLASS CFxPatientArray : public CGLDataArray {
 public:
  CFxPatientArray() { UseEmptyList(FALSE); }
  ~CFxPatientArray() override = default;

  // --- virtual operations added here (their order is fixed) ---
  // Finds or creates the patient of the folder's patient record and opens
  // the folder's study record with it. Answers the patient's position (0
  // when it is not listed); 0 with both outputs null for a folder without
  // a patient record.
  virtual int OpenFolder(CFxFolderInfo* pFolderInfo, CFxPatient*& pPatient, CFxStudy*& pStudy, LPARAM lParam);
  // The position of the first patient that has the study, or -1.
  virtual int FindStudy(CFxStudy* pStudy);
  virtual int FindStudy(int nStudyId);
  // The first patient whose record has the FormalID, or null.
  virtual CFxPatient* GetPatient(int nFormalId);
  virtual void RemovePatient(CFxPatient* pPatient);
  // A new patient; the viewer makes its own kind.
  virtual CFxPatient* CreatePatient();

  CFxPatient* GetAt(int nIndex) const { return static_cast<CFxPatient*>(CGLDataArray::GetAt(nIndex)); }

 private:
  template <class F>
  int FindPatient(F matches);
};
