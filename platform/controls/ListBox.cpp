// List boxes (sorted, no selection, single, multiple and extended selection,
// owner-drawn with a fixed item height, item data, horizontal extent) and
// combo boxes (drop-down list and editable), whose list is a pop-up list box.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <strings.h>
#include <vector>

namespace qor::controls::detail {
namespace {

// Private messages between a combo box and its pop-up list.
constexpr UINT kListClosed = WM_USER + 0x700;  // list to combo: wParam TRUE when chosen

// Keeps the items and the selection, and serves both as an ordinary list box and as the pop-up of
// a combo box. Input from the user goes through UserSelect, which sends LBN_SELCHANGE; the LB_
// messages change the same fields without that notification. Scroll positions are kept here and
// copied to the scroll bars by UpdateScrollBars.
class ListBoxControl : public Control {
 public:
  using Control::Control;

  struct Item {
    std::string text;
    // Holds the caller's value, and in lists without strings also the item itself.
    ULONG_PTR data = 0;
    // Used by multiple and extended selection; single selection uses m_nCurSel instead.
    bool selected = false;
  };
  std::vector<Item> m_items;
  int m_nCurSel = -1;  // single selection
  int m_nCaret = 0;    // focus item of multiple selections
  // Fixed end of a Shift range in extended selection; the item acted on is the other end.
  int m_nAnchor = 0;
  // Index of the first visible row. SetTop keeps it between 0 and Count() - PageSize(), so the
  // last page is filled where possible.
  int m_nTop = 0;
  int m_nItemHeight = 0;
  // Width in pixels that can be scrolled horizontally, set by LB_SETHORIZONTALEXTENT and not
  // measured from the texts.
  int m_nExtent = 0;
  int m_nScrollX = 0;
  bool m_bFocused = false, m_bTracking = false;
  // Set by the combo box after creation. The pop-up then takes neither focus nor its own capture,
  // follows the mouse without a button held, and reports closing with kListClosed.
  bool m_bComboPopup = false;  // the list of a combo box

