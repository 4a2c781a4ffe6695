// The print, send and launch menus under their toolbar buttons, and the role
// check of the launch list.
#include "CursorPlace.h"
#include "MainFrm.h"
#include "PrintJobsDlg.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmToolDlg.h"
#include "QmViewerResources.h"
#include "SendJobsDlg.h"

#include "FxConfig.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "GLCommand.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLPanel.h"
#include "GLSeries.h"

#include <vector>

// Walks the list in order and lets the first decisive entry win. "all" in either case admits
// everyone, "none" in exactly this spelling refuses, and another entry admits a user who holds
// that role. For a user with the role "tech", the list "tech", "none" gives TRUE, while "none",
// "tech" gives FALSE. An empty list, or one without a match, refuses.
BOOL CMainFrame::IsRoleAllowed(const CStringArray& arrRoles) {
  for (int i = 0; i < arrRoles.GetSize(); i++) {
    const CString strRole = arrRoles.GetAt(i);
    if (strRole.CompareNoCase("all") == 0) return TRUE;
    if (strRole == "none") return FALSE;
    CGLGlobal* pGlobal = CGLGlobal::Get();
    if (pGlobal && pGlobal->HasUserThisRole(strRole)) return TRUE;
  }
  return FALSE;
}

// --- the menus under the toolbar buttons -------------------------------------------

namespace {

// OnPrintMenu recognises this item by the low byte 6 of its command, so this offset and that test
// have to change together. The same bond holds between kSendJobsItem and the 5 in OnSendMenu.
constexpr int kPrintJobsItem = GL_CMD_PRINT + 6;
constexpr int kFlaggedImagesItem = GL_CMD_PRINT + 7;
constexpr int kSendJobsItem = GL_CMD_SEND + 5;
// The low byte is zero, so the index of a launch entry can be added here and read back with &
// 0xFF: entry 3 becomes 0x100003 and yields 3 again. One byte carries the indexes 0 to 255.
constexpr int kLaunchItemBase = 0x100000;
constexpr int kMenuSize = 200;
constexpr float kJobListScale = 1.4f;

// The number of flagged images of the study's series.
int CountFlaggedImages(CFxStudy* pStudy) {
  int nFlagged = 0;
  for (int nSeries = 0; pStudy && nSeries < pStudy->GetSeriesCount(); nSeries++) {
    // Series and images that are not of the GL classes fail the cast and count as nothing, as does
    // a null study.
    auto* pSeries = dynamic_cast<CGLSeries*>(pStudy->GetSeries(nSeries));
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    for (int i = 0; pImages && i < pImages->GetSize(); i++) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
      nFlagged += pImage && pImage->IsFlagged();
    }
  }
  return nFlagged;
}

// The print menu borrows its captions from the controls of the print tool window, so both show the
// same wording. A control that does not exist gives an empty text.
CString ControlText(CWnd* pWnd, int nID) {
  CString strText;
  if (CWnd* pControl = pWnd->GetDlgItem(nID)) pControl->GetWindowText(strText);
  return strText;
}

}  // namespace

// Prefers the top left corner of the monitor and falls back to the lower left corner of the button
// when no monitor is known. A left edge of 0 becomes 1, so a monitor at (0, 0) gives (1, 0) and
// one at (1920, 0) gives (1920, 0).
CPoint CMainFrame::JobListPoint(CRect monitor, CRect button) {
  if (monitor.IsRectEmpty()) return CPoint(button.left, button.bottom);
  return CPoint(monitor.left == 0 ? 1 : monitor.left, monitor.top);
}

// The button is found by the mouse position, not by a command id, so this has to run while the
// cursor is still over the toolbar. With a button whose top is 10 and height 30, the menu starts
// at 40 for nSteps 0 and at 240 for nSteps 1. FALSE means that no button was found, and callers
// then show nothing.
BOOL CMainFrame::DropDownRect(int nSteps, CRect& rectMenu, CRect& rectButton) {
  rectButton.SetRectEmpty();
  GetToolBarButtonRect(CursorPoint(), &rectButton);
  if (rectButton.IsRectEmpty()) return FALSE;
  rectMenu = CRect(CPoint(rectButton.left, rectButton.top + rectButton.Height()), CSize(kMenuSize, kMenuSize));
  rectMenu.OffsetRect(0, nSteps * kMenuSize);
  return TRUE;
}

