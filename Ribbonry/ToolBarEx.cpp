// CToolBarEx: flat look, custom drawing, borders and gripper, embedded controls.
#include "ToolBarEx.h"
#include "ToolDockBar.h"

#include "framework/DockBar.h"
#include "framework/FrameWnd.h"
#include "gdi/ImageList.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>
#include <cstdio>

// Paints the toolbar itself while the flat look is on and images are available, and leaves the
// rest to the framework's toolbar. Messages enter through WindowProc, which passes painting to
// FlatPaint, mouse moves to OnHover or to a running drag, and image or button changes to helpers
// around the base class. Painting relies on the image offsets, so these are recomputed when sizes
// change. An embedded control is a child window whose ID equals the command of a wide separator
// that reserves its place; it has to be repositioned after a layout change.
IMPLEMENT_DYNAMIC(CToolBarEx, CToolBar)

int CToolBarEx::m_configDlgCmd = 0;

namespace {

constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT kHoverMilliseconds = 250;
// For a TBSTYLE_SEP button iBitmap holds a width, and this limit tells two uses apart: 8 is a
// plain separator, 9 is the place of an embedded control. A control therefore needs a rectangle
// wider than 8 to be recognised by IsControl.
constexpr int kSeparatorMaxWidth = 8;

}  // namespace

CToolBarEx::CToolBarEx()
    : m_clrBtnFace(::GetSysColor(COLOR_BTNFACE)),
      m_clrBtnHilight(::GetSysColor(COLOR_BTNHIGHLIGHT)),
      m_clrBtnShadow(::GetSysColor(COLOR_BTNSHADOW)),
      m_clrPressedBack(::GetSysColor(COLOR_3DLIGHT)) {
  m_configDlgCmd = 0;
  // There is no window yet, so the text check is skipped and the image is centred both ways.
  CalculateOffsets();
  LOGFONT lf{};
  HGDIOBJ gui = ::GetStockObject(DEFAULT_GUI_FONT);
  if (!gui || !::GetObject(gui, sizeof lf, &lf)) {
    ::GetObject(::GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "MS Sans Serif");
  }
  // A positive height asks for a cell height of 6 units, and a width of 0 lets the font mapper
  // choose the matching width.
  lf.lfHeight = 6;
  lf.lfWidth = 0;
  m_fontText.CreateFontIndirect(&lf);
}

CToolBarEx::~CToolBarEx() {
  // Owned controls go before the bar's own window: destroying the bar would destroy its child
  // windows too, while the C++ objects would still need deleting here.
  if (m_pOwnedControls) {
    for (CWnd* control : *m_pOwnedControls) {
      if (control->m_hWnd) control->DestroyWindow();
      delete control;
    }
    delete m_pOwnedControls;
    m_pOwnedControls = nullptr;
  }
  // Done here rather than left to the base destructor, because during that one virtual calls no
  // longer reach this class's WindowProc.
  if (m_hWnd) DestroyWindow();
}

void CToolBarEx::SetColors(COLORREF face, COLORREF highlight, COLORREF shadow, COLORREF pressed) {
  m_clrBtnFace = face;
  m_clrBtnHilight = highlight;
  m_clrBtnShadow = shadow;
  m_clrPressedBack = pressed;
}

// Without text a 24 by 22 button with a 16 by 15 image gets offsets 4 and 3, the halves rounded
// down. As soon as one button has text, the image moves up to the top border to leave room below
// it.
void CToolBarEx::CalculateOffsets() {
  m_nImageXOffset = (m_sizeButton.cx - m_sizeImage.cx) / 2;
  m_nImageYOffset = (m_hWnd && HasButtonText()) ? m_cyTopBorder : (m_sizeButton.cy - m_sizeImage.cy) / 2;
}

void CToolBarEx::SetFlatLook(BOOL bFlat) {
  if (bFlat == m_bFlatLook) return;
  m_bFlatLook = bFlat;
  if (!m_hWnd) return;
  // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again, where the flat look shifts the
  // client area; without it the old frame would stay in use.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  Invalidate(TRUE);
  SendMessage(WM_NCPAINT);
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->RecalcLayout();
}

void CToolBarEx::GetSizes(CSize& sizeButton, CSize& sizeImage) const {
  sizeButton = m_sizeButton;
  sizeImage = m_sizeImage;
}

BOOL CToolBarEx::HasButtonText() const {
  if (!m_hWnd) return FALSE;
  const int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (!GetButtonText(i).IsEmpty()) return TRUE;
  return FALSE;
}

