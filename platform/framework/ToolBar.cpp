// Toolbars: buttons and images from toolbar templates, layout in rows or a
// column, and the idle-time update of the buttons.
#include "framework/ToolBar.h"
#include "framework/FrameWnd.h"
#include "framework/GdiObject.h"
#include "framework/Resources.h"

#include "gdi/Gdi.h"

#include <algorithm>

namespace {

// The state of one button while the frame is asked about its command.
class CToolCmdUI : public CCmdUI {
 public:
  // OnUpdateCmdUI sets this together with m_nIndex before DoUpdate; the overrides reach their
  // button through the two.
  CToolBar* m_pBar = nullptr;
  void Enable(BOOL bOn) override {
    CCmdUI::Enable(bOn);
    UINT style = m_pBar->GetButtonStyle(int(m_nIndex));
    const UINT old = style;
    if (bOn) style &= ~UINT(TBBS_DISABLED);
    else style = (style | TBBS_DISABLED) & ~UINT(TBBS_PRESSED);
    if (style != old) m_pBar->SetButtonStyle(int(m_nIndex), style);
  }
  void SetCheck(int nCheck) override {
    CCmdUI::SetCheck(nCheck);
    UINT style = m_pBar->GetButtonStyle(int(m_nIndex)) & ~UINT(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (nCheck == 1) style |= TBBS_CHECKED;
    else if (nCheck == 2) style |= TBBS_INDETERMINATE;
    // The comparison comes before TBBS_CHECKBOX is added. A plain button that is told "unchecked"
    // is therefore left alone, and becomes a check box only once its check state really changes.
    if (style != m_pBar->GetButtonStyle(int(m_nIndex))) m_pBar->SetButtonStyle(int(m_nIndex), style | TBBS_CHECKBOX);
  }
};

}  // namespace

int CToolBarCtrl::AddBitmap(int nNumButtons, CBitmap* pBitmap) {
  // With a null instance, TB_ADDBITMAP reads the second field as a bitmap handle instead of a
  // resource id.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(pBitmap ? pBitmap->m_hObject : nullptr)};
  return int(SendMessage(TB_ADDBITMAP, WPARAM(nNumButtons), reinterpret_cast<LPARAM>(&add)));
}

CToolBar::CToolBar() {
  m_cxLeftBorder = m_cxRightBorder = 4;
  m_cyTopBorder = m_cyBottomBorder = 2;
}

CToolBar::~CToolBar() {
  // Destroys the window only if this object is the one permanently bound to it. It happens in this
  // destructor because OnDestroy still uses m_wndToolTip, which must be alive at that point.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  // The bar owns its image well. It goes after the window, whose buttons show its images.
  if (m_hbmImageWell) ::DeleteObject(m_hbmImageWell);
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  // The rectangle carries the four border widths, not a position.
  return CreateEx(pParentWnd, 0, dwStyle, CRect(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect rcBorders, UINT nID) {
  SetBorders(rcBorders.left, rcBorders.top, rcBorders.right, rcBorders.bottom);
  DWORD barStyle = 0;
  const DWORD wndStyle = SplitStyle(dwStyle, barStyle);
  m_dwStyle = barStyle;
  const CRect rect;
  if (!CWnd::CreateEx(
          0, TOOLBARCLASSNAME, nullptr,
          wndStyle | WS_CHILD | dwCtrlStyle | CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NODIVIDER | CCS_NORESIZE, rect,
          pParentWnd, nID))
    return FALSE;
  // Before the window existed, SetSizes could only store the sizes; this call passes them to the
  // new control.
  SetSizes(m_sizeButton, m_sizeImage);
  return TRUE;
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
  // One wrapper object serves all callers. Its handle is refreshed on each call, so a reference
  // kept from before the window was created again holds the old handle until the next call.
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
  m_sizeButton = sizeButton;
  m_sizeImage = sizeImage;
  if (!m_hWnd) return;
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
  Invalidate();
}

// Fits the bar to a height by changing the bottom border only. With borders of 2 and 2 and a
// button height of 22, a height of 40 leaves 36 inside, 14 too many, so the bottom border becomes
// 16. A height of 20 is 6 short, and the border stops at 0.
void CToolBar::SetHeight(int cyHeight) {
  const int inside = cyHeight - m_cyTopBorder - m_cyBottomBorder;
  if (inside > m_sizeButton.cy) m_cyBottomBorder += inside - m_sizeButton.cy;
  else m_cyBottomBorder = std::max(0, m_cyBottomBorder - (m_sizeButton.cy - inside));
  Invalidate();
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
  const qor::framework::ToolBarResource* res = qor::framework::FindToolBarResource(nullptr, nIDResource);
  if (!res) return FALSE;
  // The template belongs to the module's table, which can be replaced by registering it again, so
  // the list is copied before messages are sent.
  const std::vector<UINT> items = res->items;
  // The sizes must be set before LoadBitmap, because SetBitmap divides the bitmap by the image
  // width. An image of 16 by 15 gets a button of 23 by 21.
  SetSizes(SIZE{res->width + 7, res->height + 6}, SIZE{res->width, res->height});
  if (!SetButtons(items.data(), int(items.size()))) return FALSE;
  // The bitmap carries the same id as the toolbar template. If it is missing, the result is FALSE
  // but the new buttons stay.
  return LoadBitmap(nIDResource);
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) {
  // The module is looked up first so that it can be remembered with the id as the source of the
  // image well.
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCE(nIDResource), RT_BITMAP);
  HBITMAP bitmap = ::LoadBitmap(module, MAKEINTRESOURCE(nIDResource));
  if (!bitmap) return FALSE;
  m_hInstImageWell = module;
  m_nRsrcImageWell = int(nIDResource);
  return SetBitmap(bitmap);
}

BOOL CToolBar::SetBitmap(HBITMAP hbmImageWell) {
  BITMAP bm{};
  if (!hbmImageWell || !::GetObject(hbmImageWell, sizeof bm, &bm)) return FALSE;
  // The bar takes over the new bitmap and deletes the one it held. Setting the same handle again
  // must not delete it, hence the comparison.
  if (m_hbmImageWell && m_hbmImageWell != hbmImageWell) ::DeleteObject(m_hbmImageWell);
  m_hbmImageWell = hbmImageWell;
  // A new image well replaces the images of the old one.
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(1, 1));
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(m_sizeImage.cx, m_sizeImage.cy));
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(hbmImageWell)};
  // A bitmap 160 pixels wide with 16-pixel images holds 10; a partial image at the end isn't
  // counted.
  const int count = m_sizeImage.cx > 0 ? int(bm.bmWidth / m_sizeImage.cx) : 0;
  // The answer is the index of the first new image, so 0 is a success and only a negative value a
  // failure.
  return SendMessage(TB_ADDBITMAP, WPARAM(count), reinterpret_cast<LPARAM>(&add)) >= 0;
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  // Images are numbered by button, not by position: for the ids A, separator, B the images are 0
  // and 1.
  int image = 0;
  for (int i = 0; i < nIDCount; ++i) {
    TBBUTTON button{};
    button.fsState = TBSTATE_ENABLED;
    button.iString = -1;
    const UINT id = lpIDArray ? lpIDArray[i] : 0;
    // A null array makes nIDCount plain buttons with command 0 and image 0, to be filled in by
    // SetButtonInfo. Without the check on lpIDArray, their id 0 could be taken for a separator.
    if (lpIDArray && id == ID_SEPARATOR) {
      button.fsStyle = TBSTYLE_SEP;
    } else {
      button.idCommand = int(id);
      button.iBitmap = lpIDArray ? image++ : 0;
      button.fsStyle = TBSTYLE_BUTTON;
    }
    // On failure the buttons inserted so far remain in the bar.
    if (!SendMessage(TB_INSERTBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button))) return FALSE;
  }
  return TRUE;
}

