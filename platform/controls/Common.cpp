// Registration of the control classes and the state-object machinery.
#include "controls/ControlsPrivate.h"
#include "controls/Menu.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qor::controls::detail {

// Falls back to the stock GUI font while no font is set. WM_GETFONT in Handle answers the raw
// m_hFont, so it can report null while drawing and measuring use the fallback.
HFONT Control::Font() const { return m_hFont ? m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The buffer has one extra byte for the terminator that GetWindowText writes; the resize then
// trims it to the count really copied, or to empty on zero.
std::string Control::Text() const {
  std::string text(size_t(GetWindowTextLength(m_hwnd)) + 1, '\0');
  text.resize(size_t(std::max(0, GetWindowText(m_hwnd, text.data(), int(text.size())))));
  return text;
}

RECT Control::Client() const {
  RECT rc{};
  GetClientRect(m_hwnd, &rc);
  return rc;
}

// Order matters: an explicit m_hNotify wins over the real parent, and the creator recorded by
// Dispatch is the last resort. The creator may have been destroyed since, hence IsWindow. Callers
// must expect null.
HWND Control::Parent() const {
  if (m_hNotify) return m_hNotify;
  if (HWND parent = GetParent(m_hwnd)) return parent;
  return m_hCreator && m_hCreator != m_hwnd && IsWindow(m_hCreator) ? m_hCreator : nullptr;
}

// A zero answer from the parent counts as not handled, and the same record then goes to the
// control's own window. The record only has to live for this call, since SendMessage returns after
// handling.
LRESULT Control::SendOwnerDraw(UINT msg, void* record) const {
  const auto lParam = reinterpret_cast<LPARAM>(record);
  HWND parent = Parent();
  const LRESULT taken = parent ? SendMessage(parent, msg, WPARAM(Id()), lParam) : 0;
  return taken ? taken : SendMessage(m_hwnd, msg, WPARAM(Id()), lParam);
}

// The low word carries the id and the high word the code; without a parent the notification is
// dropped.
void Control::Command(WORD code) const {
  if (HWND parent = Parent()) SendMessage(parent, WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(m_hwnd));
}

// A caller with extra data passes the NMHDR at the head of its larger record, and only the three
// header fields are overwritten. With null, a header on this stack frame is sent, so a receiver
// must not keep the pointer. No parent gives 0, the same as an unhandled notification.
LRESULT Control::Notify(UINT code, NMHDR* hdr) const {
  NMHDR plain{};
  if (!hdr) hdr = &plain;
  hdr->hwndFrom = m_hwnd;
  hdr->idFrom = UINT_PTR(Id());
  hdr->code = code;
  HWND parent = Parent();
  return parent ? SendMessage(parent, WM_NOTIFY, WPARAM(Id()), reinterpret_cast<LPARAM>(hdr)) : 0;
}

// Measures on a temporary memory DC, so it works outside painting. The old font is selected back
// before the DC is deleted, and the result is at least 1 so that it can serve as a divisor.
int Control::LineHeight() const {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font());
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
}

// The parent may set text colours on hdc while it answers. The brush stays the property of the
// parent or the system, so callers must not delete it.
HBRUSH Control::ParentBrush(HDC hdc, UINT ctlColor) const {
  HWND parent = Parent();
  auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessage(parent, ctlColor, reinterpret_cast<WPARAM>(hdc),
                                                             reinterpret_cast<LPARAM>(m_hwnd)))
                      : nullptr;
  if (brush) return brush;
  return GetSysColorBrush(ctlColor == WM_CTLCOLORSTATIC || ctlColor == WM_CTLCOLORBTN ? COLOR_BTNFACE : COLOR_WINDOW);
}

LRESULT Control::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFONT:
      // The handle is borrowed: replacing it does not delete the previous font.
      m_hFont = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Invalidate(true);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_hFont);
  }
  return DefWindowProc(m_hwnd, msg, wParam, lParam);
}

LRESULT Dispatch(Control* control, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Stored before Handle runs, so Parent() can already find the creator while the window is being
  // created.
  if (msg == WM_NCCREATE && lParam) control->m_hCreator = reinterpret_cast<CREATESTRUCT*>(lParam)->hwndParent;
  // The depth counts nested messages, so the object outlives a handler that destroys its own
  // window. Example: a click runs at depth 1 and its notification makes the parent destroy the
  // control; WM_NCDESTROY arrives at depth 2, marks it destroyed and returns to 1 without
  // deleting. The click's return reaches 0 and deletes it.
  ++control->m_nDepth;
  LRESULT result = control->Handle(msg, wParam, lParam);
  --control->m_nDepth;
  if (msg == WM_NCDESTROY) {
    control->m_bDestroyed = true;
    // Clears the slot reserved through cbWndExtra, so the window no longer refers to an object
    // about to be deleted.
    SetWindowLongPtr(control->m_hwnd, 0, 0);
  }
  if (control->m_bDestroyed && control->m_nDepth == 0) delete control;
  return result;
}

