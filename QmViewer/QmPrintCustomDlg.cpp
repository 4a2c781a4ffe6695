/*
 * Collects images of one patient at a time on print pages, shows one page of them, and hands the
 * rendered pages to a print tool as a job. Images arrive through AddImage, directly or by a drop,
 * and fill the current page before a new one is inserted after it. The page handlers change
 * m_arrPages or m_nCurrentPage and then post a layout message, so UpdateLayout rebuilds the
 * display after they return. OnOK creates the job, renders each page to a bitmap in a job folder,
 * submits the job, and then clears the pages and hides the window.
 */
#include "QmPrintCustomDlg.h"

#include "ErHandler.h"
#include "FxConfig.h"
#include "FxPanelInfo.h"
#include "FxPatient.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLWindow.h"
#include "LayoutPickerDlg.h"
#include "MainFrm.h"
#include "PrintJobFiles.h"
#include "PrintPagePanel.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmPrintLayout.h"
#include "TbControl.h"
#include "QmPrintPatient.h"
#include "GLFrame.h"

#include "controls/CommCtrl.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <array>
#include <filesystem>
#include <utility>

namespace {

constexpr int kPrinter = 1162;
constexpr int kOrientation = 1188;
constexpr int kCopies = 1004;
constexpr int kCopiesSpin = 1005;
constexpr int kBanner = 1179;
constexpr int kPrevious = 1057;
constexpr int kNext = 1163;
constexpr int kAdd = 1164;
constexpr int kDelete = 1165;
constexpr int kPageText = 1169;
constexpr int kLayout = 1170;
constexpr int kControlArea = 1172;
constexpr int kPageArea = 1175;

constexpr UINT WM_PRINTDRAGOVER = WM_USER + 16;
constexpr UINT WM_PRINTDROP = WM_USER + 18;

// Logs the text with the window's source name and shows it with the stop icon.
void ReportError(int nLine, const CString& strText) {
  CErHandler::PrintTextEx("QmPrintCustom", nLine, "");
  CErHandler::PrintText("%s", strText.GetString());
  AfxMessageBox(strText, MB_OK | MB_ICONSTOP);
}

// A date as the captions write it, empty when it is not a real date.
CString DateText(const COleDateTime& date, const char* pszFormat) {
  // The year test drops dates that are valid for the type but stand for no real day. The caption
  // then keeps its label alone, such as "DOB:".
  if (date.GetStatus() != COleDateTime::valid || date.GetYear() <= 1900) return CString();
  return date.Format(pszFormat);
}

// Where a region's image comes from: its series, study and patient as far
// as they are known.
struct ImageSource {
  CGLImage* pImage = nullptr;
  CFxSeries* pSeries = nullptr;
  CFxStudy* pStudy = nullptr;
  CFxPatient* pPatient = nullptr;
};

// Compares pointers, so another image object with the same content does not count. A null series
// or one without an image array gives false.
bool HoldsImage(CGLSeries* pSeries, CGLImage* pImage) {
  CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
  if (!pImages) return false;
  for (int i = 0; i < pImages->GetSize(); ++i)
    if (pImages->GetAt(i) == pImage) return true;
  return false;
}

// The study series among the main window's patients that holds the image.
CFxSeries* FindStudySeries(CGLImage* pImage) {
  CMainFrame* pMain = CMainFrame::Get();
  if (!pMain) return nullptr;
  // Walks patients, studies, series and images in turn and stops at the first series that holds
  // the image. The cost grows with everything that is open, which is why SourceOf tries the cell's
  // own series first.
  for (int p = 0; p < pMain->m_patients.GetSize(); ++p) {
    CFxPatient* pPatient = pMain->m_patients.GetAt(p);
    for (int s = 0; pPatient && s < pPatient->GetStudyCount(); ++s) {
      CFxStudy* pStudy = pPatient->GetStudy(s);
      for (int i = 0; pStudy && i < pStudy->GetSeriesCount(); ++i)
        if (CFxSeries* pSeries = pStudy->GetSeries(i); HoldsImage(pSeries, pImage)) return pSeries;
    }
  }
  return nullptr;
}

// Fills in as much as can be found. Without a token or an image all four pointers stay null, and
// AddImage refuses the region; an image outside the known series leaves just pImage set, and
// AddImage takes it with an empty name and ID.
ImageSource SourceOf(CGLRegion* pRegion) {
  ImageSource source;
  auto* pToken = dynamic_cast<CGLToken*>(pRegion);
  source.pImage = pToken ? pToken->GetImage(-1) : nullptr;
  if (!source.pImage) return source;
  // The cell's series (itself, its listed owner or the series its window
  // shows), else the study series among the open patients' that holds it.
  CGLData* pOwner = dynamic_cast<CGLSeries*>(pToken) ? pToken : pToken->GetOwner();
  source.pSeries = dynamic_cast<CFxSeries*>(pOwner);
  if (CGLWindow* pWindow = source.pSeries ? nullptr : pToken->GetWindow())
    source.pSeries = dynamic_cast<CFxSeries*>(pWindow->GetSeries(-1));
  // A series that does not hold the image could lead to another patient's name in the captions, so
  // it is dropped and the open patients are searched instead.
  if (source.pSeries && !HoldsImage(source.pSeries, source.pImage)) source.pSeries = nullptr;
  if (!source.pSeries) source.pSeries = FindStudySeries(source.pImage);
  source.pStudy = source.pSeries ? source.pSeries->GetStudy() : nullptr;
  source.pPatient = source.pStudy ? source.pStudy->GetPatient() : nullptr;
  return source;
}

CString MedicalIdOf(CFxPatient* pPatient) {
  return pPatient && pPatient->GetInfo() ? pPatient->GetInfo()->GetMedicalID() : CString();
}

}  // namespace

