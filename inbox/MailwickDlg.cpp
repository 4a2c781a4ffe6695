/*
 * Carries the main dialog from construction to closing. The constructor prepares folders, scale,
 * environment and icon; OnInitDialog then reads the settings, builds the list's columns, shrinks
 * the window to its collapsed size and posts the command that fills the list. Close, OK and Cancel
 * all ask CanExit first, which either hides the window or saves the header layout and lets it go.
 * The Quick Start suppression is shared through static members of CQuickStartDlg, and the column
 * table is one instance for the whole program.
 */
#include "MailwickDlg.h"

#include "CallerWatch.h"
#include "InboxEnvironment.h"
#include "InboxResources.h"
#include "MailwickDlgAutoProxy.h"
#include "QuickStartDlg.h"
#include "ReportToolClient.h"
#include "StudyListColumns.h"

#include "Underlay/QorBackendAbstraction.h"
#include "controls/Menu.h"
#include "framework/DC.h"
#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "kernel/FileSystem.h"
#include "kernel/Module.h"
#include "ui/System.h"

#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

namespace qor::inbox {
namespace {
// Only borrowed: nothing here deletes it, so whoever sets it must keep it alive or set null again.
CQorBackendAbstraction* g_pStudySource = nullptr;
}  // namespace

void SetStudySource(CQorBackendAbstraction* pSource) { g_pStudySource = pSource; }
CQorBackendAbstraction* GetStudySource() { return g_pStudySource; }

CInboxColumnTable& InboxColumnTable() {
  // Created on the first call and kept until the program ends; BuildColumns refills it and
  // FillStudyList reads widths from it.
  static CInboxColumnTable table;
  return table;
}

}  // namespace qor::inbox

