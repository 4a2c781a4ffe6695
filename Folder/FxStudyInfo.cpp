/*
 * Builds, fills and empties the record of one study. The modality and procedure setters trim their
 * text, and the copying constructor goes through those same setters. The destructor hands null to
 * the auxiliary object's setter, so that reference is released along the same path that replaces
 * it.
 */
#include "FxStudyInfo.h"

#include "FxReference.h"

CFxStudyInfo::CFxStudyInfo(CFxStudyInfo* pPrimary) {
  if (!pPrimary) {
    CGLData::SetText("Study info");
    return;
  }
  m_nFormalID = pPrimary->m_nFormalID;
  m_strDescription = pPrimary->m_strDescription;
  m_strAccession = pPrimary->m_strAccession;
  m_ExamDate = pPrimary->m_ExamDate;
  SetModality(pPrimary->m_strModality);
  m_strFacility = pPrimary->m_strFacility;
  SetProcedure(pPrimary->m_strProcedure);
  m_nStatus = pPrimary->m_nStatus;
  m_strPublicID = pPrimary->m_strPublicID;
  m_strOrgan = pPrimary->m_strOrgan;
  m_strVendorModel = pPrimary->m_strVendorModel;
  CGLData::SetText(pPrimary->GetText());
  m_nStudyPrefix = pPrimary->m_nStudyPrefix;
}

CFxStudyInfo::~CFxStudyInfo() {
  ClearOrphanSeriesInfo();
  SetAuxInfo(nullptr);
}

void CFxStudyInfo::SetModality(const char* pszText) {
  m_strModality = pszText;
  m_strModality.Trim();
}

void CFxStudyInfo::SetProcedure(const char* pszText) {
  m_strProcedure = pszText;
  m_strProcedure.Trim();
}

const char* CFxStudyInfo::GetStatusText() const {
  switch (m_nStatus) {
    case STATUS_SCHEDULED: return "Scheduled";
    case STATUS_IN_PROGRESS: return "In Progress";
    case STATUS_PERFORMED: return "Performed";
    case STATUS_REPORTED: return "Reported";
    default: return "UNKNOWN";
  }
}

void CFxStudyInfo::ClearOrphanSeriesInfo() { m_arrOrphanSeriesInfo.RemoveAll(); }

CString CFxStudyInfo::GetDiagnosesOneLiner() const {
  CString strLine;
  for (int i = 0; i < m_arrDiagnoses.GetSize(); i++) {
    // The separator goes before each item but the first: "A" and "B" give "A, B", and an empty
    // list gives an empty text.
    if (i > 0) strLine += ", ";
    strLine += m_arrDiagnoses[i];
  }
  return strLine;
}

int CFxStudyInfo::SetProcedureXs(const CStringArray& arrCodes, const CStringArray& arrNames,
                                 const CArray<int, int>& arrIDs) {
  // Tested before the first Copy so that a mismatch, say 2 codes, 2 names and 1 ID, leaves all
  // three lists as they were.
  if (arrCodes.GetSize() != arrNames.GetSize() || arrCodes.GetSize() != arrIDs.GetSize()) return 0;
  m_arrProcedureCodes.Copy(arrCodes);
  m_arrProcedures.Copy(arrNames);
  m_arrProcedureIDs.Copy(arrIDs);
  return 1;
}

// Referencing the new object first matters when it is the one already held: releasing first could
// drop its last reference.
void CFxStudyInfo::SetAuxInfo(CGLData* pAuxInfo) { FxExchangeReference(m_pAuxInfo, pAuxInfo); }
