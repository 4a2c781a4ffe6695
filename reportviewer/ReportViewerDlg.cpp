/*
 * Shows a patient's reports as rows of a list and the selected one in full below it. Studies and
 * reports come from the backend as texts, are parsed and become rows, and hidden columns keep each
 * report's author, text and study id, so that selecting a row needs no further backend call.
 * Loading, sorting and selecting all end in ShowSelectedReport, which copies the row into the
 * fields, streams the text and fits the window's height. A non-empty m_strOverride takes the place
 * of a report and empties the list. Methods that need the window call EnsureWindow first.
 */
#include "ReportViewerDlg.h"

#include "VerdictaModule.h"

#include "controls/RichEdit.h"
#include "framework/DataExchange.h"
#include "framework/DC.h"
#include "framework/WinApp.h"
#include "Ledgerly/QorBIReportInfo.h"
#include "ui/System.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Written to the report date column and read back by the first pattern in ReadShownDate, so the
// two must change together.
constexpr const char* kReportDateFormat = "%d-%m-%Y";
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

CRect WorkArea() {
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// A date as the list shows it ("17-01-2023" or "17-Jan-2023 14:05"), or any
// form the date type reads.
bool ReadShownDate(const CString& text, COleDateTime& date) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  char name[4] = {};
  // A month name stops this scan after the day, so "17-Jan-2023" yields one field and falls
  // through to the next pattern. SetDate answers 0 for a date that exists.
  if (sscanf(text, "%d-%d-%d", &day, &month, &year) == 3) return date.SetDate(year, month, day) == 0;
  // Three fields are enough: without a time, hour and minute stay 0 and the date means midnight.
  if (sscanf(text, "%d-%3[A-Za-z]-%d %d:%d", &day, name, &year, &hour, &minute) >= 3) {
    for (int m = 0; m < 12; ++m)
      if (strcasecmp(name, kMonths[m]) == 0) return date.SetDateTime(year, m + 1, day, hour, minute, 0) == 0;
    return false;
  }
  return date.ParseDateTime(text) && date.GetStatus() == COleDateTime::valid;
}

// The row value of a date: the date times 1000.
LPARAM DateValue(const COleDateTime& date) { return LPARAM(double(date.m_dt) * 1000.0); }

// A read position in a text it does not own; the text must outlive the streaming.
struct SStreamSource {
  const char* text;
  size_t left;
};

// Called by the rich edit control until a call delivers 0 bytes. With a 4096-byte buffer a text of
// 10000 bytes goes over as 4096, 4096, 1808 and then 0. The returned 0 means no error.
DWORD CALLBACK StreamPiece(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* source = reinterpret_cast<SStreamSource*>(cookie);
  const size_t n = std::min(source->left, size_t(std::max<LONG>(size, 0)));
  memcpy(buffer, source->text, n);
  source->text += n;
  source->left -= n;
  *done = LONG(n);
  return 0;
}

HWND HeaderOf(const CListCtrl& list) { return reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER)); }

CString LoadText(UINT id) {
  CVerdictaResourceScope scope;
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CReportViewerDlg, CFontScaledDialog)
ON_WM_SHOWWINDOW()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_REPORT_LIST, OnItemChanged)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_REPORT_LIST, OnColumnClick)
ON_MESSAGE(WM_REPORT_REFRESH, OnReportRefresh)
ON_BN_CLICKED(IDCANCEL, OnClose)
END_MESSAGE_MAP()

CReportViewerDlg::CReportViewerDlg() : CFontScaledDialog(IDD_REPORT_VIEWER, nullptr) {
  VerdictaResources();
  // Until a study is viewed there is no reference date, and SelectStudyRow then counts it as 0.
  m_dtReference.SetStatus(COleDateTime::null);
}

CReportViewerDlg::~CReportViewerDlg() {
  // Done here, while this class's handlers and members still exist for the messages that
  // destruction sends.
  if (m_hWnd) DestroyWindow();
}

// Creates the window on first need and answers false if that fails. Create runs OnInitDialog
// before it returns, so the list and the arrows are ready for the caller.
bool CReportViewerDlg::EnsureWindow() {
  if (m_hWnd) return true;
  m_dScale = GetSystemMetrics(SM_CYFULLSCREEN) * 0.000625;
  CVerdictaResourceScope scope;
  return Create(MAKEINTRESOURCE(IDD_REPORT_VIEWER), AfxGetMainWnd()) != FALSE;
}

