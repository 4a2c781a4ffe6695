// The patient of a study, written as a block of named fields.
#pragma once

#include "Ledgerly/QorBIInfoArray.h"

class CQorBIPatientInfo : public CQorBIInfo {
 public:
  CQorBIPatientInfo();
  CQorBIPatientInfo(const CQorBIPatientInfo& other);
  CQorBIPatientInfo& operator=(const CQorBIPatientInfo& other);
  ~CQorBIPatientInfo() override = default;

  LPCTSTR GetObjectName() const override { return "PATIENT_INFO"; }
  CString& Dump(CString& sText) override;
  // Reads the first PATIENT_INFO block; returns the position after its end
  // line, or the text when it has no such block.
  LPCTSTR CreateIndirect(LPCTSTR pszText);
  BOOL IsValid() const { return m_bValid && m_nPrivateID > 0; }

  // "Last, First Middle".
  CString& GetPatientName(CString& sName) const;
  // PrivateID, PublicID, LastName, FirstName, MiddleName, each followed by "|".
  CString& DumpValues(CString& sText) const;

  int m_nPrivateID = 0;
  CString m_sPublicID;
  CString m_sLastName;
  CString m_sFirstName;
  CString m_sMiddleName;
  COleDateTime m_dtBirthDate;  // null unless read
  char m_cGender = 'O';
  CQorBIIntArray m_anStudyPrivateIDs;
  CStringArray m_saStudyUniqueIDs;

  BOOL m_bValid = FALSE;  // set by a successful read
};

// Owning list of patients (filled by no operation of the study source).
class CQorBIPatientInfoArray : public CQorBIInfoArray<CQorBIPatientInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "PATIENT_INFO_ARRAY"; }
};