// An empty result means that the user has already been told why, so a caller only has to stop.
// OnOK does so before it connects to the print tool.
CString QmGetPrintTempPath() {
  CQmConfig* pConfig = CQmConfig::Get();
  CString strPath = pConfig ? pConfig->GetString("System`Printing", nullptr, "PrintTempPath", "") : CString();
  strPath.Trim();
  if (strPath.IsEmpty()) {
    AfxMessageBox("ERROR: No folder is set for temporary print files (PrintTempPath).", MB_OK | MB_ICONSTOP);
    return CString();
  }
  std::error_code error;
  // With the error code argument a failure does not throw. The directory test below decides, so a
  // folder that was there before passes just like a new one.
  std::filesystem::create_directories(strPath.GetString(), error);
  if (!std::filesystem::is_directory(strPath.GetString(), error)) {
    CString strText;
    strText.Format("ERROR: Could not make the folder for temporary print files:\n%s", strPath.GetString());
    AfxMessageBox(strText, MB_OK | MB_ICONSTOP);
    return CString();
  }
  return strPath;
}

IMPLEMENT_DYNAMIC(CQmPrintCustomDlg, CScalableDialog)

BEGIN_MESSAGE_MAP(CQmPrintCustomDlg, CScalableDialog)
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(kPrevious, OnPreviousPage)
ON_BN_CLICKED(kNext, OnNextPage)
ON_BN_CLICKED(kAdd, OnAddPage)
ON_BN_CLICKED(kDelete, OnDeletePage)
ON_BN_CLICKED(kLayout, OnLayout)
ON_CBN_SELCHANGE(kPrinter, OnPrinterChange)
ON_CBN_SELCHANGE(kOrientation, OnOrientationChange)
ON_MESSAGE(WM_PRINTCREATEPAGE, OnCreatePage)
ON_MESSAGE(WM_PRINTDRAGOVER, OnDragOver)
ON_MESSAGE(WM_PRINTDROP, OnDrop)
ON_MESSAGE(WM_PRINTUPDATELAYOUT, OnUpdateLayoutMessage)
ON_MESSAGE(WM_DRAWITEM, OnDrawItemMessage)
END_MESSAGE_MAP()

CQmPrintCustomDlg::CQmPrintCustomDlg(CWnd* pParent)
    : CScalableDialog(IDD_PRINT_CUSTOM, pParent), m_pParentWnd(pParent) {
  // The reference taken by Attach is given back by Release in the destructor. The print patient
  // has to be there before the first AddPage, which asks it for the desk of the new page.
  m_pPrintPatient = new CQmPrintPatient(this);
  m_pPrintPatient->Attach();
}

CQmPrintCustomDlg::~CQmPrintCustomDlg() {
  if (CGLGlobal* pGlobal = CGLGlobal::Get(); pGlobal && pGlobal->GetPrintCustomDlg() == this) {
    pGlobal->SetPrintCustomDlg(nullptr);
    pGlobal->RemoveDropTarget(this);
  }
  // The pages go first, because they point to this dialog and to the print patient's desk; both
  // must outlive them. The print patient is released last for the same reason.
  m_arrPages.clear();
  if (m_hWnd) DestroyWindow();
  m_submittedFolders.RemoveEmptied();
  // DrawPageButton loads these bitmaps and keeps them for the life of the dialog, so they are
  // deleted here.
  for (const auto& [nID, hBitmap] : m_arrButtonBitmaps)
    if (hBitmap) ::DeleteObject(hBitmap);
  m_pPrintPatient->Release();
  m_pPrintPatient = nullptr;
}

void CQmPrintCustomDlg::DoDataExchange(CDataExchange* pDX) {
  CScalableDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kCopiesSpin, m_spinCopies);
  DDX_Control(pDX, kPrinter, m_cbPrinter);
  DDX_CBString(pDX, kPrinter, m_strPrinter);
  DDX_Check(pDX, kBanner, m_bBanner);
  DDX_Text(pDX, kCopies, m_nCopies);
}

BOOL CQmPrintCustomDlg::OnInitDialog() {
  CScalableDialog::OnInitDialog();
  // This limits the spin control. A number typed into the copies box is not held to it here;
  // PrintPages raises anything below 1 to 1.
  m_spinCopies.SetRange32(1, 99);
  SendDlgItemMessage(kOrientation, CB_RESETCONTENT);
  for (const char* pszItem : {"Portrait", "Landscape"})
    SendDlgItemMessage(kOrientation, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszItem));
  // Index 0 is portrait and 1 is landscape. OnOrientationChange and UpdateLayout depend on this
  // order of the items.
  SendDlgItemMessage(kOrientation, CB_SETCURSEL, 0);
  return TRUE;
}

// --- showing and hiding -----------------------------------------------------------

void CQmPrintCustomDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CScalableDialog::OnShowWindow(bShow, nStatus);
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!bShow) {
    // Cleared only while it still names this dialog, so that another one registered since then
    // stays in place. The destructor makes the same test.
    if (pGlobal && pGlobal->GetPrintCustomDlg() == this) pGlobal->SetPrintCustomDlg(nullptr);
    if (pGlobal) pGlobal->RemoveDropTarget(this);
    return;
  }
  CGLConfig::Get().InvokeToolKit(GL_CMD_SELECT, nullptr, nullptr);
  if (pGlobal) {
    // Removed before it is registered, so that a second show message without a hide between them
    // does not add the window twice.
    pGlobal->RemoveDropTarget(this);
    pGlobal->RegisterDropTarget(this);
    pGlobal->SetPrintCustomDlg(this);
  }
  FillPrinterCombo(&m_cbPrinter);
  // The selection needs the filled list, so it follows FillPrinterCombo. The same index later goes
  // to SetCurrentPrinter and, when printing, to the print tool as the printer number.
  m_cbPrinter.SetCurSel(GetPrinterIndex());
  // The Banner check only for a printer that offers banner pages.
  if (CWnd* pBanner = GetDlgItem(kBanner)) pBanner->EnableWindow(GetCurrentPrinterBanner());
  PostLayout();
}

void CQmPrintCustomDlg::OnCancel() {
  // Cancel discards the pages but merely hides the window, so the next time it is shown it starts
  // with no images and any patient is accepted.
  ResetPages();
  ShowWindow(SW_HIDE);
}

void CQmPrintCustomDlg::PostLayout() {
  // Posted, not sent, so the caller finishes its changes before UpdateLayout reads the pages.
  // Without a window nothing is posted; OnShowWindow posts a layout when the window appears.
  if (m_hWnd) PostMessage(WM_PRINTUPDATELAYOUT);
}

// --- pages --------------------------------------------------------------------------

void CQmPrintCustomDlg::ResetPages() {
  m_arrPages.clear();
  m_nCurrentPage = -1;
  m_strPatientName.Empty();
  m_strPatientID.Empty();
}

// Any index outside the list gives null, including -1.
CPrintPagePanel* CQmPrintCustomDlg::GetPageAt(int nIndex) const {
  return nIndex >= 0 && nIndex < GetPageCount() ? m_arrPages[size_t(nIndex)].get() : nullptr;
}

CPrintPagePanel* CQmPrintCustomDlg::GetCurrentPage() {
  if (m_arrPages.empty()) return nullptr;
  // The index can lie outside the list, such as -1 after ResetPages or one too high after a page
  // command. It is clamped for this lookup without being stored: index 3 with two pages finds the
  // second page.
  return GetPageAt(std::clamp(m_nCurrentPage, 0, GetPageCount() - 1));
}

// The index works both ways. A negative one keeps the current page, any other makes that page
// current, and on return it holds the page really chosen: asking for 7 with three pages gives 2.
// An empty list gets its first page here, so the callers use the result without a null test.
CPrintPagePanel* CQmPrintCustomDlg::GetPage(int& nIndex) {
  if (nIndex >= 0) m_nCurrentPage = nIndex;
  if (m_arrPages.empty()) AddPage(CRect(0, 0, 0, 0));
  m_nCurrentPage = std::clamp(m_nCurrentPage, 0, GetPageCount() - 1);
  nIndex = m_nCurrentPage;
  return GetPageAt(m_nCurrentPage);
}

// The new page goes right after the current one and becomes current: with three pages and index 1
// current, it lands at index 2 and the old third page moves to 3. It is constructed from the
// current page; the first page of all starts with a grid of 2 by 2.
CPrintPagePanel* CQmPrintCustomDlg::AddPage(CRect rect) {
  if (!m_arrPages.empty()) m_nCurrentPage = std::clamp(m_nCurrentPage, 0, GetPageCount() - 1);
  std::unique_ptr<CPrintPagePanel> pPage;
  if (CPrintPagePanel* pCurrent = GetCurrentPage()) {
    pPage = std::make_unique<CPrintPagePanel>(this, *pCurrent);
    ++m_nCurrentPage;
  } else {
    pPage = std::make_unique<CPrintPagePanel>(this, 2, 2, FALSE);
    m_nCurrentPage = 0;
  }
  CPrintPagePanel* pNew = pPage.get();
  pNew->m_pPrintDesk = m_pPrintPatient->GetDesk(-1);
  // The list takes over the page object itself, so pNew stays valid after the move and after the
  // list grows.
  m_arrPages.insert(m_arrPages.begin() + m_nCurrentPage, std::move(pPage));
  if (rect.IsRectEmpty()) rect = PageAreaRect();
  // Sent, not posted, because the message carries the address of a local rectangle. Without a
  // dialog window the page stays without one too, and UpdateLayout creates it later.
  if (m_hWnd) SendMessage(WM_PRINTCREATEPAGE, reinterpret_cast<WPARAM>(pNew), reinterpret_cast<LPARAM>(&rect));
  if (!pNew->GetInfoPtr()) pNew->SetInfoPtr(new CFxPanelInfo);
  return pNew;
}

