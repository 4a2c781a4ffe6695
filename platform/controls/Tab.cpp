// The tab control: items with text, image and data, fixed or fitted widths,
// several rows, owner-drawn items, selection by mouse and keys with
// TCN_SELCHANGING and TCN_SELCHANGE, and the display area below the tabs.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <vector>

namespace qor::controls::detail {
namespace {

// Keeps a list of tabs, places them in rows and lets the user pick one by mouse or keyboard.
// Layout stores a rectangle in each item and the number of rows; painting, hit-testing and the
// display area all rely on these, so a change to items, font, sizes or images must be followed by
// Layout before the repaint. Choices by the user go through UserSelect, which asks the parent
// first and reports afterwards, while TCM_SETCURSEL changes the selection silently.
class TabControl : public Control {
 public:
  using Control::Control;

  struct Item {
    std::string text;
    int image = -1;
    LPARAM lParam = 0;
    // Kept for the caller and merged under a mask in Store; painting does not look at it.
    DWORD state = 0;
    RECT rect{};
  };
  std::vector<Item> m_items;
  // Indices into m_items, -1 for none. Inserting and deleting must adjust m_nCurSel, or it would
  // point at a different tab.
  int m_nCurSel = -1, m_nFocus = -1;
  // Zero means not set. The width is exact with TCS_FIXEDWIDTH and a minimum otherwise; the height
  // replaces the one derived from the font.
  SIZE m_itemSize{0, 0};  // TCM_SETITEMSIZE
  int m_nRows = 1;
  HIMAGELIST m_hImages = nullptr;
  bool m_bFocused = false;

