// Commands of the main window that act on the whole viewer: the
// configuration sheet with the toolbar page and the text overlay.
#include "MainFrm.h"
#include "QmConfigDlg.h"
#include "QmDesk.h"
#include "QmViewerResources.h"

#include "FxConfig.h"
#include "FxFrame.h"
#include "GLConfig.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "MainTbBuilder.h"
#include "TbCustomizeToolBars.h"
#include "TbControl.h"

void CMainFrame::OnConfiguration() {
  // The sheet deletes itself and its page when it is closed.
  auto* pSheet = new CQmConfigDlg(IDS_CONFIG_SHEET, this, 0);
  pSheet->AddPage(CTbControl::CreateCustomizationPage(kMainToolBarBitmap, kMainToolBarId, this));
  if (!pSheet->Create(this)) delete pSheet;
}

void CMainFrame::OnToggleOverlay() {
  CFxConfig* pConfig = CFxConfig::Get();
  pConfig->SetOverlayMode(!pConfig->GetOverlayMode());
  CGLConfig& engine = CGLConfig::Get();
  engine.EnableAnnotation(!engine.IsAnnotationEnabled());
  for (int nPatient = 0; nPatient < m_patients.GetSize(); nPatient++) {
    CQmDesk* pDesk = GetDesk(nPatient);
    if (!pDesk) continue;
    for (int nFrame = 0; nFrame < pDesk->GetFrameCount(); nFrame++) {
      CFxFrame* pFrame = pDesk->GetFrame(nFrame);
      if (!pFrame) continue;
      for (int nPanel = 0; nPanel < pFrame->GetPanelCount(); nPanel++) {
        CGLPanel* pPanel = pFrame->GetPanel(nPanel);
        if (CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr) pSeries->Refresh(nullptr, 0x200, -1, CRect());
      }
    }
  }
}
