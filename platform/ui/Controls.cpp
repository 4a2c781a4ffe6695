// Push buttons and static text.
#include "ui/Controls.h"
#include "ui/Internal.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"

#include <string>
#include <strings.h>

namespace {

// Window extra bytes of both classes.
constexpr int kStateOffset = 0;                // button state bits
constexpr int kFontOffset = sizeof(LONG_PTR);  // font from WM_SETFONT
// Room for the two slots above. RegisterBuiltInClass asks for this many bytes, so a third slot
// must raise it.
constexpr int kExtraBytes = 2 * sizeof(LONG_PTR);

// kTracking marks a mouse press in progress, and kPushed whether the button looks pressed. The
// space key sets kPushed alone.
constexpr LONG_PTR kPushed = 1, kFocused = 2, kTracking = 4;

LONG_PTR State(HWND hwnd) { return GetWindowLongPtr(hwnd, kStateOffset); }
void SetState(HWND hwnd, LONG_PTR state) {
  // Unchanged state causes no repaint, which matters for mouse moves and key repeats that set the
  // same bits again.
  if (State(hwnd) == state) return;
  SetWindowLongPtr(hwnd, kStateOffset, state);
  InvalidateRect(hwnd, nullptr, FALSE);
}

HFONT FontOf(HWND hwnd) {
  auto font = reinterpret_cast<HFONT>(GetWindowLongPtr(hwnd, kFontOffset));
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

std::string TextOf(HWND hwnd) {
  // One extra byte holds the terminator, and the resize drops it: "OK" needs 3 bytes, 2 are
  // copied, and the string ends with size 2.
  std::string text(size_t(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(size_t(GetWindowText(hwnd, text.data(), int(text.size()))));
  return text;
}

// The parent handles the message before this returns and may destroy the button, so callers do
// nothing with the window afterwards.
void Click(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

bool Inside(HWND hwnd, LPARAM lParam) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // While captured, the mouse can be left of or above the button, so the coordinates must be read
  // as signed. Right and bottom are exclusive: at width 75, x runs from 0 to 74.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

void PaintButton(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  const LONG_PTR state = State(hwnd);
  const bool isDefault = (GetWindowLongPtr(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  if (isDefault) {
    FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The black frame of a default button takes one pixel on each side, and the edge, text and
    // focus rectangle move inside it.
    InflateRect(&rc, -1, -1);
  }
  DrawEdge(dc, &rc, (state & kPushed) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  RECT text = rc;
  // The label shifts by one pixel with the sunken edge, so the whole button seems to move.
  if (state & kPushed) OffsetRect(&text, 1, 1);
  HGDIOBJ oldFont = SelectObject(dc, FontOf(hwnd));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawText(dc, TextOf(hwnd).c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The font is put back before EndPaint gives up the DC, so the control's font does not stay
  // selected in it.
  SelectObject(dc, oldFont);
  if (state & kFocused) {
    RECT focus = rc;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: PaintButton(hwnd); return 0;
    // Reports the background as erased, since PaintButton fills the whole client area; erasing
    // first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      SetWindowLongPtr(hwnd, kFontOffset, LONG_PTR(wParam));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return GetWindowLongPtr(hwnd, kFontOffset);
    case WM_GETDLGCODE:
      return DLGC_BUTTON |
             ((GetWindowLongPtr(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON
                                                                                    : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as this message.
    // Treating it as a press lets both clicks count.
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      SetCapture(hwnd);
      SetState(hwnd, State(hwnd) | kPushed | kTracking);
      return 0;
    case WM_MOUSEMOVE:
      // Only a press that began on the button follows the mouse: it rises when the pointer leaves
      // and sinks again when it returns.
      if (State(hwnd) & kTracking)
        SetState(hwnd, Inside(hwnd, lParam) ? State(hwnd) | kPushed : State(hwnd) & ~kPushed);
      return 0;
    case WM_LBUTTONUP: {
      const LONG_PTR state = State(hwnd);
      if (!(state & kTracking)) return 0;
      const bool click = Inside(hwnd, lParam);
      // The bits are cleared before ReleaseCapture, whose WM_CAPTURECHANGED then finds nothing to
      // change. Click comes last, when the button is back at rest.
      SetState(hwnd, state & ~(kPushed | kTracking));
      ReleaseCapture();
      if (click) Click(hwnd);
      return 0;
    }
    // Losing capture abandons the press without a click, and a later button-up finds kTracking
    // gone.
    case WM_CAPTURECHANGED: SetState(hwnd, State(hwnd) & ~(kPushed | kTracking)); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) SetState(hwnd, State(hwnd) | kPushed);
      return 0;
    case WM_KEYUP:
      // If focus went away while space was held, WM_KILLFOCUS has cleared kPushed and the release
      // does not click.
      if (wParam == VK_SPACE && (State(hwnd) & kPushed)) {
        SetState(hwnd, State(hwnd) & ~kPushed);
        Click(hwnd);
      }
      return 0;
    case BM_CLICK: Click(hwnd); return 0;
    case BM_GETSTATE: {
      const LONG_PTR state = State(hwnd);
      return ((state & kPushed) ? BST_PUSHED : 0) | ((state & kFocused) ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: SetState(hwnd, wParam ? State(hwnd) | kPushed : State(hwnd) & ~kPushed); return 0;
    case BM_SETSTYLE: {
      const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      // Only the type bits are replaced; the rest of the window style is kept.
      SetWindowLongPtr(hwnd, GWL_STYLE, (style & ~LONG_PTR(BS_TYPEMASK)) | LONG_PTR(wParam & BS_TYPEMASK));
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_SETFOCUS: SetState(hwnd, State(hwnd) | kFocused); return 0;
    case WM_KILLFOCUS: SetState(hwnd, State(hwnd) & ~(kFocused | kPushed)); return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETTEXT: {
      // The default procedure stores the text first, so the repaint shows the new one.
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (!dc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      HWND parent = GetParent(hwnd);
      // The parent can set colours in the DC and return a background brush. Null, or having no
      // parent, falls back to the button face colour.
      auto brush = reinterpret_cast<HBRUSH>(
          parent ? SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
                 : 0);
      FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      UINT format = DT_WORDBREAK | DT_EXPANDTABS;
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      // The alignment is a value in the low bits, not separate flags, so it is compared after
      // masking. Anything but centre or right is drawn left-aligned.
      if ((style & 3) == SS_CENTER) format |= DT_CENTER;
      if ((style & 3) == SS_RIGHT) format |= DT_RIGHT;
      HGDIOBJ oldFont = SelectObject(dc, FontOf(hwnd));
      SetBkMode(dc, TRANSPARENT);
      DrawText(dc, TextOf(hwnd).c_str(), -1, &rc, format);
      SelectObject(dc, oldFont);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      SetWindowLongPtr(hwnd, kFontOffset, LONG_PTR(wParam));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return GetWindowLongPtr(hwnd, kFontOffset);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      // Static text has no state bits, so a change of text or font must request its own repaint.
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace qor::ui::detail {

bool RegisterBuiltInClass(LPCSTR className) {
  // A class may be named by an atom, passed as a pointer value below 0x10000. It is not a string,
  // and comparing it would read an invalid address.
  if (!className || reinterpret_cast<uintptr_t>(className) < 0x10000) return false;
  WNDCLASS wc{};
  wc.cbWndExtra = kExtraBytes;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  if (strcasecmp(className, "Button") == 0) {
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ButtonProc;
    wc.lpszClassName = "Button";
  } else if (strcasecmp(className, "Static") == 0) {
    wc.lpfnWndProc = StaticProc;
    wc.lpszClassName = "Static";
  } else {
    return false;
  }
  if (!RegisterClass(&wc)) return false;
  // The class record exists only once RegisterClass has succeeded, so it is found by name
  // afterwards and marked under the lock.
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  for (auto& c : T().classes)
    if (strcasecmp(c->name.c_str(), wc.lpszClassName) == 0) c->builtIn = true;
  return true;
}

}  // namespace qor::ui::detail
