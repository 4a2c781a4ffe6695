// A study's procedure: procedure, code and id, written positionally.
#pragma once

#include "Ledgerly/QorBIInfoArray.h"

class CQorBIProcedureInfo : public CQorBIInfo {
 public:
  CQorBIProcedureInfo() = default;
  CQorBIProcedureInfo(const CQorBIProcedureInfo&) = default;
  CQorBIProcedureInfo& operator=(const CQorBIProcedureInfo&) = default;
  ~CQorBIProcedureInfo() override = default;

  LPCTSTR GetObjectName() const override { return "PROCEDURE_INFO"; }
  CString& Dump(CString& sText) override;
  // Reads the three values from the text (not past pszEnd); returns the
  // position after the last "|" read.
  LPCTSTR CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd = nullptr);

  CString m_sProcedure;
  CString m_sProcedureCode;
  int m_nProcedureID = 0;
};

class CQorBIProcedureInfoArray : public CQorBIInfoArray<CQorBIProcedureInfo> {
 public:
  LPCTSTR GetObjectName() const override { return "PROCEDURE_INFO_ARRAY"; }
  // Reads the value of a Procedures field: one procedure per element, each
  // element ended by ","; appends them.
  LPCTSTR CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd = nullptr);
};
