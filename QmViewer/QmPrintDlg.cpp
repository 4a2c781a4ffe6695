/*
 * Runs the print window: it offers printing by screen, study, series, selected images or flagged
 * images, and turns the chosen mode into a job on the print server. Settings travel from the
 * controls into members through UpdateData, which the print handlers call before they build a job.
 * Image printing collects items into a list shared with the counting code, then creates the job,
 * adds the files, sets the options and submits. Screen printing hides the window, captures the
 * monitors into bitmap files grouped by study, and submits one job for each group. The current
 * mode is the id of its action button, and it also steers which controls are shown and how the
 * combos are filled.
 */
#include "QmPrintDlg.h"

#include "FxFrame.h"
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GTPrintKit.h"
#include "MainFrm.h"
#include "PrintItem.h"
#include "PrintJobsDlg.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPrintCustomDlg.h"
#include "QorDIB.h"
#include "SeriesTabCtrl.h"

#include "ErHandler.h"
#include "framework/DataExchange.h"
#include "framework/FormatMessage.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

namespace {

constexpr int kPrinter = 1189, kImagesPerPage = 1185, kOrientation = 1188, kPriority = 1187, kCopies = 1004,
              kCopiesSpin = 1005;
constexpr int kBanner = 1179, kTextOverlay = 1180, kInverted = 1181, kAnnotations = 1182, kScaleMarks = 1183,
              kOrientationMarks = 1184;
// Messages from WM_USER on are private to the window that receives them. The custom page window
// uses + 1 and + 21 for other purposes, so these must be sent to this window alone.
constexpr UINT WM_PRINTSCREEN = WM_USER + 1;
constexpr UINT WM_PRINTREFRESH = WM_USER + 21;
constexpr UINT WM_KITNOTICE = WM_USER + 19;
// The buttons that share one place in the window; ShowMode shows one of them and hides the rest.
constexpr int kActionButtons[] = {CQmPrintDlg::kPrintScreen, CQmPrintDlg::kPrintStudy, CQmPrintDlg::kPrintSeries,
                                  CQmPrintDlg::kPrintImages, CQmPrintDlg::kPrintFlagged};
const char kSource[] = "QmPrintDlg";
// The index is the value kept in m_nOrientation and read by JobOptions: 0 portrait, 1 landscape, 2
// automatic. Reordering the texts would change what is printed.
const char* const kOrientations[] = {"Portrait", "Landscape", "Automatic"};

CString Load(UINT nID) {
  CString text;
  text.LoadString(nID);
  return text;
}

CString Format(UINT nID, int n) { return qor::framework::FormatInserts(Load(nID), n); }

// Zero takes the plural text too, since the singular is used for exactly 1.
CString ImageCount(int nImages) { return nImages == 1 ? Load(261) : Format(262, nImages); }

// nLine is the caller's line, passed as __LINE__. The text goes in as an argument of "%s", so a
// percent sign in a job name or path is not read as a format.
void LogError(int nLine, const CString& text) {
  CErHandler::PrintTextEx(kSource, nLine, "");
  CErHandler::PrintText("%s\r\n", text.GetString());
}

// Logs an error with the window's source name and shows it with a stop icon.
void ReportError(int nLine, const CString& text) {
  // Logged before the message box, which blocks until the user answers.
  LogError(nLine, text);
  AfxMessageBox(text, MB_OK | MB_ICONSTOP);
}

// "name ID:medical id", then " Study:" and the description when there is one.
CString JobName(CFxStudy* pStudy) {
  // Missing links in the chain become empty strings rather than an error: without a study the name
  // is " ID:".
  CFxPatient* pPatient = pStudy ? pStudy->GetPatient() : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  const CString name = pPatient ? pPatient->GetName() : CString();
  const CString medicalId = pPatient && pPatient->GetInfo() ? pPatient->GetInfo()->GetMedicalID() : CString();
  CString job;
  job.Format("%s ID:%s", name.GetString(), medicalId.GetString());
  if (pInfo && !pInfo->GetDescription().IsEmpty()) job += " Study:" + pInfo->GetDescription();
  return job;
}

// 0 stands for no study or no study info. Screen captures of such frames therefore fall into one
// common group.
int FormalIdOf(CFxStudy* pStudy) { return pStudy && pStudy->GetInfo() ? pStudy->GetInfo()->GetFormalID() : 0; }

// The custom page window may exist while hidden; that counts as not open.
bool IsCustomPagesOpen() {
  CWnd* pCustom = CGLGlobal::Get() ? CGLGlobal::Get()->GetPrintCustomDlg() : nullptr;
  return pCustom && pCustom->GetSafeHwnd() && pCustom->IsWindowVisible();
}

// Gives an empty rectangle when there is no window, so callers can test the result instead of the
// pointer.
CRect WindowRectOf(CWnd* pWnd) {
  CRect rect(0, 0, 0, 0);
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->GetWindowRect(&rect);
  return rect;
}

// A shown panel of the frame with a cell on it.
bool ShowsACell(CFxFrame* pFrame) {
  for (int i = 0; i < pFrame->GetPanelCount(); ++i) {
    CGLPanel* pPanel = pFrame->GetPanel(i);
    if (!pPanel || !pPanel->GetSafeHwnd() || !pPanel->IsWindowVisible()) continue;
    CGLSeries* pSeries = pPanel->GetSeries(-1);
    if (pSeries && pSeries->GetTokens() && pSeries->GetTokens()->GetSize() > 0) return true;
  }
  return false;
}

// The desk's first shown, enabled frame on the monitor that shows a cell.
CFxFrame* ScreenFrameOn(CQmDesk* pDesk, const CRect& monitor) {
  // Takes the first match in the desk's order, not the frame with the largest overlap. A frame
  // that spans two monitors matches for both of them.
  for (int i = 0; i < pDesk->GetFrameCount(); ++i) {
    CFxFrame* pFrame = pDesk->GetFrame(i);
    if (!pFrame || !pFrame->GetSafeHwnd() || !pFrame->IsWindowVisible() || !pFrame->IsWindowEnabled()) continue;
    const CRect rect = WindowRectOf(pFrame);
    CRect common;
    if (common.IntersectRect(&rect, &monitor) && ShowsACell(pFrame)) return pFrame;
  }
  return nullptr;
}

// Hands over the rectangle of the monitor under the cursor. Both print paths call it before
// SubmitJob.
void TellServerWhereToShow(IPrintTool* pTool) {
  CRect monitor;
  CQmConfig::GetCursorMonitorRect(monitor);
  pTool->SetWindowRect(monitor.left, monitor.top, monitor.right, monitor.bottom);
}

}  // namespace

