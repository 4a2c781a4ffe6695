// The members of the control wrappers that do more than send one message.
#include "framework/ControlWrappers.h"
#include "framework/FrameworkState.h"

#include "gdi/Gdi.h"
#include "ui/System.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Draws the check list box, fills the structures that list view, tab and tool tip messages need,
// and manages who owns a menu handle. Owner-draw messages enter through a control's WindowProc,
// which hands them to the virtual DrawItem or MeasureItem or else passes them to the base class.
// The check list box also watches the list messages there, to keep its vector of item states in
// step with the control's items. Menus that were merely looked up are wrapped in a per-thread map,
// and emptying that map ends the life of the pointers it gave out.
HIMAGELIST HandleOf(CImageList* pImageList) { return pImageList ? pImageList->m_hImageList : nullptr; }

// A temporary menu object: it forgets its menu rather than destroying it.
struct TemporaryMenu {
  // A whole CMenu, so that FromHandle can hand out an ordinary object; its own destructor would
  // destroy the handle it holds.
  CMenu menu;
  // The body runs before the member is destroyed, so ~CMenu finds a null handle and its
  // DestroyMenu does nothing.
  ~TemporaryMenu() { menu.m_hMenu = nullptr; }
};

// One map for each thread, built on the thread's first call, so no lock is needed. A wrapper must
// be used and freed on the thread that asked for it.
std::unordered_map<HMENU, std::unique_ptr<TemporaryMenu>>& TemporaryMenus() {
  thread_local std::unordered_map<HMENU, std::unique_ptr<TemporaryMenu>> menus;
  return menus;
}

}  // namespace

namespace qor::framework {
// Frees the calling thread's wrappers but not their menus. Pointers that CMenu::FromHandle or
// GetSubMenu returned earlier on this thread dangle afterwards.
void DeleteTemporaryMenus() { TemporaryMenus().clear(); }
}  // namespace qor::framework

// --- owner drawing -----------------------------------------------------------------

namespace {

// The owner-draw messages that reached a control's own window: WM_DRAWITEM
// for this control, and WM_MEASUREITEM, which only the control itself sends
// to its window. True when the control took the message.
template <class Control>
bool DrawOrMeasure(Control* control, UINT message, LPARAM lParam) {
  // Both messages carry a pointer in lParam; with none there is nothing to draw or measure, and
  // the caller falls back to the base class.
  if (!lParam) return false;
  if (message == WM_DRAWITEM) {
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
    // A control can itself be the parent of an owner-drawn control; that child's message names
    // another window and must go on to CWnd::WindowProc.
    if (draw->hwndItem != control->m_hWnd) return false;
    control->DrawItem(draw);
    return true;
  }
  if (message == WM_MEASUREITEM) {
    // MEASUREITEMSTRUCT holds no window handle, so no check like the one for drawing can be made
    // here.
    control->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    return true;
  }
  return false;
}

}  // namespace

// A derived class overrides this to paint. The message still counts as handled when it does not,
// so CWnd::WindowProc does not see it.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
// Leaves the structure as it came, so the sizes the sender put there stand.
void CButton::MeasureItem(LPMEASUREITEMSTRUCT) {}

LRESULT CButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DrawOrMeasure(this, message, lParam) ? TRUE : CWnd::WindowProc(message, wParam, lParam);
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
// CCheckListBox does not override this and so keeps the item height the control proposes.
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}

LRESULT CListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DrawOrMeasure(this, message, lParam) ? TRUE : CWnd::WindowProc(message, wParam, lParam);
}

void CTabCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

