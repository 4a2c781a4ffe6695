// The loader's notices while a study loads: the study put on its patient's
// desk, series arriving and completing, the end of the load, and the count
// of loads requested and not yet ended.
#include "MainFrm.h"

#include "framework/WinApp.h"

void CMainFrame::RaisePendingOpens() {
  if (m_nPendingOpens == 0xFFFF) return;
  // One wait-cursor level from the first pending load to the last one's end.
  if (m_nPendingOpens++ == 0)
    if (CWinApp* pApp = AfxGetApp()) pApp->BeginWaitCursor();
}

void CMainFrame::LowerPendingOpens() {
  // A notice of a load that was never counted leaves the count at 0.
  if (m_nPendingOpens == 0) return;
  if (--m_nPendingOpens == 0)
    if (CWinApp* pApp = AfxGetApp()) pApp->EndWaitCursor();
}
