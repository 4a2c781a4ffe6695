// Slider (trackbar), spin button (up-down) with a buddy, and progress bar.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace qor::controls::detail {
namespace {

// An odd length leaves one middle pixel, with 5 pixels on either side of it.
constexpr int kThumbLength = 11;  // along the channel
constexpr int kMarginEnd = 8;     // channel ends inside the window

// A slider whose state is a position within m_nMin..m_nMax. Mouse, keyboard and wheel input goes
// through Move, which stores the position and then tells the parent; the TBM_ messages change the
// state without telling the parent.
class TrackbarControl : public Control {
 public:
  using Control::Control;

  int m_nMin = 0, m_nMax = 100, m_nPos = 0;
  int m_nPage = 20, m_nLine = 1, m_nTicFreq = 1;
  // Set once a program chooses a page size; from then on a change of range no longer recalculates
  // m_nPage.
  bool m_bPageSet = false;
  bool m_bDragging = false, m_bFocused = false;
  // Distance from the thumb's centre to the point where the mouse took hold of it, in pixels along
  // the channel.
  int m_nGrabOffset = 0;

  bool Vertical() const { return (Style() & TBS_VERT) != 0; }
  // std::clamp requires ordered bounds, so the upper one is never allowed below m_nMin.
  int Clamp(int pos) const { return std::clamp(pos, m_nMin, std::max(m_nMin, m_nMax)); }
  int Length() const {
    RECT rc = Client();
    return Vertical() ? rc.bottom : rc.right;
  }
  int Thickness() const {
    RECT rc = Client();
    return Vertical() ? rc.right : rc.bottom;
  }
  // Pixel offset of the thumb's centre along the channel for a position.
  int OffsetOf(int pos) const {
    // At least 1, so that an empty range does not divide by zero.
    const int span = std::max(1, m_nMax - m_nMin);
    const int usable = std::max(1, Length() - 2 * kMarginEnd);
    // Multiplies in 64 bits before dividing, as a wide range times the pixel count could overflow
    // an int. With a length of 216 there are 200 usable pixels, so position 25 of 0..100 lies at 8
    // + 200 * 25 / 100 = 58.
    return kMarginEnd + int(int64_t(usable) * (pos - m_nMin) / span);
  }
  // The inverse of OffsetOf, rounded to the nearest position and clamped, so a pointer beyond
  // either end of the channel gives the end position.
  int PosAt(int offset) const {
    const int usable = std::max(1, Length() - 2 * kMarginEnd);
    const int span = m_nMax - m_nMin;
    const int64_t scaled = int64_t(offset - kMarginEnd) * span;
    // Half the divisor is added with the sign of the value because integer division cuts towards
    // zero. With 200 usable pixels and 0..100, offset 58 gives (5000 + 100) / 200 = 25 and offset
    // 59 gives (5100 + 100) / 200 = 26.
    return Clamp(m_nMin + int((scaled + (scaled >= 0 ? usable / 2 : -usable / 2)) / usable));
  }
  RECT ThumbRect() const {
    const int c = OffsetOf(m_nPos), t = Thickness();
    // The right and bottom edges of a RECT are exclusive, so the + 1 makes c - 5 to c + 6 cover
    // the 11 pixels around the centre.
    if (Vertical()) return RECT{t / 2 - 10, c - kThumbLength / 2, t / 2 + 10, c + kThumbLength / 2 + 1};
    return RECT{c - kThumbLength / 2, t / 2 - 10, c + kThumbLength / 2 + 1, t / 2 + 10};
  }
  RECT ChannelRect() const {
    const int t = Thickness(), l = Length();
    if (Vertical()) return RECT{t / 2 - 2, kMarginEnd, t / 2 + 2, l - kMarginEnd};
    return RECT{kMarginEnd, t / 2 - 2, l - kMarginEnd, t / 2 + 2};
  }

