// Scroll bars: the scroll information of windows (SB_HORZ, SB_VERT) and of
// scroll-bar controls (SB_CTL), the bars that WS_HSCROLL and WS_VSCROLL
// reserve beside the client area, and the "ScrollBar" class.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace qor::controls::detail {
namespace {

// Keeps the range, page and position of three bars per window in one table, and draws and drives
// them from it. Bars in a window's frame come in through HandleWindowScrollBars, bar controls
// through ScrollBarControl; both use the same measuring, drawing, hit-testing and thumb-dragging
// code. A press becomes WM_HSCROLL or WM_VSCROLL messages, and the stored position moves only when
// SetScrollInfo is called, usually by the receiver of those messages. The lock is held just to
// copy or change entries and is released before messages go out, because their handlers may call
// back into these functions.
struct Bar {
  int min = 0, max = 100;
  // Zero means no page size: the thumb then has a fixed length and the position can reach max.
  UINT page = 0;
  // pos is the settled position; track is the last value of a thumb drag, which SIF_TRACKPOS
  // reads.
  int pos = 0, track = 0;
};

struct Bars {
  // Indexed directly with the SB_ value, so callers must keep it between SB_HORZ and SB_CTL.
  Bar bar[3];  // SB_HORZ, SB_VERT, SB_CTL
};

// Guards Table(). It is not recursive: sending a message while holding it would deadlock as soon
// as the handler asked for scroll information.
std::mutex g_lock;
// The map is never deleted, so it stays usable while other static objects are being destroyed.
// Looking up an unknown window with [] adds an entry with the defaults of Bar.
std::map<HWND, Bars>& Table() {
  static auto* table = new std::map<HWND, Bars>;
  return *table;
}

// Limits a position so that the last page ends at max. With min 0, max 100 and page 10 the highest
// position is 100 - 9 = 91; pages 0 and 1 both allow 100. If the page exceeds the range, min wins.
int Clamp(const Bar& b, int pos) {
  const int top = b.max - std::max<int>(int(b.page) - 1, 0);
  return std::max(b.min, std::min(pos, std::max(b.min, top)));
}

// The bar's rectangle in window coordinates (empty without the bar).
RECT BarRect(HWND hwnd, int which) {
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  // The client origin, taken to screen coordinates and reduced by the window's corner, gives the
  // width of the frame to the left and above. The bars start where the client area ends, so it
  // must already have been shrunk to make room for them.
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  const int left = o.x - wr.left, top = o.y - wr.top;
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  if (which == SB_VERT && (style & WS_VSCROLL))
    return RECT{left + cr.right, top, left + cr.right + GetSystemMetrics(SM_CXVSCROLL), top + cr.bottom};
  if (which == SB_HORZ && (style & WS_HSCROLL))
    return RECT{left, top + cr.bottom, left + cr.right, top + cr.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  return RECT{0, 0, 0, 0};
}

// Arrow size, thumb start and thumb length along a bar of the given length.
struct Geometry {
  // thumbStart counts from the start of the bar and so includes the first arrow.
  int arrow, thumbStart, thumbLength;
};
// Example: length 200, thickness 16, min 0, max 99, page 20, pos 40. The arrows take 16 each and
// leave a track of 168; the thumb is 168 * 20 / 100 = 33 long, which leaves 135 to move in over 80
// positions, so it starts at 16 + 135 * 40 / 80 = 83.
Geometry Measure(const Bar& b, int length, int thickness) {
  // A bar too short for two full arrows is split between them: length 20 gives two arrows of 10
  // and no track.
  Geometry g{std::min(thickness, length / 2), 0, 0};
  const int track = length - 2 * g.arrow;
  const int range = b.max - b.min + 1;
  if (track <= 0 || range <= 0) return g;
  // The product is formed in 64 bits because a large page times the track can overflow an int. A
  // thumb never starts out below 8 pixels, however small the page; the next line cuts it to a
  // shorter track.
  g.thumbLength = b.page ? std::max(8, int(int64_t(track) * b.page / range)) : std::max(8, thickness);
  g.thumbLength = std::min(g.thumbLength, track);
  const int room = track - g.thumbLength;
  // The same upper limit as in Clamp, so the thumb touches the second arrow exactly at the highest
  // position. A span of zero or less leaves it at the first arrow.
  const int span = b.max - b.min - std::max<int>(int(b.page) - 1, 0);
  g.thumbStart = g.arrow + (span > 0 ? int(int64_t(room) * (b.pos - b.min) / span) : 0);
  return g;
}

void DrawBar(HDC hdc, RECT r, const Bar& b, bool vertical, bool enabled) {
  FillRect(hdc, &r, GetSysColorBrush(COLOR_3DLIGHT));
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int thick = vertical ? r.right - r.left : r.bottom - r.top;
  Geometry g = Measure(b, length, thick);
  RECT a1 = r, a2 = r, thumb = r;
  if (vertical) {
    a1.bottom = r.top + g.arrow;
    a2.top = r.bottom - g.arrow;
    thumb.top = r.top + g.thumbStart;
    thumb.bottom = thumb.top + g.thumbLength;
  } else {
    a1.right = r.left + g.arrow;
    a2.left = r.right - g.arrow;
    thumb.left = r.left + g.thumbStart;
    thumb.right = thumb.left + g.thumbLength;
  }
  for (RECT* a : {&a1, &a2}) {
    FillRect(hdc, a, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, a, EDGE_RAISED, BF_RECT);
  }
  DrawArrow(hdc, a1, vertical ? 0 : 2, enabled);
  DrawArrow(hdc, a2, vertical ? 1 : 3, enabled);
  // A disabled bar, or one whose range is a single value, shows an empty track.
  if (enabled && g.thumbLength > 0 && b.max > b.min) {
    FillRect(hdc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &thumb, EDGE_RAISED, BF_RECT);
  }
}

// Which part of a bar a point along it hits: the scroll code, or -1 for the thumb.
int PartAt(const Bar& b, int at, int length, int thickness) {
  // Uses the geometry that DrawBar paints with, so hits match the picture. In the example at
  // Measure, 50 is a page up, 83 to 115 is the thumb and 116 a page down. The vertical codes also
  // serve horizontal bars, since SB_LINELEFT and its relatives have the same values.
  Geometry g = Measure(b, length, thickness);
  if (at < g.arrow) return SB_LINEUP;
  if (at >= length - g.arrow) return SB_LINEDOWN;
  if (at < g.thumbStart) return SB_PAGEUP;
  if (at >= g.thumbStart + g.thumbLength) return SB_PAGEDOWN;
  return -1;
}

// Follows the thumb with the mouse until the button goes up, sending
// SB_THUMBTRACK on the way and SB_THUMBPOSITION at the end.
void TrackThumb(HWND target, HWND control, UINT scrollMsg, int which, bool vertical, int length, int thickness,
                int grabAt, const POINT& screenStart) {
  Bar b;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // A copy, so the drag keeps the range and page it began with even if a handler changes them on
    // the way.
    b = Table()[control ? control : target].bar[which];
  }
  Geometry g = Measure(b, length, thickness);
  const int room = length - 2 * g.arrow - g.thumbLength;
  const int span = b.max - b.min - std::max<int>(int(b.page) - 1, 0);
  HWND captureWindow = control ? control : target;
  // With the capture, mouse messages keep coming when the pointer leaves the bar.
  SetCapture(captureWindow);
  int pos = b.pos;
  for (;;) {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // GetMessage has taken WM_QUIT out of the queue; posting it again lets the outer message
      // loop end too.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      POINT p;
      GetCursorPos(&p);
      const int delta = vertical ? p.y - screenStart.y : p.x - screenStart.x;
      // Moves the thumb by the distance from the press, not to the pointer, so it does not jump
      // when gripped off its start. The result is relative to the end of the first arrow.
      const int at = g.thumbStart + delta - g.arrow;
      (void)grabAt;
      // The reverse of Measure. Dragging the thumb of that example by 27 pixels gives 83 + 27 - 16
      // = 94, and 94 * 80 / 135 = 55. A thumb that fills the track always yields min.
      pos = room > 0 ? b.min + int(int64_t(std::clamp(at, 0, room)) * span / room) : b.min;
      {
        std::lock_guard<std::mutex> guard(g_lock);
        // Stored before the message goes out, since MAKEWPARAM keeps just 16 bits of the position;
        // a handler gets the full value with SIF_TRACKPOS.
        Table()[captureWindow].bar[which].track = pos;
      }
      const WORD code = msg.message == WM_LBUTTONUP ? SB_THUMBPOSITION : SB_THUMBTRACK;
      SendMessage(target, scrollMsg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(control));
      if (msg.message == WM_LBUTTONUP) break;
      continue;
    }
    // Escape ends the drag without SB_THUMBPOSITION; the receiver sees just SB_ENDSCROLL.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
    DispatchMessage(&msg);
    // A dispatched message may have given the capture to another window, which ends the drag.
    if (GetCapture() != captureWindow) break;
  }
  if (GetCapture() == captureWindow) ReleaseCapture();
  SendMessage(target, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(control));
}

}  // namespace

