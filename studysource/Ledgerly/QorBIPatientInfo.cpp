/*
 * Holds one patient and converts it to and from a block of named fields. Reading first finds the
 * block, then looks up each field by name between its begin line and end tag. A shorter positional
 * form carries only the identifiers and name parts.
 */
#include "Ledgerly/QorBIPatientInfo.h"

// A null date is not valid, so Dump leaves out a birth date that was never set.
CQorBIPatientInfo::CQorBIPatientInfo() { m_dtBirthDate.SetStatus(COleDateTime::null); }

// Delegates to the assignment, so a new member has to be added only there to be copied.
CQorBIPatientInfo::CQorBIPatientInfo(const CQorBIPatientInfo& other) : CQorBIInfo(other) { *this = other; }

CQorBIPatientInfo& CQorBIPatientInfo::operator=(const CQorBIPatientInfo& other) {
  if (this == &other) return *this;
  CQorBIInfo::operator=(other);
  m_nPrivateID = other.m_nPrivateID;
  m_sPublicID = other.m_sPublicID;
  m_sLastName = other.m_sLastName;
  m_sFirstName = other.m_sFirstName;
  m_sMiddleName = other.m_sMiddleName;
  m_dtBirthDate = other.m_dtBirthDate;
  m_cGender = other.m_cGender;
  // The framework's arrays have no assignment of their own; Copy replaces the contents.
  m_anStudyPrivateIDs.Copy(other.m_anStudyPrivateIDs);
  m_saStudyUniqueIDs.Copy(other.m_saStudyUniqueIDs);
  m_bValid = other.m_bValid;
  return *this;
}

CString& CQorBIPatientInfo::Dump(CString& sText) {
  CString sSuffix;
  // The duration is only written: 12.5 gives "Duration 12.50 ms", and CreateIndirect does not read
  // it back.
  if (m_dDuration != 0.0) sSuffix.Format("Duration %.2f ms", m_dDuration);
  DumpBeginBlock(GetObjectName(), sText, sSuffix);
  // Must stay ahead of StudyPrivateIDs, whose name contains "PrivateID": the reader takes the
  // first match.
  DumpVariable("PrivateID", m_nPrivateID, sText);
  DumpVariable("PublicID", m_sPublicID, sText);
  DumpVariable("LastName", m_sLastName, sText);
  DumpVariable("FirstName", m_sFirstName, sText);
  DumpVariable("MiddleName", m_sMiddleName, sText);
  DumpVariable("BirthDate", m_dtBirthDate, sText, QORBI_DATE_FORMAT);
  DumpVariable("Gender", m_cGender, sText);
  DumpVariable("StudyPrivateIDs", m_anStudyPrivateIDs, sText);
  DumpVariable("StudyUniqueIDs", m_saStudyUniqueIDs, sText);
  return DumpEndBlock(GetObjectName(), sText, "");
}

LPCTSTR CQorBIPatientInfo::CreateIndirect(LPCTSTR pszText) {
  if (!pszText) return nullptr;
  LPCTSTR pFields, pEnd;
  if (!Parse_FindBlock(GetObjectName(), pszText, pFields, pEnd)) return pszText;
  CString sName;
  // The block exists but its begin line is unreadable: no field is read and m_bValid stays as it
  // was.
  if (!pFields) return ParseEndBlock(sName, pszText);
  // Each lookup starts again at pFields, so a missing field does not disturb the others.
  ParseVariable("PrivateID", m_nPrivateID, pFields, ';', pEnd);
  ParseVariable("PublicID", m_sPublicID, pFields, ';', pEnd);
  ParseVariable("LastName", m_sLastName, pFields, ';', pEnd);
  ParseVariable("FirstName", m_sFirstName, pFields, ';', pEnd);
  ParseVariable("MiddleName", m_sMiddleName, pFields, ';', pEnd);
  ParseVariable("BirthDate", m_dtBirthDate, pFields, ';', pEnd);
  ParseVariable("Gender", m_cGender, pFields, ';', pEnd);
  ParseVariable("StudyPrivateIDs", m_anStudyPrivateIDs, pFields, ';', pEnd);
  ParseVariable("StudyUniqueIDs", m_saStudyUniqueIDs, pFields, ';', pEnd);
  // Marks that the block was found, not that its fields were present.
  m_bValid = TRUE;
  return ParseEndBlock(sName, pFields);
}

CString& CQorBIPatientInfo::GetPatientName(CString& sName) const {
  sName.Format("%s, %s %s", static_cast<LPCTSTR>(m_sLastName), static_cast<LPCTSTR>(m_sFirstName),
               static_cast<LPCTSTR>(m_sMiddleName));
  return sName;
}

CString& CQorBIPatientInfo::DumpValues(CString& sText) const {
  // The order is the format, as no names are written. An empty middle name still ends in "|".
  DumpValue(m_nPrivateID, sText);
  DumpValue(m_sPublicID, sText);
  DumpValue(m_sLastName, sText);
  DumpValue(m_sFirstName, sText);
  return DumpValue(m_sMiddleName, sText);
}
