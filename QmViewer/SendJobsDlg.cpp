/*
 * Shows the jobs of one send destination in a three-column list and lets the user sort them or
 * cancel one. RefreshList is the centre: opening, the timer, the buttons and the destination box
 * all lead to it, and it reads the jobs, sorts them, restores the selection and restarts the
 * timer. Each list item carries its job handle as item data, and the same handle is the key of
 * m_rows, which the sort callback receives, so list and map must be cleared and filled together.
 */
#include "SendJobsDlg.h"

#include "PrintTool.h"
#include "PrinterInfo.h"

#include "framework/OleDispatch.h"

#include <ctime>

namespace {

constexpr int kTotal = 210;
constexpr int kList = 1021;
constexpr int kDestination = 1226;
constexpr int kIncludeCompleted = 1178;
constexpr int kRefresh = 1025;
constexpr int kCancelJob = 1024;
constexpr UINT_PTR kRefreshTimer = 2;

// dShare is a fraction of the list's client width. The three shares add up to 0.98, so a 400-pixel
// list gets columns of 220, 60 and 112 pixels and 8 stay free.
struct Column {
  UINT nTitle;
  double dShare;
  int nFormat;
};
constexpr Column kColumns[] = {{222, 0.55, LVCFMT_LEFT}, {210, 0.15, LVCFMT_CENTER}, {204, 0.28, LVCFMT_CENTER}};

void SetHeaderFont(CListCtrl& list, CFont& font) {
  if (HWND header = HWND(list.SendMessage(LVM_GETHEADER)))
    ::SendMessage(header, WM_SETFONT, WPARAM(font.GetSafeHandle()), TRUE);
}

// Shows an automation failure; any other exception goes on to the caller.
void ShowOleFailure(CException* e) {
  // Takes over the exception it shows and deletes it; one that it throws on still belongs to the
  // next handler.
  if (!IsOleException(e)) throw e;
  AfxMessageBox(OleFailureText(e), MB_OK);
  e->Delete();
}

}  // namespace

IMPLEMENT_DYNAMIC(CSendJobsDlg, CScalableDialog)

BEGIN_MESSAGE_MAP(CSendJobsDlg, CScalableDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(kRefresh, OnRefresh)
ON_BN_CLICKED(kIncludeCompleted, OnRefresh)
ON_BN_CLICKED(kCancelJob, OnCancelJob)
ON_CBN_SELCHANGE(kDestination, OnDestinationChange)
ON_NOTIFY(LVN_COLUMNCLICK, kList, OnColumnClick)
ON_NOTIFY(LVN_ITEMCHANGED, kList, OnItemChanged)
END_MESSAGE_MAP()

CSendJobsDlg::CSendJobsDlg(float fScale, int x, int y, CWnd* pParent) : CScalableDialog(IDD_SEND_JOBS, pParent) {
  // Create runs OnInitDialog before it returns, so the scale and the placement have to be set
  // first. The placement rectangle has no size and carries only the corner.
  m_fScale = fScale;
  if (x >= 0 && y >= 0) m_rcPlacement = CRect(x, y, x, y);
  if (Create(MAKEINTRESOURCE(IDD_SEND_JOBS), pParent)) ShowWindow(SW_SHOW);
}

CSendJobsDlg::~CSendJobsDlg() = default;

void CSendJobsDlg::DoDataExchange(CDataExchange* pDX) {
  CScalableDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kTotal, m_stTotal);
  DDX_Control(pDX, kDestination, m_cbDestination);
  DDX_Control(pDX, kList, m_lcJobs);
}

// This runs after the window is gone and frees the object, so the dialog must be made with new and
// not deleted by its creator.
void CSendJobsDlg::PostNcDestroy() { delete this; }

BOOL CSendJobsDlg::OnInitDialog() {
  CScalableDialog::OnInitDialog();
  SetUpList();
  FillSenderCombo(&m_cbDestination);
  if (GetSenderCount() > 0) {
    m_cbDestination.SetCurSel(FindRememberedDestination(&m_cbDestination, ReadLastSendDestination()));
  } else {
    CString none;
    none.LoadString(278);
    // With no senders the box holds only this text, selected at index 0, so OnCancel still finds a
    // selection to read.
    m_cbDestination.SetCurSel(m_cbDestination.AddString(none));
  }
  StartTimer();
  // SetCurSel sends no CBN_SELCHANGE, so the first fill has to be asked for here, once the
  // destination is selected.
  RefreshList();
  return TRUE;
}