// Takes a year off while this year's birthday is still to come: born 20-05-1980, a person is 42 on
// 19-05-2023 and 43 the day after.
int CReportViewerDlg::AgeInYears(const COleDateTime& birth, const COleDateTime& today) {
  int years = today.GetYear() - birth.GetYear();
  if (today.GetMonth() < birth.GetMonth() || (today.GetMonth() == birth.GetMonth() && today.GetDay() < birth.GetDay()))
    --years;
  return years;
}

void CReportViewerDlg::DoDataExchange(CDataExchange* pDX) {
  CFontScaledDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_REPORT_LIST, m_lstReports);
  DDX_Control(pDX, IDC_REPORT_TEXT, m_ctlReportText);
  DDX_Text(pDX, IDC_ACCESSION, m_strAccession);
  DDX_Text(pDX, IDC_AGE, m_strAge);
  DDX_Text(pDX, IDC_BIRTH_DATE, m_strBirthDate);
  DDX_Text(pDX, IDC_GENDER, m_strGender);
  DDX_Text(pDX, IDC_PATIENT_ID, m_strPatientId);
  DDX_Text(pDX, IDC_PATIENT_NAME, m_strPatientName);
  DDX_Text(pDX, IDC_AUTHOR, m_strAuthor);
  DDX_Text(pDX, IDC_REPORT_DATE, m_strReportDate);
  DDX_Text(pDX, IDC_DESCRIPTION, m_strDescription);
  DDX_Text(pDX, IDC_STUDY_DESCRIPTION, m_strStudyDescription);
}

BOOL CReportViewerDlg::OnInitDialog() {
  // The base goes first: its data exchange attaches m_lstReports, which SetupList and BuildArrows
  // use.
  CFontScaledDialog::OnInitDialog();
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetupList();
  BuildArrows();
  return TRUE;
}

// Columns must be inserted in the order of the COL_ constants. For a client width of 1000 and a
// 17-pixel scroll bar the first four get 150, 300, 130 and 150, and the report description the
// remaining 253.
void CReportViewerDlg::SetupList() {
  m_lstReports.SetExtendedStyle(m_lstReports.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  CRect client;
  m_lstReports.GetClientRect(&client);
  const int width = client.Width();
  const int widths[] = {width * 15 / 100, width * 30 / 100, width * 13 / 100, width * 15 / 100};
  const UINT titles[] = {IDS_COLUMN_STUDY_DATE, IDS_COLUMN_STUDY_DESCRIPTION, IDS_COLUMN_ACCESSION,
                         IDS_COLUMN_REPORT_DATE, IDS_COLUMN_REPORT_DESCRIPTION};
  int used = 0;
  for (int column = 0; column < 4; ++column) {
    m_lstReports.InsertColumn(column, LoadText(titles[column]), LVCFMT_LEFT, widths[column]);
    used += widths[column];
  }
  m_lstReports.InsertColumn(COL_REPORT_DESCRIPTION, LoadText(titles[COL_REPORT_DESCRIPTION]), LVCFMT_LEFT,
                            std::max(0, width - used - GetSystemMetrics(SM_CXVSCROLL)));
  // Zero-width columns are storage: ShowSelectedReport reads author and text from them, and
  // SelectStudyRow the study id.
  m_lstReports.InsertColumn(COL_AUTHOR, "Author", LVCFMT_LEFT, 0);
  m_lstReports.InsertColumn(COL_INTERPRETATION, "Interpretation", LVCFMT_LEFT, 0);
  m_lstReports.InsertColumn(COL_STUDY_ID, "Study ID", LVCFMT_LEFT, 0);
}

void CReportViewerDlg::BuildArrows() {
  m_imlArrows.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
  HINSTANCE resources = VerdictaResources();
  m_nArrowUp = m_imlArrows.Add(::LoadIcon(resources, MAKEINTRESOURCE(IDI_SORT_ASCENDING)));
  m_nArrowDown = m_imlArrows.Add(::LoadIcon(resources, MAKEINTRESOURCE(IDI_SORT_DESCENDING)));
  if (HWND header = HeaderOf(m_lstReports))
    ::SendMessage(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imlArrows.GetSafeHandle()));
}

