/*
 * Shows one printer's jobs in a sortable list and cancels the selected one. Opening, timer,
 * button, printer and filter all reload through RefreshList, which empties the list, lets ReadJobs
 * query the tool and AddRow fill the rows, then sorts, stamps the time and updates the cancel
 * button. Each list item carries its job number as item data, and m_rows keeps the sort values
 * under the same number, so both must be filled and cleared together. Calls on the tool run inside
 * try blocks that delete the caught exception.
 */
#include "PrintJobsDlg.h"

#include "PrintTool.h"
#include "PrinterInfo.h"

#include "framework/OleDispatch.h"
#include "kernel/Clock.h"

namespace {

constexpr int kTotal = 210;
constexpr int kList = 1021;
constexpr int kPrinter = 1186;
constexpr int kIncludeCompleted = 1178;
constexpr int kRefresh = 1025;
constexpr int kCancelJob = 1024;
constexpr UINT kRefreshMessage = WM_USER + 1;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kCheckInterval = 1000;  // ms between looks at the time since the last refresh

struct Column {
  UINT nTitle;
  double dShare;
};
// In the order of the list's columns, which AddRow fills by index. The shares add up to 1.25 of
// the client width, so the last columns start out beyond the right edge and are reached by
// scrolling.
constexpr Column kColumns[] = {{222, 0.46}, {210, 0.11}, {204, 0.21}, {203, 0.13},
                               {223, 0.08}, {211, 0.09}, {212, 0.17}};

void SetHeaderFont(CListCtrl& list, CFont& font) {
  if (HWND header = HWND(list.SendMessage(LVM_GETHEADER)))
    ::SendMessage(header, WM_SETFONT, WPARAM(font.GetSafeHandle()), TRUE);
}

CString Number(long n) {
  CString text;
  text.Format("%ld", n);
  return text;
}

}  // namespace

IMPLEMENT_DYNAMIC(CPrintJobsDlg, CScalableDialog)

BEGIN_MESSAGE_MAP(CPrintJobsDlg, CScalableDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(kRefresh, OnRefresh)
ON_BN_CLICKED(kIncludeCompleted, OnIncludeCompleted)
ON_BN_CLICKED(kCancelJob, OnCancelJob)
ON_CBN_SELCHANGE(kPrinter, OnPrinterChange)
ON_NOTIFY(LVN_COLUMNCLICK, kList, OnColumnClick)
ON_NOTIFY(LVN_ITEMCHANGED, kList, OnItemChanged)
ON_MESSAGE(kRefreshMessage, OnRefreshMessage)
END_MESSAGE_MAP()

CPrintJobsDlg::CPrintJobsDlg(int nPrinter, LPCSTR lpszPrinterName, CWnd* pParent)
    : CScalableDialog(IDD_PRINT_JOBS, pParent),
      m_strPrinter(lpszPrinterName ? lpszPrinterName : ""),
      m_nPrinter(nPrinter),
      m_clock([] { return DWORD(GetTickCount()); }) {}

CPrintJobsDlg::~CPrintJobsDlg() = default;

void CPrintJobsDlg::DoDataExchange(CDataExchange* pDX) {
  CScalableDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kPrinter, m_cbPrinter);
  DDX_Control(pDX, kTotal, m_stTotal);
  DDX_Control(pDX, kList, m_lcJobs);
}

BOOL CPrintJobsDlg::OnInitDialog() {
  CScalableDialog::OnInitDialog();
  // The base call has bound the control members through DoDataExchange; before it they have no
  // window to work on.
  SetUpList();
  FillPrinterCombo(&m_cbPrinter);
  m_cbPrinter.SetCurSel(m_nPrinter);
  SetTimer(kRefreshTimer, kCheckInterval, nullptr);
  // Posted, not called, so that the dialog finishes its initialisation before the first, possibly
  // slow, round of server calls.
  PostMessage(kRefreshMessage);
  return TRUE;
}