LRESULT CQmPrintCustomDlg::OnCreatePage(WPARAM wParam, LPARAM lParam) {
  auto* pPage = reinterpret_cast<CPrintPagePanel*>(wParam);
  // A page that already has a window is left alone, so sending the message again does no harm.
  if (!pPage || pPage->GetSafeHwnd()) return 0;
  const CRect rect = lParam ? *reinterpret_cast<const CRect*>(lParam) : CRect(0, 0, 0, 0);
  pPage->Create(this, rect);
  // New pages start hidden; UpdateLayout shows the current one after it has been placed.
  pPage->ShowWindow(SW_HIDE);
  return 0;
}

// The area is in client coordinates, as a child window's position needs. Without a window or area
// control it is empty, and the page gets its size in UpdateLayout.
CRect CQmPrintCustomDlg::PageAreaRect() {
  CRect rect(0, 0, 0, 0);
  if (CWnd* pArea = m_hWnd ? GetDlgItem(kPageArea) : nullptr) {
    pArea->GetWindowRect(&rect);
    ScreenToClient(&rect);
  }
  return rect;
}

void CQmPrintCustomDlg::HideCurrentPage() {
  if (CPrintPagePanel* pPage = GetCurrentPage()) pPage->Hide();
}

// --- adding images --------------------------------------------------------------

BOOL CQmPrintCustomDlg::AddImage(CGLRegion* pRegion) {
  if (!pRegion) return FALSE;
  // -1 asks for the current page, and makes the first one if there is none yet.
  int nIndex = -1;
  CPrintPagePanel* pPage = GetPage(nIndex);
  // A region of the page itself adds nothing.
  if (CGLSeries* pShown = pPage->GetSeries(-1);
      pRegion->GetWindow() == pPage || (pShown && (pRegion == pShown || pRegion->GetOwner() == pShown)))
    return FALSE;
  const ImageSource source = SourceOf(pRegion);
  if (!source.pImage) return FALSE;
  const CString strName = source.pPatient ? source.pPatient->GetName() : CString();
  const CString strID = MedicalIdOf(source.pPatient);
  int nImages = 0;
  // Images are counted over all pages, not the pages themselves, because an empty page may exist
  // before anything was added.
  for (const auto& page : m_arrPages) nImages += page->GetImageCount();
  // Name and ID must both agree with the images already held. Two sources without a known patient
  // both give empty texts and so count as the same; while no page holds an image, any patient may
  // begin.
  if (nImages > 0 && (strName != m_strPatientName || strID != m_strPatientID)) {
    CString strText;
    strText.Format("The print pages hold images of %s ID:%s.\nPrint or cancel them before adding images of %s ID:%s.",
                   m_strPatientName.GetString(), m_strPatientID.GetString(), strName.GetString(), strID.GetString());
    ReportError(__LINE__, strText);
    return FALSE;
  }
  // Set before the image is placed, which is harmless if placing fails: either the values equal
  // the old ones, or no image is held and the next call replaces them.
  m_strPatientName = strName;
  m_strPatientID = strID;
  // The captions name the image's own patient and study.
  CFxPatientInfo* pPatientInfo = source.pPatient ? source.pPatient->GetInfo() : nullptr;
  CFxStudyInfo* pStudyInfo = source.pStudy ? source.pStudy->GetInfo() : nullptr;
  // Slots 0 to 2 describe the patient, 3 and 4 the study, and 5 waits for the page number that
  // RenderPages writes. Slots without information stay empty.
  std::array<CString, 6> captions;
  if (pPatientInfo) {
    captions[0].Format("%s, %s ", pPatientInfo->GetLastName().GetString(), pPatientInfo->GetFirstName().GetString());
    captions[1].Format("ID:%s", pPatientInfo->GetMedicalID().GetString());
    captions[2].Format("DOB:%s", DateText(pPatientInfo->GetBirthDate(), "%d-%b-%Y").GetString());
  }
  if (pStudyInfo) {
    captions[3].Format("Study:%s", pStudyInfo->GetDescription().GetString());
    captions[4].Format("Performed on: %s", DateText(pStudyInfo->GetExamDate(), "%d-%b-%Y %I:%M%p").GetString());
  }
  pPage->m_strCaptions = captions;
  // A 2 by 2 page with four images is full, so a fifth opens a new page behind it.
  if (pPage->GetImageCount() >= pPage->m_nCols * pPage->m_nRows) pPage = AddPage(CRect(0, 0, 0, 0));
  if (!pPage->AddCellImage(pRegion)) return FALSE;
  CFxSeries* pFirst = source.pStudy ? source.pStudy->GetSeries(0) : nullptr;
  // These follow the image added last and go to the print tool with the job: the study ID with a
  // banner job, the bag ID with each file. Both are 0 when there is no information.
  m_nStudyFormalID = pStudyInfo ? pStudyInfo->GetFormalID() : 0;
  m_nBagID = pFirst && pFirst->GetSeriesInfo() ? pFirst->GetSeriesInfo()->GetBagID() : 0;
  PostLayout();
  return TRUE;
}

LRESULT CQmPrintCustomDlg::OnDragOver(WPARAM, LPARAM) { return 3; }

LRESULT CQmPrintCustomDlg::OnDrop(WPARAM, LPARAM lParam) {
  // The message carries the dropped region itself. A refused image returns 0 and leaves the focus
  // where it was; an accepted one brings this window forward and returns 3, as OnDragOver does.
  if (!AddImage(reinterpret_cast<CGLRegion*>(lParam))) return 0;
  ::BringWindowToTop(m_hWnd);
  SetForegroundWindow();
  SetActiveWindow();
  SetFocus();
  if (m_pParentWnd && m_pParentWnd->GetSafeHwnd()) m_pParentWnd->PostMessage(WM_SHOWDESK);
  return 3;
}