// Tabs have no MeasureItem, so the shared template does not fit. The test for ODT_TAB additionally
// keeps out draw requests of another control type.
LRESULT CTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM && lParam) {
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
    if (draw->hwndItem == m_hWnd && draw->CtlType == ODT_TAB) {
      DrawItem(draw);
      return TRUE;
    }
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// --- CCheckListBox -----------------------------------------------------------------

int CCheckListBox::BoxSize() const {
  // The box is 4 pixels lower than the item but stays between 9 and 13: height 15 gives 11, height
  // 20 gives 13, and a failed query (LB_ERR, -1) gives 9.
  const int height = GetItemHeight(0);
  return std::clamp(height - 4, 9, 13);
}

void CCheckListBox::SetCheck(int nIndex, int nCheck) {
  if (nIndex < 0 || size_t(nIndex) >= m_items.size()) return;
  m_items[size_t(nIndex)].check = nCheck;
  RECT r;
  // Only this item is repainted. FALSE skips erasing, since DrawItem fills the whole item
  // rectangle itself.
  if (GetItemRect(nIndex, &r) != LB_ERR) InvalidateRect(&r, FALSE);
}

int CCheckListBox::GetCheck(int nIndex) const {
  return nIndex >= 0 && size_t(nIndex) < m_items.size() ? m_items[size_t(nIndex)].check : LB_ERR;
}

void CCheckListBox::Enable(int nIndex, BOOL bEnabled) {
  if (nIndex < 0 || size_t(nIndex) >= m_items.size()) return;
  m_items[size_t(nIndex)].enabled = bEnabled != FALSE;
  RECT r;
  if (GetItemRect(nIndex, &r) != LB_ERR) InvalidateRect(&r, FALSE);
}

BOOL CCheckListBox::IsEnabled(int nIndex) const {
  return nIndex >= 0 && size_t(nIndex) < m_items.size() && m_items[size_t(nIndex)].enabled;
}

// The user's way to change a check; SetCheck is the program's and sends no notification. IsEnabled
// also rejects an index out of range, so GetCheck below cannot answer LB_ERR.
void CCheckListBox::Toggle(int nIndex) {
  if (!IsEnabled(nIndex) || (m_nStyle != BS_AUTOCHECKBOX && m_nStyle != BS_AUTO3STATE)) return;
  const int limit = m_nStyle == BS_AUTO3STATE ? 3 : 2;
  // Steps through the states and wraps: with three states 0, 1, 2, 0, with two 0, 1, 0. A value of
  // 2 under the two-state style becomes 3 % 2 = 1.
  SetCheck(nIndex, (GetCheck(nIndex) + 1) % limit);
  // Sent after the new state is stored, so a parent that calls GetCheck in its handler reads the
  // new value.
  if (HWND parent = ::GetParent(m_hWnd))
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID()), CLBN_CHKCHANGE),
                  reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const LRESULT at = CListBox::WindowProc(message, wParam, lParam);
      // The reply is the index where the string landed, which a sorted list chooses. Adding C to B
      // and D answers 1, and D's state moves to 2 along with its string. Errors are negative and
      // add no state.
      if (at >= 0 && size_t(at) <= m_items.size()) m_items.insert(m_items.begin() + at, ItemState{});
      return at;
    }
    case LB_DELETESTRING: {
      const LRESULT left = CListBox::WindowProc(message, wParam, lParam);
      // The reply is the number of strings left, so the index to erase comes from wParam; a
      // negative reply means the list deleted nothing.
      if (left >= 0 && wParam < m_items.size()) m_items.erase(m_items.begin() + ptrdiff_t(wParam));
      return left;
    }
    // The break still passes the message on, so the control empties its own items too.
    case LB_RESETCONTENT: m_items.clear(); break;
    case WM_LBUTTONDOWN: {
      // The list handles the click first, so selection and caret are already up to date when the
      // parent hears of a changed check.
      const LRESULT result = CListBox::WindowProc(message, wParam, lParam);
      BOOL outside = TRUE;
      const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      const int index = int(ItemFromPoint(pt, outside));
      RECT item{};
      // The box is drawn from 2 pixels inside the item. With a box of 13 a click within 17 pixels
      // of the left edge counts, which covers the box and a small margin; a click below the last
      // item does not.
      if (!outside && GetItemRect(index, &item) != LB_ERR && pt.x < item.left + BoxSize() + 4) Toggle(index);
      return result;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        const int index = GetCaretIndex();
        // The caret item is preferred, the selection is the fallback; if neither exists the index
        // is negative and Toggle ignores it. Returning 0 keeps the key from the list's own
        // handling.
        Toggle(index >= 0 ? index : GetCurSel());
        return 0;
      }
      break;
  }
  return CListBox::WindowProc(message, wParam, lParam);
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT d) {
  // An empty list can ask for item -1 to show its focus. An index without a stored state is
  // refused too, as m_items is read unchecked below.
  if (!d || int(d->itemID) < 0 || d->itemID >= m_items.size()) return;
  HDC dc = d->hDC;
  const ItemState& state = m_items[d->itemID];
  const RECT& rc = d->rcItem;
  const bool selected = (d->itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));

  // The box: a white square framed in black, with a tick or a grey fill.
  const int box = BoxSize();
  // Centred vertically: an item 20 high with a box of 13 leaves 7, so the box starts 3 pixels
  // down.
  const int left = rc.left + 2, top = rc.top + (rc.bottom - rc.top - box) / 2;
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(state.check == 2 ? LTGRAY_BRUSH : WHITE_BRUSH));
  Rectangle(dc, left, top, left + box, top + box);
  if (state.check == 1) {
    // Two strokes, the second one pixel lower, thicken the tick. In a box of 13 at 0,0 the first
    // runs from 2,5 through 5,9 towards 11,2.
    for (int t = 0; t < 2; ++t) {
      MoveToEx(dc, left + 2, top + box / 2 - 1 + t, nullptr);
      LineTo(dc, left + box / 2 - 1, top + box - 4 + t);
      LineTo(dc, left + box - 2, top + 2 + t);
    }
  }
  // The old brush and pen go back because the device context belongs to the sender of the message.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);

  // The text, highlighted when selected, grey when the item is disabled.
  RECT text = rc;
  text.left = left + box + 4;
  // The highlight starts right of the box, so the box keeps its window background even on a
  // selected item.
  if (selected) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  CString label;
  GetText(int(d->itemID), label);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
  // Without a font set on the control, the one already in the device context is used and there is
  // nothing to restore.
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!state.enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  text.left += 2;
  // DT_NOPREFIX draws an ampersand in the label as it stands instead of underlining the next
  // letter.
  DrawText(dc, label, label.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (oldFont) SelectObject(dc, oldFont);
}