  // Stores a clamped position without telling the parent. Without redraw the new position shows at
  // the next paint.
  void SetPos(int pos, bool redraw) {
    pos = Clamp(pos);
    if (pos == m_nPos) return;
    m_nPos = pos;
    if (redraw) Invalidate();
  }
  // Sends the parent a scroll message with the control's window in lParam. The position travels in
  // the upper 16 bits for the two thumb codes alone; for other codes the parent gets 0 there and
  // has to ask with TBM_GETPOS.
  void Scroll(int code) {
    if (HWND parent = Parent())
      SendMessage(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                  MAKEWPARAM(code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? m_nPos : 0),
                  reinterpret_cast<LPARAM>(m_hwnd));
  }
  void Move(int pos, int code) {
    // The position is stored before the message goes out, so a parent that asks TBM_GETPOS while
    // handling it gets the new value. The message is sent even if clamping left the position
    // unchanged.
    SetPos(pos, true);
    Scroll(code);
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    FillRect(hdc, &rc, ParentBrush(hdc, WM_CTLCOLORSTATIC));
    RECT channel = ChannelRect();
    DrawEdge(hdc, &channel, EDGE_SUNKEN, BF_RECT);
    // The frequency must be above zero, or the loop below would not advance.
    if ((Style() & TBS_AUTOTICKS) && !(Style() & TBS_NOTICKS) && m_nTicFreq > 0 && m_nMax > m_nMin) {
      HGDIOBJ old = SelectObject(hdc, GetStockObject(BLACK_PEN));
      for (int p = m_nMin; p <= m_nMax; p += m_nTicFreq) {
        const int o = OffsetOf(p);
        if (Vertical()) {
          MoveToEx(hdc, rc.right - 4, o, nullptr);
          LineTo(hdc, rc.right - 1, o);
        } else {
          MoveToEx(hdc, o, rc.bottom - 4, nullptr);
          LineTo(hdc, o, rc.bottom - 1);
        }
      }
      // The device context gets its former pen back; the stock pen needs no deletion.
      SelectObject(hdc, old);
    }
    if (!(Style() & TBS_NOTHUMB)) {
      RECT thumb = ThumbRect();
      FillRect(hdc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(hdc, &thumb, EDGE_RAISED, BF_RECT);
    }
    if (m_bFocused) {
      RECT focus = rc;
      DrawFocusRect(hdc, &focus);
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      // Claims the background as erased, since Paint fills the whole client area itself; a
      // separate erase would flicker.
      case WM_ERASEBKGND: return 1;
      // Without this a dialog would use the arrow keys to move the focus between controls.
      case WM_GETDLGCODE: return DLGC_WANTARROWS;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return 0;
      case WM_LBUTTONDOWN: {
        SetFocus(m_hwnd);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT thumb = ThumbRect();
        const int at = Vertical() ? pt.y : pt.x;
        if (PtInRect(&thumb, pt)) {
          m_bDragging = true;
          // Remembered so that the thumb does not jump to centre itself under the pointer. With
          // the centre at 58 and a press at 61 the offset is 3, and a later move to 71 counts as
          // 68.
          m_nGrabOffset = at - OffsetOf(m_nPos);
          // Capture keeps the mouse messages coming when the pointer leaves the window during the
          // drag.
          SetCapture(m_hwnd);
          return 0;
        }
        // A click beside the thumb moves it one page towards the click.
        if (at < OffsetOf(m_nPos)) Move(m_nPos - m_nPage, TB_PAGEUP);
        else Move(m_nPos + m_nPage, TB_PAGEDOWN);
        Scroll(TB_ENDTRACK);
        return 0;
      }
      case WM_MOUSEMOVE:
        if (m_bDragging) {
          const int at = (Vertical() ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam)) - m_nGrabOffset;
          const int pos = PosAt(at);
          // Several pixels can map to one position, so the parent hears of changes of position and
          // not of every mouse move.
          if (pos != m_nPos) Move(pos, TB_THUMBTRACK);
        }
        return 0;
      case WM_LBUTTONUP:
        if (m_bDragging) {
          m_bDragging = false;
          ReleaseCapture();
          // The final position is reported first, then the end of the tracking.
          Scroll(TB_THUMBPOSITION);
          Scroll(TB_ENDTRACK);
        }
        return 0;
      // Covers capture taken away in mid-drag; later mouse moves must no longer move the thumb.
      // ReleaseCapture on a normal release also leads here, with the flag already cleared.
      case WM_CAPTURECHANGED: m_bDragging = false; return 0;
      case WM_KEYDOWN: {
        // A code of -1 marks a key the slider does not use, for which nothing is sent.
        int code = -1, pos = m_nPos;
        switch (wParam) {
          case VK_LEFT:
          case VK_UP:
            code = TB_LINEUP;
            pos -= m_nLine;
            break;
          case VK_RIGHT:
          case VK_DOWN:
            code = TB_LINEDOWN;
            pos += m_nLine;
            break;
          case VK_PRIOR:
            code = TB_PAGEUP;
            pos -= m_nPage;
            break;
          case VK_NEXT:
            code = TB_PAGEDOWN;
            pos += m_nPage;
            break;
          case VK_HOME:
            code = TB_TOP;
            pos = m_nMin;
            break;
          case VK_END:
            code = TB_BOTTOM;
            // Home and End go to the range's ends as numbers, so Up, Left and Home all lead
            // towards m_nMin in either orientation.
            pos = m_nMax;
            break;
        }
        if (code >= 0) Move(pos, code);
        return 0;
      }
      // A held key repeats WM_KEYDOWN, so the end of tracking is reported when the key comes up,
      // once for the whole run of moves.
      case WM_KEYUP:
        if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
          Scroll(TB_ENDTRACK);
        return 0;
      case WM_MOUSEWHEEL: {
        const int steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        // Turning the wheel forward lowers the position, like the Up key. A delta of 240 is two
        // steps and makes one move of 2 * m_nLine.
        if (steps) Move(m_nPos - steps * m_nLine, steps > 0 ? TB_LINEUP : TB_LINEDOWN);
        Scroll(TB_ENDTRACK);
        return 0;
      }
      case TBM_GETPOS: return m_nPos;
      case TBM_SETPOS: SetPos(int(lParam), wParam != 0); return 0;
      case TBM_GETRANGEMIN: return m_nMin;
      case TBM_GETRANGEMAX: return m_nMax;
      case TBM_SETRANGE:
      case TBM_SETRANGEMIN:
      case TBM_SETRANGEMAX:
        if (msg == TBM_SETRANGE) {
          // The casts to short restore the sign of 16-bit limits: a low word of 0xFFF6 becomes
          // -10, not 65526.
          m_nMin = short(LOWORD(lParam));
          m_nMax = short(HIWORD(lParam));
        } else if (msg == TBM_SETRANGEMIN) {
          m_nMin = int(lParam);
        } else {
          m_nMax = int(lParam);
        }
        // Keeps m_nMin <= m_nMax, on which the other methods rely. A new minimum of 200 against a
        // maximum of 100 is stored as the range 100..200.
        if (m_nMax < m_nMin) std::swap(m_nMin, m_nMax);
        // A fifth of the range unless the program chose a page size: 0..50 gives 10, and 0..3
        // still gives 1.
        if (!m_bPageSet) m_nPage = std::max(1, (m_nMax - m_nMin) / 5);
        // The old position may lie outside the new range. It is pulled in without a message to the
        // parent.
        m_nPos = Clamp(m_nPos);
        if (wParam) Invalidate();
        return 0;
      case TBM_SETTICFREQ:
        // Never below 1, so the tick loop in Paint makes progress.
        m_nTicFreq = std::max(1, int(wParam));
        Invalidate();
        return 0;
      case TBM_SETPAGESIZE: {
        const int old = m_nPage;
        m_nPage = int(lParam);
        m_bPageSet = true;
        return old;
      }
      case TBM_GETPAGESIZE: return m_nPage;
      case TBM_SETLINESIZE: {
        const int old = m_nLine;
        m_nLine = int(lParam);
        return old;
      }
      case TBM_GETLINESIZE: return m_nLine;
      case TBM_GETTHUMBRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = ThumbRect();
        return 0;
      case TBM_GETCHANNELRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = ChannelRect();
        return 0;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

// A pair of arrows that steps a number and can keep it as text in a buddy window. Input goes
// through Step, which starts from the buddy's text, lets the parent have its say, and then updates
// the buddy and the parent.
class UpDownControl : public Control {
 public:
  using Control::Control;

  int m_nLower = 100, m_nUpper = 0, m_nPos = 0;  // the classic default range runs from 100 down to 0
  HWND m_hBuddy = nullptr;
  int m_nPressed = 0;  // +1 the up arrow, -1 the down arrow

  bool Horizontal() const { return (Style() & UDS_HORZ) != 0; }
  // The lower limit may be the larger number, as in the default range, so range checks go through
  // Lo and Hi.
  int Lo() const { return std::min(m_nLower, m_nUpper); }
  int Hi() const { return std::max(m_nLower, m_nUpper); }

  void WriteBuddy() {
    if (!m_hBuddy || !(Style() & UDS_SETBUDDYINT)) return;
    // The digits are grouped without their sign, which is put back last; otherwise it would count
    // as a digit. For -1234 the steps are "1234", "1,234" and "-1,234".
    std::string text = std::to_string(std::abs(m_nPos));
    if (!(Style() & UDS_NOTHOUSANDS))
      for (int i = int(text.size()) - 3; i > 0; i -= 3) text.insert(size_t(i), ",");
    if (m_nPos < 0) text.insert(0, "-");
    SetWindowText(m_hBuddy, text.c_str());
  }
  // The buddy's number, when it holds one.
  bool ReadBuddy(int* value) const {
    // On false the caller's value is left as it was, so Step and UDM_GETPOS preset it with the
    // stored position.
    if (!m_hBuddy || !(Style() & UDS_SETBUDDYINT)) return false;
    char text[64] = {};
    GetWindowText(m_hBuddy, text, sizeof text);
    std::string digits;
    // Drops the separators that WriteBuddy puts in, so "1,250" reads back as 1250.
    for (const char* p = text; *p; ++p)
      if (*p != ',' && *p != ' ') digits += *p;
    if (digits.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, 10);
    // Anything left after the number, as in "12a", makes the text invalid.
    if (*end) return false;
    *value = int(v);
    return true;
  }

  void AttachBuddy(HWND buddy) {
    m_hBuddy = buddy;
    if (!buddy) return;
    // With an align style the arrows take their width out of the buddy, so the pair covers the
    // buddy's former area. For a buddy 100 wide and arrows 16 wide, the buddy shrinks to 84.
    if (Style() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
      RECT br, mine;
      GetWindowRect(buddy, &br);
      GetWindowRect(m_hwnd, &mine);
      HWND parent = GetParent(buddy);
      POINT tl{br.left, br.top};
      // GetWindowRect gives screen coordinates, while MoveWindow expects a child's place in its
      // parent's client area.
      if (parent) ScreenToClient(parent, &tl);
      const int w = mine.right - mine.left, bw = br.right - br.left, bh = br.bottom - br.top;
      if (Style() & UDS_ALIGNRIGHT) {
        MoveWindow(buddy, tl.x, tl.y, bw - w, bh, TRUE);
        MoveWindow(m_hwnd, tl.x + bw - w, tl.y, w, bh, TRUE);
      } else {
        MoveWindow(m_hwnd, tl.x, tl.y, w, bh, TRUE);
        MoveWindow(buddy, tl.x + w, tl.y, bw - w, bh, TRUE);
      }
    }
    // The buddy shows the current position as soon as it is attached, if the style asks for that.
    WriteBuddy();
  }

  // One step of the arrows: UDN_DELTAPOS (which may refuse or change the
  // step), then the new position to the buddy and a scroll message to the parent.
  void Step(int direction) {
    int pos = m_nPos;
    // A number typed into the buddy since the last step is the starting point; if it cannot be
    // read, the stored position stays.
    ReadBuddy(&pos);
    NMUPDOWN nm{};
    nm.iPos = pos;
    nm.iDelta = direction;
    // The parent is asked before anything changes. A nonzero answer refuses the step, and then
    // neither the buddy nor the scroll messages follow.
    if (Notify(UDN_DELTAPOS, &nm.hdr)) return;
    // The up arrow leads towards m_nUpper, whichever limit is larger. In the default range from
    // 100 down to 0 the sign is -1, so the up arrow takes 50 to 49.
    const int sign = m_nUpper >= m_nLower ? 1 : -1;
    int next = pos + nm.iDelta * sign;
    if (next > Hi() || next < Lo()) {
      // Wrapping lands on the opposite limit however far the step overshot: in 0..10 with m_nUpper
      // at 10, a step up from 10 gives 0.
      if (Style() & UDS_WRAP) next = next > Hi() ? Lo() : Hi();
      else next = std::clamp(next, Lo(), Hi());
    }
    // The second test catches typed text. With 9 stored, 8 typed and a step adding 1, the result
    // equals the stored 9, yet the buddy still shows 8 and must be rewritten.
    if (next != m_nPos || pos != m_nPos) {
      m_nPos = next;
      WriteBuddy();
    }
    if (HWND parent = Parent()) {
      const UINT scroll = Horizontal() ? WM_HSCROLL : WM_VSCROLL;
      // Both messages go out even if the position stayed at a limit. The position has 16 bits
      // here, so a parent with a larger range has to ask with UDM_GETPOS32.
      SendMessage(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, m_nPos), reinterpret_cast<LPARAM>(m_hwnd));
      SendMessage(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, m_nPos), reinterpret_cast<LPARAM>(m_hwnd));
    }
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    RECT up = rc, down = rc;
    if (Horizontal()) {
      // When horizontal, the up half is the right one; the hit test in WM_LBUTTONDOWN must split
      // the window in the same way.
      down.right = up.left = (rc.left + rc.right) / 2;
    } else {
      up.bottom = down.top = (rc.top + rc.bottom) / 2;
    }
    const bool enabled = IsWindowEnabled(m_hwnd);
    for (int part : {1, -1}) {
      RECT& r = part > 0 ? up : down;
      FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(hdc, &r, m_nPressed == part ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      DrawArrow(hdc, r, Horizontal() ? (part > 0 ? 3 : 2) : (part > 0 ? 0 : 1), enabled);
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        // The previous window in Z order, normally the sibling created just before, becomes the
        // buddy. It therefore has to exist before the arrows are created.
        if (Style() & UDS_AUTOBUDDY) AttachBuddy(GetWindow(m_hwnd, GW_HWNDPREV));
        return 0;
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_LBUTTONDOWN:
      // The class is registered with CS_DBLCLKS, so the second of two quick presses arrives as a
      // double click. Without this case it would not step.
      case WM_LBUTTONDBLCLK: {
        RECT rc = Client();
        const bool first = Horizontal() ? GET_X_LPARAM(lParam) >= (rc.left + rc.right) / 2
                                        : GET_Y_LPARAM(lParam) < (rc.top + rc.bottom) / 2;
        m_nPressed = first ? 1 : -1;
        Invalidate();
        // Capture is taken before the step so that the release arrives here even if the pointer
        // has left the window.
        SetCapture(m_hwnd);
        Step(m_nPressed);
        return 0;
      }
      case WM_LBUTTONUP:
      case WM_CAPTURECHANGED:
        if (m_nPressed) {
          // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this case; the
          // nested call then finds nothing to do.
          m_nPressed = 0;
          Invalidate();
          // If another window has taken the capture, it must keep it.
          if (GetCapture() == m_hwnd) ReleaseCapture();
        }
        return 0;
      case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_RIGHT) Step(1);
        if (wParam == VK_DOWN || wParam == VK_LEFT) Step(-1);
        return 0;
      case UDM_SETRANGE:
        // The packed form has the upper limit in the low word and the lower limit in the high
        // word, both signed. UDM_SETRANGE32 passes the lower limit first.
        m_nUpper = short(LOWORD(lParam));
        m_nLower = short(HIWORD(lParam));
        m_nPos = std::clamp(m_nPos, Lo(), Hi());
        return 0;
      case UDM_SETRANGE32:
        m_nLower = int(wParam);
        m_nUpper = int(lParam);
        m_nPos = std::clamp(m_nPos, Lo(), Hi());
        return 0;
      case UDM_GETRANGE: return MAKELRESULT(m_nUpper, m_nLower);
      case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = m_nLower;
        if (lParam) *reinterpret_cast<int*>(lParam) = m_nUpper;
        return 0;
      case UDM_SETPOS:
      case UDM_SETPOS32: {
        const int old = m_nPos;
        // The 16-bit form is sign-extended from the low word, the 32-bit form takes lParam as it
        // is, and both are clamped.
        m_nPos = std::clamp(msg == UDM_SETPOS ? int(short(LOWORD(lParam))) : int(lParam), Lo(), Hi());
        WriteBuddy();
        return old;
      }
      case UDM_GETPOS:
      case UDM_GETPOS32: {
        int value = m_nPos;
        bool error = false;
        if (m_hBuddy && (Style() & UDS_SETBUDDYINT)) {
          // The buddy's text wins when it is a number in range. With 0..100 and "250" typed, the
          // error is reported and the stored position is returned unchanged.
          error = !ReadBuddy(&value) || value < Lo() || value > Hi();
          if (!error) m_nPos = value;
        }
        if (msg == UDM_GETPOS32) {
          if (lParam) *reinterpret_cast<BOOL*>(lParam) = error;
          return m_nPos;
        }
        // The low word holds the position and the high word is 1 when the buddy's text was
        // missing, unreadable or out of range.
        return MAKELRESULT(m_nPos, error ? 1 : 0);
      }
      case UDM_SETBUDDY: {
        HWND old = m_hBuddy;
        AttachBuddy(reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(old);
      }
      case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(m_hBuddy);
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

// A bar filled in proportion to m_nPos within m_nLow..m_nHigh. It takes no input and sends no
// notifications; the program drives it with PBM_ messages, whose position changes pass through
// SetPos.
class ProgressControl : public Control {
 public:
  using Control::Control;
  int m_nLow = 0, m_nHigh = 100, m_nPos = 0, m_nStep = 10;
  COLORREF m_crBar = CLR_DEFAULT, m_crBk = CLR_DEFAULT;

  // Clamps and stores the position and returns the previous one, which PBM_SETPOS and PBM_DELTAPOS
  // hand on as their answer.
  int SetPos(int pos) {
    const int old = m_nPos;
    m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh));
    if (old != m_nPos) Invalidate();
    return old;
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    HBRUSH back = m_crBk == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(m_crBk);
    FillRect(hdc, &rc, back);
    // A brush made for a chosen colour belongs to this method and would leak if kept; the system
    // colour brush is shared and must not be deleted.
    if (m_crBk != CLR_DEFAULT) DeleteObject(back);
    DrawEdge(hdc, &rc, BDR_SUNKENOUTER, BF_RECT);
    // Moves the fill inside the one-pixel edge so that it does not paint over it.
    InflateRect(&rc, -1, -1);
    const int span = std::max(1, m_nHigh - m_nLow);
    RECT bar = rc;
    // A vertical bar grows from the bottom up, a horizontal one from left to right. An inner width
    // of 200 with position 10 of 0..50 fills 200 * 10 / 50 = 40 pixels; the product is 64-bit to
    // avoid overflow.
    if (Style() & PBS_VERTICAL) bar.top = rc.bottom - int(int64_t(rc.bottom - rc.top) * (m_nPos - m_nLow) / span);
    else bar.right = rc.left + int(int64_t(rc.right - rc.left) * (m_nPos - m_nLow) / span);
    HBRUSH fill = m_crBar == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(m_crBar);
    FillRect(hdc, &bar, fill);
    if (m_crBar != CLR_DEFAULT) DeleteObject(fill);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case PBM_SETRANGE:
      case PBM_SETRANGE32: {
        // Packed before the fields are overwritten, since the answer is the former range.
        const LRESULT old = MAKELRESULT(m_nLow, m_nHigh);
        if (msg == PBM_SETRANGE) {
          // The 16-bit limits are taken as unsigned here, unlike the slider's: a word of 0xFFFF
          // means 65535. Negative limits need PBM_SETRANGE32.
          m_nLow = LOWORD(lParam);
          m_nHigh = HIWORD(lParam);
        } else {
          m_nLow = int(wParam);
          m_nHigh = int(lParam);
        }
        SetPos(m_nPos);
        // SetPos repaints when the position changes, but a new range alters the filled share even
        // if the position stays the same.
        Invalidate();
        return old;
      }
      case PBM_GETRANGE: {
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{m_nLow, m_nHigh};
        // A nonzero wParam asks for the low limit, zero for the high one.
        return wParam ? m_nLow : m_nHigh;
      }
      case PBM_SETPOS: return SetPos(int(wParam));
      case PBM_GETPOS: return m_nPos;
      case PBM_DELTAPOS: return SetPos(m_nPos + int(wParam));
      case PBM_SETSTEP: {
        const int old = m_nStep;
        m_nStep = int(wParam);
        return old;
      }
      case PBM_STEPIT: {
        // Stepping past the end starts again from the beginning.
        int next = m_nPos + m_nStep;
        // The overshoot carries over: in 0..100, a step of 10 from 95 gives 105 and lands on 5.
        // Reaching exactly 100 does not wrap, so a full bar is shown before the restart.
        if (next > m_nHigh) next = m_nLow + (next - m_nHigh);
        const int old = m_nPos;
        SetPos(next);
        return old;
      }
      case PBM_SETBARCOLOR: {
        const COLORREF old = m_crBar;
        // CLR_DEFAULT is a valid value and returns the bar to the system highlight colour in
        // Paint.
        m_crBar = COLORREF(lParam);
        Invalidate();
        return old;
      }
      case PBM_SETBKCOLOR: {
        const COLORREF old = m_crBk;
        m_crBk = COLORREF(lParam);
        Invalidate();
        return old;
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

// Ties each class name to a ControlProc instance for its control type. This has to run before the
// first window of any of these classes is created.
void RegisterBarClasses() {
  RegisterControlClass(TRACKBAR_CLASS, ControlProc<TrackbarControl>, CS_DBLCLKS);
  RegisterControlClass(UPDOWN_CLASS, ControlProc<UpDownControl>, CS_DBLCLKS);
  RegisterControlClass(PROGRESS_CLASS, ControlProc<ProgressControl>, 0);
}

}  // namespace qor::controls::detail
