/*
 * Lays out, hit-tests and paints a bar made of two buttons followed by one cell per item. Adjust
 * sets the bar's box from the side bit in the frame mode, and the button and cell lengths are
 * derived from that box whenever they are needed, so they follow the latest layout. The item
 * setters only change state under m_lock; nothing shows until DrawScroller paints the bar into a
 * memory bitmap and copies it to the window. DrawScroller enters m_lock again through GetItemSize,
 * which works because a critical section lets its owning thread in repeatedly.
 */
#include "GLCaption.h"

#include "ErHandler.h"
#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLWindow.h"
#include "PictoraResources.h"
#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "framework/Resources.h"
#include "ui/System.h"

#include <algorithm>
#include <cstring>

namespace {

// Mask of the four side bits; GetSide accepts the masked value only when exactly one bit is left.
constexpr int kSides = 0x10 | 0x20 | 0x40 | 0x80;

// A solid brush selected for the life of the object.
class SelectedBrush {
 public:
  SelectedBrush(HDC hDC, COLORREF color)
      : m_hDC(hDC), m_hBrush(::CreateSolidBrush(color)), m_hOld(::SelectObject(hDC, m_hBrush)) {}
  // The old brush goes back first, because a brush must not be deleted while it is selected into a
  // device context.
  ~SelectedBrush() {
    ::SelectObject(m_hDC, m_hOld);
    ::DeleteObject(m_hBrush);
  }
  // A copy would restore the old brush and delete m_hBrush a second time.
  SelectedBrush(const SelectedBrush&) = delete;
  SelectedBrush& operator=(const SelectedBrush&) = delete;

 private:
  HDC m_hDC;
  // Must stay declared before m_hOld: members are initialised in declaration order, and m_hOld's
  // initialiser selects this brush.
  HBRUSH m_hBrush;
  HGDIOBJ m_hOld;
};

}  // namespace

CGLCaption::CGLCaption() {
  CGLConfig& config = CGLConfig::Get();
  m_clrBk = config.GetCaptionBkColor();
  m_clrText = config.GetCaptionTextColor();
  SetFrameMode(0x20);
  SetHeight(config.GetCaptionHeight());
  CGLBox::SetSize(GetRect().Width(), config.GetCaptionHeight());
  ::InitializeCriticalSection(&m_lock);
  // Matches m_nLink, which starts at 0. SetLink loads a picture only when the state changes, so
  // the first one has to be loaded here.
  LoadLinkPicture(IDB_LINK_OFF);
}

CGLCaption::~CGLCaption() {
  delete m_pFont;
  m_pFont = nullptr;
  // Gives back the reference that SetBitmap took.
  if (m_pBitmap) m_pBitmap->Release(nullptr);
  m_pBitmap = nullptr;
  ::DeleteCriticalSection(&m_lock);
  if (m_hLinkPicture) ::DeleteObject(m_hLinkPicture);
}

// ---------------------------------------------------------------------------
// Plain state

void CGLCaption::LoadLinkPicture(UINT nID) {
  // The colours are read from the system each time a picture is loaded.
  COLORMAP map[2] = {{RGB(0, 255, 255), ::GetSysColor(COLOR_BTNTEXT)},
                     {RGB(255, 0, 255), ::GetSysColor(COLOR_BTNFACE)}};
  // The map turns cyan into the button text colour and magenta into the button face colour. If the
  // load fails the handle becomes null, and DrawScroller then leaves the picture out.
  const HBITMAP hPicture = ::CreateMappedBitmap(PictoraResourceHandle(), nID, 0, map, 2);
  if (m_hLinkPicture) ::DeleteObject(m_hLinkPicture);
  m_hLinkPicture = hPicture;
  m_nLinkLoads++;
}

void CGLCaption::SetLink(int bOn) {
  if (bOn == m_nLink) return;
  m_nLink = bOn;
  LoadLinkPicture(bOn ? IDB_LINK_ON : IDB_LINK_OFF);
}

