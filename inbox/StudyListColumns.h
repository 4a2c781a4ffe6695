// The texts of the study list's columns and the order of its rows.
#pragma once

#include "Ledgerly/QorBIStudyInfo.h"

#include <string>

namespace qor::inbox {

constexpr int kStudyColumns = 16;
constexpr char kDateFormat[] = "%d-%b-%Y %I:%M %p";

// The study's text in a column of the list (0 to 15).
std::string StudyColumnText(const CQorBIStudyInfo& study, int nColumn, const char* pszDateFormat = kDateFormat);
// "Last, First Middle" of a patient.
std::string PatientNameText(const CQorBIPatientInfo& patient);
// The first text of every procedure, each followed by "; ".
std::string ProcedureText(const CQorBIStudyInfo& study);
// The sum of the image counts of the study's series.
int TotalImageCount(const CQorBIStudyInfo& study);

// The order of two rows by a column: negative when the first comes first in
// an ascending sort (nDirection 1), the sign turned for a descending one
// (nDirection 0). Columns 14 and 15, and any failure, compare equal.
int CompareStudies(const CQorBIStudyInfo* pFirst, const CQorBIStudyInfo* pSecond, int nColumn, int nDirection);

}  // namespace qor::inbox
