// CLevelPresetDlg: names a new window and level preset of a modality and
// writes it into the configuration ("LEVEL`<modality>`<name>", entry
// "Range" = "low, high").
#pragma once

#include "framework/Afx.h"
#include "framework/Dialog.h"

class CQmLevelDlg;

class CLevelPresetDlg : public CDialog {
 public:
  static constexpr UINT IDD = 247;

  explicit CLevelPresetDlg(CQmLevelDlg* pOwner);

  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Members, in their fixed order.
  CQmLevelDlg* m_pOwner = nullptr;
  int m_nLevel = 0;
  int m_nWindow = 0;
  CString m_strName;
  CString m_strModality;
  CString m_strPrompt;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
};
