// CQmToolInfo: the patient-information control of the main toolbar. It
// keeps the current patient's caption and one item per other open patient;
// choosing an item runs the main window's patient command (base command id +
// the item's data).
#pragma once

#include "base/Collections.h"
#include "base/String.h"
#include "framework/Wnd.h"

#include <vector>

class CQmToolInfo : public CWnd {
 public:
  CQmToolInfo() = default;
  ~CQmToolInfo() override = default;

  // Stores " " + text + " " and repaints.
  void SetText(const char* pszText);
  // Stores the base command id and empties the items.
  void ResetItems(UINT nBaseCommandId);
  void AddItem(const char* pszText, DWORD dwData);

  const CString& GetText() const { return m_strText; }
  UINT GetBaseCommandId() const { return m_nBaseCommandId; }
  int GetItemCount() const { return m_arrItemTexts.GetSize(); }
  CString GetItemText(int nIndex) const { return m_arrItemTexts.GetAt(nIndex); }
  DWORD GetItemData(int nIndex) const { return m_arrItemData[size_t(nIndex)]; }

 private:
  // Members, in their fixed order.
  CString m_strText;
  CStringArray m_arrItemTexts;
  std::vector<DWORD> m_arrItemData;
  UINT m_nBaseCommandId = 0;
};
