/*
 * Turns a study record into the texts of a list row and compares two records for sorting; a column
 * number means the same field in both switches. Names and procedures are compared by the composed
 * text that is shown. Counts, statuses and dates are compared by their stored values, so 10 sorts
 * after 9. CompareStudies wraps the ascending comparison and adds the direction.
 */
#include "StudyListColumns.h"

#include <strings.h>

#include <exception>

namespace qor::inbox {
namespace {

// Letter case does not count, so "SMITH" and "Smith" tie.
int CompareNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()); }
int CompareNoCase(const CString& a, const CString& b) { return ::strcasecmp(a, b); }

// The sign of a - b, without overflow for values read from a disc.
int CompareNumbers(long long a, long long b) { return (a > b) - (a < b); }

int CompareDates(const COleDateTime& a, const COleDateTime& b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

// The status columns 1 and 7 sort by their numbers, not by the words StudyColumnText shows for
// them. A column added there needs a case here too, or its rows all compare equal.
int CompareAscending(const CQorBIStudyInfo& a, const CQorBIStudyInfo& b, int nColumn) {
  switch (nColumn) {
    case 0: return CompareNumbers(a.m_nPrivateID, b.m_nPrivateID);
    case 1: return CompareNumbers(a.m_nRISStatus, b.m_nRISStatus);
    case 2: return CompareNumbers(a.m_nReportCount, b.m_nReportCount);
    case 3: return CompareNoCase(PatientNameText(a.m_PatientInfo), PatientNameText(b.m_PatientInfo));
    case 4: return CompareNoCase(a.m_PatientInfo.m_sPublicID, b.m_PatientInfo.m_sPublicID);
    case 5: return CompareDates(a.m_dtExamDate, b.m_dtExamDate);
    case 6: return CompareNoCase(a.m_sDescription, b.m_sDescription);
    case 7: return CompareNumbers(a.m_nPACSStatus, b.m_nPACSStatus);
    case 8: return CompareNoCase(a.m_sAccession, b.m_sAccession);
    case 9: return CompareNoCase(a.m_sModality, b.m_sModality);
    case 10: return CompareNoCase(ProcedureText(a), ProcedureText(b));
    case 11: return CompareNumbers(TotalImageCount(a), TotalImageCount(b));
    case 12: return CompareNumbers(a.m_aSeriesInfo.GetSize(), b.m_aSeriesInfo.GetSize());
    case 13: return CompareNoCase(a.m_sFacilityDescription, b.m_sFacilityDescription);
    default: return 0;
  }
}

}  // namespace

// The separators stay when a part is empty: "Doe", "Ann" and no middle name give "Doe, Ann " with
// a blank at the end.
std::string PatientNameText(const CQorBIPatientInfo& patient) {
  return std::string(static_cast<const char*>(patient.m_sLastName)) + ", " +
         static_cast<const char*>(patient.m_sFirstName) + " " + static_cast<const char*>(patient.m_sMiddleName);
}

// The separator also follows the last entry: "Head" and "Neck" give "Head; Neck; ". A study
// without procedures gives an empty text.
std::string ProcedureText(const CQorBIStudyInfo& study) {
  std::string strText;
  for (int i = 0; i < study.m_aProcedures.GetSize(); ++i)
    strText += std::string(static_cast<const char*>(study.m_aProcedures.GetAt(i)->m_sProcedure)) + "; ";
  return strText;
}

// Adds up in 64 bits and limits the sum only at the end, so it can't wrap round: two series of
// 2000000000 images make 4000000000, which is returned as 2147483647. The lower limit is the same
// number with a minus sign.
int TotalImageCount(const CQorBIStudyInfo& study) {
  long long nCount = 0;
  for (int i = 0; i < study.m_aSeriesInfo.GetSize(); ++i) nCount += study.m_aSeriesInfo.GetAt(i)->m_nImageCount;
  return nCount > 0x7fffffff ? 0x7fffffff : nCount < -0x7fffffff ? -0x7fffffff : int(nCount);
}

// The date format is used for column 5 only. Column 15 and numbers out of range give an empty
// text.
std::string StudyColumnText(const CQorBIStudyInfo& study, int nColumn, const char* pszDateFormat) {
  switch (nColumn) {
    case 0: return std::to_string(study.m_nPrivateID);
    case 1: return QorBIRISStatusWord(study.m_nRISStatus);
    case 2: return std::to_string(study.m_nReportCount);
    case 3: return PatientNameText(study.m_PatientInfo);
    case 4: return static_cast<const char*>(study.m_PatientInfo.m_sPublicID);
    case 5:  // a date that was not read shows nothing
      if (study.m_dtExamDate.GetStatus() != COleDateTime::valid) return {};
      return static_cast<const char*>(study.m_dtExamDate.Format(pszDateFormat));
    case 6: return static_cast<const char*>(study.m_sDescription);
    case 7: return QorBIPACSStatusWord(study.m_nPACSStatus);
    case 8: return static_cast<const char*>(study.m_sAccession);
    case 9: return static_cast<const char*>(study.m_sModality);
    case 10: return ProcedureText(study);
    case 11: return std::to_string(TotalImageCount(study));
    case 12: return std::to_string(study.m_aSeriesInfo.GetSize());
    case 13: return static_cast<const char*>(study.m_sFacilityDescription);
    case 14: return static_cast<const char*>(study.m_sSourceName);
    default: return {};
  }
}

int CompareStudies(const CQorBIStudyInfo* pFirst, const CQorBIStudyInfo* pSecond, int nColumn, int nDirection) {
  // Both records are dereferenced below, so a missing one counts as a tie.
  if (!pFirst || !pSecond) return 0;
  try {
    const int nResult = CompareAscending(*pFirst, *pSecond, nColumn);
    // Turning the sign is enough for a descending sort, since a tie stays 0.
    return nDirection ? nResult : -nResult;
  } catch (const std::exception&) {
    // Building the name and procedure texts takes memory and can throw; the pair then counts as
    // equal.
    return 0;
  }
}

}  // namespace qor::inbox
