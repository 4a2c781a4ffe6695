// The engine's tool requests, answered by the current patient's desk.
#include "QmConfig.h"

#include "GTToolKit.h"
#include "MainFrm.h"
#include "QmDesk.h"
#include "QmToolDlg.h"

namespace {

// Looked up anew for each request, so no desk pointer outlives a change of patient. Null while
// there is no main frame.
CQmDesk* CurrentDesk() {
  CMainFrame* pMain = CMainFrame::Get();
  return pMain ? pMain->GetDesk(-1) : nullptr;
}

}  // namespace

int CQmConfig::CreateToolBar(CGLToolBar* pToolBar, CPoint point, UINT& nFlags) {
  if (!pToolBar) return 0;
  if (CQmDesk* pDesk = CurrentDesk()) pDesk->CreateToolBar(pToolBar, point, nFlags);
  // The result is 1 even without a desk; 0 means only that no toolbar was given.
  return 1;
}

int CQmConfig::CreateToolMenu(CGLToolBar* pToolBar, CPoint point, UINT& nFlags) {
  if (!pToolBar) return 0;
  if (CQmDesk* pDesk = CurrentDesk()) pDesk->CreateToolMenu(pToolBar, point, nFlags);
  return 1;
}

int CQmConfig::InvokeToolKit(int nCommand, CGLToken* pToken, CGLIcon* pIcon) {
  CQmDesk* pDesk = CurrentDesk();
  return pDesk ? pDesk->InvokeToolKit(nCommand, pToken, pIcon) : 0;
}

CGLToolKit* CQmConfig::GetToolKit(CGLRegion* pRegion, int nCommand) {
  CQmDesk* pDesk = CurrentDesk();
  // Without a desk or a region there is no search, and the caller gets null.
  CQmToolDlg* pWnd = pDesk && pRegion ? pDesk->FindToolWindow(pRegion, nCommand) : nullptr;
  return pWnd ? pWnd->GetToolKit() : nullptr;
}
