/*
 * Fills a combo box with the open patients and a list with the chosen patient's study records,
 * then asks the main window to open the selected ones. Control runs from OnInitDialog through
 * FillPatients to FillStudies, and a new choice in the combo box takes the same path again. The
 * list items carry bare record pointers, so the references in m_heldRecords must last as long as
 * the items do. The view target is taken once at the start and goes along with each request.
 */
#include "StudyListDlg.h"
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "SeriesTabCtrl.h"

#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"

#include <algorithm>

namespace {

enum : int {
  kPatientCombo = 1105,
  kStudyList = 1026,
  kDescription = 1114,
  kOpenButton = 1027,
};

constexpr int kColumnCount = 6;
// FillStudies limits this column's width, as a record can have many procedures.
constexpr int kProcedureColumn = 2;

struct CColumn {
  const char* pszTitle;
  int nWidth;
};
// The widths are starting values; FillStudies widens a column where its texts need more.
constexpr CColumn kColumns[kColumnCount] = {
    {"Date", 50}, {"Modality", 25}, {"Procedure types", 25}, {"Diagnoses", 25}, {"Status", 30}, {"", 25},
};

// The load text of a record: " (No Images)" without series, then the state
// of the patient's open study with the same id.
CString LoadText(CFxPatient* pPatient, CFxStudyInfo* pRecord) {
  CString strText;
  if (pRecord->GetSeriesInfo().GetSize() == 0) strText = " (No Images)";
  CFxStudyArray* pStudies = pPatient->GetStudies();
  for (int i = 0; pStudies && i < pStudies->GetSize(); i++) {
    CFxStudy* pStudy = pStudies->GetAt(i);
    // Open studies without info can't be matched and are passed over. A record without series
    // whose open study has state 0 gives " (No Images) (Loaded)".
    if (!pStudy || !pStudy->GetInfo() || pStudy->GetInfo()->GetFormalID() != pRecord->GetFormalID()) continue;
    strText += pStudy->GetState() != 0 ? " (Loading)" : " (Loaded)";
    break;
  }
  return strText;
}

}  // namespace

IMPLEMENT_DYNAMIC(CStudyListDlg, CDialog)

BEGIN_MESSAGE_MAP(CStudyListDlg, CDialog)
ON_WM_ACTIVATE()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(kOpenButton, OnOpen)
ON_CBN_SELCHANGE(kPatientCombo, OnPatientChange)
ON_NOTIFY(LVN_ITEMCHANGED, kStudyList, OnItemChanged)
ON_NOTIFY(NM_DBLCLK, kStudyList, OnDoubleClick)
END_MESSAGE_MAP()

CStudyListDlg::CStudyListDlg(CWnd* pMainWnd, int nPatient)
    : CDialog(IDD_STUDY_LIST, pMainWnd), m_nPatient(nPatient), m_pMainFrame(dynamic_cast<CMainFrame*>(pMainWnd)) {}

// Gives back the references that FillStudies and AddRecord took.
CStudyListDlg::~CStudyListDlg() {
  ReleaseRecords();
  HoldPatient(nullptr);
}

CString CStudyListDlg::DateText(const COleDateTime& date) {
  if (date.GetStatus() != COleDateTime::valid) return "(unknown date)";
  return date.Format("%d-%b-%Y %I:%M%p");
}

// The new patient is attached before the old one is released, and the same patient again changes
// nothing, so the count stays at one reference per dialog.
void CStudyListDlg::HoldPatient(CFxPatient* pPatient) {
  if (pPatient == m_pHeldPatient) return;
  if (pPatient) pPatient->Attach();
  if (m_pHeldPatient) m_pHeldPatient->Release();
  m_pHeldPatient = pPatient;
}

void CStudyListDlg::ReleaseRecords() {
  for (CFxStudyInfo* pRecord : m_heldRecords) pRecord->Release();
  // Emptied so that a second call, such as the destructor's, releases nothing twice.
  m_heldRecords.clear();
}

void CStudyListDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kStudyList, m_list);
  DDX_Control(pDX, kPatientCombo, m_combo);
}

BOOL CStudyListDlg::OnInitDialog() {
  // Comes first so that the pointer is read before the dialog is set up and moved.
  TakeViewTarget();
  CDialog::OnInitDialog();
  SetDlgItemText(kOpenButton, m_strOpenText);
  SizeToMonitor();
  LayOut();
  // The columns must exist before FillPatients, which leads to the setting of item texts and
  // column widths.
  InsertColumns();
  FillPatients();
  // Read again because SizeToMonitor may have changed the size. A client height of 800 gives the
  // combo box a square of 560.
  CRect client;
  GetClientRect(&client);
  const int nSide = int(0.7 * client.Height());
  m_combo.SetWindowPos(nullptr, client.left + 5, client.top + 10, nSide, nSide, SWP_NOZORDER | SWP_NOACTIVATE);
  m_combo.ShowWindow(SW_SHOW);
  return TRUE;
}

// The target stays null without a main frame, a desk or a tab strip under the pointer;
// OpenSelected then sends null.
void CStudyListDlg::TakeViewTarget() {
  m_pViewTarget = nullptr;
  CQmDesk* pDesk = m_pMainFrame ? m_pMainFrame->GetDesk(-1) : nullptr;
  if (!pDesk) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  if (CSeriesTabCtrl* pStrip = pDesk->GetTabControlAt(cursor.x, cursor.y)) m_pViewTarget = pStrip->GetTargetToken();
}

// The result can still be empty when there is no main window either; CentreOn handles that case.
CRect CStudyListDlg::PlacementRect() const {
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  if (rect.IsRectEmpty() && m_pMainFrame && m_pMainFrame->m_hWnd) m_pMainFrame->GetWindowRect(&rect);
  return rect;
}

void CStudyListDlg::SizeToMonitor() {
  const CRect rect = PlacementRect();
  CRect client;
  GetClientRect(&client);
  // On a monitor narrower than the dialog, 2 % is left free at each side and 10 % of the height is
  // taken off twice: a monitor 1000 wide and a client height of 500 give a width of 960 and a
  // height of 400. The position isn't final, as OnShowWindow centres the dialog.
  if (rect.Width() < client.Width()) {
    const int nMargin = rect.Width() * 2 / 100;
    const int nHeight = client.Height();
    MoveWindow(rect.left + nMargin, nHeight * 10 / 100, rect.Width() - 2 * nMargin,
               nHeight - nHeight * 10 / 100 - nHeight * 10 / 100);
  } else {
    MoveWindow(0, 0, client.Width(), client.Height());
  }
}

void CStudyListDlg::LayOut() {
  CRect client;
  GetClientRect(&client);
  const int W = client.Width();
  const int H = client.Height();
  auto place = [this](int nID, int x, int y, int cx, int cy) {
    // In a very low window the differences below turn negative, so heights stop at 0.
    if (CWnd* pControl = GetDlgItem(nID)) pControl->MoveWindow(x, y, cx, std::max(cy, 0));
  };
  // With a client height of 1000 the list runs from 110 to 700, the description from 710 to 900
  // and the buttons from 910 to 995.
  place(kStudyList, 0, 10 + int(0.1 * H), W, int(0.7 * H) - (10 + int(0.1 * H)));
  place(kDescription, 0, 10 + int(0.7 * H), W, int(0.9 * H) - (10 + int(0.7 * H)));
  const int nTop = int(0.9 * H) + 10;
  place(kOpenButton, int(0.2 * W), nTop, 150, H - 5 - nTop);
  place(IDCANCEL, int(0.2 * W) + 170, nTop, 150, H - 5 - nTop);
}