// Returns true if the message is used up. Presses on the frame arrive as ordinary button messages
// in client coordinates, so those inside the client area are passed on with false.
bool HandleWindowBars(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_NCDESTROY) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Without this a later window that gets the same handle would inherit the old values.
    Table().erase(hwnd);
    return false;
  }
  if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return false;
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return false;
  // A click outside the client area, in window coordinates.
  RECT cr;
  GetClientRect(hwnd, &cr);
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (PtInRect(&cr, pt)) return false;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  POINT screen = pt;
  ClientToScreen(hwnd, &screen);
  POINT inWindow{screen.x - wr.left, screen.y - wr.top};
  for (int which : {SB_VERT, SB_HORZ}) {
    RECT r = BarRect(hwnd, which);
    if (!PtInRect(&r, inWindow)) continue;
    const bool vertical = which == SB_VERT;
    Bar b;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      b = Table()[hwnd].bar[which];
    }
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    const int at = vertical ? inWindow.y - r.top : inWindow.x - r.left;
    const UINT scrollMsg = vertical ? WM_VSCROLL : WM_HSCROLL;
    const int part = PartAt(b, at, length, thick);
    if (part < 0) {
      TrackThumb(hwnd, nullptr, scrollMsg, which, vertical, length, thick, at, screen);
    } else {
      // One step per press, followed at once by the end message; holding the button does not
      // repeat it.
      SendMessage(hwnd, scrollMsg, MAKEWPARAM(part, 0), 0);
      SendMessage(hwnd, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    }
    return true;
  }
  return true;  // the frame outside the bars
}

