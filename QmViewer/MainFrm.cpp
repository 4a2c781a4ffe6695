/*
 * Creates, paints and tears down the viewer's main window and routes its messages to their
 * handlers. Create registers the window class and opens the frame over the monitor under the
 * cursor. OnCreate runs inside that call: it first admits messages from other processes, then
 * makes the status bar, the in-box and folder finder outside disc mode, the toolbars and the
 * series chooser. The engine reaches the status bar through a global pointer, which is set once
 * the panes exist and cleared before the bar goes. Closing the window and choosing exit both lead
 * to OnExit.
 */
#include "MainFrm.h"
#include "SeriesChooserDlg.h"

#include "Bridgelet.h"
#include "../headerviewer/IDICOMHeader.h"
#include "QmConfig.h"
#include "QmScript.h"
#include "QmToolInfo.h"
#include "QmViewerApp.h"
#include "QmViewerResources.h"
#include "ReportToolEvents.h"

#include "GLConfig.h"
#include "TbControl.h"
#include "controls/ToolbarControl.h"
#include "GLGlobal.h"
#include "desktop/Desktop.h"
#include "framework/DC.h"
#include "ui/ShellDrop.h"
#include "ui/System.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <memory>
#include <utility>

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_PALETTECHANGED()
ON_WM_QUERYNEWPALETTE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_CLOSE()
ON_MESSAGE(WM_DROPFILES, OnDropFiles)
ON_MESSAGE(WM_GLCOPYIMAGE, OnCopyImageToGallery)
ON_MESSAGE(WM_GLPRINTTOKEN, OnPrintToken)
ON_MESSAGE(WM_LOADDROPPEDFILE, OnLoadDroppedFile)
ON_MESSAGE(WM_CREATECHILDWINDOW, OnCreateChildWindow)
ON_MESSAGE(WM_GLFLAGIMAGES, OnFlagImages)
ON_MESSAGE(WM_GLSHOWHEADER, OnViewHeader)
ON_MESSAGE(WM_SHOWPRINTJOBS, OnShowPrintJobs)
ON_MESSAGE(WM_SHOWDESK, OnShowDesk)
ON_MESSAGE(WM_DROPREGION, OnDropRegion)
ON_MESSAGE(WM_CREATETOOLBARS, OnCreateToolBars)
ON_MESSAGE(WM_GLCOMMAND, OnGLCommand)
ON_MESSAGE(WM_REFRESHPANELS, OnRefreshPanels)
ON_MESSAGE(WM_GETDROPTARGETS, OnGetDropTargets)
ON_MESSAGE(WM_SHOWSENDJOBS, OnShowSendJobs)
ON_MESSAGE(WM_SHOWREPORT, OnShowReport)
ON_MESSAGE(WM_GLCHOOSESERIES, OnChooseSeries)
ON_MESSAGE(WM_SELECTSTUDY, OnSelectStudy)
ON_MESSAGE(WM_ISSTUDYLOADING, OnIsStudyLoading)
ON_MESSAGE(WM_SETSTATUSTEXT, OnSetStatusText)
ON_MESSAGE(WM_STATUSBARTEXT, OnStatusBarText)
ON_MESSAGE(WM_OPENSTUDY, OnOpenStudy)
ON_MESSAGE(WM_CREATEFOLDER, OnCreateFolder)
ON_MESSAGE(WM_CLOSESTUDY, OnCloseStudy)
ON_MESSAGE(WM_ADDSTUDY, OnAddStudy)
ON_MESSAGE(WM_ADDSERIES, OnAddSeries)
ON_MESSAGE(WM_ENDSERIES, OnEndSeries)
ON_MESSAGE(WM_CLOSEPATIENT, OnClosePatient)
ON_MESSAGE(WM_ENDSTUDY, OnEndStudy)
ON_MESSAGE(WM_IMAGELOADFAILURE, OnImageLoadFailure)
ON_MESSAGE(WM_CHECKSTUDYSIZE, OnCheckStudySize)
ON_MESSAGE(WM_STUDYRELEASED, OnStudyReleased)
ON_MESSAGE(WM_RETRIEVEFROMARCHIVE, OnRetrieveFromArchive)
ON_MESSAGE(WM_NOMORESTUDIES, OnNoMoreStudies)
ON_MESSAGE(WM_AUTOCLOSESTUDY, OnAutoCloseStudy)
ON_MESSAGE(WM_AUTOCLOSESTUDY2, OnAutoCloseStudy)
ON_MESSAGE(WM_CLOSENOSTUDIES, OnCloseNoStudies)
ON_MESSAGE(WM_COPYDATA, OnCopyData)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_COMMAND(ID_SWITCH_THUMBNAILS, OnSwitchThumbnails)
ON_COMMAND(ID_CROSSREF_LINES, OnCrossRefLinesMenu)
ON_COMMAND(ID_SET_DIAGNOSIS, OnSetDiagnosis)
ON_COMMAND(ID_CLOSE_UNREPORTED, OnCloseUnreported)
ON_COMMAND(ID_HELP_README, OnHelpReadme)
ON_COMMAND_RANGE(kPatientMenuFirst, kPatientMenuLast, OnPatientMenu)
ON_COMMAND(ID_PATIENT_LIST, OnPatientListCommand)
ON_COMMAND(ID_STUDY_LIST, OnStudyListCommand)
ON_COMMAND(ID_AUTO_OPEN_NEXT, OnAutoOpenMenu)
// Toolbars: show or hide a bar, the toolbar menu's commands.
ON_COMMAND_RANGE(ID_TB_FIRST_TOOLBAR, ID_TB_LAST_TOOLBAR, OnToolBarShow)
ON_COMMAND(32772, OnConfiguration)
ON_COMMAND(32906, OnToggleOverlay)
ON_COMMAND_RANGE(ID_TB_MAKE_LARGER, ID_TB_REMOVE_BUTTON, OnToolBarMenu)
ON_COMMAND(32777, OnDisplayProtocol)
ON_COMMAND(32909, OnEditReport)
ON_COMMAND(32910, OnViewReport)
ON_COMMAND(32911, OnFindReport)
// Tool buttons, view commands, menus under buttons.
ON_COMMAND_RANGE(1, 50, OnToolButton)
ON_COMMAND_RANGE(51, 99, OnViewCommand)
ON_COMMAND(32784, OnInBox)
ON_COMMAND(32814, OnQuickViewer)
ON_COMMAND(32912, OnFlagImagesCommand)
ON_COMMAND(32787, OnPrintMenu)
ON_COMMAND(32789, OnSendMenu)
ON_COMMAND(32917, OnLaunchMenu)
END_MESSAGE_MAP()

