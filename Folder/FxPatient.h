// CFxPatient: one open patient with its open studies (the first one added
// is the anchor study). The main window creates patients and studies
// (through the patient list's OpenFolder) and hears of each new study by
// the sent WM_ADDSTUDY.
//
// CFxStudyArray: a patient's list of studies, holding a reference on each
// and always appending at the end.
#pragma once

#include "FxPatientInfo.h"
#include "FxStudy.h"
#include "GLData.h"
#include "GLDataArray.h"

class AFX_EXT_CLASS CFxStudyArray : public CGLDataArray {
 public:
  CFxStudyArray() { UseEmptyList(FALSE); }
  CFxStudy* GetAt(int nIndex) const { return static_cast<CFxStudy*>(CGLDataArray::GetAt(nIndex)); }
  CFxStudy* operator[](int nIndex) const { return GetAt(nIndex); }
};

class AFX_EXT_CLASS CFxPatient : public CGLData {
  DECLARE_DYNAMIC(CFxPatient)

 public:
  CFxPatient();
  // Releases the study list and the record.
  ~CFxPatient() override;

  // --- virtual operations added here (their order is fixed) ---
  // Removes the study's first occurrence; the number of studies left.
  virtual int RemoveStudy(CFxStudy* pStudy);
  // Appends the study (the first one ever becomes the anchor, its record
  // the primary study) and sends WM_ADDSTUDY (study, param) to the main
  // window; the study's position, 0 for null.
  virtual int AddStudy(CFxStudy* pStudy, LPARAM lParam);
  // Ends every other series of every study of the patient; 0.
  virtual int AddSeries(CFxSeries* pSeries);
  virtual BOOL IsStudyExist(CFxStudy* pStudy);
  // True when a study's record has that FormalID.
  virtual BOOL IsStudyExist(int nStudyId);
  virtual CFxStudy* GetStudy(int nIndex);
  // -1 without a list.
  virtual int GetStudyCount();
  // "Last, First"; empty without a record.
  virtual CString GetName();
  // "Last, First Middle"; empty without a record.
  virtual CString GetFullName();
  // Spreads a link to the linked studies (LinkMode non-zero); 1.
  virtual int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName);
  // Called when a study of the patient closes; the viewer's patient acts.
  virtual void OnCloseStudy(CFxStudy* pStudy);

  // The study of this patient with the record's FormalID (its LoadState
  // taken over), or a new study; a new study with a record is added.
  CFxStudy* OpenStudy(CFxStudyInfo* pInfo, LPARAM lParam);
  // References the new record, then releases the previous one.
  void SetInfo(CFxPatientInfo* pInfo);
  CFxPatientInfo* GetInfo() const { return m_pInfo; }
  CFxStudyArray* GetStudies() const { return m_pStudies; }
  CFxStudy* GetAnchorStudy() const { return m_pAnchorStudy; }
  // Series j of study i; null when either is out of range.
  CFxSeries* GetSeries(int nStudy, int nSeries);

 private:
  CFxStudyArray* m_pStudies = nullptr;
  CFxPatientInfo* m_pInfo = nullptr;
  CFxStudy* m_pAnchorStudy = nullptr;
};
