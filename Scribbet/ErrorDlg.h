// CErrorDlg: an error dialog with a message, the error icon and a details
// pane that the "Details" button folds away or shows again.
#pragma once

#include "base/Geometry.h"
#include "base/String.h"
#include "framework/Dialog.h"

class CErrorDlg : public CDialog {
  DECLARE_DYNCREATE(CErrorDlg)

 public:
  enum { IDD = 5002 };
  // Controls and strings of the dialog.
  enum : UINT {
    IDC_DETAILS_BUTTON = 5221,
    IDC_DETAILS = 5222,
    IDC_MESSAGE = 5223,
    IDC_ICON = 5224,
    IDC_SEPARATOR = 5232,
    IDS_DETAILS_SHOW = 5301,  // the button while the details are hidden
    IDS_DETAILS_HIDE = 5302,  // the button while the details are shown
  };

  CErrorDlg();

  CString m_strMessage;  // shown in the message text
  CString m_strDetails;  // shown in the details edit
  CString m_strCaption;  // the window's caption

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

 protected:
  // Folds the details pane away or shows it again.
  void OnDetails();

  DECLARE_MESSAGE_MAP()

 private:
  CSize m_sizeFull;            // the window with the details shown
  int m_nCollapsedHeight = 0;  // the window down to the top of the separator line
};
