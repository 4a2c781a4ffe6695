// The small modal dialog in which the user types a patient id and,
// optionally, an accession, to find that patient's reports.
#pragma once

#include "FontScaledDialog.h"

#include "framework/Afx.h"

class CFindReportDlg : public CFontScaledDialog {
 public:
  enum { IDC_ACCESSION = 201, IDC_PATIENT_ID = 238 };

  explicit CFindReportDlg(CWnd* pParent = nullptr);

  CString m_strAccession;
  CString m_strPatientId;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnOK() override;
  void OnCancel() override;
  void OnPatientIdChange();
  DECLARE_MESSAGE_MAP()

 private:
  // Keeps the window's normal position as its placement rectangle.
  void KeepPlacement();
};