void CGLCaption::SetBitmap(CGLBitmap* pBitmap) {
  Lock(INFINITE);
  // Attaching before releasing keeps the picture alive when the same one is set again and this
  // caption holds its last reference.
  if (pBitmap) pBitmap->Attach(nullptr);
  if (m_pBitmap) m_pBitmap->Release(nullptr);
  m_pBitmap = pBitmap;
  Unlock();
}

CGLBitmap* CGLCaption::GetBitmap() { return m_pBitmap; }

void CGLCaption::SetFont(CFont* pFont) {
  // Passing the font already held keeps it; null deletes the old font and leaves the caption
  // without one.
  if (pFont != m_pFont) delete m_pFont;
  m_pFont = pFont;
}

void CGLCaption::SetFont(int nPointSize, CString strFace) {
  if (!m_pFont) m_pFont = new CFont;
  // Only the GDI font is dropped. The CFont object stays, so a pointer obtained from GetFont
  // remains usable after the face changes.
  m_pFont->DeleteObject();
  m_pFont->CreatePointFont(nPointSize, strFace.GetString(), nullptr);
}

// A negative count is taken as 0. The range and the current item are not touched here; they have
// their own setters.
void CGLCaption::SetItemCount(int nCount) {
  nCount = std::max(nCount, 0);
  ::EnterCriticalSection(&m_lock);
  m_arrItemStatus.assign(static_cast<size_t>(nCount), 0);
  m_nItemCount = nCount;
  ::LeaveCriticalSection(&m_lock);
}

void CGLCaption::SetItemStatusFlagged(int nItem, int bOn) {
  ::EnterCriticalSection(&m_lock);
  if (nItem >= 0 && nItem < m_nItemCount) {
    // The two bits are independent: an item both viewed and flagged holds 3, and clearing the flag
    // leaves 2.
    if (bOn) m_arrItemStatus[nItem] |= 1;
    else m_arrItemStatus[nItem] &= static_cast<BYTE>(~1);
  }
  ::LeaveCriticalSection(&m_lock);
}

void CGLCaption::SetItemStatusViewed(int nItem) {
  ::EnterCriticalSection(&m_lock);
  if (nItem >= 0 && nItem < m_nItemCount) m_arrItemStatus[nItem] |= 2;
  ::LeaveCriticalSection(&m_lock);
}

int CGLCaption::GetItemStatus(int nItem) {
  ::EnterCriticalSection(&m_lock);
  const int nStatus = nItem >= 0 && nItem < m_nItemCount ? m_arrItemStatus[nItem] : 0;
  ::LeaveCriticalSection(&m_lock);
  return nStatus;
}

// The range is clamped to the items present when it is set. With 10 items, (8, 15) becomes (8,
// 10), and (12, 15) becomes (10, 10) because the first index is pulled back to the last.
void CGLCaption::SetItemRange(int nFirst, int nLast) {
  ::EnterCriticalSection(&m_lock);
  nFirst = std::max(nFirst, 0);
  nLast = std::min(nLast, m_nItemCount);
  if (nFirst > nLast) nFirst = nLast;
  m_nRangeFirst = nFirst;
  m_nRangeLast = nLast;
  ::LeaveCriticalSection(&m_lock);
}

void CGLCaption::SetItemIndex(int nIndex, int nSpan) {
  ::EnterCriticalSection(&m_lock);
  m_nIndex = nIndex;
  m_nIndexSpan = nSpan;
  ::LeaveCriticalSection(&m_lock);
}

// The field comes in by reference so that it is read inside the lock; passed by value, it would be
// copied before the lock is entered.
int CGLCaption::ReadLocked(const int& nField) const {
  ::EnterCriticalSection(&m_lock);
  const int nValue = nField;
  ::LeaveCriticalSection(&m_lock);
  return nValue;
}

int CGLCaption::GetItemCount() const { return ReadLocked(m_nItemCount); }
int CGLCaption::GetItemIndexFirst() const { return ReadLocked(m_nIndex); }
int CGLCaption::GetItemIndexSpan() const { return ReadLocked(m_nIndexSpan); }
int CGLCaption::GetRangeFirst() const { return ReadLocked(m_nRangeFirst); }
int CGLCaption::GetRangeLast() const { return ReadLocked(m_nRangeLast); }

