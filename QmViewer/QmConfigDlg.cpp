/*
 * Fits a modeless property sheet to the monitor in use and takes it apart when its window ends.
 * OnInitDialog places the window, OnDestroy frees the pages, and PostNcDestroy, the window's last
 * step, deletes the sheet. The sheet and its pages must therefore come from new.
 */
#include "QmConfigDlg.h"

#include "GLGlobal.h"
#include "GLMonitor.h"
#include "TbControl.h"
#include "framework/WinApp.h"

CQmConfigDlg::CQmConfigDlg(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(nIDCaption, pParentWnd, iSelectPage), m_pParentWnd(pParentWnd) {}

CRect CQmConfigDlg::FitToMonitor(const CRect& rectClient, const CRect& rectMonitor) {
  if (rectClient.Width() <= rectMonitor.Width()) return rectClient;
  // A client area 2000 by 500 on a monitor spanning 0 to 1000 gives sides of 20 and ends of 50:
  // left 20, right 980, height 400.
  const int nSide = rectMonitor.Width() * 2 / 100;
  const int nEnd = rectClient.Height() * 10 / 100;
  return CRect(rectMonitor.left + nSide, rectClient.top + nEnd, rectMonitor.right - nSide, rectClient.bottom - nEnd);
}

CRect CQmConfigDlg::PlacementMonitor() {
  POINT point{};
  ::GetCursorPos(&point);
  CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(CPoint(point));
  CWnd* pMain = AfxGetMainWnd();
  if (!pMonitor && pMain && pMain->m_hWnd) pMonitor = CGLGlobal::Get()->GetMonitor(pMain);
  if (pMonitor) return pMonitor->GetRect();
  CRect rectDesktop;
  ::GetWindowRect(::GetDesktopWindow(), &rectDesktop);
  return rectDesktop;
}

BOOL CQmConfigDlg::OnInitDialog() {
  const BOOL bResult = CPropertySheet::OnInitDialog();
  CRect rectClient;
  GetClientRect(&rectClient);
  const CRect rectWindow = FitToMonitor(rectClient, PlacementMonitor());
  MoveWindow(&rectWindow, TRUE);
  if (CPropertyPage* pFirst = GetPage(0)) pFirst->OnReset();
  return bResult;
}

void CQmConfigDlg::OnDestroy() {
  while (GetPageCount() > 0) {
    // The pointer is fetched before the page is removed, as its index is gone afterwards.
    CPropertyPage* pPage = GetPage(GetPageCount() - 1);
    RemovePage(GetPageCount() - 1);
    delete pPage;
  }
  CTbControl::m_bRunningCustomizationPageFlag = 0;
  CPropertySheet::OnDestroy();
}

void CQmConfigDlg::PostNcDestroy() {
  CPropertySheet::PostNcDestroy();
  delete this;
}
