// The viewer's COM local server: started from InitInstance, removed again
// at exit, so that the class is registered exactly while a viewer runs.
#include "QmViewerApp.h"
#include "QorQmViewer.h"

#include "ErHandler.h"
#include "framework/OleDispatch.h"
#include "kernel/Debug.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>

namespace {

// A failed step: the text to the log and the debugger output.
void ReportComFailure(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 511 characters. It is logged through "%s", so a percent sign in it is not
// taken as a format.
void ReportComFailure(const char* pszFormat, ...) {
  char szText[512];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof(szText), pszFormat, args);
  va_end(args);
  CErHandler::PrintTextEx("QmViewer", __LINE__, "");
  CErHandler::PrintText("%s", szText);
  ::OutputDebugString(szText);
}

}  // namespace

// Since a token runs to the end of the line, "viewer -RegServer" matches, while "viewer -RegServer
// -x" gives the tokens "RegServer -x" and "x" and finds nothing. Separators inside the program
// path merely give further tokens to compare.
EViewerSwitch FindViewerSwitch(const char* pszCommandLine) {
  for (const char* pszToken = FindOneOf(pszCommandLine, "-/"); pszToken; pszToken = FindOneOf(pszToken, "-/")) {
    if (strcasecmp(pszToken, "UnregServer") == 0) return EViewerSwitch::UnregServer;
    if (strcasecmp(pszToken, "RegServer") == 0) return EViewerSwitch::RegServer;
    if (strcasecmp(pszToken, "Tarsel") == 0) return EViewerSwitch::Tarsel;
  }
  return EViewerSwitch::None;
}

// Prepares OLE, the ATL runtime and the module in that order, because registration works on the
// maps that module.Init receives. The switch is acted on after that, since RegServer and
// UnregServer need the module as well.
int CQmViewerApp::StartComServer() {
  m_nComStarted = 1;
  const char* pszLine = m_lpCmdLine ? m_lpCmdLine : ::GetCommandLine();
  const auto fail = [this] {
    m_nComStarted = 0;
    CoUninitialize();
    return 0;
  };
  if (!AfxOleInit()) {
    ReportComFailure("%s(%d): OLE Init failed !", __FILE__, __LINE__);
    return fail();
  }
  if (!InstallAtlRuntime("ATL.DLL")) {
    ReportComFailure("%s(%d): CAN NOT CONTINUE\r\nATL runtime not available !\r\n", __FILE__, __LINE__);
    return fail();
  }
  CQmViewerModule& module = QmViewerModule();
  module.Init(QmViewerObjectMap(), m_hInstance, QmViewerRegistry(), QmViewerTypeLib());
  module.m_dwThreadID = ::GetCurrentThreadId();

  const EViewerSwitch eSwitch = FindViewerSwitch(pszLine);
  if (eSwitch == EViewerSwitch::RegServer || eSwitch == EViewerSwitch::UnregServer) {
    if (eSwitch == EViewerSwitch::RegServer) module.RegisterServer(TRUE);
    else module.UnregisterServer(TRUE);
    // The 0 returned here is no failure: changing the registration was the whole task, and
    // StopComServer has nothing to undo.
    m_nComStarted = 0;
    module.Term();
    CoUninitialize();
    return 0;
  }
  if (eSwitch == EViewerSwitch::Tarsel) g_nDiscMode = 1;

  HRESULT hr = module.RegisterServer(TRUE);
  if (FAILED(hr)) {
    ReportComFailure("%s(%d): CAN NOT CONTINUE\r\nCComModule::RegisterServer(TRUE) returned HRESULT = 0x%08X\r\n",
                     __FILE__, __LINE__, unsigned(hr));
    return fail();
  }
  hr = module.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
  if (FAILED(hr)) {
    ReportComFailure(
        "%s(%d): CAN NOT CONTINUE\r\nCComModule::RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE) "
        "returned HRESULT = 0x%08X\r\n",
        __FILE__, __LINE__, unsigned(hr));
    // fail() does not touch the module, so whatever the failed call had already registered is
    // taken back here.
    module.RevokeClassObjects();
    return fail();
  }
  return m_nComStarted;
}

// Does nothing after a failed start, a registration-only run or an earlier stop, as m_nComStarted
// is 0 then. Term comes last because the two calls before it still use the module.
void CQmViewerApp::StopComServer() {
  if (!m_nComStarted) return;
  CQmViewerModule& module = QmViewerModule();
  module.UnregisterServer(TRUE);
  module.RevokeClassObjects();
  module.Term();
  m_nComStarted = 0;
}