void CStudyListDlg::InsertColumns() {
  for (int i = 0; i < kColumnCount; i++) m_list.InsertColumn(i, kColumns[i].pszTitle, LVCFMT_LEFT, kColumns[i].nWidth);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

void CStudyListDlg::FillPatients() {
  m_combo.ResetContent();
  if (!m_pMainFrame) return;
  CMainPatientArray& patients = m_pMainFrame->m_patients;
  for (int i = 0; i < patients.GetSize(); i++) {
    CFxPatient* pPatient = patients.GetAt(i);
    CFxPatientInfo* pInfo = pPatient ? pPatient->GetInfo() : nullptr;
    CString strEntry;
    if (pInfo) strEntry = pInfo->GetLastName() + ", " + pInfo->GetFirstName();
    // A patient without info still gets an entry, an empty one, because OnPatientChange uses the
    // position in the combo box as the patient index. This also needs a combo box that doesn't
    // sort its entries.
    m_combo.AddString(strEntry);
  }
  // A negative index, also the one GetCurSel gives without a selection, means the current patient.
  if (m_nPatient < 0) m_nPatient = patients.GetCurrentIndex();
  if (m_nPatient >= 0 && m_pMainFrame->GetPatient(m_nPatient)) m_combo.SetCurSel(m_nPatient);
  FillStudies();
}

void CStudyListDlg::FillStudies() {
  // The items go before the records are released, since their item data points to those records.
  m_list.DeleteAllItems();
  ReleaseRecords();
  CFxPatient* pPatient = m_pMainFrame && m_nPatient >= 0 ? m_pMainFrame->GetPatient(m_nPatient) : nullptr;
  // Called with null too, so that the former patient is let go when there is none to show.
  HoldPatient(pPatient);
  CFxPatientInfo* pInfo = pPatient ? pPatient->GetInfo() : nullptr;
  if (!pInfo) return;
  CFxStudyInfoArray& records = pInfo->GetStudies();
  m_list.SetItemCount(records.GetSize());
  std::vector<int> widths(kColumnCount, 0);
  CFxStudyArray* pOpen = pPatient->GetStudies();
  // The open studies stay locked over the whole loop, because LoadText walks them for each record.
  if (pOpen) pOpen->Lock();
  // Runs backwards, so the last record of the array comes first in the list.
  for (int i = records.GetSize() - 1; i >= 0; i--)
    if (auto* pRecord = dynamic_cast<CFxStudyInfo*>(records.GetAt(i))) AddRecord(pPatient, pRecord, widths);
  if (pOpen) pOpen->Unlock();
  // The procedures' width is cut to that of the title plus 20: texts needing 300 under a title of
  // 80 get 100.
  widths[kProcedureColumn] = std::min(widths[kProcedureColumn], m_list.GetStringWidth("Procedure types") + 20);
  for (int i = 0; i < kColumnCount; i++)
    if (m_list.GetColumnWidth(i) < widths[i]) m_list.SetColumnWidth(i, widths[i]);
}

void CStudyListDlg::AddRecord(CFxPatient* pPatient, CFxStudyInfo* pRecord, std::vector<int>& widths) {
  CString texts[kColumnCount];
  texts[0] = DateText(pRecord->GetExamDate());
  texts[1] = pRecord->GetModality();
  const CStringArray& procedures = pRecord->GetProcedures();
  for (int k = 0; k < procedures.GetSize(); k++) texts[2] += procedures.GetAt(k) + " ";
  texts[3] = pRecord->GetDiagnosesOneLiner();
  texts[4] = pRecord->GetStatusText() ? pRecord->GetStatusText() : "";
  texts[5] = LoadText(pPatient, pRecord);
  const int nItem = m_list.InsertItem(m_list.GetItemCount(), texts[0]);
  // A failed insert leaves before Attach, so no reference is held for a record that isn't listed.
  if (nItem < 0) return;
  // The reference is taken before the bare pointer goes into the item data.
  pRecord->Attach();
  m_heldRecords.push_back(pRecord);
  m_list.SetItemData(nItem, reinterpret_cast<DWORD_PTR>(pRecord));
  for (int i = 0; i < kColumnCount; i++) {
    // Column 0 got its text from InsertItem. The 20 added to each text's width is room for the
    // cell's padding.
    if (i > 0 && !texts[i].IsEmpty()) m_list.SetItemText(nItem, i, texts[i]);
    if (!texts[i].IsEmpty()) widths[size_t(i)] = std::max(widths[size_t(i)], m_list.GetStringWidth(texts[i]) + 20);
  }
}

void CStudyListDlg::OpenSelected() {
  if (!m_pMainFrame || !m_pHeldPatient) return;
  // The patient may have gone while the dialog ran: then nothing is asked.
  int nIndex = -1;
  // The patient is sought by pointer because its index may have shifted since the list was filled.
  // The held reference keeps the address from being reused for another patient.
  for (int i = 0; i < m_pMainFrame->m_patients.GetSize(); i++)
    if (m_pMainFrame->m_patients.GetAt(i) == m_pHeldPatient) nIndex = i;
  if (nIndex < 0) return;
  m_nPatient = nIndex;
  m_pMainFrame->SelectPatient(nIndex);
  // The ids are copied before the first message goes out, so the loop that sends doesn't depend on
  // the list or its selection while the main window handles a request.
  std::vector<int> ids;
  for (int nItem = m_list.GetNextItem(-1, LVNI_SELECTED); nItem >= 0; nItem = m_list.GetNextItem(nItem, LVNI_SELECTED))
    if (auto* pRecord = reinterpret_cast<CFxStudyInfo*>(m_list.GetItemData(nItem))) ids.push_back(pRecord->GetFormalID());
  for (int nStudyId : ids)
    m_pMainFrame->SendMessage(WM_OPENSTUDY, WPARAM(nStudyId), reinterpret_cast<LPARAM>(m_pViewTarget));
}

void CStudyListDlg::OnOpen() {
  // The dialog ends with IDOK even when nothing was selected or the patient has gone.
  OpenSelected();
  EndDialog(IDOK);
}

void CStudyListDlg::OnDoubleClick(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  OnOpen();
}

void CStudyListDlg::OnPatientChange() {
  m_nPatient = m_combo.GetCurSel();
  // Refilling the combo box clears its selection, which FillPatients sets again from m_nPatient.
  FillPatients();
}

void CStudyListDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  const auto* pView = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
  if (pView->iItem < 0) return;
  // The notification also comes while AddRecord inserts an item, before its data is set; the
  // pointer is then null and the description is emptied.
  auto* pRecord = reinterpret_cast<CFxStudyInfo*>(m_list.GetItemData(pView->iItem));
  SetDlgItemText(kDescription, pRecord ? pRecord->GetDescription() : CString());
}

