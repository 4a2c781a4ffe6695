/*
 * Converts series records to and from six positional values, whose order Dump and CreateIndirect
 * must share, and answers sums and lookups over a series list.
 */
#include "Ledgerly/QorBISeriesInfo.h"

#include <cstring>

CString& CQorBISeriesInfo::Dump(CString& sText) {
  DumpValue(m_sSeriesKey, sText);
  DumpValue(m_sField2, sText);
  DumpValue(m_nField3, sText);
  DumpValue(m_nFormalID, sText);
  DumpValue(m_nImageCount, sText);
  return DumpValue(m_sField6, sText);
}

LPCTSTR CQorBISeriesInfo::CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd) {
  LPCTSTR p = ParseValue(m_sSeriesKey, pszText, '|', pszEnd);
  p = ParseValue(m_sField2, p, '|', pszEnd);
  p = ParseValue(m_nField3, p, '|', pszEnd);
  p = ParseValue(m_nFormalID, p, '|', pszEnd);
  p = ParseValue(m_nImageCount, p, '|', pszEnd);
  return ParseValue(m_sField6, p, '|', pszEnd);
}

// Adds the counts stated in the series records, not image records held: series of 20 and 35 give
// 55.
int CQorBISeriesInfoArray::GetNumberOfImages() const {
  int n = 0;
  for (int i = 0; i < GetSize(); ++i) n += GetAt(i)->m_nImageCount;
  return n;
}

// The first match wins, and the list keeps ownership of it.
CQorBISeriesInfo* CQorBISeriesInfoArray::FindSeries(LPCTSTR pszKey) const {
  if (!pszKey) return nullptr;
  for (int i = 0; i < GetSize(); ++i)
    if (GetAt(i)->m_sSeriesKey == pszKey) return GetAt(i);
  return nullptr;
}
