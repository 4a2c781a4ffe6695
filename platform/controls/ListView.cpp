// The header control and the list view in report mode: columns by width,
// items with subitems, item data and states, sorting by a callback, single
// and multiple selection, grid lines and whole-row selection, scrolling, and
// the notifications a parent expects (LVN_ITEMCHANGED, LVN_COLUMNCLICK,
// NM_CLICK, NM_DBLCLK, HDN_*).
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <numeric>
#include <strings.h>
#include <vector>

namespace qor::controls::detail {
namespace {

// Pixels of tolerance, used in two ways: how far from an item's right edge a divider can still be
// grabbed, and how far the mouse must move before a press turns into a drag. For an edge at 100, x
// from 96 to 104 counts as the divider.
constexpr int kDividerSlop = 4;

// The column strip. Items are stored by index in m_items while m_order holds their order on
// screen, so a reordered column keeps its index and the owner's subitem numbers stay right. A
// mouse press starts one of two gestures, resizing (m_nTracking) or pressing and perhaps moving an
// item (m_nPressed), and the parent is asked by notification before widths or places change; a
// nonzero answer refuses.
class HeaderControl : public Control {
 public:
  using Control::Control;

  struct Item {
    std::string text;
    int width = 0;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lParam = 0;
    int image = -1;
  };
  std::vector<Item> m_items;
  HIMAGELIST m_hImages = nullptr;
  // Must stay a permutation of 0 to Count()-1, since painting, hit testing and ItemRect index
  // m_items through it. Inserting and deleting items therefore renumber it. The order {2, 0, 1}
  // shows item 2 leftmost.
  std::vector<int> m_order;  // item indexes from left to right
  int m_nPressed = -1;       // item pressed with the mouse
  bool m_bDragging = false;  // the pressed item is being dragged to a new place
  int m_nPressX = 0;
  int m_nTracking = -1;  // item whose divider is dragged
  int m_nTrackStartX = 0, m_nTrackStartWidth = 0;

