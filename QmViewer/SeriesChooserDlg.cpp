// CSeriesChooserDlg: the strips of the patient's studies and the strip
// positions of the tab controls.
#include "SeriesChooserDlg.h"

#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmViewerResources.h"
#include "SeriesTabCtrl.h"
#include "TbControl.h"

#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "framework/DC.h"
#include "framework/Resources.h"
#include "ui/System.h"

#include <algorithm>

namespace {

// Row bands: each strip has a 35-pixel band above it for its study's text;
// the buttons take 30 pixels at the bottom.
constexpr int kRowBand = 35;
constexpr int kButtonBand = 30;

// Counts up to the first index without a monitor, so the monitors must be numbered from 0 without
// gaps.
int MonitorCount() {
  int nCount = 0;
  while (CGLGlobal::Get()->GetMonitor(nCount)) nCount++;
  return nCount;
}

// Where position nPosition puts the strip of tab control i of n: 1 a band
// below the header, 0 a side column, -1 hidden.
int StripPlace(int nPosition, int i, int n) {
  // With three tab controls, BAR_LEFT gives a column to control 0, BAR_RIGHT to control 2 and
  // BAR_SIDE to both, while the rest are hidden. With a single control these three positions all
  // give it the column.
  switch (nPosition) {
    case BAR_TOP: return 1;
    case BAR_LEFT: return i == 0 ? 0 : -1;
    case BAR_RIGHT: return i == n - 1 ? 0 : -1;
    case BAR_SIDE: return i == 0 || i == n - 1 ? 0 : -1;
    default: return -1;
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CSeriesChooserDlg, CFontScaledDialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_GETMINMAXINFO()
ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
ON_MESSAGE(WM_VSCROLL, OnVScrollMessage)
ON_MESSAGE(WM_DRAGREGION, OnDragRegion)
ON_MESSAGE(WM_PULLREGION, OnPullRegion)
ON_MESSAGE(WM_DROPREGION, OnDropRegion)
END_MESSAGE_MAP()

CSeriesChooserDlg::CSeriesChooserDlg(CWnd* pParent)
    : CFontScaledDialog(IDD_SERIES_CHOOSER, pParent), m_pParent(pParent) {
  m_dScale = double(::GetSystemMetrics(SM_CYSCREEN) / 1024) + 0.5;
}

// The strips are child windows, so they go before their parent. The bitmaps go last, when no
// button shows them any more.
CSeriesChooserDlg::~CSeriesChooserDlg() {
  m_arrStrips.clear();
  if (m_hWnd) DestroyWindow();
  for (HBITMAP hBitmap : m_arrBitmaps) ::DeleteObject(hBitmap);
}

BOOL CSeriesChooserDlg::Create(CWnd* pParent) {
  QmViewerResourceHandle();
  // A null parent keeps the one given to the constructor.
  if (pParent) m_pParent = pParent;
  return CFontScaledDialog::Create(MAKEINTRESOURCE(IDD_SERIES_CHOOSER), m_pParent);
}

CSeriesStrip* CSeriesChooserDlg::GetStrip(int nIndex) const {
  return nIndex >= 0 && nIndex < GetStripCount() ? m_arrStrips[size_t(nIndex)].get() : nullptr;
}

int CSeriesChooserDlg::GetRowHeight() { return CSeriesTabCtrl::GetStripSize(); }

BOOL CSeriesChooserDlg::OnInitDialog() {
  CFontScaledDialog::OnInitDialog();
  // The buttons must be attached before the calls below, because SetRadioBitmaps, CheckRadio and
  // Layout skip a button without a window.
  m_btnRight.SubclassDlgItem(IDC_CHOOSER_RIGHT, this);
  m_btnLeft.SubclassDlgItem(IDC_CHOOSER_LEFT, this);
  m_btnClose.SubclassDlgItem(IDC_CHOOSER_CLOSE, this);
  m_btnTop.SubclassDlgItem(IDC_CHOOSER_TOP, this);
  m_btnHide.SubclassDlgItem(IDC_CHOOSER_HIDE, this);
  m_btnSide.SubclassDlgItem(IDC_CHOOSER_SIDE, this);
  SetRadioBitmaps();
  // On a single monitor only the buttons for right and side are hidden; SetStripPosition still
  // accepts both positions, and BAR_NEXT still steps through them.
  if (MonitorCount() <= 1) {
    m_btnSide.ShowWindow(SW_HIDE);
    m_btnRight.ShowWindow(SW_HIDE);
  }
  CheckRadio(m_nPosition);
  Layout();
  return TRUE;
}

void CSeriesChooserDlg::SetRadioBitmaps() {
  const std::pair<CButton*, UINT> radios[] = {{&m_btnHide, IDB_CHOOSER_HIDE},
                                              {&m_btnTop, IDB_CHOOSER_TOP},
                                              {&m_btnLeft, IDB_CHOOSER_LEFT},
                                              {&m_btnRight, IDB_CHOOSER_RIGHT},
                                              {&m_btnSide, IDB_CHOOSER_SIDE}};
  // The old bitmaps are set aside and deleted only at the end, when the buttons already hold the
  // new ones. Deleting them first would leave a button drawing with a dead handle.
  std::vector<HBITMAP> arrOld;
  arrOld.swap(m_arrBitmaps);
  for (const auto& [pButton, nBitmap] : radios) {
    if (!pButton->m_hWnd) continue;
    HBITMAP hBitmap = QorLoadSysColorBitmap(nBitmap);
    pButton->SetBitmap(hBitmap);
    if (hBitmap) m_arrBitmaps.push_back(hBitmap);
  }
  for (HBITMAP hBitmap : arrOld) ::DeleteObject(hBitmap);
}

void CSeriesChooserDlg::CheckRadio(int nPosition) {
  const std::pair<CButton*, int> radios[] = {
      {&m_btnHide, BAR_HIDE}, {&m_btnTop, BAR_TOP}, {&m_btnLeft, BAR_LEFT}, {&m_btnRight, BAR_RIGHT}, {&m_btnSide, BAR_SIDE}};
  // BM_SETCHECK sends no BN_CLICKED, so setting the buttons here doesn't lead back into OnRadio.
  for (const auto& [pButton, nValue] : radios)
    if (pButton->m_hWnd) pButton->SendMessage(BM_SETCHECK, nValue == nPosition ? BST_CHECKED : BST_UNCHECKED);
}

// --- the strips --------------------------------------------------------------------------

void CSeriesChooserDlg::Rebuild(CWnd* pSource) {
  CMainFrame* pMain = CMainFrame::Get();
  RebuildFor(pMain ? pMain->GetPatient(-1) : nullptr, pSource);
}

void CSeriesChooserDlg::RebuildFor(CFxPatient* pPatient, CWnd* pSource) {
  if (pSource && pSource->m_hWnd) pSource->GetWindowRect(&m_rectArea);
  // The old strips go even when there is no patient or no window, so a pointer from GetStrip must
  // not be kept across a rebuild.
  m_arrStrips.clear();
  m_nScroll = 0;
  if (!pPatient || !m_hWnd) return;
  const int h = GetRowHeight();
  CRect client;
  GetClientRect(&client);
  client.bottom -= kButtonBand;
  int y = 0;
  for (int i = 0; i < pPatient->GetStudyCount(); i++) {
    auto pStrip = std::make_unique<CSeriesStrip>();
    // A strip that can't be created is left out, so a strip's index may differ from its study's
    // index; ask the strip for its study instead. The rectangle is provisional, as Layout moves
    // the strip into its row.
    if (!pStrip->Create(CRect(20, y, client.right - 20, y + h), this, 0)) continue;
    pStrip->SetOwner(this);
    pStrip->Fill(pPatient->GetStudy(i), nullptr);
    m_arrStrips.push_back(std::move(pStrip));
    y += h + 5;
  }
  if (!m_arrStrips.empty()) {
    CRect window, inner;
    GetWindowRect(&window);
    GetClientRect(&inner);
    // The window grows to at most three rows and the others are reached by scrolling. The height
    // difference adds the caption and frame: with a strip height of 64, three rows ask for 3 * 99
    // + 65 = 362 client pixels.
    const int nRows = std::min(GetStripCount(), 3);
    const int nHeight = nRows * (h + kRowBand) + (window.Height() - inner.Height()) + 65;
    SetWindowPos(nullptr, 0, 0, window.Width(), nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Needed although the resize above can trigger OnSize: an unchanged size sends no WM_SIZE, and
  // an empty chooser isn't resized at all.
  Layout();
}

void CSeriesChooserDlg::RefreshStrips() {
  for (auto& pStrip : m_arrStrips) pStrip->UpdateStudyButtons();
  CQmDesk* pDesk = CurrentDesk();
  CSeriesTabCtrlArray* pTabs = pDesk ? pDesk->GetTabControls() : nullptr;
  // The tab controls may be missing along with the desk, and a strip whose window doesn't exist is
  // passed over.
  for (int i = 0; pTabs && i < pTabs->GetSize(); i++)
    if (CSeriesTabCtrl* pTab = pTabs->GetAt(i); pTab && pTab->GetStrip().m_hWnd) pTab->GetStrip().UpdateStudyButtons();
}

void CSeriesChooserDlg::Layout() {
  // WM_SIZE can arrive while the dialog is still being created, before OnInitDialog has attached
  // the buttons, hence the window checks here and on each button.
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  const int yButtons = client.bottom - kButtonBand;
  CButton* radios[] = {&m_btnHide, &m_btnTop, &m_btnLeft, &m_btnRight, &m_btnSide};
  // The radio buttons stand 50 pixels apart and are 40 wide, so the fifth covers x = 210 to 250.
  for (int i = 0; i < 5; i++)
    if (radios[i]->m_hWnd)
      radios[i]->SetWindowPos(nullptr, 10 + 50 * i, yButtons, 40, 25, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_btnClose.m_hWnd)
    m_btnClose.SetWindowPos(nullptr, client.right - 80, yButtons, 70, 25, SWP_NOZORDER | SWP_NOACTIVATE);
  const int h = GetRowHeight(), nRow = h + kRowBand;
  int nRowIndex = 0, nHidden = 0;
  for (int i = 0; i < GetStripCount(); i++) {
    CSeriesStrip* pStrip = GetStrip(i);
    // Hides the strips scrolled past and those whose row would reach into the button band. With a
    // client height of 362 and rows of 99, the third row needs 327 and fits, while a fourth would
    // need 426; of five strips two are then hidden.
    if (i < m_nScroll || nRow * (nRowIndex + 1) + kButtonBand > client.Height()) {
      pStrip->ShowWindow(SW_HIDE);
      nHidden++;
      continue;
    }
    const int nTop = nRow * nRowIndex + kRowBand;
    // SW_SHOWNA shows the strip without activating it, so a scroll or resize doesn't pull the
    // activation away.
    pStrip->ShowWindow(SW_SHOWNA);
    pStrip->MoveTo(CRect(10, nTop, client.right - 10, nTop + h));
    nRowIndex++;
  }
  // Showing or hiding the scroll bar changes the client width and can call Layout again through
  // OnSize. That settles, because the number of hidden strips depends on the height alone.
  m_nScrollMax = nHidden;
  ::SetScrollRange(m_hWnd, SB_VERT, 0, nHidden, FALSE);
  ::SetScrollPos(m_hWnd, SB_VERT, m_nScroll, FALSE);
  ::ShowScrollBar(m_hWnd, SB_VERT, nHidden > 0);
  // The study texts are painted by OnPaint rather than held in child windows, so moved rows need a
  // full repaint.
  Invalidate();
}

// --- messages ----------------------------------------------------------------------------

void CSeriesChooserDlg::OnSize(UINT nType, int cx, int cy) {
  CFontScaledDialog::OnSize(nType, cx, cy);
  Layout();
}

LRESULT CSeriesChooserDlg::OnVScrollMessage(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
    // A page step equals a line step, because the scroll position counts strips and not pixels.
    case SB_PAGEUP: m_nScroll--; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: m_nScroll = short(HIWORD(wParam)); break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN: m_nScroll++; break;
    default: break;
  }
  // The inner max keeps the upper bound at 0 when there are no strips, as std::clamp needs a range
  // that isn't reversed. The last strip can be scrolled up to the first row.
  m_nScroll = std::clamp(m_nScroll, 0, std::max(GetStripCount() - 1, 0));
  Layout();
  return 0;
}

void CSeriesChooserDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ hOld = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  const int nRow = GetRowHeight() + kRowBand;
  // Uses the same row arithmetic as Layout, where row r starts at nRow * r, so that each text
  // lands in the band above its strip. Change both together.
  for (int i = m_nScroll, r = 0; i < GetStripCount(); i++, r++) {
    const int nTop = nRow * r;
    if (nTop + 65 > client.bottom) break;
    CSeriesStrip* pStrip = GetStrip(i);
    CFxStudy* pStudy = pStrip ? pStrip->GetStudy() : nullptr;
    // The row counter still advances here, so a strip without a study leaves its band empty and
    // the texts below keep their places.
    if (!pStudy) continue;
    CRect band(10, nTop, client.right - 10, nTop + kRowBand);
    dc.ExtTextOut(10, nTop + 15, ETO_CLIPPED, &band, pStudy->GetText(), pStudy->GetText().GetLength(), nullptr);
  }
  // The old font goes back before the paint DC ends, so that the DC isn't released with a foreign
  // object selected.
  dc.SelectObject(hOld);
}

void CSeriesChooserDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
  CFontScaledDialog::OnGetMinMaxInfo(lpMMI);
  if (!lpMMI) return;
  lpMMI->ptMinTrackSize.x = 360;
  // The tracking size covers the whole window with its frame; a strip height of 64 gives a minimum
  // of 148.
  lpMMI->ptMinTrackSize.y = 2 * GetRowHeight() + 20;
}

LRESULT CSeriesChooserDlg::OnSysColorChange(WPARAM, LPARAM) {
  // Default lets the standard handling of the message run first; then the bitmaps are loaded again
  // to follow the new system colours.
  Default();
  SetRadioBitmaps();
  return 0;
}

// The engine's drag and drop messages go on to the main window.
LRESULT CSeriesChooserDlg::ForwardToMain(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CWnd* pMain = CMainFrame::Get();
  if (!pMain) pMain = AfxGetMainWnd();
  // The test against this matters when AfxGetMainWnd returns the chooser itself: the message would
  // otherwise be sent back here without end.
  if (!pMain || !pMain->m_hWnd || pMain == this) return 0;
  return pMain->SendMessage(nMessage, wParam, lParam);
}

LRESULT CSeriesChooserDlg::OnDragRegion(WPARAM wParam, LPARAM lParam) {
  return ForwardToMain(WM_DRAGREGION, wParam, lParam);
}
// Unlike the other two, this one passes 0 on in place of its lParam.
LRESULT CSeriesChooserDlg::OnPullRegion(WPARAM wParam, LPARAM) { return ForwardToMain(WM_PULLREGION, wParam, 0); }
LRESULT CSeriesChooserDlg::OnDropRegion(WPARAM wParam, LPARAM lParam) {
  return ForwardToMain(WM_DROPREGION, wParam, lParam);
}

// Closing only hides the window, so the strips and the scroll position are still there when it is
// shown again.
void CSeriesChooserDlg::OnOK() { ShowWindow(SW_HIDE); }
void CSeriesChooserDlg::OnCancel() { ShowWindow(SW_HIDE); }

CSeriesStrip* CSeriesChooserDlg::StripOfWindow(HWND hWnd) const {
  for (const auto& pStrip : m_arrStrips)
    if (hWnd && pStrip->m_hWnd == hWnd) return pStrip.get();
  return nullptr;
}

BOOL CSeriesChooserDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(wParam);
  const HWND hFrom = reinterpret_cast<HWND>(lParam);
  // A thumbnail click comes from one of the strips (its own buttons share
  // ids with the radio buttons).
  if (CSeriesStrip* pStrip = StripOfWindow(hFrom)) {
    // The mask keeps the low 15 bits as the series number, so 0x8003 gives 3. The chooser closes
    // only when ShowSeriesIn reports success, but each command from a strip ends here, so its ids
    // can't reach the radio cases below.
    if ((nID & kStripThumbnailCommand) && pStrip->ShowSeriesIn(CurrentDesk(), int(nID & 0x7FFF))) OnOK();
    return TRUE;
  }
  // The notification code isn't tested, so Enter and Escape, which arrive as IDOK and IDCANCEL,
  // close the window too.
  if (nID == IDC_CHOOSER_CLOSE || nID == IDCANCEL || nID == IDOK) {
    OnOK();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED && hFrom) {
    switch (nID) {
      case IDC_CHOOSER_HIDE: OnRadio(nID); return TRUE;
      case IDC_CHOOSER_TOP:
      case IDC_CHOOSER_LEFT:
      case IDC_CHOOSER_RIGHT:
      case IDC_CHOOSER_SIDE: OnRadio(nID); return TRUE;
      default: break;
    }
  }
  return CFontScaledDialog::OnCommand(wParam, lParam);
}

void CSeriesChooserDlg::OnRadio(UINT nID) {
  if (nID == IDC_CHOOSER_HIDE) {
    SetStripPosition(BAR_HIDE, FALSE);
    return;
  }
  // A position is applied only if its button is checked by the time the click arrives. The buttons
  // already show the choice, hence FALSE for the update.
  const std::pair<UINT, int> radios[] = {
      {IDC_CHOOSER_TOP, BAR_TOP}, {IDC_CHOOSER_LEFT, BAR_LEFT}, {IDC_CHOOSER_RIGHT, BAR_RIGHT}, {IDC_CHOOSER_SIDE, BAR_SIDE}};
  for (const auto& [nRadio, nPosition] : radios)
    if (nRadio == nID && ::SendMessage(::GetDlgItem(m_hWnd, int(nID)), BM_GETCHECK, 0, 0) == BST_CHECKED)
      SetStripPosition(nPosition, FALSE);
}

void CSeriesChooserDlg::SetStripPosition(int nPosition, BOOL bUpdateButtons) {
  SetStripPositionOn(CurrentDesk(), nPosition, bUpdateButtons);
}

CQmDesk* CSeriesChooserDlg::CurrentDesk() {
  if (m_pfnCurrentDesk) return m_pfnCurrentDesk();
  CMainFrame* pMain = CMainFrame::Get();
  return pMain ? pMain->GetDesk(-1) : nullptr;
}

void CSeriesChooserDlg::SetStripPositionOn(CQmDesk* pDesk, int nPosition, BOOL bUpdateButtons) {
  CMainFrame* pMain = CMainFrame::Get();
  // Without a desk nothing changes, and m_nPosition keeps its value too.
  if (!pDesk) return;
  // Steps through the five positions and wraps round: from BAR_TOP (1) to BAR_LEFT (2), and from
  // BAR_SIDE (4) to BAR_HIDE (0). This comes before the range test, which therefore sees the
  // resolved position.
  if (nPosition == BAR_NEXT) nPosition = (m_nPosition + 1) % 5;
  if (pMain) pMain->HideOtherDesks();
  if (nPosition < BAR_HIDE || nPosition > BAR_NEXT) return;
  CSeriesTabCtrlArray* pTabs = pDesk->GetTabControls();
  const int n = pTabs ? pTabs->GetSize() : 0;
  for (int i = 0; i < n; i++) {
    CSeriesTabCtrl* pTab = pTabs->GetAt(i);
    if (!pTab) continue;
    // The place depends on the control's index among all n, so an empty slot still counts when the
    // last control is looked for.
    pTab->PlaceStrip(StripPlace(nPosition, i, n));
    // Labels come with a study's first series: a study that has one is
    // a shown study whose modality's choice is kept.
    CFxStudy* pStudy = pTab->m_hWnd && pTab->GetCurSel() >= 0 ? pTab->GetStudy(-1) : nullptr;
    // Writes the position once per tab control that shows such a study, so several modalities on
    // one desk all receive the same value.
    if (pStudy && !pStudy->GetHeader().IsEmpty() && pStudy->GetInfo())
      CQmConfig::Get()->SetThumbPos(pStudy->GetInfo()->GetModality(), nPosition);
  }
  // The main window is laid out once, after all the strips have their new places.
  if (pMain) pMain->RecalcLayout();
  if (bUpdateButtons) CheckRadio(nPosition);
  // Remembered even when the desk has no tab controls, as the next BAR_NEXT starts from it.
  m_nPosition = nPosition;
}
