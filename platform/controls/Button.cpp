// Buttons (push, default, check boxes, radio buttons, group boxes, push-like,
// owner-drawn and bitmap buttons) and statics (text, frames, etched lines,
// icons and bitmaps).
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <cstring>

namespace qor::controls::detail {
namespace {

// Implements the push, check, radio, group box and owner-drawn buttons and the static controls as
// two Control subclasses that RegisterButtonClasses binds to their window classes. Messages enter
// through Handle, which changes a few state fields and invalidates the window; Paint later
// rebuilds the picture from those fields and the current style bits. Mouse release, the space key
// and BM_CLICK all end in Click, which updates the check state first and then notifies the parent.
// Messages a switch does not answer go on to Control::Handle.
class ButtonControl : public Control {
 public:
  using Control::Control;

  UINT m_nCheck = BST_UNCHECKED;
  // Tracking means a mouse press began here and still holds the capture; pushed is only the sunken
  // look. They differ while the pointer is dragged outside: tracking stays true, pushed turns
  // false.
  bool m_bPushed = false, m_bFocused = false, m_bTracking = false;
  // The control stores this handle but never deletes it; whoever set the image keeps ownership and
  // must keep it alive while it is shown.
  HANDLE m_hImage = nullptr;
  UINT m_nImageType = IMAGE_BITMAP;

  UINT Type() const { return UINT(Style() & BS_TYPEMASK); }
  bool IsCheck() const {
    const UINT t = Type();
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
  }
  bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }
  // Radio and owner-drawn buttons report double clicks without BS_NOTIFY; the other types need the
  // style. Focus notifications do not use this test, they look at BS_NOTIFY alone.
  bool Notifies() const { return (Style() & BS_NOTIFY) || IsRadio() || Type() == BS_OWNERDRAW; }

  void SetPushed(bool pushed) {
    // The early return keeps repeated calls, such as those from mouse moves or key repeat, from
    // causing repaints.
    if (m_bPushed == pushed) return;
    m_bPushed = pushed;
    Invalidate();
  }

  void SetCheck(UINT check) {
    // Only the two three-state types can hold the indeterminate value; for others it becomes a
    // plain check.
    if (Type() != BS_3STATE && Type() != BS_AUTO3STATE && check == BST_INDETERMINATE) check = BST_CHECKED;
    if (m_nCheck == check) return;
    m_nCheck = check;
    Invalidate();
  }

  // The auto buttons change their check before the parent hears of the click.
  void Click() {
    switch (Type()) {
      case BS_AUTOCHECKBOX: SetCheck(m_nCheck == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
      // Cycles 0, 1, 2 and back to 0, that is unchecked, checked, indeterminate, unchecked.
      case BS_AUTO3STATE: SetCheck((m_nCheck + 1) % 3); break;
      case BS_AUTORADIOBUTTON: CheckInGroup(); break;
    }
    // The notification comes last because the parent may react by reading the check state, or by
    // destroying this window.
    Command(BN_CLICKED);
  }

  // Checks this radio button and clears the other auto radio buttons of its group.
  void CheckInGroup() {
    HWND first = m_hwnd;
    // Walks back through the siblings to the one that carries WS_GROUP, or to the first sibling if
    // none does. A button that has WS_GROUP itself starts its own group.
    while (!(GetWindowLongPtr(first, GWL_STYLE) & WS_GROUP)) {
      HWND prev = GetWindow(first, GW_HWNDPREV);
      if (!prev) break;
      first = prev;
    }
    for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
      // The next WS_GROUP sibling begins another group and ends the walk. The starting window is
      // exempt, since its own WS_GROUP would otherwise stop the loop at once.
      if (h != first && (GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP)) break;
      if (h == m_hwnd) continue;
      // Siblings without ButtonControl state, and buttons of other types, are passed over but do
      // not end the group.
      if (auto* other = StateOf<ButtonControl>(h); other && other->Type() == BS_AUTORADIOBUTTON)
        other->SetCheck(BST_UNCHECKED);
    }
    SetCheck(BST_CHECKED);
  }