void CPrintJobsDlg::SetUpList() {
  m_lcJobs.SetExtendedStyle(m_lcJobs.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                            LVS_EX_HEADERDRAGDROP);
  // The list and the total in the dialog's font at normal weight.
  if (CFont* font = GetFont()) {
    LOGFONT lf{};
    font->GetLogFont(&lf);
    lf.lfWeight = FW_NORMAL;
    // Controls keep only the font's handle, so the font is a member that lives as long as they do.
    if (m_fontList.CreateFontIndirect(&lf)) {
      m_lcJobs.SetFont(&m_fontList);
      SetHeaderFont(m_lcJobs, m_fontList);
      m_stTotal.SetFont(&m_fontList);
    }
  }
  CRect client;
  m_lcJobs.GetClientRect(&client);
  int nColumn = 0;
  for (const Column& column : kColumns) {
    CString title;
    title.LoadString(column.nTitle);
    m_lcJobs.InsertColumn(nColumn++, title, LVCFMT_LEFT, int(column.dShare * client.Width()));
  }
}

LRESULT CPrintJobsDlg::OnRefreshMessage(WPARAM, LPARAM) {
  RefreshList();
  return 0;
}

void CPrintJobsDlg::RefreshList() {
  m_lcJobs.DeleteAllItems();
  m_rows.clear();
  GetDlgItem(kRefresh)->EnableWindow(FALSE);
  if (IPrintTool* tool = ConnectPrintTool()) {
    CWaitCursor wait;
    try {
      ReadJobs(*tool);
    } catch (CException* e) {
      // Rows added before the failure stay in the list, and the steps below still run on them.
      if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
      e->Delete();
    }
  }
  SortList();
  // Stamped after the reading, so a slow or failed refresh is also followed by a full period of
  // rest.
  m_dwLastRefresh = m_clock();
  m_stTotal.SetWindowText(FormatJobCount(283, m_lcJobs.GetItemCount()));
  GetDlgItem(kRefresh)->EnableWindow(TRUE);
  UpdateButtons();
}

void CPrintJobsDlg::ReadJobs(IPrintTool& tool) {
  if (m_nPrinter < 0) return;
  // Job numbers are remembered for one printer only; another printer starts with an empty cache.
  if (m_nKnownPrinter != m_nPrinter) m_known.clear();
  m_nKnownPrinter = m_nPrinter;
  std::map<long, CKnownJob> known;
  const bool bCompleted = IsDlgButtonChecked(kIncludeCompleted) != 0;
  const long list = tool.GetJobList(m_nPrinter, kMostJobs);
  long count = tool.GetJobListCount(list);
  if (count > kMostJobs) count = kMostJobs;
  for (long i = 0; i < count; ++i) {
    const long job = tool.GetJobListItem(list, i);
    // A job number is the key of m_rows and of the item data, so a zero or repeated number gets no
    // second row.
    if (job == 0 || m_rows.count(job)) continue;
    const long nStatus = tool.GetJobStatus(job);
    // The status is asked before the cache is used because it can change between refreshes; a job
    // filtered out here also drops out of the cache.
    if (!bCompleted && nStatus != kJobQueued && nStatus != kJobWorking) continue;
    CKnownJob fixed;
    if (auto it = m_known.find(job); it != m_known.end()) {
      fixed = it->second;
    } else {
      fixed.row.strDescription = tool.GetJobDescription(job);
      fixed.strSubmittedOn = tool.GetJobSubmittedOn(job);
      fixed.row.strSubmittedBy = tool.GetJobSubmittedBy(job);
      fixed.row.nImages = tool.GetJobImageCount(job);
      fixed.row.nImagesPerPage = tool.GetJobImagesPerPage(job);
      fixed.row.nPages = JobPages(fixed.row.nImages, fixed.row.nImagesPerPage);
      fixed.row.nSubmitTime = tool.GetJobSubmitTime(job);
    }
    const CString statusText = tool.GetJobStatusText(job);
    known[job] = fixed;
    CJobRow row = fixed.row;
    row.nStatus = nStatus;
    AddRow(job, std::move(row), statusText, fixed.strSubmittedOn);
  }
  // Replaced only after the whole loop, so the cache holds just the jobs listed this time and does
  // not grow. If a call throws, the earlier cache stays.
  m_known = std::move(known);
}

