// The report tool: its creation (its library registers its class for the
// time of the creation only) and release, the report commands of the main
// window and the placement of the report window on the monitor under the
// mouse pointer. A COM error of a command is logged and drops the tool.
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmViewerApp.h"
#include "ReportToolCalls.h"
#include "ReportToolEvents.h"

#include "ErHandler.h"
#include "com/Com.h"
#include "com/ComSupport.h"
#include "framework/WinApp.h"
#include "kernel/Module.h"
#include "IQorReportTool.h"

namespace {

// The tool is created at most once in the life of the process.
BOOL g_bReportToolPending = TRUE;

// The tool's object, created by class id and put into the running state.
HRESULT CreateReportTool(IQorReportTool** ppTool) {
  CLSID clsid{};
  HRESULT hr = ::CLSIDFromProgID(kQorReportToolProgID, &clsid);
  if (FAILED(hr)) {
    CErHandler::PrintTextEx("MainFrm", __LINE__, "");
    CErHandler::PrintText("%s(%d): Failed to find CLSID in the registry for ReportTool ProgID \"%s\" : 0x%X",
                          "MainFrm", __LINE__, kQorReportToolProgID, unsigned(hr));
  }
  IUnknown* pUnknown = nullptr;
  hr = ::CoCreateInstance(clsid, nullptr, 0x17, IID_IUnknown, reinterpret_cast<void**>(&pUnknown));
  if (SUCCEEDED(hr)) {
    hr = ::OleRun(pUnknown);
    if (SUCCEEDED(hr)) hr = pUnknown->QueryInterface(IID_IQorReportTool, reinterpret_cast<void**>(ppTool));
    pUnknown->Release();
  }
  return hr;
}

// The library loaded for the time of a creation, its class registered while
// it lasts: the registration is removed and the library freed on every way
// out.
class CSelfRegistration {
 public:
  explicit CSelfRegistration(const char* pszLibrary) : m_hLibrary(::LoadLibrary(pszLibrary)) {
    // The registration functions answer an HRESULT, which is not used.
    if (m_hLibrary)
      if (FARPROC pfnRegister = ::GetProcAddress(m_hLibrary, "DllRegisterServer")) pfnRegister();
  }
  ~CSelfRegistration() {
    if (!m_hLibrary) return;
    if (FARPROC pfnUnregister = ::GetProcAddress(m_hLibrary, "DllUnregisterServer")) pfnUnregister();
    ::FreeLibrary(m_hLibrary);
  }
  CSelfRegistration(const CSelfRegistration&) = delete;
  CSelfRegistration& operator=(const CSelfRegistration&) = delete;

 private:
  HMODULE m_hLibrary;
};

}  // namespace

BOOL CMainFrame::StartReportTool() {
  if (!g_bReportToolPending) return m_spReportTool != nullptr;
  g_bReportToolPending = FALSE;
  if (m_spReportTool) return TRUE;
  // Ends on every way out of the creation.
  CWaitCursor wait;
  HRESULT hr = E_FAIL;
  IQorReportTool* pTool = nullptr;
  try {
    CSelfRegistration registration(kQorReportToolLibrary);
    hr = CreateReportTool(&pTool);
  } catch (const _com_error& error) {
    LogComError(__LINE__, error);
    hr = error.Error();
  }
  if (FAILED(hr) || !pTool) {
    CErHandler::PrintTextEx("MainFrm", __LINE__, "");
    CErHandler::PrintText("%s(%d): Failed to CreateInstance for ReportTool ProgID \"%s\" : 0x%X", "MainFrm", __LINE__,
                          kQorReportToolProgID, unsigned(hr));
    if (pTool) pTool->Release();
    ReleaseReportTool();
    return FALSE;
  }
  m_spReportTool = pTool;
  return TRUE;
}

BOOL CMainFrame::ReleaseReportTool() {
  if (IQorReportTool* pTool = m_spReportTool) {
    if (m_pReportToolEvents) m_pReportToolEvents->Unadvise();
    m_spReportTool = nullptr;
    pTool->Release();
  }
  return TRUE;
}

void CMainFrame::PlaceReportWindow() {
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  LONG nResult = 0;
  CheckComCall(m_spReportTool ? m_spReportTool->MoveWindow(1, 1, rect.left, rect.top, rect.Width(), rect.Height(),
                                                           &nResult)
                              : E_POINTER,
               m_spReportTool, IID_IQorReportTool);
}

void CMainFrame::OnEditReport() {
  try {
    const int nStudyId = GetCurrentStudyId();
    if (nStudyId == 0 || !StartReportTool()) return;
    PlaceReportWindow();
    LONG nResult = 0;
    CheckComCall(m_spReportTool ? m_spReportTool->EditReport(nStudyId, &nResult) : E_POINTER, m_spReportTool,
                 IID_IQorReportTool);
  } catch (const _com_error& error) {
    LogComError(__LINE__, error);
    ReleaseReportTool();
  }
}

void CMainFrame::OnFindReport() {
  try {
    if (!StartReportTool()) return;
    CModalServerCall modal;
    PlaceReportWindow();
    LONG nResult = 0;
    CheckComCall(m_spReportTool ? m_spReportTool->FindReport(&nResult) : E_POINTER, m_spReportTool,
                 IID_IQorReportTool);
  } catch (const _com_error& error) {
    LogComError(__LINE__, error);
    ReleaseReportTool();
  }
}

void CMainFrame::OnViewReport() {
  // The disc's own pages show the reports.
  if (IsDiscMode()) {
    ShowWindow(SW_MINIMIZE);
    return;
  }
  const int nStudyId = GetCurrentStudyId();
  if (nStudyId != 0) ShowReport(nStudyId);
}

LRESULT CMainFrame::OnShowReport(WPARAM wParam, LPARAM) { return ShowReport(int(wParam)); }

BOOL CMainFrame::ShowReport(int nStudyId) {
  try {
    if (nStudyId == 0 || !StartReportTool()) return FALSE;
    CModalServerCall modal;
    PlaceReportWindow();
    LONG nResult = 0;
    CheckComCall(m_spReportTool ? m_spReportTool->ViewReport(nStudyId, &nResult) : E_POINTER, m_spReportTool,
                 IID_IQorReportTool);
  } catch (const _com_error& error) {
    LogComError(__LINE__, error);
    ReleaseReportTool();
  }
  return TRUE;
}
