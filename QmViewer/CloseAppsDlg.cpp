/*
 * Ends the applications in a borrowed list, by request first and by force at a time limit.
 * OnInitDialog drops the entries that have already ended, asks the user, and either ends the
 * dialog or calls StartClosing. From then on OnTimer drives the work: the watch timer prunes the
 * list and moves the bar, and the limit timer hands what is left to KillApps. An entry's handles
 * are closed when it leaves the list, so leaving the applications running keeps both entries and
 * handles.
 */
#include "CloseAppsDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT_PTR kLimitTimer = 2;

// Nulling the handles makes a second call on the same entry harmless.
void CloseHandles(CLaunchedApp& app) {
  if (app.hProcess) ::CloseHandle(app.hProcess);
  if (app.hThread) ::CloseHandle(app.hThread);
  app.hProcess = nullptr;
  app.hThread = nullptr;
}

// Posting does not wait for the receiver, so a hung application cannot block the dialog. TRUE
// keeps the enumeration going to the next window.
BOOL CALLBACK PostClose(HWND hWnd, LPARAM) {
  ::PostMessage(hWnd, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

int PruneEndedApps(std::vector<CLaunchedApp>& arrApps) {
  for (auto it = arrApps.begin(); it != arrApps.end();) {
    DWORD nCode = 0;
    // An entry without a process handle also counts as remaining.
    if (it->hProcess && ::GetExitCodeProcess(it->hProcess, &nCode) && nCode != STILL_ACTIVE) {
      CloseHandles(*it);
      it = arrApps.erase(it);
    } else {
      ++it;
    }
  }
  return int(arrApps.size());
}

CAppsRunningDlg::CAppsRunningDlg(CWnd* pParent) : CDialog(IDD_APPS_RUNNING, pParent) {}

// The pressed button's id becomes the result of DoModal; other commands keep the default handling.
BOOL CAppsRunningDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(wParam);
  if (nID == IDC_CLOSE_APPLICATIONS || nID == IDC_LEAVE_RUNNING || nID == IDC_CANCEL_CLOSING) {
    EndDialog(int(nID));
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BEGIN_MESSAGE_MAP(CCloseAppsDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CCloseAppsDlg::CCloseAppsDlg(std::vector<CLaunchedApp>& arrApps, CWnd* pParent)
    : CDialog(IDD_CLOSE_APPS, pParent), m_arrApps(arrApps) {
  m_pfnAskRunning = [] {
    CAppsRunningDlg question(nullptr);
    return INT_PTR(question.DoModal());
  };
}

BOOL CCloseAppsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CWnd* pProgress = GetDlgItem(IDC_CLOSE_PROGRESS);
  m_hProgress = pProgress ? pProgress->GetSafeHwnd() : nullptr;
  // Pruning comes before the question, so the user is not asked about applications that have
  // already ended.
  if (PruneEndedApps(m_arrApps) == 0) {
    EndDialog(0);
    return TRUE;
  }
  // This blocks until the user answers. Applications that end meanwhile are found by the first
  // watch tick.
  const INT_PTR nAnswer = m_pfnAskRunning();
  if (nAnswer == IDC_CANCEL_CLOSING || nAnswer == IDC_LEAVE_RUNNING) EndDialog(int(nAnswer));
  else if (nAnswer == IDC_CLOSE_APPLICATIONS) StartClosing();
  // Any other answer leaves the dialog open with its kill button.
  return TRUE;
}

void CCloseAppsDlg::StartClosing() {
  // With a step of 10 the range is 100, so ten watch ticks fill the bar.
  m_nRangeMax = m_nStep * 10;
  ::SendMessage(m_hProgress, PBM_SETRANGE32, 0, m_nRangeMax);
  // A limit of 10000 gives a tick every 1000 ms. A limit below 10 would divide to 0 and is raised
  // to 1.
  m_nWatchTimer = SetTimer(kWatchTimer, m_nCloseLimit / 10 ? m_nCloseLimit / 10 : 1);
  m_nLimitTimer = SetTimer(kLimitTimer, m_nCloseLimit);
  PostCloseToApps();
}

void CCloseAppsDlg::PostCloseToApps() {
  // An application that ignores the message or holds it up with a question of its own stays in the
  // list until the limit.
  for (const CLaunchedApp& app : m_arrApps)
    if (app.nThreadId != 0) ::EnumThreadWindows(app.nThreadId, PostClose, 0);
}

// KillTimer does not remove a WM_TIMER already in the queue; the zeroed ids let OnTimer ignore
// such a late tick.
void CCloseAppsDlg::StopTimers() {
  if (m_nWatchTimer) KillTimer(m_nWatchTimer);
  if (m_nLimitTimer) KillTimer(m_nLimitTimer);
  m_nWatchTimer = 0;
  m_nLimitTimer = 0;
}

void CCloseAppsDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kWatchTimer && m_nWatchTimer) {
    const int nLeft = PruneEndedApps(m_arrApps);
    ::SendMessage(m_hProgress, PBM_DELTAPOS, WPARAM(m_nStep), 0);
    if (nLeft == 0) {
      StopTimers();
      EndDialog(0);
    }
  } else if (nIDEvent == kLimitTimer && m_nLimitTimer) {
    // The timers stop first because the message box in KillApps dispatches messages, and further
    // ticks would re-enter this handler.
    StopTimers();
    KillApps();
  }
  CDialog::OnTimer(nIDEvent);
}

void CCloseAppsDlg::KillApps() {
  CWaitCursor wait;
  bool bFailed = false;
  std::vector<HANDLE> arrProcesses;
  for (const CLaunchedApp& app : m_arrApps) {
    if (!app.hProcess) continue;
    // A process that ended meanwhile is no failure.
    DWORD nCode = 0;
    if (!::TerminateProcess(app.hProcess, 0) &&
        !(::GetExitCodeProcess(app.hProcess, &nCode) && nCode != STILL_ACTIVE))
      bFailed = true;
    // WaitForMultipleObjects fails above 64 handles, so any further process is terminated but not
    // waited for.
    if (arrProcesses.size() < MAXIMUM_WAIT_OBJECTS) arrProcesses.push_back(app.hProcess);
  }
  // TerminateProcess returns before the process is gone, hence the wait for all of them. An empty
  // set counts as success, since waiting on zero handles would fail.
  const DWORD nWait = arrProcesses.empty() ? WAIT_OBJECT_0
                                           : ::WaitForMultipleObjects(DWORD(arrProcesses.size()),
                                                                      arrProcesses.data(), TRUE, m_nKillWait);
  if (nWait == WAIT_TIMEOUT || nWait == WAIT_FAILED || bFailed) {
    ::MessageBox(m_hWnd,
                 "At least one application did not respond to the close request. They may be busy or waiting for a "
                 "response.\nThese applications must be closed manually.",
                 "Unable to Close All  Applications", MB_OK | MB_ICONERROR);
  } else {
    ::SendMessage(m_hProgress, PBM_SETPOS, WPARAM(m_nRangeMax), 0);
  }
  // The wait above needs the handles, so they are closed only now. The list is emptied even when
  // some process did not end.
  for (CLaunchedApp& app : m_arrApps) CloseHandles(app);
  m_arrApps.clear();
  EndDialog(0);
}

// KillApps ends the dialog with 0; the base call comes second so that IDOK becomes the result.
void CCloseAppsDlg::OnOK() {
  KillApps();
  CDialog::OnOK();
}

namespace {

using qor::framework::DialogTemplate;

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kText = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;

DialogTemplate Dialog(const char* pszCaption, short cx, short cy) {
  DialogTemplate t;
  // DS_SETFONT is what makes the font face and size below take effect.
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.cx = cx;
  t.cy = cy;
  t.caption = pszCaption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  return t;
}

}  // namespace

// The kill button carries IDOK, so pressing it reaches CCloseAppsDlg::OnOK. Each template is
// stored under the id its dialog's constructor passes to CDialog.
void AddCloseAppsTemplates(qor::framework::ModuleResources& resources) {
  DialogTemplate progress = Dialog("Progress", 200, 70);
  progress.items = {
      {WC_STATIC, 0xFFFF, "Closing applications ...", 7, 7, 186, 10, kText},
      {PROGRESS_CLASS, IDC_CLOSE_PROGRESS, "", 7, 22, 186, 12, WS_VISIBLE | WS_BORDER},
      {WC_BUTTON, IDOK, "Kill Applications", 65, 46, 70, 14, kButton},
  };
  resources.dialogs[IDD_CLOSE_APPS] = progress;
  DialogTemplate question = Dialog("Applications Running", 250, 64);
  // The three buttons are 74 wide with gaps of 7: 7 + 74 + 7 = 88, 88 + 74 + 7 = 169, and 169 + 74
  // leaves 7 of the 250.
  question.items = {
      {WC_STATIC, 0xFFFF,
       "Applications have been launched from ZU.\n Do you want ZU to close these applications?", 7, 7, 236, 24,
       kText},
      {WC_BUTTON, IDC_CLOSE_APPLICATIONS, "Close applications", 7, 42, 74, 14, kButton | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDC_LEAVE_RUNNING, "Leave Running", 88, 42, 74, 14, kButton},
      {WC_BUTTON, IDC_CANCEL_CLOSING, "Cancel Closing ZU", 169, 42, 74, 14, kButton},
  };
  resources.dialogs[IDD_APPS_RUNNING] = question;
}