void CReportViewerDlg::ShowSortArrow() {
  HWND header = HeaderOf(m_lstReports);
  if (!header) return;
  // The present format is read first, because setting HDI_FORMAT replaces all flags and would lose
  // the column's alignment.
  HDITEM item{};
  item.mask = HDI_FORMAT | HDI_IMAGE;
  ::SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
  item.fmt |= HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  item.iImage = m_nSortAscending ? m_nArrowUp : m_nArrowDown;
  ::SendMessage(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
}

void CReportViewerDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CFontScaledDialog::OnShowWindow(bShow, nStatus);
  if (!bShow) {
    m_placement.length = sizeof(m_placement);
    GetWindowPlacement(&m_placement);
    return;
  }
  if (m_nFirstShow) SetForegroundWindow();
  CRect window;
  GetWindowRect(&window);
  // The first show always centres the window on the given rectangle; later ones only if its corner
  // lies outside, so a place within it is kept. A window at (0, 0, 400, 300) and a rectangle
  // (1000, 0, 1800, 900) have centres (200, 150) and (1400, 450), so it moves by (1200, 300).
  if (!m_rcReport.IsRectNull() && (m_nFirstShow || !m_rcReport.PtInRect(window.TopLeft()))) {
    const CPoint target = m_rcReport.CenterPoint(), centre = window.CenterPoint();
    window.OffsetRect(target.x - centre.x, target.y - centre.y);
    MoveWindow(&window);
  }
  m_nFirstShow = 0;
}

// Hiding instead of ending the dialog keeps the window and its list for the next request.
void CReportViewerDlg::OnCancel() { ShowWindow(SW_HIDE); }
void CReportViewerDlg::OnClose() { ShowWindow(SW_HIDE); }

// Blanks the patient and report fields, then fills the patient's part if one is given; null just
// clears. The list and the override message stay as they are.
void CReportViewerDlg::SetReportPatient(const CQorBIPatientInfo* pPatient) {
  EnsureWindow();
  m_strPatientName.Empty();
  m_strPatientId.Empty();
  m_strGender.Empty();
  m_strBirthDate.Empty();
  m_strAge.Empty();
  m_strAuthor.Empty();
  m_strReportDate.Empty();
  m_strReportText.Empty();
  m_strDescription.Empty();
  m_strStudyDescription.Empty();
  m_strAccession.Empty();
  if (pPatient) {
    try {
      m_strPatientName.Format("%s, %s %s", static_cast<const char*>(pPatient->m_sLastName),
                              static_cast<const char*>(pPatient->m_sFirstName),
                              static_cast<const char*>(pPatient->m_sMiddleName));
      m_strPatientId = pPatient->m_sPublicID;
      m_strGender.Format("%c", pPatient->m_cGender);
      // Without a valid birth date both the date and the age stay blank.
      if (pPatient->m_dtBirthDate.GetStatus() == COleDateTime::valid) {
        m_strBirthDate = pPatient->m_dtBirthDate.Format(m_strDateFormat);
        m_strAge.Format("%d", AgeInYears(pPatient->m_dtBirthDate, COleDateTime::GetCurrentTime()));
      }
    } catch (...) {
      // A text that cannot be formatted stays as far as it got.
    }
  }
  if (m_hWnd) UpdateData(FALSE);
}

