// The two questions asked before a study too large for the remaining memory
// is loaded: CLowResourcesDlg while patients are open, CLargeStudyDlg with
// the study's estimated size when none is. Both answer IDOK to load.
#pragma once

#include "framework/Dialog.h"

// Dialog templates and controls.
#define IDD_LOW_RESOURCES 303
#define IDD_LARGE_STUDY 304
#define IDC_LARGE_STUDY_TEXT 1209

// Moves a dialog so that its centre is the centre of the monitor under the
// pointer (else of the main window; (0, 0) when neither is known) and shows
// it; cx and cy are the dialog's new client size.
void CenterOnCursorMonitor(CWnd* pDialog, int cx, int cy);

class CLowResourcesDlg : public CDialog {
 public:
  explicit CLowResourcesDlg(CWnd* pParent);

 protected:
  void OnSize(UINT nType, int cx, int cy) override;
  DECLARE_MESSAGE_MAP()
};

class CLargeStudyDlg : public CDialog {
 public:
  CLargeStudyDlg(CWnd* pParent, CString strSizeText);
  BOOL OnInitDialog() override;

 protected:
  void OnSize(UINT nType, int cx, int cy) override;
  DECLARE_MESSAGE_MAP()

 private:
  CString m_strSizeText;
};