// --- page commands ----------------------------------------------------------------

void CQmPrintCustomDlg::OnPreviousPage() {
  // Hidden before the index moves, while GetCurrentPage still finds the page on display.
  HideCurrentPage();
  if (m_nCurrentPage > 0) --m_nCurrentPage;
  PostLayout();
}

void CQmPrintCustomDlg::OnNextPage() {
  HideCurrentPage();
  if (m_nCurrentPage <= GetPageCount()) ++m_nCurrentPage;
  PostLayout();
}

void CQmPrintCustomDlg::OnAddPage() {
  HideCurrentPage();
  AddPage(CRect(0, 0, 0, 0));
  PostLayout();
}

void CQmPrintCustomDlg::OnDeletePage() {
  if (m_arrPages.empty()) return;
  HideCurrentPage();
  const int nIndex = std::clamp(m_nCurrentPage, 0, GetPageCount() - 1);
  m_arrPages.erase(m_arrPages.begin() + nIndex);
  // The page before the deleted one becomes current: deleting index 2 shows index 1, and deleting
  // index 0 shows the new first page. If the list is now empty, UpdateLayout makes a fresh page
  // through GetPage.
  m_nCurrentPage = nIndex > 0 ? nIndex - 1 : 0;
  PostLayout();
}

void CQmPrintCustomDlg::OnPrinterChange() {
  SetCurrentPrinter(m_cbPrinter.GetCurSel());
  if (CWnd* pBanner = GetDlgItem(kBanner)) pBanner->EnableWindow(GetCurrentPrinterBanner());
  PostLayout();
}

void CQmPrintCustomDlg::OnOrientationChange() {
  CPrintPagePanel* pPage = GetCurrentPage();
  if (!pPage) return;
  // The orientation belongs to the current page alone, so one job can mix both.
  pPage->SetLandscape(SendDlgItemMessage(kOrientation, CB_GETCURSEL) == 1);
  PostLayout();
}

void CQmPrintCustomDlg::OnLayout() {
  CPrintPagePanel* pPage = GetCurrentPage();
  CWnd* pButton = GetDlgItem(kLayout);
  if (!pPage || !pButton) return;
  CLayoutPickerDlg picker(this);
  pButton->GetWindowRect(&picker.m_rcAnchor);
  // The picker offers at most 6 by 6 cells and starts from the page's present grid. Unless it ends
  // with IDOK, the grid stays as it was.
  picker.m_nMaxCols = 6;
  picker.m_nMaxRows = 6;
  picker.m_nCurCols = pPage->m_nCols;
  picker.m_nCurRows = pPage->m_nRows;
  if (picker.DoModal() != IDOK) return;
  SetPageGrid(picker.m_nCols, picker.m_nRows);
}

void CQmPrintCustomDlg::SetPageGrid(int nCols, int nRows) {
  CPrintPagePanel* pPage = GetCurrentPage();
  if (!pPage) return;
  // AddPage moves m_nCurrentPage, so the user's page is remembered here and restored at the end.
  const int nKeep = m_nCurrentPage;
  pPage->SetGrid(nCols, nRows);
  // Page after page, the images beyond the grid move to a new page after it.
  for (int i = nKeep; i < GetPageCount(); ++i) {
    // The page count is read again on each round, so a page added here is visited next and may
    // overflow in its turn. With nine images on a grid of 2 by 2, the last five leave the page.
    CPrintPagePanel* pFull = GetPageAt(i);
    const int nFits = pFull->m_nCols * pFull->m_nRows;
    if (pFull->GetImageCount() <= nFits) continue;
    // AddPage inserts after the current page, so the full page must be current for the order of
    // the images to hold.
    m_nCurrentPage = i;
    CPrintPagePanel* pNext = AddPage(CRect(0, 0, 0, 0));
    while (pFull->GetImageCount() > nFits) {
      // The index stays at nFits throughout: each removal moves the next surplus image into that
      // place, which keeps their order.
      CGLImage* pImage = pFull->GetImageAt(nFits);
      CGLToken* pCell = pFull->GetCellAt(nFits);
      // Holds the image while it changes pages, because the removal below may give up the page's
      // reference. Release ends this hold.
      pImage->Attach();
      if (pCell)
        pNext->AddCellImage(pCell);
      else
        pNext->AddImage(pImage);
      // If the removal does not lower the count, the break below ends what would otherwise be an
      // endless loop.
      const int nBefore = pFull->GetImageCount();
      pFull->RemoveImageAt(nFits);
      pImage->Release();
      if (pFull->GetImageCount() >= nBefore) break;
    }
  }
  m_nCurrentPage = nKeep;
  PostLayout();
}

// --- layout -------------------------------------------------------------------------

LRESULT CQmPrintCustomDlg::OnUpdateLayoutMessage(WPARAM, LPARAM) {
  // A hidden window has no page to show (after Print or Cancel none is left).
  if (IsWindowVisible()) UpdateLayout();
  return 0;
}

