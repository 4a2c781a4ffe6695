// The enabled state of the main window's commands, asked for every toolbar
// button at idle time (CN_UPDATE_COMMAND_UI): one rule per command; the tool
// buttons and view commands ask the current desk. The report tool's
// HasReport answer is kept per study id.
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "SeriesTabCtrl.h"

#include "ErHandler.h"
#include "FxFrame.h"
#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "TbControl.h"
#include "com/ComSupport.h"
#include "framework/OleDispatch.h"
#include "IQorReportTool.h"

namespace {

// Command ids with a rule of their own.
enum : UINT {
  kMeasure = 5,
  kLinking = 14,
  kCloseFolder = 58,
  kClosePatient = 59,
  kReorderImages = 64,
  kConfiguration = 32772,
  kDisplayProtocol = 32777,
  kSendImages = 32789,
  kStudyList = 32899,
  kPatientList = 32900,
  kToggleOverlay = 32906,
  kEditReport = 32909,
  kViewReport = 32910,
  kFindReport = 32911,
  kFlagImage = 32912,
  kLaunchApplication = 32917,
  kSwitchThumbnails = 32919,
  kSetDiagnosis = 32922,
};

// A report-tool call's failing result raises a COM error.
void Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// While the report tool may pump messages: the modeless windows disabled and
// the message filter's not-responding dialog off. Both come back on every
// way out, also when the call raises.
class CModalCall {
 public:
  CModalCall() : m_pApp(AfxGetApp()), m_pFilter(AfxOleGetMessageFilter()) {
    if (m_pFilter) m_pFilter->EnableNotRespondingDialog(FALSE);
    if (m_pApp) m_pApp->EnableModeless(FALSE);
  }
  ~CModalCall() {
    if (m_pApp) m_pApp->EnableModeless(TRUE);
    if (m_pFilter) m_pFilter->EnableNotRespondingDialog(TRUE);
  }
  CModalCall(const CModalCall&) = delete;
  CModalCall& operator=(const CModalCall&) = delete;

 private:
  CWinApp* m_pApp;
  COleMessageFilter* m_pFilter;
};

BOOL IsShownFrame(CFxFrame* pFrame) { return pFrame && pFrame->m_hWnd && ::IsWindow(pFrame->m_hWnd); }

// The study of the desk's active frame when it is neither loading nor
// arranging; null otherwise.
CFxStudy* IdleActiveStudy(CQmDesk* pDesk) {
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (!IsShownFrame(pFrame)) return nullptr;
  CFxStudy* pStudy = pFrame->GetStudy();
  if (!pStudy || (pStudy->GetState() & (CFxStudy::STATE_LOADING | CFxStudy::STATE_SORTING))) return nullptr;
  return pStudy;
}

BOOL HasSelectedImage(CFxFrame* pFrame) {
  for (int i = 0; i < pFrame->GetPanelCount(); i++) {
    CGLPanel* pPanel = pFrame->GetPanel(i);
    CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    if (!pImages) continue;
    for (int k = 0; k < pImages->GetSize(); k++) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(k));
      if (pImage && (pImage->GetFrameMode() & 0x6000)) return TRUE;
    }
  }
  return FALSE;
}

BOOL HasStudy(CFxPatient* pPatient) { return pPatient && pPatient->GetStudyCount() > 0; }

// The first study of the patient's list that is there.
CFxStudy* FirstStudy(CFxPatient* pPatient) {
  CFxStudyArray* pStudies = pPatient ? pPatient->GetStudies() : nullptr;
  if (!pStudies) return nullptr;
  for (int i = 0; i < pStudies->GetSize(); i++)
    if (CFxStudy* pStudy = pStudies->GetAt(i)) return pStudy;
  return nullptr;
}

// The screen rectangle of the bar that asks; empty for a menu item.
CRect AskingBarRect(CCmdUI* pCmdUI) {
  CRect rect;
  if (pCmdUI->m_pOther && pCmdUI->m_pOther->m_hWnd) pCmdUI->m_pOther->GetWindowRect(&rect);
  return rect;
}

