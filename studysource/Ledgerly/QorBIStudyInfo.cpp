/*
 * Reads a study from either of two texts, its own block of named fields or a baginfo.txt, and
 * writes it back in the block form. Status numbers travel as words, translated by the two tables
 * here. The series list is written after the study's block, while patient, images and reports are
 * not part of that text. The baginfo.txt reader also fills the embedded patient, which the list's
 * patient searches rely on.
 */
#include "Ledgerly/QorBIStudyInfo.h"

#include <cstdio>
#include <string>

#include "Ledgerly/QorBILog.h"
#include "Ledgerly/RecordText.h"

namespace {

// A word's index is its status value, so the order of both tables is fixed and new words cannot be
// put in between.
const char* const kPACSWords[] = {"SCHEDULED", "LIVE", "PERFORMED", "REPORTED"};
const char* const kRISWords[] = {"NOT_COMPLETED", "COMPLETED", "NEED_REALLOC", "FINALIZED"};

int WordValue(const CString& sWord, const char* const (&words)[4]) {
  for (int i = 0; i < 4; ++i)
    if (sWord.CompareNoCase(words[i]) == 0) return i;
  return -1;
}

}  // namespace

// Both word functions check the range before indexing. A value outside 0 to 3, such as 7, is
// written "UNKNOWN" and therefore comes back as -1.
LPCTSTR QorBIPACSStatusWord(int nStatus) { return nStatus >= 0 && nStatus < 4 ? kPACSWords[nStatus] : "UNKNOWN"; }

LPCTSTR QorBIRISStatusWord(int nStatus) { return nStatus >= 0 && nStatus < 4 ? kRISWords[nStatus] : "UNKNOWN"; }

int QorBIPACSStatusValue(const CString& sWord) {
  // A second word for status 1. It is accepted on reading only: a study read with it is written
  // back as "LIVE".
  if (sWord.CompareNoCase("INPROGRESS") == 0) return 1;
  return WordValue(sWord, kPACSWords);
}

int QorBIRISStatusValue(const CString& sWord) { return WordValue(sWord, kRISWords); }

CQorBIStudyInfo::CQorBIStudyInfo() {
  m_dtExamDate.SetStatus(COleDateTime::null);
  m_dtScheduledDate.SetStatus(COleDateTime::null);
}

// The list takes ownership of pReport, so the caller must not delete it. The count is taken from
// the list after the add and replaces any ReportCount read from text.
int CQorBIStudyInfo::AddReportInfo(CQorBIReportInfo* pReport) {
  int nIndex = m_aReportInfo.Add(pReport);
  m_nReportCount = m_aReportInfo.GetSize();
  return nIndex;
}

CQorBIImageInfo* CQorBIStudyInfo::FindImage(LPCTSTR pszPath) const {
  if (!pszPath) return nullptr;
  CString sPath;
  for (int i = 0; i < m_aImageInfo.GetSize(); ++i)
    if (m_aImageInfo.GetAt(i)->GetLongFileName(sPath) == pszPath) return m_aImageInfo.GetAt(i);
  return nullptr;
}

CString& CQorBIStudyInfo::Dump(CString& sText) {
  CString sSuffix;
  if (m_dDuration != 0.0) sSuffix.Format("Duration %.2f ms", m_dDuration);
  DumpBeginBlock(GetObjectName(), sText, sSuffix);
  DumpVariable("PrivateID", m_nPrivateID, sText);
  DumpVariable("UniqueID", m_sUniqueID, sText);
  DumpVariable("PublicID", m_sPublicID, sText);
  DumpVariable("ExamDate", m_dtExamDate, sText, QORBI_DATETIME_FORMAT);
  DumpVariable("ScheduledDate", m_dtScheduledDate, sText, QORBI_DATETIME_FORMAT);
  DumpVariable("Description", m_sDescription, sText);
  DumpVariable("Accession", m_sAccession, sText);
  DumpVariable("Modality", m_sModality, sText);
  DumpVariable("Modalities", m_saModalities, sText);
  DumpVariable("ReferringPhysician", m_sReferringPhysician, sText);
  DumpVariable("Facility", m_sFacility, sText);
  DumpVariable("FacilityDescription", m_sFacilityDescription, sText);
  DumpVariable("PACSStatus", QorBIPACSStatusWord(m_nPACSStatus), sText);
  DumpVariable("RISStatus", QorBIRISStatusWord(m_nRISStatus), sText);
  // A count of 0 is left out.
  if (m_nReportCount != 0) DumpVariable("ReportCount", m_nReportCount, sText);
  if (m_aProcedures.GetSize() > 0) {
    CString sProcedures;
    m_aProcedures.DumpElements(sProcedures, ",");
    DumpVariable("Procedures", sProcedures, sText);
  }
  DumpVariable("Diagnoses", m_saDiagnoses, sText);
  DumpEndBlock(GetObjectName(), sText, "");
  // The series block follows the study's end line instead of standing inside the study block;
  // CreateIndirect depends on this placement.
  return m_aSeriesInfo.DumpBlock(sText, "", "");
}