void CQmPrintCustomDlg::UpdateLayout() {
  if (!m_hWnd) return;
  // Through GetPage this also creates a page when none is left, and puts the current index back in
  // range for the page text and the buttons.
  int nIndex = -1;
  CPrintPagePanel* pPage = GetPage(nIndex);
  CString strText;
  // Indexes count from 0 and the text from 1, so index 0 of three pages reads "Page 1 of 3".
  strText.Format("Page %d of %d", nIndex + 1, GetPageCount());
  SetDlgItemText(kPageText, strText);
  SendDlgItemMessage(kOrientation, CB_SETCURSEL, pPage->m_bLandscape ? 1 : 0);
  struct Enable {
    int nID;
    bool bOn;
  };
  for (const Enable& e : {Enable{kPrevious, nIndex > 0}, Enable{kNext, nIndex < GetPageCount() - 1},
                          Enable{kDelete, GetPageCount() > 1}})
    if (CWnd* pButton = GetDlgItem(e.nID)) pButton->EnableWindow(e.bOn);
  // The page area: below the controls, as wide as the client, paper-shaped.
  CRect client;
  GetClientRect(&client);
  CRect controls(0, 0, 0, 0);
  if (CWnd* pControls = GetDlgItem(kControlArea)) {
    pControls->GetWindowRect(&controls);
    ScreenToClient(&controls);
  }
  const int nTop = controls.bottom + 2 * ::GetSystemMetrics(SM_CYDLGFRAME);
  const int w = client.Width();
  // The short and long sides of the page stand at 17 to 22. A client width of 680 gives a height
  // of 880 in portrait and 525 in landscape; multiplying before dividing keeps the precision.
  const int h = pPage->m_bLandscape ? w * 17 / 22 : w * 22 / 17;
  const CRect area(0, nTop, w, nTop + h);
  CRect window;
  GetWindowRect(&window);
  // The window changes by the distance between the page's bottom and the client's, so title bar
  // and frame need no separate sum: a page ending at 1000 in a client 800 high adds 200.
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + area.bottom - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (CWnd* pArea = GetDlgItem(kPageArea)) pArea->MoveWindow(&area);
  for (int nID : {kPrevious, kNext, kAdd, kDelete, kLayout})
    if (CWnd* pButton = GetDlgItem(nID)) pButton->Invalidate();
  for (const auto& page : m_arrPages)
    if (page.get() != pPage) page->Hide();
  // Covers pages that were added while the dialog had no window. It must come before the move and
  // show below, which need the page's window.
  if (!pPage->GetSafeHwnd()) SendMessage(WM_PRINTCREATEPAGE, reinterpret_cast<WPARAM>(pPage), reinterpret_cast<LPARAM>(&area));
  pPage->MoveWindow(&area);
  // The grid is laid out once the page has its final size, and the page is shown last.
  pPage->ApplyGrid();
  pPage->ShowWindow(SW_SHOW);
}

// --- Print --------------------------------------------------------------------------

void CQmPrintCustomDlg::OnOK() {
  // Brings the copies and the banner check into the members that PrintPages reads.
  UpdateData(TRUE);
  CWaitCursor wait;
  const CString strFolder = QmGetPrintTempPath();
  // The pages and the window stay, so the user can try again once the folder is set.
  if (strFolder.IsEmpty()) return;
  m_submittedFolders.RemoveEmptied();
  if (IPrintTool* pTool = ConnectPrintTool()) {
    try {
      PrintPages(pTool, strFolder);
    } catch (CException* e) {
      if (IsOleException(e)) AfxMessageBox(OleFailureText(e), MB_OK);
      // A framework exception caught by pointer has to be deleted by whoever catches it, after its
      // text has been read.
      e->Delete();
    } catch (...) {
    }
  }
  ResetPages();
  ShowWindow(SW_HIDE);
}

// The steps depend on each other: the job number is needed for options and files, the folder for
// rendering, and all files must be added before SubmitJob.
void CQmPrintCustomDlg::PrintPages(IPrintTool* pTool, const CString& strFolder) {
  const int nPrinter = m_cbPrinter.GetCurSel();
  const int nCopies = m_nCopies < 1 ? 1 : m_nCopies;
  const CString strUser = CGLConfig::Get().GetUserNameA();
  CString strJobName;
  strJobName.Format("%s ID:%s (custom)", m_strPatientName.GetString(), m_strPatientID.GetString());
  CWnd* pBannerCheck = GetDlgItem(kBanner);
  // The check may still be ticked from an earlier printer. It counts only while the box is
  // enabled, which means that the present printer offers banner pages.
  const BOOL bBanner = m_bBanner && pBannerCheck && pBannerCheck->IsWindowEnabled();
  const long nJob = bBanner ? pTool->CreateBannerJob(nPrinter, 1, 0, nCopies, strJobName, strUser, m_nStudyFormalID)
                            : pTool->CreateJob(nPrinter, 1, 0, nCopies, strJobName, strUser);
  // Here 0 means failure, whereas SubmitJob below returns 0 for success.
  if (nJob == 0) {
    CString strText;
    strText.Format("ERROR: Could not create custom print job !\n       JOB: %s\n       PRINTER: %s",
                   strJobName.GetString(), GetCurrentPrinterName().GetString());
    ReportError(__LINE__, strText);
    return;
  }
  CPrintOpenJob job(pTool, nJob);
  CPrintJobFolder folder(strFolder);
  if (folder.Path().empty()) {
    CString strText;
    strText.Format("ERROR: Could not make a folder for the print job in:\n%s", strFolder.GetString());
    ReportError(__LINE__, strText);
    return;
  }
  CString strOptions = bBanner ? "Banner " : "";
  strOptions += "AlignLongAxis ";
  const int nPages = GetPageCount();
  const CString strPrinter = GetCurrentPrinterName();
  // The tool gets a status text and printer name only when there are pages and a real printer. One
  // page gives "Scheduling 1 page on"; a name containing "NO PRINTER" gives two empty texts.
  if (nPages > 0 && strPrinter.Find("NO PRINTER") < 0) {
    CString strStatus;
    strStatus.Format("Scheduling %d %s on", nPages, nPages == 1 ? "page" : "pages");
    pTool->SetJobOptionsEx(nJob, strOptions, strStatus, strPrinter);
  } else {
    pTool->SetJobOptionsEx(nJob, strOptions, "", "");
  }
  RenderPages(pTool, nJob, bBanner, folder.Path());
  CRect monitor;
  CQmConfig::GetCursorMonitorRect(monitor);
  pTool->SetWindowRect(monitor.left, monitor.top, monitor.right, monitor.bottom);
  if (pTool->SubmitJob(nJob) != 0) {
    CString strText;
    strText.Format("ERROR: Could not submit custom print job !\n       JOB: %s\n       PRINTER: %s",
                   strJobName.GetString(), strPrinter.GetString());
    ReportError(__LINE__, strText);
    return;
  }
  // Submitted: the server owns the files; their folder goes once it is empty.
  job.Submitted();
  m_submittedFolders.Add(folder);
}

