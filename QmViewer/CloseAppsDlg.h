// Closing the applications launched from the viewer when it exits: the
// applications that ended by themselves are forgotten; for the others the
// user chooses to close them, leave them running or cancel the exit. Closing
// asks every window of each application's main thread to close, watches the
// processes once a tenth of the time limit and ends what is left at the
// limit.
#pragma once

#include "MainFrm.h"

#include "framework/Dialog.h"
#include "framework/Resources.h"

#include <functional>
#include <vector>

#define IDD_CLOSE_APPS 312
#define IDD_APPS_RUNNING 313
#define IDC_CLOSE_PROGRESS 1229
#define IDC_CLOSE_APPLICATIONS 1230
#define IDC_LEAVE_RUNNING 1231
#define IDC_CANCEL_CLOSING 1057

// The templates of both dialogs, for the viewer's resource table.
void AddCloseAppsTemplates(qor::framework::ModuleResources& resources);

// Removes the applications whose process has ended (their handles closed)
// and returns how many remain. A process whose exit code cannot be read
// counts as running.
int PruneEndedApps(std::vector<CLaunchedApp>& arrApps);

// The question: 1230 close, 1231 leave running, 1057 cancel the exit, or
// IDCANCEL.
class CAppsRunningDlg : public CDialog {
 public:
  explicit CAppsRunningDlg(CWnd* pParent);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CCloseAppsDlg : public CDialog {
 public:
  // The list is borrowed; it must not hold more than 64 applications.
  CCloseAppsDlg(std::vector<CLaunchedApp>& arrApps, CWnd* pParent);

  // Results: 0 nothing left running, IDOK the kill button was used, 1231
  // left running, 1057 the exit is cancelled, IDCANCEL closed.
  // Posts WM_CLOSE to every top-level window of each application's main
  // thread (none for a thread id of 0).
  void PostCloseToApps();
  // Ends every remaining process, waits for them up to the kill wait, tells
  // the user when some did not end, empties the list and ends the dialog
  // with 0.
  void KillApps();

  // The closing time limit (the watch ticks at a tenth of it) and the
  // kill's wait, in milliseconds.
  UINT m_nCloseLimit = 10000;
  DWORD m_nKillWait = 10000;
  // Asks the question; replaceable for tests.
  std::function<INT_PTR()> m_pfnAskRunning;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimer(UINT_PTR nIDEvent) override;
  DECLARE_MESSAGE_MAP()

 private:
  void StartClosing();
  void StopTimers();

  std::vector<CLaunchedApp>& m_arrApps;
  HWND m_hProgress = nullptr;
  UINT_PTR m_nWatchTimer = 0;
  UINT_PTR m_nLimitTimer = 0;
  int m_nStep = 10;
  int m_nRangeMax = 0;
};