void CGLCaption::AddItems(int nCount) {
  if (nCount <= 0) return;
  ::EnterCriticalSection(&m_lock);
  m_nItemCount += nCount;
  m_arrItemStatus.resize(static_cast<size_t>(m_nItemCount), 0);
  ::LeaveCriticalSection(&m_lock);
}

// ---------------------------------------------------------------------------
// Geometry

int CGLCaption::GetSide() {
  const int nSide = GetFrameMode() & kSides;
  return (nSide == 0x10 || nSide == 0x20 || nSide == 0x40 || nSide == 0x80) ? nSide : 0;
}

// Length of both buttons together along the bar. A row bar of 1000 by 32 gives 6 * 32 = 192, so 96
// for each button; a column bar 32 wide gives 32, so 16 for each. A square box takes the column
// rule.
int CGLCaption::GetButtonSize() {
  const CRect r = GetRect();
  return r.Width() > r.Height() ? 6 * r.Height() : r.Width();
}

int CGLCaption::GetItemPos() { return GetButtonSize(); }

// Length of one cell along the bar, capped at the bar's thickness. On a 1000 by 32 row bar, 20
// items give (1000 - 192) / 20 = 40.4, cut to 32, while 100 items give 8.08. The early return of
// 1.0 keeps a zero count out of the division.
double CGLCaption::GetItemSize() {
  const int nCount = GetItemCount();
  if (nCount <= 0) return 1.0;
  const int nSide = GetFrameMode() & kSides;
  const int b = GetButtonSize();
  if (nSide & (0x20 | 0x80)) {
    CRect r = GetRect();
    int nIndex = -1;
    CGLMonitor* pMonitor = nullptr;
    if (CGLGlobal::Get()->GetMonitor(r, nIndex, pMonitor) && pMonitor) {
      const CRect m = pMonitor->GetRect();
      // A row bar is clipped to its monitor's rectangle, so the items share only the part that
      // lies on that monitor.
      r.IntersectRect(&r, &m);
    }
    return std::min(double(r.Width() - b) / nCount, double(r.Height()));
  }
  if (nSide & (0x10 | 0x40)) {
    const CRect r = GetRect();
    return std::min(double(r.Height() - b) / nCount, double(r.Width()));
  }
  return 1.0;
}

int CGLCaption::Adjust(CRect& rim, CPoint size) {
  const int nSide = GetSide();
  // Once a column bar is laid out, its box height is the height of the series, so its thickness
  // has to come from the configuration instead.
  const int t = nSide & (0x20 | 0x80) ? GetHeight() : CGLConfig::Get().GetCaptionHeight();
  switch (nSide) {
    case 0x20:
      CGLBox::SetSize(size.x, t);
      rim.top += t;
      break;
    case 0x80:
      CGLBox::SetSize(size.x, t);
      // For a series of 800 by 600 and a thickness of 32, the box is 800 by 32 at (0, 568) and the
      // bottom rim grows by 32.
      SetPos(0, size.y - t);
      rim.bottom += t;
      break;
    case 0x10:
      // A column bar: the series' full height along its left edge.
      CGLBox::SetSize(t, size.y);
      SetPos(0, 0);
      rim.left += t;
      break;
    case 0x40:
      CGLBox::SetSize(t, size.y);
      SetPos(size.x - t, 0);
      rim.right += t;
      break;
    default: break;
  }
  return 1;
}

int CGLCaption::GetItemIndex(CPoint pt) {
  if (GetItemCount() <= 0) return -1;
  double s = GetItemSize();
  // Cells wider than one pixel are cut to whole pixels: 8.08 becomes 8, so a point 20 pixels past
  // the buttons gives 20 / 8 = 2.5, which is item 2.
  if (s > 1.0) s = static_cast<int>(s);
  const int nSide = GetSide();
  int d = 0;
  if (nSide == 0x20 || nSide == 0x80) d = pt.x - GetButtonSize();
  else if (nSide == 0x10 || nSide == 0x40) d = pt.y - GetButtonSize();
  else return -1;
  // Needed because the cast below rounds toward zero, which would turn a point just before the
  // first cell into item 0.
  if (d < 0) return -1;
  return static_cast<int>(d / s);
}