BOOL CToolBar::GetButton(int nIndex, TBBUTTON* pButton) const {
  if (!SendMessage(TB_GETBUTTON, WPARAM(nIndex), reinterpret_cast<LPARAM>(pButton))) return FALSE;
  // Only the enabled bit is flipped, and SetButton flips it back. Code that sends TB_GETBUTTON
  // itself, such as WrapButtons and CalcLayout, sees the control's own meaning, so the two kinds
  // of state must not be mixed.
  pButton->fsState ^= TBSTATE_ENABLED;  // the framework's styles speak of disabled buttons
  return TRUE;
}

// Expects the state as GetButton returns it, with the enabled bit inverted. The text isn't in the
// mask and so stays as it is.
BOOL CToolBar::SetButton(int nIndex, const TBBUTTON& button) {
  TBBUTTONINFO info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_IMAGE | TBIF_STATE | TBIF_STYLE;
  info.idCommand = button.idCommand;
  info.iImage = button.iBitmap;
  info.fsState = BYTE(button.fsState ^ TBSTATE_ENABLED);
  info.fsStyle = button.fsStyle;
  // A separator keeps its width in iBitmap, so the value is sent as the item's width too.
  if (button.fsStyle & TBSTYLE_SEP) {
    info.dwMask |= TBIF_SIZE;
    info.cx = WORD(button.iBitmap);
  }
  return BOOL(SendMessage(TB_SETBUTTONINFO, WPARAM(nIndex), reinterpret_cast<LPARAM>(&info)));
}

