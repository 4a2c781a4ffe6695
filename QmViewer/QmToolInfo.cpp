#include "QmToolInfo.h"

void CQmToolInfo::SetText(const char* pszText) {
  m_strText = CString(" ") + (pszText ? pszText : "") + " ";
  if (m_hWnd) Invalidate();
}

void CQmToolInfo::ResetItems(UINT nBaseCommandId) {
  m_nBaseCommandId = nBaseCommandId;
  m_arrItemTexts.RemoveAll();
  m_arrItemData.clear();
}

void CQmToolInfo::AddItem(const char* pszText, DWORD dwData) {
  m_arrItemTexts.Add(pszText ? pszText : "");
  m_arrItemData.push_back(dwData);
}