  bool Inside(LPARAM lParam) const {
    RECT rc = Client();
    return PtInRect(&rc, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  }

  void DrawFace(HDC hdc, RECT rc, bool sunken) {
    const bool isDefault = Type() == BS_DEFPUSHBUTTON;
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (isDefault) {
      FrameRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      // The black default frame takes one pixel on each side, so the edge, content and focus
      // rectangle below all move inwards with it.
      InflateRect(&rc, -1, -1);
    }
    if (Style() & BS_FLAT) FrameRect(hdc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    else DrawEdge(hdc, &rc, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT inner = rc;
    InflateRect(&inner, -2, -2);
    // Shifting the content one pixel right and down makes the face appear to sink.
    if (sunken) OffsetRect(&inner, 1, 1);
    // A stored image replaces the text whatever BS_ICON or BS_BITMAP say.
    if (m_hImage) {
      DrawImage(hdc, inner);
    } else {
      DrawLabel(hdc, inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (m_bFocused) {
      RECT focus = rc;
      InflateRect(&focus, -3, -3);
      DrawFocusRect(hdc, &focus);
    }
  }

  void DrawImage(HDC hdc, const RECT& r) {
    if (m_nImageType == IMAGE_ICON) {
      ICONINFO info{};
      int cx = 32, cy = 32;
      // An icon without a colour bitmap keeps the 32 by 32 default size.
      if (GetIconInfo(static_cast<HICON>(m_hImage), &info) && info.hbmColor) {
        BITMAP bm{};
        GetObject(info.hbmColor, sizeof bm, &bm);
        cx = bm.bmWidth;
        cy = bm.bmHeight;
      }
      DrawIconEx(hdc, (r.left + r.right - cx) / 2, (r.top + r.bottom - cy) / 2, static_cast<HICON>(m_hImage), cx, cy, 0,
                 nullptr, DI_NORMAL);
      return;
    }
    BITMAP bm{};
    if (!GetObject(m_hImage, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, m_hImage);
    // Centres the bitmap: an area from x = 2 to 73 and a 32-pixel-wide image give (2 + 73 - 32) /
    // 2 = 21. When disabled, MERGEPAINT ORs the inverted source into the face, so black pixels
    // turn white and white pixels leave the face as it was.
    BitBlt(hdc, (r.left + r.right - bm.bmWidth) / 2, (r.top + r.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem,
           0, 0, IsWindowEnabled(m_hwnd) ? SRCCOPY : MERGEPAINT);
    // The old bitmap must go back before the DC is deleted, so that the image is no longer
    // selected anywhere.
    SelectObject(mem, old);
    DeleteDC(mem);
  }

  void DrawLabel(HDC hdc, RECT r, UINT format) {
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(IsWindowEnabled(m_hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // DT_SINGLELINE would suppress word breaking, so it has to be removed when DT_WORDBREAK is
    // added.
    if (Style() & BS_MULTILINE) format = (format & ~UINT(DT_SINGLELINE)) | DT_WORDBREAK;
    DrawText(hdc, Text().c_str(), -1, &r, format);
    SelectObject(hdc, old);
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    const UINT type = Type();
    if (type == BS_OWNERDRAW) {
      // The initialisers are positional and follow the field order of DRAWITEMSTRUCT; itemState
      // starts at 0 and collects its flags below.
      DRAWITEMSTRUCT dis{ODT_BUTTON, UINT(Id()), 0, ODA_DRAWENTIRE, 0, m_hwnd, hdc, rc, 0};
      if (m_bPushed) dis.itemState |= ODS_SELECTED;
      if (m_bFocused) dis.itemState |= ODS_FOCUS;
      if (!IsWindowEnabled(m_hwnd)) dis.itemState |= ODS_DISABLED;
      SendOwnerDraw(WM_DRAWITEM, &dis);
      return;
    }
    if (type == BS_GROUPBOX) {
      FillRect(hdc, &rc, ParentBrush(hdc, WM_CTLCOLORSTATIC));
      const int h = LineHeight();
      // The frame starts half a line down so that its top edge runs through the middle of the
      // title; with a line height of 16 it starts at y = 8.
      RECT frame{rc.left, rc.top + h / 2, rc.right, rc.bottom};
      DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
      const std::string text = Text();
      if (!text.empty()) {
        HGDIOBJ old = SelectObject(hdc, Font());
        SIZE size{};
        GetTextExtentPoint32(hdc, text.c_str(), int(text.size()), &size);
        // Clears a gap in the frame for the title. A 40-pixel text gets a gap from 8 to 52 and is
        // drawn from 10, leaving two pixels on each side.
        RECT label{rc.left + 8, rc.top, rc.left + 12 + size.cx, rc.top + h};
        FillRect(hdc, &label, ParentBrush(hdc, WM_CTLCOLORSTATIC));
        SelectObject(hdc, old);
        label.left += 2;
        DrawLabel(hdc, label, DT_LEFT | DT_SINGLELINE);
      }
      return;
    }
    // Push-like check and radio buttons borrow the push button face and stay sunken while their
    // check state is not BST_UNCHECKED.
    const bool pushLike = (Style() & BS_PUSHLIKE) && (IsCheck() || IsRadio());
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || pushLike) {
      DrawFace(hdc, rc, m_bPushed || (pushLike && m_nCheck != BST_UNCHECKED));
      return;
    }
    // Check boxes and radio buttons: the box, then the label beside it.
    FillRect(hdc, &rc, ParentBrush(hdc, WM_CTLCOLORSTATIC));
    const int box = 13;
    const bool leftText = (Style() & BS_LEFTTEXT) != 0;
    // With a client height of 20 the 13-pixel box runs from y = 3 to 16. The label keeps four
    // pixels of distance from it on either side.
    RECT mark{leftText ? rc.right - box : rc.left, (rc.top + rc.bottom - box) / 2, 0, 0};
    mark.right = mark.left + box;
    mark.bottom = mark.top + box;
    DrawCheckMark(hdc, mark, m_nCheck != BST_UNCHECKED, IsRadio(), IsWindowEnabled(m_hwnd) && !m_bPushed);
    RECT label = rc;
    if (leftText) label.right = mark.left - 4;
    else label.left = mark.right + 4;
    DrawLabel(hdc, label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (m_bFocused) {
      RECT focus = label;
      InflateRect(&focus, 1, -1);
      DrawFocusRect(hdc, &focus);
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_GETDLGCODE: {
        const UINT type = Type();
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
      }
      // For types that notify, the second press sends BN_DBLCLK and starts no tracking, so the
      // release after it does nothing. For the others it counts as an ordinary press, and fast
      // clicking gives one click per press.
      case WM_LBUTTONDBLCLK:
        if (Notifies()) {
          Command(BN_DBLCLK);
          return 0;
        }
        [[fallthrough]];
      case WM_LBUTTONDOWN:
        if (Type() == BS_GROUPBOX) return 0;
        SetFocus(m_hwnd);
        SetCapture(m_hwnd);
        // Set after SetFocus and SetCapture, because those calls can send messages back to this
        // handler that would clear it.
        m_bTracking = true;
        SetPushed(true);
        return 0;
      case WM_MOUSEMOVE:
        if (m_bTracking) SetPushed(Inside(lParam));
        return 0;
      case WM_LBUTTONUP: {
        if (!m_bTracking) return 0;
        // The hit test and the reset of the state come before ReleaseCapture, which sends
        // WM_CAPTURECHANGED back here. Click runs last, when the press is already finished.
        const bool click = Inside(lParam);
        m_bTracking = false;
        SetPushed(false);
        ReleaseCapture();
        if (click) Click();
        return 0;
      }
      case WM_CAPTURECHANGED:
        m_bTracking = false;
        SetPushed(false);
        return 0;
      case WM_KEYDOWN:
        if (wParam == VK_SPACE) SetPushed(true);
        return 0;
      case WM_KEYUP:
        // A release counts only if the button is still pushed. Losing the focus clears that flag,
        // which cancels a space press half way.
        if (wParam == VK_SPACE && m_bPushed) {
          SetPushed(false);
          Click();
        }
        return 0;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        if (Style() & BS_NOTIFY) Command(BN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        m_bPushed = false;
        Invalidate();
        if (Style() & BS_NOTIFY) Command(BN_KILLFOCUS);
        return 0;
      case WM_ENABLE: Invalidate(); return 0;
      case WM_SETTEXT: {
        LRESULT r = DefWindowProc(m_hwnd, msg, wParam, lParam);
        Invalidate();
        return r;
      }
      case BM_CLICK: Click(); return 0;
      case BM_GETCHECK: return (IsCheck() || IsRadio()) ? m_nCheck : BST_UNCHECKED;
      case BM_SETCHECK:
        if (IsCheck() || IsRadio()) SetCheck(UINT(wParam));
        return 0;
      // The check value fills the low two bits and the flags sit above it: checked with focus
      // gives 1 | 8 = 9.
      case BM_GETSTATE: return m_nCheck | (m_bPushed ? BST_PUSHED : 0) | (m_bFocused ? BST_FOCUS : 0);
      case BM_SETSTATE: SetPushed(wParam != 0); return 0;
      case BM_SETSTYLE: {
        const LONG_PTR style = GetWindowLongPtr(m_hwnd, GWL_STYLE);
        // Only the low 16 bits, which belong to the button class, are replaced: 0x50010000 with
        // wParam 1 becomes 0x50010001, so visibility, WS_GROUP and WS_TABSTOP survive.
        SetWindowLongPtr(m_hwnd, GWL_STYLE, (style & ~LONG_PTR(0xFFFF)) | LONG_PTR(wParam & 0xFFFF));
        if (lParam) Invalidate();
        return 0;
      }
      case BM_GETIMAGE: return reinterpret_cast<LRESULT>(UINT(wParam) == m_nImageType ? m_hImage : nullptr);
      case BM_SETIMAGE: {
        HANDLE old = m_hImage;
        m_nImageType = UINT(wParam);
        m_hImage = reinterpret_cast<HANDLE>(lParam);
        Invalidate();
        // Returns the previous handle so that the caller can release it.
        return reinterpret_cast<LRESULT>(old);
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

// Derives nearly its whole look from the style at paint time; the image handle is the only state
// it adds. Shapes are drawn and left early in Paint, while images and text share the background
// fill and the sunken edge.
class StaticControl : public Control {
 public:
  using Control::Control;
  HANDLE m_hImage = nullptr;

  UINT Type() const { return UINT(Style() & SS_TYPEMASK); }

  void Paint(HDC hdc) {
    RECT rc = Client();
    const UINT type = Type();
    if (type == SS_OWNERDRAW) {
      DRAWITEMSTRUCT dis{ODT_STATIC, UINT(Id()), 0, ODA_DRAWENTIRE, 0, m_hwnd, hdc, rc, 0};
      if (HWND parent = Parent()) SendMessage(parent, WM_DRAWITEM, WPARAM(Id()), reinterpret_cast<LPARAM>(&dis));
      return;
    }
    HBRUSH back = ParentBrush(hdc, WM_CTLCOLORSTATIC);
    switch (type) {
      case SS_BLACKRECT: FillRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
      case SS_GRAYRECT: FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
      case SS_WHITERECT: FillRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOW)); return;
      case SS_BLACKFRAME: FrameRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
      case SS_GRAYFRAME: FrameRect(hdc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
      case SS_WHITEFRAME: FrameRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOW)); return;
      case SS_ETCHEDHORZ: {
        // An etched edge is two pixels thick, a dark and a light line, so the rectangle is two
        // pixels high and only its top side is drawn.
        RECT line{rc.left, rc.top, rc.right, rc.top + 2};
        DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
        return;
      }
      case SS_ETCHEDVERT: {
        RECT line{rc.left, rc.top, rc.left + 2, rc.bottom};
        DrawEdge(hdc, &line, EDGE_ETCHED, BF_LEFT);
        return;
      }
      case SS_ETCHEDFRAME: DrawEdge(hdc, &rc, EDGE_ETCHED, BF_RECT); return;
    }
    FillRect(hdc, &rc, back);
    if (Style() & SS_SUNKEN) {
      DrawEdge(hdc, &rc, BDR_SUNKENOUTER, BF_RECT);
      InflateRect(&rc, -1, -1);
    }
    if (type == SS_ICON && m_hImage) {
      ICONINFO info{};
      int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
      if (GetIconInfo(static_cast<HICON>(m_hImage), &info) && info.hbmColor) {
        BITMAP bm{};
        GetObject(info.hbmColor, sizeof bm, &bm);
        cx = bm.bmWidth;
        cy = bm.bmHeight;
      }
      int x = rc.left, y = rc.top;
      // Without SS_CENTERIMAGE the icon stays at the top left corner, inside the sunken edge if
      // there is one.
      if (Style() & SS_CENTERIMAGE) {
        x = (rc.left + rc.right - cx) / 2;
        y = (rc.top + rc.bottom - cy) / 2;
      }
      DrawIconEx(hdc, x, y, static_cast<HICON>(m_hImage), cx, cy, 0, nullptr, DI_NORMAL);
      return;
    }
    if (type == SS_BITMAP && m_hImage) {
      BITMAP bm{};
      if (!GetObject(m_hImage, sizeof bm, &bm)) return;
      HDC mem = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(mem, m_hImage);
      int x = rc.left, y = rc.top;
      if (Style() & SS_CENTERIMAGE) {
        x = (rc.left + rc.right - bm.bmWidth) / 2;
        y = (rc.top + rc.bottom - bm.bmHeight) / 2;
      }
      BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
      return;
    }
    UINT format = DT_EXPANDTABS;
    if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) format |= DT_SINGLELINE;
    else format |= DT_WORDBREAK;
    if (Style() & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (type == SS_CENTER) format |= DT_CENTER;
    if (type == SS_RIGHT) format |= DT_RIGHT;
    // For text, SS_CENTERIMAGE means vertical centring, which DrawText supports only for a single
    // line; word breaking is dropped for that reason.
    if (Style() & SS_CENTERIMAGE) format = (format & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    // Only the disabled state sets a colour; enabled text uses whatever colour the DC already
    // holds.
    if (!IsWindowEnabled(m_hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(hdc, Text().c_str(), -1, &rc, format);
    SelectObject(hdc, old);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_GETDLGCODE: return DLGC_STATIC;
      // HTTRANSPARENT passes the mouse to the window beneath, so a static without SS_NOTIFY does
      // not block clicks on what it covers.
      case WM_NCHITTEST: return (Style() & SS_NOTIFY) ? DefWindowProc(m_hwnd, msg, wParam, lParam) : HTTRANSPARENT;
      case WM_LBUTTONDOWN:
        if (Style() & SS_NOTIFY) Command(STN_CLICKED);
        return 0;
      case WM_LBUTTONDBLCLK:
        if (Style() & SS_NOTIFY) Command(STN_DBLCLK);
        return 0;
      case WM_ENABLE: Invalidate(); return 0;
      case WM_SETTEXT: {
        LRESULT r = DefWindowProc(m_hwnd, msg, wParam, lParam);
        Invalidate(true);
        return r;
      }
      case STM_GETICON: return reinterpret_cast<LRESULT>(m_hImage);
      case STM_GETIMAGE: return reinterpret_cast<LRESULT>(m_hImage);
      case STM_SETICON:
      case STM_SETIMAGE: {
        HANDLE old = m_hImage;
        // The two messages carry the handle in different parameters: STM_SETICON in wParam,
        // STM_SETIMAGE in lParam.
        m_hImage = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wParam) : reinterpret_cast<HANDLE>(lParam);
        Invalidate(true);
        return reinterpret_cast<LRESULT>(old);
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

void RegisterButtonClasses() {
  // CS_DBLCLKS is required here: without it Windows never sends WM_LBUTTONDBLCLK, and the
  // double-click branches of both handlers would not run.
  RegisterControlClass(WC_BUTTON, ControlProc<ButtonControl>, CS_DBLCLKS);
  RegisterControlClass(WC_STATIC, ControlProc<StaticControl>, CS_DBLCLKS);
}

}  // namespace qor::controls::detail