int CToolBar::CommandToIndex(UINT nIDFind) const { return int(SendMessage(TB_COMMANDTOINDEX, nIDFind)); }

UINT CToolBar::GetItemID(int nIndex) const {
  TBBUTTON button{};
  return GetButton(nIndex, &button) ? UINT(button.idCommand) : 0;
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  *lpRect = RECT{};
  SendMessage(TB_GETITEMRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpRect));
}

// Packs the button style into the low word and the inverted state into the high word. An enabled
// plain button therefore reads as 0, the same answer as for a bad index.
UINT CToolBar::GetButtonStyle(int nIndex) const {
  TBBUTTON button{};
  return GetButton(nIndex, &button) ? UINT(MAKELONG(button.fsStyle, button.fsState)) : 0;
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
  TBBUTTON button{};
  if (!GetButton(nIndex, &button)) return;
  const BYTE style = BYTE(LOWORD(nStyle)), state = BYTE(HIWORD(nStyle));
  // Idle updates come through here often; an unchanged style sends nothing and causes no repaint.
  if (button.fsStyle == style && button.fsState == state) return;
  // Only becoming or ceasing to be a separator, hiding and wrapping move other buttons. A check or
  // a press changes nothing but the button's own look, so it asks for no layout.
  const bool relayout =
      (button.fsStyle ^ style) & TBSTYLE_SEP || ((button.fsState ^ state) & (TBSTATE_HIDDEN | TBSTATE_WRAP));
  button.fsStyle = style;
  button.fsState = state;
  SetButton(nIndex, button);
  if (relayout) {
    if (CFrameWnd* frame = GetDockingFrame()) frame->DelayRecalcLayout();
  }
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
  TBBUTTON button{};
  if (!GetButton(nIndex, &button)) return;
  nID = UINT(button.idCommand);
  nStyle = MAKELONG(button.fsStyle, button.fsState);
  iImage = button.iBitmap;
}

// Unlike SetButtonStyle, this writes even unchanged values and never asks the frame for a layout,
// so a caller that hides a button or changes a separator has to do that. For a separator, iImage
// is the width in pixels.
void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
  TBBUTTON button{};
  if (!GetButton(nIndex, &button)) return;
  button.idCommand = int(nID);
  button.iBitmap = iImage;
  button.fsStyle = BYTE(LOWORD(nStyle));
  button.fsState = BYTE(HIWORD(nStyle));
  SetButton(nIndex, button);
}

BOOL CToolBar::SetButtonText(int nIndex, LPCSTR lpszText) {
  TBBUTTONINFO info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = const_cast<LPSTR>(lpszText ? lpszText : "");
  return BOOL(SendMessage(TB_SETBUTTONINFO, WPARAM(nIndex), reinterpret_cast<LPARAM>(&info)));
}

CString CToolBar::GetButtonText(int nIndex) const {
  // The zeroed buffer gives an empty string when the index is bad. Longer texts don't fit whole:
  // there is room for 255 characters and the ending zero.
  char text[256] = {};
  TBBUTTONINFO info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = text;
  info.cchText = int(sizeof text);
  SendMessage(TB_GETBUTTONINFO, WPARAM(nIndex), reinterpret_cast<LPARAM>(&info));
  return CString(text);
}

int CToolBar::HitTestItem(CPoint point) const {
  POINT pt = point;
  const int index = int(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(&pt)));
  // TB_HITTEST answers with various negative values for separators and for points outside the
  // buttons; callers get -1 for all of them.
  return index >= 0 ? index : -1;
}

UINT CToolBar::GetItemCommand(int nIndex) const { return GetItemID(nIndex); }