// Uses the window recorded at WM_CREATE instead of the current parent, which changes when the bar
// is docked or floated. IsWindow guards against an owner that has been destroyed since.
CWnd* CToolBarEx::GetParentFrame() const {
  return (m_hOwnerWnd && ::IsWindow(m_hOwnerWnd)) ? CWnd::FromHandle(m_hOwnerWnd) : nullptr;
}

void CToolBarEx::InvalidateButton(int nIndex) {
  // Indexes outside the bar are ignored, so OnHover can pass -1 for "no hot button" without a
  // check of its own.
  if (!m_hWnd || nIndex < 0 || nIndex >= GetCount()) return;
  CRect rect;
  GetItemRect(nIndex, &rect);
  InvalidateRect(&rect, FALSE);
}

BOOL CToolBarEx::IsSeparator(int nIndex) const {
  TBBUTTON button{};
  if (!m_hWnd || !GetToolBarCtrl().GetButton(nIndex, &button)) return FALSE;
  return (button.fsStyle & TBSTYLE_SEP) && button.iBitmap <= kSeparatorMaxWidth;
}

BOOL CToolBarEx::IsControl(int nIndex) const {
  TBBUTTON button{};
  if (!m_hWnd || !GetToolBarCtrl().GetButton(nIndex, &button)) return FALSE;
  return (button.fsStyle & TBSTYLE_SEP) && button.iBitmap > kSeparatorMaxWidth;
}

// Prefers the control's own image list. Otherwise it builds a temporary one from the image well,
// with pixels of the face colour made transparent, and sets bOwn: the caller must then destroy the
// list. The result is null when there is no usable well or image width.
HIMAGELIST CToolBarEx::PaintImageList(BOOL& bOwn) const {
  bOwn = FALSE;
  if (HIMAGELIST list = GetToolBarCtrl().GetImageList()) return list;
  BITMAP bm{};
  if (!m_hbmImageWell || !::GetObject(m_hbmImageWell, sizeof bm, &bm) || m_sizeImage.cx <= 0) return nullptr;
  HIMAGELIST list = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR32 | ILC_MASK, 8, 8);
  if (!list) return nullptr;
  ImageList_AddMasked(list, m_hbmImageWell, m_clrBtnFace);
  bOwn = TRUE;
  return list;
}

HBITMAP CToolBarEx::GetBitmap(UINT nCommand) {
  const int index = CommandToIndex(nCommand);
  if (index < 0) return nullptr;
  return GetBitmap(GetToolBarCtrl().GetBitmap(int(nCommand)), m_sizeImage);
}

HBITMAP CToolBarEx::GetBitmap(int nImage, CSize size) {
  BOOL own = FALSE;
  HIMAGELIST list = PaintImageList(own);
  if (!list) return nullptr;
  HBITMAP result = nullptr;
  // Going through an icon lets DrawIconEx scale the image to the requested size and keeps its
  // transparent parts, so the face colour shows through.
  HICON icon = ImageList_GetIcon(list, nImage, ILD_NORMAL);
  if (icon && size.cx > 0 && size.cy > 0) {
    HDC screen = ::GetDC(nullptr);
    // Made for the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose its colours.
    result = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, result);
    HBRUSH face = ::CreateSolidBrush(m_clrBtnFace);
    const RECT all{0, 0, size.cx, size.cy};
    ::FillRect(dc, &all, face);
    ::DeleteObject(face);
    ::DrawIconEx(dc, 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
  }
  if (icon) ::DestroyIcon(icon);
  if (own) ImageList_Destroy(list);
  return result;
}

void CToolBarEx::RecalcLayout() {
  if (!m_hWnd) return;
  // LM_COMMIT applies the computed layout to the bar instead of only measuring it. A floating bar
  // of dynamic size keeps its most recently used width; otherwise the orientation picks the
  // horizontal or vertical docked layout.
  if (IsFloating() && (m_dwStyle & CBRS_SIZE_DYNAMIC)) CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH | LM_COMMIT);
  else if (m_dwStyle & CBRS_ORIENT_HORZ) CalcDynamicLayout(0, LM_HORZ | LM_HORZDOCK | LM_COMMIT);
  else CalcDynamicLayout(0, LM_VERTDOCK | LM_COMMIT);
  // Must follow the layout, since the controls take their positions from the new button
  // rectangles.
  RepositionControls();
  // A floating bar sits in a dock bar inside a mini frame, and that frame has to fit itself to the
  // new size. A docked bar makes its owner frame lay out again instead.
  if (IsFloating() && m_pDockBar) {
    if (auto* mini = dynamic_cast<CFrameWnd*>(m_pDockBar->GetParent())) mini->RecalcLayout();
  } else if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) {
    frame->RecalcLayout();
  }
}