void CSendJobsDlg::SetUpList() {
  m_lcJobs.SetExtendedStyle(m_lcJobs.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                            LVS_EX_HEADERDRAGDROP);
  if (CFont* font = GetFont()) {
    SetHeaderFont(m_lcJobs, *font);
    m_stTotal.SetFont(font);
  }
  CRect client;
  m_lcJobs.GetClientRect(&client);
  int nColumn = 0;
  for (const Column& column : kColumns) {
    CString title;
    title.LoadString(column.nTitle);
    m_lcJobs.InsertColumn(nColumn++, title, column.nFormat, int(column.dShare * client.Width()));
  }
}

// Setting a timer with an id already in use replaces it, so each call starts the interval afresh.
void CSendJobsDlg::StartTimer() { m_nTimer = SetTimer(kRefreshTimer, UINT(GetSendJobsRefreshTime()), nullptr); }

CString CSendJobsDlg::FormatSubmitTime(long nSeconds) {
  // Apart from -1, a time that localtime_r can't convert also gives an empty text. In a UTC zone
  // and the C locale, 0 gives "01-Jan-1970 12:00AM".
  if (nSeconds == -1) return CString();
  const std::time_t when = nSeconds;
  std::tm local{};
  char text[64] = "";
  if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%d-%b-%Y %I:%M%p", &local);
  return CString(text);
}

// The joined column texts identify a row across a refresh. A job whose status text has changed
// since then no longer matches.
CString CSendJobsDlg::RowText(int nRow) const {
  return m_lcJobs.GetItemText(nRow, 0) + m_lcJobs.GetItemText(nRow, 1) + m_lcJobs.GetItemText(nRow, 2);
}

void CSendJobsDlg::RefreshList() {
  GetDlgItem(kRefresh)->EnableWindow(FALSE);
  CString fetching;
  fetching.LoadString(282);
  m_stTotal.SetWindowText(fetching);
  // The selected row's text has to be taken before DeleteAllItems, since the indexes mean nothing
  // afterwards.
  const int selected = m_lcJobs.GetNextItem(-1, LVNI_SELECTED);
  const CString remembered = selected >= 0 ? RowText(selected) : CString();
  m_lcJobs.DeleteAllItems();
  m_rows.clear();
  if (ISendTool* tool = ConnectSendTool()) {
    CWaitCursor wait;
    try {
      ReadJobs(*tool);
    } catch (CException* e) {
      // Rows read before the failure stay in the list and are sorted and counted like the others.
      ShowOleFailure(e);
    }
  }
  // The context lives on the stack, which is enough because SortItems finishes its comparisons
  // before it returns.
  CJobSortContext context{&m_rows, m_nSortColumn, m_bSortAscending, false};
  m_lcJobs.SortItems(&CompareJobItems, reinterpret_cast<DWORD_PTR>(&context));
  SelectRow(remembered);
  const int count = m_lcJobs.GetItemCount();
  m_stTotal.SetWindowText(count == 0 ? FormatJobCount(279, 0) : FormatJobCount(count == 1 ? 280 : 281, count));
  // Restarting here counts the next interval from the end of this refresh, so a slow read or a
  // manual refresh pushes the next one back.
  StartTimer();
  GetDlgItem(kRefresh)->EnableWindow(TRUE);
  UpdateButtons();
}