// Sets the row breaks and returns the resulting size without borders. A width of 0 makes a column,
// a negative one a single row, and a positive one wraps. It changes the real buttons, so a caller
// that only measures must put the states back, as CalcLayout does.
CSize CToolBar::WrapButtons(int nWidth) {
  const int count = int(SendMessage(TB_BUTTONCOUNT));
  int x = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button));
    // Breaks from an earlier layout are dropped first. Hidden buttons lose theirs as well and add
    // no width.
    BYTE state = BYTE(button.fsState & ~TBSTATE_WRAP);
    if (!(button.fsState & TBSTATE_HIDDEN)) {
      const bool sep = (button.fsStyle & TBSTYLE_SEP) != 0;
      // A separator without a width of its own counts as 8 pixels.
      const int cx = sep ? (button.iBitmap > 0 ? button.iBitmap : 8) : m_sizeButton.cx;
      if (nWidth == 0) {
        state |= TBSTATE_WRAP;  // a column: every button ends its row
      } else if (nWidth > 0) {
        // The button that would overflow the row wraps the one before it.
        if (x > 0 && x + cx > nWidth && i > 0 && !sep) {
          // With 23-pixel buttons and a width of 70, three buttons reach 69 and the fourth would
          // reach 92, so the third gets the break. That button has already had its own pass, so
          // nothing later in the loop clears the flag again.
          TBBUTTON prev{};
          SendMessage(TB_GETBUTTON, WPARAM(i - 1), reinterpret_cast<LPARAM>(&prev));
          TBBUTTONINFO info{sizeof(TBBUTTONINFO),
                            TBIF_BYINDEX | TBIF_STATE,
                            0,
                            0,
                            BYTE(prev.fsState | TBSTATE_WRAP),
                            0,
                            0,
                            0,
                            nullptr,
                            0};
          SendMessage(TB_SETBUTTONINFO, WPARAM(i - 1), reinterpret_cast<LPARAM>(&info));
          x = 0;
        }
        x += cx;
      }
    }
    if (state != button.fsState) {
      TBBUTTONINFO info{sizeof(TBBUTTONINFO), TBIF_BYINDEX | TBIF_STATE, 0, 0, state, 0, 0, 0, nullptr, 0};
      SendMessage(TB_SETBUTTONINFO, WPARAM(i), reinterpret_cast<LPARAM>(&info));
    }
  }
  SIZE size{0, 0};
  // Asked only after all breaks are set, because the size depends on them.
  SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
  return CSize(size.cx, size.cy);
}

CSize CToolBar::CalcLayout(DWORD dwMode, int nLength) {
  const int count = int(SendMessage(TB_BUTTONCOUNT));
  // WrapButtons measures by changing the buttons, so their states are kept here for a layout that
  // is only being tried.
  std::vector<BYTE> saved(size_t(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button));
    saved[size_t(i)] = button.fsState;
  }
  CRect inside(0, 0, 0, 0);
  const BOOL horz = (dwMode & (LM_HORZ | LM_HORZDOCK)) != 0;
  CalcInsideRect(inside, horz);
  // Borders taken off an empty rectangle leave it inside out, so these differences are the width
  // and height the borders need.
  const int extraX = inside.left - inside.right, extraY = inside.top - inside.bottom;
  CSize size;
  const BOOL floating = !(dwMode & (LM_HORZDOCK | LM_VERTDOCK));
  if (dwMode & LM_HORZDOCK) {
    size = WrapButtons(-1);
  } else if (dwMode & LM_VERTDOCK) {
    size = WrapButtons(0);
  } else {
    int width = (dwMode & LM_MRUWIDTH) ? m_nMRUWidth : nLength;
    if (dwMode & LM_LENGTHY) width = std::max(m_sizeButton.cx, nLength > 0 ? 32767 / std::max(1, nLength) : 0);
    // A width of 0 must become -1, because WrapButtons would read 0 as a column. Other widths
    // include the borders: 200 with 8 pixels of borders leaves 192 for buttons.
    if (width <= 0 || width >= 32767) width = -1;
    else width -= extraX;
    size = WrapButtons(width);
  }
  size.cx += extraX;
  size.cy += extraY;
  // An empty bar still takes the room of one button, so it doesn't shrink to its borders.
  if (count == 0) size = CSize(extraX + m_sizeButton.cx, extraY + m_sizeButton.cy);
  // The remembered width includes the borders, which matches the subtraction made when LM_MRUWIDTH
  // asks for it again. Docked layouts leave it alone.
  if ((dwMode & LM_COMMIT) && floating) m_nMRUWidth = size.cx;
  // Docked layouts keep their row breaks even without LM_COMMIT; only an uncommitted floating
  // layout is undone.
  const bool commit = (dwMode & LM_COMMIT) || (dwMode & (LM_HORZDOCK | LM_VERTDOCK));
  if (!commit) {
    for (int i = 0; i < count; ++i) {
      TBBUTTONINFO info{sizeof(TBBUTTONINFO), TBIF_BYINDEX | TBIF_STATE, 0, 0, saved[size_t(i)], 0, 0, 0, nullptr, 0};
      SendMessage(TB_SETBUTTONINFO, WPARAM(i), reinterpret_cast<LPARAM>(&info));
    }
  }
  return size;
}

