/*
 * Converts report records to and from positional text and manages the malloc block that may hold a
 * report's data. Dump and CreateIndirect cover the six descriptive values in one fixed order;
 * format, data and size stay out of the text. CopyData and FreeData change those three together,
 * and both copy operations go through CopyData, so no two records share a block.
 */
#include "Ledgerly/QorBIReportInfo.h"

#include <cstdlib>
#include <cstring>

CQorBIReportInfo::CQorBIReportInfo() { m_dtDate.SetDateTime(1899, 12, 30, 0, 0, 0); }

CQorBIReportInfo::CQorBIReportInfo(const CQorBIReportInfo& other)
    : CQorBIInfo(other),
      m_sDescription(other.m_sDescription),
      m_sAuthor(other.m_sAuthor),
      m_dtDate(other.m_dtDate),
      m_sField4(other.m_sField4),
      m_sDirectory(other.m_sDirectory),
      m_sFileName(other.m_sFileName) {
  // The header's initializers have already set m_pData to null, so the FreeData inside CopyData
  // has nothing to release here.
  CopyData(other.m_eFormat, other.m_pData, other.m_nDataSize);
}

CQorBIReportInfo& CQorBIReportInfo::operator=(const CQorBIReportInfo& other) {
  if (this == &other) return *this;
  CQorBIInfo::operator=(other);
  m_sDescription = other.m_sDescription;
  m_sAuthor = other.m_sAuthor;
  m_dtDate = other.m_dtDate;
  m_sField4 = other.m_sField4;
  m_sDirectory = other.m_sDirectory;
  m_sFileName = other.m_sFileName;
  CopyData(other.m_eFormat, other.m_pData, other.m_nDataSize);
  return *this;
}

CQorBIReportInfo::~CQorBIReportInfo() { FreeData(); }

CString& CQorBIReportInfo::Dump(CString& sText) {
  DumpValue(m_sDescription, sText);
  DumpValue(m_sAuthor, sText);
  DumpValue(m_dtDate, sText, QORBI_DATE_FORMAT);
  DumpValue(m_sField4, sText);
  DumpValue(m_sDirectory, sText);
  return DumpValue(m_sFileName, sText);
}

LPCTSTR CQorBIReportInfo::CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd) {
  LPCTSTR p = ParseValue(m_sDescription, pszText, '|', pszEnd);
  p = ParseValue(m_sAuthor, p, '|', pszEnd);
  p = ParseValue(m_dtDate, p, '|', pszEnd);
  p = ParseValue(m_sField4, p, '|', pszEnd);
  p = ParseValue(m_sDirectory, p, '|', pszEnd);
  return ParseValue(m_sFileName, p, '|', pszEnd);
}

void CQorBIReportInfo::FreeData() {
  std::free(m_pData);
  m_pData = nullptr;
  m_nDataSize = 0;
  m_eFormat = eQorBIReportNone;
}

void CQorBIReportInfo::CopyData(eQorBIReportFormat eFormat, const BYTE* pData, int nSize) {
  // The record's own block is not freed, as it is also the source; only the format changes. Null
  // with size 0 on an empty record also ends here, with eQorBIReportNone.
  if (pData == m_pData && nSize == m_nDataSize) {
    m_eFormat = pData ? eFormat : eQorBIReportNone;
    return;
  }
  FreeData();
  if (nSize <= 0 || !pData) return;
  // The size is widened before the 1 is added, so the largest int cannot overflow. Five bytes take
  // a block of six, with m_nDataSize 5.
  auto* pCopy = static_cast<BYTE*>(std::malloc(static_cast<size_t>(nSize) + 1));
  if (!pCopy) return;
  std::memcpy(pCopy, pData, static_cast<size_t>(nSize));
  pCopy[nSize] = 0;
  m_pData = pCopy;
  m_nDataSize = nSize;
  m_eFormat = eFormat;
}

// Uses the current m_eFormat, so the format must be set first: number 3 gives "Report3.pdf" for
// PDF and plain "Report3" for eQorBIReportOther or eQorBIReportNone.
void CQorBIReportInfo::SetFileName(int nNumber) {
  LPCTSTR pszExtension = "";
  switch (m_eFormat) {
    case eQorBIReportText: pszExtension = ".txt"; break;
    case eQorBIReportHTML: pszExtension = ".html"; break;
    case eQorBIReportXML: pszExtension = ".xml"; break;
    case eQorBIReportPostScript:
    case eQorBIReportPostScript2: pszExtension = ".ps"; break;
    case eQorBIReportPDF: pszExtension = ".pdf"; break;
    default: break;
  }
  m_sFileName.Format("Report%d%s", nNumber, pszExtension);
}

void CQorBIReportInfoArray::setDirectoryName(LPCTSTR pszDirectory) {
  for (int i = 0; i < GetSize(); ++i) GetAt(i)->m_sDirectory = pszDirectory;
}