// The captures of one study's frames: one print job.
struct CQmPrintDlg::ScreenGroup {
  // Key of the group: captures with the same formal id join the same job. pFrame is the first
  // frame found for that id, and its study supplies the job name. The folder owns the files on
  // disk, so a group must live until its job has been submitted.
  int nFormalId = 0;
  CFxFrame* pFrame = nullptr;
  CPrintJobFolder folder;
  std::vector<std::string> files;
};

IMPLEMENT_DYNAMIC(CQmPrintDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmPrintDlg, CQmToolDlg)
ON_WM_SHOWWINDOW()
ON_CBN_SELCHANGE(kPrinter, OnPrinterChange)
ON_CBN_SELCHANGE(kImagesPerPage, OnImagesPerPageChange)
ON_BN_CLICKED(CQmPrintDlg::kPrintCustom, OnPrintCustom)
ON_BN_CLICKED(CQmPrintDlg::kExamineJobs, OnExamineJobs)
ON_BN_CLICKED(CQmPrintDlg::kPrintScreen, OnPrintScreenButton)
ON_BN_CLICKED(CQmPrintDlg::kPrintStudy, OnPrintStudy)
ON_BN_CLICKED(CQmPrintDlg::kPrintSeries, OnPrintSeries)
ON_BN_CLICKED(CQmPrintDlg::kPrintImages, OnPrintImages)
ON_BN_CLICKED(CQmPrintDlg::kPrintFlagged, OnPrintFlagged)
ON_MESSAGE(WM_PRINTREFRESH, OnRefreshMessage)
ON_MESSAGE(WM_PRINTSCREEN, OnPrintScreenMessage)
ON_MESSAGE(WM_KITNOTICE, OnKitMessage)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnKitMessage)
END_MESSAGE_MAP()

CQmPrintDlg::CQmPrintDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(GL_CMD_PRINT);
  m_pKit = new CGTPrintKit;
}

CQmPrintDlg::~CQmPrintDlg() = default;

// --- texts ---

CQmPrintCounts CQmPrintDlg::Count(CFxFrame* pFrame) {
  // CollectPrintItems refills one shared item list, so the order matters: GetPrintItemCount has to
  // be read directly after the series are collected, before the next call replaces the list. The
  // list is left holding the flagged images, which is why PrintItems collects again before
  // printing.
  CQmPrintCounts counts;
  counts.bCustomPagesOpen = IsCustomPagesOpen();
  if (!pFrame) return counts;
  counts.nSelectedImages = CollectPrintItems(pFrame, kItemsSelectedImages, FALSE);
  counts.nSelectedSeries = CollectPrintItems(pFrame, kItemsSelectedSeries, TRUE);
  counts.nSeriesImages = GetPrintItemCount();
  counts.nStudyImages = CollectPrintItems(pFrame, kItemsStudy, FALSE);
  counts.nFlaggedImages = CollectPrintItems(pFrame, kItemsFlaggedImages, FALSE);
  return counts;
}

CString CQmPrintDlg::CustomText(const CQmPrintCounts& counts) { return Load(counts.bCustomPagesOpen ? 257 : 258); }

// An empty result means that the action is not offered; this happens for flagged images when none
// are flagged. Selected images get the same text for 0 and 1, while 0 selected series takes the
// plural form.
CString CQmPrintDlg::ActionText(int nButton, const CQmPrintCounts& counts) {
  switch (nButton) {
    case kPrintImages: return counts.nSelectedImages > 1 ? Format(252, counts.nSelectedImages) : Load(251);
    case kPrintSeries:
      return (counts.nSelectedSeries == 1 ? Load(253) : Format(254, counts.nSelectedSeries)) +
             ImageCount(counts.nSeriesImages);
    case kPrintStudy: return Load(255) + ImageCount(counts.nStudyImages);
    case kPrintFlagged:
      if (counts.nFlaggedImages <= 0) return "";
      return Format(counts.nFlaggedImages == 1 ? 270 : 272, counts.nFlaggedImages);
    case kPrintScreen: return Load(256);
    default: return "";
  }
}