  int Count() const { return int(m_items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  int TabHeight() const { return m_itemSize.cy > 0 ? m_itemSize.cy : LineHeight() + 6; }

  // Places the tabs in rows from the top left.
  void Layout() {
    RECT rc = Client();
    // Layout runs outside painting, so the text is measured on a memory DC with the control's font
    // selected.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    int x = 0, row = 0;
    const int h = TabHeight();
    int cxImage = 0, cyImage = 0;
    if (m_hImages) ImageList_GetIconSize(m_hImages, &cxImage, &cyImage);
    for (Item& item : m_items) {
      int w;
      if ((Style() & TCS_FIXEDWIDTH) && m_itemSize.cx > 0) {
        w = m_itemSize.cx;
      } else {
        SIZE size{};
        GetTextExtentPoint32(dc, item.text.c_str(), int(item.text.size()), &size);
        // 12 is the padding of the text, 6 of it on the left in Paint; an image adds its width and
        // the same gap of 4 that Paint leaves.
        w = size.cx + 12 + (item.image >= 0 && m_hImages ? cxImage + 4 : 0);
        if (m_itemSize.cx > 0) w = std::max<int>(w, m_itemSize.cx);
      }
      // Three tabs of 80 in a client 200 wide: the third would end at 240 and starts row 1.
      // Testing x > 0 keeps a tab wider than the client from leaving an empty row before it.
      if ((Style() & TCS_MULTILINE) && x > 0 && x + w > rc.right) {
        x = 0;
        ++row;
      }
      item.rect = RECT{x, row * h, x + w, (row + 1) * h};
      x += w;
    }
    // At least 1 even without tabs, so the display area always leaves room for a row.
    m_nRows = row + 1;
    SelectObject(dc, old);
    DeleteDC(dc);
  }

  RECT DisplayArea() const {
    RECT rc = Client();
    rc.top += m_nRows * TabHeight();
    InflateRect(&rc, -2, -2);
    return rc;
  }

  int HitTest(POINT pt) const {
    for (int i = 0; i < Count(); ++i)
      if (PtInRect(&m_items[size_t(i)].rect, pt)) return i;
    return -1;
  }

  // Selection by the user, which the parent may refuse.
  void UserSelect(int i) {
    // Also stops the keys at both ends, since an index outside the list is ignored.
    if (!Valid(i) || i == m_nCurSel) return;
    // Sent while m_nCurSel still names the old tab, so the parent can save that page; a non-zero
    // answer refuses the change. TCN_SELCHANGE follows once the new index is in place.
    if (Notify(TCN_SELCHANGING)) return;
    m_nCurSel = m_nFocus = i;
    Invalidate();
    Notify(TCN_SELCHANGE);
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    FillRect(hdc, &rc, ParentBrush(hdc, WM_CTLCOLORDLG));
    // Starts one pixel above the end of the last row, so the tabs, painted later, overlap its top
    // edge.
    RECT body{rc.left, rc.top + m_nRows * TabHeight() - 1, rc.right, rc.bottom};
    DrawEdge(hdc, &body, EDGE_RAISED, BF_RECT);
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    for (int i = 0; i < Count(); ++i) {
      const Item& item = m_items[size_t(i)];
      RECT r = item.rect;
      const bool selected = i == m_nCurSel;
      // The other tabs start 2 pixels lower, which makes the selected one stand out.
      if (!selected) r.top += 2;
      if (Style() & TCS_OWNERDRAWFIXED) {
        DRAWITEMSTRUCT dis{ODT_TAB, UINT(Id()), UINT(i), ODA_DRAWENTIRE,        selected ? UINT(ODS_SELECTED) : 0u,
                           m_hwnd,  hdc,        r,       ULONG_PTR(item.lParam)};
        SendOwnerDraw(WM_DRAWITEM, &dis);
        // The parent draws the whole tab, so the background, edge, image, text and focus below are
        // skipped.
        continue;
      }
      FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // No bottom edge, so the tab seems to run into the body.
      DrawEdge(hdc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
      RECT t = r;
      t.left += 6;
      if (item.image >= 0 && m_hImages) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(m_hImages, &cx, &cy);
        ImageList_Draw(m_hImages, item.image, hdc, t.left, (t.top + t.bottom - cy) / 2, ILD_TRANSPARENT);
        t.left += cx + 4;
      }
      SetTextColor(hdc, GetSysColor(IsWindowEnabled(m_hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      DrawText(hdc, item.text.c_str(), -1, &t,
               DT_SINGLELINE | DT_VCENTER | (Style() & TCS_FIXEDWIDTH ? DT_CENTER : DT_LEFT));
      if (selected && m_bFocused) {
        RECT focus = r;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(hdc, &focus);
      }
    }
    SelectObject(hdc, old);
  }

  // Changes just the fields named in the mask. A new item therefore keeps its defaults for the
  // rest, such as image -1.
  void Store(Item& item, const TCITEM& in) {
    if (in.mask & TCIF_TEXT) item.text = in.pszText ? in.pszText : "";
    if (in.mask & TCIF_IMAGE) item.image = in.iImage;
    if (in.mask & TCIF_PARAM) item.lParam = in.lParam;
    // Bits outside dwStateMask stay: state 3 with mask 1 and dwState 0 becomes 2.
    if (in.mask & TCIF_STATE) item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_SIZE:
        Layout();
        Invalidate();
        return 0;
      case WM_SETFONT:
        // The base handler gets the font first, because Layout measures with Font().
        Control::Handle(msg, wParam, lParam);
        Layout();
        return 0;
      // Asks a dialog to leave the arrow keys to this control instead of moving the focus with
      // them.
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return 0;
      case WM_LBUTTONDOWN: {
        const int i = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (i < 0) return 0;
        if (!(Style() & TCS_FOCUSNEVER) && (Style() & TCS_FOCUSONBUTTONDOWN)) SetFocus(m_hwnd);
        // The selection messages go out before NM_CLICK, so its handler already finds the new tab
        // selected.
        UserSelect(i);
        Notify(NM_CLICK);
        return 0;
      }
      case WM_LBUTTONDBLCLK: {
        const int i = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (i >= 0) UserSelect(i);
        Notify(NM_DBLCLK);
        return 0;
      }
      case WM_RBUTTONUP: Notify(NM_RCLICK); return 0;
      case WM_KEYDOWN:
        // With nothing selected, left leads to -2 and is ignored, while right leads to 0 and picks
        // the first tab.
        if (wParam == VK_LEFT) UserSelect(m_nCurSel - 1);
        else if (wParam == VK_RIGHT) UserSelect(m_nCurSel + 1);
        else if (wParam == VK_HOME) UserSelect(0);
        else if (wParam == VK_END) UserSelect(Count() - 1);
        return 0;

      case TCM_GETITEMCOUNT: return Count();
      case TCM_INSERTITEM: {
        auto* in = reinterpret_cast<const TCITEM*>(lParam);
        if (!in) return -1;
        // An index past the end appends, and a negative one inserts at the front.
        const int at = std::clamp(int(wParam), 0, Count());
        Item item;
        Store(item, *in);
        m_items.insert(m_items.begin() + at, item);
        // Keeps the same tab selected: inserting at 1 while 1 is selected moves the selection to
        // 2.
        if (m_nCurSel >= at) ++m_nCurSel;
        if (m_nCurSel < 0 && Count() == 1) m_nCurSel = 0;  // the first tab starts selected
        Layout();
        Invalidate();
        return at;
      }
      case TCM_DELETEITEM: {
        const int i = int(wParam);
        if (!Valid(i)) return FALSE;
        m_items.erase(m_items.begin() + i);
        // Deleting the selected tab leaves none selected; no neighbour takes over and no
        // notification is sent.
        if (m_nCurSel == i) m_nCurSel = -1;
        else if (m_nCurSel > i) --m_nCurSel;
        if (m_nFocus >= Count()) m_nFocus = -1;
        Layout();
        Invalidate();
        return TRUE;
      }
      case TCM_DELETEALLITEMS:
        m_items.clear();
        m_nCurSel = m_nFocus = -1;
        Layout();
        Invalidate();
        return TRUE;
      case TCM_GETITEM: {
        auto* out = reinterpret_cast<TCITEM*>(lParam);
        if (!out || !Valid(int(wParam))) return FALSE;
        const Item& item = m_items[wParam];
        if (out->mask & TCIF_TEXT) CopyOut(item.text, out->pszText, out->cchTextMax);
        if (out->mask & TCIF_IMAGE) out->iImage = item.image;
        if (out->mask & TCIF_PARAM) out->lParam = item.lParam;
        if (out->mask & TCIF_STATE) out->dwState = item.state & out->dwStateMask;
        return TRUE;
      }
      case TCM_SETITEM: {
        auto* in = reinterpret_cast<const TCITEM*>(lParam);
        if (!in || !Valid(int(wParam))) return FALSE;
        Store(m_items[wParam], *in);
        Layout();
        Invalidate();
        return TRUE;
      }
      case TCM_GETCURSEL: return m_nCurSel;
      case TCM_SETCURSEL: {
        const int old = m_nCurSel;
        // -1 is accepted and clears the selection. The result -1 can mean a bad index or that
        // nothing was selected before.
        if (int(wParam) != -1 && !Valid(int(wParam))) return -1;
        m_nCurSel = int(wParam);
        Invalidate();
        return old;
      }
      case TCM_GETCURFOCUS: return m_nFocus >= 0 ? m_nFocus : m_nCurSel;
      case TCM_GETITEMRECT:
        if (!lParam || !Valid(int(wParam))) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = m_items[wParam].rect;
        return TRUE;
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        const int i = HitTest(info->pt);
        info->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
        return i;
      }
      case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        const int top = m_nRows * TabHeight();
        // Non-zero turns a display area into the control's rectangle, zero does the reverse. With
        // one row of height 22, the control rectangle 0, 0, 200, 100 becomes 2, 24, 198, 98, and
        // the other branch leads exactly back.
        if (wParam) {
          r->top -= top + 2;
          InflateRect(r, 2, 0);
          r->bottom += 2;
        } else {
          r->top += top + 2;
          InflateRect(r, -2, 0);
          r->bottom -= 2;
        }
        return 0;
      }
      case TCM_SETITEMSIZE: {
        const SIZE old = m_itemSize;
        m_itemSize = SIZE{LOWORD(lParam), HIWORD(lParam)};
        Layout();
        Invalidate();
        return MAKELRESULT(old.cx, old.cy);
      }
      case TCM_GETROWCOUNT: return m_nRows;
      case TCM_SETIMAGELIST: {
        HIMAGELIST old = m_hImages;
        // The old list goes back to the caller and is not destroyed here.
        m_hImages = reinterpret_cast<HIMAGELIST>(lParam);
        Layout();
        Invalidate();
        return reinterpret_cast<LRESULT>(old);
      }
      case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(m_hImages);
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

// Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK and NM_DBLCLK would never be sent.
void RegisterTabClass() { RegisterControlClass(WC_TABCONTROL, ControlProc<TabControl>, CS_DBLCLKS); }

}  // namespace qor::controls::detail
