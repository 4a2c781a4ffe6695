// Threads with a message loop (CWinThread) and the application (CWinApp).
//
// Run pumps the thread's messages; whenever the queue runs dry it calls
// OnIdle with a count that starts at 0 after each message that is not an
// idle message, and goes on calling it with a higher count until OnIdle
// answers FALSE or a message arrives. Each message goes first to
// PreTranslateMessage: the window it is for and its parents up to the main
// window are asked in turn, then the thread.
#pragma once

#include "framework/Wnd.h"

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;

  virtual BOOL InitInstance();
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL PumpMessage();
  // lCount 0: updates the main window's commands; 1: frees the thread's
  // temporary objects. TRUE asks for more idle calls.
  virtual BOOL OnIdle(LONG lCount);
  virtual BOOL IsIdleMessage(MSG* pMsg);
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

 protected:
  MSG m_msgCur{};
  POINT m_ptCursorLast{-1, -1};
  UINT m_nMsgLast = 0;
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  LPCSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  // Resource icons and cursors of the modules (Resources.h) and standard shapes.
  HICON LoadIcon(UINT nIDResource) const;
  HCURSOR LoadCursor(UINT nIDResource) const;
  HCURSOR LoadStandardCursor(LPCSTR lpszCursorName) const { return ::LoadCursor(nullptr, lpszCursorName); }
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();
  // The levels of the wait cursor begun and not yet ended.
  int GetWaitCursorCount() const { return m_nWaitCursorCount; }
  // The box behind AfxMessageBox: the application's name as caption, owned
  // by the active window (or the main window).
  virtual int DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT nIDPrompt);
  // FALSE disables the main window while something else runs modally (a
  // long call into another program); calls nest, TRUE undoes one.
  void EnableModeless(BOOL bEnable);
  // Started for a client: "-Embedding" or "/Embedding" ("Automation" for
  // RunAutomated) on the command line, as a word of its own and with this
  // case. The option is taken out of m_lpCmdLine, and the application then
  // ends when its clients' last lock goes (AfxOleSetUserCtrl(FALSE)).
  // Defined with the object factories (OleObjectFactory.cpp).
  BOOL RunEmbedded();
  BOOL RunAutomated();

 private:
  std::string m_strAppName;
  int m_nWaitCursorCount = 0;
  int m_nModelessDisabled = 0;
  bool m_bMainWasEnabled = true;
  HCURSOR m_hcurWaitCursorRestore = nullptr;
};

// The wait cursor while the object lives.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // Shows the wait cursor again (after something changed the cursor).
  void Restore();
};

CWinApp* AfxGetApp();
// The CWinThread of the calling thread: the one running Run, or the application.
CWinThread* AfxGetThread();
// The main window of the calling thread, or else the application's.
CWnd* AfxGetMainWnd();
// What the program's main calls: InitInstance, then Run (or ExitInstance when
// InitInstance fails). Answers the exit code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