// Adds one row per report that has data and returns how many. The index i names the same report in
// the parsed list and in the data call, so skipped reports must still count.
int CReportViewerDlg::AddStudyReports(const CQorBIStudyInfo& study) {
  CQorBackendAbstraction& backend = GetReportBackend();
  CString listText;
  backend.GetStudyReportList(study.m_nPrivateID, listText);
  CQorBIReportInfoArray reports;
  reports.CreateIndirect(listText);
  int added = 0;
  for (int i = 0; i < int(reports.GetSize()); ++i) {
    const CQorBIReportInfo* report = reports.GetAt(i);
    eQorBIReportFormat format = eQorBIReportNone;
    BYTE* data = nullptr;
    int size = 0;
    backend.GetStudyReportData(study.m_nPrivateID, i, &format, &data, &size);
    if (!data || size <= 0) {
      free(data);
      continue;
    }
    // Copied by length, as the buffer need not end in a zero byte, and copied before the buffer is
    // freed.
    const CString text(reinterpret_cast<const char*>(data), size);
    free(data);
    // A skipped report can leave i beyond the end: in an empty list, report 1 after an empty
    // report 0 goes to row 0. A later study's rows land ahead of earlier ones; the sort sets the
    // final order.
    const int row = m_lstReports.InsertItem(std::min(i, m_lstReports.GetItemCount()),
                                            study.m_dtExamDate.Format(m_strDateFormat));
    m_lstReports.SetItemText(row, COL_STUDY_DESCRIPTION, study.m_sDescription);
    m_lstReports.SetItemText(row, COL_ACCESSION, study.m_sAccession);
    m_lstReports.SetItemText(row, COL_REPORT_DATE, report->m_dtDate.Format(kReportDateFormat));
    m_lstReports.SetItemText(row, COL_REPORT_DESCRIPTION, report->m_sDescription);
    m_lstReports.SetItemText(row, COL_AUTHOR, report->m_sAuthor);
    m_lstReports.SetItemText(row, COL_INTERPRETATION, text);
    CString id;
    // Padded with spaces on the right, which atoi ignores when SelectStudyRow reads the id back.
    id.Format("%-8d", study.m_nPrivateID);
    m_lstReports.SetItemText(row, COL_STUDY_ID, id);
    // Noon on 17-01-2023 is day 44943.5 and is stored as 44943500, so one unit is 86.4 seconds.
    m_lstReports.SetItemData(row, DWORD_PTR(DateValue(study.m_dtExamDate)));
    ++added;
  }
  return added;
}

// Loads the reports of all the patient's studies, not just the given one, so that another study of
// the same patient can later be selected without loading.
void CReportViewerDlg::RefreshStudyReports(int nStudyID) {
  if (!EnsureWindow()) return;
  m_strCurrentAccession.Empty();
  m_lstReports.DeleteAllItems();
  CQorBackendAbstraction& backend = GetReportBackend();
  CString studyText, patientText;
  backend.GetStudyInfo(nStudyID, studyText);
  backend.GetPatientInfoForStudy(nStudyID, patientText);
  CQorBIPatientInfo patient;
  patient.CreateIndirect(patientText);
  for (int i = 0; i < int(patient.m_anStudyPrivateIDs.GetSize()); ++i) {
    CString text;
    backend.GetStudyInfo(patient.m_anStudyPrivateIDs[i], text);
    CQorBIStudyInfo study;
    study.CreateIndirect(text);
    AddStudyReports(study);
  }
  if (m_lstReports.GetItemCount() == 0) {
    // ShowSelectedReport turns this message into an empty list and a forgotten patient.
    m_strOverride.Format("%sStudyID: %d", static_cast<const char*>(LoadText(IDS_NO_REPORTS)), nStudyID);
  } else {
    m_lstReports.SetFocus();
    SelectStudyRow(nStudyID);
  }
  ShowSelectedReport();
}

LRESULT CReportViewerDlg::OnReportRefresh(WPARAM wParam, LPARAM) {
  RefreshStudyReports(int(wParam));
  return 0;
}

void CReportViewerDlg::FindPatientReports(const CString& patientId, const CString& accession) {
  if (!EnsureWindow()) return;
  CString patientText;
  GetReportBackend().GetPatientInfoForPublicID(patientId, patientText);
  CQorBIPatientInfo patient;
  patient.CreateIndirect(patientText);
  SetReportPatient(&patient);
  m_nCurrentPatient = patient.m_nPrivateID;
  int added = 0;
  // A patient already listed is not loaded again and added stays 0; an unknown one, with an empty
  // public id, always is.
  if (m_strCurrentPatientId != patient.m_sPublicID || patient.m_sPublicID.IsEmpty()) {
    m_lstReports.DeleteAllItems();
    m_strCurrentPatientId = patientId;
    m_strCurrentAccession = accession;
    for (int i = 0; i < int(patient.m_anStudyPrivateIDs.GetSize()); ++i) {
      CString text;
      GetReportBackend().GetStudyInfo(patient.m_anStudyPrivateIDs[i], text);
      CQorBIStudyInfo study;
      study.CreateIndirect(text);
      added += AddStudyReports(study);
    }
    if (added == 0) {
      m_strOverride = LoadText(IDS_NO_REPORTS);
      CString which;
      if (accession.IsEmpty()) which.Format("Patient ID: %s", static_cast<const char*>(patientId));
      else which.Format("Patient ID: %s, Accession: %s", static_cast<const char*>(patientId),
                        static_cast<const char*>(accession));
      m_strOverride += which;
    }
  }
  if (added > 0) {
    m_nSortAscending = 1;
    ShowSortArrow();
    // Sorting by report date first and study date second leaves rows of one study date in report
    // order, provided the sort keeps equal rows in place. It also leaves study dates as row
    // values, which a click on the column header sorts by.
    SetRowDates(COL_REPORT_DATE);
    SortRows();
    SetRowDates(COL_STUDY_DATE);
    SortRows();
    // Rows ascend by date, so the last is the newest. An accession overrides this, and its last
    // match wins.
    int row = std::min(added, m_lstReports.GetItemCount()) - 1;
    if (!accession.IsEmpty())
      for (int i = 0; i < m_lstReports.GetItemCount(); ++i)
        if (m_lstReports.GetItemText(i, COL_ACCESSION) == accession) row = i;
    SelectRow(row);
  } else if (!accession.IsEmpty()) {
    for (int i = 0; i < m_lstReports.GetItemCount(); ++i)
      if (m_lstReports.GetItemText(i, COL_ACCESSION) == accession) SelectRow(i);
  }
  ShowSelectedReport();
}