void CToolBarEx::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  if (!m_bFlatLook) {
    CToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    return;
  }
  const int count = GetCount();
  m_savedStyles.resize(size_t(count));
  // The styles are saved before the base class runs the update handlers, so that afterwards only
  // buttons whose style really changed are repainted. Repainting the whole bar on each idle update
  // would flicker.
  for (int i = 0; i < count; ++i) m_savedStyles[size_t(i)] = GetButtonStyle(i);
  CToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
  // The count is read again because an update handler may have removed buttons.
  for (int i = 0; i < count && i < GetCount(); ++i)
    if (GetButtonStyle(i) != m_savedStyles[size_t(i)]) InvalidateButton(i);
}

// ---- custom drawing

LRESULT CToolBarEx::CustomDraw(DWORD stage, HDC hdc, const CRect& rect, UINT item, UINT state) {
  CWnd* owner = GetParentFrame();
  // Zero equals CDRF_DODEFAULT, so without an owner FlatPaint draws normally and sends no item or
  // post-paint notifications.
  if (!owner) return 0;
  NMTBCUSTOMDRAW cd{};
  cd.nmcd.hdr.hwndFrom = m_hWnd;
  cd.nmcd.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
  cd.nmcd.hdr.code = UINT(NM_CUSTOMDRAW);
  cd.nmcd.dwDrawStage = stage;
  cd.nmcd.hdc = hdc;
  cd.nmcd.rc = rect;
  cd.nmcd.dwItemSpec = item;
  cd.nmcd.uItemState = state;
  return owner->SendMessage(WM_NOTIFY, WPARAM(cd.nmcd.hdr.idFrom), reinterpret_cast<LPARAM>(&cd));
}

void CToolBarEx::FlatPaint() {
  CPaintDC dc(this);
  if (::IsRectEmpty(&dc.m_ps.rcPaint)) return;
  BOOL own = FALSE;
  HIMAGELIST list = PaintImageList(own);
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  CFont* oldFont = dc.SelectObject(&m_fontText);
  // The owner's answer decides what follows: item notifications are sent only with
  // CDRF_NOTIFYITEMDRAW, the closing one only with CDRF_NOTIFYPOSTPAINT.
  const LRESULT pre = CustomDraw(CDDS_PREPAINT, dc, CRect(), 0, 0);
  const BOOL texts = HasButtonText();
  // Button texts can change without a size message, so the vertical offset is refreshed before it
  // is used.
  if (texts) CalculateOffsets();
  const int count = GetCount();
  CRect paint(dc.m_ps.rcPaint);
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    GetToolBarCtrl().GetButton(i, &button);
    if (button.fsState & TBSTATE_HIDDEN) continue;
    CRect rect;
    GetItemRect(i, &rect);
    // Separators are handled before the test against the paint rectangle, because on a vertical
    // bar DrawSeparator puts its lines outside the item's rectangle. Places of embedded controls
    // also end up here, and DrawSeparator ignores them for their width.
    if (button.fsStyle & TBSTYLE_SEP) {
      if (!(IsFloating() && (button.fsState & TBSTATE_WRAP))) DrawSeparator(dc, rect);
      continue;
    }
    CRect meet;
    if (!meet.IntersectRect(&rect, &paint)) continue;
    const BOOL pressed = (button.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED)) != 0;
    // Hot state comes from the cursor position at paint time, not from m_nHotButton, which only
    // records what has to be repainted.
    const BOOL hot = rect.PtInRect(cursor);
    const BOOL enabled = (button.fsState & TBSTATE_ENABLED) != 0;
    const COLORREF back = (pressed && !hot) ? m_clrPressedBack : m_clrBtnFace;
    dc.SetTextColor(RGB(0, 0, 0));
    int xOffset = m_nImageXOffset;
    if (texts) xOffset = (rect.Width() - m_sizeImage.cx) / 2;
    LRESULT item = 0;
    if (pre & CDRF_NOTIFYITEMDRAW) {
      UINT state = 0;
      if (!enabled) state |= CDIS_DISABLED;
      if (pressed) state |= CDIS_CHECKED;
      item = CustomDraw(CDDS_ITEMPREPAINT, dc, rect, UINT(button.idCommand), state);
      // The owner has drawn the item completely, so background, image, text, embossing and the
      // item's post-paint notification are all left out.
      if (item & CDRF_SKIPDEFAULT) continue;
    }
    dc.FillSolidRect(&rect, back);
    // Image and text of a pressed or checked button move one pixel right and down.
    const int p = pressed ? 1 : 0;
    if (!pressed && hot && enabled) {
      dc.Draw3dRect(&rect, m_clrBtnHilight, m_clrBtnShadow);
    } else if (!pressed && enabled) {
      dc.Draw3dRect(&rect, m_clrBtnFace, m_clrBtnFace);
    } else if (pressed) {
      dc.Draw3dRect(&rect, m_clrBtnShadow, m_clrBtnHilight);
      if (!hot) {
        CRect inner = rect;
        inner.DeflateRect(1, 1);
        dc.Draw3dRect(&inner, m_clrBtnFace, m_clrBtnFace);
        inner.DeflateRect(1, 1);
        // The halftone brush is a monochrome pattern that takes its two colours from the DC's text
        // and background colours, so these are set for the fill and restored before the button's
        // text is drawn.
        const COLORREF oldText = dc.SetTextColor(m_clrBtnHilight);
        const COLORREF oldBack = dc.SetBkColor(m_clrBtnFace);
        dc.FillRect(&inner, CDC::GetHalftoneBrush());
        dc.SetTextColor(oldText);
        dc.SetBkColor(oldBack);
      }
    }
    if (list)
      ImageList_Draw(list, button.iBitmap, dc, rect.left + xOffset + p, rect.top + m_nImageYOffset + p,
                     ILD_TRANSPARENT);
    const CString text = GetButtonText(i);
    if (!text.IsEmpty()) {
      CRect textRect(rect.left + 3 + p, rect.top + m_nImageYOffset + m_sizeImage.cy + 1 + p, rect.right - 3 + p,
                     rect.bottom - 3 + p);
      const int oldMode = dc.SetBkMode(TRANSPARENT);
      dc.DrawText(text, &textRect, DT_CENTER | DT_VCENTER | DT_NOCLIP);
      dc.SetBkMode(oldMode);
    }
    // Comes after image and text, because DrawDisabledButton reads back the pixels already on the
    // DC. For a pressed button the rectangle shrinks by one pixel, so the border is not taken for
    // part of the glyph.
    if (!enabled) {
      CRect disabled = rect;
      disabled.DeflateRect(p, p);
      DrawDisabledButton(dc, disabled);
    }
    if (item & CDRF_NOTIFYPOSTPAINT) CustomDraw(CDDS_ITEMPOSTPAINT, dc, rect, UINT(button.idCommand), 0);
  }
  dc.SelectObject(oldFont);
  if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(CDDS_POSTPAINT, dc, CRect(), 0, 0);
  if (own) ImageList_Destroy(list);
}

