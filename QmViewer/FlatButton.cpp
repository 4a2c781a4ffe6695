// CFlatButton: faces from a system-coloured bitmap, an embossed disabled
// face, and the hot tracking of a flat button.
#include "FlatButton.h"

#include "QmViewerResources.h"
#include "TbControl.h"

#include "framework/DC.h"
#include "framework/Resources.h"
#include "ui/Input.h"
#include "ui/System.h"

namespace {

// Raster operation that paints the brush where the source is black and
// keeps the destination where it is white.
constexpr DWORD kRopMaskedBrush = 0xB8074A;

// A null handle or a failed query gives 0 by 0.
CSize BitmapSize(HBITMAP hBitmap) {
  BITMAP info{};
  if (!hBitmap || !::GetObject(hBitmap, sizeof(info), &info)) return CSize(0, 0);
  return CSize(info.bmWidth, info.bmHeight);
}

}  // namespace

BEGIN_MESSAGE_MAP(CFlatButton, CButton)
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CFlatButton::CFlatButton() = default;

CFlatButton::~CFlatButton() {
  m_bmpFace.DeleteObject();
  m_bmpDisabled.DeleteObject();
}

BOOL CFlatButton::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, UINT nBitmapID, BOOL bFlat) {
  // Set before the window exists, so that its first painting already knows the style.
  m_bFlat = bFlat;
  if (!CButton::Create(m_strCaption, dwStyle | BS_OWNERDRAW, rect, pParentWnd, nID)) return FALSE;
  // With an unchanged id the existing faces are kept.
  if (nBitmapID != m_nBitmapID) {
    m_nBitmapID = nBitmapID;
    UpdateBitmap();
  }
  return TRUE;
}

void CFlatButton::SetBitmapID(UINT nBitmapID) {
  if (nBitmapID == m_nBitmapID) return;
  m_nBitmapID = nBitmapID;
  UpdateBitmap();
}

void CFlatButton::SetText(const char* pszText) {
  // Null counts as an empty caption.
  const CString strText = pszText ? pszText : "";
  if (strText == m_strCaption) return;
  m_strCaption = strText;
  UpdateBitmap();
}

void CFlatButton::SetTextRect(const RECT* pRect, int nColor) {
  m_rectText = pRect ? CRect(*pRect) : CRect(0, 0, 0, 0);
  m_nTextColor = nColor;
  if (m_nBitmapID) UpdateBitmap();
}

// The default of -8 reads system colour 8. System colour 0 cannot be chosen this way, because 0 is
// taken as the RGB value black.
COLORREF CFlatButton::TextColor() const {
  return m_nTextColor < 0 ? ::GetSysColor(-m_nTextColor) : COLORREF(m_nTextColor);
}

// The caption and the system colours are painted into the faces, so a change to either needs a
// rebuild here. The old bitmaps are deleted first, leaving the members free to take new ones.
int CFlatButton::UpdateBitmap() {
  m_bmpFace.DeleteObject();
  m_bmpDisabled.DeleteObject();
  HBITMAP hFace = m_nBitmapID ? QorLoadSysColorBitmap(m_nBitmapID) : nullptr;
  if (!hFace) {
    if (m_hWnd) Invalidate();
    return 0;
  }
  m_bmpFace.Attach(hFace);
  // Before the window exists the bitmap's own size stands in for the client area.
  CRect client(CPoint(0, 0), BitmapSize(hFace));
  if (m_hWnd) GetClientRect(&client);
  // Memory contexts only: a screen context would be composed on release.
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  if (!m_strCaption.IsEmpty()) {
    CBitmap* pOld = memory.SelectObject(&m_bmpFace);
    DrawCaption(memory, client);
    // A bitmap can be selected into only one context at a time; DrawItem needs it free.
    memory.SelectObject(pOld);
  }
  // This loads the resource again, so the caption just drawn is not part of the disabled face.
  BuildDisabledFace(memory, client);
  if (m_hWnd) Invalidate();
  return 1;
}