// Gives the menu and the window's buttons the same texts; either target may be null. The low byte
// of a command is the function number that InvokeToolKit decodes, so the two tables must agree.
// Entries with an empty text are skipped: they get no menu item, and their button keeps the text
// it had.
void CQmPrintDlg::FillMenu(CGLMenu* pMenu, const CQmPrintCounts& counts, CWnd* pWindow) {
  const struct {
    int nCommand;
    int nButton;
  } items[] = {{GL_CMD_PRINT | 1, kPrintCustom}, {GL_CMD_PRINT | 3, kPrintImages}, {GL_CMD_PRINT | 4, kPrintSeries},
               {GL_CMD_PRINT | 5, kPrintStudy},  {GL_CMD_PRINT | 7, kPrintFlagged}, {GL_CMD_PRINT | 2, kPrintScreen}};
  for (const auto& item : items) {
    const CString text = item.nButton == kPrintCustom ? CustomText(counts) : ActionText(item.nButton, counts);
    if (text.IsEmpty()) continue;
    if (pMenu) pMenu->AddItem(text, item.nCommand, static_cast<HBITMAP>(nullptr));
    if (pWindow && pWindow->GetSafeHwnd()) pWindow->SetDlgItemText(item.nButton, text);
  }
}

// Rounds up to whole pages before multiplying by the copies, because a new copy starts on a new
// page. 10 items at 4 per page in 3 copies: (10 + 3) / 4 = 3 pages, times 3 = 9. Values below 1
// for the page or the copies count as 1, which also avoids a division by zero; no items give 0
// pages.
int CQmPrintDlg::PageCount(int nItems, int nPerPage, int nCopies) {
  nPerPage = nPerPage > 0 ? nPerPage : 1;
  nCopies = nCopies > 0 ? nCopies : 1;
  return (nItems + nPerPage - 1) / nPerPage * nCopies;
}

CString CQmPrintDlg::FileOptions(const CPrintItem& item, const CQmPrintChecks& checks) {
  CString options;
  if (item.m_dWindowWidth != 0.0 && item.m_dWindowCenter != 0.0) {
    options.Format("Window=%f Level=%f ", item.m_dWindowWidth, item.m_dWindowCenter);
    if (item.m_dSlope != 0.0 && item.m_dIntercept != 0.0) {
      CString rescale;
      rescale.Format("Slope=%f Intercept=%f ", item.m_dSlope, item.m_dIntercept);
      options += rescale;
    }
  }
  if (checks.bInverted) options += "Inverted ";
  if (checks.bAnnotations) options += "Annotations ";
  if (checks.bTextOverlay) options += "TextOverlay ";
  if (checks.bOrientationMarks) options += "OrientationMark ";
  if (checks.bScaleMarks) options += "ScaleMark ";
  return options;
}

// Any orientation other than 0 and 1 becomes "AlignLongAxis ", so the automatic choice 2 with a
// banner gives "AlignLongAxis Banner ".
CString CQmPrintDlg::JobOptions(int nOrientation, BOOL bBanner) {
  CString options = nOrientation == 0 ? "Portrait " : nOrientation == 1 ? "Landscape " : "AlignLongAxis ";
  if (bBanner) options += "Banner ";
  return options;
}

// --- the tool ---

CFxFrame* CQmPrintDlg::ActiveFrame() {
  // Null without a desk or an active frame; callers check for it.
  CQmDesk* pDesk = GetDesk();
  return pDesk ? pDesk->GetActiveFrame() : nullptr;
}

BOOL CQmPrintDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon*) {
  // The low byte selects the function. The print modes return TRUE after preparing the window; the
  // job list and the custom pages return FALSE. Function 1 and unknown codes both end in the post
  // below, the latter after Attach. As the token is posted by pointer, it has to exist until the
  // main window handles the message.
  const int nFunction = nCode & 0xFF;
  switch (nFunction) {
    case 2: ShowMode(kPrintScreen); return TRUE;
    case 3: ShowMode(kPrintImages); return TRUE;
    case 4: ShowMode(kPrintSeries); return TRUE;
    case 5: ShowMode(kPrintStudy); return TRUE;
    case 7: ShowMode(kPrintFlagged); return TRUE;
    case 6: OnExamineJobs(); return FALSE;
    case 1: break;
    default:
      Attach(nCode, pToken);
      break;
  }
  // The cell's image goes to the custom pages.
  if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->GetSafeHwnd())
    pMain->PostMessage(WM_GLPRINTTOKEN, reinterpret_cast<WPARAM>(pToken), 0);
  return FALSE;
}

void CQmPrintDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries*) {
  // The counts are taken anew for each menu, so the texts fit the current selection. Passing this
  // window as well updates its buttons in the same step.
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (pMenu) FillMenu(pMenu, Count(ActiveFrame()), this);
}

