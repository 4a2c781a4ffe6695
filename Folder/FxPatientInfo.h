// CFxPatientInfo: one patient's demographics and the records of the
// patient's studies. FormalID is the key by which the patient list finds a
// patient.
#pragma once

#include "FxStudyInfo.h"
#include "GLData.h"
#include "base/DateTime.h"
#include "base/String.h"

class AFX_EXT_CLASS CFxPatientInfo : public CGLData {
 public:
  CFxPatientInfo();
  ~CFxPatientInfo() override = default;

  int GetFormalID() const { return m_nFormalID; }
  void SetFormalID(int nID) { m_nFormalID = nID; }
  const CString& GetLastName() const { return m_strLastName; }
  void SetLastName(const char* pszText) { m_strLastName = pszText; }
  const CString& GetFirstName() const { return m_strFirstName; }
  void SetFirstName(const char* pszText) { m_strFirstName = pszText; }
  const CString& GetMiddleName() const { return m_strMiddleName; }
  void SetMiddleName(const char* pszText) { m_strMiddleName = pszText; }
  const CString& GetMedicalID() const { return m_strMedicalID; }
  void SetMedicalID(const char* pszText) { m_strMedicalID = pszText; }
  const COleDateTime& GetBirthDate() const { return m_BirthDate; }
  void SetBirthDate(const COleDateTime& date) { m_BirthDate = date; }
  CFxStudyInfoArray& GetStudies() { return m_arrStudies; }
  // One character; a blank until the loader sets it.
  char GetGender() const { return m_cGender; }
  void SetGender(char cGender) { m_cGender = cGender; }

 private:
  int m_nFormalID = 0;
  CString m_strLastName;
  CString m_strFirstName;
  CString m_strMiddleName;
  CString m_strMedicalID;
  COleDateTime m_BirthDate;
  CFxStudyInfoArray m_arrStudies;
  char m_cGender = ' ';
};