void CQmPrintCustomDlg::RenderPages(IPrintTool* pTool, long nJob, BOOL bBanner, const std::string& strJobFolder) {
  // Seeded by the clock, so that the number in the file names differs from one run to the next.
  std::srand(unsigned(std::time(nullptr)));
  const int nNumber = std::rand();
  const int nPages = GetPageCount();
  CString strBase;
  // Printer index 2 and number 4711 give "Printer2_Job004711", to which each page adds its own
  // ending, such as "_Page1.bmp". Longer numbers are not cut.
  strBase.Format("%s/Printer%d_Job%06d", strJobFolder.c_str(), m_cbPrinter.GetCurSel(), nNumber);
  for (int i = 1; i <= nPages; ++i) {
    CPrintPagePanel* pPage = GetPageAt(i - 1);
    CString strFile;
    strFile.Format("%s_Page%d.bmp", strBase.GetString(), i);
    // Written only now, when the number of pages is final: the second of three pages reads "2 /
    // 3".
    pPage->m_strCaptions[5].Format("%d / %d", i, nPages);
    // A banner page names the patient: its pages carry no caption bars.
    if (bBanner) pPage->m_nHeaderFontSize = pPage->m_nFooterFontSize = 0;
    // A page that cannot be saved is reported and not added; the loop goes on with the pages after
    // it.
    if (pPage->RenderToFile(strFile)) {
      pTool->AddFile(nJob, m_nBagID, strFile, "IsBitmap ");
    } else {
      CString strText;
      strText.Format("ERROR: Could not save temporary print file:\n%s", strFile.GetString());
      ReportError(__LINE__, strText);
    }
  }
}

// --- drawing ------------------------------------------------------------------------

LRESULT CQmPrintCustomDlg::OnDrawItemMessage(WPARAM, LPARAM lParam) {
  auto* pDis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (!pDis || pDis->CtlType != ODT_BUTTON) return FALSE;
  const CRect rect(pDis->rcItem);
  const bool bPressed = (pDis->itemState & ODS_SELECTED) != 0;
  const bool bDisabled = (pDis->itemState & ODS_DISABLED) != 0;
  // The whole button is painted first, so the corners and margins that the drawing below leaves
  // free take the dialog's colour.
  HBRUSH hFace = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  ::FillRect(pDis->hDC, &rect, hFace);
  ::DeleteObject(hFace);
  // The numbers given to DrawPageButton are bitmap ids. A control not listed returns FALSE with
  // just its background painted.
  switch (pDis->CtlID) {
    case IDOK:
    case IDCANCEL: DrawCaptionButton(pDis->hDC, rect, pDis->CtlID, bPressed); break;
    case kLayout: DrawLayoutButton(pDis->hDC, rect); break;
    case kPrevious: DrawPageButton(pDis->hDC, rect, 267, bPressed, bDisabled); break;
    case kNext: DrawPageButton(pDis->hDC, rect, 270, bPressed, bDisabled); break;
    case kAdd: DrawPageButton(pDis->hDC, rect, 269, bPressed, bDisabled); break;
    case kDelete: DrawPageButton(pDis->hDC, rect, 271, bPressed, bDisabled); break;
    default: return FALSE;
  }
  return TRUE;
}

