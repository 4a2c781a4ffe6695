// The toolbar control: buttons laid out in rows (a button with TBSTATE_WRAP
// ends its row), drawn with custom-draw notifications to the notify window,
// pressed with the mouse and reported as WM_COMMAND.
#include "controls/ToolbarControl.h"
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qor::controls {
namespace {

using detail::Control;

// Keeps the buttons as plain data and works out their places afresh whenever painting, hit testing
// or a query needs them, so Layout is the one source of positions. Handle turns TB_ messages into
// changes of m_buttons and invalidates what they affect. A click runs through OnButtonDown, OnMove
// and OnButtonUp, tied together by m_nPressed and the mouse capture, and the owner hears of it
// through NotifyWindow. Because m_nPressed and m_nHot are indexes, Insert and Delete have to
// correct or clear them.
constexpr int kDefaultSeparator = 8;

struct Button {
  // For a separator, iBitmap holds its width and not an image index.
  TBBUTTON tb{};
  std::string text;  // the button's own text (TB_SETBUTTONINFO, or a text pointer at insertion)
};

class ToolbarControl : public Control {
 public:
  using Control::Control;

  std::vector<Button> m_buttons;
  // Shared texts that buttons refer to by index in iString; TB_ADDSTRING appends to them.
  std::vector<std::string> m_strings;
  SIZE m_sizeButton{23, 22};
  SIZE m_sizeBitmap{16, 15};
  // These three lists belong to the caller: they are stored and handed back, but the destructor
  // destroys m_hWell alone.
  HIMAGELIST m_hImages = nullptr, m_hHot = nullptr, m_hDisabled = nullptr;
  HIMAGELIST m_hWell = nullptr;  // images of TB_ADDBITMAP, used without an image list
  HWND m_hwndNotify = nullptr;
  HWND m_hwndTips = nullptr;
  DWORD m_dwExStyle = 0;
  // While this is not -1 a press is in progress and OnMove does no hot tracking.
  int m_nPressed = -1;  // index of the button held down with the mouse
  bool m_bPressedInside = false;
  int m_nHot = -1;
  // True while a leave request is pending, so that OnMove does not ask again at every mouse move.
  bool m_bTrackingLeave = false;

  ~ToolbarControl() override {
    if (m_hWell) ImageList_Destroy(m_hWell);
  }

  int Count() const { return int(m_buttons.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  int IndexOf(int id) const {
    for (int i = 0; i < Count(); ++i)
      if (m_buttons[size_t(i)].tb.idCommand == id) return i;
    return -1;
  }
  static bool IsSep(const TBBUTTON& b) { return (b.fsStyle & TBSTYLE_SEP) != 0; }

  std::string TextOf(const Button& b) const {
    // The button's own text wins over the shared string. An iString of -1, or one past the end of
    // m_strings, gives an empty text.
    if (!b.text.empty()) return b.text;
    if (b.tb.iString >= 0 && b.tb.iString < INT_PTR(m_strings.size())) return m_strings[size_t(b.tb.iString)];
    return {};
  }
  bool HasTexts() const {
    return std::any_of(m_buttons.begin(), m_buttons.end(),
                       [&](const Button& b) { return !IsSep(b.tb) && !TextOf(b).empty(); });
  }

  int TextWidth(const std::string& text) const {
    if (text.empty()) return 0;
    HDC hdc = GetDC(m_hwnd);
    HGDIOBJ old = SelectObject(hdc, Font());
    SIZE size{};
    GetTextExtentPoint32(hdc, text.c_str(), int(text.size()), &size);
    SelectObject(hdc, old);
    ReleaseDC(m_hwnd, hdc);
    return size.cx;
  }

  int Width(const Button& b) const {
    // A separator without a positive iBitmap gets the default of 8.
    if (IsSep(b.tb)) return b.tb.iBitmap > 0 ? b.tb.iBitmap : kDefaultSeparator;
    int cx = m_sizeButton.cx;
    // Autosize can widen a button but not make it narrower than the common size. With a common
    // width of 23 and a text 40 wide the result is 46, and a drop-down button with arrows enabled
    // then becomes 60.
    if (b.tb.fsStyle & TBSTYLE_AUTOSIZE) cx = std::max(cx, TextWidth(TextOf(b)) + 6);
    if ((b.tb.fsStyle & TBSTYLE_DROPDOWN) && (m_dwExStyle & TBSTYLE_EX_DRAWDDARROWS)) cx += 14;
    return cx;
  }

  // The rectangles of all buttons (empty for hidden ones).
  std::vector<RECT> Layout() const {
    std::vector<RECT> rects(m_buttons.size());
    const bool wrapable = (Style() & TBSTYLE_WRAPABLE) != 0;
    const RECT client = Client();
    int x = 0, y = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
      const Button& b = m_buttons[i];
      if (b.tb.fsState & TBSTATE_HIDDEN) {
        // A hidden button keeps its slot, so rects and m_buttons share indexes, but it takes no
        // room and its TBSTATE_WRAP has no effect.
        rects[i] = RECT{x, y, x, y};
        continue;
      }
      const int cx = Width(b);
      // The test x > 0 keeps a button wider than the client area from leaving an empty row before
      // it. With buttons 23 wide and a client width of 60, the third would end at 69, so it starts
      // the next row at y = 22. Separators do not start a row by themselves.
      if (wrapable && x > 0 && x + cx > client.right && !IsSep(b.tb)) {
        x = 0;
        y += m_sizeButton.cy;
      }
      rects[i] = RECT{x, y, x + cx, y + m_sizeButton.cy};
      x += cx;
      if (b.tb.fsState & TBSTATE_WRAP) {
        x = 0;
        y += m_sizeButton.cy;
      }
    }
    return rects;
  }

  // Returns the index of a button, or a negative value when there is nothing to press: -1 for
  // empty space and -index - 1 for a separator, so a separator at index 2 gives -3. Hidden buttons
  // have empty rectangles and cannot match.
  int HitTest(POINT pt) const {
    const std::vector<RECT> rects = Layout();
    for (size_t i = 0; i < rects.size(); ++i) {
      const RECT& r = rects[i];
      if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
        return IsSep(m_buttons[i].tb) ? -int(i) - 1 : int(i);
    }
    return -1;
  }

  // An explicit notify window takes precedence; without one the parent receives everything.
  HWND NotifyWindow() const { return m_hwndNotify ? m_hwndNotify : Parent(); }

  LRESULT SendNotify(UINT code, NMHDR* hdr) const {
    HWND to = NotifyWindow();
    // With nobody to ask, the result is 0, which equals CDRF_DODEFAULT, so Paint goes on with the
    // normal drawing.
    if (!to) return 0;
    hdr->hwndFrom = m_hwnd;
    hdr->idFrom = UINT_PTR(Id());
    hdr->code = code;
    // hdr is the first member of a larger structure on the caller's stack. This is sound because
    // SendMessage returns only after the receiver is done, and it lets the caller read back what
    // was written there.
    return SendMessage(to, WM_NOTIFY, WPARAM(Id()), reinterpret_cast<LPARAM>(hdr));
  }

  LRESULT ButtonNotify(UINT code, int index) const {
    NMTOOLBAR nm{};
    // An index that is out of range is reported as command 0 with a zeroed button.
    nm.iItem = Valid(index) ? m_buttons[size_t(index)].tb.idCommand : 0;
    if (Valid(index)) nm.tbButton = m_buttons[size_t(index)].tb;
    return SendNotify(code, &nm.hdr);
  }

  void SetState(int i, BYTE state) {
    if (!Valid(i) || m_buttons[size_t(i)].tb.fsState == state) return;
    const BYTE changed = BYTE(m_buttons[size_t(i)].tb.fsState ^ state);
    m_buttons[size_t(i)].tb.fsState = state;
    // Hiding or wrapping shifts the buttons that follow, so the whole control is redrawn; other
    // flags change the look of one button only.
    if (changed & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Invalidate(true);
    else InvalidateButton(i);
  }
  void InvalidateButton(int i) const {
    // Index -1 is accepted and does nothing, which lets SetHot pass its old and new values
    // unchecked.
    const std::vector<RECT> rects = Layout();
    if (i >= 0 && size_t(i) < rects.size()) InvalidateRect(m_hwnd, &rects[size_t(i)], TRUE);
  }
  LRESULT ChangeFlag(WPARAM id, bool on, BYTE flag) {
    const int i = IndexOf(int(id));
    if (i < 0) return FALSE;
    BYTE state = m_buttons[size_t(i)].tb.fsState;
    state = on ? BYTE(state | flag) : BYTE(state & ~flag);
    SetState(i, state);
    return TRUE;
  }

  void Insert(int index, const TBBUTTON& tb) {
    Button b;
    b.tb = tb;
    // A text pointer in place of a string index becomes the button's own text.
    if (tb.iString >= INT_PTR(0x10000)) {
      // The text is copied, so the caller's string need not outlive the call. Setting iString to
      // -1 drops the pointer, which could otherwise be taken for an index.
      b.text = reinterpret_cast<LPCSTR>(tb.iString);
      b.tb.iString = -1;
    }
    // An index out of range appends, so -1 can be used to add at the end.
    if (index < 0 || index > Count()) index = Count();
    m_buttons.insert(m_buttons.begin() + index, std::move(b));
    // The held button moves one place when something is inserted at or before it: with 2 pressed,
    // an insertion at 1 makes it 3. The hot index is simply cleared and set again by the next
    // mouse move.
    if (m_nPressed >= index) ++m_nPressed;
    m_nHot = -1;
    Invalidate(true);
  }

  void Delete(int index) {
    m_buttons.erase(m_buttons.begin() + index);
    if (m_nPressed == index) {
      // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED,
      // whose handler would otherwise act on an index that now belongs to another button.
      m_nPressed = -1;
      if (GetCapture() == m_hwnd) ReleaseCapture();
    } else if (m_nPressed > index) {
      --m_nPressed;
    }
    m_nHot = -1;
    Invalidate(true);
  }

  int AddBitmap(int count, const TBADDBITMAP* add) {
    if (!add || add->hInst) return -1;  // module resources are loaded by the framework
    auto bitmap = reinterpret_cast<HBITMAP>(add->nID);
    BITMAP bm{};
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) return -1;
    // Created on first use with the image size of that moment; TB_SETBITMAPSIZE discards it when
    // the size changes.
    if (!m_hWell) m_hWell = ImageList_Create(m_sizeBitmap.cx, m_sizeBitmap.cy, ILC_COLOR32, 8, 8);
    const int first = ImageList_GetImageCount(m_hWell);
    if (ImageList_Add(m_hWell, bitmap, nullptr) < 0) return -1;
    // The well holds as many images as the caller says, whatever the bitmap's width.
    const int added = ImageList_GetImageCount(m_hWell) - first;
    // Removes the surplus from the end, so the indexes of the images still to be removed do not
    // shift. If a bitmap yields 5 images and count is 3, first + 4 and then first + 3 go. A count
    // of zero or less keeps them all.
    for (int i = added; i > count && count > 0; --i) ImageList_Remove(m_hWell, first + i - 1);
    return first;
  }

  void CheckGroup(int i) {
    // The run of check-group buttons around i forms the group.
    int first = i, last = i;
    auto inGroup = [&](int k) {
      // TBSTYLE_CHECKGROUP combines two style bits, so the whole value is compared; a plain check
      // button has one of them and must not join.
      return Valid(k) && (m_buttons[size_t(k)].tb.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
    };
    while (inGroup(first - 1)) --first;
    while (inGroup(last + 1)) ++last;
    // If buttons 2 to 4 form the run and 3 is clicked, 3 is checked and 2 and 4 are cleared. A
    // separator or any other button ends the run, so neighbouring groups stay independent.
    for (int k = first; k <= last; ++k) {
      const BYTE s = m_buttons[size_t(k)].tb.fsState;
      SetState(k, k == i ? BYTE(s | TBSTATE_CHECKED) : BYTE(s & ~TBSTATE_CHECKED));
    }
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hwnd, &ps);
    const RECT client = Client();
    HGDIOBJ oldFont = SelectObject(hdc, Font());
    NMTBCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = hdc;
    cd.nmcd.rc = client;
    cd.clrText = GetSysColor(COLOR_BTNTEXT);
    cd.clrBtnFace = GetSysColor(COLOR_BTNFACE);
    cd.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    // The answer steers the rest of the painting: it can skip the default drawing, ask for a
    // notification per button, and ask for one at the end. The last is honoured even when the
    // default drawing is skipped.
    const LRESULT pre = SendNotify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (!(pre & CDRF_SKIPDEFAULT)) {
      const std::vector<RECT> rects = Layout();
      for (size_t i = 0; i < m_buttons.size(); ++i) {
        const Button& b = m_buttons[i];
        const RECT& r = rects[i];
        if ((b.tb.fsState & TBSTATE_HIDDEN) || r.right <= r.left) continue;
        RECT clip;
        // Buttons outside the area to be repainted are skipped, along with their notifications.
        if (!IntersectRect(&clip, &r, &ps.rcPaint)) continue;
        if (IsSep(b.tb)) {
          // Flat toolbars mark a narrow separator with an etched line in its middle: for one from
          // 0 to 8 the line rectangle runs from 3 to 5. Wider separators stay blank.
          if ((Style() & TBSTYLE_FLAT) && Width(b) <= kDefaultSeparator) {
            RECT line{r.left + (r.right - r.left) / 2 - 1, r.top + 2, r.left + (r.right - r.left) / 2 + 1,
                      r.bottom - 2};
            DrawEdge(hdc, &line, EDGE_ETCHED, BF_LEFT);
          }
          continue;
        }
        UINT state = 0;
        if (!(b.tb.fsState & TBSTATE_ENABLED)) state |= CDIS_DISABLED;
        if (b.tb.fsState & TBSTATE_CHECKED) state |= CDIS_CHECKED;
        if (b.tb.fsState & TBSTATE_PRESSED) state |= CDIS_SELECTED;
        if (b.tb.fsState & TBSTATE_INDETERMINATE) state |= CDIS_INDETERMINATE;
        if (int(i) == m_nHot) state |= CDIS_HOT;
        LRESULT item = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
          cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
          cd.nmcd.rc = r;
          cd.nmcd.dwItemSpec = DWORD_PTR(b.tb.idCommand);
          cd.nmcd.uItemState = state;
          cd.nmcd.lItemlParam = LPARAM(b.tb.dwData);
          item = SendNotify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
        }
        if (!(item & CDRF_SKIPDEFAULT)) DrawButton(hdc, b, r, state);
        if ((pre & CDRF_NOTIFYITEMDRAW) && (item & CDRF_NOTIFYPOSTPAINT)) {
          cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
          cd.nmcd.rc = r;
          cd.nmcd.dwItemSpec = DWORD_PTR(b.tb.idCommand);
          cd.nmcd.uItemState = state;
          SendNotify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
        }
      }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) {
      cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
      cd.nmcd.rc = client;
      cd.nmcd.dwItemSpec = 0;
      cd.nmcd.uItemState = 0;
      SendNotify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
    SelectObject(hdc, oldFont);
    EndPaint(m_hwnd, &ps);
  }

  void DrawButton(HDC hdc, const Button& b, RECT r, UINT state) const {
    const bool down = (state & (CDIS_SELECTED | CDIS_CHECKED)) != 0;
    const bool flat = (Style() & TBSTYLE_FLAT) != 0;
    if (down) DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
    else if (!flat) DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
    else if (state & CDIS_HOT) DrawEdge(hdc, &r, BDR_RAISEDINNER, BF_RECT);
    // A pressed or checked button shifts its image and text by one pixel to the right and down, so
    // that it looks pushed in.
    const int p = down ? 1 : 0;
    const std::string text = TextOf(b);
    int textHeight = 0;
    if (!text.empty()) {
      TEXTMETRIC tm{};
      GetTextMetrics(hdc, &tm);
      textHeight = tm.tmHeight;
    }
    // The normal list, or the well without one, is the fallback: hot and disabled lists replace it
    // only if they were set, and disabled wins over hot.
    HIMAGELIST list = m_hImages ? m_hImages : m_hWell;
    if ((state & CDIS_HOT) && m_hHot) list = m_hHot;
    if ((state & CDIS_DISABLED) && m_hDisabled) list = m_hDisabled;
    const int x = r.left + (r.right - r.left - m_sizeBitmap.cx) / 2 + p;
    // Image and text are centred as one block. A button 22 high with an image of 15 and no text
    // puts the image 3 below the top; with a text 16 high the room is negative, and the maximum
    // with 0 keeps the image inside the top edge.
    const int y = r.top + std::max(0, (r.bottom - r.top - m_sizeBitmap.cy - textHeight) / 2) + p;
    // An index without an image, such as one left over after the well was discarded, draws
    // nothing.
    if (list && b.tb.iBitmap >= 0 && b.tb.iBitmap < ImageList_GetImageCount(list))
      ImageList_Draw(list, b.tb.iBitmap, hdc, x, y, ILD_TRANSPARENT);
    if (!text.empty()) {
      RECT tr{r.left + 2 + p, y + m_sizeBitmap.cy + p, r.right - 2 + p, r.bottom - 2 + p};
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, GetSysColor((state & CDIS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      DrawText(hdc, text.c_str(), int(text.size()), &tr, DT_CENTER | DT_SINGLELINE);
    }
  }

  void SetHot(int i) {
    if (i == m_nHot) return;
    const int old = m_nHot;
    m_nHot = i;
    InvalidateButton(old);
    InvalidateButton(i);
  }

  void OnButtonDown(POINT pt) {
    const int i = HitTest(pt);
    if (i < 0) return;
    Button& b = m_buttons[size_t(i)];
    if (!(b.tb.fsState & TBSTATE_ENABLED)) return;
    if (b.tb.fsStyle & TBSTYLE_DROPDOWN) {
      SetState(i, BYTE(b.tb.fsState | TBSTATE_PRESSED));
      // The notification is synchronous, so the button looks pressed for as long as the owner
      // handles it, for example while a menu is open. A drop-down button starts no capture and
      // sends no WM_COMMAND.
      ButtonNotify(TBN_DROPDOWN, i);
      // The owner may have deleted buttons in the meantime, so the index is checked and the state
      // read again.
      if (Valid(i)) SetState(i, BYTE(m_buttons[size_t(i)].tb.fsState & ~TBSTATE_PRESSED));
      return;
    }
    m_nPressed = i;
    m_bPressedInside = true;
    // With the capture, moves and the release arrive here even when the mouse leaves the window;
    // OnMove and OnButtonUp depend on that.
    SetCapture(m_hwnd);
    SetState(i, BYTE(b.tb.fsState | TBSTATE_PRESSED));
    ButtonNotify(TBN_BEGINDRAG, i);
  }

  void OnMove(POINT pt) {
    if (m_nPressed >= 0) {
      const bool inside = HitTest(pt) == m_nPressed;
      // The state changes only when the mouse crosses the button's edge. Sliding off lifts the
      // button and sliding back presses it again, and the value at release decides whether it
      // counts as a click.
      if (inside != m_bPressedInside) {
        m_bPressedInside = inside;
        const BYTE s = m_buttons[size_t(m_nPressed)].tb.fsState;
        SetState(m_nPressed, inside ? BYTE(s | TBSTATE_PRESSED) : BYTE(s & ~TBSTATE_PRESSED));
      }
      return;
    }
    if (!(Style() & TBSTYLE_FLAT)) return;
    int i = HitTest(pt);
    if (i >= 0 && !(m_buttons[size_t(i)].tb.fsState & TBSTATE_ENABLED)) i = -1;
    SetHot(i);
    if (i >= 0 && !m_bTrackingLeave) {
      // A TrackMouseEvent request is good for one WM_MOUSELEAVE, whose handler resets the flag so
      // that the next move can ask again.
      TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hwnd, 0};
      m_bTrackingLeave = TrackMouseEvent(&tme) != FALSE;
    }
  }

  void OnButtonUp() {
    const int i = m_nPressed;
    if (i < 0) return;
    const bool inside = m_bPressedInside;
    // Reset before ReleaseCapture, which sends WM_CAPTURECHANGED at once; its handler would
    // otherwise treat this release as a cancelled press.
    m_nPressed = -1;
    if (GetCapture() == m_hwnd) ReleaseCapture();
    if (!Valid(i)) return;
    Button& b = m_buttons[size_t(i)];
    BYTE s = BYTE(b.tb.fsState & ~TBSTATE_PRESSED);
    // Read before the TBN_ENDDRAG notification, since its handler may change or delete the button
    // that b refers to.
    const int id = b.tb.idCommand;
    if (inside && (b.tb.fsStyle & TBSTYLE_CHECK)) {
      if ((b.tb.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
        // The press is lifted first, because CheckGroup reads the states again and would otherwise
        // keep the button pressed.
        SetState(i, s);
        CheckGroup(i);
      } else {
        SetState(i, BYTE(s ^ TBSTATE_CHECKED));
      }
    } else {
      SetState(i, s);
    }
    ButtonNotify(TBN_ENDDRAG, i);
    if (inside) {
      if (HWND to = NotifyWindow())
        SendMessage(to, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(m_hwnd));
    }
  }

  void AutoSize() {
    const DWORD style = Style();
    HWND parent = Parent();
    if ((style & CCS_NORESIZE) || !parent) return;
    const std::vector<RECT> rects = Layout();
    int height = m_sizeButton.cy;
    for (const RECT& r : rects) height = std::max(height, int(r.bottom));
    RECT pc;
    GetClientRect(parent, &pc);
    // CCS_BOTTOM shares its bits with other alignment styles, so the whole value is compared. In a
    // parent 400 high, a toolbar 22 high goes to y = 378.
    const int y = (style & CCS_BOTTOM) == CCS_BOTTOM ? pc.bottom - height : 0;
    SetWindowPos(m_hwnd, nullptr, 0, y, pc.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        m_hwndNotify = cs ? cs->hwndParent : nullptr;
        return 0;
      }
      case WM_ERASEBKGND: {
        // A transparent toolbar leaves the background as it is and returns 0 to say that it was
        // not erased.
        if (Style() & TBSTYLE_TRANSPARENT) return 0;
        RECT rc = Client();
        FillRect(reinterpret_cast<HDC>(wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
      }
      case WM_PAINT: Paint(); return 0;
      case WM_LBUTTONDOWN:
      // The class is registered with CS_DBLCLKS, so the second press of a fast pair arrives as a
      // double click. Treating it as a press keeps quick repeated clicks from being lost.
      case WM_LBUTTONDBLCLK: OnButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
      case WM_MOUSEMOVE: OnMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
      case WM_MOUSELEAVE:
        m_bTrackingLeave = false;
        SetHot(-1);
        return 0;
      case WM_LBUTTONUP: OnButtonUp(); return 0;
      case WM_CAPTURECHANGED:
        // Another window took the capture in the middle of a press: the button is lifted and no
        // WM_COMMAND follows.
        if (m_nPressed >= 0 && reinterpret_cast<HWND>(lParam) != m_hwnd) {
          const int i = m_nPressed;
          m_nPressed = -1;
          if (Valid(i)) SetState(i, BYTE(m_buttons[size_t(i)].tb.fsState & ~TBSTATE_PRESSED));
        }
        return 0;

      case TB_BUTTONSTRUCTSIZE: return 0;
      case TB_BUTTONCOUNT: return Count();
      case TB_ADDBUTTONS: {
        auto* tb = reinterpret_cast<LPCTBBUTTON>(lParam);
        if (!tb) return FALSE;
        for (UINT i = 0; i < UINT(wParam); ++i) Insert(Count(), tb[i]);
        return TRUE;
      }
      case TB_INSERTBUTTON: {
        auto* tb = reinterpret_cast<LPCTBBUTTON>(lParam);
        if (!tb) return FALSE;
        Insert(int(wParam), *tb);
        return TRUE;
      }
      case TB_DELETEBUTTON:
        if (!Valid(int(wParam))) return FALSE;
        Delete(int(wParam));
        return TRUE;
      case TB_MOVEBUTTON: {
        const int from = int(wParam), to = int(lParam);
        if (!Valid(from) || !Valid(to)) return FALSE;
        Button b = std::move(m_buttons[size_t(from)]);
        m_buttons.erase(m_buttons.begin() + from);
        // The target is the index after removal: moving 1 to 3 in A B C D first leaves A C D and
        // then gives A C D B. As it was valid before, it is at most the end of the shortened list.
        m_buttons.insert(m_buttons.begin() + to, std::move(b));
        m_nHot = -1;
        Invalidate(true);
        return TRUE;
      }
      case TB_GETBUTTON: {
        auto* tb = reinterpret_cast<LPTBBUTTON>(lParam);
        if (!tb || !Valid(int(wParam))) return FALSE;
        *tb = m_buttons[size_t(wParam)].tb;
        if (!m_buttons[size_t(wParam)].text.empty())
          tb->iString = reinterpret_cast<INT_PTR>(m_buttons[size_t(wParam)].text.c_str());
        return TRUE;
      }
      case TB_COMMANDTOINDEX: return IndexOf(int(wParam));
      case TB_GETITEMRECT: {
        auto* rc = reinterpret_cast<LPRECT>(lParam);
        if (!rc || !Valid(int(wParam)) || (m_buttons[size_t(wParam)].tb.fsState & TBSTATE_HIDDEN)) return FALSE;
        *rc = Layout()[size_t(wParam)];
        return TRUE;
      }
      case TB_GETRECT: {
        const int i = IndexOf(int(wParam));
        auto* rc = reinterpret_cast<LPRECT>(lParam);
        if (!rc || i < 0) return FALSE;
        *rc = Layout()[size_t(i)];
        return TRUE;
      }
      case TB_HITTEST: {
        auto* pt = reinterpret_cast<LPPOINT>(lParam);
        return pt ? HitTest(*pt) : -1;
      }
      case TB_GETMAXSIZE: {
        auto* size = reinterpret_cast<LPSIZE>(lParam);
        if (!size) return FALSE;
        *size = SIZE{0, 0};
        for (const RECT& r : Layout()) {
          size->cx = std::max(size->cx, LONG(r.right));
          size->cy = std::max(size->cy, LONG(r.bottom));
        }
        return TRUE;
      }
      case TB_GETROWS: {
        int rows = m_buttons.empty() ? 0 : 1;
        LONG lastTop = 0;
        for (const RECT& r : Layout())
          if (r.top > lastTop) {
            lastTop = r.top;
            ++rows;
          }
        return rows;
      }
      case TB_SETSTATE: {
        const int i = IndexOf(int(wParam));
        if (i < 0) return FALSE;
        SetState(i, BYTE(LOWORD(lParam)));
        return TRUE;
      }
      case TB_GETSTATE: {
        const int i = IndexOf(int(wParam));
        return i < 0 ? -1 : m_buttons[size_t(i)].tb.fsState;
      }
      case TB_ENABLEBUTTON: return ChangeFlag(wParam, LOWORD(lParam) != 0, TBSTATE_ENABLED);
      case TB_CHECKBUTTON: return ChangeFlag(wParam, LOWORD(lParam) != 0, TBSTATE_CHECKED);
      case TB_PRESSBUTTON: return ChangeFlag(wParam, LOWORD(lParam) != 0, TBSTATE_PRESSED);
      case TB_HIDEBUTTON: return ChangeFlag(wParam, LOWORD(lParam) != 0, TBSTATE_HIDDEN);
      case TB_INDETERMINATE: return ChangeFlag(wParam, LOWORD(lParam) != 0, TBSTATE_INDETERMINATE);
      case TB_ISBUTTONENABLED:
      case TB_ISBUTTONCHECKED:
      case TB_ISBUTTONPRESSED:
      case TB_ISBUTTONHIDDEN: {
        const int i = IndexOf(int(wParam));
        if (i < 0) return 0;
        const BYTE flag = msg == TB_ISBUTTONENABLED   ? TBSTATE_ENABLED
                          : msg == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                          : msg == TB_ISBUTTONPRESSED ? TBSTATE_PRESSED
                                                      : TBSTATE_HIDDEN;
        return (m_buttons[size_t(i)].tb.fsState & flag) != 0;
      }
      case TB_SETCMDID:
        if (!Valid(int(wParam))) return FALSE;
        m_buttons[size_t(wParam)].tb.idCommand = int(lParam);
        return TRUE;
      case TB_CHANGEBITMAP: {
        const int i = IndexOf(int(wParam));
        if (i < 0) return FALSE;
        m_buttons[size_t(i)].tb.iBitmap = int(LOWORD(lParam));
        InvalidateButton(i);
        return TRUE;
      }
      case TB_GETBITMAP: {
        const int i = IndexOf(int(wParam));
        return i < 0 ? -1 : m_buttons[size_t(i)].tb.iBitmap;
      }
      case TB_GETBUTTONTEXT: {
        const int i = IndexOf(int(wParam));
        if (i < 0) return -1;
        const std::string text = TextOf(m_buttons[size_t(i)]);
        // The message carries no buffer size, so the buffer must hold the text and its zero. A
        // null lParam asks for the length alone, which lets a caller allocate first.
        if (auto* out = reinterpret_cast<LPSTR>(lParam)) std::memcpy(out, text.c_str(), text.size() + 1);
        return LRESULT(text.size());
      }
      case TB_ADDSTRING: {
        if (wParam || !lParam) return -1;  // strings from module resources come through the framework
        const int first = int(m_strings.size());
        // Expects strings laid end to end, closed by an extra zero. If 3 strings exist, adding
        // "Open" and "Save" gives them indexes 3 and 4 and returns 3. Without the extra zero the
        // loop would read past the end.
        for (auto* p = reinterpret_cast<LPCSTR>(lParam); *p; p += std::strlen(p) + 1) m_strings.emplace_back(p);
        Invalidate(true);
        return first;
      }
      case TB_GETBUTTONINFO:
      case TB_SETBUTTONINFO: {
        auto* info = reinterpret_cast<LPTBBUTTONINFO>(lParam);
        if (!info) return -1;
        const int i = (info->dwMask & TBIF_BYINDEX) ? int(wParam) : IndexOf(int(wParam));
        // The two messages fail differently: -1 for a query, since 0 is a valid index there, and
        // FALSE for a change.
        if (!Valid(i)) return msg == TB_GETBUTTONINFO ? -1 : FALSE;
        Button& b = m_buttons[size_t(i)];
        if (msg == TB_GETBUTTONINFO) {
          if (info->dwMask & TBIF_COMMAND) info->idCommand = b.tb.idCommand;
          if (info->dwMask & TBIF_IMAGE) info->iImage = b.tb.iBitmap;
          if (info->dwMask & TBIF_STATE) info->fsState = b.tb.fsState;
          if (info->dwMask & TBIF_STYLE) info->fsStyle = b.tb.fsStyle;
          if (info->dwMask & TBIF_LPARAM) info->lParam = b.tb.dwData;
          if (info->dwMask & TBIF_SIZE) info->cx = WORD(Width(b));
          if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0)
            detail::CopyOut(TextOf(b), info->pszText, info->cchText);
          return i;
        }
        if (info->dwMask & TBIF_COMMAND) b.tb.idCommand = info->idCommand;
        if (info->dwMask & TBIF_IMAGE) b.tb.iBitmap = info->iImage;
        if (info->dwMask & TBIF_STATE) b.tb.fsState = info->fsState;
        if (info->dwMask & TBIF_STYLE) b.tb.fsStyle = info->fsStyle;
        if (info->dwMask & TBIF_LPARAM) b.tb.dwData = info->lParam;
        // The width is stored in iBitmap, as Width expects for a separator; for an ordinary button
        // the size is ignored. The style is set before this, so a button that becomes a separator
        // in the same call is treated as one.
        if ((info->dwMask & TBIF_SIZE) && IsSep(b.tb)) b.tb.iBitmap = info->cx;
        // A null or empty text removes the button's own text, and the shared string at iString
        // shows again if there is one.
        if (info->dwMask & TBIF_TEXT) b.text = info->pszText ? info->pszText : "";
        Invalidate(true);
        return TRUE;
      }
      case TB_ADDBITMAP: return AddBitmap(int(wParam), reinterpret_cast<const TBADDBITMAP*>(lParam));
      case TB_SETBUTTONSIZE:
      case TB_SETBITMAPSIZE: {
        // Each side is at least 1, so a request for 0 by 22 becomes 1 by 22.
        const SIZE size{std::max<LONG>(1, LOWORD(lParam)), std::max<LONG>(1, HIWORD(lParam))};
        if (msg == TB_SETBUTTONSIZE) {
          m_sizeButton = size;
        } else if (size.cx != m_sizeBitmap.cx || size.cy != m_sizeBitmap.cy) {
          m_sizeBitmap = size;
          if (m_hWell) {  // images of the old size no longer fit
            ImageList_Destroy(m_hWell);
            m_hWell = nullptr;
          }
        }
        Invalidate(true);
        return TRUE;
      }
      case TB_GETBUTTONSIZE: return MAKELONG(m_sizeButton.cx, m_sizeButton.cy);
      case TB_SETBUTTONWIDTH: return TRUE;
      case TB_SETIMAGELIST:
      case TB_SETHOTIMAGELIST:
      case TB_SETDISABLEDIMAGELIST: {
        HIMAGELIST& slot = msg == TB_SETIMAGELIST ? m_hImages : msg == TB_SETHOTIMAGELIST ? m_hHot : m_hDisabled;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        if (msg == TB_SETIMAGELIST && slot) {
          int cx = 0, cy = 0;
          // The images set the bitmap size used for centring, overriding an earlier
          // TB_SETBITMAPSIZE. Hot and disabled lists do not change it, so they should have the
          // same image size.
          if (ImageList_GetIconSize(slot, &cx, &cy)) m_sizeBitmap = SIZE{cx, cy};
        }
        Invalidate(true);
        // The previous list goes back to the caller, who still owns it.
        return reinterpret_cast<LRESULT>(old);
      }
      case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(m_hImages);
      case TB_GETHOTIMAGELIST: return reinterpret_cast<LRESULT>(m_hHot);
      case TB_GETDISABLEDIMAGELIST: return reinterpret_cast<LRESULT>(m_hDisabled);
      case TB_SETSTYLE:
        // Only the lower 16 bits, which hold the control's own styles, are replaced; the upper
        // half holds window styles such as visibility and must survive.
        SetWindowLongPtr(m_hwnd, GWL_STYLE, LONG_PTR((Style() & 0xFFFF0000) | (DWORD(lParam) & 0xFFFF)));
        Invalidate(true);
        return 0;
      case TB_GETSTYLE: return LRESULT(Style() & 0xFFFF);
      case TB_SETEXTENDEDSTYLE: {
        const DWORD old = m_dwExStyle;
        m_dwExStyle = DWORD(lParam);
        return LRESULT(old);
      }
      case TB_GETEXTENDEDSTYLE: return LRESULT(m_dwExStyle);
      case TB_SETPARENT: {
        // Returns the window that was being notified, which is the parent if none had been set.
        // This redirects notifications and does not move the window; a null wParam returns them to
        // the parent.
        HWND old = NotifyWindow();
        m_hwndNotify = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(old);
      }
      case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(m_hwndTips);
      case TB_SETTOOLTIPS: m_hwndTips = reinterpret_cast<HWND>(wParam); return 0;
      case TB_GETHOTITEM: return m_nHot;
      case TB_SETHOTITEM: {
        const int old = m_nHot;
        // Any index out of range, -1 included, clears the hot button.
        SetHot(Valid(int(wParam)) ? int(wParam) : -1);
        return old;
      }
      case TB_AUTOSIZE: AutoSize(); return 0;
      case TB_GETTEXTROWS: return HasTexts() ? 1 : 0;
      default: return Control::Handle(msg, wParam, lParam);
    }
  }
};

}  // namespace

void RegisterToolbarClass() {
  detail::RegisterControlClass(TOOLBARCLASSNAME, &detail::ControlProc<ToolbarControl>, CS_DBLCLKS);
}

namespace {
// Registers the class during static initialisation, without an explicit call, so the registration
// must not depend on statics of other source files that may not be ready yet.
const bool g_registered = [] {
  RegisterToolbarClass();
  return true;
}();
}  // namespace

}  // namespace qor::controls