// --- CHeaderCtrl, CListCtrl, CTabCtrl ----------------------------------------

HIMAGELIST CHeaderCtrl::SetImageList(CImageList* pImageList) {
  return reinterpret_cast<HIMAGELIST>(SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(HandleOf(pImageList))));
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem) {
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = nItem;
  item.pszText = const_cast<LPSTR>(lpszItem);
  return InsertItem(&item);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem, int nImage) {
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = nItem;
  item.pszText = const_cast<LPSTR>(lpszItem);
  item.iImage = nImage;
  return InsertItem(&item);
}

// The item index travels in wParam, so the structure needs just the subitem and the buffer; nLen
// counts the terminating null.
int CListCtrl::GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const {
  LVITEM item{};
  item.iSubItem = nSubItem;
  item.pszText = lpszText;
  item.cchTextMax = nLen;
  return int(SendMessage(LVM_GETITEMTEXT, WPARAM(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  // The control answers the length it copied; a full buffer may mean more.
  std::vector<char> buffer(256);
  for (;;) {
    const int n = GetItemText(nItem, nSubItem, buffer.data(), int(buffer.size()));
    // Accepts a reply that leaves room to spare: with 256 bytes, 254 characters are taken, while
    // 255 might be a cut text and is asked for again with 512.
    if (n < int(buffer.size()) - 1) return CString(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText) {
  LVITEM item{};
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPSTR>(lpszText);
  return BOOL(SendMessage(LVM_SETITEMTEXT, WPARAM(nItem), reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  // 0 stands both for a failed query and for an item whose stored value is 0.
  return GetItem(&item) ? DWORD_PTR(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  item.lParam = LPARAM(dwData);
  return SetItem(&item);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
  LVITEM item{};
  item.state = nState;
  item.stateMask = nMask;
  return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(nItem), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const {
  LVHITTESTINFO info{};
  info.pt = pt;
  const int item = HitTest(&info);
  if (pFlags) *pFlags = info.flags;
  return item;
}

int CListCtrl::InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_FMT;
  column.fmt = nFormat;
  column.pszText = const_cast<LPSTR>(lpszColumnHeading);
  // -1 means "not given": the mask bit stays clear, so the control applies its own default instead
  // of reading a width of -1.
  if (nWidth != -1) {
    column.mask |= LVCF_WIDTH;
    column.cx = nWidth;
  }
  if (nSubItem != -1) {
    column.mask |= LVCF_SUBITEM;
    column.iSubItem = nSubItem;
  }
  return InsertColumn(nCol, &column);
}

int CListCtrl::GetStringWidth(LPCSTR lpsz) const {
  if (!lpsz || !m_hWnd) return 0;
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return 0;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
  // A control that was given no font answers null; the stock GUI font then stands in for the
  // measurement.
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE extent{};
  GetTextExtentPoint32(dc, lpsz, int(std::strlen(lpsz)), &extent);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  return extent.cx;
}

HIMAGELIST CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
  return reinterpret_cast<HIMAGELIST>(
      SendMessage(LVM_SETIMAGELIST, WPARAM(nImageListType), reinterpret_cast<LPARAM>(HandleOf(pImageList))));
}

LONG CTabCtrl::InsertItem(int nItem, LPCSTR lpszItem) {
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPSTR>(lpszItem);
  return InsertItem(nItem, &item);
}

LONG CTabCtrl::InsertItem(int nItem, LPCSTR lpszItem, int nImage) {
  TCITEM item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = const_cast<LPSTR>(lpszItem);
  item.iImage = nImage;
  return InsertItem(nItem, &item);
}

HIMAGELIST CTabCtrl::SetImageList(CImageList* pImageList) {
  return reinterpret_cast<HIMAGELIST>(SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(HandleOf(pImageList))));
}

// --- CToolTipCtrl ---------------------------------------------------------------

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
  return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, nullptr);
}

// Builds the key by which the control finds a tool, the pair of hwnd and uId, so that the other
// members name the same tool as AddTool did. It clears the whole structure first; callers must set
// text or rectangle after it.
void CToolTipCtrl::FillInToolInfo(TOOLINFO& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
  ti = TOOLINFO{};
  ti.cbSize = sizeof(TOOLINFO);
  HWND hwnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
  if (nIDTool == 0) {
    // For a whole window, the window itself is the id and its parent is the owner; TTF_IDISHWND
    // tells the control to read uId as a handle.
    ti.hwnd = hwnd ? ::GetParent(hwnd) : nullptr;
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
  } else {
    ti.hwnd = hwnd;
    ti.uId = nIDTool;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  if (!pWnd) return FALSE;
  TOOLINFO ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  if (lpRectTool) ti.rect = *lpRectTool;
  else if (nIDTool != 0) pWnd->GetClientRect(&ti.rect);
  ti.lpszText = const_cast<LPSTR>(lpszText);
  return BOOL(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  CString text;
  text.LoadString(nIDText);
  return AddTool(pWnd, text, lpRectTool, nIDTool);
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
  TOOLINFO ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
  TOOLINFO ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  ti.rect = *lpRect;
  SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
  TOOLINFO ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  ti.lpszText = const_cast<LPSTR>(lpszText);
  SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
  TOOLINFO ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  char buffer[1024] = {};  // the control copies at most its own text; tips are short
  ti.lpszText = buffer;
  SendMessage(TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&ti));
  buffer[sizeof buffer - 1] = 0;
  str = buffer;
}

BOOL CToolTipCtrl::GetToolInfo(TOOLINFO* pToolInfo, CWnd* pWnd, UINT_PTR nIDTool) const {
  // This overwrites what the caller put in the structure, a text buffer pointer included.
  FillInToolInfo(*pToolInfo, pWnd, nIDTool);
  return BOOL(SendMessage(TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(pToolInfo)));
}

// --- CRichEditCtrl -----------------------------------------------------------------

long CRichEditCtrl::GetTextRange(int nFirst, int nLast, CString& refString) const {
  // A reversed range is answered as empty, so -1 as nLast does not mean the end of the text here.
  if (nLast < nFirst) {
    refString.Empty();
    return 0;
  }
  // One more than the range, for the terminating null: characters 10 to 15 need 6 bytes.
  TEXTRANGE range{{LONG(nFirst), LONG(nLast)}, refString.GetBuffer(nLast - nFirst + 1)};
  const long n = long(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
  refString.ReleaseBuffer(n >= 0 ? int(n) : 0);
  return n;
}

// --- CMenu ---------------------------------------------------------------------------

CMenu* CMenu::FromHandle(HMENU hMenu) {
  if (!hMenu) return nullptr;
  auto& menus = TemporaryMenus();
  auto& slot = menus[hMenu];
  if (!slot) {
    slot = std::make_unique<TemporaryMenu>();
    slot->menu.m_hMenu = hMenu;
  }
  return &slot->menu;
}

// Refuses a second handle rather than lose the first; call Detach or DestroyMenu before attaching
// another.
BOOL CMenu::Attach(HMENU hMenu) {
  if (!hMenu || m_hMenu) return FALSE;
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  const BOOL done = ::DestroyMenu(m_hMenu);
  // Cleared even if the call failed, so that a second DestroyMenu or the destructor does not use
  // the handle again.
  m_hMenu = nullptr;
  return done;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // A call without a buffer just measures. Length 0 covers a missing item as well as one without
  // text, and both give an empty string.
  const int length = ::GetMenuString(m_hMenu, nIDItem, nullptr, 0, nFlags);
  if (length <= 0) {
    rString.Empty();
    return 0;
  }
  const int n = ::GetMenuString(m_hMenu, nIDItem, rString.GetBuffer(length + 1), length + 1, nFlags);
  rString.ReleaseBuffer(n);
  return n;
}