CSize CToolBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size = CalcLayout(bHorz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK);
  if (bStretch) {
    if (bHorz) size.cx = 32767;
    else size.cy = 32767;
  }
  return size;
}

CSize CToolBar::CalcDynamicLayout(int nLength, DWORD dwMode) {
  // A plain docked query goes to CalcFixedLayout because only that one honours LM_STRETCH;
  // CalcLayout ignores the flag.
  if (nLength == -1 && !(dwMode & LM_MRUWIDTH) && !(dwMode & LM_COMMIT) && (dwMode & (LM_HORZDOCK | LM_VERTDOCK)))
    return CalcFixedLayout((dwMode & LM_STRETCH) != 0, (dwMode & LM_HORZDOCK) != 0);
  return CalcLayout(dwMode, nLength);
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  CToolCmdUI state;
  state.m_pBar = this;
  state.m_pOther = this;
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    // Separators have no command to update, and a button that can't be read is passed over.
    if (!GetButton(i, &button) || (button.fsStyle & TBSTYLE_SEP)) continue;
    state.m_nID = UINT(button.idCommand);
    state.m_nIndex = UINT(i);
    state.DoUpdate(pTarget, bDisableIfNoHndler);
  }
}

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BOOL CToolBar::WantsToolTips() const { return (m_dwStyle & CBRS_TOOLTIPS) || (GetStyle() & TBSTYLE_TOOLTIPS); }

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tooltip only listens in: the message goes on to the base class either way.
  if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE) {
    if (m_hWnd && WantsToolTips()) RelayToolTip(message, wParam, lParam);
  }
  return CControlBar::WindowProc(message, wParam, lParam);
}

void CToolBar::RelayToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tooltip window is made on the first mouse message that needs it. If that fails, the next
  // message tries again.
  if (!m_wndToolTip.m_hWnd) {
    if (!m_wndToolTip.Create(this)) return;
    SendMessage(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(m_wndToolTip.m_hWnd));
  }
  if (message == WM_MOUSELEAVE) {
    m_wndToolTip.Pop();
    // At most one tool is registered at a time, and m_nToolTipCommand names it. It has to return
    // to 0 here so that coming back to the same button adds the tool again.
    if (m_nToolTipCommand) m_wndToolTip.DelTool(this, m_nToolTipCommand);
    m_nToolTipCommand = 0;
    return;
  }
  if (message == WM_MOUSEMOVE) {
    // The tool follows the button under the mouse; separators have no tip.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const int index = HitTestItem(point);
    const UINT command = index >= 0 ? GetItemCommand(index) : 0;
    // Moves within one button change nothing. Command 0 also means "no tool", so a button with
    // command 0 gets no tip.
    if (command != m_nToolTipCommand) {
      if (m_nToolTipCommand) m_wndToolTip.DelTool(this, m_nToolTipCommand);
      m_nToolTipCommand = command;
      if (command) {
        CRect rect;
        GetItemRect(index, &rect);
        // The text is asked for through a callback when the tip is about to show, so it isn't
        // stored here.
        m_wndToolTip.AddTool(this, LPSTR_TEXTCALLBACK, &rect, command);
        // A leave request is used up once WM_MOUSELEAVE arrives, so it is made again with each new
        // tool. Without it the tip would not be taken down when the mouse leaves the bar.
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&tme);
      }
    }
  }
  // The tooltip wants a whole MSG, which a window procedure doesn't receive, so one is put
  // together here. It is relayed after the tool has changed, so the tip judges the move by the new
  // button.
  MSG msg{m_hWnd, message, wParam, lParam, ::GetMessageTime(), {}};
  ::GetCursorPos(&msg.pt);
  m_wndToolTip.RelayEvent(&msg);
}

void CToolBar::OnDestroy() {
  // The tooltip goes before the base class handles the destruction. Clearing the command lets a
  // window created later start without a tool.
  if (m_wndToolTip.m_hWnd) m_wndToolTip.DestroyWindow();
  m_nToolTipCommand = 0;
  CControlBar::OnDestroy();
}

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
END_MESSAGE_MAP()
