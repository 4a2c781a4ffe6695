/*
 * Sets up a desk that works without a frame, for the pages of the print customisation window. The
 * constructor makes the two tool windows; the context bar then offers their codes beside the
 * select tool, and each bar button's menu is filled by the tool window found for it, using the
 * series of the current page.
 */
#include "QmPrintLayout.h"

#include "GLIcon.h"
#include "GLSeries.h"
#include "GLToolBar.h"
#include "PrintPagePanel.h"
#include "QmLevelDlg.h"
#include "QmPrintCustomDlg.h"
#include "QmPrintPatient.h"
#include "QmZoomDlg.h"

namespace {

constexpr int kContextBarStyle = 3200;

// The high word of a code names the tool and the low word a function in it, so 0x90003 falls under
// tool 0x90000.
bool InRange(unsigned nCode, int nTool) { return (nCode & 0xFFFF0000u) == unsigned(nTool); }

}  // namespace

// m_pCustomDlg must be set before the tool windows are made, since they take it as their owner.
CQmPrintLayout::CQmPrintLayout(CQmPrintPatient* pPatient, CQmPrintCustomDlg* pCustomDlg)
    : CQmDesk(nullptr, false), m_pCustomDlg(pCustomDlg), m_pPrintPatient(pPatient) {
  SetText("PrintLayout");
  CreateToolWindow(GL_CMD_LEVEL);
  CreateToolWindow(GL_CMD_ZOOM);
}

void CQmPrintLayout::CreateTabControls() {}

void CQmPrintLayout::CreateToolBar(CGLToolBar* pBar, CPoint, unsigned&) {
  if (!pBar) return;
  for (int nCode : {GL_CMD_SELECT, GL_CMD_LEVEL, GL_CMD_ZOOM}) pBar->AddItem(nCode, 1, kContextBarStyle);
}

void CQmPrintLayout::CreateToolMenu(CGLToolBar* pBar, CPoint point, unsigned&) {
  CPrintPagePanel* pPage = m_pCustomDlg ? m_pCustomDlg->GetCurrentPage() : nullptr;
  CGLSeries* pSeries = pPage ? pPage->GetSeries(-1) : nullptr;
  // Without a current page or a series on it the menus stay as they are.
  if (!pBar || !pSeries) return;
  for (int i = 0; i < pBar->GetButtonCount(); ++i) {
    CGLIcon* pButton = pBar->GetButton(i);
    if (!pButton || !pButton->GetSafeHwnd()) continue;
    if (CQmToolDlg* pWnd = FindToolWindow(point.x, point.y, pButton->GetDlgCtrlID()))
      pWnd->CreateToolMenu(pBar, pButton, pSeries);
  }
}

void CQmPrintLayout::CreateToolWindow(unsigned nCode) {
  CQmToolDlg* pWnd = nullptr;
  if (InRange(nCode, GL_CMD_ZOOM)) {
    auto* pZoom = new CQmZoomDlg(m_pCustomDlg);
    pZoom->m_bApplyAll = FALSE;
    pWnd = pZoom;
  } else if (InRange(nCode, GL_CMD_LEVEL)) {
    auto* pLevel = new CQmLevelDlg(m_pCustomDlg);
    pLevel->m_bApplyAll = FALSE;
    pWnd = pLevel;
  }
  if (pWnd) AdoptToolWindow(pWnd);
}

int CQmPrintLayout::InvokeToolKit(int nCode, CGLToken* pToken, CGLIcon* pIcon) {
  // The desk's own handling; this desk has no frame, so no 3D or
  // nuclear-medicine tool is started.
  return CQmDesk::InvokeToolKit(nCode, pToken, pIcon);
}
