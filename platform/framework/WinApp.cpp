// The message loop with idle time, the application object and the wait cursor.
#include "framework/WinApp.h"
#include "framework/FrameworkState.h"

#include "kernel/Process.h"
#include "kernel/Thread.h"

#include <atomic>
#include <cstdlib>

using qor::framework::Thread;

namespace {
// Set by the CWinApp constructor, so the application object has to exist before AfxWinMain runs,
// which otherwise answers -1.
std::atomic<CWinApp*> g_app{nullptr};
}  // namespace

CWinApp* AfxGetApp() { return g_app.load(); }

// On a thread that neither Run nor AfxWinMain has marked, this falls back to the application; the
// answer is null only when there is no application object either.
CWinThread* AfxGetThread() {
  CWinThread* thread = Thread().thread;
  return thread ? thread : AfxGetApp();
}

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

CWinThread::CWinThread() : m_nThreadID(GetCurrentThreadId()) {}

CWinThread::~CWinThread() {
  if (Thread().thread == this) Thread().thread = nullptr;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return int(m_msgCur.wParam); }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  HWND stop = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  return CWnd::WalkPreTranslateTree(stop, pMsg);
}

BOOL CWinThread::PumpMessage() {
  // WM_QUIT makes GetMessage answer 0 but still fills m_msgCur, so ExitInstance can return its
  // wParam as the exit code.
  if (!::GetMessage(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessage(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
  // A mouse move that did not move, and paint requests, leave the thread idle.
  if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
    // Moves to the same screen point can arrive without the mouse being touched; counting them
    // would restart the idle work again and again.
    if (m_nMsgLast == pMsg->message && m_ptCursorLast.x == pMsg->pt.x && m_ptCursorLast.y == pMsg->pt.y) return FALSE;
    m_ptCursorLast = pMsg->pt;
    m_nMsgLast = pMsg->message;
    return TRUE;
  }
  m_nMsgLast = pMsg->message;
  return pMsg->message != WM_PAINT;
}

BOOL CWinThread::OnIdle(LONG lCount) {
  if (lCount <= 0) {
    if (m_pMainWnd && m_pMainWnd->m_hWnd && ::IsWindowVisible(m_pMainWnd->m_hWnd))
      m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    // TRUE brings the second call, with count 1, which frees the temporaries and stops the idle
    // calls by answering FALSE.
    return TRUE;
  }
  qor::framework::DeleteTemporaryObjects();
  return FALSE;
}

int CWinThread::Run() {
  Thread().thread = this;
  m_nThreadID = GetCurrentThreadId();
  BOOL idle = TRUE;
  LONG idleCount = 0;
  for (;;) {
    // Peeks without removing, so PumpMessage still gets the message. On an empty queue OnIdle(0)
    // and OnIdle(1) run, then idle is FALSE and the thread blocks in GetMessage.
    while (idle && !::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = FALSE;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = TRUE;
        idleCount = 0;
      }
    } while (::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

CWinApp::CWinApp(LPCSTR lpszAppName) {
  if (lpszAppName) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName.c_str();
  }
  g_app = this;
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  // Clears the pointer only if it still names this object; a later CWinApp that replaced it stays
  // registered.
  g_app.compare_exchange_strong(self, nullptr);
}

void CWinApp::BeginWaitCursor() {
  // Only the outermost level saves the previous cursor. Saving at a nested level would store the
  // wait cursor itself, and EndWaitCursor would then restore that.
  if (m_nWaitCursorCount++ == 0) m_hcurWaitCursorRestore = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  else ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

void CWinApp::EndWaitCursor() {
  if (m_nWaitCursorCount == 0) return;
  if (--m_nWaitCursorCount == 0) ::SetCursor(m_hcurWaitCursorRestore);
}

void CWinApp::RestoreWaitCursor() {
  if (m_nWaitCursorCount > 0) ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

CWaitCursor::CWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
  else ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

CWaitCursor::~CWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
  else ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
}

void CWaitCursor::Restore() {
  if (CWinApp* app = AfxGetApp()) app->RestoreWaitCursor();
  else ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = hInstance;
  app->m_lpCmdLine = lpCmdLine;
  // A parent that started us with a show command (STARTF_USESHOWWINDOW)
  // decides the first show; the value is not handed on to our children.
  if (const char* show = std::getenv(qor::kernel::kShowWindowVariable)) {
    nCmdShow = std::atoi(show);
    unsetenv(qor::kernel::kShowWindowVariable);
  }
  app->m_nCmdShow = nCmdShow;
  Thread().thread = app;
  // A failed start skips the loop; the default ExitInstance then answers 0 unless InitInstance
  // pumped messages that left another wParam in m_msgCur.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
