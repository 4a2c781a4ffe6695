/*
 * Draws a tool bar control made of a number, a picture and a caption, and opens a popup menu of
 * its items when pressed. ResetItems and AddItem fill the menu's data, and SetText sets the
 * caption. OnPaint splits the client area with LayoutFor, and DrawCaption fits the font with
 * FontSizeFor. Mouse moves and the leave message switch the hover state, which selects the picture
 * and the raised edge.
 */
#include "QmToolInfo.h"

#include "QmConfig.h"
#include "QmViewerApp.h"

#include "TbControl.h"
#include "framework/DC.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CQmToolInfo, CWnd)

BEGIN_MESSAGE_MAP(CQmToolInfo, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_WINDOWPOSCHANGING()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
END_MESSAGE_MAP()

void CQmToolInfo::SetText(const char* pszText) {
  // The blanks count as characters when the font is fitted: "abc" is measured as 5. A null text
  // becomes two blanks.
  m_strText = CString(" ") + (pszText ? pszText : "") + " ";
  if (m_hWnd) Invalidate();
}

// The texts and data are parallel arrays that share an index, so they are cleared together here
// and extended together in AddItem.
void CQmToolInfo::ResetItems(UINT nBaseCommandId) {
  m_nBaseCommandId = nBaseCommandId;
  m_arrItemTexts.RemoveAll();
  m_arrItemData.clear();
}

void CQmToolInfo::AddItem(const char* pszText, DWORD dwData) {
  m_arrItemTexts.Add(pszText ? pszText : "");
  m_arrItemData.push_back(dwData);
}

void CQmToolInfo::LoadBitmaps() {
  // The wrappers must let go of their old bitmaps before Attach. If a load fails the wrapper stays
  // empty, and OnPaint copes with that.
  m_bitmap.DeleteObject();
  m_bitmapHover.DeleteObject();
  if (HBITMAP hNormal = QorLoadSysColorBitmap(m_nBitmapId)) m_bitmap.Attach(hNormal);
  if (HBITMAP hHover = QorLoadSysColorBitmap(m_nHoverBitmapId)) m_bitmapHover.Attach(hHover);
}

// Gives one more than the item count, with a blank on each side: 3 items read " 4 ".
CString CQmToolInfo::NumberText() const {
  CString strNumber;
  strNumber.Format(" %ld ", long(GetItemCount() + 1));
  return strNumber;
}

// The command id is the base plus the item's data, not its position: base 40000 and data 7 give
// 40007. Data must differ between items for their commands to be told apart.
void CQmToolInfo::BuildMenu(CMenu& menu) const {
  menu.CreatePopupMenu();
  for (int i = 0; i < GetItemCount(); i++)
    menu.AppendMenu(MF_STRING, m_nBaseCommandId + m_arrItemData[size_t(i)], m_arrItemTexts.GetAt(i));
}

void CQmToolInfo::ShowMenu(CPoint point) {
  CMenu menu;
  BuildMenu(menu);
  ClientToScreen(&point);
  // The main window is the owner, so the chosen command goes there and not to this control. The
  // call returns once the menu has closed, after which the local CMenu can be destroyed.
  menu.TrackPopupMenu(TPM_CENTERALIGN, point.x, point.y, AfxGetMainWnd());
}

// Divides the width from left to right: number, a square picture as wide as the client height,
// then the text. A client area of 300 by 32 with number width 40 gives 0 to 40, 40 to 72 and 72 to
// 300. In a narrow control the right edge cuts the parts off, and the text may be left empty.
CQmToolInfo::Layout CQmToolInfo::LayoutFor(const CRect& rectClient, int nNumberWidth) {
  Layout layout;
  const int nHeight = rectClient.Height();
  const int nNumberRight = std::min(rectClient.right, rectClient.left + std::max(nNumberWidth, 0));
  layout.rectNumber = CRect(rectClient.left, rectClient.top, nNumberRight, rectClient.bottom);
  const int nPictureRight = std::min(rectClient.right, nNumberRight + nHeight);
  layout.rectPicture = CRect(nNumberRight, rectClient.top, nPictureRight, rectClient.bottom);
  layout.rectText = CRect(nPictureRight, rectClient.top, rectClient.right, rectClient.bottom);
  return layout;
}

void CQmToolInfo::FontSizeFor(int nClientHeight, int nTextAreaWidth, int nTextLength, int nConfiguredSize,
                              int& nHeight, int& nWidth) {
  // With height 32, text width 228, 10 characters and configured size 54, the height is min(32,
  // 54) = 32 and the width min(22, 27) = 22. With 300 characters the width would be 0, and so no
  // text is drawn.
  nHeight = std::min(nClientHeight, nConfiguredSize);
  nWidth = nTextLength > 0 ? std::min(nTextAreaWidth / nTextLength, nConfiguredSize / 2) : 0;
  // A font of size 0 or below would let the system choose one: no text then.
  if (nHeight <= 0 || nWidth <= 0) nHeight = nWidth = 0;
}

// Reports the background as erased to avoid flicker; OnPaint fills the number and text areas
// itself.
BOOL CQmToolInfo::OnEraseBkgnd(CDC*) { return TRUE; }

void CQmToolInfo::OnPaint() {
  CPaintDC dc(this);
  CRect rectClient;
  GetClientRect(&rectClient);
  const COLORREF crFace = ::GetSysColor(COLOR_BTNFACE);
  const CString strNumber = NumberText();
  // Measured in the context's own font, before the caption's is chosen.
  const CSize sizeNumber = dc.GetTextExtent(strNumber, strNumber.GetLength());
  const Layout layout = LayoutFor(rectClient, sizeNumber.cx);

  // Without a hover bitmap the normal one is used under the mouse too.
  CBitmap& picture = m_bHover && m_bitmapHover.m_hObject ? m_bitmapHover : m_bitmap;
  BITMAP bm{};
  if (picture.m_hObject && picture.GetBitmap(&bm) && !layout.rectPicture.IsRectEmpty()) {
    CDC dcPicture;
    dcPicture.CreateCompatibleDC(&dc);
    CBitmap* pOld = dcPicture.SelectObject(&picture);
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchBlt(layout.rectPicture.left, layout.rectPicture.top, layout.rectPicture.Width(),
                  layout.rectPicture.Height(), &dcPicture, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    // The bitmap must be deselected before the memory context goes, or it could not be deleted or
    // selected elsewhere later.
    dcPicture.SelectObject(pOld);
  }
  dc.FillSolidRect(&layout.rectNumber, crFace);
  dc.FillSolidRect(&layout.rectText, crFace);
  if (!m_strText.IsEmpty()) DrawCaption(dc, layout.rectText, layout.rectNumber);
  if (m_bHover) {
    // The edge starts to the right of the number, so it frames only the picture and the text.
    CRect rectEdge(layout.rectNumber.right, rectClient.top, rectClient.right - 1, rectClient.bottom);
    dc.DrawEdge(&rectEdge, EDGE_RAISED, BF_RECT);
  }
}

void CQmToolInfo::DrawCaption(CDC& dc, const CRect& rectText, const CRect& rectNumber) {
  CQmConfig* pConfig = CQmConfig::Get();
  const int nConfigured = pConfig ? pConfig->GetToolFontSize() : 54;
  int nHeight = 0, nWidth = 0;
  CRect rectClient;
  GetClientRect(&rectClient);
  FontSizeFor(rectClient.Height(), rectText.Width(), m_strText.GetLength(), nConfigured, nHeight, nWidth);
  if (nHeight <= 0) return;
  CFont font;
  if (!font.CreateFont(nHeight, nWidth, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                       pConfig ? pConfig->GetToolFontName().GetString() : ""))
    return;
  CFont* pOld = dc.SelectObject(&font);
  dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
  CRect rect = rectText;
  dc.DrawText(m_strText, m_strText.GetLength(), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // With base id 0 the number is not drawn, though OnPaint still reserves its width.
  if (m_nBaseCommandId != 0) {
    const CString strNumber = NumberText();
    CRect rectCount = rectNumber;
    dc.DrawText(strNumber, strNumber.GetLength(), &rectCount, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The old font goes back first, because the local font is deleted on return and must not be
  // selected then.
  dc.SelectObject(pOld);
}

void CQmToolInfo::OnPress(CPoint point) {
  if (!IsDiscMode()) ShowMenu(point);
}

void CQmToolInfo::OnLButtonDown(UINT, CPoint point) { OnPress(point); }

void CQmToolInfo::OnRButtonDown(UINT, CPoint point) { OnPress(point); }

void CQmToolInfo::OnMouseMove(UINT nFlags, CPoint point) {
  CWnd::OnMouseMove(nFlags, point);
  // Tracking is requested once per entry; the flag stays set until the leave message clears it.
  if (m_bHover) return;
  m_bHover = TRUE;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof(track);
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = m_hWnd;
  // Without tracking no leave message would come and the highlight would stick, so the state is
  // taken back and the next move tries again.
  if (!::TrackMouseEvent(&track)) m_bHover = FALSE;
  Invalidate();
}

LRESULT CQmToolInfo::OnMouseLeave(WPARAM, LPARAM) {
  m_bHover = FALSE;
  Invalidate();
  return 0;
}

LRESULT CQmToolInfo::OnSysColorChange(WPARAM, LPARAM) {
  Default();
  // Only the bitmaps need reloading, as painting reads the system colours afresh each time.
  LoadBitmaps();
  return 0;
}

// The control keeps the left, top and width it is given and is as high as
// its bar's client area less 2 pixels; the height is set in the position
// request itself, so no second request follows.
void CQmToolInfo::OnWindowPosChanging(WINDOWPOS* lpwndpos) {
  CWnd::OnWindowPosChanging(lpwndpos);
  CWnd* pParent = GetParent();
  if (!lpwndpos || !pParent) return;
  CRect rectParent, rectWindow;
  pParent->GetClientRect(&rectParent);
  GetWindowRect(&rectWindow);
  // With SWP_NOSIZE set, cx need not hold a usable width. The current one is filled in, because
  // the flag is cleared below so that the new height takes effect.
  if (lpwndpos->flags & SWP_NOSIZE) lpwndpos->cx = rectWindow.Width();
  lpwndpos->cy = std::max(0, rectParent.Height() - 2);
  lpwndpos->flags &= ~UINT(SWP_NOSIZE);
}
