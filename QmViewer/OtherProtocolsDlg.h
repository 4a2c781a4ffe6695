// COtherProtocolsDlg: the protocols not offered for the study, sorted by
// their texts, to pick one from ("Others..."). "Delete" removes a protocol of
// the user's file, or one changed in this run, from the store.
#pragma once

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

class COtherProtocolsDlg : public CDialog {
 public:
  static constexpr UINT IDD = 268;

  // Two parallel lists of the caller: display texts and header paths.
  COtherProtocolsDlg(CStringArray* pTexts, CStringArray* pHeaders, CWnd* pParent = nullptr);

  // The chosen index into the caller's lists.
  int GetSelection() const { return m_nSelection; }
  // True when the header's protocol may be deleted here.
  static bool IsDeletable(const CString& strHeader);
  // Deletes header, body and list entries naming the header; saves.
  static void DeleteFromStore(const CString& strHeader);

  // Members, in their fixed order.
  CStringArray* m_pTexts = nullptr;    // not owned
  CStringArray* m_pHeaders = nullptr;  // not owned
  int m_nSelection = 0;
  CListBox m_wndList;  // list 1190

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnSelectionChange();
  void OnDoubleClick();
  void OnDelete();
};
