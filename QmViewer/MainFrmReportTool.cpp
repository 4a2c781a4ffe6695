// The report tool's creation and release: the tool's library registers its
// class for the time of the creation only.
#include "MainFrm.h"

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

}  // namespace

BOOL CMainFrame::StartReportTool() {
  if (!g_bReportToolPending) return m_spReportTool != nullptr;
  g_bReportToolPending = FALSE;
  if (m_spReportTool) return TRUE;
  CWaitCursor wait;
  HRESULT hr = E_FAIL;
  IQorReportTool* pTool = nullptr;
  try {
    if (HMODULE hLibrary = ::LoadLibrary(kQorReportToolLibrary)) {
      // The registration functions answer an HRESULT, which is not used.
      if (FARPROC pfnRegister = ::GetProcAddress(hLibrary, "DllRegisterServer")) pfnRegister();
      hr = CreateReportTool(&pTool);
      if (FARPROC pfnUnregister = ::GetProcAddress(hLibrary, "DllUnregisterServer")) pfnUnregister();
      ::FreeLibrary(hLibrary);
    } else {
      hr = CreateReportTool(&pTool);
    }
  } catch (const _com_error& error) {
    CErHandler::PrintTextEx("MainFrm", __LINE__, "");
    CErHandler::PrintText("%s(%d): COM Execption caught: %s, hr = %#x", "MainFrm", __LINE__, error.ErrorMessage(),
                          unsigned(error.Error()));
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
    m_spReportTool = nullptr;
    pTool->Release();
  }
  return TRUE;
}
