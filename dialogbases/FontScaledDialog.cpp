/*
 * Runs or creates a dialog from a template with an enlarged font and centres its window when
 * WM_SHOWWINDOW arrives. DoModal stores the scale and placement in members and, above 1.0, lends
 * the base a scaled copy for one run. Create takes no scale, so m_dScale has to be set beforehand.
 */
#include "FontScaledDialog.h"

#include "DialogScaling.h"

BEGIN_MESSAGE_MAP(CFontScaledDialog, CDialog)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CFontScaledDialog::CFontScaledDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

CFontScaledDialog::CFontScaledDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd)
    : CDialog(lpszTemplateName, pParentWnd) {}

int CFontScaledDialog::DoModal(float fScale, CRect rcPlacement) {
  m_dScale = fScale;
  m_rcPlacement = dialogbases::NormalizedRect(rcPlacement);
  if (m_dScale <= 1.0) return CDialog::DoModal();
  qor::framework::DialogTemplate scaled;
  if (!dialogbases::LoadScaledTemplate(m_lpszTemplateName, m_dScale, dialogbases::kModalFloorPointsFontScaled,
                                       scaled))
    return -1;
  return RunModalFrom(scaled);
}

int CFontScaledDialog::RunModalFrom(const qor::framework::DialogTemplate& dialogTemplate) {
  // The scaled copy stands in for the named template for this run only.
  const qor::framework::DialogTemplate* previousTemplate = m_lpDialogTemplate;
  LPCSTR previousName = m_lpszTemplateName;
  m_lpszTemplateName = nullptr;
  InitModalIndirect(dialogTemplate);
  const int result = CDialog::DoModal();
  // The template is a local of DoModal, so its pointer must not outlive the run; with the name
  // back, a later DoModal finds the registered template.
  m_lpDialogTemplate = previousTemplate;
  m_lpszTemplateName = previousName;
  return result;
}

BOOL CFontScaledDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd) {
  // A pointer value below 0x10000 is a numeric resource id; it becomes the help id if none is set.
  if (reinterpret_cast<uintptr_t>(lpszTemplateName) < 0x10000 && !m_nIDHelp) m_nIDHelp = UINT(reinterpret_cast<uintptr_t>(lpszTemplateName));
  qor::framework::DialogTemplate scaled;
  if (!dialogbases::LoadScaledTemplate(lpszTemplateName, m_dScale, dialogbases::kFloorPoints, scaled)) return FALSE;
  return CreateIndirect(scaled, pParentWnd);
}

BOOL CFontScaledDialog::PreTranslateMessage(MSG* pMsg) {
  const UINT message = pMsg->message;
  const bool toControl = (message == WM_KEYDOWN || message == WM_CHAR || message == WM_COMMAND ||
                          message == WM_LBUTTONUP) &&
                         m_hWnd && ::IsChild(m_hWnd, pMsg->hwnd);
  // Runs before the message is handled, so a key or click meets the control's current enabled
  // state. FALSE leaves controls without a handler alone.
  if (m_hWnd && (pMsg->hwnd == m_hWnd || toControl)) UpdateDialogControls(this, FALSE);
  return CDialog::PreTranslateMessage(pMsg);
}

void CFontScaledDialog::OnShowWindow(BOOL bShow, UINT nStatus) {
  CDialog::OnShowWindow(bShow, nStatus);
  if (m_rcPlacement.IsRectNull()) return;

  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  if (!GetWindowPlacement(&wp)) return;
  CRect r(wp.rcNormalPosition);
  // A rectangle without width still has a centre: 100,200,100,300 gives 100,250.
  const CPoint target = m_rcPlacement.CenterPoint();
  const CPoint centre = r.CenterPoint();
  r.OffsetRect(target.x - centre.x, target.y - centre.y);
  MoveWindow(&r, TRUE);
}