  bool OwnerDraw() const { return (Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
  // An owner-drawn list stores texts just when LBS_HASSTRINGS asks for it; otherwise the lParam of
  // an added item is kept as its data.
  bool HasStrings() const { return !OwnerDraw() || (Style() & LBS_HASSTRINGS); }
  bool Multiple() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  int Count() const { return int(m_items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  int ItemHeight() const { return m_nItemHeight > 0 ? m_nItemHeight : LineHeight() + 1; }
  // Counts whole rows: 100 pixels at 17 per row give 5. At least 1, so paging still moves in a
  // very low window.
  int PageSize() const { return std::max(1, int(Client().bottom) / ItemHeight()); }

  void UpdateScrollBars() {
    if (Style() & WS_VSCROLL) {
      // The range is given as the last index and the page as a number of rows, so the furthest
      // thumb position equals the largest top that SetTop allows.
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count() - 1), UINT(PageSize()), m_nTop,
                    0};
      SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
    }
    if (Style() & WS_HSCROLL) {
      SCROLLINFO si{
          sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, m_nExtent - 1), UINT(Client().right), m_nScrollX,
          0};
      SetScrollInfo(m_hwnd, SB_HORZ, &si, TRUE);
    }
  }

  void SetTop(int top) {
    top = std::clamp(top, 0, std::max(0, Count() - PageSize()));
    // Callers that changed the item count must still call UpdateScrollBars themselves, since an
    // unchanged top returns here.
    if (top == m_nTop) return;
    m_nTop = top;
    UpdateScrollBars();
    Invalidate();
  }
  void EnsureVisible(int i) {
    if (!Valid(i)) return;
    // Scrolls by the least amount: an item above becomes the first row, one below becomes the
    // last. With 5 rows, showing item 9 sets the top to 5.
    if (i < m_nTop) SetTop(i);
    else if (i >= m_nTop + PageSize()) SetTop(i - PageSize() + 1);
  }

  int Insert(int at, LPARAM lParam) {
    Item item;
    // A null text is stored as an empty string.
    if (HasStrings()) item.text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
    else item.data = ULONG_PTR(lParam);
    // Index -1, or one past the end, appends.
    if (at < 0 || at > Count()) at = Count();
    m_items.insert(m_items.begin() + at, item);
    // Keeps the selection on the same item: with item 3 selected, inserting at 3 or before moves
    // it to 4. With no selection the value is -1, below every position, and stays.
    if (m_nCurSel >= at) ++m_nCurSel;
    UpdateScrollBars();
    Invalidate();
    return at;
  }
  // Finds the place by binary search without regard to case, so it relies on the items already
  // being in order. Lists without strings have nothing to compare and append.
  int SortedPosition(LPARAM lParam) const {
    if (!HasStrings()) return Count();
    const char* text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
    // After the last item that sorts before it or equal to it.
    auto at = std::partition_point(m_items.begin(), m_items.end(),
                                   [text](const Item& item) { return strcasecmp(item.text.c_str(), text) <= 0; });
    // Equal texts keep the order in which they were added. Into "a", "C" a "b" goes to position 1.
    return int(at - m_items.begin());
  }

  bool IsSelected(int i) const { return Multiple() ? m_items[size_t(i)].selected : i == m_nCurSel; }

  // Selection by the user; LBN_SELCHANGE when it changed.
  void UserSelect(int i, bool shift, bool ctrl) {
    // ItemAt gives -1 for a press below the last item, which ends here without a change or
    // notification.
    if (!Valid(i) || (Style() & LBS_NOSEL)) return;
    bool changed = false;
    if (Style() & LBS_MULTIPLESEL) {
      // In this mode a press toggles one item and leaves the others; Shift and Ctrl have no
      // effect.
      m_items[size_t(i)].selected = !m_items[size_t(i)].selected;
      changed = true;
    } else if (Style() & LBS_EXTENDEDSEL) {
      // Without Shift the anchor moves to i, so the range below shrinks to that one item. With the
      // anchor at 2, Shift and item 5 select 2 to 5 and clear the rest.
      if (!shift) m_nAnchor = i;
      const int lo = std::min(m_nAnchor, i), hi = std::max(m_nAnchor, i);
      for (int k = 0; k < Count(); ++k) {
        bool sel = m_items[size_t(k)].selected;
        // Ctrl alone toggles item i and keeps the others. With Shift held as well, the range rule
        // applies.
        if (ctrl && !shift) sel = k == i ? !sel : sel;
        else sel = k >= lo && k <= hi;
        if (sel != m_items[size_t(k)].selected) changed = true;
        m_items[size_t(k)].selected = sel;
      }
    } else {
      changed = m_nCurSel != i;
      m_nCurSel = i;
    }
    m_nCaret = i;
    EnsureVisible(i);
    Invalidate();
    // Sent last, so a handler that asks for the selection gets the new state. The combo box needs
    // the message from its pop-up whatever the style says.
    if (changed && ((Style() & LBS_NOTIFY) || m_bComboPopup)) Command(LBN_SELCHANGE);
  }

  int ItemAt(POINT pt) const {
    // Tested separately because integer division rounds toward zero: y = -5 would otherwise give
    // the top row.
    if (pt.y < 0) return -1;
    // With a top of 3 and rows of 17 pixels, y = 40 falls in item 3 + 2 = 5.
    const int i = m_nTop + pt.y / ItemHeight();
    return Valid(i) ? i : -1;
  }
  // Client coordinates relative to the top row, so items scrolled off above have a negative top.
  // Horizontal scrolling is not included; Paint applies it to the text alone.
  RECT ItemRect(int i) const {
    RECT rc = Client();
    const int h = ItemHeight();
    return RECT{0, (i - m_nTop) * h, rc.right, (i - m_nTop + 1) * h};
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    HBRUSH back = ParentBrush(hdc, WM_CTLCOLORLISTBOX);
    FillRect(hdc, &rc, back);
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    for (int i = m_nTop; i < Count(); ++i) {
      RECT r = ItemRect(i);
      // Ends at the first row that starts below the window; a row cut off by the edge is still
      // drawn.
      if (r.top >= rc.bottom) break;
      const bool selected = IsSelected(i);
      // The focus mark follows the caret in multiple selection, where the caret item need not be
      // selected.
      const bool focus = m_bFocused && i == (Multiple() ? m_nCaret : m_nCurSel);
      if (OwnerDraw()) {
        DRAWITEMSTRUCT dis{ODT_LISTBOX, UINT(Id()), UINT(i), ODA_DRAWENTIRE,         0,
                           m_hwnd,      hdc,        r,       m_items[size_t(i)].data};
        if (selected) dis.itemState |= ODS_SELECTED;
        if (focus) dis.itemState |= ODS_FOCUS;
        if (!IsWindowEnabled(m_hwnd)) dis.itemState |= ODS_DISABLED;
        SendOwnerDraw(WM_DRAWITEM, &dis);
        // The owner draws the whole row, including selection and focus, so none of the standard
        // drawing follows.
        continue;
      }
      if (selected) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, GetSysColor(selected                  ? COLOR_HIGHLIGHTTEXT
                                    : IsWindowEnabled(m_hwnd) ? COLOR_WINDOWTEXT
                                                              : COLOR_GRAYTEXT));
      RECT text = r;
      text.left += 2 - m_nScrollX;
      DrawText(hdc, m_items[size_t(i)].text.c_str(), -1, &text,
               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((Style() & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
      if (focus) DrawFocusRect(hdc, &r);
    }
    // The device context is not ours, so its former font is put back.
    SelectObject(hdc, old);
  }

  void OnKey(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // With nothing selected cur is -1: Down then leads to 0, and Up gives -2, which the clamp
    // below also turns into 0.
    int cur = Multiple() ? m_nCaret : m_nCurSel;
    int next = cur;
    switch (key) {
      case VK_UP: next = cur - 1; break;
      case VK_DOWN: next = cur + 1; break;
      case VK_PRIOR: next = cur - PageSize(); break;
      case VK_NEXT: next = cur + PageSize(); break;
      case VK_HOME: next = 0; break;
      case VK_END: next = Count() - 1; break;
      case VK_SPACE:
        if (Style() & LBS_MULTIPLESEL) UserSelect(m_nCaret, false, false);
        return;
      case VK_RETURN:
        if (m_bComboPopup) SendMessage(Parent(), kListClosed, TRUE, 0);
        return;
      case VK_ESCAPE:
        if (m_bComboPopup) SendMessage(Parent(), kListClosed, FALSE, 0);
        return;
      default: return;
    }
    // Needed before the clamp, whose upper limit would be -1 and below the lower one.
    if (Count() == 0) return;
    next = std::clamp(next, 0, Count() - 1);
    // The arrows move just the caret here; Space toggles the item under it. In the other modes
    // moving also selects.
    if (Style() & LBS_MULTIPLESEL) {
      m_nCaret = next;
      EnsureVisible(next);
      Invalidate();
      return;
    }
    UserSelect(next, shift, ctrl);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        // Notifications and owner drawing keep going to the window that was
        // the parent at creation, also after the list becomes top-level.
        if (!m_hNotify) m_hNotify = GetParent(m_hwnd);
        if (Style() & LBS_OWNERDRAWFIXED) {
          // The default height is filled in beforehand and stays in force if the owner does not
          // answer WM_MEASUREITEM.
          MEASUREITEMSTRUCT mis{ODT_LISTBOX, UINT(Id()), 0, 0, UINT(LineHeight() + 1), 0};
          SendOwnerDraw(WM_MEASUREITEM, &mis);
          m_nItemHeight = int(mis.itemHeight);
        }
        UpdateScrollBars();
        return 0;
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      // Paint fills the whole client area itself, so erasing first would just add flicker.
      case WM_ERASEBKGND: return 1;
      case WM_SIZE: UpdateScrollBars(); break;
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_MOUSEACTIVATE:
        if (m_bComboPopup) return 3;  // MA_NOACTIVATE: the combo box keeps the focus
        break;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        if (Style() & LBS_NOTIFY) Command(LBN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        if (Style() & LBS_NOTIFY) Command(LBN_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) {
          if (m_bComboPopup) {
            // The pop-up holds the capture while open, so presses elsewhere arrive here too; one
            // outside its client area closes it without a choice.
            SendMessage(Parent(), kListClosed, FALSE, 0);
            return 0;
          }
          break;  // the scroll bars
        }
        // The pop-up leaves the focus with the combo box, which closes the list when it loses it.
        if (!m_bComboPopup) SetFocus(m_hwnd);
        UserSelect(ItemAt(pt), (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0);
        if (!Multiple()) {
          m_bTracking = true;
          // Lets a drag keep selecting after the pointer has left and come back. The pop-up
          // already has the capture from Drop.
          if (!m_bComboPopup) SetCapture(m_hwnd);
        }
        return 0;
      }
      case WM_MOUSEMOVE:
        if (m_bTracking || m_bComboPopup) {
          POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          RECT rc = Client();
          if (PtInRect(&rc, pt) && (m_bTracking || m_bComboPopup)) {
            const int i = ItemAt(pt);
            // The comparison avoids selecting again on each small movement within a row.
            if (Valid(i) && i != m_nCurSel && !Multiple()) UserSelect(i, false, false);
          }
        }
        return 0;
      case WM_LBUTTONUP: {
        if (m_bTracking) {
          m_bTracking = false;
          if (!m_bComboPopup) ReleaseCapture();
        }
        if (m_bComboPopup) {
          POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          RECT rc = Client();
          // The release that ends the click on the combo box's button also arrives here because of
          // the capture. It lies outside the list, so the list stays open.
          if (PtInRect(&rc, pt)) SendMessage(Parent(), kListClosed, TRUE, 0);
        }
        return 0;
      }
      case WM_LBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) {
          // In the pop-up a fast second press outside is still a press outside and must close the
          // list.
          if (m_bComboPopup) return Handle(WM_LBUTTONDOWN, wParam, lParam);
          break;
        }
        // The second press selects like the first, then the double click is told.
        Handle(WM_LBUTTONDOWN, wParam, lParam);
        if ((Style() & LBS_NOTIFY) && !m_bComboPopup) Command(LBN_DBLCLK);
        return 0;
      }
      case WM_KEYDOWN: OnKey(wParam); return 0;
      case WM_VSCROLL: {
        // The targets are not checked here because SetTop clamps them; SB_BOTTOM passes Count()
        // and lands on the last full page.
        switch (LOWORD(wParam)) {
          case SB_LINEUP: SetTop(m_nTop - 1); break;
          case SB_LINEDOWN: SetTop(m_nTop + 1); break;
          case SB_PAGEUP: SetTop(m_nTop - PageSize()); break;
          case SB_PAGEDOWN: SetTop(m_nTop + PageSize()); break;
          case SB_TOP: SetTop(0); break;
          case SB_BOTTOM: SetTop(Count()); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: SetTop(HIWORD(wParam)); break;
        }
        return 0;
      }
      case WM_HSCROLL: {
        const int width = int(Client().right), maxX = std::max(0, m_nExtent - width);
        int x = m_nScrollX;
        switch (LOWORD(wParam)) {
          case SB_LINELEFT: x -= 8; break;
          case SB_LINERIGHT: x += 8; break;
          case SB_PAGELEFT: x -= width; break;
          case SB_PAGERIGHT: x += width; break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: x = HIWORD(wParam); break;
        }
        // Without an extent wider than the window maxX is 0 and the position stays at the left
        // edge.
        m_nScrollX = std::clamp(x, 0, maxX);
        UpdateScrollBars();
        Invalidate();
        return 0;
      }
      // Three rows for one notch, upwards for a positive delta. Multiplying first keeps part of
      // smaller movements: a delta of 40 still gives one row.
      case WM_MOUSEWHEEL: SetTop(m_nTop - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA); return 0;
      case WM_ENABLE: Invalidate(); return 0;

      // LBS_SORT affects this message alone; LB_INSERTSTRING puts the item where it is told, even
      // in a sorted list.
      case LB_ADDSTRING: return Insert((Style() & LBS_SORT) ? SortedPosition(lParam) : Count(), lParam);
      case LB_INSERTSTRING: return Insert(int(wParam), lParam);
      case LB_DELETESTRING: {
        const int i = int(wParam);
        if (!Valid(i)) return LB_ERR;
        m_items.erase(m_items.begin() + i);
        // Deleting the selected item leaves no selection; deleting one before it moves the index
        // down so that the same item stays selected.
        if (m_nCurSel == i) m_nCurSel = -1;
        else if (m_nCurSel > i) --m_nCurSel;
        m_nCaret = std::min(m_nCaret, std::max(0, Count() - 1));
        // Clamps again for the smaller count: 10 items with 4 rows and a top of 6 become 9 items,
        // and the top goes to 5.
        SetTop(m_nTop);
        UpdateScrollBars();
        Invalidate();
        return Count();
      }
      case LB_RESETCONTENT:
        m_items.clear();
        m_nCurSel = -1;
        m_nCaret = m_nAnchor = m_nTop = 0;
        UpdateScrollBars();
        Invalidate();
        return 0;
      case LB_GETCOUNT: return Count();
      case LB_GETTEXT: {
        const int i = int(wParam);
        if (!Valid(i)) return LB_ERR;
        if (!HasStrings()) {
          // A list without strings hands out the stored value in place of a text, and its size as
          // the length.
          if (lParam) *reinterpret_cast<ULONG_PTR*>(lParam) = m_items[size_t(i)].data;
          return sizeof(ULONG_PTR);
        }
        // The message carries no buffer size, so the caller must provide the length from
        // LB_GETTEXTLEN plus one for the terminator.
        return CopyOut(m_items[size_t(i)].text, reinterpret_cast<LPSTR>(lParam),
                       int(m_items[size_t(i)].text.size()) + 1);
      }
      case LB_GETTEXTLEN:
        return Valid(int(wParam)) ? (HasStrings() ? LRESULT(m_items[wParam].text.size()) : LRESULT(sizeof(ULONG_PTR)))
                                  : LB_ERR;
      case LB_GETITEMDATA: return Valid(int(wParam)) ? LRESULT(m_items[wParam].data) : LB_ERR;
      case LB_SETITEMDATA:
        if (!Valid(int(wParam))) return LB_ERR;
        m_items[wParam].data = ULONG_PTR(lParam);
        return LB_OKAY;
      // With multiple selection this is the caret item, whether or not it is selected.
      case LB_GETCURSEL: return Multiple() ? (Count() ? m_nCaret : LB_ERR) : m_nCurSel;
      case LB_SETCURSEL: {
        if (Multiple()) return LB_ERR;
        const int i = int(wParam);
        // An invalid index, -1 included, clears the selection. The return value is then LB_ERR
        // even when clearing was the intention.
        m_nCurSel = Valid(i) ? i : -1;
        if (Valid(i)) {
          m_nCaret = i;
          EnsureVisible(i);
        }
        Invalidate();
        return Valid(i) ? i : LB_ERR;
      }
      case LB_GETSEL: return Valid(int(wParam)) ? (IsSelected(int(wParam)) ? 1 : 0) : LB_ERR;
      case LB_SETSEL: {
        if (!Multiple()) return LB_ERR;
        const int i = int(lParam);
        // Index -1 addresses all items and leaves the caret where it is.
        if (i == -1) {
          for (auto& item : m_items) item.selected = wParam != 0;
        } else {
          if (!Valid(i)) return LB_ERR;
          m_items[size_t(i)].selected = wParam != 0;
          m_nCaret = i;
        }
        Invalidate();
        return LB_OKAY;
      }
      case LB_SELITEMRANGE: {
        if (!Multiple()) return LB_ERR;
        const int lo = LOWORD(lParam), hi = HIWORD(lParam);
        // Both ends are included: a low word of 2 and a high word of 4 change items 2, 3 and 4. An
        // end past the last item is cut off.
        for (int i = std::max(0, lo); i <= hi && i < Count(); ++i) m_items[size_t(i)].selected = wParam != 0;
        Invalidate();
        return LB_OKAY;
      }
      case LB_GETSELCOUNT: {
        if (!Multiple()) return LB_ERR;
        return LRESULT(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.selected; }));
      }
      case LB_GETSELITEMS: {
        if (!Multiple()) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Stops after wParam indices, the capacity of the caller's array.
        for (int i = 0; i < Count() && n < int(wParam); ++i)
          if (m_items[size_t(i)].selected) {
            if (out) out[n] = i;
            ++n;
          }
        return n;
      }
      case LB_GETCARETINDEX: return Multiple() ? m_nCaret : m_nCurSel;
      case LB_SETCARETINDEX:
        if (!Valid(int(wParam))) return LB_ERR;
        m_nCaret = int(wParam);
        EnsureVisible(m_nCaret);
        Invalidate();
        return LB_OKAY;
      case LB_GETANCHORINDEX: return m_nAnchor;
      case LB_SETANCHORINDEX: m_nAnchor = int(wParam); return LB_OKAY;
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT:
      case LB_SELECTSTRING: {
        const std::string wanted = ToLower(lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        const int n = Count();
        if (!n) return LB_ERR;
        // The search begins after the given item, and at the top for -1 or an index out of range.
        const int start = int(wParam) < 0 || int(wParam) >= n ? 0 : int(wParam) + 1;
        for (int k = 0; k < n; ++k) {
          // Wraps around, so the starting item is tested last: from 2 in a list of 5 the order is
          // 3, 4, 0, 1, 2.
          const int i = (start + k) % n;
          const std::string text = ToLower(m_items[size_t(i)].text);
          // LB_FINDSTRINGEXACT compares the whole text, the other two just the beginning; both
          // sides are in lower case.
          const bool match = msg == LB_FINDSTRINGEXACT ? text == wanted : text.compare(0, wanted.size(), wanted) == 0;
          if (!match) continue;
          if (msg == LB_SELECTSTRING) {
            if (Multiple()) return LB_ERR;
            m_nCurSel = i;
            EnsureVisible(i);
            Invalidate();
          }
          return i;
        }
        return LB_ERR;
      }
      case LB_GETTOPINDEX: return m_nTop;
      case LB_SETTOPINDEX:
        // An empty list accepts any index, and SetTop turns it into 0.
        if (!Valid(int(wParam)) && Count()) return LB_ERR;
        SetTop(int(wParam));
        return LB_OKAY;
      case LB_GETITEMRECT: {
        if (!Valid(int(wParam)) || !lParam) return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(int(wParam));
        return LB_OKAY;
      }
      case LB_ITEMFROMPOINT: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        const int i = m_nTop + std::max(0, int(pt.y)) / ItemHeight();
        const bool outside = !PtInRect(&rc, pt) || !Valid(i);
        // The low word is the nearest item, the high word tells whether the point missed. With 3
        // items of 17 pixels, y = 100 gives item 2 and 1.
        return MAKELRESULT(Valid(i) ? i : std::max(0, Count() - 1), outside ? 1 : 0);
      }
      case LB_SETITEMHEIGHT:
        if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
        // One height serves the whole list, so the item index in wParam is not looked at.
        m_nItemHeight = LOWORD(lParam);
        UpdateScrollBars();
        Invalidate();
        return LB_OKAY;
      case LB_GETITEMHEIGHT: return ItemHeight();
      case LB_SETHORIZONTALEXTENT:
        m_nExtent = int(wParam);
        // A smaller extent may leave the position beyond the new limit, so it is pulled back.
        m_nScrollX = std::min(m_nScrollX, std::max(0, m_nExtent - int(Client().right)));
        UpdateScrollBars();
        Invalidate();
        return 0;
      case LB_GETHORIZONTALEXTENT: return m_nExtent;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

// Combo box: a face (or an edit for CBS_DROPDOWN) and a pop-up list box.
class ComboBoxControl : public Control {
 public:
  using Control::Control;

  // A top-level pop-up that holds the items and the selection. The combo box keeps no copy and
  // asks the list each time.
  HWND m_hList = nullptr;
  // Stays null for a drop-down list; much of the class tests this handle to tell the two kinds
  // apart.
  HWND m_hEdit = nullptr;
  bool m_bDropped = false, m_bFocused = false;
  // Selection when the list opened. CloseUp returns to it if the user cancels, since moving
  // through the open list already changes the selection.
  int m_nSelAtDrop = -1;
  int m_nDropHeight = 0;

  // The low two style bits hold a number, not separate flags, so they are masked and compared as a
  // whole.
  bool IsList() const { return (Style() & 3) == CBS_DROPDOWNLIST; }
  ListBoxControl* List() const { return m_hList ? StateOf<ListBoxControl>(m_hList) : nullptr; }
  int CurSel() const { return int(SendMessage(m_hList, LB_GETCURSEL, 0, 0)); }
  // Reads the list's state directly and gives an empty string for -1, so callers need not check
  // for a selection.
  std::string ItemText(int i) const {
    auto* list = List();
    return list && list->Valid(i) ? list->m_items[size_t(i)].text : std::string();
  }
  RECT ButtonRect() const {
    RECT rc = Client();
    return RECT{rc.right - GetSystemMetrics(SM_CXVSCROLL), rc.top, rc.right, rc.bottom};
  }

  // Brings the shown text in line with the list's selection, in the edit if there is one and
  // otherwise as the window's own text. With no selection the text becomes empty.
  void ShowSelection() {
    if (m_hEdit) SetWindowText(m_hEdit, ItemText(CurSel()).c_str());
    else DefWindowProc(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ItemText(CurSel()).c_str()));
    Invalidate();
  }

  void Drop() {
    if (m_bDropped || !m_hList) return;
    // Sent before the items are counted, so an owner that fills the list in answer to it gets the
    // right height.
    Command(CBN_DROPDOWN);
    RECT wr;
    GetWindowRect(m_hwnd, &wr);
    auto* list = List();
    // Room for at most 8 rows, and for one when the list is empty. With 20 items of 17 pixels the
    // height is 8 * 17 + 2 = 138, the 2 being for the border.
    const int rows = std::clamp(list ? list->Count() : 0, 1, 8);
    const int height = m_nDropHeight > 0 ? m_nDropHeight : rows * (list ? list->ItemHeight() : 16) + 2;
    SetWindowPos(m_hList, HWND_TOPMOST, wr.left, wr.bottom, wr.right - wr.left, height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The new size changes the number of rows on a page.
    if (list) list->UpdateScrollBars();
    m_nSelAtDrop = CurSel();
    m_bDropped = true;
    // Sends mouse input to the list, so that it notices a press outside and can close.
    SetCapture(m_hList);
    Invalidate();
  }

  void CloseUp(bool chosen) {
    if (!m_bDropped) return;
    // Cleared first, so a nested call, such as one caused by a handler moving the focus, returns
    // at once and the notifications are not sent twice.
    m_bDropped = false;
    if (GetCapture() == m_hList) ReleaseCapture();
    ShowWindow(m_hList, SW_HIDE);
    if (!chosen && CurSel() != m_nSelAtDrop) {
      // A saved -1 is an invalid index for the list and so restores the state without a selection.
      SendMessage(m_hList, LB_SETCURSEL, WPARAM(m_nSelAtDrop), 0);
      ShowSelection();
    }
    Command(CBN_CLOSEUP);
    Command(chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Invalidate();
  }

  // Selection moved by the keys of a closed combo box.
  void Step(int delta) {
    auto* list = List();
    if (!list || list->Count() == 0) return;
    const int cur = CurSel();
    // With nothing selected the first item is taken, whatever the delta. From item 2 of 5, a step
    // of 8 ends at item 4.
    const int next = std::clamp(cur < 0 ? 0 : cur + delta, 0, list->Count() - 1);
    // At either end of the list the key changes nothing, and no CBN_SELCHANGE is sent.
    if (next == cur) return;
    SendMessage(m_hList, LB_SETCURSEL, WPARAM(next), 0);
    ShowSelection();
    Command(CBN_SELCHANGE);
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOW));
    DrawEdge(hdc, &rc, EDGE_SUNKEN, BF_RECT);
    RECT button = ButtonRect();
    InflateRect(&button, -2, -2);
    button.left += 2;
    FillRect(hdc, &button, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &button, m_bDropped ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    DrawArrow(hdc, button, 1, IsWindowEnabled(m_hwnd));
    // The edit is a child window that paints the rest of the face itself.
    if (m_hEdit) return;
    RECT face{rc.left + 3, rc.top + 3, button.left - 1, rc.bottom - 3};
    const int sel = CurSel();
    if (Style() & CBS_OWNERDRAWFIXED) {
      auto* list = List();
      // With no selection the item id is -1 converted to UINT and the data is 0; the owner must be
      // ready for that.
      DRAWITEMSTRUCT dis{ODT_COMBOBOX,
                         UINT(Id()),
                         UINT(sel),
                         ODA_DRAWENTIRE,
                         0,
                         m_hwnd,
                         hdc,
                         face,
                         list && list->Valid(sel) ? list->m_items[size_t(sel)].data : 0};
      if (m_bFocused) dis.itemState |= ODS_SELECTED | ODS_FOCUS;
      if (HWND parent = Parent()) SendMessage(parent, WM_DRAWITEM, WPARAM(Id()), reinterpret_cast<LPARAM>(&dis));
      return;
    }
    // While the list is open the highlight is shown there, not on the face.
    if (m_bFocused && !m_bDropped) FillRect(hdc, &face, GetSysColorBrush(COLOR_HIGHLIGHT));
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(!IsWindowEnabled(m_hwnd)    ? COLOR_GRAYTEXT
                                  : m_bFocused && !m_bDropped ? COLOR_HIGHLIGHTTEXT
                                                              : COLOR_WINDOWTEXT));
    face.left += 2;
    DrawText(hdc, ItemText(sel).c_str(), -1, &face, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(hdc, old);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: {
        DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
        // The combo styles that concern the items are handed on to the list, which does the
        // sorting and storing.
        if (Style() & CBS_SORT) listStyle |= LBS_SORT;
        if (Style() & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
        if (Style() & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
        // Created without WS_VISIBLE and with a token size; Drop gives it its place each time it
        // opens.
        m_hList = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WC_LISTBOX, "", listStyle, 0, 0, 10, 10, m_hwnd,
                                 reinterpret_cast<HMENU>(1000), nullptr, nullptr);
        if (auto* list = List()) {
          list->m_bComboPopup = true;
          list->m_hNotify = m_hwnd;  // its owner is the top-level window, its notifications are ours
        }
        if (!IsList()) {
          RECT rc = Client();
          m_hEdit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                   rc.right - GetSystemMetrics(SM_CXVSCROLL) - 5, rc.bottom - 6, m_hwnd,
                                   reinterpret_cast<HMENU>(1001), nullptr, nullptr);
        }
        // Returning -1 makes the creation of the combo box fail, because it cannot work without
        // its list.
        return m_hList ? 0 : -1;
      }
      case WM_DESTROY:
        // The list is a pop-up and not a child, so it does not go away with the combo box by
        // itself; the edit does.
        if (m_hList) DestroyWindow(m_hList);
        m_hList = nullptr;
        return 0;
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_SIZE:
        if (m_hEdit)
          MoveWindow(m_hEdit, 3, 3, LOWORD(lParam) - GetSystemMetrics(SM_CXVSCROLL) - 5, HIWORD(lParam) - 6, TRUE);
        break;
      case WM_SETFONT:
        // Both parts need the same font; the list also derives its row height from it. The message
        // then goes on to the base class for the face.
        if (m_hEdit) SendMessage(m_hEdit, WM_SETFONT, wParam, lParam);
        if (m_hList) SendMessage(m_hList, WM_SETFONT, wParam, lParam);
        break;
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
        m_bFocused = true;
        // Moving the focus sends WM_KILLFOCUS here with the edit's handle. That case returns
        // early, so the combo box still counts as focused.
        if (m_hEdit) SetFocus(m_hEdit);
        Invalidate();
        Command(CBN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        if (reinterpret_cast<HWND>(wParam) == m_hEdit) return 0;
        m_bFocused = false;
        CloseUp(false);
        Invalidate();
        Command(CBN_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        if (m_bDropped) {
          CloseUp(false);
          return 0;
        }
        SetFocus(m_hEdit ? m_hEdit : m_hwnd);
        // A drop-down list opens from its whole face, an editable combo box just from the button.
        if (const RECT button = ButtonRect();
            IsList() || PtInRect(&button, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
          Drop();
        return 0;
      case WM_KEYDOWN:
        // The open list has no focus, so keys arrive here. Enter and Escape close it; the others
        // go to the list's OnKey, and its LBN_SELCHANGE comes back as WM_COMMAND.
        if (m_bDropped) {
          if (wParam == VK_RETURN) CloseUp(true);
          else if (wParam == VK_ESCAPE) CloseUp(false);
          else SendMessage(m_hList, WM_KEYDOWN, wParam, lParam);
          return 0;
        }
        switch (wParam) {
          case VK_F4: Drop(); return 0;
          case VK_UP: Step(-1); return 0;
          case VK_DOWN:
            if (GetKeyState(VK_MENU) < 0) Drop();
            else Step(1);
            return 0;
          // A step larger than the usual list; the clamp in Step stops it at the first item, and
          // for End at the last.
          case VK_HOME: Step(-0x10000); return 0;
          case VK_END: Step(0x10000); return 0;
          case VK_PRIOR: Step(-8); return 0;
          case VK_NEXT: Step(8); return 0;
        }
        return 0;
      case WM_CHAR: {
        if (!IsList()) return 0;
        // A typed letter selects the next item that begins with it.
        const char typed[2] = {char(wParam), 0};
        // Starting after the current item lets the same letter, typed again, go through the items
        // that begin with it and wrap to the first.
        const int found = int(SendMessage(m_hList, LB_FINDSTRING, WPARAM(CurSel()), reinterpret_cast<LPARAM>(typed)));
        if (found >= 0) Step(found - CurSel());
        return 0;
      }
      case WM_COMMAND:
        // Also arrives while the pointer moves over the open list, so the text and CBN_SELCHANGE
        // follow the highlighted item before the list closes.
        if (reinterpret_cast<HWND>(lParam) == m_hList && HIWORD(wParam) == LBN_SELCHANGE) {
          ShowSelection();
          Command(CBN_SELCHANGE);
          return 0;
        }
        if (m_hEdit && reinterpret_cast<HWND>(lParam) == m_hEdit) {
          if (HIWORD(wParam) == EN_CHANGE) {
            Command(CBN_EDITUPDATE);
            Command(CBN_EDITCHANGE);
          }
          return 0;
        }
        return 0;
      case kListClosed: CloseUp(wParam != 0); return 0;
      case WM_SETTEXT:
        if (m_hEdit) return SendMessage(m_hEdit, WM_SETTEXT, wParam, lParam);
        break;
      case WM_GETTEXT:
        if (m_hEdit) return SendMessage(m_hEdit, WM_GETTEXT, wParam, lParam);
        // The text of a drop-down list comes from the selected item, not from the stored window
        // text.
        return CopyOut(ItemText(CurSel()), reinterpret_cast<LPSTR>(lParam), int(wParam));
      case WM_GETTEXTLENGTH:
        if (m_hEdit) return SendMessage(m_hEdit, WM_GETTEXTLENGTH, 0, 0);
        return LRESULT(ItemText(CurSel()).size());
      case WM_ENABLE:
        if (m_hEdit) EnableWindow(m_hEdit, BOOL(wParam));
        Invalidate();
        return 0;

      // The list's results are returned unchanged here and below, which works because CB_ERR and
      // LB_ERR are both -1.
      case CB_ADDSTRING: return SendMessage(m_hList, LB_ADDSTRING, 0, lParam);
      case CB_INSERTSTRING: return SendMessage(m_hList, LB_INSERTSTRING, wParam, lParam);
      case CB_DELETESTRING: {
        const LRESULT r = SendMessage(m_hList, LB_DELETESTRING, wParam, 0);
        Invalidate();
        return r;
      }
      case CB_RESETCONTENT:
        SendMessage(m_hList, LB_RESETCONTENT, 0, 0);
        if (m_hEdit) SetWindowText(m_hEdit, "");
        Invalidate();
        return CB_OKAY;
      case CB_GETCOUNT: return SendMessage(m_hList, LB_GETCOUNT, 0, 0);
      case CB_GETCURSEL: return CurSel();
      case CB_SETCURSEL: {
        const LRESULT r = SendMessage(m_hList, LB_SETCURSEL, wParam, 0);
        // Also done when the index is invalid, since the list has then dropped its selection and
        // the old text must go.
        ShowSelection();
        return r;
      }
      case CB_GETLBTEXT: return SendMessage(m_hList, LB_GETTEXT, wParam, lParam);
      case CB_GETLBTEXTLEN: return SendMessage(m_hList, LB_GETTEXTLEN, wParam, 0);
      case CB_GETITEMDATA: return SendMessage(m_hList, LB_GETITEMDATA, wParam, 0);
      case CB_SETITEMDATA: return SendMessage(m_hList, LB_SETITEMDATA, wParam, lParam);
      case CB_FINDSTRING: return SendMessage(m_hList, LB_FINDSTRING, wParam, lParam);
      case CB_FINDSTRINGEXACT: return SendMessage(m_hList, LB_FINDSTRINGEXACT, wParam, lParam);
      case CB_SELECTSTRING: {
        const LRESULT r = SendMessage(m_hList, LB_SELECTSTRING, wParam, lParam);
        // A failed search leaves the selection as it was, so the text stays too.
        if (r >= 0) ShowSelection();
        return r;
      }
      case CB_SHOWDROPDOWN:
        // Closing by message counts as cancelling: the selection goes back to what it was when the
        // list opened.
        if (wParam) Drop();
        else CloseUp(false);
        return TRUE;
      case CB_GETDROPPEDSTATE: return m_bDropped;
      case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam) return CB_ERR;
        RECT wr;
        GetWindowRect(m_bDropped ? m_hList : m_hwnd, &wr);
        *reinterpret_cast<RECT*>(lParam) = wr;
        return CB_OKAY;
      }
      case CB_SETITEMHEIGHT:
        if (int(wParam) == -1) return CB_OKAY;
        return SendMessage(m_hList, LB_SETITEMHEIGHT, 0, lParam);
      case CB_GETITEMHEIGHT: return SendMessage(m_hList, LB_GETITEMHEIGHT, 0, 0);
      case CB_LIMITTEXT:
        if (m_hEdit) SendMessage(m_hEdit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
      case CB_GETEDITSEL: return m_hEdit ? SendMessage(m_hEdit, EM_GETSEL, wParam, lParam) : CB_ERR;
      case CB_SETEDITSEL:
        // The casts to short keep the sign, so an end of 0xFFFF reaches the edit as -1, which
        // EM_SETSEL takes as the end of the text.
        return m_hEdit ? (SendMessage(m_hEdit, EM_SETSEL, WPARAM(short(LOWORD(lParam))), LPARAM(short(HIWORD(lParam)))),
                          TRUE)
                       : CB_ERR;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

void RegisterListBoxClasses() {
  // CS_DBLCLKS is required for WM_LBUTTONDBLCLK to arrive; without it LBN_DBLCLK would not be
  // sent, and the file dialog could not open folders by double click.
  RegisterControlClass(WC_LISTBOX, ControlProc<ListBoxControl>, CS_DBLCLKS);
  RegisterControlClass(WC_COMBOBOX, ControlProc<ComboBoxControl>, CS_DBLCLKS);
}

}  // namespace qor::controls::detail
