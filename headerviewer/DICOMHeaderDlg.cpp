/*
 * Shows one DICOM file's header in a dialog with two lists: the full listing, and the rows the
 * user has chosen. UpdateDialogContent creates the window if needed, fills the full list through
 * CHeaderListing and rebuilds the chosen list from it. The choice is kept as description texts
 * rather than row numbers, so it carries over from one file to the next. RedrawContols then shows
 * the list that m_nShowSelected calls for and fits the window to it. OK and Cancel only hide the
 * window; WM_HEADER_TERMINATE destroys both window and object.
 */
#include "DICOMHeaderDlg.h"

#include "HeaderListing.h"
#include "TagscopeModule.h"

#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>

DICOMHeaderDlg* DICOMHeaderDlg::sm_pMe = nullptr;

namespace {

constexpr const char* kTemplateName = "DICOM_HEADER_DIALOG";
constexpr const char* kBeginObject = "BEGIN Object, level=";
constexpr const char* kEndObject = "END Object, level=";
constexpr const char* kWorklistSequence = "QOR Worklist Record Sequence";
constexpr int kDescriptionColumn = 2;
constexpr int kReservedRows = 500;
constexpr int kMaxLevel = 3;

// The primary monitor's area without the taskbar, in screen coordinates.
CRect WorkArea() {
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

bool IsSelected(const CListCtrl& list, int row) { return (list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0; }

void SelectAndFocus(CListCtrl& list, int row) {
  list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CopyRow(const CListCtrl& from, int row, CListCtrl& to) {
  const int at = to.InsertItem(to.GetItemCount(), from.GetItemText(row, 0));
  for (int column = 1; column <= 3; ++column) to.SetItemText(at, column, from.GetItemText(row, column));
}

}  // namespace

BEGIN_MESSAGE_MAP(DICOMHeaderDlg, CFontScaledDialog)
ON_BN_CLICKED(IDC_SHOW_SELECTED, OnShowImportantTags)
ON_BN_CLICKED(IDC_LEVEL_PLUS, OnLevelPlus)
ON_BN_CLICKED(IDC_LEVEL_MINUS, OnLevelMinus)
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_HEADER_TERMINATE, OnTerminate)
END_MESSAGE_MAP()

DICOMHeaderDlg::DICOMHeaderDlg(const char* file, CWnd* pParent, const char* extra)
    : CFontScaledDialog(kTemplateName, pParent), m_strFilePath(file ? file : "") {
  TagscopeResources();
  if (extra) m_strExtraCaption += extra;
  // The server stays loaded while its window object lives.
  TagscopeModule().Lock();
  sm_pMe = this;
}

DICOMHeaderDlg::~DICOMHeaderDlg() {
  // Cleared only while it still names this object: a later constructor call may have replaced it,
  // and OnTerminate clears it beforehand.
  if (sm_pMe == this) sm_pMe = nullptr;
  if (m_hWnd) DestroyWindow();
  ms_hwndWatched = nullptr;
  TagscopeModule().Unlock();
}

void DICOMHeaderDlg::SetParentWnd(CWnd* pParent) { m_pParentWnd = pParent; }

void DICOMHeaderDlg::DoDataExchange(CDataExchange* pDX) {
  CFontScaledDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LIST_SELECTED, m_lstSelected);
  DDX_Control(pDX, IDC_LIST_ALL, m_lstAll);
  DDX_Check(pDX, IDC_SHOW_SELECTED, m_nShowSelected);
}

// The column widths add up to more than the client width, so the list scrolls sideways: a width of
// 1000 gives 90, 90, 400 and 600. Without the representation, column 1 is kept at width 0, so both
// lists use the same column numbers and CopyRow can copy straight across.
void DICOMHeaderDlg::SetupColumns(CListCtrl& list, bool withRepresentation) {
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  CRect client;
  list.GetClientRect(&client);
  const int width = client.Width();
  list.InsertColumn(0, "TAG", LVCFMT_LEFT, width * 9 / 100);
  list.InsertColumn(1, "Rep/Size", LVCFMT_LEFT, withRepresentation ? width * 9 / 100 : 0);
  list.InsertColumn(2, "DESCRIPTION", LVCFMT_LEFT, width * 40 / 100);
  list.InsertColumn(3, "VALUE", LVCFMT_LEFT, width * 60 / 100);
}

BOOL DICOMHeaderDlg::OnInitDialog() {
  CFontScaledDialog::OnInitDialog();
  ms_hwndWatched = m_hWnd;
  SetupColumns(m_lstAll, true);
  SetupColumns(m_lstSelected, false);
  // Reserves room for the rows to speed up inserting; it adds no rows and sets no limit.
  m_lstAll.SetItemCount(kReservedRows);
  m_nLevel = 0;
  UpdateDialogContent(m_strFilePath);
  return TRUE;
}

// The object deletes itself only after OnTerminate has set the flag. Otherwise it outlives its
// window, and UpdateDialogContent can create a new one.
void DICOMHeaderDlg::PostNcDestroy() {
  ms_hwndWatched = nullptr;
  if (m_bDeleteWithWindow) delete this;
}

// OnInitDialog runs inside Create and lists the path held at that time; a path passed here is
// stored and listed after that. The result is 1 once there is a window, even if the file could not
// be opened, in which case the lists stay empty.
int DICOMHeaderDlg::UpdateDialogContent(const char* file) {
  if (!m_hWnd && !Create(kTemplateName, m_pParentWnd)) return 0;
  CWaitCursor wait;
  if (file) m_strFilePath = file;
  if (!m_strFilePath.IsEmpty()) {
    CString caption;
    caption.Format("DICOM file '%s'", static_cast<const char*>(m_strFilePath));
    SetWindowText(caption);
    m_lstAll.DeleteAllItems();
    m_lstSelected.DeleteAllItems();
    ListFile();
    // The order matters. The fresh rows have no selection, so the remembered descriptions are
    // selected first; OnSaveSelection then rebuilds the remembered list from the selected rows and
    // would otherwise empty it. Descriptions that the new file lacks are forgotten here.
    SetSelectionFromList();
    OnSaveSelection();
    CopySelectedItems();
    ReadCheckBox();
    RedrawContols();
  }
  return 1;
}

void DICOMHeaderDlg::ListFile() {
  CHeaderListing listing([this](const CHeaderListing::Row& row) {
    const int at = m_lstAll.InsertItem(m_lstAll.GetItemCount(), row.empty() ? "" : row[0].c_str());
    for (size_t column = 1; column < row.size(); ++column) m_lstAll.SetItemText(at, int(column), row[column].c_str());
  });
  // On failure the time fields keep what they showed before.
  if (!listing.ListFile(m_strFilePath)) return;
  SetDlgItemText(IDC_OPEN_LABEL, "DCM_OpenFile");
  SetDlgItemText(IDC_DUMP_LABEL, "DICOM_DumpElements");
  CString time;
  time.Format("%0.2f ms", listing.OpenMs());
  SetDlgItemText(IDC_OPEN_TIME, time);
  time.Format("%0.2f ms", listing.DumpMs());
  SetDlgItemText(IDC_DUMP_TIME, time);
}

void DICOMHeaderDlg::ReadCheckBox() { m_nShowSelected = IsDlgButtonChecked(IDC_SHOW_SELECTED) ? 1 : 0; }

// Collects the descriptions of the selected rows, each text once however many rows carry it. A
// selected row with an empty description ends the collecting.
void DICOMHeaderDlg::GetSelectedList() {
  m_astrSelected.clear();
  for (int row = 0; row < m_lstAll.GetItemCount(); ++row) {
    if (!IsSelected(m_lstAll, row)) continue;
    const CString description = m_lstAll.GetItemText(row, kDescriptionColumn);
    if (description.IsEmpty()) break;
    if (std::find(m_astrSelected.begin(), m_astrSelected.end(), description) == m_astrSelected.end())
      m_astrSelected.push_back(description);
  }
}

// Adds to the present selection without clearing it. A description that occurs in several sequence
// items selects all of those rows, and the focus ends on the last match.
void DICOMHeaderDlg::SetSelectionFromList() {
  for (int row = 0; row < m_lstAll.GetItemCount(); ++row) {
    const CString description = m_lstAll.GetItemText(row, kDescriptionColumn);
    if (std::find(m_astrSelected.begin(), m_astrSelected.end(), description) != m_astrSelected.end())
      SelectAndFocus(m_lstAll, row);
  }
}

// Matches by description, not by selection state, so it copies matching rows at any nesting depth.
// SelectLevelNObjects is the one that limits the depth.
void DICOMHeaderDlg::CopySelectedItems() {
  m_lstSelected.DeleteAllItems();
  for (int row = 0; row < m_lstAll.GetItemCount(); ++row) {
    const CString description = m_lstAll.GetItemText(row, kDescriptionColumn);
    if (std::find(m_astrSelected.begin(), m_astrSelected.end(), description) != m_astrSelected.end())
      CopyRow(m_lstAll, row, m_lstSelected);
  }
}

void DICOMHeaderDlg::OnSaveSelection() {
  GetSelectedList();
  m_lstAll.SetFocus();
}

// The check box has already toggled itself, but m_nShowSelected keeps the old state until
// ReadCheckBox runs below. Leaving the full list therefore takes the else branch, which saves the
// selection and resets the level; coming back takes the first branch, which selects the remembered
// rows again.
void DICOMHeaderDlg::OnShowImportantTags() {
  // Judged by what was shown before the click.
  if (m_nShowSelected) {
    SetSelectionFromList();
    m_lstAll.SetFocus();
  } else {
    m_nLevel = 0;
    OnSaveSelection();
  }
  CopySelectedItems();
  ReadCheckBox();
  RedrawContols();
}

void DICOMHeaderDlg::SelectLevelNObjects(int level) {
  if (m_nShowSelected) {
    m_lstSelected.DeleteAllItems();
    // Counts the begin and end rows to find each row's depth. The outermost BEGIN raises -1 to 0
    // and an item's object inside it gets 1, so level 0 copies only selected rows outside sequence
    // items. The count drops after the copy test, so an END row belongs to the object it closes.
    int nesting = -1;
    for (int row = 0; row < m_lstAll.GetItemCount(); ++row) {
      const std::string description = static_cast<const char*>(m_lstAll.GetItemText(row, kDescriptionColumn));
      if (description.find(kBeginObject) != std::string::npos) ++nesting;
      // Matches the name followed by nothing but spaces, because the listing pads descriptions to
      // 45 characters.
      const bool worklist = description.compare(0, strlen(kWorklistSequence), kWorklistSequence) == 0 &&
                            description.find_first_not_of(' ', strlen(kWorklistSequence)) == std::string::npos;
      if (nesting <= level && !worklist && IsSelected(m_lstAll, row)) CopyRow(m_lstAll, row, m_lstSelected);
      if (description.find(kEndObject) != std::string::npos) --nesting;
    }
  } else {
    m_lstAll.SetFocus();
  }
  ReadCheckBox();
  RedrawContols();
}

void DICOMHeaderDlg::OnLevelPlus() {
  m_nLevel = std::min(m_nLevel + 1, kMaxLevel);
  SelectLevelNObjects(m_nLevel);
}

void DICOMHeaderDlg::OnLevelMinus() {
  m_nLevel = std::max(m_nLevel - 1, 0);
  SelectLevelNObjects(m_nLevel);
}

void DICOMHeaderDlg::RedrawContols() {
  if (!m_hWnd) return;
  const bool selected = m_nShowSelected != 0;
  m_lstAll.ShowWindow(selected ? SW_HIDE : SW_SHOW);
  m_lstSelected.ShowWindow(selected ? SW_SHOW : SW_HIDE);
  for (int id : {IDC_LEVEL_MINUS, IDC_LEVEL_PLUS})
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(selected ? SW_SHOW : SW_HIDE);
  CListCtrl& list = selected ? m_lstSelected : m_lstAll;
  const CRect work = WorkArea();
  CRect window;
  GetWindowRect(&window);
  CRect listRect;
  list.GetWindowRect(&listRect);
  // The full list takes the whole height of the work area. The selected list takes only what its
  // rows need: 10 rows of 16 pixels, starting 60 below the window's top, give 60 + 16 * 13 = 268
  // plus the scroll bar height, limited to the work area.
  int bottom = work.bottom;
  if (selected) {
    CRect row(0, 0, 0, 0);
    const int rowHeight = list.GetItemCount() > 0 && list.GetItemRect(0, &row, LVIR_BOUNDS) ? row.Height() : 16;
    const int rows = list.GetItemCount() + 3;
    const int top = work.top + (listRect.top - window.top);
    bottom = std::min<int>(work.bottom, top + rowHeight * rows + GetSystemMetrics(SM_CYHSCROLL));
  }
  MoveWindow(window.left, work.top, window.Width(), std::max<int>(bottom - work.top, 1));
  // The visible list fills the client area from its own top-left corner.
  CRect client;
  GetClientRect(&client);
  // Read again because the window has moved since the first reading.
  list.GetWindowRect(&listRect);
  ScreenToClient(&listRect);
  list.MoveWindow(listRect.left, listRect.top, std::max<int>(client.right - listRect.left, 0),
                  std::max<int>(client.bottom - listRect.top, 0));
}

void DICOMHeaderDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CFontScaledDialog::OnShowWindow(bShow, nStatus);
  if (!bShow) {
    // Windows requires the length to be set before the call. The placement saved on hiding is used
    // for the next show.
    m_placement.length = sizeof(m_placement);
    GetWindowPlacement(&m_placement);
    return;
  }
  m_placement.length = sizeof(m_placement);
  if (m_nFirstShow) {
    m_nFirstShow = 0;
    // Without a caller's placement, the first show keeps the template's size and starts at the
    // left edge.
    if (!m_bPlacedByCaller) {
      GetWindowPlacement(&m_placement);
      const CRect work = WorkArea();
      RECT& normal = m_placement.rcNormalPosition;
      const int width = normal.right - normal.left, height = normal.bottom - normal.top;
      normal.left = 0;
      normal.top = work.top + work.Height() / 10;
      normal.right = width;
      normal.bottom = normal.top + height;
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (m_lstAll.GetItemCount() > 0) SelectAndFocus(m_lstAll, 0);
  }
  m_bPlacedByCaller = false;
  // Placed by moving: a placement with a show command would show the window
  // again from inside its own showing.
  MoveWindow(&m_placement.rcNormalPosition);
  UpdateData(FALSE);
  // Keeps the left edge and width set above, but chooses the top and height itself.
  RedrawContols();
  // Moves the mouse pointer to the middle of the default button, if the dialog has one.
  const DWORD defaultId = DWORD(SendMessage(DM_GETDEFID));
  if (HIWORD(defaultId) == DC_HASDEFID)
    if (CWnd* button = GetDlgItem(LOWORD(defaultId))) {
      CRect rect;
      button->GetWindowRect(&rect);
      SetCursorPos(rect.CenterPoint().x, rect.CenterPoint().y);
    }
}

void DICOMHeaderDlg::OnOK() { ShowWindow(SW_HIDE); }
void DICOMHeaderDlg::OnCancel() { ShowWindow(SW_HIDE); }

// PostQuitMessage only posts, so the steps after it still run before the loop ends. DestroyWindow
// leads to PostNcDestroy, which deletes the object, so no member may be used after that call.
LRESULT DICOMHeaderDlg::OnTerminate(WPARAM, LPARAM) {
  // In a process of its own the server's loop ends here; inside its caller's
  // process only the window goes.
  if (ms_bServesOtherProcess) PostQuitMessage(kTerminateExitCode);
  sm_pMe = nullptr;
  m_bDeleteWithWindow = true;
  DestroyWindow();  // deletes this
  return 0;
}