namespace {

constexpr DWORD kMainFrameStyle = 0x16CA0000;
constexpr UINT kMainClassStyle = 0x1000;
constexpr DWORD kStatusBarStyle = 0x50008200;

unsigned long long Hex(const void* pHandle) { return static_cast<unsigned long long>(uintptr_t(pHandle)); }

// The class name of the attributes, in the thread's class-name buffer; the
// class is registered when no class of that name is.
LPCSTR RegisterMainClass(const char* pszBase, UINT nStyle, HCURSOR hCursor, HBRUSH hBrush, HICON hIcon) {
  // The returned name lives in this buffer until the next call on the same thread, so a caller
  // must use it before then.
  thread_local char szName[128];
  HINSTANCE hInstance = AfxGetApp() ? AfxGetApp()->m_hInstance : nullptr;
  // Cursor, brush and icon go into the name when at least one of them is set. For base B, instance
  // 400000 and style 1000 (hex) without them, the name is "B:400000:1000".
  if (hCursor || hBrush || hIcon)
    std::snprintf(szName, sizeof(szName), "%s:%llx:%x:%llx:%llx:%llx", pszBase, Hex(hInstance), nStyle, Hex(hCursor),
                  Hex(hBrush), Hex(hIcon));
  else
    std::snprintf(szName, sizeof(szName), "%s:%llx:%x", pszBase, Hex(hInstance), nStyle);
  WNDCLASS wc{};
  // Equal attributes give an equal name, so a class registered earlier can be used again;
  // registering it twice would fail.
  if (::GetClassInfo(hInstance, szName, &wc)) return szName;
  wc.style = nStyle;
  wc.lpfnWndProc = &::DefWindowProc;
  wc.hInstance = hInstance;
  wc.hCursor = hCursor;
  wc.hbrBackground = hBrush;
  wc.hIcon = hIcon;
  wc.lpszClassName = szName;
  if (!::RegisterClass(&wc)) AfxThrowResourceException();
  return szName;
}

// The monitor under the cursor; the platform's when the engine knows none there.
CRect StartRect() {
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  if (!rect.IsRectEmpty()) return rect;
  POINT point{};
  ::GetCursorPos(&point);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // rcMonitor is the whole monitor, task bar included; if the call fails the rectangle stays
  // empty.
  if (::GetMonitorInfo(::MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY), &info)) rect = info.rcMonitor;
  return rect;
}

}  // namespace

