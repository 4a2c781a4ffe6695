// The main window's toolbars: built from the configuration at creation, the
// default buttons of an empty main bar, the patient-information control, and
// the commands that show or hide a bar and carry out the toolbar menu.
#include "MainFrm.h"
#include "MainTbBuilder.h"
#include "QmConfig.h"
#include "QmToolInfo.h"

#include "TbControl.h"
#include "ToolBarEx.h"
#include "ui/System.h"

#include <algorithm>

namespace {

// The buttons an empty main bar gets, in their order.
constexpr UINT kDefaultMainButtons[] = {57665, 32772, 32784, 7, 59, 32924, 32910};
// Commands the main bar never keeps: Livebox and Launch application.
constexpr UINT kRemovedMainButtons[] = {32785, 32917};

constexpr const char* kMainToolBarNode = "System`ToolBar";

// The one factory of the viewer's bars.
CMainTbBuilder& MainTbBuilder() {
  static CMainTbBuilder s_builder;
  return s_builder;
}

int VisibleBarCount() {
  int nVisible = 0;
  for (int i = 0; i < CTbControl::GetCount(); i++)
    if (CTbControl* pBar = CTbControl::GetItem(i); pBar && pBar->m_hWnd && pBar->IsVisible()) nVisible++;
  return nVisible;
}

void FillDefaultButtons(CTbControl* pBar) {
  pBar->SetButtons(nullptr, int(std::size(kDefaultMainButtons)));
  for (int i = 0; i < int(std::size(kDefaultMainButtons)); i++) pBar->AddButton(i, int(kDefaultMainButtons[i]), 0, nullptr);
}

}  // namespace

LRESULT CMainFrame::OnCreateToolBars(WPARAM, LPARAM) {
  if (!m_pTbBuilder) {
    m_pTbBuilder = &MainTbBuilder();
    CTbControl::SetToolBarBuilder(m_pTbBuilder);
  }
  CQmConfig* pConfig = CQmConfig::Get();
  CStringArray arrNodes;
  if (pConfig) pConfig->GetNodeList(kMainToolBarNode, nullptr, arrNodes);
  FrameEnableDocking(this, CBRS_ALIGN_ANY);
  if (pConfig) CTbControl::SetConfig(pConfig->GetConfigList(), pConfig->GetMonitorInfoA());
  else CTbControl::SetConfig(nullptr, nullptr);

  auto* pMainBar = static_cast<CMainTbControl*>(m_pTbBuilder->CreateToolBar());
  if (!CTbControl::CreateToolControl(pMainBar, this, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, -1)) {
    delete pMainBar;
    return 0;
  }
  CTbControl::LoadUsersButtons(this, arrNodes);
  if (pMainBar->GetCount() == 0) FillDefaultButtons(pMainBar);
  for (UINT nCommand : kRemovedMainButtons) pMainBar->RemoveButton(nCommand);
  if (VisibleBarCount() == 0) ShowControlBar(pMainBar, TRUE, FALSE);
  EmbedToolInfo(pMainBar);
  return 0;
}

void CMainFrame::EmbedToolInfo(CTbControl* pMainBar) {
  const int nWidth = std::min(750, ::GetSystemMetrics(SM_CXFULLSCREEN) / 2);
  CWnd* pControl = pMainBar->CtrlInsert(RUNTIME_CLASS(CQmToolInfo), CRect(0, 0, nWidth, 200), kToolInfoControlId, 0,
                                        WS_CHILD | WS_VISIBLE | WS_BORDER);
  auto* pToolInfo = dynamic_cast<CQmToolInfo*>(pControl);
  if (!pToolInfo) return;
  // A control made again (the bars are rebuilt) takes the place of the old one.
  delete m_pToolInfo;
  m_pToolInfo = pToolInfo;
  m_pToolInfo->SetBitmapIds(kToolInfoBitmap, kToolInfoHoverBitmap);
  m_pToolInfo->LoadBitmaps();
}

void CMainFrame::OnToolBarShow(UINT nID) {
  const int nVisible = VisibleBarCount();
  for (int i = 0; i < CTbControl::GetCount(); i++) {
    CTbControl* pBar = CTbControl::GetItem(i);
    if (!pBar || !pBar->m_hWnd || UINT(pBar->GetDlgCtrlID()) != nID) continue;
    const BOOL bShown = pBar->IsVisible();
    // The last visible bar stays.
    if (nVisible > 1 || !bShown) ShowControlBar(pBar, !bShown, FALSE);
    return;
  }
}

void CMainFrame::OnToolBarMenu(UINT nID) { CTbControl::ToolBarMenuFunctions(nID); }