// --- the window ---

void CQmPrintDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Control(pDX, kPrinter, m_cbPrinter);
  DDX_Control(pDX, kImagesPerPage, m_cbImagesPerPage);
  DDX_Control(pDX, kCopiesSpin, m_spinCopies);
  DDX_Control(pDX, kExamineJobs, m_btnExamineJobs);
  DDX_Control(pDX, kPrintCustom, m_btnPrintCustom);
  // Relies on four consecutive control ids starting at kPrintScreen.
  for (int i = 0; i < 4; ++i) DDX_Control(pDX, kPrintScreen + i, m_btnActions[i]);
  DDX_Text(pDX, kCopies, m_nCopies);
  DDX_Check(pDX, kAnnotations, m_bAnnotations);
  DDX_Check(pDX, kBanner, m_bBanner);
  DDX_Check(pDX, kInverted, m_bInverted);
  DDX_Check(pDX, kOrientationMarks, m_bOrientationMarks);
  DDX_Check(pDX, kScaleMarks, m_bScaleMarks);
  DDX_Check(pDX, kTextOverlay, m_bTextOverlay);
  // In Print Screen mode the combo offers "Automatic" alone: the choice of
  // the other modes is kept.
  if (m_nMode != kPrintScreen) DDX_CBIndex(pDX, kOrientation, m_nOrientation);
  DDX_CBIndex(pDX, kPriority, m_nPriority);
  DDX_CBString(pDX, kPrinter, m_strPrinter);
  // Typed values can leave the range of the spin control, so they are clamped when read: 0 becomes
  // 1 and 120 becomes 99.
  if (pDX->m_bSaveAndValidate && (m_nCopies < 1 || m_nCopies > 99)) m_nCopies = m_nCopies < 1 ? 1 : 99;
}

BOOL CQmPrintDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // The kit keeps a small square at the top left, beside the controls.
  if (m_pKit && m_pKit->GetSafeHwnd()) {
    // Given in dialog units; MapDialogRect turns them into pixels, so the square scales with the
    // dialog's font.
    CRect square(2, 2, 56, 56);
    MapDialogRect(&square);
    m_pKit->MoveWindow(&square);
  }
  m_spinCopies.SetRange(1, 99);
  // The place of the Print Study button is kept in client coordinates; ShowMode moves the chosen
  // action button there.
  if (CWnd* pPlace = GetDlgItem(kPrintStudy)) {
    pPlace->GetWindowRect(&m_rcActionPlace);
    ScreenToClient(&m_rcActionPlace);
  }
  // The index of the entry is the priority passed to the job, so the order is fixed: 0 normal, 1
  // high. Both combos must be filled before UpdateData(FALSE), which selects their entries by
  // index.
  CQmDlgItem<CComboBox> priority(this, kPriority);
  priority.ResetContent();
  priority.AddString("Normal");
  priority.AddString("High");
  RefreshOrientation();
  UpdateData(FALSE);
  // FALSE tells Windows not to set the keyboard focus to the first control.
  return FALSE;
}

