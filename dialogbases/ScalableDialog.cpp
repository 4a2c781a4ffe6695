/*
 * Runs or creates a dialog with its font enlarged only for scales above 1.0, and positions its
 * window when WM_SHOWWINDOW arrives. A scaled modal run lends the base a temporary template and
 * takes it back afterwards. DoModal and Create share m_fScale, while the placement reaches
 * OnShowWindow through m_rcPlacement.
 */
#include "ScalableDialog.h"

#include "DialogScaling.h"

#include "ui/System.h"

IMPLEMENT_DYNAMIC(CScalableDialog, CDialog)

BEGIN_MESSAGE_MAP(CScalableDialog, CDialog)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CScalableDialog::CScalableDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

int CScalableDialog::DoModal(float fScale, CRect rcPlacement) {
  m_rcPlacement = dialogbases::NormalizedRect(rcPlacement);
  // Returns before m_fScale is written, so a plain run keeps the scale that a later Create will
  // use.
  if (fScale <= 1.0f) return CDialog::DoModal();
  m_fScale = fScale;
  qor::framework::DialogTemplate scaled;
  if (!dialogbases::LoadScaledTemplate(m_lpszTemplateName, m_fScale, dialogbases::kFloorPoints, scaled)) return -1;
  return RunModalFrom(scaled);
}

int CScalableDialog::RunModalFrom(const qor::framework::DialogTemplate& dialogTemplate) {
  // The scaled copy stands in for the named template for this run only.
  const qor::framework::DialogTemplate* previousTemplate = m_lpDialogTemplate;
  LPCSTR previousName = m_lpszTemplateName;
  m_lpszTemplateName = nullptr;
  InitModalIndirect(dialogTemplate);
  const int result = CDialog::DoModal();
  // Both members go back because the scaled template dies with DoModal's frame, and the next plain
  // run needs the name.
  m_lpDialogTemplate = previousTemplate;
  m_lpszTemplateName = previousName;
  return result;
}

BOOL CScalableDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd) {
  if (m_fScale <= 1.0f) return CDialog::Create(lpszTemplateName, pParentWnd);
  if (reinterpret_cast<uintptr_t>(lpszTemplateName) < 0x10000 && !m_nIDHelp) m_nIDHelp = UINT(reinterpret_cast<uintptr_t>(lpszTemplateName));
  qor::framework::DialogTemplate scaled;
  if (!dialogbases::LoadScaledTemplate(lpszTemplateName, m_fScale, dialogbases::kFloorPoints, scaled)) return FALSE;
  return CreateIndirect(scaled, pParentWnd);
}

void CScalableDialog::OnShowWindow(BOOL bShow, UINT nStatus) {
  CDialog::OnShowWindow(bShow, nStatus);
  if (m_rcPlacement.IsRectNull()) return;

  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  if (!GetWindowPlacement(&wp)) return;
  CRect r(wp.rcNormalPosition);
  // No width or no height: 100,200,100,300 puts the top-left corner at 100,200.
  if (m_rcPlacement.IsRectEmpty()) {
    r.OffsetRect(m_rcPlacement.left - r.left, m_rcPlacement.top - r.top);
  } else {
    const CPoint target = m_rcPlacement.CenterPoint();
    const CPoint centre = r.CenterPoint();
    r.OffsetRect(target.x - centre.x, target.y - centre.y);
  }
  // On the primary screen, the size unchanged.
  if (r.left < 0) r.OffsetRect(-r.left, 0);
  if (r.top < 0) r.OffsetRect(0, -r.top);
  const int cxScreen = ::GetSystemMetrics(SM_CXSCREEN);
  const int cyScreen = ::GetSystemMetrics(SM_CYSCREEN);
  // On a screen 1920 wide, a right edge at 1950 moves the window 30 to the left.
  if (r.right > cxScreen) r.OffsetRect(cxScreen - r.right, 0);
  if (r.bottom > cyScreen) r.OffsetRect(0, cyScreen - r.bottom);
  MoveWindow(&r, TRUE);
}