// Returns the command of the chosen item, not its position, and -1 when nothing was chosen. The
// items must be in the menu before the call, because the left edge is worked out from the widest
// one. The menu is closed on return.
int CMainFrame::TrackDropDown(CGLMenu& menu, CRect rectMenu) {
  const int nLeft = MenuLeft(rectMenu.left, menu.GetMaxItemWidth(), CursorMonitorRect());
  int nChosen = -1;
  if (m_pfnShowMenu) {
    nChosen = m_pfnShowMenu(menu, nLeft, rectMenu.top);
  } else {
    UINT nFlags = 0;
    nChosen = menu.Show(nFlags, nLeft, rectMenu.top);
  }
  // The position is turned into a command before Close, while the menu still stands.
  const int nCommand = nChosen >= 0 ? menu.GetItemCommand(nChosen) : -1;
  menu.Close();
  return nCommand;
}

void CMainFrame::OnPrintMenu() {
  CRect rectMenu, rectButton;
  if (!DropDownRect(0, rectMenu, rectButton)) return;
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  const CPoint cursor = CursorPoint();
  // The tool window is looked up before the menu opens, with the cursor still at the button.
  // Without it the menu offers just the job list.
  CQmToolDlg* pPrintWnd = pDesk ? pDesk->FindToolWindow(cursor.x, cursor.y, GL_CMD_PRINT) : nullptr;
  CGLMenu menu;
  if (!menu.Create(this, rectMenu)) return;
  if (pPrintWnd && pPrintWnd->m_hWnd) {
    menu.AddItem(ControlText(pPrintWnd, 1166), GL_CMD_PRINT + 1, static_cast<HBITMAP>(nullptr));
    menu.AddItem(ControlText(pPrintWnd, 1163), GL_CMD_PRINT + 3, static_cast<HBITMAP>(nullptr));
    menu.AddItem(ControlText(pPrintWnd, 1162), GL_CMD_PRINT + 4, static_cast<HBITMAP>(nullptr));
    menu.AddItem(ControlText(pPrintWnd, 1161), GL_CMD_PRINT + 5, static_cast<HBITMAP>(nullptr));
    if (pFrame && CountFlaggedImages(pFrame->GetStudy()) > 0)
      menu.AddItem(ControlText(pPrintWnd, 1167), kFlaggedImagesItem, static_cast<HBITMAP>(nullptr));
    menu.AddItem(ControlText(pPrintWnd, 1160), GL_CMD_PRINT + 2, static_cast<HBITMAP>(nullptr));
  }
  menu.AddItem("Examine Print Jobs ...", kPrintJobsItem, static_cast<HBITMAP>(nullptr));
  const int nCommand = TrackDropDown(menu, rectMenu);
  if (nCommand == -1) return;
  if ((nCommand & 0xFF) == 6) {
    const CPoint point = JobListPoint(CursorMonitorRect(), rectButton);
    // Posted, not called, so the list opens after this handler has returned and the menu is gone.
    // The two parameters carry the screen position that OnShowPrintJobs unpacks.
    PostMessage(WM_SHOWPRINTJOBS, WPARAM(point.x), LPARAM(point.y));
    return;
  }
  int nCode = nCommand;
  // A tool window can only have come from a desk, so pDesk needs no test of its own here.
  if (pPrintWnd && pPrintWnd->InvokeToolKit(nCode, nullptr, nullptr)) pDesk->PlaceToolWindow(pPrintWnd);
}

