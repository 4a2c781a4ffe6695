// A study's image file, written positionally, and the study's image list.
#pragma once

#include "Ledgerly/QorBIInfoArray.h"

class CQorBIImageInfo : public CQorBIInfo {
 public:
  LPCTSTR GetObjectName() const override { return "IMAGE_INFO"; }
  CString& Dump(CString& sText) override;
  LPCTSTR CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd = nullptr);

  // "<directory>\<file name>".
  CString& GetLongFileName(CString& sPath) const;

  CString m_sDirectory;
  CString m_sFileName;
  CString m_sSeriesKey;
  CString m_sLoadFlag;      // not empty: the loader adds a flag for this file
  CString m_sField5;        // carried unchanged
  CStringArray m_saField6;  // carried unchanged
};

class CQorBIImageInfoArray : public CQorBIInfoArray<CQorBIImageInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "IMAGE_INFO_ARRAY"; }
  // The entries' block; with an error code, a block with only ERROR_CODE
  // and ERROR_DESCRIPTION.
  CString& Dump(CString& sText) override;
  // Reads the list block. Without one the error code stays 1 with the
  // description "INVALID OBJECT" and no image is touched.
  LPCTSTR CreateIndirect(LPCTSTR pszText);
  // Reads an images.fix text: one image per "[" entry. Returns the text.
  LPCTSTR CreateIndirectFromImagesFix(LPCTSTR pszText);
  void setDirectoryName(LPCTSTR pszDirectory);

  int m_nErrorCode = 0;
  CString m_sErrorDescription;
};
