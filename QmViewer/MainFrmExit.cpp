// The staged exit: WM_CLOSE and the Exit command run one step each and post
// the next Exit command, so the message loop runs between the steps.
#include "MainFrm.h"
#include "CloseAppsDlg.h"

#include "GLGlobal.h"
#include "TbControl.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kExitStepCount = 10;
constexpr int kCancelClosing = 1057;

int s_nExitStep = 0;
// Set while a step runs: a WM_CLOSE dispatched by a pump inside the step
// must not run a step of its own in the middle of it.
bool s_bExitStepRunning = false;

}  // namespace

int CMainFrame::GetExitStep() { return s_nExitStep; }

void CMainFrame::ResetExitStep() { s_nExitStep = 0; }

void CMainFrame::CloseAllPatients() {
  CGLGlobal::SetStatusBarText(0, "CLOSING ...");
  while (m_patients.GetSize() > 0) {
    CGLGlobal::SetStatusBarText(0, "CLOSING Patients");
    if (!ClosePatient(nullptr, TRUE)) break;
    RemovePatient(nullptr);
  }
}

BOOL CMainFrame::SavePreferencesAndCloseApps() {
  CGLGlobal::SetStatusBarText(0, "SAVE preferences");
  CTbControl::SaveAll();
  CGLGlobal::SetStatusBarText(0, "CLOSING Apps");
  int nAnswer = 0;
  if (m_pfnCloseApps) {
    nAnswer = m_pfnCloseApps(m_launchedApps);
  } else {
    CCloseAppsDlg dialog(m_launchedApps, nullptr);
    nAnswer = int(dialog.DoModal());
  }
  return nAnswer != kCancelClosing;
}

void CMainFrame::OnExit() {
  if (s_bExitStepRunning) return;
  s_bExitStepRunning = true;
  CWaitCursor wait;
  if (s_nExitStep == 0) CloseAllPatients();
  if (s_nExitStep == 1 && !SavePreferencesAndCloseApps()) {
    s_nExitStep = 0;
    s_bExitStepRunning = false;
    return;
  }
  char szText[32];
  std::snprintf(szText, sizeof(szText), "CLOSING %d%%", int(s_nExitStep * 100.0 / kExitStepCount));
  CGLGlobal::SetStatusBarText(0, szText);
  ::usleep(1000 * 1000 / kExitStepCount);
  if (s_nExitStep == kExitStepCount) {
    // A study whose folder came in after the first step (its load was asked
    // for just before the exit) is closed before the loop ends.
    if (m_patients.GetSize() > 0) CloseAllPatients();
    ::PostQuitMessage(0);
    CGLGlobal::SetStatusBarText(0, "QUITTING ...");
  } else {
    s_nExitStep++;
    PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
  }
  s_bExitStepRunning = false;
}