void CQmPrintDlg::ShowMode(int nButton) {
  // Stored first because Refresh and DoDataExchange read it. Before the window exists, storing the
  // mode is all that happens.
  m_nMode = nButton;
  if (!m_hWnd) return;
  for (int nID : kActionButtons) {
    CWnd* pButton = GetDlgItem(nID);
    if (!pButton) continue;
    if (nID == nButton)
      pButton->SetWindowPos(nullptr, m_rcActionPlace.left, m_rcActionPlace.top, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    pButton->ShowWindow(nID == nButton ? SW_SHOW : SW_HIDE);
  }
  // These settings apply to images printed from files. A screen capture is sent as a finished
  // bitmap, so they are hidden in that mode.
  const int nShow = nButton == kPrintScreen ? SW_HIDE : SW_SHOW;
  for (int nID : {kImagesPerPage, kTextOverlay, kInverted, kAnnotations, kScaleMarks, kOrientationMarks})
    if (CWnd* pControl = GetDlgItem(nID)) pControl->ShowWindow(nShow);
  // The window ends just below Cancel.
  const CRect window = WindowRectOf(this);
  // Measured on the control with id IDOK, in screen coordinates. With the window's top at 100, the
  // control's bottom at 500 and a frame of 3 pixels, the new height is 500 + 6 - 100 = 406.
  // Without the control the rectangle is empty and the size stays.
  const CRect cancel = WindowRectOf(GetDlgItem(IDOK));
  if (!cancel.IsRectEmpty())
    SetWindowPos(nullptr, 0, 0, window.Width(), cancel.bottom + 2 * ::GetSystemMetrics(SM_CYDLGFRAME) - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Refresh();
}

void CQmPrintDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CQmToolDlg::OnShowWindow(bShow, nStatus);
  // However the window gets hidden, the select tool takes over again.
  if (!bShow) {
    InvokeSelectTool();
    return;
  }
  // Copies start at 1 on each showing, so a high number from an earlier job is not repeated by
  // accident; the other settings keep their values.
  m_nCopies = 1;
  UpdateData(FALSE);
  FillPrinterCombo(&m_cbPrinter);
  // Posted, not called: WM_SHOWWINDOW arrives before the window is visible, and Refresh returns at
  // once for a window that is not visible.
  PostMessage(WM_PRINTREFRESH);
}

LRESULT CQmPrintDlg::OnRefreshMessage(WPARAM, LPARAM) {
  Refresh();
  return 0;
}

// Accepts both kit messages and answers 0; nothing else is done with them.
LRESULT CQmPrintDlg::OnKitMessage(WPARAM, LPARAM) { return 0; }

void CQmPrintDlg::Refresh() {
  if (!m_hWnd || !IsWindowVisible()) return;
  // The printer comes first, since the page formats and the banner below depend on the current
  // one. The position in the combo equals the printer index, which OnPrinterChange relies on in
  // the other direction.
  FillPrinterCombo(&m_cbPrinter);
  m_cbPrinter.SetCurSel(GetPrinterIndex());
  RefreshImagesPerPage();
  RefreshOrientation();
  // Banner pages only on a printer that offers them.
  if (CWnd* pBanner = GetDlgItem(kBanner)) {
    // Disabled as well as hidden, because BannerChosen looks at the enabled state and not at the
    // check mark alone.
    const BOOL bOffered = GetCurrentPrinterBanner();
    pBanner->ShowWindow(bOffered ? SW_SHOW : SW_HIDE);
    pBanner->EnableWindow(bOffered);
  }
  // The mode is the button's control id, so it can be used directly to set the label. Print Screen
  // has a text without a number, which saves the counting.
  if (m_nMode != kPrintScreen) {
    CQmPrintCounts counts = Count(ActiveFrame());
    SetDlgItemText(m_nMode, ActionText(m_nMode, counts));
  }
}

// Screen captures always go one to a page. Otherwise entry i shows format i of the current
// printer, and the format in use is selected; if none equals it, the combo stays without a
// selection.
void CQmPrintDlg::RefreshImagesPerPage() {
  m_cbImagesPerPage.ResetContent();
  if (m_nMode == kPrintScreen) {
    m_cbImagesPerPage.AddString("1");
    m_cbImagesPerPage.SetCurSel(0);
    return;
  }
  CPrinterInfo* pPrinter = GetCurrentPrinter();
  if (!pPrinter) return;
  for (size_t i = 0; i < pPrinter->m_arrFormats.size(); ++i) {
    CString text;
    text.Format("%d", pPrinter->m_arrFormats[i]);
    m_cbImagesPerPage.AddString(text);
    if (pPrinter->m_arrFormats[i] == pPrinter->m_nImagesPerPage) m_cbImagesPerPage.SetCurSel(int(i));
  }
}

void CQmPrintDlg::RefreshOrientation() {
  CQmDlgItem<CComboBox> combo(this, kOrientation);
  if (!combo) return;
  combo.ResetContent();
  // The single entry leaves m_nOrientation untouched, so the choice returns when another mode is
  // shown.
  if (m_nMode == kPrintScreen) {
    combo.AddString(kOrientations[2]);
    combo.SetCurSel(0);
    return;
  }
  for (const char* pszText : kOrientations) combo.AddString(pszText);
  if (m_nOrientation < 0 || m_nOrientation > 2) m_nOrientation = 0;
  combo.SetCurSel(m_nOrientation);
}

// m_bBanner can still be TRUE from a printer that offered banners; the disabled control then
// overrules it. The enabled state does not depend on visibility, so this also works for Print
// Screen, which hides the window first. Call it after UpdateData(TRUE).
BOOL CQmPrintDlg::BannerChosen() {
  CWnd* pBanner = GetDlgItem(kBanner);
  return m_bBanner && pBanner && pBanner->IsWindowEnabled();
}

void CQmPrintDlg::OnPrinterChange() {
  const int nSelected = m_cbPrinter.GetCurSel();
  // GetCurSel gives -1 when nothing is selected; the current printer is then kept.
  if (nSelected >= 0) SetCurrentPrinter(nSelected);
  Refresh();
}

void CQmPrintDlg::OnImagesPerPageChange() {
  const int nSelected = m_cbImagesPerPage.GetCurSel();
  if (nSelected < 0) return;
  CString text;
  m_cbImagesPerPage.GetLBText(nSelected, text);
  // The text is the number itself, written by RefreshImagesPerPage, so it can be read back
  // directly.
  SelectImagesPerPage(std::atoi(text));
  Refresh();
}

void CQmPrintDlg::OnOK() {
  // Closing does not print. The fields are stored first so that the next showing writes the same
  // settings back.
  UpdateData(TRUE);
  CloseToSelectTool();
}

// Cancel keeps the settings too, exactly like OK.
void CQmPrintDlg::OnCancel() { OnOK(); }

void CQmPrintDlg::CloseToSelectTool() {
  InvokeSelectTool();
  ShowWindow(SW_HIDE);
}

void CQmPrintDlg::OnPrintCustom() {
  ShowWindow(SW_HIDE);
  if (CMainFrame* pMain = CMainFrame::Get())
    if (CQmPrintCustomDlg* pCustom = pMain->GetPrintCustomDlg()) pCustom->ShowWindow(SW_SHOW);
}

void CQmPrintDlg::OnExamineJobs() {
  // Can be reached from the toolbar before the window was created, hence the check of the handle.
  // Without a selection the list opens for printer 0.
  const int nSelected = m_cbPrinter.GetSafeHwnd() ? m_cbPrinter.GetCurSel() : -1;
  CloseToSelectTool();
  IPrintTool* pTool = nullptr;
  try {
    pTool = ConnectPrintTool();
  } catch (CException* e) {
    // An MFC exception that is caught and not rethrown has to be deleted by the catcher.
    e->Delete();
  }
  if (!pTool) return;
  const int nPrinter = nSelected >= 0 ? nSelected : 0;
  CString strName;
  if (nPrinter < m_cbPrinter.GetCount()) m_cbPrinter.GetLBText(nPrinter, strName);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // The restored position of this window is passed on as the placement of the job list.
  GetWindowPlacement(&placement);
  CPrintJobsDlg dialog(nPrinter, strName, AfxGetMainWnd());
  dialog.m_fScale = 1.4f;
  dialog.m_rcPlacement = CRect(placement.rcNormalPosition);
  // When set, this function runs the dialog in place of the modal loop.
  if (m_pfnRunJobList)
    m_pfnRunJobList(dialog);
  else
    dialog.DoModal(dialog.m_fScale, dialog.m_rcPlacement);
}

// --- printing images ---

void CQmPrintDlg::OnPrintStudy() { PrintItemsOf(kItemsStudy); }
void CQmPrintDlg::OnPrintSeries() { PrintItemsOf(kItemsSelectedSeries); }
void CQmPrintDlg::OnPrintImages() { PrintItemsOf(kItemsSelectedImages); }
void CQmPrintDlg::OnPrintFlagged() { PrintItemsOf(kItemsFlaggedImages); }

// Ends exceptions here so that none leaves the message handler. bClose is still false after one,
// so the window stays open with its settings.
void CQmPrintDlg::PrintItemsOf(int nKind) {
  UpdateData(TRUE);
  bool bClose = false;
  try {
    bClose = PrintItems(nKind);
  } catch (CException* e) {
    if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
    e->Delete();
  } catch (...) {
  }
  if (bClose) CloseToSelectTool();
}

// The result tells the caller whether to close the window, not whether something was printed: a
// declined question or a failed job returns false and leaves it open.
bool CQmPrintDlg::PrintItems(int nKind) {
  CWaitCursor wait;
  IPrintTool* pTool = ConnectPrintTool();
  if (!pTool) return true;  // the connection showed its error
  CFxFrame* pFrame = ActiveFrame();
  if (!pFrame) return false;
  CFxStudy* pStudy = pFrame->GetStudy();
  const CString strJob = JobName(pStudy);
  // Fills the shared list that BuildItemsJob walks, so nothing may collect again in between.
  const int nItems = CollectPrintItems(pFrame, nKind, TRUE);
  const int nPages = PageCount(nItems, GetImagesPerPage(), m_nCopies);
  // Copies count towards the limit: 3 items at 1 per page in 2 copies make 6 pages and ask, while
  // 4 pages print without a question.
  if (nPages > 4 && AfxMessageBox(Format(260, nPages), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
  return BuildItemsJob(pTool, pFrame, nItems, strJob);
}

// Creates the job, saves annotations, adds the files, sets the options and submits, in that order,
// since the later calls need the job number and the files must hold the annotations. Expects the
// item list to be filled for this frame.
bool CQmPrintDlg::BuildItemsJob(IPrintTool* pTool, CFxFrame* pFrame, int nItems, const CString& strJob) {
  CFxStudy* pStudy = pFrame->GetStudy();
  const int nPrinter = GetPrinterIndex();
  const int nPerPage = GetImagesPerPage() > 0 ? GetImagesPerPage() : 1;
  const int nCopies = m_nCopies > 0 ? m_nCopies : 1;
  const CString strUser = CGLConfig::Get().GetUserNameA();
  const BOOL bBanner = BannerChosen();
  // A banner job takes the study's formal id in addition; the other arguments are the same.
  const long nJob = bBanner ? pTool->CreateBannerJob(nPrinter, nPerPage, m_nPriority, nCopies, strJob, strUser,
                                                     FormalIdOf(pStudy))
                            : pTool->CreateJob(nPrinter, nPerPage, m_nPriority, nCopies, strJob, strUser);
  // 0 means that no job was created. The guard below does not exist yet, so there is nothing to
  // cancel.
  if (nJob == 0) {
    ReportError(__LINE__, "ERROR: Could not create print job !\nJOB: " + strJob + "PRINTER: " + GetCurrentPrinterName());
    return false;
  }
  // Guards the open job: unless Submitted() is called, leaving the function by a return or an
  // exception cancels it.
  CPrintOpenJob job(pTool, nJob);
  // Annotations are printed from the files: the series that hold unsaved
  // ones are saved first.
  for (int i = 0; m_bAnnotations && pStudy && i < pStudy->GetSeriesCount(); ++i) {
    CFxSeries* pSeries = pStudy->GetSeries(i);
    if (pSeries && pSeries->IsLoaded() && pSeries->GetSeriesInfo() &&
        pSeries->GetSeriesInfo()->GetSeriesMustSaveAnnotaions())
      pStudy->SaveSeries(pSeries, 0);
  }
  // Filled by position, so the order must match the members of CQmPrintChecks; a swap of two flags
  // would compile without an error.
  const CQmPrintChecks checks{m_bInverted, m_bAnnotations, m_bTextOverlay, m_bOrientationMarks, m_bScaleMarks};
  for (int i = 0; i < GetPrintItemCount(); ++i) {
    const CPrintItem* pItem = GetPrintItem(i);
    // An item without a path or with BagID 0 is left out and the rest of the job goes on; the
    // second case is also logged.
    if (pItem->m_strFilePath.IsEmpty()) continue;
    if (pItem->m_nBagID == 0) {
      CErHandler::PrintTextEx(kSource, __LINE__, "");
      CErHandler::PrintText("ERROR: File '%s' not printed because has a BagID=0!\r\n", pItem->m_strFilePath.GetString());
      continue;
    }
    pTool->AddFile(nJob, pItem->m_nBagID, pItem->m_strFilePath, FileOptions(*pItem, checks));
  }
  const CString strOptions = JobOptions(m_nOrientation, bBanner);
  const CString strPrinter = GetCurrentPrinterName();
  // A printer name containing "NO PRINTER" gets the plain options, without a status text that
  // would name it.
  if (nItems > 0 && strPrinter.Find("NO PRINTER") < 0) {
    CString strStatus;
    strStatus.Format("Scheduling %d %s on", nItems, nItems == 1 ? "image" : "images");
    pTool->SetJobOptionsEx(nJob, strOptions, strStatus, strPrinter);
  } else {
    pTool->SetJobOptions(nJob, strOptions);
  }
  TellServerWhereToShow(pTool);
  // Here 0 is success, the reverse of CreateJob. Submitted() must follow, or the guard would
  // cancel the accepted job.
  if (pTool->SubmitJob(nJob) == 0) {
    job.Submitted();
    return true;
  }
  ReportError(__LINE__, "ERROR: Could not submit print job !\n       JOB: " + strJob + "\n       PRINTER: " + strPrinter);
  return false;
}

// --- print screen ---

void CQmPrintDlg::OnPrintScreenButton() {
  // Hidden so that the window is not part of the capture; the main window then repaints the area
  // it covered. The capture is posted and so starts after this click has been handled.
  ShowWindow(SW_HIDE);
  if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->GetSafeHwnd()) pMain->UpdateWindow();
  PostMessage(WM_PRINTSCREEN);
}

LRESULT CQmPrintDlg::OnPrintScreenMessage(WPARAM, LPARAM) {
  try {
    PrintScreen();
  } catch (CException* e) {
    if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
    e->Delete();
  } catch (...) {
  }
  return 0;
}

void CQmPrintDlg::PrintScreen() {
  if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->GetSafeHwnd()) pMain->UpdateWindow();
  // Works on the hidden window as well, since its controls still exist.
  UpdateData(TRUE);
  IPrintTool* pTool = ConnectPrintTool();
  if (!pTool) return;
  const CString strFolder = QmGetPrintTempPath();
  if (strFolder.IsEmpty()) return;
  // Folders of earlier jobs whose files the server has not yet taken stay until a later call.
  m_submittedFolders.RemoveEmptied();
  std::srand(unsigned(std::time(nullptr)));
  // One number serves all captures of this run. The names stay distinct within a folder through
  // the monitor index.
  const int nNumber = std::rand();
  if (!GetDesk()) {
    LogError(__LINE__, "ERROR in CQmPrintDlg::OnMessagePrintScreen(), GetLayout() returned NULL");
    return;
  }
  CWaitCursor wait;
  std::vector<ScreenGroup> groups = CaptureMonitors(strFolder, nNumber);
  // The groups must outlive this call: they own the folders from which the files are submitted.
  SubmitScreenGroups(pTool, groups);
}

// Saves one bitmap for each monitor with a suitable frame and sorts them by study. If monitors 0
// and 1 show study 7 and monitor 2 shows study 9, the result is two groups with 2 files and 1
// file, hence two jobs.
std::vector<CQmPrintDlg::ScreenGroup> CQmPrintDlg::CaptureMonitors(const CString& strFolder, int nNumber) {
  std::vector<ScreenGroup> groups;
  CQmDesk* pDesk = GetDesk();
  CGLGlobal* pGlobal = CGLGlobal::Get();
  const int nMonitors = pGlobal ? pGlobal->GetMonitors()->GetSize() : 0;
  for (int i = 0; i < nMonitors; ++i) {
    CGLMonitor* pMonitor = pGlobal->GetMonitor(i);
    if (!pMonitor) continue;
    const CRect monitor = pMonitor->GetRect();
    CFxFrame* pFrame = ScreenFrameOn(pDesk, monitor);
    if (!pFrame) continue;
    CSeriesTabCtrl* pTabCtrl = pDesk->GetTabControlForRect(monitor);
    if (!pTabCtrl) break;
    // Full width of the monitor, from the top of the series tabs to the bottom of the frame. On a
    // monitor from 0 to 1920 with tabs at 40 and a frame ending at 1050 this is (0, 40, 1920,
    // 1050).
    const CRect capture(monitor.left, WindowRectOf(pTabCtrl).top, monitor.right, WindowRectOf(pFrame).bottom);
    // The study's group, made with its own folder when it is new.
    const int nFormalId = FormalIdOf(pFrame->GetStudy());
    auto group = std::find_if(groups.begin(), groups.end(), [nFormalId](const ScreenGroup& g) { return g.nFormalId == nFormalId; });
    if (group == groups.end()) {
      ScreenGroup fresh{nFormalId, pFrame, CPrintJobFolder(strFolder), {}};
      // An empty path means that the folder could not be made. This monitor is skipped and the
      // others are still captured.
      if (fresh.folder.Path().empty()) {
        ReportError(__LINE__, "ERROR: Could not make a folder for the print job in:\n" + strFolder);
        continue;
      }
      groups.push_back(std::move(fresh));
      // push_back may move the vector's storage and makes the old end iterator invalid, so the
      // iterator is taken again.
      group = groups.end() - 1;
    }
    CString strFile;
    // Printer 2, number 1234 and monitor 0 give "Printer2_Job001234_Monitor0.bmp".
    strFile.Format("%s/Printer%d_Job%06d_Monitor%d.bmp", group->folder.Path().c_str(), GetPrinterIndex(), nNumber, i);
    // Only a saved file is listed. After a failure the possibly incomplete file is deleted, so it
    // does not stay behind in the group's folder.
    if (QorDIBSaveBitmapOfMonitor(strFile, capture)) {
      group->files.emplace_back(strFile.GetString());
    } else {
      ::unlink(strFile);
      ReportError(__LINE__, "ERROR: Could not save temporary print screen file:\n" + strFile);
    }
  }
  // A group whose captures all failed prints nothing.
  std::erase_if(groups, [](const ScreenGroup& g) { return g.files.empty(); });
  return groups;
}

// Submits the groups one by one. A job that cannot be created ends the whole run, while one that
// cannot be submitted gives way to the next group.
void CQmPrintDlg::SubmitScreenGroups(IPrintTool* pTool, std::vector<ScreenGroup>& groups) {
  const int nPrinter = GetPrinterIndex();
  const int nCopies = m_nCopies > 0 ? m_nCopies : 1;
  const CString strUser = CGLConfig::Get().GetUserNameA();
  const BOOL bBanner = BannerChosen();
  const CString strPrinter = GetCurrentPrinterName();
  for (ScreenGroup& group : groups) {
    CFxStudy* pStudy = group.pFrame->GetStudy();
    const CString strJob = JobName(pStudy) + " - print screen";
    // One capture fills one page, whatever number of images per page the printer is set to.
    const long nJob = bBanner ? pTool->CreateBannerJob(nPrinter, 1, m_nPriority, nCopies, strJob, strUser, group.nFormalId)
                              : pTool->CreateJob(nPrinter, 1, m_nPriority, nCopies, strJob, strUser);
    if (nJob == 0) {
      ReportError(__LINE__, "ERROR: Could not create print screen job !\nJOB: " + strJob + " PRINTER: " + strPrinter);
      return;  // the folders of this and the later groups go with them
    }
    // Made inside the loop, so it ends before the caller's groups do: a failed job is cancelled
    // before its folder is removed.
    CPrintOpenJob job(pTool, nJob);
    TellServerWhereToShow(pTool);
    // Fixed options; the orientation chosen for image printing is not used here.
    const CString strOptions = CString("Portrait AlignLongAxis ") + (bBanner ? "Banner " : "");
    const int nFiles = int(group.files.size());
    if (strPrinter.Find("NO PRINTER") < 0) {
      CString strStatus;
      strStatus.Format("Scheduling %d %s on", nFiles, nFiles == 1 ? "page" : "pages");
      pTool->SetJobOptionsEx(nJob, strOptions, strStatus, strPrinter);
    } else {
      pTool->SetJobOptions(nJob, strOptions);
    }
    // The captures have no series of their own, so the BagID of the study's first series stands
    // for all files of the group.
    CFxSeries* pFirst = pStudy && pStudy->GetSeriesCount() > 0 ? pStudy->GetSeries(0) : nullptr;
    const int nBagID = pFirst && pFirst->GetSeriesInfo() ? pFirst->GetSeriesInfo()->GetBagID() : 0;
    // A file that can no longer be read and written is left out. "IsBitmap " is the option passed
    // with a capture in place of the image options.
    for (const std::string& file : group.files)
      if (::access(file.c_str(), R_OK | W_OK) == 0) pTool->AddFile(nJob, nBagID, file.c_str(), "IsBitmap ");
    if (pTool->SubmitJob(nJob) != 0) {
      ReportError(__LINE__, "ERROR: Could not submit print screen job !\n       JOB: " + strJob +
                                "\n       PRINTER: " + strPrinter);
      continue;  // the job is cancelled and its files deleted with their folder
    }
    job.Submitted();
    // The server still needs the files after the submission. Handing the folder over keeps it when
    // the groups are destroyed; RemoveEmptied deletes it in a later run.
    m_submittedFolders.Add(group.folder);
  }
}
