// CSaveProtocolDlg: "Save..." and "Save As..." of a display protocol: the
// name, modality or procedure, default, what the protocol remembers and the
// prior-study rule. The caller reads the members after OK.
#pragma once

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

#include <functional>

class CPriorRule;

class CSaveProtocolDlg : public CDialog {
 public:
  static constexpr UINT IDD = 254;

  CSaveProtocolDlg(CString strModality, CStringArray* pProcedures, CString strName, BOOL bSaveAs,
                   BOOL bDefaultChecked, int nProcedureIndex, BOOL bHasDescription, BOOL bLoadAutomatically,
                   CPriorRule* pRule, BOOL bPrimaryStudy, CWnd* pParent = nullptr);

  CString GetName() const { return m_strName; }

  // Members, in their fixed order.
  CString m_strName;
  int m_nRotation = 1;
  int m_nLevel = 1;
  int m_nZoomPan = 1;
  int m_nPlacement = 1;
  int m_nDefault = 0;
  int m_nPlacement2 = 1;
  int m_nChoice = 0;
  int m_nHasDescription = 0;
  int m_nProcedureIndex = 0;
  int m_nLoadAutomatically = 0;
  CPriorRule* m_pRule = nullptr;  // not owned
  CString m_strModality;
  CStringArray m_arrProcedures;
  int m_nSaveAs = 0;
  int m_nPrimaryStudy = 0;
  CEdit m_wndName;             // edit 1147
  CComboBox m_wndProcedures;  // combo box 1165

  // Runs the prior-study rule editor on a copy of the rule; TRUE on OK.
  // Replaceable (the editor is a dialog of its own).
  std::function<BOOL(CPriorRule&)> m_pfnEditRule;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnProcedureBox();
  void OnLoadAutomatically();
  void OnEditRule();
};