void CQmPrintCustomDlg::DrawCaptionButton(HDC hdc, CRect rect, UINT nID, bool bPressed) {
  // A rounded, raised button; its caption white, grey, then black.
  HGDIOBJ hOldPen = ::SelectObject(hdc, ::GetStockObject(BLACK_PEN));
  HBRUSH hFace = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  // The old brush is kept and selected again before the new one is deleted, because GDI does not
  // delete an object in use properly.
  HGDIOBJ hOldBrush = ::SelectObject(hdc, hFace);
  ::RoundRect(hdc, rect.left, rect.top, rect.right, rect.bottom, 8, 8);
  ::SelectObject(hdc, hOldBrush);
  ::DeleteObject(hFace);
  ::SelectObject(hdc, hOldPen);
  CString strText;
  GetDlgItemText(int(nID), strText);
  // With an opaque background each pass would wipe out the text drawn by the one before it.
  const int nMode = ::SetBkMode(hdc, TRANSPARENT);
  if (CFont* pFont = GetFont()) ::SelectObject(hdc, pFont->m_hObject);
  const int nShift = bPressed ? 1 : 0;
  // The passes overlap in this order: white two pixels down and right, grey one pixel, black on
  // top in place, which makes the caption look raised. A pressed button moves all three by one
  // more pixel.
  const std::pair<int, COLORREF> passes[] = {{2, RGB(255, 255, 255)}, {1, RGB(192, 192, 192)}, {0, RGB(0, 0, 0)}};
  for (const auto& [nOffset, color] : passes) {
    CRect text = rect;
    text.OffsetRect(nOffset + nShift, nOffset + nShift);
    ::SetTextColor(hdc, color);
    ::DrawText(hdc, strText, strText.GetLength(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  ::SetBkMode(hdc, nMode);
}

void CQmPrintCustomDlg::DrawPageButton(HDC hdc, CRect rect, UINT nBitmap, bool bPressed, bool bDisabled) {
  HBITMAP hBitmap = nullptr;
  // Each bitmap is loaded at its first use and then found here. A failed load is not remembered,
  // so the next paint tries again.
  for (const auto& [nID, hLoaded] : m_arrButtonBitmaps)
    if (nID == nBitmap) hBitmap = hLoaded;
  if (!hBitmap) {
    hBitmap = QorLoadSysColorBitmap(nBitmap);
    if (!hBitmap) return;
    m_arrButtonBitmaps.emplace_back(nBitmap, hBitmap);
  }
  BITMAP bm{};
  ::GetObject(hBitmap, sizeof(bm), &bm);
  HDC hMemory = ::CreateCompatibleDC(hdc);
  HGDIOBJ hOld = ::SelectObject(hMemory, hBitmap);
  // Centres the picture in the button at its own size, without scaling.
  const int x = rect.left + (rect.Width() - bm.bmWidth) / 2;
  const int y = rect.top + (rect.Height() - bm.bmHeight) / 2;
  if (bDisabled) {
    // Merged with white: every dark stroke becomes light.
    HBRUSH hWhite = ::CreateSolidBrush(RGB(255, 255, 255));
    const RECT picture = {x, y, x + bm.bmWidth, y + bm.bmHeight};
    ::FillRect(hdc, &picture, hWhite);
    ::DeleteObject(hWhite);
    ::BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, hMemory, 0, 0, MERGEPAINT);
  } else {
    ::BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, hMemory, 0, 0, bPressed ? NOTSRCCOPY : SRCCOPY);
  }
  ::SelectObject(hMemory, hOld);
  ::DeleteDC(hMemory);
}

void CQmPrintCustomDlg::DrawLayoutButton(HDC hdc, CRect rect) {
  // A miniature of the current page ruled into its grid, and a small
  // triangle at its right.
  CPrintPagePanel* pPage = GetCurrentPage();
  const int nCols = pPage ? pPage->m_nCols : 2;
  const int nRows = pPage ? pPage->m_nRows : 2;
  const bool bLandscape = pPage && pPage->m_bLandscape;
  // Two pixels stay free above and below. A button 28 high gives a miniature 24 high, and 18 wide
  // in portrait or 32 wide in landscape.
  const int h = rect.Height() - 4;
  const int w = bLandscape ? h * 4 / 3 : h * 3 / 4;
  const CRect mini(rect.left + 3, rect.top + 2, rect.left + 3 + w, rect.top + 2 + h);
  HGDIOBJ hOldPen = ::SelectObject(hdc, ::GetStockObject(BLACK_PEN));
  HGDIOBJ hOldBrush = ::SelectObject(hdc, ::GetStockObject(WHITE_BRUSH));
  ::Rectangle(hdc, mini.left, mini.top, mini.right, mini.bottom);
  for (int c = 1; c < nCols; ++c) {
    // Each line is worked out from the full width, so rounding does not add up: 18 pixels in four
    // columns put the lines at 4, 9 and 13.
    const int x = mini.left + mini.Width() * c / nCols;
    ::MoveToEx(hdc, x, mini.top, nullptr);
    ::LineTo(hdc, x, mini.bottom);
  }
  for (int r = 1; r < nRows; ++r) {
    const int y = mini.top + mini.Height() * r / nRows;
    ::MoveToEx(hdc, mini.left, y, nullptr);
    ::LineTo(hdc, mini.right, y);
  }
  ::SelectObject(hdc, ::GetStockObject(BLACK_BRUSH));
  const int cx = mini.right + 4;
  const int cy = rect.top + rect.Height() / 2;
  // Points downward, as on a drop-down button, and starts four pixels right of the miniature. The
  // black pen and brush selected at this point draw and fill it.
  const POINT triangle[] = {{cx, cy - 2}, {cx + 5, cy - 2}, {cx + 2, cy + 2}};
  ::Polygon(hdc, triangle, 3);
  ::SelectObject(hdc, hOldBrush);
  ::SelectObject(hdc, hOldPen);
}
