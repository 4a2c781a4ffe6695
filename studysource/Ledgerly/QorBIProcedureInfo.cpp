/*
 * Converts procedure records to and from "|"-separated text. Dump and CreateIndirect must keep the
 * same value order, since only position tells the values apart.
 */
#include "Ledgerly/QorBIProcedureInfo.h"

CString& CQorBIProcedureInfo::Dump(CString& sText) {
  DumpValue(m_sProcedure, sText);
  DumpValue(m_sProcedureCode, sText);
  return DumpValue(m_nProcedureID, sText);
}

LPCTSTR CQorBIProcedureInfo::CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd) {
  LPCTSTR p = ParseValue(m_sProcedure, pszText, '|', pszEnd);
  p = ParseValue(m_sProcedureCode, p, '|', pszEnd);
  return ParseValue(m_nProcedureID, p, '|', pszEnd);
}

LPCTSTR CQorBIProcedureInfoArray::CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR p = pszText;
  for (;;) {
    LPCTSTR pComma = ledgerly::FindChar(p, pszEnd, ',');
    if (!pComma) break;
    // An empty element, as between two commas, adds no record; text after the last comma is left
    // unread.
    if (pComma != p) {
      auto* pProcedure = new CQorBIProcedureInfo;
      pProcedure->CreateIndirect(p, pComma);
      Add(pProcedure);
    }
    p = pComma + 1;
  }
  return p;
}
