// A dialog shown with its template font enlarged by a factor and centred on
// a rectangle of the screen. Its controls are updated through the command
// update handlers before each message to the dialog (and each key, command
// or button release to its controls) is handled.
#pragma once

#include "framework/Afx.h"
#include "framework/Dialog.h"

class CFontScaledDialog : public CDialog {
 public:
  explicit CFontScaledDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CFontScaledDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

  using CDialog::DoModal;
  // Keeps the scale and the placement, then runs the dialog modally; its
  // font is scaled only when the scale is above 1.0. -1 when the template
  // cannot be found.
  virtual int DoModal(float fScale, CRect rcPlacement);

  // Modeless creation, always through the scaled template (a font below
  // 8 points comes out at 8 even at scale 1.0).
  BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr) override;
  using CDialog::Create;

  BOOL PreTranslateMessage(MSG* pMsg) override;

  double m_dScale = 1.0;
  CRect m_rcPlacement{0, 0, 0, 0};

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  DECLARE_MESSAGE_MAP()

 private:
  int RunModalFrom(const qor::framework::DialogTemplate& dialogTemplate);
};