LPCTSTR CQorBIStudyInfo::CreateIndirect(LPCTSTR pszText) {
  if (!pszText) return nullptr;
  LPCTSTR pFields, pEnd;
  if (!Parse_FindBlock(GetObjectName(), pszText, pFields, pEnd)) return pszText;
  CString sName;
  // Without a field start nothing is read, and m_bValid keeps its earlier value.
  if (!pFields) return ParseEndBlock(sName, pszText);

  CString sValue;
  // The calls share one start and one end, so none continues from where the one before stopped.
  // PrivateID is read first because the log lines below name the study by it.
  ParseVariable("PrivateID", m_nPrivateID, pFields, ';', pEnd);
  ParseVariable("UniqueID", m_sUniqueID, pFields, ';', pEnd);
  ParseVariable("PublicID", m_sPublicID, pFields, ';', pEnd);
  ParseVariable("ExamDate", m_dtExamDate, pFields, ';', pEnd);
  ParseVariable("ScheduledDate", m_dtScheduledDate, pFields, ';', pEnd);
  ParseVariable("Description", m_sDescription, pFields, ';', pEnd);
  ParseVariable("Accession", m_sAccession, pFields, ';', pEnd);
  ParseVariable("Modality", m_sModality, pFields, ';', pEnd);
  ParseVariable("Modalities", m_saModalities, pFields, ';', pEnd);
  ParseVariable("ReferringPhysician", m_sReferringPhysician, pFields, ';', pEnd);
  ParseVariable("Facility", m_sFacility, pFields, ';', pEnd);
  ParseVariable("FacilityDescription", m_sFacilityDescription, pFields, ';', pEnd);
  ParseVariable("PACSStatus", sValue, pFields, ';', pEnd);
  m_nPACSStatus = QorBIPACSStatusValue(sValue);
  // The value -1 alone does not tell an unknown word from a missing one. Only a word that is
  // neither empty nor "UNKNOWN" is logged, so text written by Dump for a study without a status
  // reads back silently.
  if (m_nPACSStatus < 0 && !sValue.IsEmpty() && sValue.CompareNoCase("UNKNOWN") != 0)
    QORBI_LOG("Study %d: unknown PACSStatus '%s' read as -1", m_nPrivateID, static_cast<LPCTSTR>(sValue));
  ParseVariable("RISStatus", sValue, pFields, ';', pEnd);
  m_nRISStatus = QorBIRISStatusValue(sValue);
  if (m_nRISStatus < 0 && !sValue.IsEmpty() && sValue.CompareNoCase("UNKNOWN") != 0)
    QORBI_LOG("Study %d: unknown RISStatus '%s' read as -1", m_nPrivateID, static_cast<LPCTSTR>(sValue));
  ParseVariable("ReportCount", m_nReportCount, pFields, ';', pEnd);
  ParseVariable("Procedures", sValue, pFields, ';', pEnd);
  m_aProcedures.CreateIndirect(sValue);
  ParseVariable("Diagnoses", m_saDiagnoses, pFields, ';', pEnd);

  // pEnd is not passed on, because the series list lies beyond the study's end line.
  m_aSeriesInfo.CreateIndirect(pFields);
  m_bValid = TRUE;
  return ParseEndBlock(sName, pFields);
}

// ---- baginfo.txt ---------------------------------------------------------

namespace {

// "12-Mar-1956": day, month word, year.
COleDateTime BagBirthDate(const CString& sValue) {
  COleDateTime dt;
  int nDay = 0, nYear = 0;
  char szMonth[4] = {};
  int nMonth = 0;
  // The month is looked up before SetDate uses it, and each failing step gives an invalid date.
  // "%3s" takes three letters at most: "12-March-1956" stops at "ch" after two values and is
  // therefore invalid.
  if (std::sscanf(sValue, "%d-%3s-%d", &nDay, szMonth, &nYear) != 3 ||
      (nMonth = ledgerly::EnglishMonth(szMonth)) == 0 || dt.SetDate(nYear, nMonth, nDay) != 0)
    dt.SetStatus(COleDateTime::invalid);
  return dt;
}

// "Tue 12-Mar-2002 2:30 PM": weekday (not used), day, month word, year,
// hours, minutes and an AM/PM marker. Parts the scan does not reach count
// as 0 (numbers) or empty (words).
COleDateTime BagStudyDateTime(const CString& sValue) {
  COleDateTime dt;
  char szWeekday[4] = {}, szMonth[4] = {}, szMarker[3] = {};
  int nDay = 0, nYear = 0, nHour = 0, nMinute = 0;
  std::sscanf(sValue, "%3s %d-%3s-%d %d:%d %2s", szWeekday, &nDay, szMonth, &nYear, &nHour, &nMinute, szMarker);
  // Clearing bit 0x20 turns a lower-case letter into upper case, so "am" and "AM" count alike. An
  // empty marker stays 0 and takes the other branch.
  const char cMarker = static_cast<char>(szMarker[0] & ~0x20);
  if (cMarker == 'A') {
    if (nHour == 12) nHour = 0;  // 12 AM is midnight
  } else if (nHour < 12) {
    // "2:30 PM" becomes 14:30, while 12:30 PM and a 24-hour 14:30 stay as they are. A date without
    // a time has hour 0 and so becomes 12:00.
    nHour += 12;  // 12 PM is noon; without a marker a time before 12 counts as afternoon
  }
  int nMonth = ledgerly::EnglishMonth(szMonth);
  // The scan result is not checked above; a text that ends before the month leaves szMonth empty,
  // which gives month 0 and an invalid date.
  if (nMonth == 0 || dt.SetDateTime(nYear, nMonth, nDay, nHour, nMinute, 0) != 0) dt.SetStatus(COleDateTime::invalid);
  return dt;
}

}  // namespace

