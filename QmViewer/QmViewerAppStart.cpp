// The viewer's start and exit around the message loop.
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmViewerApp.h"
#include "SplashDlg.h"

#include "GLGlobal.h"
#include "framework/OleDispatch.h"
#include "framework/OleObjectFactory.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

int g_nDiscMode = 2;

namespace {

// The text after the first "-" or "/" of the text, or null.
const char* NextSwitch(const char* pszText) {
  const char* pszMark = std::strpbrk(pszText, "-/");
  return pszMark ? pszMark + 1 : nullptr;
}

// The log line of a start step: a header for the source, then the text.
void LogStep(int nLine, const char* pszText) {
  CErHandler::PrintTextEx("QmViewer", nLine, "");
  CErHandler::PrintText("%s", pszText);
}

}  // namespace

void ParseViewerSwitches(const char* pszCommandLine) {
  if (!pszCommandLine) return;
  for (const char* pszToken = NextSwitch(pszCommandLine); pszToken; pszToken = NextSwitch(pszToken)) {
    if (strcasecmp(pszToken, "Tarsel") == 0) {
      g_nDiscMode = 1;
      return;
    }
  }
}

BOOL CQmViewerApp::InitInstance() {
  if (CheckSingleInstance()) return FALSE;
  ParseViewerSwitches(m_lpCmdLine);
  SetupEnvironment();
  CString strLog;
  GetLogFileName(strLog);
  KeepPreviousLog(strLog);
  m_pErHandler = std::make_unique<CErHandler>("Vondra ZU", strLog.GetBuffer());
  m_pErHandlerPerf = std::make_unique<CErHandlerPerf>("Vondra ZU", strLog);
  LogEnvironmentNotes();
  m_nComStarted = StartComServer();
  CWaitCursor wait;
  // Shown until this start returns.
  CSplashDlg splash;
  splash.Create(IDD_SPLASH);
  LogStep(__LINE__, "Start application");
  AfxEnableControlContainer();
  if (COleMessageFilter* pFilter = AfxOleGetMessageFilter()) pFilter->SetMessagePendingDelay(20000);
  CQmConfig* pConfig = CQmConfig::Get();
  CGLConfig::Set(pConfig);
  // The print and send windows reach the servers through the application.
  SetPrintToolSource([this] { return &GetPrintTool(); });
  SetSendToolSource([this] { return &GetSendTool(); });
  LogStep(__LINE__, "Init loader objects");
  pConfig->AttachLoader(pConfig->GetLoaderName(), pConfig->GetLoaderEntry());
  LogStep(__LINE__, "Init global objects");
  CGLGlobal::Get()->Init();
  LogStep(__LINE__, "Load default config");
  pConfig->Load("");
  LogStep(__LINE__, "Init config objects");
  pConfig->Init();
  LogStep(__LINE__, "Init user objects and login");
  pConfig->Login(nullptr);
  LogStep(__LINE__, "Load user config");
  pConfig->Load("");
  LogStep(__LINE__, "Start kernel process");
  CGLGlobal::Get()->Start();
  m_popupHook.Hook(WH_CALLWNDPROC);
  CErHandler::GetStream().SetMaxSize(16);
  LogStep(__LINE__, "Create main app window");
  auto* pFrame = new CMainFrame;
  m_pMainWnd = pFrame;
  pFrame->Create();
  if (!::IsWindow(pFrame->m_hWnd)) return FALSE;
  CGLGlobal::ms_pApp = this;
  std::srand(unsigned(std::time(nullptr)));
  return TRUE;
}

BOOL CQmViewerApp::PreTranslateMessage(MSG* pMsg) { return CWinApp::PreTranslateMessage(pMsg); }

BOOL CQmViewerApp::OnIdle(LONG lCount) {
  CErHandler::Idle();
  return CWinApp::OnIdle(lCount);
}

int CQmViewerApp::ExitInstance() {
  CWaitCursor wait;
  LogStep(__LINE__, "Exiting Application");
  CGLGlobal::Get()->Close();
  // The loaders are gone: texts they posted to the main window after its
  // last turn are still queued, each with a copy only its handler frees.
  CGLGlobal::FreeUndeliveredStatusTexts();
  CGLConfig::Get().Close();
  delete m_pMainWnd;
  m_pMainWnd = nullptr;
  SetPrintToolSource(nullptr);
  SetSendToolSource(nullptr);
  ReleasePrintTool();
  ReleaseSendTool();
  m_pErHandler.reset();
  m_pErHandlerPerf.reset();
  StopComServer();
  // The thread's message queue, which holds the hook, is gone by the time
  // the static application object is destroyed.
  m_popupHook.Unhook();
  return CWinApp::ExitInstance();
}

void CQmViewerApp::WinHelp(DWORD_PTR, UINT) {}