// Replaces each row's sort value by the date shown in the given column. An unreadable date counts
// as 0 and so comes before any date after 1899.
void CReportViewerDlg::SetRowDates(int column) {
  for (int row = 0; row < m_lstReports.GetItemCount(); ++row) {
    COleDateTime date;
    m_lstReports.SetItemData(row, ReadShownDate(m_lstReports.GetItemText(row, column), date)
                                      ? DWORD_PTR(DateValue(date)) : 0);
  }
}

// The list passes the two rows' item data, not their indices, so SetRowDates decides what is
// compared.
int CALLBACK CReportViewerDlg::CompareRows(LPARAM first, LPARAM second, LPARAM self) {
  const auto* dialog = reinterpret_cast<const CReportViewerDlg*>(self);
  if (dialog->m_nSortColumn != 0) return 0;
  const int order = first < second ? -1 : first > second ? 1 : 0;
  return dialog->m_nSortAscending ? order : -order;
}

void CReportViewerDlg::SortRows() { m_lstReports.SortItems(CompareRows, DWORD_PTR(this)); }

void CReportViewerDlg::SelectRow(int row) {
  if (row < 0 || row >= m_lstReports.GetItemCount()) return;
  // One selected row, whatever the list does with a single-selection style.
  m_lstReports.SetItemState(-1, 0, LVIS_SELECTED);
  // Selecting notifies OnItemChanged, which shows the report.
  m_lstReports.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_lstReports.EnsureVisible(row, FALSE);
}

// Sorts, then takes the study's last row. If it has none, the reference date decides: with rows of
// 10, 20 and 30 January and a reference of 25 January, the first row not earlier is the third, and
// the one before it, 20 January, is selected.
void CReportViewerDlg::SelectStudyRow(int nStudyID) {
  if (!EnsureWindow() || m_lstReports.GetItemCount() == 0) return;
  m_nSortAscending = 1;
  ShowSortArrow();
  SetRowDates(COL_REPORT_DATE);
  SortRows();
  SetRowDates(COL_STUDY_DATE);
  SortRows();
  for (int row = m_lstReports.GetItemCount() - 1; row >= 0; --row)
    if (atoi(m_lstReports.GetItemText(row, COL_STUDY_ID)) == nStudyID) return SelectRow(row);
  const LPARAM reference = m_dtReference.GetStatus() == COleDateTime::valid ? DateValue(m_dtReference) : 0;
  for (int row = 0; row < m_lstReports.GetItemCount(); ++row)
    if (LPARAM(m_lstReports.GetItemData(row)) >= reference - 1) return SelectRow(std::max(row - 1, 0));
  SelectRow(0);
}

void CReportViewerDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
  // Reacts only when a row becomes selected; the notice for the row losing its selection would
  // show an empty report in between.
  if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) ShowSelectedReport();
  *pResult = 0;
}

