// CQmViewerApp: the viewer's application object. This part prepares where
// every part of the system finds its files before anything else starts: the
// program folder becomes the current folder, the nine QOR_* variables are
// set (inherited by every program the viewer starts), the log file is named
// and the previous run's log is kept beside it.
//
// Folders: the program folder serves root, site and system paths; the
// user's configuration and data lie in the user's private settings folder,
// the temporary files and the log in the user's private runtime folder
// (kernel/UserFolders.h), each a 0700 folder of the user's own. Without a
// usable settings folder both user variables are empty (no user layer is
// loaded or saved); with a refused runtime folder, temporary files and log
// go into a fresh private folder in the temporary folder. What was refused
// is kept as notes for the log, which does not exist yet at that point.
#pragma once

#include "ErHandler.h"
#include "PrintTool.h"
#include "ErHandlerPerf.h"
#include "WindowsHook.h"
#include "framework/WinApp.h"

#include <memory>
#include <string>
#include <vector>

// Formats the value and writes it to the environment (one write serves the
// process and the C run-time's copy); values are never cut. FALSE when the
// variable cannot be set.
BOOL PutEnvironmentValue(const char* pszName, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

// Disc mode: 1 when the command line ends with the switch "Tarsel" (after
// "-" or "/", any case); 2, the start value, means off.
extern int g_nDiscMode;
inline bool IsDiscMode() { return g_nDiscMode == 1; }
// Reads the switches of the command line: each token after a "-" or "/" is
// the whole rest of the line, so a switch counts only as the last thing on
// it. Sets disc mode for "Tarsel".
void ParseViewerSwitches(const char* pszCommandLine);

// The switch a command line ends with: each token after a "-" or "/" (the
// program path included) is the whole rest of the line, compared without
// regard to case.
enum class EViewerSwitch { None, RegServer, UnregServer, Tarsel };
EViewerSwitch FindViewerSwitch(const char* pszCommandLine);

class CQmViewerApp : public CWinApp {
 public:
  CQmViewerApp();
  ~CQmViewerApp() override;

  // The viewer's start: environment, log, configuration, loader, engine,
  // login and the main window; FALSE ends the program before its loop.
  BOOL InitInstance() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // Flushes the log, then the framework's idle work.
  BOOL OnIdle(LONG lCount) override;
  // Undoes the start; safe after a start that failed at any step.
  int ExitInstance() override;
  // Help requests of the framework open nothing.
  virtual void WinHelp(DWORD_PTR dwData, UINT nCmd);

  // 1 while the COM server's class object is registered.
  int m_nComStarted = 0;

  // 1 when the start must end (another viewer runs and the user chose it);
  // 0 when the start goes on.
  int CheckSingleInstance();
  // The COM local server: OLE, registration and the class object, or with
  // "RegServer"/"UnregServer" only the registration's change; "Tarsel" sets
  // disc mode. 1 when the class object is registered, 0 otherwise.
  int StartComServer();
  // Removes the registration and revokes the class object, when started.
  void StopComServer();
  // Centres the dialogs of the main window on the cursor's monitor.
  CPopupPlacementHook m_popupHook;

  // The program folder as current folder, the nine variables, the four user
  // folders.
  void SetupEnvironment();
  // The log file's name: "Polyscope.log" in the folder that QOR_LOG_PATH
  // names, found through the directory table "res/directories.plist" of the
  // current folder (or its three built-in entries) when the variable is
  // missing. TRUE when the table gave a folder; FALSE when the walk found
  // none (a missing parent, an unset root, a cycle), and the name then lies
  // in the runtime folder's QOR_LOG.
  BOOL GetLogFileName(CString& strName);
  // Splits "NAME={local=FOLDER;parent=PARENT}"; a part whose separator is
  // missing comes out empty.
  static void ParseDirectoryEntry(const char* pszEntry, CString& strName, CString& strLocal, CString& strParent);
  // Copies the log to its name followed by "-" (created 0600, or emptied);
  // 0 when there is no log or the copy cannot be written.
  static int KeepPreviousLog(const char* pszLogFileName);

  // What the environment set-up refused or replaced, for the log.
  const std::vector<CString>& GetEnvironmentNotes() const { return m_arrEnvironmentNotes; }
  // Writes the notes to the log (source "QmViewer").
  void LogEnvironmentNotes() const;

  // --- the print and send servers (QmViewerAppPrint.cpp) ---
  // Connect once: the server is created by ProgID and told the viewer's
  // process id. A server that cannot be created costs an error box and
  // FALSE; the next request tries again.
  BOOL StartPrintTool();
  BOOL StartSendTool();
  // The connection after trying to connect it: without an interface when
  // the server could not be started.
  IPrintTool& GetPrintTool();
  ISendTool& GetSendTool();
  // Release the interface when one is held; TRUE.
  BOOL ReleasePrintTool();
  BOOL ReleaseSendTool();
  // The folder where printing keeps its temporary bitmaps (made one level
  // deep when missing); empty, after a stop box, when it is not configured
  // or cannot be made.
  static CString GetPrintTempPath();

  IPrintTool m_printTool;
  ISendTool m_sendTool;

  // The log handlers of the run (created over the log file name).
  std::unique_ptr<CErHandler> m_pErHandler;
  std::unique_ptr<CErHandlerPerf> m_pErHandlerPerf;

 private:
  // The runtime folder that holds QOR_TEMP and QOR_LOG, decided once:
  // the user's runtime folder, else a fresh private one.
  std::string RuntimeFolder();
  std::string PrivateSubfolder(const std::string& strBase, const char* pszName);

  std::string m_strRuntimeFolder;
  std::vector<CString> m_arrEnvironmentNotes;
};
