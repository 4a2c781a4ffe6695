// The status bar as a control bar over the status bar control.
#include "framework/StatusBar.h"
#include "framework/FrameWnd.h"

#include "controls/StatusBarControl.h"
#include "gdi/Gdi.h"

#include <algorithm>

namespace {

// UpdateParts adds this once to each pane's text width, so a pane with cxText 40 takes 46 pixels
// of the bar.
constexpr int kPaneMargin = 6;  // beside a pane's text

// Turns a command handler's Enable, SetCheck and SetText calls into pane changes. OnUpdateCmdUI
// must set m_pBar and m_nIndex before DoUpdate, because each override finds its pane through them.
class CStatusCmdUI : public CCmdUI {
 public:
  CStatusBar* m_pBar = nullptr;
  void Enable(BOOL bOn) override {
    CCmdUI::Enable(bOn);
    const UINT style = m_pBar->GetPaneStyle(int(m_nIndex));
    // A disabled pane is sent to the control with an empty text, while strText keeps the real one,
    // so enabling it again brings the text back.
    m_pBar->SetPaneStyle(int(m_nIndex), bOn ? (style & ~UINT(SBPS_DISABLED)) : (style | SBPS_DISABLED));
  }
  void SetCheck(int nCheck) override {
    CCmdUI::SetCheck(nCheck);
    const UINT style = m_pBar->GetPaneStyle(int(m_nIndex));
    // Checks 1 and 2 look the same here: either one pops the pane out, and only 0 clears it.
    m_pBar->SetPaneStyle(int(m_nIndex), nCheck ? (style | SBPS_POPOUT) : (style & ~UINT(SBPS_POPOUT)));
  }
  void SetText(LPCSTR lpszText) override {
    CCmdUI::SetText(lpszText);
    m_pBar->SetPaneText(int(m_nIndex), lpszText);
  }
};

}  // namespace

CStatusBar::CStatusBar() {
  m_cxLeftBorder = m_cxRightBorder = 0;
  m_cyTopBorder = 2;
  m_cyBottomBorder = 0;
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  DWORD barStyle = 0;
  const DWORD wndStyle = SplitStyle(dwStyle, barStyle);
  m_dwStyle = barStyle;
  const CRect rect;
  // The control starts with an empty rectangle. The CCS_ flags stop it from aligning and sizing
  // itself against the parent, which would work against the size reported by CalcFixedLayout.
  return CWnd::CreateEx(0, STATUSCLASSNAME, nullptr,
                        wndStyle | WS_CHILD | CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NODIVIDER | CCS_NORESIZE, rect,
                        pParentWnd, nID);
}

int CStatusBar::TextWidth(const CString& text) const {
  // Without a window there is no font to measure with and the width is 0. SetIndicators measures
  // only once, so it has to run after Create for its text panes to get their widths.
  if (text.IsEmpty() || !m_hWnd) return 0;
  HDC hdc = ::GetDC(m_hWnd);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  // A control that answers WM_GETFONT with null is drawing in a default font, so a stock font
  // stands in. The old font goes back before the DC is released.
  HGDIOBJ old = ::SelectObject(hdc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  ::GetTextExtentPoint32(hdc, text, text.GetLength(), &size);
  ::SelectObject(hdc, old);
  ::ReleaseDC(m_hWnd, hdc);
  return size.cx;
}

// Rebuilds all panes. An id whose string can't be loaded still gets its pane, with an empty text
// of width 0, so indexes keep matching lpIDArray even when the result is FALSE. A null array gives
// nIDCount panes of id 0.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  m_panes.clear();
  BOOL result = TRUE;
  for (int i = 0; i < nIDCount; ++i) {
    Pane pane;
    pane.nID = lpIDArray ? lpIDArray[i] : 0;
    if (pane.nID != ID_SEPARATOR) {
      if (!pane.strText.LoadString(pane.nID)) result = FALSE;
      pane.cxText = TextWidth(pane.strText);
    } else {
      // cxText stays 0 here, so a separator's width comes from the margin and, for the first
      // stretching pane, from the space left over.
      pane.nStyle = SBPS_NOBORDERS | SBPS_STRETCH;
    }
    m_panes.push_back(pane);
  }
  UpdateParts();
  return result;
}

// Returns the first match, which matters for ID_SEPARATOR because several panes may carry it.
int CStatusBar::CommandToIndex(UINT nIDFind) const {
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].nID == nIDFind) return int(i);
  return -1;
}

UINT CStatusBar::GetItemID(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[size_t(nIndex)].nID : 0;
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  *lpRect = RECT{};
  ::SendMessage(m_hWnd, SB_GETRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpRect));
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  const Pane& pane = m_panes[size_t(nIndex)];
  nID = pane.nID;
  nStyle = pane.nStyle;
  cxWidth = pane.cxText;
}

// cxWidth is the text width without kPaneMargin. UpdateParts then sends the new style along with
// the new edges.
void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  Pane& pane = m_panes[size_t(nIndex)];
  pane.nID = nID;
  pane.nStyle = nStyle;
  pane.cxText = cxWidth;
  UpdateParts();
}

UINT CStatusBar::GetPaneStyle(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[size_t(nIndex)].nStyle : 0;
}