  int Count() const { return int(m_items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  // A linear search; an index that is not in m_order yields the size of m_order, one past the last
  // position.
  int PositionOf(int i) const { return int(std::find(m_order.begin(), m_order.end(), i) - m_order.begin()); }
  // Adds up the widths of the items shown to the left of i. With widths {50, 80, 30} and order {2,
  // 0, 1}, item 1 starts at 30 + 50 = 80 and ends at 160. The index must be valid, because m_items
  // is read without a check.
  RECT ItemRect(int i) const {
    RECT rc = Client();
    int x = 0;
    for (int k = 0; k < PositionOf(i) && k < Count(); ++k) x += m_items[size_t(m_order[size_t(k)])].width;
    return RECT{x, 0, x + m_items[size_t(i)].width, rc.bottom};
  }
  // Item under x, and whether x lies on its right divider.
  int HitTest(int x, bool* divider) const {
    int left = 0;
    *divider = false;
    for (int k = 0; k < Count(); ++k) {
      const int i = m_order[size_t(k)];
      const int right = left + m_items[size_t(i)].width;
      // The divider is tested before the body, so the first few pixels of an item belong to the
      // divider of its left neighbour. With widths 50 and 80, x = 53 gives the divider of the
      // first item, not the body of the second.
      if (std::abs(x - right) <= kDividerSlop && x >= right - kDividerSlop) {
        *divider = true;
        return i;
      }
      if (x >= left && x < right) return i;
      left = right;
    }
    return -1;
  }
  // Display position at x for a dragged item.
  int PositionAt(int x) const {
    int left = 0;
    for (int k = 0; k < Count(); ++k) {
      const int w = m_items[size_t(m_order[size_t(k)])].width;
      // The middle of each item is the boundary: left of it the dragged item takes that place,
      // right of it the search goes on. With widths 100 and 60, x = 40 gives position 0 and x = 50
      // gives position 1. Past the last middle the result is the last position.
      if (x < left + w / 2) return k;
      left += w;
    }
    return Count() - 1;
  }
  // The position counts places after the item has been taken out, which is why the removal comes
  // first and the clamp uses the shortened vector. Moving item 0 to position 2 in {0, 1, 2} leaves
  // {1, 2} and then gives {1, 2, 0}.
  void MoveTo(int i, int position) {
    m_order.erase(m_order.begin() + PositionOf(i));
    m_order.insert(m_order.begin() + std::clamp(position, 0, int(m_order.size())), i);
    Invalidate();
  }

  // Returns the parent's answer, which callers read as a refusal when it is nonzero. The HDITEM is
  // passed by pointer, so the parent can also alter the proposed values in place, and several
  // callers use them afterwards.
  LRESULT NotifyItem(UINT code, int i, HDITEM* item = nullptr, int button = 0) {
    NMHEADER nm{};
    nm.iItem = i;
    nm.iButton = button;
    nm.pitem = item;
    return Notify(code, &nm.hdr);
  }

  // Copies just the fields named in the mask. Callback text is stored as an empty string, since
  // the header has no way to ask for text later. HDI_ORDER is left to the callers because it
  // changes m_order and not the item.
  void Store(Item& item, const HDITEM& in) {
    if (in.mask & HDI_TEXT) item.text = in.pszText && in.pszText != LPSTR_TEXTCALLBACK ? in.pszText : "";
    if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
    if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) item.lParam = in.lParam;
    if (in.mask & HDI_IMAGE) item.image = in.iImage;
  }

  void SetWidth(int i, int width) {
    HDITEM change{};
    change.mask = HDI_WIDTH;
    change.cxy = std::max(0, width);
    if (NotifyItem(HDN_ITEMCHANGING, i, &change)) return;
    // Reads the width back from the notification structure, so a parent that edits cxy during
    // HDN_ITEMCHANGING can limit the column without refusing the change.
    m_items[size_t(i)].width = change.cxy;
    Invalidate();
    NotifyItem(HDN_ITEMCHANGED, i, &change);
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < Count(); ++i) {
      const Item& item = m_items[size_t(i)];
      RECT r = ItemRect(i);
      // A column narrowed to zero is hidden, so nothing is drawn for it, not even an edge.
      if (r.right <= r.left) continue;
      // For an owner-drawn item the parent paints the whole rectangle in reply to WM_DRAWITEM; the
      // edge, the image, the text and the arrow below are left out.
      if (item.fmt & HDF_OWNERDRAW) {
        DRAWITEMSTRUCT dis{
            ODT_HEADER, UINT(Id()), UINT(i), ODA_DRAWENTIRE,        i == m_nPressed ? UINT(ODS_SELECTED) : 0u,
            m_hwnd,     hdc,        r,       ULONG_PTR(item.lParam)};
        if (HWND parent = Parent()) SendMessage(parent, WM_DRAWITEM, WPARAM(Id()), reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      DrawEdge(hdc, &r, i == m_nPressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      RECT inner{r.left + 6, r.top + 1, r.right - 6, r.bottom - 1};
      // Shifts the contents by one pixel, so that the item looks pushed in together with its
      // sunken edge.
      if (i == m_nPressed) OffsetRect(&inner, 1, 1);
      int cx = 0, cy = 0;
      // The size query comes last in the chain, so cx and cy are filled in when the flag, the list
      // and the index all hold. They stay 0 when an earlier test fails.
      const bool image =
          (item.fmt & HDF_IMAGE) && m_hImages && item.image >= 0 && ImageList_GetIconSize(m_hImages, &cx, &cy);
      const bool arrow = (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
      // Room taken by things other than text: the image with a gap of 4, and the arrow, which is 8
      // wide after a gap of 4. In an item 100 wide, inner is 88; with a 16 pixel image and an
      // arrow, extra is 20 + 12 = 32 and 56 pixels remain for text.
      const int extra = (image ? cx + 4 : 0) + (arrow ? 12 : 0);
      SIZE text{};
      GetTextExtentPoint32(hdc, item.text.c_str(), int(item.text.size()), &text);
      const int available = std::max<int>(0, inner.right - inner.left - extra);
      const int textWidth = std::min<int>(text.cx, available);
      int x = inner.left;
      const int content = textWidth + extra;
      if ((item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT) x = inner.right - content;
      if ((item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER) x = (inner.left + inner.right - content) / 2;
      // If image and arrow alone are wider than the item, right or centre alignment would start
      // left of the inner area; this keeps the start inside it.
      x = std::max<int>(x, inner.left);
      const bool imageRight = (item.fmt & HDF_BITMAP_ON_RIGHT) != 0;
      int textX = x;
      if (image && !imageRight) {
        ImageList_Draw(m_hImages, item.image, hdc, x, (inner.top + inner.bottom - cy) / 2, ILD_TRANSPARENT);
        textX += cx + 4;
      }
      RECT t{textX, inner.top, textX + textWidth, inner.bottom};
      // Text is drawn when HDF_STRING asks for it, and also when the format names neither a bitmap
      // nor an image, so an item with no content flag still shows its label.
      if (item.fmt & HDF_STRING || !(item.fmt & (HDF_BITMAP | HDF_IMAGE)))
        DrawText(hdc, item.text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      int after = t.right + 4;
      if (image && imageRight) {
        ImageList_Draw(m_hImages, item.image, hdc, after, (inner.top + inner.bottom - cy) / 2, ILD_TRANSPARENT);
        after += cx + 4;
      }
      if (arrow) {
        RECT a{after, inner.top, after + 8, inner.bottom};
        DrawArrow(hdc, a, (item.fmt & HDF_SORTUP) ? 0 : 1, true);
      }
    }
    SelectObject(hdc, old);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_LBUTTONDOWN: {
        bool divider = false;
        const int i = HitTest(GET_X_LPARAM(lParam), &divider);
        if (i < 0) return 0;
        // The capture keeps moves and the release coming here when the mouse leaves the header.
        // Each way out of the gesture has to give it back, as the refused HDN_BEGINTRACK below
        // does.
        SetCapture(m_hwnd);
        if (divider) {
          if (NotifyItem(HDN_BEGINTRACK, i)) {
            ReleaseCapture();
            return 0;
          }
          m_nTracking = i;
          // The starting point and width are kept, and each later width is worked out from them,
          // so rounding and clamping do not add up over many moves. Pressed at 130 with width 80,
          // the mouse at 150 gives 100, and at 20 it gives -30, which becomes 0.
          m_nTrackStartX = GET_X_LPARAM(lParam);
          m_nTrackStartWidth = m_items[size_t(i)].width;
        } else if (Style() & (HDS_BUTTONS | HDS_DRAGDROP)) {
          m_nPressed = i;
          m_nPressX = GET_X_LPARAM(lParam);
          m_bDragging = false;
          Invalidate();
        }
        return 0;
      }
      case WM_MOUSEMOVE:
        // A press becomes a drag after more than kDividerSlop pixels, so a slightly unsteady click
        // remains a click. While the parent refuses HDN_BEGINDRAG the flag stays false, and it is
        // asked again on the next move past the limit.
        if (m_nPressed >= 0 && !m_bDragging && (Style() & HDS_DRAGDROP) &&
            std::abs(GET_X_LPARAM(lParam) - m_nPressX) > kDividerSlop) {
          m_bDragging = NotifyItem(HDN_BEGINDRAG, m_nPressed) == 0;
        }
        if (m_nTracking >= 0) {
          HDITEM change{};
          change.mask = HDI_WIDTH;
          change.cxy = std::max(0, m_nTrackStartWidth + GET_X_LPARAM(lParam) - m_nTrackStartX);
          // HDS_FULLDRAG applies the width while the mouse moves; without it the column keeps its
          // old width until the button is released. A refused HDN_TRACK skips this one step and
          // the gesture goes on.
          if (!NotifyItem(HDN_TRACK, m_nTracking, &change) && (Style() & HDS_FULLDRAG))
            SetWidth(m_nTracking, change.cxy);
        }
        return 0;
      case WM_LBUTTONUP: {
        // Taken before the capture goes, which forgets them.
        const int tracking = m_nTracking, pressed = m_nPressed;
        const bool dragged = m_bDragging;
        m_nTracking = m_nPressed = -1;
        m_bDragging = false;
        // ReleaseCapture sends WM_CAPTURECHANGED to this window, so the gesture must already be in
        // the locals. The test avoids taking the capture from another window that has got hold of
        // it.
        if (GetCapture() == m_hwnd) ReleaseCapture();
        if (tracking >= 0) {
          const int i = tracking;
          HDITEM change{};
          change.mask = HDI_WIDTH;
          change.cxy = std::max(0, m_nTrackStartWidth + GET_X_LPARAM(lParam) - m_nTrackStartX);
          // The answer to HDN_ENDTRACK is not used. The parent can still adjust cxy here, or
          // refuse the final width when SetWidth sends HDN_ITEMCHANGING.
          NotifyItem(HDN_ENDTRACK, i, &change);
          SetWidth(i, change.cxy);
          return 0;
        }
        if (pressed >= 0 && dragged) {
          // A drop gives the item its new place unless the parent refuses.
          HDITEM change{};
          change.mask = HDI_ORDER;
          // The proposed place is handed over in iOrder and read again after HDN_ENDDRAG, so the
          // parent can send the item to another position as well as refuse the move.
          change.iOrder = PositionAt(GET_X_LPARAM(lParam));
          if (!NotifyItem(HDN_ENDDRAG, pressed, &change)) {
            MoveTo(pressed, change.iOrder);
            NotifyItem(HDN_ITEMCHANGED, pressed, &change);
          }
          Invalidate();
          return 0;
        }
        if (pressed >= 0) {
          const int i = pressed;
          Invalidate();
          bool divider = false;
          // A click counts if the button comes up over the body of the item it went down on;
          // releasing elsewhere or on a divider cancels it. Without HDS_BUTTONS an item can be
          // pressed for dragging but reports no click.
          if ((Style() & HDS_BUTTONS) && HitTest(GET_X_LPARAM(lParam), &divider) == i && !divider)
            NotifyItem(HDN_ITEMCLICK, i);
        }
        return 0;
      }
      case WM_LBUTTONDBLCLK: {
        bool divider = false;
        const int i = HitTest(GET_X_LPARAM(lParam), &divider);
        // On a divider the double click is reported to the parent. Elsewhere the second press is
        // handled as an ordinary button press, so quick repeated clicks on a column each produce
        // their own HDN_ITEMCLICK.
        if (i >= 0 && divider) NotifyItem(HDN_DIVIDERDBLCLICK, i);
        else if (i >= 0) return Handle(WM_LBUTTONDOWN, wParam, lParam);
        return 0;
      }
      // Reached when the capture goes elsewhere in the middle of a gesture. The gesture is dropped
      // without a closing notification, and widths already applied by live tracking stay as they
      // are.
      case WM_CAPTURECHANGED:
        if (m_nPressed >= 0) {
          m_nPressed = -1;
          Invalidate();
        }
        m_nTracking = -1;
        m_bDragging = false;
        return 0;
      case HDM_GETITEMCOUNT: return Count();
      case HDM_INSERTITEM: {
        auto* in = reinterpret_cast<const HDITEM*>(lParam);
        if (!in) return -1;
        // Out-of-range indexes are accepted: a negative one inserts at the front, one past the end
        // appends. The index actually used is returned, and the list view relies on that when it
        // inserts a column.
        const int at = std::clamp(int(wParam), 0, Count());
        Item item;
        Store(item, *in);
        m_items.insert(m_items.begin() + at, item);
        // Items from the insertion point on have moved up by one in m_items, so their entries must
        // follow before the new index is added. Inserting at 1 into {2, 0, 1} gives {3, 0, 2},
        // then {3, 1, 0, 2}. Without HDI_ORDER the index also serves as the position on screen.
        for (int& k : m_order)
          if (k >= at) ++k;
        const int position = (in->mask & HDI_ORDER) ? std::clamp(in->iOrder, 0, int(m_order.size())) : at;
        m_order.insert(m_order.begin() + std::min(position, int(m_order.size())), at);
        Invalidate();
        return at;
      }
      case HDM_DELETEITEM:
        if (!Valid(int(wParam))) return FALSE;
        // The entry has to be found by its old number, so it is removed before the higher ones are
        // lowered. Deleting item 0 from {2, 0, 1} leaves {2, 1}, which becomes {1, 0}.
        m_order.erase(m_order.begin() + PositionOf(int(wParam)));
        for (int& k : m_order)
          if (k > int(wParam)) --k;
        m_items.erase(m_items.begin() + int(wParam));
        Invalidate();
        return TRUE;
      case HDM_GETITEM: {
        auto* out = reinterpret_cast<HDITEM*>(lParam);
        if (!out || !Valid(int(wParam))) return FALSE;
        const Item& item = m_items[wParam];
        if (out->mask & HDI_TEXT) CopyOut(item.text, out->pszText, out->cchTextMax);
        if (out->mask & HDI_WIDTH) out->cxy = item.width;
        if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
        if (out->mask & HDI_LPARAM) out->lParam = item.lParam;
        if (out->mask & HDI_IMAGE) out->iImage = item.image;
        if (out->mask & HDI_ORDER) out->iOrder = PositionOf(int(wParam));
        return TRUE;
      }
      case HDM_SETITEM: {
        auto* in = reinterpret_cast<const HDITEM*>(lParam);
        if (!in || !Valid(int(wParam))) return FALSE;
        // The parent gets a copy, so values it writes into the structure's fields are not stored;
        // *in is what reaches the item. This differs from SetWidth, where the parent's width is
        // taken over.
        HDITEM change = *in;
        if (NotifyItem(HDN_ITEMCHANGING, int(wParam), &change)) return FALSE;
        Store(m_items[wParam], *in);
        if (in->mask & HDI_ORDER) MoveTo(int(wParam), in->iOrder);
        Invalidate();
        NotifyItem(HDN_ITEMCHANGED, int(wParam), &change);
        return TRUE;
      }
      case HDM_GETITEMRECT:
        if (!lParam || !Valid(int(wParam))) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(int(wParam));
        return TRUE;
      case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info) return -1;
        bool divider = false;
        info->iItem = HitTest(info->pt.x, &divider);
        info->flags = info->iItem < 0 ? HHT_NOWHERE : divider ? HHT_ONDIVIDER : HHT_ONHEADER;
        return info->iItem;
      }
      case HDM_LAYOUT: {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos) return FALSE;
        // The header claims this height at the top of the caller's area and reports where it would
        // like to be; it does not move itself. The list view uses the same LineHeight() + 8 when
        // it places its header.
        const int h = LineHeight() + 8;
        RECT& area = *layout->prc;
        *layout->pwpos = WINDOWPOS{m_hwnd, nullptr, area.left, area.top, area.right - area.left, h, 0};
        area.top += h;
        return TRUE;
      }
      case HDM_SETIMAGELIST: {
        HIMAGELIST old = m_hImages;
        m_hImages = reinterpret_cast<HIMAGELIST>(lParam);
        Invalidate();
        return reinterpret_cast<LRESULT>(old);
      }
      case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(m_hImages);
      // A position outside the range is handed back unchanged.
      case HDM_ORDERTOINDEX: return int(wParam) >= 0 && int(wParam) < Count() ? m_order[wParam] : int(wParam);
      case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lParam);
        // The caller's array must hold at least Count() entries, because the copy below writes the
        // whole order. A larger array is fine and its tail stays untouched.
        if (!out || int(wParam) < Count()) return FALSE;
        std::copy(m_order.begin(), m_order.end(), out);
        return TRUE;
      }
      case HDM_SETORDERARRAY: {
        auto* in = reinterpret_cast<const int*>(lParam);
        if (!in || int(wParam) != Count()) return FALSE;
        std::vector<int> order(in, in + Count());
        // Sorting a copy checks that each index occurs exactly once. {2, 0, 2} sorts to {0, 2, 2},
        // fails at k = 1 and leaves the present order alone; a repeated or missing index would
        // break each lookup made through m_order.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < Count(); ++k)
          if (sorted[size_t(k)] != k) return FALSE;  // not a permutation of the items
        m_order = std::move(order);
        Invalidate();
        return TRUE;
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

// The report view. Rows live in m_items, or with LVS_OWNERDATA as a mere count plus state bits
// while the parent supplies the text. Columns belong to the child header: their data is read from
// its object, but changed by messages, so that its notifications come back through WM_NOTIFY and
// lead to a new layout. ChangeState handles selection and focus changes with their notifications,
// and UpdateLayout brings header, scroll bars and scroll position into line.
class ListViewControl : public Control {
 public:
  using Control::Control;

  struct Item {
    std::vector<std::string> texts;  // per subitem; LPSTR_TEXTCALLBACK kept as callback flag below
    // Kept the same length as texts. Both can be shorter than the number of columns, and a missing
    // entry reads as empty text.
    std::vector<bool> callback;
    int image = 0;
    LPARAM lParam = 0;
    UINT state = 0;
  };
  std::vector<Item> m_items;
  int m_nVirtualCount = 0;  // LVS_OWNERDATA
  // May lag behind m_nVirtualCount; StateRef extends it on demand with zeroed states.
  std::vector<UINT> m_virtualStates;
  HWND m_hHeader = nullptr;
  DWORD m_dwExStyle = 0;
  // The vertical position is the index of the first visible row, the horizontal one is in pixels.
  int m_nTop = 0, m_nScrollX = 0;
  // Both are row indexes, with -1 for none. The mark is the fixed end of a Shift selection, and
  // the focus is the row the keyboard moves from. Inserting, deleting and sorting rows adjust
  // them.
  int m_nFocus = -1, m_nMark = -1;
  bool m_bFocused = false;
  // Set while UpdateLayout runs, so that the messages it causes do not start it again.
  bool m_bLayout = false;
  HIMAGELIST m_hSmall = nullptr, m_hNormal = nullptr, m_hState = nullptr;
  // CLR_DEFAULT is kept as it is and turned into the system colour when the background or text
  // colour is needed, so those follow a change of the system colours.
  COLORREF m_crBk = CLR_DEFAULT, m_crText = CLR_DEFAULT, m_crTextBk = CLR_DEFAULT;

  bool Virtual() const { return (Style() & LVS_OWNERDATA) != 0; }
  int Count() const { return Virtual() ? m_nVirtualCount : int(m_items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  HeaderControl* Header() const { return m_hHeader ? StateOf<HeaderControl>(m_hHeader) : nullptr; }
  int Columns() const { return Header() ? Header()->Count() : 0; }
  int ColumnWidth(int c) const { return Header() ? Header()->m_items[size_t(c)].width : 0; }
  // In client coordinates, so it can be negative once scrolled. It goes through ItemRect and thus
  // follows the order on screen, not the column index.
  int ColumnLeft(int c) const { return (Header() ? Header()->ItemRect(c).left : 0) - m_nScrollX; }
  int TotalWidth() const {
    int w = 0;
    for (int c = 0; c < Columns(); ++c) w += ColumnWidth(c);
    return w;
  }
  // Measured from the real window and not computed, so PerPage and the row positions are right
  // only after the header has been placed. A hidden header takes no space.
  int HeaderHeight() const {
    if (!m_hHeader || !IsWindowVisible(m_hHeader)) return 0;
    RECT r;
    GetWindowRect(m_hHeader, &r);
    return r.bottom - r.top;
  }
  int RowHeight() const {
    int h = LineHeight() + 3;
    int cx = 0, cy = 0;
    // Rows grow to fit the small icons but never shrink below the text. A line height of 16 gives
    // 19; icons 32 high make it 33.
    if (m_hSmall && ImageList_GetIconSize(m_hSmall, &cx, &cy)) h = std::max(h, cy + 1);
    return h;
  }
  // Counts whole rows only. A client height of 200 with a header of 24 and rows of 19 gives 176 /
  // 19 = 9. The minimum of 1 keeps paging and the scroll limits working in a very low window.
  int PerPage() const { return std::max(1, (int(Client().bottom) - HeaderHeight()) / RowHeight()); }

  // The index must be valid. The reference points into a vector, so it must not be used after
  // something that can resize the list, such as a notification to the parent; ChangeState fetches
  // it anew for that reason.
  UINT& StateRef(int i) {
    if (Virtual()) {
      if (m_virtualStates.size() < size_t(m_nVirtualCount)) m_virtualStates.resize(size_t(m_nVirtualCount));
      return m_virtualStates[size_t(i)];
    }
    return m_items[size_t(i)].state;
  }
  LPARAM ParamOf(int i) const { return Virtual() ? 0 : m_items[size_t(i)].lParam; }

  std::string TextOf(int i, int sub) {
    // A virtual list has no stored text, so each cell is asked for. In an ordinary list a subitem
    // that was never set stays empty without troubling the parent.
    bool callback = Virtual();
    std::string text;
    if (!Virtual()) {
      const Item& item = m_items[size_t(i)];
      if (size_t(sub) < item.texts.size()) {
        text = item.texts[size_t(sub)];
        callback = item.callback[size_t(sub)];
      }
    }
    if (!callback) return text;
    NMLVDISPINFO info{};
    // Zeroed, so a parent that does not reply gives an empty string. It may fill this buffer or
    // point pszText at text of its own; either way the result is copied into a std::string before
    // the buffer goes away.
    char buffer[260] = {};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = i;
    info.item.iSubItem = sub;
    info.item.pszText = buffer;
    info.item.cchTextMax = sizeof buffer;
    info.item.lParam = ParamOf(i);
    Notify(LVN_GETDISPINFO, &info.hdr);
    return info.item.pszText ? std::string(info.item.pszText) : std::string();
  }

  // Changes an item's state bits and tells the parent; false when refused.
  bool ChangeState(int i, UINT state, UINT mask) {
    UINT& ref = StateRef(i);
    // Bits outside the mask keep their value. With a focused row, state and mask both
    // LVIS_SELECTED give focused and selected. If nothing would change, the call succeeds without
    // notifying the parent.
    const UINT next = (ref & ~mask) | (state & mask);
    if (next == ref) return true;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = next;
    nm.uOldState = ref;
    nm.uChanged = LVIF_STATE;
    nm.lParam = ParamOf(i);
    if (Notify(LVN_ITEMCHANGING, &nm.hdr)) return false;
    UINT& again = StateRef(i);  // the handler may have changed the list
    if (!Valid(i)) return false;
    const UINT old = again;
    again = next;
    if (next & LVIS_FOCUSED) {
      // One row at most has the focus. The bit of the former row is cleared directly, so the
      // parent gets no LVN_ITEMCHANGED for that row.
      if (m_nFocus >= 0 && m_nFocus != i && Valid(m_nFocus)) StateRef(m_nFocus) &= ~UINT(LVIS_FOCUSED);
      m_nFocus = i;
    } else if (m_nFocus == i) {
      m_nFocus = -1;
    }
    InvalidateRect(m_hwnd, nullptr, FALSE);
    nm.uOldState = old;
    Notify(LVN_ITEMCHANGED, &nm.hdr);
    return true;
  }

  // Other rows lose their selection before row i gains it, so in single selection two rows are
  // never selected together along the way. Passing -1 clears the selection and leaves the focus
  // where it was. The parent can refuse each step separately.
  void SelectOnly(int i) {
    for (int k = 0; k < Count(); ++k)
      if (k != i && (StateRef(k) & LVIS_SELECTED)) ChangeState(k, 0, LVIS_SELECTED);
    if (Valid(i)) ChangeState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  void UpdateLayout() {
    // Moving the header and showing scroll bars can send WM_SIZE or WM_STYLECHANGED back here, and
    // both lead to this method. The flag stops that recursion.
    if (m_bLayout) return;
    m_bLayout = true;
    RECT rc = Client();
    if (m_hHeader) {
      const bool show = !(Style() & LVS_NOCOLUMNHEADER);
      const int h = LineHeight() + 8;
      // The header window slides left by the scroll offset so its items stay above their columns.
      // Its width must still cover the client area and leaves 200 spare pixels after the last
      // column: client 300, offset 50 and columns of 400 give max(350, 600) = 600. It is placed
      // first because PerPage below subtracts its height.
      SetWindowPos(m_hHeader, nullptr, -m_nScrollX, 0, std::max<int>(rc.right + m_nScrollX, TotalWidth() + 200), h,
                   SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (!(Style() & LVS_NOSCROLL)) {
      const bool needV = Count() > PerPage();
      const bool needH = TotalWidth() > rc.right;
      // The bars are switched only when their state really differs, which avoids needless frame
      // changes.
      if (needV != ((Style() & WS_VSCROLL) != 0)) ShowScrollBar(m_hwnd, SB_VERT, needV);
      if (needH != ((Style() & WS_HSCROLL) != 0)) ShowScrollBar(m_hwnd, SB_HORZ, needH);
      // A scroll bar that came or went has changed the client area, so it is read again before the
      // limits are worked out.
      rc = Client();
      // Pulls the view back when rows or columns have gone or the window has grown, so that no
      // needless empty space is left at the end.
      m_nTop = std::clamp(m_nTop, 0, std::max(0, Count() - PerPage()));
      m_nScrollX = std::clamp(m_nScrollX, 0, std::max<int>(0, TotalWidth() - rc.right));
      // The header was placed with the old offset, which the clamp may just have changed.
      if (m_hHeader) SetWindowPos(m_hHeader, nullptr, -m_nScrollX, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      // With the page set, the largest position a scroll bar reaches is max - page + 1. For 100
      // rows and 9 per page that is 99 - 9 + 1 = 91, the same limit m_nTop has above. The
      // horizontal bar works the same way in pixels.
      SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count() - 1), UINT(PerPage()), m_nTop, 0};
      SetScrollInfo(m_hwnd, SB_VERT, &v, TRUE);
      SCROLLINFO h{
          sizeof h, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, TotalWidth() - 1), UINT(rc.right), m_nScrollX, 0};
      SetScrollInfo(m_hwnd, SB_HORZ, &h, TRUE);
    }
    InvalidateRect(m_hwnd, nullptr, FALSE);
    m_bLayout = false;
  }

  // Callers may pass any position, even a negative one or one past the end, since it is limited
  // here. An unchanged position returns early and costs no layout or repaint.
  void ScrollTo(int top, int x) {
    const int maxTop = std::max(0, Count() - PerPage());
    top = std::clamp(top, 0, maxTop);
    x = std::clamp(x, 0, std::max<int>(0, TotalWidth() - Client().right));
    if (top == m_nTop && x == m_nScrollX) return;
    m_nTop = top;
    m_nScrollX = x;
    UpdateLayout();
  }
  void EnsureVisible(int i, bool partialOk) {
    if (!Valid(i)) return;
    (void)partialOk;
    // Scrolls by the least amount. With the top at 10 and 9 rows per page, rows 10 to 18 are
    // visible; row 20 moves the top to 20 - 9 + 1 = 12, and row 7 moves it to 7.
    if (i < m_nTop) ScrollTo(i, m_nScrollX);
    else if (i >= m_nTop + PerPage()) ScrollTo(i - PerPage() + 1, m_nScrollX);
  }

  // Works for rows out of view too, whose y then lies above or below the visible part. With a
  // header of 24, rows of 19 and the top at 10, row 12 starts at 24 + 2 * 19 = 62. The width ends
  // with the last column, not at the window's edge.
  RECT RowRect(int i) const {
    const int y = HeaderHeight() + (i - m_nTop) * RowHeight();
    return RECT{-m_nScrollX, y, -m_nScrollX + TotalWidth(), y + RowHeight()};
  }
  RECT CellRect(int i, int c) const {
    RECT row = RowRect(i);
    const int left = ColumnLeft(c);
    return RECT{left, row.top, left + ColumnWidth(c), row.bottom};
  }
  // Space for the small icon plus a gap of 2, or 0 without a small image list. Hit testing,
  // painting and the item rectangles share it, so they agree on where the label begins.
  int IconWidth() const {
    int cx = 0, cy = 0;
    return m_hSmall && ImageList_GetIconSize(m_hSmall, &cx, &cy) ? cx + 2 : 0;
  }

  int HitTest(POINT pt, int* sub, UINT* flags) const {
    *sub = -1;
    RECT rc = Client();
    if (pt.y < HeaderHeight()) {
      *flags = LVHT_ABOVE;
      return -1;
    }
    if (pt.y >= rc.bottom) {
      *flags = LVHT_BELOW;
      return -1;
    }
    // The header was ruled out above, so the offset is not negative and the division rounds
    // towards the row the point is in.
    const int i = m_nTop + (pt.y - HeaderHeight()) / RowHeight();
    if (!Valid(i)) {
      *flags = LVHT_NOWHERE;
      return -1;
    }
    // Columns are tried by index, since reordering means they need not run from left to right. The
    // column is reported in *sub even when the result is -1, and LVM_SUBITEMHITTEST depends on
    // that.
    for (int c = 0; c < Columns(); ++c) {
      RECT cell = CellRect(i, c);
      if (pt.x >= cell.left && pt.x < cell.right) *sub = c;
    }
    // Only the first column's label and icon count as the item unless the
    // whole row is selectable.
    if (*sub == 0 || ((m_dwExStyle & LVS_EX_FULLROWSELECT) && *sub > 0)) {
      const RECT first = CellRect(i, 0);
      *flags = (*sub == 0 && pt.x < first.left + IconWidth()) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
      return i;
    }
    *flags = LVHT_NOWHERE;
    return *sub >= 0 ? -1 : -1;
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    HBRUSH back =
        m_crBk == CLR_DEFAULT || m_crBk == CLR_NONE ? GetSysColorBrush(COLOR_WINDOW) : CreateSolidBrush(m_crBk);
    FillRect(hdc, &rc, back);
    HGDIOBJ oldFont = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    const int rowH = RowHeight();
    const bool full = (m_dwExStyle & LVS_EX_FULLROWSELECT) != 0;
    // Without the keyboard focus the selection is hidden unless LVS_SHOWSELALWAYS is set, and then
    // it appears in the button face colour instead of the highlight colour.
    const bool showSel = m_bFocused || (Style() & LVS_SHOWSELALWAYS);
    const COLORREF text = m_crText == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : m_crText;
    for (int i = m_nTop; i < Count(); ++i) {
      RECT row = RowRect(i);
      if (row.top >= rc.bottom) break;
      const UINT state = StateRef(i);
      const bool selected = (state & LVIS_SELECTED) && showSel;
      HBRUSH highlight = GetSysColorBrush(m_bFocused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
      for (int c = 0; c < Columns(); ++c) {
        RECT cell = CellRect(i, c);
        // Columns out of view are skipped before TextOf is called, so the parent is not asked for
        // text that would not be seen.
        if (cell.right <= 0 || cell.left >= rc.right) continue;
        RECT content{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
        if (c == 0 && m_hSmall) {
          int image = Virtual() ? 0 : m_items[size_t(i)].image;
          int cx = 0, cy = 0;
          ImageList_GetIconSize(m_hSmall, &cx, &cy);
          // A negative index draws no icon, but the space stays reserved so that the labels line
          // up.
          if (image >= 0)
            ImageList_Draw(m_hSmall, image, hdc, content.left, cell.top + (rowH - cy) / 2, ILD_TRANSPARENT);
          // The label area begins after the icon. Without full-row selection the highlight fills
          // this area alone, so the icon keeps its plain background.
          content.left += cx + 2;
        }
        const bool paintSel = selected && (full || c == 0);
        if (paintSel) {
          RECT sel = full ? cell : content;
          FillRect(hdc, &sel, highlight);
        }
        SetTextColor(hdc, paintSel && m_bFocused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        // Alignment is kept in the header item's format and applies to the title and the cells
        // alike.
        const int fmt = Header() ? Header()->m_items[size_t(c)].fmt & HDF_JUSTIFYMASK : 0;
        if (fmt == HDF_RIGHT) format |= DT_RIGHT;
        if (fmt == HDF_CENTER) format |= DT_CENTER;
        RECT t = content;
        t.left += 2;
        t.right -= 2;
        DrawText(hdc, TextOf(i, c).c_str(), -1, &t, format);
      }
      if (m_bFocused && (state & LVIS_FOCUSED)) {
        RECT focus = full ? row : CellRect(i, 0);
        if (!full) focus.left += IconWidth();
        DrawFocusRect(hdc, &focus);
      }
    }
    if (m_dwExStyle & LVS_EX_GRIDLINES) {
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT));
      HGDIOBJ oldPen = SelectObject(hdc, pen);
      // Horizontal lines stop at the last column when it ends inside the window.
      const int right = std::min<int>(rc.right, TotalWidth() - m_nScrollX);
      // Each line runs along the last pixel row of an item and the lines go on to the bottom of
      // the window, so the empty part below the last item has a grid too.
      for (int y = HeaderHeight() + rowH - 1; y < rc.bottom; y += rowH) {
        MoveToEx(hdc, rc.left, y, nullptr);
        LineTo(hdc, right, y);
      }
      for (int c = 0; c < Columns(); ++c) {
        const int x = ColumnLeft(c) + ColumnWidth(c) - 1;
        MoveToEx(hdc, x, HeaderHeight(), nullptr);
        LineTo(hdc, x, rc.bottom);
      }
      // The pen has to leave the device context before it can be deleted.
      SelectObject(hdc, oldPen);
      DeleteObject(pen);
    }
    SelectObject(hdc, oldFont);
    // Deletes just the brush created for a custom background; the system brush is shared and must
    // not be deleted. The comparison relies on GetSysColorBrush returning the same handle each
    // time.
    if (back != GetSysColorBrush(COLOR_WINDOW)) DeleteObject(back);
  }

  void Click(LPARAM lParam, WPARAM keys, UINT code) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int sub = -1;
    UINT flags = 0;
    const int i = HitTest(pt, &sub, &flags);
    // Double clicks skip the selection part and only notify, because the first press of the pair
    // has already selected the row.
    if (code == NM_CLICK || code == NM_RCLICK) {
      const bool single = (Style() & LVS_SINGLESEL) != 0;
      if (i < 0) {
        // A click beside the items clears the selection, but with Ctrl or Shift held it is kept,
        // so a near miss does not lose a multiple selection.
        if (!(keys & (MK_CONTROL | MK_SHIFT))) SelectOnly(-1);
      } else if (!single && (keys & MK_CONTROL)) {
        // Both bits are in the mask, so one call toggles the selection and moves the focus to the
        // row. A selected row passes LVIS_FOCUSED alone and thereby loses its selection.
        ChangeState(i, (StateRef(i) & LVIS_SELECTED) ? LVIS_FOCUSED : (LVIS_SELECTED | LVIS_FOCUSED),
                    LVIS_SELECTED | LVIS_FOCUSED);
        m_nMark = i;
      } else if (!single && (keys & MK_SHIFT) && Valid(m_nMark)) {
        // The mark is not moved, so further Shift clicks stretch from the same row. With the mark
        // at 5, a click on 2 selects 2 to 5, and a click on 7 then selects 5 to 7. Rows already in
        // the wanted state are left alone and send nothing.
        const int lo = std::min(m_nMark, i), hi = std::max(m_nMark, i);
        for (int k = 0; k < Count(); ++k) {
          const bool want = k >= lo && k <= hi;
          if (want != ((StateRef(k) & LVIS_SELECTED) != 0)) ChangeState(k, want ? LVIS_SELECTED : 0, LVIS_SELECTED);
        }
        ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED);
      } else if (code == NM_CLICK || !(StateRef(i) & LVIS_SELECTED)) {
        // A right click on a row that is already selected does not get here, which keeps a
        // multiple selection whole for a context menu.
        SelectOnly(i);
        m_nMark = i;
      }
    }
    // Sent after the selection has changed, so a parent that asks for the selected items in its
    // handler sees the new state.
    NMITEMACTIVATE nm{};
    nm.iItem = i;
    nm.iSubItem = std::max(0, sub);
    nm.ptAction = pt;
    // The row is checked again because notifications sent while selecting may have led the parent
    // to delete rows.
    nm.lParam = Valid(i) ? ParamOf(i) : 0;
    if (keys & MK_SHIFT) nm.uKeyFlags |= 0x0004;    // LVKF_SHIFT
    if (keys & MK_CONTROL) nm.uKeyFlags |= 0x0002;  // LVKF_CONTROL
    Notify(code, &nm.hdr);
  }

  void OnKey(WPARAM key) {
    if (Count() == 0) return;
    // With no focus this is -1, and the clamp after the switch turns the result into a real row:
    // Up gives -2 and thus row 0, Down gives row 0, and Page Down with 9 rows per page gives row
    // 8.
    int next = m_nFocus;
    switch (key) {
      case VK_UP: next = m_nFocus - 1; break;
      case VK_DOWN: next = m_nFocus + 1; break;
      case VK_PRIOR: next = m_nFocus - PerPage(); break;
      case VK_NEXT: next = m_nFocus + PerPage(); break;
      case VK_HOME: next = 0; break;
      case VK_END: next = Count() - 1; break;
      case VK_SPACE:
        // Space adds the focused row to the selection; pressing it again does not take it out.
        if (Valid(m_nFocus)) ChangeState(m_nFocus, LVIS_SELECTED, LVIS_SELECTED);
        return;
      case VK_RETURN: Notify(NM_RETURN); return;
      default: return;
    }
    next = std::clamp(next, 0, Count() - 1);
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // Ctrl moves the focus and leaves both selection and mark alone, so that Space can then pick
    // separate rows.
    if (ctrl && !(Style() & LVS_SINGLESEL)) ChangeState(next, LVIS_FOCUSED, LVIS_FOCUSED);
    else if (shift && !(Style() & LVS_SINGLESEL) && Valid(m_nMark)) {
      // The same range rule as a Shift click: the mark stays and the moving end follows the focus.
      const int lo = std::min(m_nMark, next), hi = std::max(m_nMark, next);
      for (int k = 0; k < Count(); ++k) {
        const bool want = k >= lo && k <= hi;
        if (want != ((StateRef(k) & LVIS_SELECTED) != 0)) ChangeState(k, want ? LVIS_SELECTED : 0, LVIS_SELECTED);
      }
      ChangeState(next, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
      SelectOnly(next);
      m_nMark = next;
    }
    EnsureVisible(next, false);
  }

  bool SetItem(const LVITEM& in) {
    if (!Valid(in.iItem)) return false;
    // A virtual list stores no text, image or lParam, so of the whole structure just the state
    // bits further down take effect.
    if (!Virtual()) {
      Item& item = m_items[size_t(in.iItem)];
      // Subitem 0 is accepted even before the first column exists, so items can be filled in
      // before columns are added.
      if (in.iSubItem < 0 || in.iSubItem >= std::max(1, Columns())) return false;
      if (in.mask & LVIF_TEXT) {
        if (item.texts.size() <= size_t(in.iSubItem)) {
          // Both vectors grow together, and any skipped subitems become empty text without a
          // callback.
          item.texts.resize(size_t(in.iSubItem) + 1);
          item.callback.resize(size_t(in.iSubItem) + 1);
        }
        item.callback[size_t(in.iSubItem)] = in.pszText == LPSTR_TEXTCALLBACK;
        item.texts[size_t(in.iSubItem)] = in.pszText && in.pszText != LPSTR_TEXTCALLBACK ? in.pszText : "";
      }
      // Image and lParam belong to the row as a whole and are taken through subitem 0 only.
      if (in.iSubItem == 0) {
        if (in.mask & LVIF_IMAGE) item.image = in.iImage;
        if (in.mask & LVIF_PARAM) item.lParam = in.lParam;
      }
    }
    // Runs after the reference to the item has gone out of scope, since the notifications sent
    // here let the parent alter the list. A refused state change does not alter the result of this
    // method.
    if ((in.mask & LVIF_STATE) && in.iSubItem == 0) ChangeState(in.iItem, in.state, in.stateMask);
    InvalidateRect(m_hwnd, nullptr, FALSE);
    return true;
  }

  int InsertItem(const LVITEM& in) {
    if (Virtual() || in.iSubItem != 0) return -1;
    int at = std::clamp(in.iItem, 0, Count());
    const char* text = (in.mask & LVIF_TEXT) && in.pszText && in.pszText != LPSTR_TEXTCALLBACK ? in.pszText : "";
    if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      const bool up = (Style() & LVS_SORTASCENDING) != 0;
      // After the last item that sorts before it or equal to it.
      auto it = std::partition_point(m_items.begin(), m_items.end(), [&](const Item& item) {
        const int cmp = strcasecmp(item.texts.empty() ? "" : item.texts[0].c_str(), text);
        return up ? cmp <= 0 : cmp >= 0;
      });
      at = int(it - m_items.begin());
    }
    Item item;
    item.texts.push_back(text);
    item.callback.push_back((in.mask & LVIF_TEXT) && in.pszText == LPSTR_TEXTCALLBACK);
    if (in.mask & LVIF_IMAGE) item.image = in.iImage;
    if (in.mask & LVIF_PARAM) item.lParam = in.lParam;
    m_items.insert(m_items.begin() + at, item);
    // Rows from the insertion point on have moved down by one, so focus and mark move with them. A
    // value of -1 is below any insertion point and stays.
    if (m_nFocus >= at) ++m_nFocus;
    if (m_nMark >= at) ++m_nMark;
    NMLISTVIEW nm{};
    nm.iItem = at;
    Notify(LVN_INSERTITEM, &nm.hdr);
    // The initial state goes through ChangeState after the row exists, so the parent can refuse it
    // and is told of it like any other change.
    if ((in.mask & LVIF_STATE) && in.stateMask) ChangeState(at, in.state, in.stateMask);
    UpdateLayout();
    return at;
  }

  bool DeleteItem(int i) {
    if (!Valid(i)) return false;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.lParam = ParamOf(i);
    // Sent while the row still exists, so the parent can read it and release what its lParam
    // refers to. The index is checked again afterwards, since the handler may have deleted rows
    // itself.
    Notify(LVN_DELETEITEM, &nm.hdr);
    if (!Valid(i)) return false;
    if (Virtual()) {
      --m_nVirtualCount;
      if (size_t(i) < m_virtualStates.size()) m_virtualStates.erase(m_virtualStates.begin() + i);
    } else {
      m_items.erase(m_items.begin() + i);
    }
    // A deleted row takes the focus or the mark with it and no neighbour inherits them. Rows
    // further down move up by one, so their indexes drop.
    if (m_nFocus == i) m_nFocus = -1;
    else if (m_nFocus > i) --m_nFocus;
    if (m_nMark == i) m_nMark = -1;
    else if (m_nMark > i) --m_nMark;
    UpdateLayout();
    return true;
  }

  void Sort(LPARAM lParamSort, PFNLVCOMPARE compare) {
    if (!compare || Virtual()) return;
    const LPARAM focusParam = Valid(m_nFocus) ? m_items[size_t(m_nFocus)].lParam : 0;
    const bool hadFocus = Valid(m_nFocus);
    // Indexes are sorted and not the rows, so m_items stays whole while the callback runs. The
    // callback gets the two lParam values, not row numbers, and rows it calls equal keep their
    // order.
    std::vector<size_t> order(m_items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compare(m_items[a].lParam, m_items[b].lParam, lParamSort) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(m_items.size());
    int newFocus = -1, newMark = -1;
    for (size_t k = 0; k < order.size(); ++k) {
      // order[k] is the old index of the row that ends up at k. With order {2, 0, 1} and the focus
      // on old row 0, the new focus is 1. The state bits move along inside the items, so only the
      // two indexes need translating.
      if (int(order[k]) == m_nFocus) newFocus = int(k);
      if (int(order[k]) == m_nMark) newMark = int(k);
      sorted.push_back(std::move(m_items[order[k]]));
    }
    m_items = std::move(sorted);
    m_nFocus = hadFocus ? newFocus : -1;
    m_nMark = newMark;
    (void)focusParam;
    InvalidateRect(m_hwnd, nullptr, FALSE);
  }

  // The search begins beside start and excludes it, so -1 finds from the first row and feeding
  // each result back in walks through all matches. It does not wrap round. With neither
  // LVNI_SELECTED nor LVNI_FOCUSED set, the very next row matches.
  int NextItem(int start, UINT flags) const {
    const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    // The cast is needed because StateRef may have to extend the states of a virtual list.
    auto matches = [&](int i) { return (const_cast<ListViewControl*>(this)->StateRef(i) & want) == want; };
    if (flags & LVNI_ABOVE) {
      for (int i = start - 1; i >= 0; --i)
        if (matches(i)) return i;
      return -1;
    }
    for (int i = start + 1; i < Count(); ++i)
      if (matches(i)) return i;
    return -1;
  }

  int AutoWidth(int c, bool useHeader) {
    // A memory device context is enough for measuring text; nothing is drawn on it.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    int width = 0;
    // Measures each row, visible or not, so on a virtual list the parent is asked for the text of
    // the whole column.
    for (int i = 0; i < Count(); ++i) {
      const std::string t = TextOf(i, c);
      SIZE size{};
      GetTextExtentPoint32(dc, t.c_str(), int(t.size()), &size);
      width = std::max<int>(width, size.cx);
    }
    if (useHeader && Header()) {
      SIZE size{};
      const std::string& t = Header()->m_items[size_t(c)].text;
      GetTextExtentPoint32(dc, t.c_str(), int(t.size()), &size);
      width = std::max<int>(width, size.cx + 8);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    // The 12 pixels cover the margins Paint leaves: 4 on each side of a cell's text, 6 on each
    // side in the header. With a widest cell of 70 and a title of 90, the width is max(70, 98) +
    // 12 = 110.
    return width + 12 + (c == 0 ? IconWidth() : 0);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        // HDS_BUTTONS makes the header report clicks, which become LVN_COLUMNCLICK, and
        // HDS_FULLDRAG resizes columns while the mouse moves. It is created without WS_VISIBLE;
        // UpdateLayout shows it or keeps it hidden. If it cannot be created, -1 makes the creation
        // of the list view fail.
        m_hHeader = CreateWindowEx(0, WC_HEADER, "", WS_CHILD | HDS_BUTTONS | HDS_HORZ | HDS_FULLDRAG, 0, 0, 10, 10,
                                   m_hwnd, reinterpret_cast<HMENU>(0), nullptr, nullptr);
        UpdateLayout();
        return m_hHeader ? 0 : -1;
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_SIZE: UpdateLayout(); return 0;
      case WM_SETFONT:
        if (m_hHeader) SendMessage(m_hHeader, WM_SETFONT, wParam, lParam);
        // The base class must handle the font before the layout runs, because row and header
        // heights depend on it.
        Control::Handle(msg, wParam, lParam);
        UpdateLayout();
        return 0;
      case WM_STYLECHANGED: UpdateLayout(); return 0;
      // Keeps a dialog from using the arrow keys to move between controls, so they reach OnKey.
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        Notify(NM_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        Notify(NM_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) break;  // the scroll bars
        // Comes before the click, so the parent receives NM_SETFOCUS ahead of the selection
        // changes and NM_CLICK.
        SetFocus(m_hwnd);
        Click(lParam, wParam, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK);
        return 0;
      }
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) break;
        Click(lParam, wParam, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK);
        return 0;
      }
      case WM_KEYDOWN: {
        struct {
          NMHDR hdr;
          WORD wVKey;
          UINT flags;
        } nm{};
        nm.wVKey = WORD(wParam);
        // The parent hears of the key before the list acts on it; its answer does not stop the
        // list.
        Notify(LVN_KEYDOWN, &nm.hdr);
        OnKey(wParam);
        return 0;
      }
      case WM_VSCROLL: {
        int top = m_nTop;
        switch (LOWORD(wParam)) {
          case SB_LINEUP: --top; break;
          case SB_LINEDOWN: ++top; break;
          case SB_PAGEUP: top -= PerPage(); break;
          case SB_PAGEDOWN: top += PerPage(); break;
          case SB_TOP: top = 0; break;
          case SB_BOTTOM: top = Count(); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: top = HIWORD(wParam); break;
        }
        ScrollTo(top, m_nScrollX);
        return 0;
      }
      case WM_HSCROLL: {
        int x = m_nScrollX;
        const int width = int(Client().right);
        switch (LOWORD(wParam)) {
          case SB_LINELEFT: x -= 16; break;
          case SB_LINERIGHT: x += 16; break;
          case SB_PAGELEFT: x -= width; break;
          case SB_PAGERIGHT: x += width; break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: x = HIWORD(wParam); break;
        }
        ScrollTo(m_nTop, x);
        return 0;
      }
      // Three rows for each wheel notch. Turning away from the user gives a positive delta and
      // lowers the top index: 120 scrolls up by 3 rows, -240 down by 6.
      case WM_MOUSEWHEEL: ScrollTo(m_nTop - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, m_nScrollX); return 0;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr || hdr->hwndFrom != m_hHeader) return 0;
        auto* nm = reinterpret_cast<NMHEADER*>(lParam);
        // A header click is translated and not passed on: the parent sees LVN_COLUMNCLICK with -1
        // as the item and the column index as the subitem.
        if (hdr->code == HDN_ITEMCLICK) {
          NMLISTVIEW lv{};
          lv.iItem = -1;
          lv.iSubItem = nm->iItem;
          Notify(LVN_COLUMNCLICK, &lv.hdr);
          return 0;
        }
        // Header notifications reach the list view's parent too.
        LRESULT r = HWND(Parent()) ? SendMessage(Parent(), WM_NOTIFY, wParam, lParam) : 0;
        // The new layout waits until the parent has seen the change. The parent's answer is
        // returned to the header, which is how a refusal of HDN_ITEMCHANGING or HDN_BEGINTRACK
        // gets through.
        if (hdr->code == HDN_ITEMCHANGED) UpdateLayout();
        if (hdr->code == HDN_DIVIDERDBLCLICK && nm->iItem >= 0 && nm->iItem < Columns())
          Handle(LVM_SETCOLUMNWIDTH, WPARAM(nm->iItem), LVSCW_AUTOSIZE_USEHEADER);
        return r;
      }

      case LVM_GETITEMCOUNT: return Count();
      case LVM_SETITEMCOUNT:
        if (Virtual()) {
          // For a virtual list this is the real number of rows. States of rows that remain are
          // kept, new rows start with none, and a focus past the end is dropped. For an ordinary
          // list the number is just a hint to reserve memory.
          m_nVirtualCount = std::max(0, int(wParam));
          m_virtualStates.resize(size_t(m_nVirtualCount));
          if (m_nFocus >= m_nVirtualCount) m_nFocus = -1;
        } else {
          m_items.reserve(size_t(std::max(0, int(wParam))));
        }
        if (!(lParam & LVSICF_NOSCROLL)) UpdateLayout();
        else InvalidateRect(m_hwnd, nullptr, FALSE);
        return TRUE;
      case LVM_INSERTITEM: return lParam ? InsertItem(*reinterpret_cast<const LVITEM*>(lParam)) : -1;
      case LVM_SETITEM: return lParam && SetItem(*reinterpret_cast<const LVITEM*>(lParam));
      case LVM_GETITEM: {
        auto* out = reinterpret_cast<LVITEM*>(lParam);
        if (!out || !Valid(out->iItem)) return FALSE;
        if (out->mask & LVIF_TEXT) CopyOut(TextOf(out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
        if (out->mask & LVIF_STATE) out->state = StateRef(out->iItem) & out->stateMask;
        if (!Virtual()) {
          if (out->mask & LVIF_IMAGE) out->iImage = m_items[size_t(out->iItem)].image;
          if (out->mask & LVIF_PARAM) out->lParam = m_items[size_t(out->iItem)].lParam;
        }
        return TRUE;
      }
      case LVM_GETITEMTEXT: {
        auto* out = reinterpret_cast<LVITEM*>(lParam);
        if (!out || !Valid(int(wParam))) return 0;
        return CopyOut(TextOf(int(wParam), out->iSubItem), out->pszText, out->cchTextMax);
      }
      case LVM_SETITEMTEXT: {
        auto* in = reinterpret_cast<const LVITEM*>(lParam);
        if (!in) return FALSE;
        LVITEM item = *in;
        item.iItem = int(wParam);
        // Works on a copy with the mask replaced, so whatever else the caller's structure holds
        // cannot change the image, lParam or state.
        item.mask = LVIF_TEXT;
        return SetItem(item);
      }
      case LVM_SETITEMSTATE: {
        auto* in = reinterpret_cast<const LVITEM*>(lParam);
        if (!in) return FALSE;
        // An index of -1 applies the change to each row, which is the usual way to select or clear
        // everything. The result is TRUE even if the parent refuses some rows.
        if (int(wParam) == -1) {
          for (int i = 0; i < Count(); ++i) ChangeState(i, in->state, in->stateMask);
          return TRUE;
        }
        if (!Valid(int(wParam))) return FALSE;
        return ChangeState(int(wParam), in->state, in->stateMask);
      }
      case LVM_GETITEMSTATE: return Valid(int(wParam)) ? LRESULT(StateRef(int(wParam)) & UINT(lParam)) : 0;
      case LVM_DELETEITEM: return DeleteItem(int(wParam));
      case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        // A nonzero answer means the parent does not want a separate LVN_DELETEITEM for each row.
        // Otherwise they are sent while the rows still exist, so their lParam values can be read.
        const bool quiet = Notify(LVN_DELETEALLITEMS, &nm.hdr) != 0;
        if (!quiet && !Virtual())
          for (int i = 0; i < Count(); ++i) {
            NMLISTVIEW one{};
            one.iItem = i;
            one.lParam = ParamOf(i);
            Notify(LVN_DELETEITEM, &one.hdr);
          }
        m_items.clear();
        m_nVirtualCount = 0;
        m_virtualStates.clear();
        m_nFocus = m_nMark = -1;
        m_nTop = 0;
        UpdateLayout();
        return TRUE;
      }
      case LVM_GETNEXTITEM: return NextItem(int(wParam), UINT(lParam));
      case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (int i = 0; i < Count(); ++i)
          if (StateRef(i) & LVIS_SELECTED) ++n;
        return n;
      }
      case LVM_GETSELECTIONMARK: return m_nMark;
      case LVM_SETSELECTIONMARK: {
        const int old = m_nMark;
        // Stored without a range check; the Shift selection in Click and OnKey tests the mark with
        // Valid before using it.
        m_nMark = int(lParam);
        return old;
      }
      case LVM_SORTITEMS: Sort(LPARAM(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam)); return TRUE;
      case LVM_FINDITEM: {
        auto* find = reinterpret_cast<const LVFINDINFO*>(lParam);
        if (!find || Virtual()) return -1;
        // Begins after the given index, so -1 searches the whole list. When both flags are set, a
        // row that meets either condition is found.
        for (int i = int(wParam) + 1; i < Count(); ++i) {
          if ((find->flags & LVFI_PARAM) && m_items[size_t(i)].lParam == find->lParam) return i;
          if ((find->flags & LVFI_STRING) && find->psz && strcasecmp(TextOf(i, 0).c_str(), find->psz) == 0) return i;
        }
        return -1;
      }
      case LVM_ENSUREVISIBLE: EnsureVisible(int(wParam), lParam != 0); return Valid(int(wParam));
      case LVM_SCROLL: {
        // The vertical distance comes in pixels but the list scrolls by whole rows, so with rows
        // of 19 a distance of 50 moves 2 rows and one of 15 moves none.
        const int rows = int(lParam) / RowHeight();
        ScrollTo(m_nTop + rows, m_nScrollX + int(wParam));
        return TRUE;
      }
      case LVM_GETTOPINDEX: return m_nTop;
      case LVM_GETCOUNTPERPAGE: return PerPage();
      case LVM_REDRAWITEMS:
      case LVM_UPDATE: InvalidateRect(m_hwnd, nullptr, FALSE); return TRUE;
      case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !Valid(int(wParam)) || Columns() == 0) return FALSE;
        // The caller names the wanted part in the left field of the same rectangle that receives
        // the result, so it must be read before anything is written.
        const int code = r->left;
        RECT first = CellRect(int(wParam), 0);
        switch (code) {
          case LVIR_BOUNDS: *r = RowRect(int(wParam)); break;
          case LVIR_ICON: *r = RECT{first.left, first.top, first.left + IconWidth(), first.bottom}; break;
          case LVIR_LABEL: *r = RECT{first.left + IconWidth(), first.top, first.right, first.bottom}; break;
          case LVIR_SELECTBOUNDS: *r = (m_dwExStyle & LVS_EX_FULLROWSELECT) ? RowRect(int(wParam)) : first; break;
          default: return FALSE;
        }
        return TRUE;
      }
      case LVM_GETSUBITEMRECT: {
        // The rectangle is input as well: top holds the column and left the wanted part. Column 0
        // with LVIR_BOUNDS means the entire row; other combinations give the single cell.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !Valid(int(wParam)) || r->top < 0 || r->top >= Columns()) return FALSE;
        *r = r->top == 0 && r->left == LVIR_BOUNDS ? RowRect(int(wParam)) : CellRect(int(wParam), r->top);
        return TRUE;
      }
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        int sub = -1;
        info->iItem = HitTest(info->pt, &sub, &info->flags);
        if (msg == LVM_SUBITEMHITTEST) {
          // Any cell of a row counts here.
          if (info->iItem < 0 && sub >= 0 && info->flags == LVHT_NOWHERE) {
            // Without full-row selection HitTest returns no item beyond the first column, though
            // it did find the column. The row is therefore worked out again here with the same
            // formula.
            const int i = m_nTop + (info->pt.y - HeaderHeight()) / RowHeight();
            if (Valid(i)) {
              info->iItem = i;
              info->flags = LVHT_ONITEMLABEL;
            }
          }
          info->iSubItem = std::max(0, sub);
        }
        return info->iItem;
      }
      case LVM_INSERTCOLUMN: {
        auto* in = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!in || !m_hHeader) return -1;
        HDITEM hd{};
        hd.mask = HDI_FORMAT | HDI_WIDTH | HDI_TEXT;
        hd.fmt = HDF_STRING | ((in->mask & LVCF_FMT) ? (in->fmt & LVCFMT_JUSTIFYMASK) : 0);
        hd.cxy = (in->mask & LVCF_WIDTH) ? in->cx : 50;
        hd.pszText = (in->mask & LVCF_TEXT) ? in->pszText : const_cast<LPSTR>("");
        // The header limits the index and returns the one it used, so the subitems are shifted by
        // at and not by wParam.
        const int at = int(SendMessage(m_hHeader, HDM_INSERTITEM, wParam, reinterpret_cast<LPARAM>(&hd)));
        // Subitems after the new column move one place to the right.
        if (at > 0 && !Virtual())
          for (Item& item : m_items)
            if (item.texts.size() > size_t(at)) {
              item.texts.insert(item.texts.begin() + at, std::string());
              item.callback.insert(item.callback.begin() + at, false);
            }
        UpdateLayout();
        return at;
      }
      case LVM_DELETECOLUMN: {
        if (!m_hHeader || int(wParam) < 0 || int(wParam) >= Columns()) return FALSE;
        // Once the column is gone, the later ones have moved down by one index; the same entry is
        // taken out of each row's texts so that subitem numbers and columns keep matching.
        SendMessage(m_hHeader, HDM_DELETEITEM, wParam, 0);
        if (!Virtual())
          for (Item& item : m_items)
            if (item.texts.size() > wParam && wParam > 0) {
              item.texts.erase(item.texts.begin() + int(wParam));
              item.callback.erase(item.callback.begin() + int(wParam));
            }
        UpdateLayout();
        return TRUE;
      }
      case LVM_GETCOLUMN: {
        auto* out = reinterpret_cast<LVCOLUMN*>(lParam);
        if (!out || int(wParam) < 0 || int(wParam) >= Columns()) return FALSE;
        const auto& item = Header()->m_items[wParam];
        if (out->mask & LVCF_TEXT) CopyOut(item.text, out->pszText, out->cchTextMax);
        if (out->mask & LVCF_WIDTH) out->cx = item.width;
        if (out->mask & LVCF_FMT) out->fmt = item.fmt & HDF_JUSTIFYMASK;
        if (out->mask & LVCF_SUBITEM) out->iSubItem = int(wParam);
        return TRUE;
      }
      case LVM_SETCOLUMN: {
        auto* in = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!in || int(wParam) < 0 || int(wParam) >= Columns()) return FALSE;
        HDITEM hd{};
        if (in->mask & LVCF_TEXT) {
          hd.mask |= HDI_TEXT;
          hd.pszText = in->pszText;
        }
        if (in->mask & LVCF_WIDTH) {
          hd.mask |= HDI_WIDTH;
          hd.cxy = in->cx;
        }
        if (in->mask & LVCF_FMT) {
          hd.mask |= HDI_FORMAT;
          // Replaces the alignment bits and keeps the rest, so a sort arrow set on the header item
          // survives a change of alignment.
          hd.fmt = (Header()->m_items[wParam].fmt & ~HDF_JUSTIFYMASK) | (in->fmt & LVCFMT_JUSTIFYMASK);
        }
        SendMessage(m_hHeader, HDM_SETITEM, wParam, reinterpret_cast<LPARAM>(&hd));
        UpdateLayout();
        return TRUE;
      }
      case LVM_GETCOLUMNWIDTH: return int(wParam) >= 0 && int(wParam) < Columns() ? ColumnWidth(int(wParam)) : 0;
      case LVM_SETCOLUMNWIDTH: {
        const int c = int(wParam);
        if (c < 0 || c >= Columns()) return FALSE;
        // The width is the low word read as a signed number, so the special negative values come
        // through: 0xFFFF becomes -1, which is LVSCW_AUTOSIZE.
        int width = int(short(LOWORD(lParam)));
        if (width == LVSCW_AUTOSIZE) width = AutoWidth(c, false);
        else if (width == LVSCW_AUTOSIZE_USEHEADER) {
          // The last column also stretches over the space left in the window. With a client width
          // of 400 and 250 taken by the others, it becomes at least 150 wide.
          width = c == Columns() - 1
                      ? std::max<int>(AutoWidth(c, true), Client().right - (TotalWidth() - ColumnWidth(c)))
                      : AutoWidth(c, true);
        }
        HDITEM hd{};
        hd.mask = HDI_WIDTH;
        hd.cxy = std::max(0, width);
        // Set by message and not directly in the header's data, so the parent is asked through the
        // header's notifications and may refuse.
        SendMessage(m_hHeader, HDM_SETITEM, wParam, reinterpret_cast<LPARAM>(&hd));
        UpdateLayout();
        return TRUE;
      }
      case LVM_GETHEADER: return reinterpret_cast<LRESULT>(m_hHeader);
      case LVM_GETCOLUMNORDERARRAY:
        return m_hHeader ? SendMessage(m_hHeader, HDM_GETORDERARRAY, wParam, lParam) : FALSE;
      case LVM_SETCOLUMNORDERARRAY: {
        const LRESULT r = m_hHeader ? SendMessage(m_hHeader, HDM_SETORDERARRAY, wParam, lParam) : FALSE;
        // The header repaints itself, but the cells below have changed places too.
        InvalidateRect(m_hwnd, nullptr, FALSE);
        return r;
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = m_dwExStyle;
        // A mask of 0 stands for all bits, so the value replaces the whole style. Otherwise just
        // the masked bits change: a mask of full-row select and grid lines with grid lines as the
        // value turns the grid on and full-row select off.
        const DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFFu;
        m_dwExStyle = (m_dwExStyle & ~mask) | (DWORD(lParam) & mask);
        if (m_hHeader) {
          // Dragging columns is carried out by the header, so the list view's extended style has
          // to be mirrored in the header's own window style.
          const LONG_PTR style = GetWindowLongPtr(m_hHeader, GWL_STYLE);
          SetWindowLongPtr(
              m_hHeader, GWL_STYLE,
              (m_dwExStyle & LVS_EX_HEADERDRAGDROP) ? (style | HDS_DRAGDROP) : (style & ~LONG_PTR(HDS_DRAGDROP)));
        }
        InvalidateRect(m_hwnd, nullptr, FALSE);
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: return m_dwExStyle;
      case LVM_SETIMAGELIST: {
        HIMAGELIST* slot = wParam == LVSIL_SMALL ? &m_hSmall : wParam == LVSIL_STATE ? &m_hState : &m_hNormal;
        HIMAGELIST old = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        // Small icons influence the row height and with it the page size, so the scroll limits
        // must be worked out again. The previous list is returned to the caller and not destroyed
        // here.
        UpdateLayout();
        return reinterpret_cast<LRESULT>(old);
      }
      case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL   ? m_hSmall
                                         : wParam == LVSIL_STATE ? m_hState
                                                                 : m_hNormal);
      case LVM_GETBKCOLOR: return m_crBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_crBk;
      case LVM_SETBKCOLOR:
        m_crBk = COLORREF(lParam);
        Invalidate();
        return TRUE;
      case LVM_GETTEXTCOLOR: return m_crText == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : m_crText;
      case LVM_SETTEXTCOLOR:
        m_crText = COLORREF(lParam);
        Invalidate();
        return TRUE;
      case LVM_GETTEXTBKCOLOR: return m_crTextBk;
      case LVM_SETTEXTBKCOLOR:
        m_crTextBk = COLORREF(lParam);
        Invalidate();
        return TRUE;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

// Must run before the first list view is created, because its WM_CREATE creates a header window of
// the other class. CS_DBLCLKS is needed for both: without it Windows sends no double-click
// messages, and the divider and NM_DBLCLK handling would never run.
void RegisterListViewClasses() {
  RegisterControlClass(WC_HEADER, ControlProc<HeaderControl>, CS_DBLCLKS);
  RegisterControlClass(WC_LISTVIEW, ControlProc<ListViewControl>, CS_DBLCLKS);
}

}  // namespace qor::controls::detail
