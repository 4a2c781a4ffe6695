// The "No Studies to Report" notices: CNoStudiesDlg answers the user's own
// request for the next study; CNoStudiesNotifyDlg stays up, modeless, while
// the viewer waits for a study to turn up, and deletes itself when its
// window goes.
#pragma once

#include "framework/Dialog.h"

#define IDD_NO_STUDIES 315
#define IDD_NO_STUDIES_NOTIFY 316

class CNoStudiesDlg : public CDialog {
 public:
  explicit CNoStudiesDlg(CWnd* pParent = nullptr) : CDialog(IDD_NO_STUDIES, pParent) {}
};

class CNoStudiesNotifyDlg : public CDialog {
 public:
  CNoStudiesNotifyDlg() = default;
  // Made modeless as a child of the parent; FALSE when the window was not made.
  BOOL Create(CWnd* pParent);
  // The notice shown now, or null.
  static CNoStudiesNotifyDlg* GetShown() { return ms_pShown; }
  static void SetShown(CNoStudiesNotifyDlg* pDialog) { ms_pShown = pDialog; }

 protected:
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  using CDialog::Create;
  static CNoStudiesNotifyDlg* ms_pShown;
};
