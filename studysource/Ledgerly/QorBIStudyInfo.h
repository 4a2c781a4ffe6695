// A study of the disc: its own fields as a block of named fields, and the
// records it owns (patient, series, images, reports, procedures).
#pragma once

#include "Ledgerly/QorBIImageInfo.h"
#include "Ledgerly/QorBIPatientInfo.h"
#include "Ledgerly/QorBIProcedureInfo.h"
#include "Ledgerly/QorBIReportInfo.h"
#include "Ledgerly/QorBISeriesInfo.h"

// State words of PACSStatus and RISStatus; values not in the tables are
// written "UNKNOWN" and read back as -1.
LPCTSTR QorBIPACSStatusWord(int nStatus);
LPCTSTR QorBIRISStatusWord(int nStatus);
int QorBIPACSStatusValue(const CString& sWord);
int QorBIRISStatusValue(const CString& sWord);

class CQorBIStudyInfo : public CQorBIInfo {
 public:
  CQorBIStudyInfo();
  CQorBIStudyInfo(const CQorBIStudyInfo&) = delete;
  CQorBIStudyInfo& operator=(const CQorBIStudyInfo&) = delete;
  ~CQorBIStudyInfo() override = default;  // the owning lists delete their records

  LPCTSTR GetObjectName() const override { return "STUDY_INFO"; }
  // The study block, then the series list block (nothing without series).
  CString& Dump(CString& sText) override;
  // Reads the first STUDY_INFO block and the first series list block after
  // its begin line; returns the position after the study's end line.
  LPCTSTR CreateIndirect(LPCTSTR pszText);
  // Reads a baginfo.txt text into the study and its patient; returns the text.
  LPCTSTR CreateIndirectFromBagInfo(LPCTSTR pszText);
  BOOL IsValid() const { return m_bValid && m_nPrivateID > 0; }

  int AddSeriesInfo(CQorBISeriesInfo* pSeries) { return m_aSeriesInfo.Add(pSeries); }
  int AddImageInfo(CQorBIImageInfo* pImage) { return m_aImageInfo.Add(pImage); }
  int AddReportInfo(CQorBIReportInfo* pReport);
  CQorBISeriesInfo* FindSeries(LPCTSTR pszKey) const { return m_aSeriesInfo.FindSeries(pszKey); }
  // The image whose "<directory>\<file name>" equals the path exactly.
  CQorBIImageInfo* FindImage(LPCTSTR pszPath) const;

  int m_nPrivateID = 0;
  CString m_sUniqueID;
  CString m_sPublicID;
  COleDateTime m_dtExamDate;       // null unless read
  COleDateTime m_dtScheduledDate;  // null unless read
  CString m_sDescription;
  CString m_sAccession;
  CString m_sModality;
  CStringArray m_saModalities;
  CString m_sReferringPhysician;
  CString m_sFacility;
  CString m_sFacilityDescription;
  int m_nPACSStatus = -1;  // 0 SCHEDULED, 1 LIVE, 2 PERFORMED, 3 REPORTED
  int m_nRISStatus = -1;   // 0 NOT_COMPLETED, 1 COMPLETED, 2 NEED_REALLOC, 3 FINALIZED
  int m_nReportCount = 0;
  CQorBIProcedureInfoArray m_aProcedures;
  CStringArray m_saDiagnoses;

  CQorBIPatientInfo m_PatientInfo;
  CString m_sSourceName;  // BAG_SOURCE_NAME of baginfo.txt
  BOOL m_bValid = FALSE;  // set by a successful read

  CQorBISeriesInfoArray m_aSeriesInfo;
  CQorBIImageInfoArray m_aImageInfo;
  CQorBIReportInfoArray m_aReportInfo;
};

class CQorBIStudyInfoArray : public CQorBIInfoArray<CQorBIStudyInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "STUDY_INFO_ARRAY"; }

  void DeleteAll() { DeleteElements(); }
  CQorBIStudyInfo* FindStudy(int nPrivateID) const;
  // By UniqueID, compared exactly.
  CQorBIStudyInfo* FindStudy(LPCTSTR pszUniqueID) const;
  // The embedded patient of the first study whose patient is valid and has
  // that id.
  CQorBIPatientInfo* FindPatientWithPublicID(LPCTSTR pszPublicID) const;
  CQorBIPatientInfo* FindPatientWithPrivateID(int nPrivateID) const;
};