// The last answer of HasReport, kept across the frames of the process.
int g_bLastHasReport = 0;

}  // namespace

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  if (nCode == int(CN_UPDATE_COMMAND_UI) && pExtra && !pHandlerInfo) {
    auto* pCmdUI = static_cast<CCmdUI*>(pExtra);
    try {
      BOOL bAnswer = TRUE;
      if (UpdateCommandState(pCmdUI, bAnswer)) return bAnswer;
    } catch (const _com_error& error) {
      CErHandler::PrintTextEx("MainFrm", __LINE__, "");
      CErHandler::PrintText("%s(%d): COM Execption caught: %s, hr = %#x", "MainFrm", __LINE__, error.ErrorMessage(),
                            unsigned(error.Error()));
      ReleaseReportTool();
      pCmdUI->Enable(FALSE);
      return TRUE;
    }
  }
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// TRUE when a rule answered (bAnswer is then OnCmdMsg's result).
BOOL CMainFrame::UpdateCommandState(CCmdUI* pCmdUI, BOOL& bAnswer) {
  const UINT nID = pCmdUI->m_nID;
  CFxPatient* pPatient = GetPatient(-1);
  CQmDesk* pDesk = GetDesk(-1);
  bAnswer = TRUE;
  switch (nID) {
    case kMeasure:
    case kStudyList:
    case kToggleOverlay:
      pCmdUI->Enable(m_patients.GetSize() > 0);
      return TRUE;
    case kLinking:
    case kConfiguration:
      // The customisation page owns the buttons' states while it runs.
      if (!CTbControl::m_bRunningCustomizationPageFlag) pCmdUI->Enable(TRUE);
      return TRUE;
    case kCloseFolder:
      pCmdUI->Enable(pDesk && pDesk->GetFrameForRect(AskingBarRect(pCmdUI)) != nullptr);
      return TRUE;
    case kClosePatient: {
      CFxStudy* pFirst = FirstStudy(pPatient);
      if (!pFirst) {
        pCmdUI->Enable(pDesk != nullptr);
        return TRUE;
      }
      if (!pDesk) {
        bAnswer = FALSE;
        return TRUE;
      }
      const CFxStudyInfo* pInfo = pFirst->GetInfo();
      pCmdUI->Enable(!pInfo || pInfo->m_nLoadState != CFxStudyInfo::LOAD_RETRIEVING);
      return TRUE;
    }
    case kReorderImages:
      pCmdUI->Enable(HasStudy(pPatient) && IdleActiveStudy(pDesk) != nullptr);
      return TRUE;
    case kDisplayProtocol:
      pCmdUI->Enable(HasStudy(pPatient) && IsDisplayProtocolFrame(pDesk));
      return TRUE;
    case kSendImages:
      pCmdUI->Enable(CQmConfig::Get() && CQmConfig::Get()->GetSendEnabled());
      return TRUE;
    case kPatientList:
      pCmdUI->Enable(m_patients.GetSize() > 1);
      return TRUE;
    case kEditReport:
    case kViewReport:
    case kFindReport:
      return UpdateReportCommand(pCmdUI);
    case kFlagImage: {
      const BOOL bIdle = HasStudy(pPatient) && IdleActiveStudy(pDesk) != nullptr;
      pCmdUI->Enable(bIdle && HasSelectedImage(pDesk->GetActiveFrame()));
      return TRUE;
    }
    case kLaunchApplication:
      pCmdUI->Enable(HasAllowedLaunchApp());
      return TRUE;
    case kSwitchThumbnails:
      pCmdUI->Enable(pPatient != nullptr);
      return TRUE;
    case kSetDiagnosis:
      pCmdUI->Enable(GetCurrentStudyId() != -1);
      return TRUE;
    default:
      break;
  }
  if (nID < 1 || nID > 99) return FALSE;
  // Tool buttons and view commands: the desk answers for the monitor of the
  // bar that asks; a menu item is never enabled here.
  const BOOL bFromBar = pCmdUI->m_pOther != nullptr;
  pCmdUI->Enable(bFromBar && pDesk && pDesk->GetCommandState(nID, AskingBarRect(pCmdUI)));
  return TRUE;
}

BOOL CMainFrame::IsDisplayProtocolFrame(CQmDesk* pDesk) {
  CFxFrame* pActive = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (!pActive) return FALSE;
  // The preview frame of a tab strip takes no protocol.
  if (CSeriesTabCtrlArray* pStrips = pDesk->GetTabControls())
    for (int i = 0; i < pStrips->GetSize(); i++) {
      CSeriesTabCtrl* pStrip = pStrips->GetAt(i);
      if (pStrip && pStrip->GetPreviewFrame() == pActive) return FALSE;
    }
  return TRUE;
}

BOOL CMainFrame::HasAllowedLaunchApp() {
  CQmConfig* pConfig = CQmConfig::Get();
  if (!pConfig) return FALSE;
  for (const CQmLaunchApp& app : pConfig->GetLaunchApps())
    if (IsRoleAllowed(app.arrAllowedRoles)) return TRUE;
  return FALSE;
}

BOOL CMainFrame::UpdateReportCommand(CCmdUI* pCmdUI) {
  const UINT nID = pCmdUI->m_nID;
  const int nStudyId = nID == kFindReport ? 0 : GetCurrentStudyId();
  if (nID != kFindReport && (nStudyId == -1 || nStudyId == 0)) {
    pCmdUI->Enable(FALSE);
    return TRUE;
  }
  // A tool that cannot be started leaves the commands enabled: chosen, they
  // write the failure to the log.
  IQorReportTool* pTool = StartReportTool() ? m_spReportTool : nullptr;
  BOOL bAllowed = TRUE;
  if (pTool) {
    Check(nID == kFindReport ? pTool->CanFind(&bAllowed)
                             : (nID == kEditReport ? pTool->CanEdit(&bAllowed) : pTool->CanView(&bAllowed)));
  }
  if (nID == kViewReport && bAllowed) bAllowed = AskHasReport(pTool, nStudyId);
  pCmdUI->Enable(bAllowed != 0);
  return TRUE;
}

BOOL CMainFrame::AskHasReport(IQorReportTool* pTool, int nStudyId) {
  if (nStudyId == m_nHasReportStudyId) return g_bLastHasReport;
  m_nHasReportStudyId = nStudyId;
  CModalCall call;
  if (pTool) {
    BOOL bHasReport = FALSE;
    Check(pTool->HasReport(nStudyId, &bHasReport));
    g_bLastHasReport = short(bHasReport);
  }
  return g_bLastHasReport;
}