namespace {

// The folder part of a path, up to its last separator.
std::string ParentOf(const std::string& strPath) {
  // "/opt/inbox/bin" gives "/opt/inbox"; a path without a separator, or with its only one in
  // front, gives an empty string.
  const size_t nSlash = strPath.find_last_of('/');
  return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

}  // namespace

// The first fill does not pass through this map: its posted command carries id 0 and is taken in
// PreTranslateMessage.
BEGIN_MESSAGE_MAP(CMailwickDlg, CFontScaledDialog)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_BN_CLICKED(qor::inbox::IDC_UPDATE_INBOX, OnUpdateInbox)
ON_BN_CLICKED(qor::inbox::IDC_VIEW_STUDY, OnViewStudy)
ON_BN_CLICKED(qor::inbox::IDC_SHOW_DETAILS, OnShowDetails)
ON_BN_CLICKED(qor::inbox::IDC_GET_FILE_INFO, OnGetFileInfo)
ON_BN_CLICKED(qor::inbox::IDC_EXPORT, OnExport)
ON_BN_CLICKED(qor::inbox::IDC_BROWSE, OnBrowse)
ON_BN_CLICKED(qor::inbox::IDC_VIEW_REPORTS, OnViewReports)
ON_BN_CLICKED(qor::inbox::IDC_MARK_REPORTED, OnMarkReported)
ON_NOTIFY(NM_CLICK, qor::inbox::IDC_STUDY_LIST, OnListClick)
ON_NOTIFY(NM_DBLCLK, qor::inbox::IDC_STUDY_LIST, OnListDoubleClick)
ON_NOTIFY(LVN_COLUMNCLICK, qor::inbox::IDC_STUDY_LIST, OnColumnClick)
ON_MESSAGE(WM_INBOX_SAVESETTINGS, OnSaveSettingsRequest)
END_MESSAGE_MAP()

CMailwickDlg::CMailwickDlg(CWnd* pParent)
    : CFontScaledDialog(qor::inbox::IDD_MAILWICK_DIALOG, pParent), m_strDateFormat(qor::inbox::kDateFormat) {
  qor::inbox::InboxResources();
  const std::string strProgram = qor::kernel::ProgramFolder();
  // The starting folder is the one above the program's; UpdateData(TRUE) later replaces it with
  // what the box holds.
  m_strStudyFolder = ParentOf(strProgram).c_str();
  SetCurrentDirectory(strProgram.c_str());
  // A full-screen height of 1024 gives 1.0, one of 768 gives 0.75.
  m_dScale = double(GetSystemMetrics(SM_CYFULLSCREEN)) / 1024.0;
  qor::inbox::SetupEnvironment();
  m_hIcon = ::LoadIcon(qor::inbox::InboxResources(), MAKEINTRESOURCE(qor::inbox::IDR_MAINFRAME));
}

CMailwickDlg::~CMailwickDlg() {
  // Clears the proxy's link, since its destructor would otherwise write into a dialog that is
  // gone.
  if (m_pAutoProxy) m_pAutoProxy->m_pDialog = nullptr;
  // Destroyed here, while this class's members and overrides still exist, so that OnDestroy can
  // run.
  if (m_hWnd) DestroyWindow();
}

DWORD CMailwickDlg::CallerID() const { return GetCallerProcessID(); }

CQorBackendAbstraction& CMailwickDlg::StudySource() {
  // The shared source is looked up on each call and wins over the dialog's own, which is made only
  // at the first need and then kept.
  if (CQorBackendAbstraction* pSource = qor::inbox::GetStudySource()) return *pSource;
  if (!m_pOwnSource) m_pOwnSource = std::make_unique<CQorBackendAbstraction>("Mailwick", nullptr);
  return *m_pOwnSource;
}

void CMailwickDlg::DoDataExchange(CDataExchange* pDX) {
  CFontScaledDialog::DoDataExchange(pDX);
  // The list member is attached here, so list calls work only after the first exchange. ListHeader
  // and SaveUserSettings test its handle for that reason.
  DDX_Control(pDX, qor::inbox::IDC_STUDY_LIST, m_listStudies);
  DDX_Text(pDX, qor::inbox::IDC_STUDY_FOLDER, m_strStudyFolder);
  DDX_Check(pDX, qor::inbox::IDC_SHOW_DETAILS, m_nShowDetails);
  DDX_Text(pDX, qor::inbox::IDC_CAPTION_PATIENT, m_strCaptionPatient);
  DDX_Text(pDX, qor::inbox::IDC_CAPTION_FIRST, m_strCaptionFirst);
}

// --- Initialisation -------------------------------------------------------

void CMailwickDlg::ShowQuickStart(CWnd* pParent, bool bTopmost) {
  CQuickStartDlg& quickStart = CQuickStartDlg::Modeless();
  // There is one modeless window; an open one is destroyed so that it can be created again under
  // the new parent.
  if (quickStart.m_hWnd) quickStart.DestroyWindow();
  if (!quickStart.Create(qor::inbox::IDD_QUICKSTART, pParent)) return;
  quickStart.ShowWindow(SW_SHOW);
  if (bTopmost)
    ::SetWindowPos(quickStart.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

BOOL CMailwickDlg::OnInitDialog() {
  CFontScaledDialog::OnInitDialog();
  // Comes before the Quick Start test because it may set the suppression. The returned text is not
  // used here; BuildColumns loads it again for the columns.
  LoadUserSettings();
  CQuickStartDlg::s_bDontShowAgain = CQuickStartDlg::s_bSuppressed;
  if (!CQuickStartDlg::s_bSuppressed) ShowQuickStart(this, false);

  qor::inbox::StartCallerWatch(CallerID(), m_hWnd);

  CString strMenu;
  if (strMenu.LoadString(qor::inbox::IDS_QUICKSTART_MENU) && !strMenu.IsEmpty()) {
    // WindowProc answers this entry when it arrives as WM_SYSCOMMAND.
    if (HMENU hMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
      ::AppendMenu(hMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenu(hMenu, MF_STRING, qor::inbox::IDM_QUICKSTART, strMenu);
    }
  }
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_listStudies.SetExtendedStyle(m_listStudies.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  BuildColumns();
  // Set before the first fill, which sorts by these values without toggling them.
  m_nSortColumn = 3;
  m_nSortDirection = 1;
  CreateSortImages();

  // Must run before the window is shrunk, as it takes the current size for the full one.
  MeasureWindow();
  SetWindowPos(nullptr, 0, 0, m_nCollapsedWidth, m_nCollapsedHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_bExpertPanel = false;

  SetDlgItemText(qor::inbox::IDC_EXPORT, "Study Folder");
  if (CWnd* pMark = GetDlgItem(qor::inbox::IDC_MARK_REPORTED)) pMark->ShowWindow(SW_HIDE);
  // The list is filled once the window shows: the message loop hands this
  // command to PreTranslateMessage.
  if (CWnd* pUpdate = GetDlgItem(qor::inbox::IDC_UPDATE_INBOX))
    PostMessage(WM_COMMAND, 0, reinterpret_cast<LPARAM>(pUpdate->m_hWnd));
  return TRUE;
}

HWND CMailwickDlg::ListHeader() const {
  return m_listStudies.m_hWnd ? reinterpret_cast<HWND>(m_listStudies.SendMessage(LVM_GETHEADER)) : nullptr;
}

int CMailwickDlg::AveCharWidth() const { return qor::inbox::InboxColumnTable().m_nAveCharWidth; }

void CMailwickDlg::BuildColumns() {
  qor::inbox::CInboxColumnTable& table = qor::inbox::InboxColumnTable();
  {
    CClientDC dc(this);
    TEXTMETRIC metrics{};
    // The dialog's font is selected so that the measured width fits the text shown; the old font
    // goes back before the DC is released. If measuring fails, the table keeps its former width.
    CFont* pOld = dc.SelectObject(GetFont());
    if (dc.GetTextMetrics(&metrics) && metrics.tmAveCharWidth > 0) table.m_nAveCharWidth = metrics.tmAveCharWidth;
    dc.SelectObject(pOld);
  }
  const std::optional<std::string> text = LoadUserSettings();
  // Without a settings file the null pointer makes Build choose the default columns, so the
  // average width must already be set.
  table.Build(text ? text->c_str() : nullptr);
  // Going up through the slots inserts the columns from left to right; empty slots are passed
  // over.
  for (int i = 0; i < qor::inbox::CInboxColumnTable::kSlots; ++i)
    if (const qor::inbox::InboxColumn* pColumn = table.Slot(i))
      m_listStudies.InsertColumn(pColumn->nIndex, pColumn->strTitle.c_str(), LVCFMT_LEFT, pColumn->nWidth);
}

void CMailwickDlg::CreateSortImages() {
  // If this fails or an icon is missing, an image index stays -1 and SortStudyList sorts without
  // drawing an arrow.
  if (!m_imageSort.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0)) return;
  HINSTANCE hModule = qor::inbox::InboxResources();
  HICON hUp = ::LoadIcon(hModule, MAKEINTRESOURCE(qor::inbox::IDI_SORT_ASCENDING));
  HICON hDown = ::LoadIcon(hModule, MAKEINTRESOURCE(qor::inbox::IDI_SORT_DESCENDING));
  m_nImageAscending = hUp ? m_imageSort.Add(hUp) : -1;
  m_nImageDescending = hDown ? m_imageSort.Add(hDown) : -1;
}

void CMailwickDlg::MeasureWindow() {
  CRect rcWindow;
  GetWindowRect(&rcWindow);
  m_nFullWidth = rcWindow.Width();
  m_nFullHeight = rcWindow.Height();
  m_nCollapsedWidth = m_nFullWidth;
  m_nCollapsedHeight = m_nFullHeight;
  if (CWnd* pDivider = GetDlgItem(qor::inbox::IDC_DIVIDER)) {
    CRect rcDivider;
    pDivider->GetWindowRect(&rcDivider);
    // Both tops are screen coordinates: a window at 100 with its divider at 420 collapses to a
    // height of 320. Without a divider the collapsed height equals the full one.
    m_nCollapsedHeight = rcDivider.top - rcWindow.top;
  }
}

// --- Settings file ----------------------------------------------------------

int CMailwickDlg::SaveUserSettings() {
  const std::string strFolder = qor::inbox::EnvironmentText("QOR_USER_CONFIG_PATH");
  if (strFolder.empty() || !m_listStudies.m_hWnd) return 0;
  // Titles and widths come from the live header, so widths the user has dragged are what gets
  // saved.
  const HWND hHeader = ListHeader();
  if (!hHeader || !::IsWindow(hHeader)) return 0;
  std::vector<qor::inbox::SavedColumn> columns;
  // A failed query returns -1, and the loop then does not run.
  const int nCount = int(::SendMessage(hHeader, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < nCount; ++i) {
    char szTitle[256] = {};
    HDITEM item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = szTitle;
    // Leaves the last byte of the zeroed buffer alone, so the title stays terminated. The 255
    // characters match the longest title the parser accepts.
    item.cchTextMax = sizeof szTitle - 1;
    if (::SendMessage(hHeader, HDM_GETITEM, WPARAM(i), reinterpret_cast<LPARAM>(&item)))
      columns.push_back({szTitle, item.cxy});
  }
  const std::string strText = qor::inbox::FormatSettingsText(columns, CQuickStartDlg::s_bSuppressed);
  return qor::inbox::WriteSettingsFile(strFolder, strText) ? 1 : 0;
}

std::optional<std::string> CMailwickDlg::LoadUserSettings() {
  std::optional<std::string> text = qor::inbox::ReadSettingsFile(qor::inbox::EnvironmentText("QOR_USER_CONFIG_PATH"));
  // Only ever sets the flag; a text without the mark leaves it as it was.
  if (text && qor::inbox::SuppressesQuickStart(*text)) CQuickStartDlg::s_bSuppressed = TRUE;
  return text;
}

LRESULT CMailwickDlg::OnSaveSettingsRequest(WPARAM, LPARAM) { return SaveUserSettings(); }

// --- Closing ------------------------------------------------------------------

BOOL CMailwickDlg::CanExit() {
  // While an automation client or the calling process remains, the window is hidden and kept for
  // later use. Settings are saved only when the dialog really closes.
  if (m_pAutoProxy || qor::inbox::CallerProcessRuns(CallerID())) {
    ShowWindow(SW_HIDE);
    return FALSE;
  }
  SaveUserSettings();
  return TRUE;
}

// This handler, OnOK and OnCancel share the same gate; a refusal skips the base class, so the
// window survives.
void CMailwickDlg::OnClose() {
  if (CanExit()) CFontScaledDialog::OnClose();
}

void CMailwickDlg::OnOK() {
  if (CanExit()) CFontScaledDialog::OnOK();
}

void CMailwickDlg::OnCancel() {
  if (CanExit()) CFontScaledDialog::OnCancel();
}

void CMailwickDlg::OnDestroy() {
  qor::inbox::ReleaseReportTool();
  CQuickStartDlg& quickStart = CQuickStartDlg::Modeless();
  // The Quick Start object is static and outlives this dialog, so its window has to be closed
  // explicitly.
  if (quickStart.m_hWnd) quickStart.DestroyWindow();
  CFontScaledDialog::OnDestroy();
}

void CMailwickDlg::OnPaint() {
  if (!IsIconic()) {
    CFontScaledDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Centres the icon, rounding up: a client width of 37 and an icon of 32 give x = 3.
  const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (m_hIcon) dc.DrawIcon(x, y, m_hIcon);
}

LRESULT CMailwickDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == qor::inbox::IDM_QUICKSTART) {
        // A separate modal instance, independent of the modeless window that ShowQuickStart
        // manages.
        CQuickStartDlg quickStart(this);
        quickStart.DoModal();
        return 0;
      }
      break;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(m_hIcon);
    default: break;
  }
  return CFontScaledDialog::WindowProc(message, wParam, lParam);
}