void CPrintJobsDlg::AddRow(long nJob, CJobRow row, const CString& strStatusText, const CString& strSubmittedOn) {
  const int n = m_lcJobs.InsertItem(m_lcJobs.GetItemCount(), row.strDescription);
  m_lcJobs.SetItemText(n, 1, strStatusText);
  m_lcJobs.SetItemText(n, 2, strSubmittedOn);
  m_lcJobs.SetItemText(n, 3, row.strSubmittedBy);
  m_lcJobs.SetItemText(n, 4, Number(row.nPages));
  m_lcJobs.SetItemText(n, 5, Number(row.nImages));
  m_lcJobs.SetItemText(n, 6, Number(row.nImagesPerPage < 1 ? 1 : row.nImagesPerPage));
  m_lcJobs.SetItemData(n, DWORD_PTR(nJob));
  m_rows.emplace(nJob, std::move(row));
}

void CPrintJobsDlg::SortList() {
  // SortItems returns only when the sort is done, so the context may live on the stack. The
  // compare function receives item data, here job numbers, not row indexes.
  CJobSortContext context{&m_rows, m_nSortColumn, m_bSortAscending, true};
  m_lcJobs.SortItems(&CompareJobItems, reinterpret_cast<DWORD_PTR>(&context));
}

void CPrintJobsDlg::SortByColumn(int nColumn) {
  if (nColumn == m_nSortColumn) {
    // The dialog starts on column 1 descending, so a first click there turns it ascending; a click
    // on another column starts ascending.
    m_bSortAscending = !m_bSortAscending;
  } else {
    m_nSortColumn = nColumn;
    m_bSortAscending = TRUE;
  }
  SortList();
}

long CPrintJobsDlg::SelectedJob() const {
  const int n = m_lcJobs.GetNextItem(-1, LVNI_SELECTED);
  // Zero stands for no selection, which is why ReadJobs never lists a job numbered 0.
  return n < 0 ? 0 : long(m_lcJobs.GetItemData(n));
}

void CPrintJobsDlg::UpdateButtons() {
  BOOL bEnable = FALSE;
  const long job = SelectedJob();
  IPrintTool* tool = job ? ConnectPrintTool() : nullptr;
  if (tool) {
    try {
      // When this call throws, bEnable is still FALSE and the button ends up disabled.
      bEnable = tool->GetJobStatus(job) < kJobDone;
    } catch (CException* e) {
      if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
      e->Delete();
    }
  }
  GetDlgItem(kCancelJob)->EnableWindow(bEnable);
}

void CPrintJobsDlg::OnCancelJob() {
  const long job = SelectedJob();
  IPrintTool* tool = ConnectPrintTool();
  if (!tool || !job) return;
  try {
    // The job may have moved on since the button was enabled, so its status is asked again just
    // before cancelling.
    if (tool->GetJobStatus(job) > kJobWorking) return;
    tool->CancelJob(job);
  } catch (CException* e) {
    if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
    e->Delete();
    return;
  }
  RefreshList();
}

void CPrintJobsDlg::OnTimer(UINT_PTR nIDEvent) {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // gives 512 ms. With a look every second, a period of 30000 ms leads to a refresh roughly 30 to
  // 31 seconds after the last.
  if (nIDEvent == kRefreshTimer && m_clock() - m_dwLastRefresh > m_dwRefreshPeriod) RefreshList();
}

void CPrintJobsDlg::OnDestroy() {
  KillTimer(kRefreshTimer);
  CScalableDialog::OnDestroy();
}

void CPrintJobsDlg::OnRefresh() { RefreshList(); }

void CPrintJobsDlg::OnIncludeCompleted() { RefreshList(); }

void CPrintJobsDlg::OnPrinterChange() {
  m_nPrinter = m_cbPrinter.GetCurSel();
  RefreshList();
}

void CPrintJobsDlg::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem);
  *pResult = 0;
}

void CPrintJobsDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
  // The XOR is non-zero only when the selected bit flips, so a mere focus change costs no server
  // call.
  if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) UpdateButtons();
  *pResult = 0;
}
