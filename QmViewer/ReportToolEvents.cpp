/*
 * Receives the report tool's events by dispatch id and acts on one of them: a closed report can
 * close its study in the viewer. ReportClosed finds the study by its id among the main frame's
 * patients, then the desk's first frame showing it, and hands both to the frame's CloseStudy. The
 * connection is described by m_pUnkSrc and m_dwCookie, which Unadvise clears together.
 */
#include "ReportToolEvents.h"

#include "IQorReportTool.h"
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"

#include "FxFrame.h"
#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "framework/OleDispatch.h"

IMPLEMENT_DYNCREATE(CReportToolEvents, CCmdTarget)

BEGIN_DISPATCH_MAP(CReportToolEvents, CCmdTarget)
DISP_FUNCTION_ID(CReportToolEvents, "ReportClosed", 1, ReportClosed, VT_EMPTY, VTS_I4)
DISP_FUNCTION_ID(CReportToolEvents, "ViewImages", 2, ViewImages, VT_EMPTY, VTS_I4)
DISP_FUNCTION_ID(CReportToolEvents, "KeyPressed", 3, KeyPressed, VT_EMPTY, VTS_I4)
DISP_FUNCTION_ID(CReportToolEvents, "WindowClosed", 4, WindowClosed, VT_EMPTY, VTS_I4)
DISP_FUNCTION_ID(CReportToolEvents, "WindowMoved", 5, WindowMoved, VT_EMPTY, VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CReportToolEvents, CCmdTarget)
INTERFACE_PART(CReportToolEvents, DIID_IQorReportToolEvents, Dispatch)
END_INTERFACE_MAP()

namespace {

// The open study whose information has the private id, or null.
CFxStudy* FindOpenStudy(CMainFrame* pFrame, long nStudyId) {
  // Null patients, studies and infos are skipped; the first match in patient order wins.
  for (int i = 0; i < pFrame->m_patients.GetSize(); i++) {
    CFxPatient* pPatient = pFrame->m_patients.GetAt(i);
    for (int k = 0; pPatient && k < pPatient->GetStudyCount(); k++) {
      CFxStudy* pStudy = pPatient->GetStudy(k);
      CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
      if (pInfo && pInfo->GetFormalID() == nStudyId) return pStudy;
    }
  }
  return nullptr;
}

// The desk's first frame that shows the study, or null.
CFxFrame* FirstFrameOf(CQmDesk* pDesk, CFxStudy* pStudy) {
  for (int i = 0; pDesk && i < pDesk->GetFrameCount(); i++)
    if (CFxFrame* pFrame = pDesk->GetFrame(i); pFrame && pFrame->GetStudy() == pStudy) return pFrame;
  return nullptr;
}

}  // namespace

// Without this GetIDispatch, which Unadvise relies on, has no dispatch interface to return.
CReportToolEvents::CReportToolEvents() { EnableAutomation(); }

CReportToolEvents::~CReportToolEvents() { Unadvise(); }

BOOL CReportToolEvents::Unadvise() {
  if (!m_pUnkSrc) return TRUE;
  // FALSE in both places means no reference is added or dropped for the sink. If the source
  // refuses, pointer and cookie stay, so the call can be repeated.
  if (!AfxConnectionUnadvise(m_pUnkSrc, DIID_IQorReportToolEvents, GetIDispatch(FALSE), FALSE, m_dwCookie))
    return FALSE;
  m_pUnkSrc->Release();
  m_pUnkSrc = nullptr;
  m_dwCookie = 0;
  return TRUE;
}

void CReportToolEvents::ReportClosed(long nStudyId) {
  CMainFrame* pFrame = CMainFrame::Get();
  if (!pFrame) return;
  // Reset before the setting is read, so it happens whether or not the study is to be closed.
  pFrame->m_nHasReportStudyId = 0;
  auto* pConfig = dynamic_cast<CQmConfig*>(CFxConfig::Get());
  if (!pConfig) pConfig = CQmConfig::Get();
  if (!pConfig || pConfig->GetReportCloseNotify() == 0) return;
  CFxStudy* pStudy = FindOpenStudy(pFrame, nStudyId);
  if (!pStudy) return;
  CQmDesk* pDesk = pFrame->GetDesk(-1);
  // FirstFrameOf gives null for a missing desk or a study shown in no frame; the close request is
  // made all the same.
  pFrame->CloseStudy(FirstFrameOf(pDesk, pStudy), pDesk, pStudy, TRUE, FALSE);
}