void CSendJobsDlg::ReadJobs(ISendTool& tool) {
  const bool bCompleted = IsDlgButtonChecked(kIncludeCompleted) != 0;
  const int destination = m_cbDestination.GetCurSel();
  const long list = tool.GetJobList(destination < 0 ? 0 : destination, kMostJobs);
  long count = tool.GetJobListCount(list);
  if (count > kMostJobs) count = kMostJobs;
  for (long i = 0; i < count; ++i) {
    const long job = tool.GetJobListItem(list, i);
    // A zero handle is skipped because SelectedJob uses 0 for "no selection"; a handle that
    // already has a row is not listed twice.
    if (job == 0 || m_rows.count(job)) continue;
    CJobRow row;
    row.nStatus = tool.GetJobStatus(job);
    if (!bCompleted && row.nStatus != kJobQueued && row.nStatus != kJobWorking) continue;
    row.strDescription = tool.GetJobDescription(job);
    const CString statusText = tool.GetJobStatusText(job);
    row.nSubmitTime = tool.GetJobSubmitTime(job);
    const int n = m_lcJobs.InsertItem(m_lcJobs.GetItemCount(), row.strDescription);
    m_lcJobs.SetItemText(n, 1, statusText);
    m_lcJobs.SetItemText(n, 2, FormatSubmitTime(row.nSubmitTime));
    m_lcJobs.SetItemData(n, DWORD_PTR(job));
    m_rows.emplace(job, std::move(row));
  }
}

void CSendJobsDlg::SelectRow(const CString& strRemembered) {
  const int count = m_lcJobs.GetItemCount();
  if (count == 0) return;
  // Falls back to the first row when nothing matches; among rows with equal texts the first one
  // wins.
  int row = 0;
  for (int i = 0; i < count; ++i)
    if (RowText(i) == strRemembered) {
      row = i;
      break;
    }
  m_lcJobs.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_lcJobs.EnsureVisible(row, FALSE);
  m_lcJobs.SetFocus();
}

void CSendJobsDlg::SortByColumn(int nColumn) {
  // A click on the current column flips the direction and another column starts ascending. From
  // the initial column 1 descending, a click on column 1 gives ascending and a second one
  // descending.
  if (nColumn == m_nSortColumn) {
    m_bSortAscending = !m_bSortAscending;
  } else {
    m_nSortColumn = nColumn;
    m_bSortAscending = TRUE;
  }
  CJobSortContext context{&m_rows, m_nSortColumn, m_bSortAscending, false};
  m_lcJobs.SortItems(&CompareJobItems, reinterpret_cast<DWORD_PTR>(&context));
}

long CSendJobsDlg::SelectedJob() const {
  const int n = m_lcJobs.GetNextItem(-1, LVNI_SELECTED);
  return n < 0 ? 0 : long(m_lcJobs.GetItemData(n));
}

void CSendJobsDlg::UpdateButtons() {
  BOOL bEnable = FALSE;
  const long job = SelectedJob();
  if (ISendTool* tool = job ? ConnectSendTool() : nullptr) {
    try {
      bEnable = tool->GetJobStatus(job) < kJobDone;
    } catch (CException* e) {
      ShowOleFailure(e);
    }
  }
  GetDlgItem(kCancelJob)->EnableWindow(bEnable);
}

void CSendJobsDlg::OnCancelJob() {
  const long job = SelectedJob();
  ISendTool* tool = ConnectSendTool();
  if (!tool || !job) return;
  try {
    // The status is asked for again because the job may have moved on since the button was
    // enabled.
    if (tool->GetJobStatus(job) > kJobWorking) return;
    tool->CancelJob(job);
  } catch (CException* e) {
    ShowOleFailure(e);
    return;
  }
  RefreshList();
}

void CSendJobsDlg::OnCancel() {
  CString destination;
  const int selected = m_cbDestination.GetCurSel();
  if (selected >= 0) m_cbDestination.GetLBText(selected, destination);
  StoreLastSendDestination(destination);
  // Destroying the window ends in PostNcDestroy, which deletes this object, so the combo box is
  // read before it and no member may be used after it.
  DestroyWindow();
}

void CSendJobsDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kRefreshTimer) RefreshList();
}

void CSendJobsDlg::OnDestroy() {
  KillTimer(kRefreshTimer);
  CScalableDialog::OnDestroy();
}

void CSendJobsDlg::OnRefresh() { RefreshList(); }

void CSendJobsDlg::OnDestinationChange() { RefreshList(); }

void CSendJobsDlg::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem);
  *pResult = 0;
}

void CSendJobsDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
  // The exclusive or leaves the selected bit only when it changed, so a mere focus change doesn't
  // ask the server for a job status.
  if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) UpdateButtons();
  *pResult = 0;
}
