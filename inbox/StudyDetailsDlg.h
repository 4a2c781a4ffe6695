// The study details window: the patient and study record texts of a study.
#pragma once

#include "framework/Dialog.h"

class CStudyDetailsDlg : public CDialog {
 public:
  explicit CStudyDetailsDlg(CWnd* pParent = nullptr);

  CString m_strDetails;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
