// The start view when no patient is open, and the automatic opening of the
// next unreported study through the bridge.
#include "MainFrm.h"

#include "NoStudiesDlg.h"
#include "QmToolInfo.h"
#include "QmViewerApp.h"
#include "QmViewerResources.h"

#include "Bridgelet.h"
#include "FxConfig.h"
#include "GLMenu.h"
#include "framework/Resources.h"

namespace {

constexpr UINT kInBoxCommand = 32784;
constexpr UINT kQuickViewerCommand = 32814;
constexpr int kOpenNextItem = 0x110001;
constexpr int kSwitchAutoOpenItem = 0x110002;
// Below the toolbar button the menu opens from.
constexpr int kMenuDrop = 200;

CString LoadText(UINT nID) {
  // Texts longer than 255 characters are cut to fit, and an id that can't be loaded leaves the
  // zeroed buffer, so the result is an empty text.
  char szText[256] = {};
  ::LoadString(QmViewerResourceHandle(), nID, szText, int(sizeof(szText)));
  return szText;
}

}  // namespace

CNoStudiesNotifyDlg* CMainFrame::GetNoStudiesNotice() { return CNoStudiesNotifyDlg::GetShown(); }

// Modes 2 and 3 are posted as commands, so they run from the message loop after this call has
// returned. Mode 9 closes the study at once, and other modes leave the window as it is.
int CMainFrame::ShowStartView() {
  if (IsDiscMode()) return 0;
  if (m_pToolInfo) m_pToolInfo->SetText("");
  switch (CFxConfig::Get()->GetAutoOpenMode()) {
    case 2:
      PostMessage(WM_COMMAND, kInBoxCommand, 0);
      break;
    case 3:
      PostMessage(WM_COMMAND, kQuickViewerCommand, 0);
      break;
    case 9:
      CloseStudy(nullptr, nullptr, nullptr, FALSE, TRUE);
      break;
    default:
      break;
  }
  return 0;
}

void CMainFrame::OpenNextStudy() {
  // The wait lasts as long as the bridge takes to answer.
  CWaitCursor wait;
  if (m_pToolInfo) m_pToolInfo->SetText("Automatically opening next study...");
  // A function set in the member takes precedence over the bridge's own call.
  if (m_pfnOpenNextStudy)
    m_pfnOpenNextStudy();
  else
    ExOpenNextStudy();
}

void CMainFrame::OnAutoOpenMenu() {
  POINT point{};
  ::GetCursorPos(&point);
  CRect rectButton;
  GetToolBarButtonRect(point, &rectButton);
  // Without a button rectangle there is no place to open the menu from.
  if (rectButton.IsRectEmpty()) return;
  CGLMenu menu;
  if (!menu.Create(this, CRect(0, 0, 10, 10))) return;
  menu.AddItem(LoadText(61459), kOpenNextItem, HBITMAP(nullptr));
  menu.AddItem(LoadText(CFxConfig::Get()->GetEnableAutoOpenNextStudy() ? 61461 : 61460), kSwitchAutoOpenItem,
               HBITMAP(nullptr));
  UINT nFlags = 0;
  const int nLine = menu.Show(nFlags, rectButton.left, rectButton.bottom + kMenuDrop);
  // A negative line means nothing was chosen. It becomes 0, which matches neither item in
  // OnAutoOpenChoice.
  OnAutoOpenChoice(nLine < 0 ? 0 : menu.GetItemCommand(nLine));
}

void CMainFrame::OnAutoOpenChoice(int nCommand) {
  if (nCommand == kOpenNextItem) {
    // Set before the call, because OnNoMoreStudies reads it to tell a request by the user from an
    // automatic one.
    m_bAutoOpenPending = 1;
    OpenNextStudy();
  } else if (nCommand == kSwitchAutoOpenItem) {
    CFxConfig* pConfig = CFxConfig::Get();
    pConfig->SetEnableAutoOpenNextStudy(pConfig->GetEnableAutoOpenNextStudy() ? 0 : 1);
  }
}

LRESULT CMainFrame::OnNoMoreStudies(WPARAM wParam, LPARAM lParam) {
  // Taken and cleared before anything is opened or shown, so one request counts for one answer
  // only.
  const int bAsked = m_bAutoOpenPending;
  m_bAutoOpenPending = 0;
  if (m_pToolInfo) m_pToolInfo->SetText("");
  // A nonzero wParam is the study to open, with lParam passed on as its pointer; 0 means none is
  // left.
  if (wParam) return OnOpenStudy(int(wParam), reinterpret_cast<void*>(lParam), 1);
  // The user who asked gets a dialog, while an automatic search leaves just a notice that replaces
  // the earlier one.
  if (bAsked) {
    CNoStudiesDlg dialog(this);
    RunDialog(dialog);
  } else {
    CloseNoStudiesNotice();
    auto* pNotice = new CNoStudiesNotifyDlg;
    if (pNotice->Create(this))
      CNoStudiesNotifyDlg::SetShown(pNotice);
    else
      delete pNotice;
  }
  return 0;
}

LRESULT CMainFrame::OnAutoCloseStudy(WPARAM, LPARAM) {
  if (CFxConfig::Get()->GetAutoOpenMode() == 9) CloseStudy(nullptr, nullptr, nullptr, FALSE, TRUE);
  return 0;
}

LRESULT CMainFrame::OnCloseNoStudies(WPARAM, LPARAM) {
  CloseNoStudiesNotice();
  return 0;
}

void CMainFrame::CloseNoStudiesNotice() {
  CNoStudiesNotifyDlg* pNotice = CNoStudiesNotifyDlg::GetShown();
  if (!pNotice) return;
  // Forgotten before its window goes, so GetShown doesn't hand out a notice that is being
  // destroyed.
  CNoStudiesNotifyDlg::SetShown(nullptr);
  if (pNotice->m_hWnd) pNotice->DestroyWindow();
}
