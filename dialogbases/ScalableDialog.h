// A dialog shown with its template font enlarged by a factor and placed on
// a rectangle of the screen: centred on it, or with its top-left corner on
// the rectangle's when the rectangle has no width or height. The dialog is
// kept on the primary screen.
#pragma once

#include "framework/Afx.h"
#include "framework/Dialog.h"

class CScalableDialog : public CDialog {
  DECLARE_DYNAMIC(CScalableDialog)

 public:
  explicit CScalableDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  using CDialog::DoModal;
  // Runs the dialog modally on the placement; its font is scaled only when
  // the scale is above 1.0 (which then becomes m_fScale). -1 when the
  // template cannot be found.
  virtual int DoModal(float fScale, CRect rcPlacement);

  // Modeless creation, the font scaled by m_fScale when that is above 1.0.
  BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr) override;
  using CDialog::Create;

  float m_fScale = 1.0f;
  CRect m_rcPlacement{0, 0, 0, 0};

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  DECLARE_MESSAGE_MAP()

 private:
  int RunModalFrom(const qor::framework::DialogTemplate& dialogTemplate);
};