int CGLCaption::GetButtonID(CPoint pt) {
  const CRect r = GetRect();
  const int half = GetButtonSize() / 2;
  CRect cell1, cell2;
  if (r.Width() > r.Height()) {
    cell1.SetRect(r.left, r.top, r.left + half, r.bottom);
    cell2 = cell1;
    cell2.OffsetRect(half, 0);
  } else {
    cell1.SetRect(r.left, r.top, r.right, r.top + half);
    cell2 = cell1;
    cell2.OffsetRect(0, half);
  }
  // PtInRect leaves out the right and bottom edges, so the border shared by the two cells belongs
  // to the second button.
  if (cell1.PtInRect(pt)) return 1;
  if (cell2.PtInRect(pt)) return 2;
  return -1;
}

// ---------------------------------------------------------------------------
// Drawing

void CGLCaption::Draw(CGLWindow* pWindow) { DrawScroller(pWindow); }
void CGLCaption::DrawToolBar(CGLWindow*) {}

void CGLCaption::DrawScroller(CGLWindow* pWindow) {
  if (!pWindow || !pWindow->GetSafeHwnd()) return;
  const HWND hWnd = pWindow->GetSafeHwnd();
  CDC windowDC;
  // A DC from GetDC has to go back through ReleaseDC, so the wrapper only borrows it and is
  // detached at the end.
  windowDC.Attach(::GetDC(hWnd));
  if (!windowDC.m_hDC) return;
  const CRect rect = GetRect();
  const int w = rect.Width();
  const int h = rect.Height();
  CDC memDC;
  memDC.CreateCompatibleDC(&windowDC);
  CBitmap picture;
  // Made from the window's DC, because a fresh memory DC holds a monochrome bitmap and would yield
  // another one. A zero width or height is raised to 1 for the same reason.
  picture.CreateCompatibleBitmap(&windowDC, std::max(w, 1), std::max(h, 1));
  CBitmap* pOldPicture = memDC.SelectObject(&picture);
  CGLConfig& config = CGLConfig::Get();
  const int nSide = GetFrameMode() & kSides;
  // Row bars run along x; column bars (left and right) along y. cell(a0, a1)
  // is the full-thickness strip from a0 to a1 on the bar's axis.
  const bool bColumn = (nSide & (0x20 | 0x80)) == 0 && (nSide & (0x10 | 0x40)) != 0;
  auto cell = [&](int a0, int a1) { return bColumn ? CRect(0, a0, w, a1) : CRect(a0, 0, a1, h); };
  const int nThick = bColumn ? w : h;

  memDC.FillSolidRect(CRect(0, 0, w, h), config.GetCaptionCountColor());
  int a0 = 0;
  if (CGLBitmap* pBitmap = m_pBitmap) {
    pBitmap->Draw(&memDC, pBitmap->GetRect(), CRect(0, 0, 0, 0), nullptr, nullptr, nullptr);
    a0 = bColumn ? pBitmap->GetRect().Height() : pBitmap->GetRect().Width();
  }
  memDC.SetTextColor(config.GetCaptionTextColor());
  const COLORREF clrFace = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF clrOldBk = memDC.SetBkColor(clrFace);
  const int b = GetButtonSize();
  const int half = b / 2;

  // One pixel short of half, which leaves a gap before the link button.
  CRect header = cell(a0, a0 + half - 1);
  memDC.FillSolidRect(header, clrFace);
  memDC.DrawText(m_strHeader, header, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  memDC.DrawEdge(header, EDGE_RAISED, BF_RECT);
  memDC.SetBkColor(clrOldBk);

  CRect link = header;
  if (bColumn) link.OffsetRect(0, half);
  else link.OffsetRect(half, 0);
  memDC.FillSolidRect(link, clrFace);
  if (m_hLinkPicture) {
    BITMAP info{};
    ::GetObject(m_hLinkPicture, sizeof info, &info);
    CDC pictureDC;
    pictureDC.CreateCompatibleDC(&windowDC);
    const HGDIOBJ hOld = ::SelectObject(pictureDC.m_hDC, m_hLinkPicture);
    // A picture larger than the button starts at the button's corner instead of at a negative
    // offset.
    const int x = link.left + std::max(0, (link.Width() - int(info.bmWidth)) / 2);
    const int y = link.top + std::max(0, (link.Height() - int(info.bmHeight)) / 2);
    memDC.BitBlt(x, y, info.bmWidth, info.bmHeight, &pictureDC, 0, 0, SRCCOPY);
    ::SelectObject(pictureDC.m_hDC, hOld);
  }
  memDC.DrawEdge(link, (m_nLink && !m_bDisableLink) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);

  ::EnterCriticalSection(&m_lock);
  // Later layers cover earlier ones: viewed cells, the range, flagged cells, grid lines, the
  // current item, then the fill behind the last cell. Changing the order changes which state wins.
  if (m_nItemCount > 0) {
    try {
      double s = GetItemSize();
      // Cells above 3 pixels snap to whole pixels to keep the grid even. Smaller ones keep their
      // fraction, since the loss would add up: 500 items at 1.6 pixels span 800, but only 500 at
      // 1.
      if (s > 3.0) s = static_cast<int>(s);
      const int xs = a0 + b;
      auto at = [&](double i) { return xs + static_cast<int>(i * s); };
      const int si = static_cast<int>(s);
      {
        SelectedBrush brush(memDC.m_hDC, config.GetCaptionViewedColor());
        // Equality with 2 picks items that are viewed but not flagged; flagged ones are painted
        // two layers later.
        for (int i = 0; i < m_nItemCount; i++)
          if (m_arrItemStatus[i] == 2) memDC.Rectangle(cell(at(i), at(i) + si));
      }
      {
        SelectedBrush brush(memDC.m_hDC, config.GetCaptionRangeColor());
        // The last index is inclusive, hence the added 1.
        memDC.Rectangle(cell(at(m_nRangeFirst), at(m_nRangeLast + 1.0)));
      }
      {
        SelectedBrush brush(memDC.m_hDC, config.GetCaptionFlaggedColor());
        // The extra pixel keeps each flagged cell at least one pixel wide even when s is below 1.
        for (int i = 0; i < m_nItemCount; i++)
          if (m_arrItemStatus[i] & 1) memDC.Rectangle(cell(at(i), xs + static_cast<int>((i + 1) * s + 1.0)));
      }
      if (s >= 3.0 && m_nItemCount < 64) {
        // Runs up to and including the count, so the last cell also gets its closing line. From 3
        // pixels on s is whole, so i * si agrees with at(i).
        for (int i = 0; i <= m_nItemCount; i++) {
          const int a = xs + i * si;
          if (bColumn) {
            memDC.MoveTo(0, a);
            memDC.LineTo(nThick, a);
          } else {
            memDC.MoveTo(a, 0);
            memDC.LineTo(a, nThick);
          }
        }
      }
      if (m_nIndexSpan >= 1) {
        SelectedBrush brush(memDC.m_hDC, config.GetCaptionIndexColor());
        memDC.Rectangle(cell(at(m_nIndex), xs + static_cast<int>((m_nIndex + m_nIndexSpan) * s + 1.0)));
      }
      // Also covers whatever the range or a widened cell drew past the last item.
      memDC.FillSolidRect(cell(at(m_nItemCount), bColumn ? h : w), m_clrBk);
    } catch (...) {
      CErHandler::PrintTextEx("GLCaption", 569, "");
      CErHandler::PrintText("ERROR in CGLCaption::DrawScroller. !exception\n");
    }
  }
  ::LeaveCriticalSection(&m_lock);

  // Without a side bit the finished picture is not copied to the window.
  if (nSide) windowDC.BitBlt(rect.left, rect.top, w, h, &memDC, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before it is destroyed at the end of the method.
  memDC.SelectObject(pOldPicture);
  memDC.DeleteDC();
  ::ReleaseDC(hWnd, windowDC.Detach());
}