void CMainFrame::OnSendMenu() {
  CRect rectMenu, rectButton;
  if (!DropDownRect(1, rectMenu, rectButton)) return;
  CQmDesk* pDesk = GetDesk(-1);
  const CPoint cursor = CursorPoint();
  CQmToolDlg* pSendWnd = pDesk ? pDesk->FindToolWindow(cursor.x, cursor.y, GL_CMD_SEND) : nullptr;
  CGLMenu menu;
  if (!menu.Create(this, rectMenu)) return;
  CString strJobs;
  // The English text stands in when the string resource cannot be loaded.
  if (!strJobs.LoadString(263)) strJobs = "Examine Send Jobs ...";
  menu.AddItem(strJobs, kSendJobsItem, static_cast<HBITMAP>(nullptr));
  const int nCommand = TrackDropDown(menu, rectMenu);
  if (nCommand == -1) return;
  if ((nCommand & 0xFF) == 5) {
    const CPoint point = JobListPoint(CursorMonitorRect(), rectButton);
    PostMessage(WM_SHOWSENDJOBS, WPARAM(point.x), LPARAM(point.y));
    return;
  }
  int nCode = nCommand;
  if (pSendWnd && pSendWnd->InvokeToolKit(nCode, nullptr, nullptr)) pDesk->PlaceToolWindow(pSendWnd);
}

void CMainFrame::OnLaunchMenu() {
  CRect rectMenu, rectButton;
  if (!DropDownRect(1, rectMenu, rectButton)) return;
  auto* pConfig = dynamic_cast<CQmConfig*>(CFxConfig::Get());
  // The configuration in use may be of another class; the launch list is then taken from
  // CQmConfig's own instance.
  if (!pConfig) pConfig = CQmConfig::Get();
  const std::vector<CQmLaunchApp>& apps = pConfig->GetLaunchApps();
  CGLMenu menu;
  if (!menu.Create(this, rectMenu)) return;
  // The command holds the index into apps, not the place in the menu, because refused entries
  // leave no item. With entry 1 of three refused, the second item carries 0x100002 and starts
  // entry 2.
  for (size_t i = 0; i < apps.size(); i++)
    if (IsRoleAllowed(apps[i].arrAllowedRoles))
      menu.AddItem(apps[i].strDescription, kLaunchItemBase + int(i), static_cast<HBITMAP>(nullptr));
  const int nCommand = TrackDropDown(menu, rectMenu);
  if (nCommand == -1) return;
  const size_t nIndex = size_t(nCommand & 0xFF);
  if (nIndex < apps.size()) LaunchApplication(apps[nIndex].strLaunchPath, apps[nIndex].strLaunchArguments);
}

// --- the job lists -----------------------------------------------------------------

LRESULT CMainFrame::OnShowPrintJobs(WPARAM wParam, LPARAM lParam) {
  // The connection introduces the viewer to the server; an automation error
  // of that call must not leave the window procedure.
  IPrintTool* pTool = nullptr;
  try {
    pTool = ConnectPrintTool();
  } catch (CException* e) {
    // MFC exceptions caught by pointer have to be freed with Delete, or they leak.
    e->Delete();
    return 0;
  }
  if (!pTool) return 0;
  const int nPrinter = GetPrinterIndex();
  CString strName;
  // The name is not essential: if the call fails, strName stays empty and the list opens all the
  // same.
  try {
    strName = pTool->GetPrinterName(nPrinter);
  } catch (CException* e) {
    e->Delete();
  }
  CPrintJobsDlg dialog(nPrinter, strName, this);
  dialog.m_fScale = kJobListScale;
  // Both corners are the same point, so the rectangle is empty and hands over a position without a
  // size.
  dialog.m_rcPlacement = CRect(int(wParam), int(lParam), int(wParam), int(lParam));
  if (m_pfnDoModal)
    m_pfnDoModal(dialog);
  else
    dialog.DoModal(dialog.m_fScale, dialog.m_rcPlacement);
  return 1;
}

LRESULT CMainFrame::OnShowSendJobs(WPARAM wParam, LPARAM lParam) {
  // Shows itself and deletes itself when its window goes.
  new CSendJobsDlg(kJobListScale, int(wParam), int(lParam), this);
  return 1;
}