void CStudyListDlg::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
  CDialog::OnActivate(nState, pWndOther, bMinimized);
  // Posted, not sent, so that the change of activation finishes before the dialog closes.
  if (nState == WA_INACTIVE) PostMessage(WM_CLOSE);
}

// Callers must pass SWP_NOSIZE, as the size given here is 0 by 0. A dialog 800 wide on a monitor
// from 0 to 1920 goes to x = 560.
void CStudyListDlg::CentreOn(const CRect& rectSelf, UINT nFlags) {
  const CRect rect = PlacementRect();
  if (rect.IsRectEmpty()) {
    SetWindowPos(nullptr, 0, 0, 0, 0, nFlags);
    return;
  }
  SetWindowPos(nullptr, rect.left + (rect.Width() - rectSelf.Width()) / 2,
               rect.top + (rect.Height() - rectSelf.Height()) / 2, 0, 0, nFlags);
}

void CStudyListDlg::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  // Uses the client size that the message brings; OnShowWindow centres again with the whole
  // window, frame included. SWP_NOSIZE keeps this move from causing another WM_SIZE.
  CentreOn(CRect(0, 0, cx, cy), SWP_NOSIZE | SWP_NOZORDER);
}

void CStudyListDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CDialog::OnShowWindow(bShow, nStatus);
  CRect rect;
  GetWindowRect(&rect);
  CentreOn(rect, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