void CStatusBar::SetPaneStyle(int nIndex, UINT nStyle) {
  // Command updates set styles over and over; leaving early on an equal style spares the control a
  // full resend of parts and texts.
  if (nIndex < 0 || nIndex >= GetCount() || m_panes[size_t(nIndex)].nStyle == nStyle) return;
  m_panes[size_t(nIndex)].nStyle = nStyle;
  UpdateParts();
}

CString CStatusBar::GetPaneText(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[size_t(nIndex)].strText : CString();
}

// Changes the text but not cxText, so a longer text doesn't widen its pane. FALSE means a bad
// index only; an unchanged text returns TRUE without a message. Before the window exists the text
// is just stored, and a later UpdateParts sends it.
BOOL CStatusBar::SetPaneText(int nIndex, LPCSTR lpszNewText, BOOL bUpdate) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  Pane& pane = m_panes[size_t(nIndex)];
  const CString text = lpszNewText ? lpszNewText : "";
  if (pane.strText == text) return TRUE;
  pane.strText = text;
  if (!m_hWnd) return TRUE;
  // SB_SETTEXT takes the pane index in the low byte and the drawing type in the bits above, so the
  // two can be joined with OR.
  const UINT type = (pane.nStyle & SBPS_NOBORDERS ? SBT_NOBORDERS : 0) | (pane.nStyle & SBPS_POPOUT ? SBT_POPOUT : 0);
  ::SendMessage(m_hWnd, SB_SETTEXT, WPARAM(nIndex) | type,
                reinterpret_cast<LPARAM>(pane.nStyle & SBPS_DISABLED ? "" : static_cast<LPCSTR>(pane.strText)));
  if (bUpdate) UpdateWindow();
  return TRUE;
}

// Example: a client width of 400 with a stretching separator and two panes of cxText 40 gives
// fixed = 6 + 46 + 46 = 98 and extra = 302, so the right edges are 308, 354 and 400.
void CStatusBar::UpdateParts() {
  if (!m_hWnd || m_panes.empty()) return;
  CRect client;
  GetClientRect(&client);
  int fixed = 0;
  for (const Pane& pane : m_panes) fixed += pane.cxText + kPaneMargin;
  // In a window too narrow for the panes, extra is 0 and they keep their widths, running past the
  // right edge.
  const int extra = std::max(0, int(client.Width()) - fixed);
  std::vector<int> rights;
  int x = 0;
  bool stretched = false;
  for (const Pane& pane : m_panes) {
    x += pane.cxText + kPaneMargin;
    // Only the first stretching pane gets the extra space; giving it to a second one too would
    // push the later panes out of the client area.
    if ((pane.nStyle & SBPS_STRETCH) && !stretched) {
      x += extra;
      stretched = true;
    }
    rights.push_back(x);
  }
  ::SendMessage(m_hWnd, SB_SETPARTS, WPARAM(rights.size()), reinterpret_cast<LPARAM>(rights.data()));
  // Style changes reach the control through these messages as well, which is why SetPaneStyle and
  // SetPaneInfo need no SB_SETTEXT of their own.
  for (size_t i = 0; i < m_panes.size(); ++i) {
    const Pane& pane = m_panes[i];
    const UINT type = (pane.nStyle & SBPS_NOBORDERS ? SBT_NOBORDERS : 0) | (pane.nStyle & SBPS_POPOUT ? SBT_POPOUT : 0);
    ::SendMessage(m_hWnd, SB_SETTEXT, WPARAM(i) | type,
                  reinterpret_cast<LPARAM>(pane.nStyle & SBPS_DISABLED ? "" : static_cast<LPCSTR>(pane.strText)));
  }
}

CSize CStatusBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  HDC hdc = ::GetDC(m_hWnd);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(hdc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC tm{};
  ::GetTextMetrics(hdc, &tm);
  ::SelectObject(hdc, old);
  ::ReleaseDC(m_hWnd, hdc);
  CRect inside(0, 0, 0, 0);
  CalcInsideRect(inside, TRUE);
  // Taking the borders off an empty rectangle turns it inside out, so top minus bottom is the
  // height they need.
  const int height = tm.tmHeight + 8 + (inside.top - inside.bottom);
  return CSize(bStretch || !bHorz ? 32767 : 0, height);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  CStatusCmdUI state;
  state.m_pBar = this;
  for (size_t i = 0; i < m_panes.size(); ++i) {
    // Separators have no command to ask about. The other panes share one state object, so id and
    // index are set afresh before each DoUpdate.
    if (m_panes[i].nID == ID_SEPARATOR) continue;
    state.m_nID = m_panes[i].nID;
    state.m_nIndex = UINT(i);
    state.DoUpdate(pTarget, bDisableIfNoHndler);
  }
}

void CStatusBar::OnSize(UINT nType, int cx, int cy) {
  Default();
  (void)nType;
  (void)cx;
  (void)cy;
  // Runs after Default so that the control has already handled its new size; the stretching pane's
  // share depends on the client width.
  UpdateParts();
}

LRESULT CStatusBar::OnSetText(WPARAM, LPARAM lParam) {
  // The window text is the first pane's text.
  const int index = CommandToIndex(ID_SEPARATOR);
  // The pane is looked up by id, so it need not be at index 0. Without a separator pane the text
  // only goes on to Default.
  if (index >= 0) SetPaneText(index, reinterpret_cast<LPCSTR>(lParam));
  return Default();
}

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
ON_WM_SIZE()
ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()