CMainPatientArray::~CMainPatientArray() = default;


// A client width of 600 gives 200 and 150; one of 1800 gives the limits 500 and 200.
void MainStatusPaneWidths(int nClientWidth, int& nPane1, int& nPane2) {
  nPane1 = std::min(nClientWidth / 3, 500);
  nPane2 = std::min(nClientWidth / 4, 200);
}

CMainFrame::CMainFrame() {
  m_bAutoMenuEnable = FALSE;
  m_bAutoDelete = FALSE;
  ResetExitStep();
  ExToolInit();
  m_pToolInfo = new CQmToolInfo;
  m_pScript = new CQmScript;
  m_pReportToolEvents = new CReportToolEvents;
}

CMainFrame::~CMainFrame() {
  ExToolExit();
  for (int i = 0; i < CTbControl::GetCount(); i++) delete CTbControl::GetItem(i);
  // The engine must not write to a status bar that is gone.
  if (CGLGlobal::ms_pwndStatusBar == &m_wndStatusBar) CGLGlobal::ms_pwndStatusBar = nullptr;
  // Done in the destructor's body, while the object is still a CMainFrame and its members live, so
  // that OnDestroy can run and use them.
  if (m_hWnd) DestroyWindow();
  delete std::exchange(m_pSeriesChooser, nullptr);
  // A wait-cursor level of pending loads ends with the window.
  if (m_nPendingOpens > 0)
    if (CWinApp* pApp = AfxGetApp()) pApp->EndWaitCursor();
  delete m_pToolInfo;
  delete m_pScript;
  m_pScript = nullptr;
  // Comes before m_pReportToolEvents is deleted, so that object outlasts the tool's release.
  ReleaseReportTool();
  if (IDICOMHeader* pHeader = std::exchange(m_spHeaderViewer, nullptr)) pHeader->Release();
  delete m_pReportToolEvents;
  m_pReportToolEvents = nullptr;
}

CMainFrame* CMainFrame::Get() {
  CWinThread* pThread = AfxGetThread();
  if (!pThread) return nullptr;
  return dynamic_cast<CMainFrame*>(pThread->GetMainWnd());
}

BOOL CMainFrame::Create() {
  QmViewerResourceHandle();
  HBRUSH hBrush = ::CreateSolidBrush(CGLConfig::Get().GetMainWndBkgndColor());
  HCURSOR hCursor = CQmConfig::Get()->GetToolCursor(0);
  LPCSTR pszClass = RegisterMainClass(kMainFrameClassBase, kMainClassStyle, hCursor, hBrush, nullptr);
  const CRect rect = StartRect();
  const BOOL bCreated = CreateEx(0, pszClass, kMainFrameCaption, kMainFrameStyle, rect.left, rect.top, rect.Width(),
                                 rect.Height(), ::GetDesktopWindow(), nullptr, nullptr);
  // The class keeps the handle's value in its name only; the frame paints
  // its own background.
  ::DeleteObject(hBrush);
  return bCreated;
}