// Expects the button to be drawn already in its normal look. It collects the glyph from those
// pixels, clears the rectangle and draws the glyph again in two colours.
void CToolBarEx::DrawDisabledButton(CDC& dc, const CRect& rect) const {
  const int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  // The glyph: whatever is neither the face nor the highlight colour.
  std::vector<bool> glyph(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF c = dc.GetPixel(rect.left + x, rect.top + y);
      glyph[size_t(y) * size_t(w) + size_t(x)] = c != m_clrBtnFace && c != m_clrBtnHilight;
    }
  dc.FillSolidRect(&rect, m_clrBtnFace);
  // The highlight pass runs first, one pixel right and down, and the shadow pass then goes on top
  // at the original place. A glyph pixel at (5,5) gives a highlight at (6,6) and a shadow at
  // (5,5); if (6,6) is a glyph pixel too, its shadow covers the highlight.
  for (const auto& [dx, colour] : {std::pair{1, m_clrBtnHilight}, std::pair{0, m_clrBtnShadow}})
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (glyph[size_t(y) * size_t(w) + size_t(x)] && x + dx < w && y + dx < h)
          dc.SetPixel(rect.left + x + dx, rect.top + y + dx, colour);
}

void CToolBarEx::DrawSeparator(CDC& dc, CRect& rect) const {
  if (rect.Width() > kSeparatorMaxWidth) return;
  if (m_dwStyle & CBRS_ORIENT_HORZ) {
    // For a separator from 10 to 18 this gives 13, so the shadow line lies at 13 and the highlight
    // line at 14, around the middle.
    const int x = (rect.left + rect.right) / 2 - 1;
    dc.FillSolidRect(x, rect.top, 1, rect.Height(), m_clrBtnShadow);
    dc.FillSolidRect(x + 1, rect.top, 1, rect.Height(), m_clrBtnHilight);
  } else {
    // On a vertical bar the line pair is one button wide, ends at the item's left edge and lies
    // just below its bottom.
    const int left = rect.left - m_sizeButton.cx;
    dc.FillSolidRect(left, rect.bottom + 1, m_sizeButton.cx, 1, m_clrBtnShadow);
    dc.FillSolidRect(left, rect.bottom + 2, m_sizeButton.cx, 1, m_clrBtnHilight);
  }
}

