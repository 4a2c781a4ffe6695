// The Quick Start window: usage hints and "Don't show this again". One
// modeless window serves the whole program; further ones are shown modally.
#pragma once

#include "framework/Dialog.h"

class CQuickStartDlg : public CDialog {
 public:
  explicit CQuickStartDlg(CWnd* pParent = nullptr);

  // The program's modeless window object.
  static CQuickStartDlg& Modeless();

  // The check box's value, shared by every window, and the suppression that
  // the settings file keeps.
  static BOOL s_bDontShowAgain;
  static BOOL s_bSuppressed;

  static const char* const kHintText;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void OnDontShowAgain();
  DECLARE_MESSAGE_MAP()

 private:
  int m_nDontShowAgain = 0;
};