void CMainFrame::AcceptForeignMessages() {
  using qor::desktop::ForeignLParam;
  // The lParam of a foreign sender cannot be a usable pointer here, as it would be an address in
  // another process.
  qor::desktop::AcceptForeignMessage(m_hWnd, WM_OPENSTUDY, ForeignLParam::Zero);
  qor::desktop::AcceptForeignMessage(m_hWnd, WM_ISSTUDYLOADING, ForeignLParam::Zero);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  // Other processes find the window by its caption from now on: a launcher's
  // request may come while the rest of the window is still being made.
  AcceptForeignMessages();
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  CreateStatusBar();
  if (!IsDiscMode()) {
    ExStartInBox();
    ExStartFolderFinder();
  }
  OnCreateToolBars(0, 0);
  CreateSeriesChooser();
  ::DragAcceptFiles(m_hWnd, TRUE);
  return 0;
}

// The modeless series chooser: made without a parent, then a topmost child
// of the frame. The frame applies the strip positions through it.
void CMainFrame::CreateSeriesChooser() {
  // The unique_ptr frees the chooser if Create fails, and m_pSeriesChooser then stays null. On
  // success ownership passes to the member, which the destructor deletes.
  auto pChooser = std::make_unique<CSeriesChooserDlg>(nullptr);
  if (!pChooser->Create(static_cast<CWnd*>(nullptr))) return;
  pChooser->SetParent(this);
  pChooser->ModifyStyleEx(0, WS_EX_TOPMOST);
  m_pSeriesChooser = pChooser.release();
}

void CMainFrame::CreateStatusBar() {
  static const UINT kIndicators[] = {ID_INDICATOR_PANE0, ID_INDICATOR_PANE1, ID_INDICATOR_PANE2};
  // On failure the global pointer is not set, so the engine is not handed a bar without panes.
  if (!m_wndStatusBar.Create(this, kStatusBarStyle, IDW_MAIN_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, 3))
    return;
  CRect rectClient;
  GetClientRect(&rectClient);
  int nPane1 = 0, nPane2 = 0;
  MainStatusPaneWidths(rectClient.Width(), nPane1, nPane2);
  // Pane 0 stretches over what the fixed panes leave: at a client width of 1200 they take 400 and
  // 200.
  m_wndStatusBar.SetPaneInfo(0, ID_INDICATOR_PANE0, SBPS_STRETCH, 0);
  m_wndStatusBar.SetPaneInfo(1, ID_INDICATOR_PANE1, SBPS_NORMAL, nPane1);
  m_wndStatusBar.SetPaneInfo(2, ID_INDICATOR_PANE2, SBPS_NORMAL, nPane2);
  CGLGlobal::ms_bIsStatusBarVisible = 1;
  CGLGlobal::ms_pwndStatusBar = &m_wndStatusBar;
}

void CMainFrame::OnDestroy() {
  DeletePrintCustomDlg();
  // Cleared while the bar still exists; the destructor repeats the test for a window that did not
  // pass through here. The comparison leaves a pointer to some other bar alone.
  if (CGLGlobal::ms_pwndStatusBar == &m_wndStatusBar) CGLGlobal::ms_pwndStatusBar = nullptr;
  CFrameWnd::OnDestroy();
}

BOOL CMainFrame::OnEraseBkgnd(CDC* pDC) {
  CRect rect;
  GetClientRect(&rect);
  pDC->FillSolidRect(&rect, CGLConfig::Get().GetMainWndBkgndColor());
  return TRUE;
}

void CMainFrame::OnPaint() {
  // Made before the desk test: its BeginPaint validates the update region, and without it WM_PAINT
  // would come again and again.
  CPaintDC dc(this);
  if (!GetDesk(-1)) return;
  CRect rect;
  GetClientRect(&rect);
  dc.MoveTo(rect.left, rect.top);
  dc.LineTo(rect.left, rect.bottom);
  // The rectangle's right edge lies just outside the client area: at a width of 1920 the last
  // visible column is 1919.
  dc.MoveTo(rect.right - 1, rect.top);
  dc.LineTo(rect.right - 1, rect.bottom);
}