void CToolBarEx::DrawGripper(CDC& dc) const {
  // Only a docked bar that may dock at some side gets a gripper.
  if (IsFloating() || !m_pDockContext || !(m_dwDockStyle & CBRS_ALIGN_ANY)) return;
  CRect window;
  GetWindowRect(&window);
  window.OffsetRect(-window.left, -window.top);
  window.DeflateRect(4, 4);
  // Two raised strips, 3 pixels thick, lie side by side. In a horizontal bar 26 pixels high they
  // start at x 4 and 7, and run from y 4 for 18 pixels.
  if (m_dwStyle & CBRS_ORIENT_HORZ) {
    for (int k = 0; k < 2; ++k)
      dc.Draw3dRect(window.left + 3 * k, window.top, 3, window.Height(), m_clrBtnHilight, m_clrBtnShadow);
  } else {
    for (int k = 0; k < 2; ++k)
      dc.Draw3dRect(window.left, window.top + 3 * k, window.Width(), 3, m_clrBtnHilight, m_clrBtnShadow);
  }
}

// Shrinks rect by the borders drawn, so the caller can fill what remains without painting over
// them.
void CToolBarEx::Draw3DBorders(CDC& dc, CRect& rect) {
  if (!m_bFlatBorders) {
    DrawBorders(&dc, rect);
    return;
  }
  const DWORD style = m_dwStyle;
  if (!(style & CBRS_BORDER_ANY)) return;
  const COLORREF leftTop = (style & CBRS_BORDER_3D) ? m_clrBtnHilight : m_clrBtnShadow;
  // A bar without a dock context gets an etched line along its top; a top border drawn afterwards
  // replaces the upper of its two rows.
  if (!m_pDockContext) {
    dc.FillSolidRect(rect.left, rect.top, rect.Width(), 1, m_clrBtnShadow);
    dc.FillSolidRect(rect.left, rect.top + 1, rect.Width(), 1, m_clrBtnHilight);
  }
  if (style & CBRS_BORDER_LEFT) dc.FillSolidRect(rect.left, rect.top, 1, rect.Height(), leftTop);
  if (style & CBRS_BORDER_TOP) dc.FillSolidRect(rect.left, rect.top, rect.Width(), 1, leftTop);
  if (style & CBRS_BORDER_RIGHT) dc.FillSolidRect(rect.right - 1, rect.top, 1, rect.Height(), m_clrBtnShadow);
  if (style & CBRS_BORDER_BOTTOM) dc.FillSolidRect(rect.left, rect.bottom - 1, rect.Width(), 1, m_clrBtnShadow);
  // The sides are taken off only after all four are drawn, so that each line spans the full
  // rectangle.
  if (style & CBRS_BORDER_LEFT) ++rect.left;
  if (style & CBRS_BORDER_TOP) ++rect.top;
  if (style & CBRS_BORDER_RIGHT) --rect.right;
  if (style & CBRS_BORDER_BOTTOM) --rect.bottom;
}

// ---- hot tracking

int CToolBarEx::ButtonAt(CPoint point, BOOL bSkipSeparators) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    CRect rect;
    GetItemRect(i, &rect);
    if (!rect.PtInRect(point)) continue;
    // The place of an embedded control still counts as a hit here, as IsSeparator is false for
    // wide separators.
    if (bSkipSeparators && IsSeparator(i)) continue;
    return i;
  }
  return -1;
}

void CToolBarEx::OnHover(CPoint point) {
  if (!m_bFlatLook) return;
  CWnd* top = GetTopLevelParent();
  // No hot tracking while the application is inactive or its top window is disabled, for example
  // behind a modal dialog.
  if (!top || ::GetActiveWindow() != top->m_hWnd || !top->IsWindowEnabled()) return;
  int hot = ButtonAt(point, TRUE);
  if (hot >= 0) {
    TBBUTTON button{};
    GetToolBarCtrl().GetButton(hot, &button);
    if (!(button.fsState & TBSTATE_ENABLED) || (button.fsStyle & TBSTYLE_SEP)) hot = -1;
  }
  if (hot != m_nHotButton) {
    // Both the old and the new button need a repaint, one to lose the raised edge and one to gain
    // it.
    InvalidateButton(m_nHotButton);
    InvalidateButton(hot);
    m_nHotButton = hot;
  }
  // Each move restarts the timer. It is needed because the bar gets no mouse move once the cursor
  // has left it; the WM_TIMER handler then clears the hot button.
  if (m_nHoverTimer) KillTimer(m_nHoverTimer);
  m_nHoverTimer = SetTimer(kHoverTimer, kHoverMilliseconds, nullptr);
}

