// CDefaultProtocolDlg: asks whether the study's protocol becomes the default
// of its modality or of one of its procedures ("Make Default for...").
// After OK: m_nChoice (0 modality, 1 procedure) and m_nIndex (the chosen
// procedure description).
#pragma once

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

class CDefaultProtocolDlg : public CDialog {
 public:
  static constexpr UINT IDD = 265;

  CDefaultProtocolDlg(CString strModality, CStringArray* pProcedures, CWnd* pParent = nullptr);

  // Members, in their fixed order.
  CString m_strModality;
  CStringArray* m_pProcedures = nullptr;  // not owned
  int m_nIndex = 0;
  int m_nChoice = 0;
  CListBox m_wndProcedures;  // list 1166

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()

 private:
  // "For Procedure:" checked; OK only with a procedure selected.
  void OnSelectionChange();
  void OnForModality();
  void OnForProcedure();
  void OnDoubleClick();
};