void CMainFrame::OnPaletteChanged(CWnd* pFocusWnd) { CFrameWnd::OnPaletteChanged(pFocusWnd); }

BOOL CMainFrame::OnQueryNewPalette() { return CFrameWnd::OnQueryNewPalette(); }

// The empty handlers swallow clicks on the frame, as the base handler is not called.
void CMainFrame::OnLButtonDown(UINT, CPoint) {}

void CMainFrame::OnRButtonDown(UINT, CPoint) {}

// The base handler, which would destroy the window, is not called; the staged exit decides when
// the window goes.
void CMainFrame::OnClose() { OnExit(); }

void CMainFrame::OnAppExit() { OnExit(); }

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMHDR* pHeader = reinterpret_cast<const NMHDR*>(lParam);
  // TRUE in *pResult lets a toolbar being customised insert or remove the button; the toolbar
  // control takes 0 as a refusal.
  if (pHeader && pHeader->idFrom >= 59424 && pHeader->idFrom <= 59647 &&
      (pHeader->code == TBN_QUERYINSERT || pHeader->code == TBN_QUERYDELETE)) {
    *pResult = TRUE;
    return TRUE;
  }
  // The notification code is negative while the header's field is unsigned, hence the cast.
  // OnTabSelChange answers FALSE for a control that is not a study tab strip, and the base class
  // then gets the message.
  if (pHeader && pHeader->code == UINT(TCN_SELCHANGE) && OnTabSelChange(UINT(pHeader->idFrom))) {
    *pResult = 0;
    return TRUE;
  }
  return CFrameWnd::OnNotify(wParam, lParam, pResult);
}

void CMainFrame::RecalcLayout(BOOL bNotify) { CFrameWnd::RecalcLayout(bNotify); }

// Any negative index means the current patient, and the print pages' patient stands in when there
// is no valid current one. An explicit index past the end gives null: with 3 patients, 3 is out of
// range.
CFxPatient* CMainFrame::GetPatient(int nPatient) {
  const bool bCurrent = nPatient < 0;
  if (bCurrent) nPatient = m_patients.GetCurrentIndex();
  if (nPatient < 0 || nPatient >= m_patients.GetSize()) return bCurrent ? GetPrintPatient() : nullptr;
  return m_patients.GetAt(nPatient);
}


// Sent, not posted: the call returns after the handler has run, so pRect may point to a caller's
// local variable, and a call from another thread still runs the handler on the frame's thread.
void CMainFrame::CreateChildWindow(CGLWindow* pWindow, CRect* pRect) {
  SendMessage(WM_CREATECHILDWINDOW, reinterpret_cast<WPARAM>(pWindow), reinterpret_cast<LPARAM>(pRect));
}

// Searches the toolbars' buttons for the one under the screen point. Without a hit *pRect is left
// as it was, so the caller must set it beforehand.
void CMainFrame::GetToolBarButtonRect(CPoint point, CRect* pRect) {
  if (!pRect) return;
  for (int i = 0; i < CTbControl::GetCount(); i++) {
    CTbControl* pBar = CTbControl::GetItem(i);
    if (!pBar || !pBar->m_hWnd) continue;
    const int nButtons = int(pBar->SendMessage(TB_BUTTONCOUNT, 0, 0));
    for (int nButton = 0; nButton < nButtons; nButton++) {
      CRect rect;
      // The control answers 0 for a hidden button, which has no rectangle.
      if (!pBar->SendMessage(TB_GETITEMRECT, WPARAM(nButton), reinterpret_cast<LPARAM>(&rect))) continue;
      // Item rectangles are in the bar's client coordinates, the point in screen coordinates.
      pBar->ClientToScreen(&rect);
      if (rect.PtInRect(point)) {
        *pRect = rect;
        return;
      }
    }
  }
}