void RegisterControlClass(LPCSTR name, WNDPROC proc, UINT style, LPCSTR cursor) {
  WNDCLASS existing{};
  // Keeps an existing class, which lets RegisterAll run any number of times.
  if (GetClassInfo(nullptr, name, &existing)) return;
  WNDCLASS wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = LoadCursor(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

void RegisterAll() {
  RegisterButtonClasses();
  RegisterEditClass();
  RegisterListBoxClasses();
  RegisterScrollBarClass();
  RegisterListViewClasses();
  RegisterTabClass();
  RegisterBarClasses();
  RegisterToolTipClass();
  RegisterDateTimeClass();
  RegisterRichEditClass();
  RegisterMenuClass();
}

std::string ToLower(std::string text) {
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Truncates to fit and returns the length without the terminator: "Hello" with cch 4 stores "Hel"
// and returns 3. A null buffer or a cch below 1 writes nothing.
int CopyOut(const std::string& text, LPSTR buffer, int cch) {
  if (!buffer || cch <= 0) return 0;
  const int n = std::min<int>(cch - 1, int(text.size()));
  std::memcpy(buffer, text.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

void DrawCheckMark(HDC hdc, const RECT& box, bool checked, bool radio, bool enabled) {
  RECT r = box;
  HBRUSH face = GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
  if (radio) {
    HGDIOBJ oldBrush = SelectObject(hdc, face);
    HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    Ellipse(hdc, r.left, r.top, r.right, r.bottom);
    if (checked) {
      SelectObject(hdc, GetStockObject(BLACK_BRUSH));
      // The dot is inset by 4 on each side, so a 13-pixel box gets a dot 5 pixels wide.
      Ellipse(hdc, r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
    }
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    return;
  }
  FillRect(hdc, &r, face);
  DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
  if (!checked) return;
  HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(hdc, pen);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The tick scales with the box: 13 by 13 at the origin runs from (3,6) down to (5,8) and up to
  // (9,3).
  MoveToEx(hdc, r.left + w / 4, r.top + h / 2, nullptr);
  LineTo(hdc, r.left + w * 2 / 5, r.top + h * 3 / 4 - 1);
  LineTo(hdc, r.left + w * 3 / 4, r.top + h / 4);
  // The pen must leave the DC before it is deleted.
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// Directions are 0 up, 1 down, 2 left and anything else right. In a 16 by 16 box at the origin the
// centre is (8,8) and s is 4, so the up arrow has its base from (4,10) to (12,10) and its tip at
// (8,5).
void DrawArrow(HDC hdc, const RECT& r, int direction, bool enabled) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const int s = std::max<int>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  POINT pts[3];
  switch (direction) {
    case 0:
      pts[0] = {cx - s, cy + s / 2};
      pts[1] = {cx + s, cy + s / 2};
      pts[2] = {cx, cy - s / 2 - 1};
      break;
    case 1:
      pts[0] = {cx - s, cy - s / 2};
      pts[1] = {cx + s, cy - s / 2};
      pts[2] = {cx, cy + s / 2 + 1};
      break;
    case 2:
      pts[0] = {cx + s / 2, cy - s};
      pts[1] = {cx + s / 2, cy + s};
      pts[2] = {cx - s / 2 - 1, cy};
      break;
    default:
      pts[0] = {cx - s / 2, cy - s};
      pts[1] = {cx - s / 2, cy + s};
      pts[2] = {cx + s / 2 + 1, cy};
      break;
  }
  HBRUSH brush = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  HGDIOBJ oldBrush = SelectObject(hdc, brush);
  // Without an outline, only the filled triangle shows.
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  Polygon(hdc, pts, 3);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
}

namespace {

// The window layer asks for a class it does not know; every class of this
// library is registered then (those that exist are kept).
void RegisterOnDemand(LPCSTR) { RegisterAll(); }

// The window layer's DefWindowProc hands over the bars of every window:
// painting after the frame, presses on them (in screen coordinates, turned
// into the client-relative press that the bars expect) and the window's end.
void WindowScrollBars(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCPAINT: PaintWindowBars(hwnd); return;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      // The signed macros keep negative screen coordinates intact, as on a monitor left of the
      // primary one.
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd, &pt);
      qor::controls::HandleWindowScrollBars(hwnd, msg == WM_NCLBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK,
                                            MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
      return;
    }
    default: qor::controls::HandleWindowScrollBars(hwnd, msg, wParam, lParam); return;
  }
}

// Installed when the library is loaded.
const bool g_hooked = [] {
  // Only the hooks are installed during static initialization; the classes themselves wait for the
  // first unknown class name or an InitCommonControls call.
  qor::ui::SetClassRegistrar(RegisterOnDemand);
  qor::ui::SetScrollBarHandler(WindowScrollBars);
  qor::ui::SetSystemMenuTracker(qor::controls::TrackSystemMenu);
  return true;
}();

}  // namespace

}  // namespace qor::controls::detail

void InitCommonControls() { qor::controls::detail::RegisterAll(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // Only the size is checked; the requested class set is not consulted, and every class is
  // registered.
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  qor::controls::detail::RegisterAll();
  return TRUE;
}
