// CSeriesStrip: creation, filling, layout and the commands of its buttons.
#include "SeriesStrip.h"

#include "MainFrm.h"
#include "QmDesk.h"
#include "QmConfig.h"
#include "SeriesChooserDlg.h"
#include "SeriesTabCtrl.h"

#include "FxFrame.h"
#include "FxPatient.h"
#include "FxScript.h"
#include "GLPanel.h"
#include "FxStudy.h"
#include "GLBitmap.h"
#include "GLFrame.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "framework/DC.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <algorithm>

namespace {

// Fill records which series the given frame shows, builds one icon per series through
// MakeThumbnails and hands over to MoveTo. MoveTo is the one layout path, used for paging too: it
// rebuilds the icons when the short side of the client area changes, places them and sets the page
// buttons from the hidden counts. Thumbnail clicks and drag messages go on to the owner window,
// while page and study buttons are handled here. An index means the same series in the study, in
// m_arrMarked and in m_arrThumbnails, so the three must stay in step.
constexpr UINT kStripToolId = 1;
// The page buttons' count goes into their lower 15 pixels.
constexpr int kCountHeight = 15;

// The label sizes of a thumbnail, in tenths of a point.
int LargeLabelSize() {
  // A configured size of zero or less gives 200, which is 20 points.
  const int n = CQmConfig::Get()->GetThumbnailLargeFontSize();
  return n > 0 ? n : 200;
}
int SmallLabelSize() {
  const int n = CQmConfig::Get()->GetThumbnailSmallFontSize();
  return n > 0 ? n : 100;
}

LPCSTR StripClass() {
  // The class has no background brush, so the strip's own erase and paint handlers must cover the
  // whole client area.
  static const LPCSTR s_class = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return s_class;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSeriesStrip, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_MESSAGE(WM_DRAGREGION, OnDragRegion)
ON_MESSAGE(WM_PULLREGION, OnPullRegion)
ON_MESSAGE(WM_DROPREGION, OnDropRegion)
ON_MESSAGE(WM_STRIPREFILL, OnRefill)
END_MESSAGE_MAP()

CSeriesStrip::CSeriesStrip() = default;

CSeriesStrip::~CSeriesStrip() {
  // The window goes while the members still exist, because OnDestroy uses the tooltip and the
  // thumbnail array.
  if (m_hWnd) DestroyWindow();
  m_arrThumbnails.RemoveAll();
}

// --- creation ------------------------------------------------------------------------

BOOL CSeriesStrip::Create(CRect rect, CWnd* pParent, int nFlags) {
  m_nFlags = nFlags;
  if (pParent) {
    if (!CreateEx(0, StripClass(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, rect,
                  pParent, 0))
      return FALSE;
  } else {
    if (!CreateEx(WS_EX_TOOLWINDOW, StripClass(), "Tools", WS_POPUP | WS_CLIPCHILDREN | WS_DLGFRAME, rect.left,
                  rect.top, rect.Width(), rect.Height(), nullptr, nullptr))
      return FALSE;
    SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The buttons are all created in the corner at one size (24 by default). PlaceButtons gives them
  // their positions at the first MoveTo.
  const int b = m_nButtonSize;
  const CRect button(0, 0, b, b);
  const DWORD style = WS_CHILD | WS_VISIBLE;
  if (nFlags & FLAG_STAR) m_btnStar.Create("*", style | BS_PUSHBUTTON, button, this, IDC_STRIP_STAR);
  if (nFlags & FLAG_CLOSE) m_btnClose.Create(style, button, this, IDC_STRIP_CLOSE, IDB_STRIP_CLOSE, TRUE);
  if (nFlags & FLAG_STUDY_BUTTONS) {
    m_btnPrevStudy.Create(style | WS_DISABLED, button, this, IDC_STRIP_PREV_STUDY, 0, TRUE);
    m_btnNextStudy.Create(style | WS_DISABLED, button, this, IDC_STRIP_NEXT_STUDY, 0, TRUE);
  }
  m_btnPrevPage.Create(style | WS_DISABLED, button, this, IDC_STRIP_PREV_PAGE, 0, TRUE);
  m_btnNextPage.Create(style, button, this, IDC_STRIP_NEXT_PAGE, 0, TRUE);
  // With a button of 24 the count occupies rows 9 to 24. The loop tests each window because the
  // study buttons exist only with FLAG_STUDY_BUTTONS.
  const CRect count(0, b - kCountHeight, b, b);
  for (CFlatButton* pButton : {&m_btnPrevStudy, &m_btnNextStudy, &m_btnPrevPage, &m_btnNextPage})
    if (pButton->m_hWnd) pButton->SetTextRect(&count, -COLOR_BTNTEXT);
  // This has to follow the creation of the buttons: faces go only to existing windows, and a
  // second call for the same direction does nothing.
  SetButtonFaces(rect.Height() > rect.Width());
  m_toolTip.Create(this);
  CRect client;
  GetClientRect(&client);
  // The tool covers the strip's own client area. Its text stays empty until Fill sets it, and
  // MoveTo keeps its rectangle up to date.
  m_toolTip.AddTool(this, "", &client, kStripToolId);
  return TRUE;
}

// --- filling ---------------------------------------------------------------------------

void CSeriesStrip::Clear(BOOL bRedraw) {
  // The tools are removed first, since the tooltip knows each one by its icon's window.
  for (int i = 0; i < m_arrThumbnails.GetSize(); i++)
    if (CGLIcon* pIcon = GetThumbnail(i); pIcon && pIcon->m_hWnd && m_toolTip.m_hWnd) m_toolTip.DelTool(pIcon);
  m_arrThumbnails.RemoveAll();
  // A zero cell size makes the next MoveTo with a study and a non-empty client area build the
  // icons again. The marks in m_arrMarked are left alone, so that rebuild can still use them.
  m_nCellSize = 0;
  if (bRedraw && m_hWnd) Invalidate();
}

// Works without a window too: the study, label and marks are then stored, and no icons are made.
// The first shown index is not reset here; PlaceThumbnails brings it back into range.
void CSeriesStrip::Fill(CFxStudy* pStudy, CFxFrame* pFrame) {
  Clear(FALSE);
  m_arrMarked.clear();
  if (!pStudy) {
    m_strLabel.Empty();
    m_pStudy = nullptr;
    m_bEmpty = TRUE;
    if (m_toolTip.m_hWnd) m_toolTip.UpdateTipText("", this, kStripToolId);
    for (CFlatButton* pButton : {&m_btnPrevStudy, &m_btnNextStudy, &m_btnPrevPage, &m_btnNextPage})
      if (pButton->m_hWnd) pButton->EnableWindow(FALSE);
    if (m_hWnd) Invalidate();
    return;
  }
  // The pointer is kept without taking a reference. UpdateStudyButtons empties the strip once the
  // study is no longer found in the patient.
  m_pStudy = pStudy;
  m_bEmpty = FALSE;
  m_strLabel = pStudy->GetHeader();
  if (m_toolTip.m_hWnd) m_toolTip.UpdateTipText(pStudy->GetText(), this, kStripToolId);
  auto* pShown = static_cast<CGLFrame*>(pFrame);
  for (int i = 0; i < pStudy->GetSeriesCount(); i++) {
    CFxSeries* pSeries = pStudy->GetSeries(i);
    // A null series still gets an entry, so that positions match the study's series indices.
    // Without a frame every entry is false.
    m_arrMarked.push_back(pShown && pSeries && pShown->GetSeries(static_cast<CGLSeries*>(pSeries)) != nullptr);
  }
  MakeThumbnails();
  if (m_hWnd) {
    // Before the first MoveTo there is no stored area, so the window's present place is used and
    // becomes the stored one.
    MoveTo(m_rectArea.IsRectEmpty() ? CurrentArea() : m_rectArea);
    Invalidate();
  }
}

CRect CSeriesStrip::CurrentArea() {
  CRect rect;
  GetWindowRect(&rect);
  // SetWindowPos expects parent coordinates for a child and screen coordinates for a popup. The
  // style is tested because GetParent can also return a popup's owner.
  if (CWnd* pParent = GetParent(); pParent && (GetStyle() & WS_CHILD)) pParent->ScreenToClient(&rect);
  return rect;
}

// One thumbnail button per series of the study, squares of the short side
// of the client area, each with the picture of its series' first image.
void CSeriesStrip::MakeThumbnails() {
  if (!m_hWnd || !m_pStudy) return;
  CRect client;
  GetClientRect(&client);
  const int nSide = std::min(client.Width(), client.Height());
  // Stored even when it is zero or negative, so that MoveTo compares the next size with the one
  // last tried.
  m_nCellSize = nSide;
  if (nSide <= 0) return;
  CDC dc;  // a memory context: a window's would be composed on release
  dc.CreateCompatibleDC(nullptr);
  // Screens of up to 8 bits per pixel get 8-bit thumbnails, all others at most 24.
  const int nScreenBits = dc.GetDeviceCaps(BITSPIXEL) < 9 ? 8 : 24;
  const CString strStudyText = m_pStudy->GetText();
  for (int i = 0; i < m_pStudy->GetSeriesCount(); i++) {
    CFxSeries* pSeries = m_pStudy->GetSeries(i);
    auto* pIcon = new CGLIcon();
    // The icon is added before anything can fail. A series without a window or picture still takes
    // its slot, and a click on icon i keeps meaning series i.
    m_arrThumbnails.Add(pIcon);
    if (!pIcon->CreateIcon(nullptr, nullptr, this)) continue;
    pIcon->ModifyStyle(0, WS_BORDER);
    ::SetWindowLongPtr(pIcon->m_hWnd, GWLP_ID, LONG_PTR(kStripThumbnailBaseId + UINT(i)));
    // Icons start hidden at the corner; PlaceThumbnails shows those that fit.
    pIcon->SetWindowPos(nullptr, 0, 0, nSide, nSide, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    m_toolTip.AddTool(pIcon, strStudyText);
    if (!pSeries) continue;
    const bool bMarked = size_t(i) < m_arrMarked.size() && m_arrMarked[size_t(i)];
    if (CGLBitmap* pBitmap = MakeThumbnailBitmap(&dc, pSeries, nSide, nScreenBits, bMarked))
      pIcon->SetBitmap(pBitmap);
    pIcon->SetText(static_cast<CGLData*>(pSeries)->GetText());
    // The region is what the tab control reads from the icon when a drag starts.
    pIcon->SetRegion(pSeries);
  }
}

CGLBitmap* CSeriesStrip::MakeThumbnailBitmap(CDC* pDC, CFxSeries* pSeries, int nSide, int nScreenBits, bool bMarked) {
  // TakeImage hands over a reference, so each way out after this check has to release the image.
  // On null the icon keeps its text and region but has no picture.
  CGLImage* pImage = static_cast<CGLSeries*>(pSeries)->TakeImage(0, 1);
  if (!pImage) return nullptr;
  CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
  if (!pPixels) {
    pImage->Release();
    return nullptr;
  }
  // The depth is the image's own, at least 8 and at most the screen's: 12-bit pixels stay 12 on a
  // 24-bit screen, 1-bit pixels become 8, and 16-bit pixels become 8 on an 8-bit screen.
  const int nBits = std::min(nScreenBits, std::max(pPixels->GetBitsPerUnit(), 8));
  auto* pBitmap = new CGLBitmap();
  pBitmap->Create(pDC, CRect(0, 0, nSide, nSide), nBits, 0);
  pBitmap->DrawBuffer(pDC, pPixels, pImage->GetBuffer(4, -1), CRect(0, 0, 0, 0), CRect(0, 0, 0, 0), 0, nullptr);
  // The buffers are reached through the image, so it is released only after they have been drawn.
  pImage->Release();
  const CString& strLabel = static_cast<CGLSeries*>(pSeries)->GetHeader();
  // Series shown by the frame stand out by a larger, white label; the others get a smaller grey
  // one.
  if (bMarked)
    pBitmap->DrawTextA(pDC, 10, 8, strLabel, RGB(255, 255, 255), LargeLabelSize());
  else
    pBitmap->DrawTextA(pDC, 4, 4, strLabel, RGB(0xC8, 0xC8, 0xC8), SmallLabelSize());
  return pBitmap;
}

// --- layout ---------------------------------------------------------------------------

void CSeriesStrip::MoveTo(CRect rect) {
  // The area is stored before the window test, so a later Fill can use it once there is a window.
  m_rectArea = rect;
  if (!m_hWnd) return;
  SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
               SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  // Direction and cell size come from the client area, which is smaller than rect because of the
  // dialog frame.
  CRect client;
  GetClientRect(&client);
  if (m_toolTip.m_hWnd) m_toolTip.SetToolRect(this, kStripToolId, &client);
  const bool bColumn = client.Height() > client.Width();
  SetButtonFaces(bColumn);
  PlaceButtons(client, bColumn);
  // Thumbnails made for another size are made again for this one.
  if (m_pStudy && std::min(client.Width(), client.Height()) != m_nCellSize) {
    Clear(FALSE);
    MakeThumbnails();
  }
  // PlaceThumbnails has to run before SetPageButtons, which shows the hidden counts it works out.
  PlaceThumbnails(client, bColumn);
  SetPageButtons();
  Invalidate();
}

void CSeriesStrip::SetButtonFaces(bool bColumn) {
  // The member starts at -1, which equals neither direction, so the first call always sets the
  // faces.
  if (m_bColumnFaces == int(bColumn)) return;
  m_bColumnFaces = int(bColumn);
  // Page arrows point along the strip and study arrows across it, so the two pairs swap between
  // row (first line) and column (second line).
  const UINT faces[2][4] = {{IDB_STRIP_ARROW_UP, IDB_STRIP_ARROW_DOWN, IDB_STRIP_ARROW_LEFT, IDB_STRIP_ARROW_RIGHT},
                            {IDB_STRIP_ARROW_LEFT, IDB_STRIP_ARROW_RIGHT, IDB_STRIP_ARROW_UP, IDB_STRIP_ARROW_DOWN}};
  CFlatButton* buttons[4] = {&m_btnPrevStudy, &m_btnNextStudy, &m_btnPrevPage, &m_btnNextPage};
  for (int i = 0; i < 4; i++)
    if (buttons[i]->m_hWnd) buttons[i]->SetBitmapID(faces[bColumn ? 1 : 0][i]);
}

void CSeriesStrip::PlaceButtons(const CRect& client, bool bColumn) {
  const int b = m_nButtonSize;
  auto place = [b](CWnd& button, int x, int y) {
    if (button.m_hWnd) button.SetWindowPos(nullptr, x, y, b, b, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(m_btnClose, client.right - b, client.top);
  // With buttons of 24 and a right edge at 300, the close button starts at 276 and the star at
  // 228.
  place(m_btnStar, client.right - 3 * b, client.top);
  const int xCentre = client.left + (client.Width() - b) / 2, yMiddle = client.top + (client.Height() - b) / 2;
  if (bColumn) {
    // In a column the study buttons sit one row down, leaving the top row to the page and close
    // buttons. Thumbnails start at three button sizes, below both rows.
    place(m_btnPrevStudy, client.left, client.top + b);
    place(m_btnNextStudy, client.right - b, client.top + b);
    place(m_btnPrevPage, xCentre, client.top);
    place(m_btnNextPage, xCentre, client.bottom - b);
  } else {
    place(m_btnPrevStudy, client.left, client.top);
    place(m_btnNextStudy, client.left, client.bottom - b);
    place(m_btnPrevPage, client.left, yMiddle);
    place(m_btnNextPage, client.right - b, yMiddle);
  }
}

// From the first shown on, thumbnails follow each other along the strip,
// centred across it, from three button sizes in until the next one would
// pass the length less one button size.
void CSeriesStrip::PlaceThumbnails(const CRect& client, bool bColumn) {
  const int nCount = m_arrThumbnails.GetSize();
  // A refill may have left fewer thumbnails than before, so the index is clamped; an empty strip
  // gives 0.
  m_nFirstShown = std::clamp(m_nFirstShown, 0, std::max(nCount - 1, 0));
  const int b = m_nButtonSize, nSide = m_nCellSize;
  const int nLength = bColumn ? client.Height() : client.Width();
  const int nAcross = ((bColumn ? client.Width() : client.Height()) - nSide) / 2;
  int nPos = 3 * b, nShown = 0;
  for (int i = 0; i < nCount; i++) {
    CGLIcon* pIcon = GetThumbnail(i);
    // Example: length 500, side 100, button 24, ten thumbnails, first shown 2. Positions 72, 173,
    // 274 and 375 fit, as 375 + 100 is within 476; 476 does not. Four are shown, two are hidden
    // before and four after.
    const bool bShow = nSide > 0 && i >= m_nFirstShown && nPos + nSide <= nLength - b;
    if (bShow) {
      const int x = bColumn ? client.left + nAcross : client.left + nPos;
      const int y = bColumn ? client.top + nPos : client.top + nAcross;
      if (pIcon && pIcon->m_hWnd)
        pIcon->SetWindowPos(nullptr, x, y, nSide, nSide, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      nPos += nSide + 1;
      nShown++;
    } else if (pIcon && pIcon->m_hWnd) {
      pIcon->ShowWindow(SW_HIDE);
    }
    if (i >= m_nFirstShown && !bShow) nPos = nLength;  // the rest stay hidden
  }
  m_nHiddenBefore = std::min(m_nFirstShown, nCount);
  m_nHiddenAfter = nCount - m_nHiddenBefore - nShown;
}

void CSeriesStrip::SetPageButtons() {
  CString strCount;
  strCount.Format("%ld", long(m_nHiddenBefore));
  m_btnPrevPage.SetText(strCount);
  m_btnPrevPage.EnableWindow(m_nHiddenBefore > 0);
  strCount.Format("%ld", long(m_nHiddenAfter));
  m_btnNextPage.SetText(strCount);
  m_btnNextPage.EnableWindow(m_nHiddenAfter > 0);
}

CRect CSeriesStrip::GetArea() {
  // IsWindowVisible is also false while a parent is hidden. The owner then reserves no room for
  // the strip.
  return m_hWnd && IsWindowVisible() ? m_rectArea : CRect(0, 0, 0, 0);
}

CGLIcon* CSeriesStrip::GetThumbnail(int nIndex) const {
  return m_arrThumbnails.GetAt(nIndex);
}

int CSeriesStrip::FindThumbnail(HWND hWnd) const {
  // Icons whose window could not be created have a null handle too, and a null argument would
  // match them.
  if (!hWnd) return -1;
  for (int i = 0; i < m_arrThumbnails.GetSize(); i++)
    if (CGLIcon* pIcon = GetThumbnail(i); pIcon && pIcon->m_hWnd == hWnd) return i;
  return -1;
}

// --- the patient's studies ----------------------------------------------------------

void CSeriesStrip::UpdateStudyButtons() {
  CMainFrame* pMain = CMainFrame::Get();
  CFxPatient* pPatient = pMain ? pMain->GetPatient(-1) : nullptr;
  int nIndex = -1, nCount = 0;
  if (pPatient && m_pStudy) {
    pPatient->Lock(-1);
    nCount = pPatient->GetStudyCount();
    // The study is compared by address only, so a pointer to one that has left the patient is not
    // followed here.
    for (int i = 0; i < nCount && nIndex < 0; i++)
      if (pPatient->GetStudy(i) == m_pStudy) nIndex = i;
    pPatient->Unlock();
  }
  if (nIndex < 0) {
    if (m_pStudy) Fill(nullptr, nullptr);
    m_btnPrevStudy.EnableWindow(FALSE);
    m_btnNextStudy.EnableWindow(FALSE);
    return;
  }
  CString strCount;
  // For the second of five studies, next shows 3 and previous shows 1.
  strCount.Format("%ld", long(nCount - nIndex - 1));
  m_btnNextStudy.SetText(strCount);
  m_btnNextStudy.EnableWindow(nIndex < nCount - 1);
  strCount.Format("%ld", long(nIndex));
  m_btnPrevStudy.SetText(strCount);
  m_btnPrevStudy.EnableWindow(nIndex > 0);
}

void CSeriesStrip::StepStudy(int nStep) {
  CMainFrame* pMain = CMainFrame::Get();
  CFxPatient* pPatient = pMain ? pMain->GetPatient(-1) : nullptr;
  if (!pPatient || !m_pStudy) return;
  CFxStudy* pNext = nullptr;
  pPatient->Lock(-1);
  const int nCount = pPatient->GetStudyCount();
  for (int i = 0; i < nCount; i++)
    if (pPatient->GetStudy(i) == m_pStudy) {
      // Stepping past either end leaves pNext null, and the strip stays as it is.
      if (i + nStep >= 0 && i + nStep < nCount) pNext = pPatient->GetStudy(i + nStep);
      break;
    }
  pPatient->Unlock();
  if (!pNext) return;
  auto* pTabCtrl = dynamic_cast<CSeriesTabCtrl*>(m_pOwner);
  // Fill does not set the study counts, so UpdateStudyButtons has to follow it.
  Fill(pNext, pTabCtrl ? pTabCtrl->GetShownFrame() : nullptr);
  UpdateStudyButtons();
}

// --- messages ----------------------------------------------------------------------------

BOOL CSeriesStrip::PreTranslateMessage(MSG* pMsg) {
  // Mouse messages are relayed before they are dispatched, so that the tooltip can follow the
  // pointer over its tools.
  if (m_toolTip.m_hWnd && pMsg && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
    m_toolTip.RelayEvent(pMsg);
  return CWnd::PreTranslateMessage(pMsg);
}

BOOL CSeriesStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A thumbnail is known by its window: its notification carries only the
  // low 16 bits of its id.
  if (const int nThumbnail = FindThumbnail(reinterpret_cast<HWND>(lParam)); nThumbnail >= 0) {
    // Posted, so the icon's notification has returned before the owner acts; a refill would remove
    // that icon. Thumbnail 3 arrives as 0x8003, with a high word of zero, which is BN_CLICKED.
    if (HIWORD(wParam) == BN_CLICKED && m_pOwner && m_pOwner->m_hWnd)
      m_pOwner->PostMessage(WM_COMMAND, WPARAM(kStripThumbnailCommand | (UINT(nThumbnail) & 0x7FFF)),
                            reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
  }
  if (HIWORD(wParam) != BN_CLICKED) return CWnd::OnCommand(wParam, lParam);
  CMainFrame* pMain = CMainFrame::Get();
  CSeriesChooserDlg* pChooser = pMain ? pMain->m_pSeriesChooser : nullptr;
  switch (LOWORD(wParam)) {
    case IDC_STRIP_PREV_PAGE:
      // Paging moves by one thumbnail, not by a screenful, and lays the strip out again in the
      // same area.
      m_nFirstShown = std::max(m_nFirstShown - 1, 0);
      MoveTo(m_rectArea);
      return TRUE;
    case IDC_STRIP_NEXT_PAGE:
      m_nFirstShown = std::min(m_nFirstShown + 1, std::max(m_arrThumbnails.GetSize() - 1, 0));
      MoveTo(m_rectArea);
      return TRUE;
    case IDC_STRIP_PREV_STUDY:
      StepStudy(-1);
      return TRUE;
    case IDC_STRIP_NEXT_STUDY:
      StepStudy(1);
      return TRUE;
    case IDC_STRIP_STAR:
      if (pChooser) pChooser->SetStripPosition(BAR_NEXT, TRUE);
      return TRUE;
    case IDC_STRIP_CLOSE:
      if (pChooser) pChooser->SetStripPosition(BAR_HIDE, TRUE);
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

BOOL CSeriesStrip::OnEraseBkgnd(CDC* pDC) {
  // Returning TRUE without filling avoids a double fill of a strip with a study, since OnPaint
  // covers the background itself.
  if (m_bEmpty && pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  }
  return TRUE;
}

void CSeriesStrip::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  if (m_strLabel.IsEmpty()) return;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ hOld = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  if (client.Height() > client.Width()) {
    dc.TextOut(0, 0, m_strLabel);
  } else {
    // In a row the label starts right of the study buttons, at 27 with the default button size.
    CRect rect(client.left + m_nButtonSize + 3, client.top, client.right, client.bottom);
    dc.DrawText(m_strLabel, &rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  dc.SelectObject(hOld);
}

void CSeriesStrip::OnDestroy() {
  // Runs while the icons and the tooltip still have their windows, as children are destroyed after
  // the parent's WM_DESTROY.
  Clear(FALSE);
  m_pStudy = nullptr;
  m_bEmpty = TRUE;
  CWnd::OnDestroy();
}

LRESULT CSeriesStrip::OnDragRegion(WPARAM wParam, LPARAM lParam) {
  // Sent rather than posted, because the icon needs the owner's answer; without an owner window
  // the answer is 0.
  return m_pOwner && m_pOwner->m_hWnd ? m_pOwner->SendMessage(WM_DRAGREGION, wParam, lParam) : 0;
}

LRESULT CSeriesStrip::OnPullRegion(WPARAM wParam, LPARAM) {
  return m_pOwner && m_pOwner->m_hWnd ? m_pOwner->SendMessage(WM_PULLREGION, wParam, 0) : 0;
}

LRESULT CSeriesStrip::OnDropRegion(WPARAM wParam, LPARAM lParam) {
  return m_pOwner && m_pOwner->m_hWnd ? m_pOwner->SendMessage(WM_DROPREGION, wParam, lParam) : 0;
}

// The posted frame may be gone by now: it is used only while it is one of
// the current desk's frames or the owner's preview; else the frame the owner
// shows.
CFxFrame* CSeriesStrip::RefillFrame(CFxFrame* pFrame) {
  auto* pTabCtrl = dynamic_cast<CSeriesTabCtrl*>(m_pOwner);
  // A strip owned by anything but a tab control gets no frame, so the refill marks no series.
  if (!pTabCtrl) return nullptr;
  if (pFrame && pFrame == pTabCtrl->GetPreviewFrame()) return pFrame;
  CMainFrame* pMain = CMainFrame::Get();
  CQmDesk* pDesk = pMain ? pMain->GetDesk(-1) : pTabCtrl->GetDesk();
  CPtrArray* pFrames = pDesk ? pDesk->GetFrames() : nullptr;
  for (int i = 0; pFrame && pFrames && i < pFrames->GetSize(); i++)
    if (pFrames->GetAt(i) == pFrame) return pFrame;
  return pTabCtrl->GetActiveFrame();
}

LRESULT CSeriesStrip::OnRefill(WPARAM, LPARAM lParam) {
  // The study stays the same and only the marks can change; a strip without a study is simply
  // cleared again.
  Fill(m_pStudy, RefillFrame(reinterpret_cast<CFxFrame*>(lParam)));
  return 0;
}

BOOL CSeriesStrip::ShowSeries(int nIndex) {
  CMainFrame* pMain = CMainFrame::Get();
  return ShowSeriesIn(pMain ? pMain->GetDesk(-1) : nullptr, nIndex);
}

BOOL CSeriesStrip::ShowSeriesIn(CQmDesk* pDesk, int nIndex) {
  CFxSeries* pSeries = m_pStudy ? m_pStudy->GetSeries(nIndex) : nullptr;
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  CGLPanel* pPanel = pFrame ? pFrame->GetPanel(-1) : nullptr;
  CFxScript* pScript = pFrame ? pFrame->GetScript() : nullptr;
  if (!pSeries || !pPanel || !pScript) return FALSE;
  int nError = 0;
  pScript->ApplyPanelSettings(nError, pPanel, pSeries, nullptr, nullptr, TRUE, 0);
  // The series is read back from the panel instead of assuming pSeries. It may be null, and the
  // message below then carries null.
  CGLSeries* pShown = pPanel->GetSeries(-1);
  if (pShown && !pFrame->GetLinkMode()) pShown->Link(nullptr, nullptr, 513, CGLVector(0, 0, 0), nullptr);
  CRect client(0, 0, 0, 0);
  if (pPanel->m_hWnd) pPanel->GetClientRect(&client);
  pPanel->Activate(0x10e0000, 1, client.CenterPoint(), 0);
  // Sent, not posted: the series must still be there when it is handled.
  CWnd* pMain = CMainFrame::Get();
  if (!pMain) pMain = AfxGetMainWnd();
  if (pMain && pMain->m_hWnd) pMain->SendMessage(WM_DROPREGION, 0, reinterpret_cast<LPARAM>(pShown));
  return TRUE;
}