// ---- embedded controls

CWnd* CToolBarEx::CreateControl(CRuntimeClass* pClass, const CRect& rect, UINT nID, DWORD dwStyle) {
  if (!pClass || !pClass->IsDerivedFrom(RUNTIME_CLASS(CWnd))) return nullptr;
  CObject* object = pClass->CreateObject();
  auto* control = dynamic_cast<CWnd*>(object);
  // Also covers a class that cannot be created dynamically: CreateObject then yields null, the
  // cast stays null, and deleting null does nothing.
  if (!control) {
    delete object;
    return nullptr;
  }
  if (!control->Create(nullptr, nullptr, dwStyle | WS_CHILD | WS_VISIBLE, rect, this, nID)) {
    delete control;
    return nullptr;
  }
  // A place of a new width shifts the buttons after it, so the other controls must move along with
  // the new one.
  RepositionControls();
  return control;
}

CWnd* CToolBarEx::CtrlInsert(CRuntimeClass* pClass, const CRect& rect, UINT nID, int nBefore, DWORD dwStyle) {
  const int count = GetCount();
  // The default of -1, like any position outside the bar, appends at the end.
  if (nBefore < 0 || nBefore > count) nBefore = count;
  TBBUTTON button{};
  // The separator's width reserves the room for the control, and the shared ID below ties the two
  // together.
  button.iBitmap = rect.Width();
  button.idCommand = int(nID);
  button.fsState = TBSTATE_ENABLED;
  button.fsStyle = TBSTYLE_SEP;
  button.iString = -1;
  if (!GetToolBarCtrl().InsertButton(nBefore, &button)) return nullptr;
  return CreateControl(pClass, rect, nID, dwStyle);
}

CWnd* CToolBarEx::CtrlReplace(CRuntimeClass* pClass, const CRect& rect, UINT nID, DWORD dwStyle) {
  const int index = CommandToIndex(nID);
  if (index < 0) return nullptr;
  // The button keeps its command but becomes a separator as wide as the control, which is then
  // created over it with the same ID.
  SetButtonInfo(index, nID, TBBS_SEPARATOR, rect.Width());
  return CreateControl(pClass, rect, nID, dwStyle);
}

CWnd* CToolBarEx::GetControl(int nIndexOrID, BOOL bByID) const {
  UINT id = UINT(nIndexOrID);
  // An index is first turned into the button's command, since child windows are found by their ID.
  if (!bByID) {
    TBBUTTON button{};
    if (!GetToolBarCtrl().GetButton(nIndexOrID, &button)) return nullptr;
    id = UINT(button.idCommand);
  }
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (UINT(::GetDlgCtrlID(child)) == id) return CWnd::FromHandle(child);
  return nullptr;
}

