/*
 * Keeps a single COM reference for the whole program and makes it on demand. ViewStudyReport goes
 * through CreateReportTool, which returns at once when the reference is held and otherwise loads,
 * registers, creates, unregisters and unloads in that order. Failures come back as 0 or false.
 */
#include "ReportToolClient.h"

#include "base/FrameworkException.h"
#include "framework/WinApp.h"
#include "kernel/Module.h"

#include <exception>

namespace qor::inbox {
namespace {

// An owned reference: CreateObject sets it, ReleaseReportTool gives it up.
IQorReportTool* g_pReportTool = nullptr;

using RegisterFunction = HRESULT (*)();

void CallExport(HMODULE hLibrary, const char* pszName) {
  // A library that did not load or lacks the export is passed over, and creation is still tried;
  // it can succeed if the class is registered already.
  if (!hLibrary) return;
  if (auto function = reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(GetProcAddress(hLibrary, pszName))))
    function();
}

// Creates the object and keeps its report interface; false on any failure.
bool CreateObject() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(kQorReportToolProgID, &clsid))) return false;
  ReleaseReportTool();
  IUnknown* pUnknown = nullptr;
  const DWORD dwContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
  if (FAILED(CoCreateInstance(clsid, nullptr, dwContext, IID_IUnknown, reinterpret_cast<void**>(&pUnknown))) ||
      !pUnknown)
    return false;
  bool bHeld = false;
  if (SUCCEEDED(OleRun(pUnknown))) {
    void* pInterface = nullptr;
    if (SUCCEEDED(pUnknown->QueryInterface(IID_IQorReportTool, &pInterface)) && pInterface) {
      g_pReportTool = static_cast<IQorReportTool*>(pInterface);
      bHeld = true;
    }
  }
  // QueryInterface added a reference of its own, so this one is dropped on success and failure
  // alike.
  pUnknown->Release();
  return bHeld;
}

}  // namespace

IQorReportTool* ReportTool() { return g_pReportTool; }

void ReleaseReportTool() {
  if (!g_pReportTool) return;
  IQorReportTool* pTool = g_pReportTool;
  // Cleared before Release, so code that runs during the release finds no tool and can't release
  // it twice.
  g_pReportTool = nullptr;
  pTool->Release();
}

int CreateReportTool() {
  if (g_pReportTool) return 1;
  CWaitCursor wait;
  bool bHeld = false;
  try {
    // Registered for the time of the creation only; COM keeps its own load
    // of the library while the object lives.
    HMODULE hLibrary = LoadLibrary(kQorReportToolLibrary);
    CallExport(hLibrary, "DllRegisterServer");
    bHeld = CreateObject();
    CallExport(hLibrary, "DllUnregisterServer");
    if (hLibrary) FreeLibrary(hLibrary);
  } catch (const std::exception&) {
    bHeld = false;
  } catch (CException* pError) {
    pError->Delete();
    bHeld = false;
  }
  // An exception after a successful creation leaves the pointer set but bHeld false; releasing
  // makes the two agree.
  if (!bHeld) ReleaseReportTool();
  return bHeld ? 1 : 0;
}

bool ViewStudyReport(int nStudyID) {
  if (!CreateReportTool()) return false;
  LONG lResult = 0;
  return SUCCEEDED(g_pReportTool->ViewReport(nStudyID, &lResult));
}

}  // namespace qor::inbox