void PaintWindowBars(HWND hwnd) {
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return;
  Bars bars;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    bars = Table()[hwnd];
  }
  // The window DC has its origin at the window's corner, which is what BarRect's coordinates refer
  // to.
  HDC hdc = GetWindowDC(hwnd);
  if (!hdc) return;
  const bool enabled = IsWindowEnabled(hwnd);
  for (int which : {SB_VERT, SB_HORZ}) {
    RECT r = BarRect(hwnd, which);
    if (!IsRectEmpty(&r)) DrawBar(hdc, r, bars.bar[which], which == SB_VERT, enabled);
  }
  // The square where the two bars meet belongs to neither, so it is filled separately.
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    RECT v = BarRect(hwnd, SB_VERT), h = BarRect(hwnd, SB_HORZ);
    RECT corner{v.left, h.top, v.right, h.bottom};
    FillRect(hdc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  ReleaseDC(hwnd, hdc);
}

namespace {

class ScrollBarControl : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    const bool vertical = (Style() & SBS_VERT) != 0;
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(m_hwnd, &ps);
        Bar b;
        {
          std::lock_guard<std::mutex> guard(g_lock);
          b = Table()[m_hwnd].bar[SB_CTL];
        }
        DrawBar(hdc, Client(), b, vertical, IsWindowEnabled(m_hwnd));
        EndPaint(m_hwnd, &ps);
        return 0;
      }
      // DrawBar fills the whole client area, so erasing first would only add flicker.
      case WM_ERASEBKGND: return 1;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        RECT rc = Client();
        Bar b;
        {
          std::lock_guard<std::mutex> guard(g_lock);
          b = Table()[m_hwnd].bar[SB_CTL];
        }
        const int length = vertical ? rc.bottom : rc.right, thick = vertical ? rc.right : rc.bottom;
        const int at = vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        const UINT scrollMsg = vertical ? WM_VSCROLL : WM_HSCROLL;
        const int part = PartAt(b, at, length, thick);
        HWND parent = Parent();
        if (!parent) return 0;
        if (part < 0) {
          POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          ClientToScreen(m_hwnd, &screen);
          TrackThumb(parent, m_hwnd, scrollMsg, SB_CTL, vertical, length, thick, at, screen);
        } else {
          SendMessage(parent, scrollMsg, MAKEWPARAM(part, 0), reinterpret_cast<LPARAM>(m_hwnd));
          SendMessage(parent, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(m_hwnd));
        }
        return 0;
      }
      // The SBM_ messages go through the public functions, so messages and direct calls share one
      // set of limits.
      case SBM_SETPOS: return SetScrollPos(m_hwnd, SB_CTL, int(wParam), BOOL(lParam));
      case SBM_GETPOS: return GetScrollPos(m_hwnd, SB_CTL);
      case SBM_SETRANGE:
      case SBM_SETRANGEREDRAW:
        return SetScrollRange(m_hwnd, SB_CTL, int(wParam), int(lParam), msg == SBM_SETRANGEREDRAW);
      case SBM_GETRANGE:
        return GetScrollRange(m_hwnd, SB_CTL, reinterpret_cast<LPINT>(wParam), reinterpret_cast<LPINT>(lParam));
      case SBM_SETSCROLLINFO:
        return SetScrollInfo(m_hwnd, SB_CTL, reinterpret_cast<LPCSCROLLINFO>(lParam), BOOL(wParam));
      case SBM_GETSCROLLINFO: return GetScrollInfo(m_hwnd, SB_CTL, reinterpret_cast<LPSCROLLINFO>(lParam));
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