void CToolBarEx::RepositionControls() {
  if (!m_hWnd) return;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int index = CommandToIndex(UINT(::GetDlgCtrlID(child)));
    // Children whose ID matches no button stay where they are.
    if (index < 0) continue;
    CRect rect;
    GetItemRect(index, &rect);
    ::SetWindowPos(child, nullptr, rect.left, rect.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

// Sent as a message so that it passes through WindowProc, which destroys the embedded control
// before the button goes.
void CToolBarEx::DeleteButtonAndControl(int nIndex) { SendMessage(TB_DELETEBUTTON, WPARAM(nIndex)); }

// ---- image well

LRESULT CToolBarEx::AddBitmapToWell(WPARAM wParam, LPARAM lParam) {
  const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
  // The image well being replaced (CToolBar::SetBitmap), and the system's images, go to the control.
  if (!add || (!add->hInst && reinterpret_cast<HBITMAP>(add->nID) == m_hbmImageWell))
    return CToolBar::WindowProc(TB_ADDBITMAP, wParam, lParam);
  HBITMAP added =
      add->hInst ? ::LoadBitmap(add->hInst, MAKEINTRESOURCE(add->nID)) : reinterpret_cast<HBITMAP>(add->nID);
  BITMAP bmAdded{};
  if (!added || !::GetObject(added, sizeof bmAdded, &bmAdded)) return -1;
  BITMAP bmWell{};
  const bool hasWell = m_hbmImageWell && ::GetObject(m_hbmImageWell, sizeof bmWell, &bmWell);
  // Only whole images count. A well 85 pixels wide with 16 pixel images holds 5, so the new images
  // are copied in at x 80 and 5 is returned as the index of the first.
  const int before = (hasWell && m_sizeImage.cx > 0) ? int(bmWell.bmWidth / m_sizeImage.cx) : 0;
  const int wellWidth = before * m_sizeImage.cx;
  HDC screen = ::GetDC(nullptr);
  HBITMAP combined = ::CreateCompatibleBitmap(screen, wellWidth + bmAdded.bmWidth, m_sizeImage.cy);
  HDC to = ::CreateCompatibleDC(screen), from = ::CreateCompatibleDC(screen);
  HGDIOBJ oldTo = ::SelectObject(to, combined);
  if (hasWell) {
    HGDIOBJ oldFrom = ::SelectObject(from, m_hbmImageWell);
    ::BitBlt(to, 0, 0, wellWidth, m_sizeImage.cy, from, 0, 0, SRCCOPY);
    ::SelectObject(from, oldFrom);
  }
  HGDIOBJ oldFrom = ::SelectObject(from, added);
  ::BitBlt(to, wellWidth, 0, bmAdded.bmWidth, m_sizeImage.cy, from, 0, 0, SRCCOPY);
  ::SelectObject(from, oldFrom);
  ::SelectObject(to, oldTo);
  ::DeleteDC(to);
  ::DeleteDC(from);
  ::ReleaseDC(nullptr, screen);
  // The control takes the new images after the ones it holds.
  TBADDBITMAP forward{nullptr, reinterpret_cast<UINT_PTR>(added)};
  CToolBar::WindowProc(TB_ADDBITMAP, wParam, reinterpret_cast<LPARAM>(&forward));
  // Only a bitmap loaded here from a resource is deleted; a handle passed in stays with the
  // caller.
  if (add->hInst) ::DeleteObject(added);
  if (m_hbmImageWell) ::DeleteObject(m_hbmImageWell);
  m_hbmImageWell = combined;
  return before;
}

// ---- messages

CRect PrepareNonClientPaint(CWnd& wnd, CDC& dc) {
  CRect window;
  wnd.GetWindowRect(&window);
  CPoint origin(0, 0);
  wnd.ClientToScreen(&origin);
  CRect client;
  wnd.GetClientRect(&client);
  // Moves the client rectangle into window coordinates: a window at 100 with its client area at
  // 104 gives a shift of 4. It must precede the next step, which sets window.left and window.top
  // to zero.
  client.OffsetRect(origin.x - window.left, origin.y - window.top);
  window.OffsetRect(-window.left, -window.top);
  // Keeps the border and background fills from painting over the buttons.
  dc.ExcludeClipRect(&client);
  return window;
}

BOOL CToolBarEx::PreTranslateMessage(MSG* pMsg) {
  // Catches Escape before the message is dispatched, so it ends the drag even when another window
  // has the focus. The mouse capture shows that this bar runs the drag.
  if (m_bDragging && (pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP) && pMsg->wParam == VK_ESCAPE &&
      ::GetCapture() == m_hWnd) {
    EndDrag(FALSE);
    return TRUE;
  }
  return CToolBar::PreTranslateMessage(pMsg);
}

LRESULT CToolBarEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: m_hOwnerWnd = reinterpret_cast<LPCREATESTRUCT>(lParam)->hwndParent; break;
    case WM_PAINT:
      if (m_bFlatLook) {
        BOOL own = FALSE;
        HIMAGELIST list = PaintImageList(own);
        // The list is built here only to learn whether there is one. The handle is not used after
        // this, just compared with null, and FlatPaint gets its own.
        if (own) ImageList_Destroy(list);
        if (list) {
          FlatPaint();
          return 0;
        }
      }
      break;
    case WM_ERASEBKGND: {
      CRect client;
      GetClientRect(&client);
      ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNSHADOW));
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      if (m_bFlatLook) {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // The client area is moved, not made smaller: 4 pixels right on a horizontal bar, 6 down
        // on a vertical one, which leaves room for the gripper.
        if (m_dwStyle & CBRS_ORIENT_HORZ) ::OffsetRect(rect, 4, 0);
        else ::OffsetRect(rect, 0, 6);
      }
      return result;
    }
    case WM_NCPAINT: {
      CWindowDC dc(this);
      CRect window = PrepareNonClientPaint(*this, dc);
      // The order matters: the borders shrink the rectangle, the fill covers what remains, and the
      // gripper goes on top of the fill.
      Draw3DBorders(dc, window);
      dc.FillSolidRect(&window, m_clrBtnFace);
      DrawGripper(dc);
      return 0;
    }
    case WM_SYSCOLORCHANGE: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      // Colours set earlier through SetColors are replaced by the system's new ones.
      SetColors(::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW),
                ::GetSysColor(COLOR_3DLIGHT));
      return result;
    }
    case WM_WINDOWPOSCHANGING: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      if (!(reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_NOMOVE)) Invalidate(FALSE);
      return result;
    }
    case WM_TIMER:
      if (wParam == kHoverTimer) {
        CPoint cursor;
        ::GetCursorPos(&cursor);
        CRect window;
        GetWindowRect(&window);
        if (m_nHotButton >= 0 && !window.PtInRect(cursor)) {
          InvalidateButton(m_nHotButton);
          m_nHotButton = -1;
        }
        // With nothing hot the timer has no work left; the next OnHover starts it again.
        if (m_nHotButton < 0 && m_nHoverTimer) {
          KillTimer(m_nHoverTimer);
          m_nHoverTimer = 0;
        }
        return 0;
      }
      break;
    case WM_MOUSEMOVE: {
      const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (m_bDragging && ::GetCapture() == m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        DragMove(screen);
        return 0;
      }
      OnHover(point);
      break;
    }
    case WM_LBUTTONDOWN: {
      const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      CRect client;
      GetClientRect(&client);
      if (IsCustomizeMode() && client.PtInRect(point)) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // If no drag starts, the press goes on to the base class as an ordinary click.
        if (BeginDrag(screen)) return 0;
      }
      break;
    }
    case WM_LBUTTONUP:
      if (m_bDragging && ::GetCapture() == m_hWnd) {
        CPoint screen(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        ClientToScreen(&screen);
        // EndDrag takes no position, so the drop point is stored before the call.
        m_ptDrop = screen;
        EndDrag(TRUE);
        return 0;
      }
      break;
    case WM_LBUTTONDBLCLK: return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (m_bDragging && wParam == VK_ESCAPE && ::GetCapture() == m_hWnd) {
        EndDrag(FALSE);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // Another window taking the capture cancels the drag. Releasing the capture arrives here as
      // well, with a null handle, so code that ends a drag must clear m_bDragging first or it is
      // cancelled from here.
      if (m_bDragging && reinterpret_cast<HWND>(lParam) != m_hWnd) EndDrag(FALSE);
      break;
    case WM_PARENTNOTIFY:
      // A press on an embedded control goes to the control, and the bar only hears of it through
      // this message. It takes the focus, so that the control taking it back raises WM_KILLFOCUS,
      // where the drag begins.
      if (LOWORD(wParam) == WM_LBUTTONDOWN && IsCustomizeMode()) {
        m_bFocusDrag = TRUE;
        SetFocus();
      }
      break;
    case WM_KILLFOCUS:
      if (m_bFocusDrag) {
        // Cleared first, so a further focus change during BeginDrag does not start a second drag.
        m_bFocusDrag = FALSE;
        if (::GetCapture() != m_hWnd) {
          CPoint cursor;
          ::GetCursorPos(&cursor);
          BeginDrag(cursor);
        }
      }
      break;
    case TB_SETBUTTONSIZE:
    case TB_SETBITMAPSIZE: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      if (result) CalculateOffsets();
      return result;
    }
    case TB_ADDBITMAP: return AddBitmapToWell(wParam, lParam);
    case TB_DELETEBUTTON:
      // The control goes first, while the button still exists: GetControl finds it through the
      // button's command. The base class then deletes the button itself.
      if (IsControl(int(wParam))) {
        if (CWnd* control = GetControl(int(wParam))) {
          // Looked up before DestroyWindow, because the handle no longer leads to the object once
          // the window is gone.
          CWnd* permanent = CWnd::FromHandlePermanent(control->m_hWnd);
          control->DestroyWindow();
          if (m_pOwnedControls && permanent) {
            auto it = std::find(m_pOwnedControls->begin(), m_pOwnedControls->end(), permanent);
            // Only controls in the bar's own list are deleted; other objects stay with whoever
            // created them.
            if (it != m_pOwnedControls->end()) {
              m_pOwnedControls->erase(it);
              delete permanent;
            }
          }
        }
      }
      break;
    default: break;
  }
  return CToolBar::WindowProc(message, wParam, lParam);
}