void CReportViewerDlg::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
  const auto* click = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
  *pResult = 0;
  // Only the study date column sorts, as the row values hold its dates.
  if (click->iSubItem != 0) return;
  m_nSortAscending = !m_nSortAscending;
  SortRows();
  ShowSortArrow();
  const int selected = m_lstReports.GetNextItem(-1, LVNI_SELECTED);
  if (selected >= 0) m_lstReports.EnsureVisible(selected, FALSE);
}

void CReportViewerDlg::ShowSelectedReport() {
  if (!EnsureWindow()) return;
  m_strAuthor.Empty();
  m_strReportDate.Empty();
  m_strDescription.Empty();
  m_strReportText.Empty();
  m_strStudyDescription.Empty();
  m_strAccession.Empty();
  // Emptying the list leaves no selection, so the report fields stay blank and the message appears
  // as the description. Forgetting the patient makes the next request load afresh.
  if (!m_strOverride.IsEmpty()) {
    m_lstReports.DeleteAllItems();
    m_nCurrentPatient = 0;
    m_strCurrentPatientId.Empty();
    m_strCurrentAccession.Empty();
  }
  const int row = m_lstReports.GetNextItem(-1, LVNI_SELECTED);
  if (row >= 0) {
    m_strReportDate = m_lstReports.GetItemText(row, COL_REPORT_DATE);
    m_strDescription = m_lstReports.GetItemText(row, COL_REPORT_DESCRIPTION);
    m_strAuthor = m_lstReports.GetItemText(row, COL_AUTHOR);
    m_strReportText = m_lstReports.GetItemText(row, COL_INTERPRETATION);
    m_strStudyDescription = m_lstReports.GetItemText(row, COL_STUDY_DESCRIPTION);
    m_strAccession = m_lstReports.GetItemText(row, COL_ACCESSION);
  }
  if (!m_strOverride.IsEmpty()) m_strDescription = m_strOverride;
  UpdateData(FALSE);
  // The text goes in before the fit, which counts the control's lines.
  PutReportText(m_strReportText);
  FitToReport();
}

void CReportViewerDlg::PutReportText(const CString& text) {
  // RTF is known by its first five characters, in either case; any other text, also a shorter one,
  // is streamed as plain text.
  const bool rtf = text.GetLength() >= 5 && strncasecmp(text, "{\\rtf", 5) == 0;
  SStreamSource source{text, size_t(text.GetLength())};
  EDITSTREAM stream{DWORD_PTR(&source), 0, StreamPiece};
  m_ctlReportText.StreamIn(rtf ? SF_RTF : SF_TEXT, stream);
}

// Changes the window's height by what the text box lacks or has to spare, up to nine tenths of the
// work area. With 20 lines of 16 pixels and a box of 200, delta is 23 * 16 - 200 = 168. A window
// of 800 on a work area of 1000 would reach 968, so delta is cut to 100.
void CReportViewerDlg::FitToReport() {
  CWnd* group = GetDlgItem(IDC_REPORT_GROUP);
  if (!group) return;
  int lineHeight = 0;
  {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(GetFont());
    lineHeight = std::max<int>(dc.GetTextExtent("|", 1).cy, 1);
    // The old font goes back before the device context is released.
    dc.SelectObject(old);
  }
  CRect window, box, frame;
  GetWindowRect(&window);
  m_ctlReportText.GetWindowRect(&box);
  group->GetWindowRect(&frame);
  int delta = (m_ctlReportText.GetLineCount() + 3) * lineHeight - box.Height();
  const CRect work = WorkArea();
  const int limit = work.Height() - work.Height() / 10;
  const bool limited = window.Height() + delta > limit;
  if (limited) delta = limit - window.Height();
  MoveWindow(window.left, window.top, window.Width(), window.Height() + delta);
  // The group box and the text box end a half and a quarter line above the
  // bottoms they sit in.
  CRect client;
  GetClientRect(&client);
  // Both rectangles were measured on screen before the resize; they still hold, because the
  // window's top left corner did not move.
  ScreenToClient(&frame);
  ScreenToClient(&box);
  frame.bottom = std::max<int>(frame.top, client.bottom - lineHeight / 2);
  group->MoveWindow(&frame);
  box.bottom = std::max<int>(box.top, frame.bottom - lineHeight / 4);
  // The scroll bar appears only when the height was cut and the text may not fit.
  m_ctlReportText.ModifyStyle(limited ? 0 : WS_VSCROLL, limited ? WS_VSCROLL : 0);
  m_ctlReportText.MoveWindow(&box);
}