bool IsScrollBarControl(HWND hwnd) {
  char name[32] = {};
  GetClassName(hwnd, name, sizeof name);
  return ToLower(name) == "scrollbar";
}

// Window bars lie in the frame and need RDW_FRAME to be painted again; a control paints its bar in
// its client area.
void Redraw(HWND hwnd, int bar) {
  if (bar == SB_CTL) InvalidateRect(hwnd, nullptr, FALSE);
  else RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

}  // namespace

void RegisterScrollBarClass() { RegisterControlClass(WC_SCROLLBAR, ControlProc<ScrollBarControl>, CS_DBLCLKS); }

}  // namespace qor::controls::detail

using namespace qor::controls::detail;

// Applies range, page and position in that order, as each is limited by the one before. Returns
// the position after limiting, or 0 if the call is refused.
int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO si, BOOL redraw) {
  if (!IsWindow(hwnd) || !si || nBar < SB_HORZ || nBar > SB_CTL) return 0;
  if (nBar == SB_CTL && !IsScrollBarControl(hwnd)) return 0;
  int pos;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Bar& b = Table()[hwnd].bar[nBar];
    if (si->fMask & SIF_RANGE) {
      b.min = si->nMin;
      // A reversed range shrinks to the single value nMin.
      b.max = std::max(si->nMin, si->nMax);
    }
    if (si->fMask & SIF_PAGE) b.page = std::min<UINT>(si->nPage, UINT(b.max - b.min + 1));
    if (si->fMask & SIF_POS) b.pos = si->nPos;
    // Done even without SIF_POS, because a new range or page can leave the old position out of
    // bounds.
    b.pos = Clamp(b, b.pos);
    pos = b.pos;
  }
  if (redraw) Redraw(hwnd, nBar);
  return pos;
}

// Fills just the fields named in fMask. A window whose bar was never set reports the defaults, 0
// to 100 at position 0.
BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO si) {
  if (!IsWindow(hwnd) || !si || nBar < SB_HORZ || nBar > SB_CTL) return FALSE;
  std::lock_guard<std::mutex> guard(g_lock);
  const Bar& b = Table()[hwnd].bar[nBar];
  if (si->fMask & SIF_RANGE) {
    si->nMin = b.min;
    si->nMax = b.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b.page;
  if (si->fMask & SIF_POS) si->nPos = b.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.track;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int nBar, int nPos, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  // Read before the change, because SetScrollInfo returns the new position and the caller is to
  // get the old one.
  const int old = GetScrollPos(hwnd, nBar);
  si.nPos = nPos;
  if (!IsWindow(hwnd)) return 0;
  SetScrollInfo(hwnd, nBar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int nBar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, nBar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int nBar, int nMin, int nMax, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, nMin, nMax, 0, 0, 0};
  if (!IsWindow(hwnd)) return FALSE;
  SetScrollInfo(hwnd, nBar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int nBar, LPINT lpMin, LPINT lpMax) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, nBar, &si)) return FALSE;
  if (lpMin) *lpMin = si.nMin;
  if (lpMax) *lpMax = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int wBar, BOOL bShow) {
  if (!IsWindow(hwnd)) return FALSE;
  if (wBar == SB_CTL) return ShowWindow(hwnd, bShow ? SW_SHOW : SW_HIDE), TRUE;
  // Any value other than SB_HORZ and SB_VERT, such as SB_BOTH, means both bars.
  DWORD bits = wBar == SB_HORZ ? WS_HSCROLL : wBar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
  const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
  const LONG_PTR next = bShow ? (style | LONG_PTR(bits)) : (style & ~LONG_PTR(bits));
  if (next != style) {
    SetWindowLongPtr(hwnd, GWL_STYLE, next);
    // SWP_FRAMECHANGED has the client area computed again, so that it gives up or regains the
    // strip of the bar.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}

bool qor::controls::HandleWindowScrollBars(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCPAINT) {
    // The default frame is painted first so that the bars end up on top of it.
    DefWindowProc(hwnd, msg, wParam, lParam);
    PaintWindowBars(hwnd);
    return true;
  }
  return HandleWindowBars(hwnd, msg, wParam, lParam);
}
