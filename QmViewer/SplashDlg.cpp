/*
 * Loads the splash picture as the dialog starts, sizes the window to it and stretches it over the
 * client area at each paint.
 */
#include "SplashDlg.h"

#include "desktop/Desktop.h"
#include "framework/DC.h"
#include "ui/System.h"

BEGIN_MESSAGE_MAP(CSplashDlg, CDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CSplashDlg::CSplashDlg(CWnd* pParent) : CDialog(IDD_SPLASH, pParent) {}

// A screen of 1920 by 1080 gives the point (96, 216).
CPoint CSplashDlg::Placement(const CSize& screen) { return CPoint(screen.cx * 5 / 100, screen.cy * 20 / 100); }

BOOL CSplashDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Launchers look for the viewer's window among the program's windows: the
  // splash is not one of them.
  qor::desktop::KeepFromOtherProcesses(m_hWnd);
  // Without the picture the window keeps its template size, and OnPaint draws nothing.
  if (!m_bitmap.LoadBitmap(IDB_SPLASH)) return FALSE;
  BITMAP info{};
  m_bitmap.GetBitmap(&info);
  const CPoint place = Placement(CSize(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN)));
  SetWindowPos(nullptr, place.x, place.y, info.bmWidth, info.bmHeight, SWP_NOACTIVATE | SWP_NOZORDER);
  return TRUE;
}

void CSplashDlg::OnPaint() {
  // Constructed before the early returns, because it validates the update region; otherwise
  // WM_PAINT would keep coming.
  CPaintDC dc(this);
  if (!m_bitmap.GetSafeHandle()) return;
  BITMAP info{};
  m_bitmap.GetBitmap(&info);
  CDC memory;
  if (!memory.CreateCompatibleDC(&dc)) return;
  CBitmap* pOld = memory.SelectObject(&m_bitmap);
  CRect client;
  GetClientRect(&client);
  dc.StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  // The picture must leave the memory DC before that is destroyed, so the next paint can select it
  // again.
  memory.SelectObject(pOld);
}
