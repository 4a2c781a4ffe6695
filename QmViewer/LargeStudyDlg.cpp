/*
 * Places and words the two memory warnings. Each dialog's OnSize runs the base handler and then
 * CenterOnCursorMonitor, so a change of size also recentres and shows it. CLargeStudyDlg puts its
 * size text into the warning in OnInitDialog, when the text control exists.
 */
#include "LargeStudyDlg.h"

#include "QmConfig.h"

#include "framework/WinApp.h"

BEGIN_MESSAGE_MAP(CLowResourcesDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CLargeStudyDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

void CenterOnCursorMonitor(CWnd* pDialog, int cx, int cy) {
  if (!pDialog || !pDialog->m_hWnd) return;
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  if (rect.IsRectEmpty())
    if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->m_hWnd) pMain->GetWindowRect(&rect);
  int x = 0, y = 0;
  if (!rect.IsRectEmpty()) {
    // A 400 wide dialog on a monitor from 0 to 1920 gets x = 960 - 200 = 760.
    x = (rect.left + rect.right) / 2 - cx / 2;
    y = (rect.top + rect.bottom) / 2 - cy / 2;
  }
  // SWP_NOSIZE leaves the size alone, so this call from within OnSize does not bring on another
  // size message.
  pDialog->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

CLowResourcesDlg::CLowResourcesDlg(CWnd* pParent) : CDialog(IDD_LOW_RESOURCES, pParent) {}

void CLowResourcesDlg::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  CenterOnCursorMonitor(this, cx, cy);
}

CLargeStudyDlg::CLargeStudyDlg(CWnd* pParent, CString strSizeText)
    : CDialog(IDD_LARGE_STUDY, pParent), m_strSizeText(std::move(strSizeText)) {}

BOOL CLargeStudyDlg::OnInitDialog() {
  const BOOL bResult = CDialog::OnInitDialog();
  CString strSize;
  // An empty size text leaves out the brackets too.
  if (!m_strSizeText.IsEmpty()) strSize.Format("(%s) ", m_strSizeText.GetString());
  CString strText;
  strText.Format(
      "The selected study is larger %s than the remaining system resources and it may not be possible to display  "
      "all of its images.",
      strSize.GetString());
  SetDlgItemText(IDC_LARGE_STUDY_TEXT, strText);
  return bResult;
}

void CLargeStudyDlg::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  CenterOnCursorMonitor(this, cx, cy);
}