LPCTSTR CQorBIStudyInfo::CreateIndirectFromBagInfo(LPCTSTR pszText) {
  if (!pszText) return nullptr;
  // Quotes and parentheses are removed from a copy, so the caller's text stays unchanged. p points
  // into that copy, which must not be modified while fields are read.
  CString sCopy(pszText);
  sCopy.Remove('"');
  sCopy.Remove('(');
  sCopy.Remove(')');
  LPCTSTR p = sCopy;

  CString sValue;
  ParseVariable("BAG_SOURCE_NAME", m_sSourceName, p, ';');
  ParseVariable("FACILITY_NAME ", m_sFacility, p, ';');
  ParseVariable("PATIENT_BIRTH_DATE", sValue, p, ';');
  m_PatientInfo.m_dtBirthDate = BagBirthDate(sValue);
  ParseVariable("PATIENT_FIRST_NAME", m_PatientInfo.m_sFirstName, p, ';');
  ParseVariable("PATIENT_GENDER", m_PatientInfo.m_cGender, p, ';');
  ParseVariable("PATIENT_LAST_NAME", m_PatientInfo.m_sLastName, p, ';');
  ParseVariable("PATIENT_MEDICAL_ID", m_PatientInfo.m_sPublicID, p, ';');
  ParseVariable("PATIENT_MIDDLE_NAME", m_PatientInfo.m_sMiddleName, p, ';');
  ParseVariable("PATIENT_PRIVATE_ID", m_PatientInfo.m_nPrivateID, p, ';');
  // Set whether or not the fields were found. IsValid also asks for a private id above 0, so a
  // patient without one still does not count as valid; the same holds for the study below.
  m_PatientInfo.m_bValid = TRUE;
  ParseVariable("STUDY_ACCESSION", m_sAccession, p, ';');
  ParseVariable("STUDY_DATE_TIME", sValue, p, ';');
  m_dtExamDate = BagStudyDateTime(sValue);
  ParseVariable("STUDY_DICOM_UID", m_sUniqueID, p, ';');
  ParseVariable("STUDY_ID", m_nPrivateID, p, ';');
  ParseVariable("STUDY_MODALITY", m_sModality, p, ';');
  ParseVariable("Procedures", sValue, pszText, ';');
  m_aProcedures.CreateIndirect(sValue);
  ParseVariable("STUDY_PUBLIC_ID", m_sPublicID, p, ';');
  m_bValid = TRUE;
  return pszText;
}

// ---- the study list ------------------------------------------------------

CQorBIStudyInfo* CQorBIStudyInfoArray::FindStudy(int nPrivateID) const {
  // Compares the id only and does not ask whether the study is valid.
  for (int i = 0; i < GetSize(); ++i)
    if (GetAt(i)->m_nPrivateID == nPrivateID) return GetAt(i);
  return nullptr;
}

CQorBIStudyInfo* CQorBIStudyInfoArray::FindStudy(LPCTSTR pszUniqueID) const {
  if (!pszUniqueID) return nullptr;
  for (int i = 0; i < GetSize(); ++i)
    if (GetAt(i)->m_sUniqueID == pszUniqueID) return GetAt(i);
  return nullptr;
}

CQorBIPatientInfo* CQorBIStudyInfoArray::FindPatientWithPublicID(LPCTSTR pszPublicID) const {
  if (!pszPublicID) return nullptr;
  for (int i = 0; i < GetSize(); ++i) {
    CQorBIPatientInfo& patient = GetAt(i)->m_PatientInfo;
    // The validity test skips patients that were never filled in. The pointer leads into the study
    // itself, so it must not be deleted and ends with the study.
    if (patient.IsValid() && patient.m_sPublicID == pszPublicID) return &patient;
  }
  return nullptr;
}

CQorBIPatientInfo* CQorBIStudyInfoArray::FindPatientWithPrivateID(int nPrivateID) const {
  for (int i = 0; i < GetSize(); ++i) {
    CQorBIPatientInfo& patient = GetAt(i)->m_PatientInfo;
    if (patient.IsValid() && patient.m_nPrivateID == nPrivateID) return &patient;
  }
  return nullptr;
}
