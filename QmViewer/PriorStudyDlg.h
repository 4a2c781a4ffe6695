// CPriorStudyDlg: edits a prior-study rule in place: how many earlier
// studies load, of which modalities and procedure types, whether unreported
// and same-day studies count, and the oldest date.
#pragma once

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

#include <functional>

class CPriorRule;
class CSelectItemsDlg;

class CPriorStudyDlg : public CDialog {
 public:
  static constexpr UINT IDD = 297;

  CPriorStudyDlg(CString strText, CPriorRule* pRule, CWnd* pParent = nullptr);

  // Members, in their fixed order.
  CPriorRule* m_pRule = nullptr;  // not owned
  int m_bExchanging = 0;
  CListBox m_wndModalities;   // list 1133
  CListBox m_wndProcedures;   // list 1158
  CDateTimeCtrl m_wndDate;    // date picker 1251

  // Runs a chooser; replaceable (tests).
  std::function<INT_PTR(CSelectItemsDlg&)> m_pfnRunChooser;

  void OnAnyModality();
  void OnSomeModalities();
  void OnAnyProcedure();
  void OnSomeProcedures();
  void OnChooseModalities();
  void OnChooseProcedures();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnCountKillFocus();
  // The chooser over the engine's names, the rule's list on the right; TRUE
  // when the list was replaced.
  BOOL Choose(const CStringArray& arrKnown, CStringArray& arrRule, const char* pszCaption, const char* pszPrompt);
};