void CFlatButton::DrawCaption(CDC& dc, const CRect& client) {
  // An empty text rectangle means the whole client area.
  CRect rect = m_rectText.IsRectEmpty() ? client : m_rectText;
  HGDIOBJ hOldFont = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(TextColor());
  dc.DrawText(m_strCaption, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.SelectObject(hOldFont);
}

// The same resource with its face (magenta) made white becomes a mask of its
// strokes; the mask is stamped onto the button face twice, in the highlight
// colour one pixel down and right, then in the shadow colour.
void CFlatButton::BuildDisabledFace(CDC& screen, const CRect&) {
  COLORMAP map{RGB(255, 0, 255), RGB(255, 255, 255)};
  HBITMAP hMapped = ::CreateMappedBitmap(QmViewerResourceHandle(), m_nBitmapID, 0, &map, 1);
  if (!hMapped) return;
  const CSize size = BitmapSize(hMapped);
  CBitmap mapped, mask;
  mapped.Attach(hMapped);
  mask.CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
  CDC source, monochrome, target;
  source.CreateCompatibleDC(&screen);
  monochrome.CreateCompatibleDC(&screen);
  target.CreateCompatibleDC(&screen);
  CBitmap* pOldSource = source.SelectObject(&mapped);
  CBitmap* pOldMask = monochrome.SelectObject(&mask);
  // In a copy from colour to monochrome, pixels equal to the source's background colour become
  // white and all others black. White is therefore set here, which leaves the strokes black in the
  // mask.
  source.SetBkColor(RGB(255, 255, 255));
  monochrome.BitBlt(0, 0, size.cx, size.cy, &source, 0, 0, SRCCOPY);

  m_bmpDisabled.CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
  CBitmap* pOldTarget = target.SelectObject(&m_bmpDisabled);
  target.FillSolidRect(0, 0, size.cx, size.cy, ::GetSysColor(COLOR_BTNFACE));
  // In a blit from monochrome to colour, black bits take the target's text colour and white bits
  // its background colour. The raster operation needs pure black and white, so both are set.
  target.SetTextColor(RGB(0, 0, 0));
  target.SetBkColor(RGB(255, 255, 255));
  CBrush highlight(::GetSysColor(COLOR_BTNHIGHLIGHT)), shadow(::GetSysColor(COLOR_BTNSHADOW));
  CBrush* pOldBrush = target.SelectObject(&highlight);
  // The highlight goes first so that the shadow strokes lie on top where the two overlap.
  target.BitBlt(1, 1, size.cx, size.cy, &monochrome, 0, 0, kRopMaskedBrush);
  target.SelectObject(&shadow);
  target.BitBlt(0, 0, size.cx, size.cy, &monochrome, 0, 0, kRopMaskedBrush);
  // The old objects go back before the local brushes, bitmaps and contexts are destroyed, and
  // m_bmpDisabled is released for DrawItem.
  target.SelectObject(pOldBrush);
  target.SelectObject(pOldTarget);
  monochrome.SelectObject(pOldMask);
  source.SelectObject(pOldSource);
}

void CFlatButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (!lpDrawItemStruct) return;
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  CRect rect = lpDrawItemStruct->rcItem;
  const UINT nState = lpDrawItemStruct->itemState;
  const bool bPressed = (nState & ODS_SELECTED) != 0;
  CBitmap& face = (nState & ODS_DISABLED) ? m_bmpDisabled : m_bmpFace;
  // The fill shows when there is no face, or where the face is smaller than the button.
  pDC->FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
  if (face.m_hObject) {
    CDC memory;
    memory.CreateCompatibleDC(pDC);
    CBitmap* pOld = memory.SelectObject(&face);
    pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
    // The pressed face is drawn over the first copy, two pixels right and down.
    if (bPressed) pDC->BitBlt(rect.left + 2, rect.top + 2, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(pOld);
  }
  // A flat button that is neither pressed nor hot gets no edge.
  if (bPressed)
    pDC->DrawEdge(&rect, EDGE_SUNKEN, BF_RECT);
  else if (!m_bFlat || m_bHot)
    pDC->DrawEdge(&rect, EDGE_RAISED, BF_RECT);
  if (nState & ODS_FOCUS) {
    CRect focus = rect;
    // The inset keeps the focus rectangle inside the edge: a 40 by 20 button gives (2,2)-(38,18),
    // and (3,3)-(39,19) when pressed.
    focus.DeflateRect(2, 2);
    if (bPressed) focus.OffsetRect(1, 1);
    pDC->DrawFocusRect(&focus);
  }
}

LRESULT CFlatButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The faces hold the old system colours, so they are rebuilt after the default handling.
  if (message == WM_SYSCOLORCHANGE) {
    const LRESULT result = CButton::WindowProc(message, wParam, lParam);
    UpdateBitmap();
    return result;
  }
  // Leave tracking ends with this message; clearing m_bHot lets the next mouse move request it
  // again.
  if (message == WM_MOUSELEAVE) {
    m_bHot = FALSE;
    Invalidate();
    return 0;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

void CFlatButton::OnMouseMove(UINT nFlags, CPoint point) {
  CButton::OnMouseMove(nFlags, point);
  if (!m_bFlat || m_bHot) return;
  m_bHot = TRUE;
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
  // Without tracking no WM_MOUSELEAVE would arrive and the raised edge would stay, so the hot
  // state is taken back.
  if (!::TrackMouseEvent(&track)) m_bHot = FALSE;
  Invalidate();
}
