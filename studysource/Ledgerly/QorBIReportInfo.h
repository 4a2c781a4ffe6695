// A study's report, written positionally, with the report's data when it
// has been loaded. Data blocks are allocated with malloc and freed with free.
#pragma once

#include "Ledgerly/QorBIInfoArray.h"

// Report formats; a record without data has eQorBIReportNone.
enum eQorBIReportFormat : int {
  eQorBIReportNone = -1,
  eQorBIReportText = 0,         // ".txt"
  eQorBIReportHTML = 1,         // ".html"
  eQorBIReportXML = 2,          // ".xml"
  eQorBIReportPostScript = 3,   // ".ps"
  eQorBIReportOther = 4,        // no extension
  eQorBIReportPostScript2 = 5,  // ".ps"
  eQorBIReportPDF = 6,          // ".pdf"
};

class CQorBIReportInfo : public CQorBIInfo {
 public:
  CQorBIReportInfo();
  // Copies hold their own copy of the data.
  CQorBIReportInfo(const CQorBIReportInfo& other);
  CQorBIReportInfo& operator=(const CQorBIReportInfo& other);
  ~CQorBIReportInfo() override;

  LPCTSTR GetObjectName() const override { return "REPORT_INFO"; }
  CString& Dump(CString& sText) override;
  LPCTSTR CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd = nullptr);

  // Replaces the data with a copy of nSize bytes (none when nSize <= 0 or
  // no data is given). The copy carries one zero byte after its nSize bytes.
  void CopyData(eQorBIReportFormat eFormat, const BYTE* pData, int nSize);
  void FreeData();
  // The file name becomes "Report<n>" with the extension of the format.
  void SetFileName(int nNumber);

  CString m_sDescription;
  CString m_sAuthor;
  COleDateTime m_dtDate;  // 30 December 1899 00:00 unless read
  CString m_sField4;      // carried unchanged
  CString m_sDirectory;
  CString m_sFileName;

  eQorBIReportFormat m_eFormat = eQorBIReportNone;
  BYTE* m_pData = nullptr;
  int m_nDataSize = 0;
};

class CQorBIReportInfoArray : public CQorBIInfoArray<CQorBIReportInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "REPORT_INFO_ARRAY"; }
  CString& Dump(CString& sText) override { return DumpBlock(sText, "", ""); }
  LPCTSTR CreateIndirect(LPCTSTR pszText) { return ReadListBlock(pszText); }
  void setDirectoryName(LPCTSTR pszDirectory);
};
