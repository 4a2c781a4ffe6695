// A study's series, written positionally.
#pragma once

#include "Ledgerly/QorBIInfoArray.h"

class CQorBISeriesInfo : public CQorBIInfo {
 public:
  CQorBISeriesInfo() = default;
  CQorBISeriesInfo(const CQorBISeriesInfo&) = default;
  CQorBISeriesInfo& operator=(const CQorBISeriesInfo&) = default;

  LPCTSTR GetObjectName() const override { return "SERIES_INFO"; }
  CString& Dump(CString& sText) override;
  LPCTSTR CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd = nullptr);

  CString m_sSeriesKey;  // the series instance UID; images name their series by it
  CString m_sField2;     // carried unchanged
  int m_nField3 = 0;     // carried unchanged
  int m_nFormalID = 0;   // handed on to the data model
  int m_nImageCount = 0;
  CString m_sField6;  // carried unchanged
};

class CQorBISeriesInfoArray : public CQorBIInfoArray<CQorBISeriesInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "SERIES_INFO_ARRAY"; }
  CString& Dump(CString& sText) override { return DumpBlock(sText, "", ""); }
  LPCTSTR CreateIndirect(LPCTSTR pszText) { return ReadListBlock(pszText); }

  int GetNumberOfSeries() const { return GetSize(); }
  int GetNumberOfImages() const;
  CQorBISeriesInfo* FindSeries(LPCTSTR pszKey) const;
};
