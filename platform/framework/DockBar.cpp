// Dock bars: rows of docked control bars along a side of the frame, or the
// single row inside a floating mini frame.
#include "framework/DockBar.h"
#include "framework/DockContext.h"
#include "framework/FrameWnd.h"

#include <algorithm>

namespace {

using Rows = std::vector<std::vector<CControlBar*>>;

// A null entry ends a row, so A, B, null, C, null becomes the rows {A, B} and {C}. Starting with
// one empty row keeps back() valid, and a repeated null opens no further row.
Rows ToRows(const std::vector<CControlBar*>& bars) {
  Rows rows(1);
  for (CControlBar* bar : bars) {
    if (bar) rows.back().push_back(bar);
    else if (!rows.back().empty()) rows.emplace_back();
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// Writes a null after every row, the last one included. Passing a list through ToRows and back
// therefore tidies it: A, null, null, B comes out as A, null, B, null.
std::vector<CControlBar*> FromRows(const Rows& rows) {
  std::vector<CControlBar*> bars;
  for (const auto& row : rows) {
    if (row.empty()) continue;
    bars.insert(bars.end(), row.begin(), row.end());
    bars.push_back(nullptr);
  }
  return bars;
}

}  // namespace

CDockBar::CDockBar(BOOL bFloating) : m_bFloating(bFloating) {
  m_cxLeftBorder = m_cxRightBorder = m_cyTopBorder = m_cyBottomBorder = 0;
}

BOOL CDockBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  DWORD barStyle = 0;
  const DWORD wndStyle = SplitStyle(dwStyle, barStyle);
  m_dwStyle = barStyle;
  if (m_bFloating) m_dwStyle |= CBRS_FLOATING;
  const CRect rect;
  return CWnd::CreateEx(
      0, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), nullptr,
      wndStyle | WS_CHILD, rect, pParentWnd, nID);
}

int CDockBar::GetDockedCount() const {
  return int(std::count_if(m_arrBars.begin(), m_arrBars.end(), [](CControlBar* b) { return b != nullptr; }));
}

int CDockBar::GetDockedVisibleCount() const {
  return int(std::count_if(m_arrBars.begin(), m_arrBars.end(),
                           [](CControlBar* b) { return b && b->m_hWnd && (b->GetStyle() & WS_VISIBLE); }));
}

// Picks the row by the middle of rect across the bar, and the place in it by the leading edge of
// rect. With rows at 0-26 and 26-52, a rect from 30 to 50 has its middle at 40 and joins the
// second row. The rect is in this window's client coordinates, and pBar must not be in m_arrBars
// already or it would be listed twice. The result is a row index, not an index into m_arrBars.
size_t CDockBar::Insert(CControlBar* pBar, const CRect& rect) {
  const BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) || m_bFloating;
  const int mid = horz ? (rect.top + rect.bottom) / 2 : (rect.left + rect.right) / 2;
  const int along = horz ? rect.left : rect.top;
  Rows rows = ToRows(m_arrBars);
  size_t rowIndex = rows.size();
  bool newRow = true;
  for (size_t r = 0; r < rows.size(); ++r) {
    int first = 32767, last = -32767;
    for (CControlBar* bar : rows[r]) {
      CRect br;
      bar->GetWindowRect(&br);
      ScreenToClient(&br);
      first = std::min<int>(first, horz ? br.top : br.left);
      last = std::max<int>(last, horz ? br.bottom : br.right);
    }
    // The middle lies before this row but past the previous ones, so the bar gets a row of its own
    // here. If no row stops the loop, rowIndex still equals rows.size() and the new row goes last.
    if (mid < first) {
      rowIndex = r;
      break;
    }
    if (mid < last) {
      rowIndex = r;
      newRow = false;
      break;
    }
  }
  if (newRow) {
    rows.insert(rows.begin() + long(rowIndex), std::vector<CControlBar*>{pBar});
  } else {
    auto& row = rows[rowIndex];
    // The bar goes before the first one that starts further along; one starting at the same place
    // stays ahead of it. When none does, at is the end and the bar is appended.
    auto at = std::find_if(row.begin(), row.end(), [&](CControlBar* bar) {
      CRect br;
      bar->GetWindowRect(&br);
      ScreenToClient(&br);
      return along < (horz ? br.left : br.top);
    });
    row.insert(at, pBar);
  }
  m_arrBars = FromRows(rows);
  return rowIndex;
}

// Moves a bar here from another dock bar, or within this one when lpRect is given. lpRect is in
// screen coordinates and sets only the position, since the size comes from CalcFixedLayout.
// Without it the bar gets a new last row.
void CDockBar::DockControlBar(CControlBar* pBar, LPCRECT lpRect) {
  if (!pBar || !pBar->m_hWnd) return;
  CDockBar* old = pBar->m_pDockBar;
  CRect rect;
  if (lpRect) rect = *lpRect;
  else pBar->GetWindowRect(&rect);
  if (old == this && !lpRect) return;
  // Remember where the bar was docked or floating before it moves.
  if (CDockContext* context = pBar->m_pDockContext; context && old && old != this) {
    // Only a change between docked and floating is remembered; a move from one side of the frame
    // to another leaves the context alone. The docked position is kept relative to the old dock
    // bar, the floating one as the mini frame's screen corner.
    if (!old->m_bFloating && m_bFloating) {
      context->m_uMRUDockID = UINT(old->GetDlgCtrlID());
      pBar->GetWindowRect(&context->m_rectMRUDockPos);
      old->ScreenToClient(&context->m_rectMRUDockPos);
    } else if (old->m_bFloating && !m_bFloating) {
      CRect frame;
      if (CWnd* mini = old->GetParent()) mini->GetWindowRect(&frame);
      context->m_ptMRUFloatPos = frame.TopLeft();
      context->m_dwMRUFloatStyle = CBRS_ALIGN_TOP | (pBar->m_dwDockStyle & CBRS_FLOAT_MULTI);
    }
  }
  ScreenToClient(&rect);
  // The bar changes parent first: the old dock bar may take its mini frame away when it empties.
  if (old == this) m_arrBars.erase(std::find(m_arrBars.begin(), m_arrBars.end(), pBar));
  pBar->SetParent(this);
  if (old && old != this) old->RemoveControlBar(pBar);
  pBar->m_pDockBar = this;
  const DWORD alignment = m_bFloating ? CBRS_ALIGN_TOP : (m_dwStyle & CBRS_ALIGN_ANY);
  pBar->SetBarStyle((pBar->m_dwStyle & ~DWORD(CBRS_ALIGN_ANY | CBRS_FLOATING)) | alignment |
                    (m_bFloating ? CBRS_FLOATING : 0));
  if (lpRect) {
    // The position has to be set as well as the list entry, because CalcFixedLayout reads each
    // bar's current place as the one it wants.
    pBar->SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Insert(pBar, rect);
  } else {
    // Tidying first makes sure the list is empty or ends with a null, so the bar pushed next
    // starts its own row.
    m_arrBars = FromRows(ToRows(m_arrBars));
    m_arrBars.push_back(pBar);
    m_arrBars.push_back(nullptr);
    // A new last row: the bar starts at the row's beginning.
    pBar->SetWindowPos(nullptr, 0, 32767, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Taking out the last bar of a row drops the row too. The bar's pointer is cleared only while it
// still names this dock bar.
BOOL CDockBar::RemoveControlBar(CControlBar* pBar) {
  auto it = std::find(m_arrBars.begin(), m_arrBars.end(), pBar);
  if (it == m_arrBars.end()) return FALSE;
  m_arrBars.erase(it);
  m_arrBars = FromRows(ToRows(m_arrBars));
  if (pBar->m_pDockBar == this) pBar->m_pDockBar = nullptr;
  // An empty mini frame goes away once the current message is done.
  if (m_bFloating && GetDockedCount() == 0 && m_hWnd) {
    if (CWnd* frame = GetParent()) {
      frame->ShowWindow(SW_HIDE);
      frame->PostMessage(WM_CLOSE);
    }
  }
  return TRUE;
}

// Moves the bars as well as measuring them. Each row is laid out from its first bar on, its depth
// being that of its thickest visible bar, and the rows are stacked by adding those depths.
CSize CDockBar::CalcFixedLayout(BOOL bStretch, BOOL) {
  const BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) || m_bFloating;
  CRect inside(0, 0, 0, 0);
  CalcInsideRect(inside, horz);
  // The rectangle starts empty, so the borders taken off it turn it inside out and left minus
  // right is their sum: 2 on each side leaves 2 to -2, which gives 4.
  const int extraAlong = horz ? inside.left - inside.right : inside.top - inside.bottom;
  const int extraAcross = horz ? inside.top - inside.bottom : inside.left - inside.right;
  CRect client;
  GetClientRect(&client);
  int avail = m_bFloating ? 32767 : (horz ? client.Width() : client.Height());
  if (CWnd* parent = GetParent(); parent && !m_bFloating) {
    CRect pc;
    parent->GetClientRect(&pc);
    // The parent may already be larger than this bar's present size, so the greater length counts.
    avail = std::max(avail, int(horz ? pc.Width() : pc.Height()) - extraAlong);
  }
  int across = 0, longest = 0;
  for (const auto& row : ToRows(m_arrBars)) {
    int pos = 0, thickness = 0;
    for (CControlBar* bar : row) {
      // A hidden bar keeps its entry in the list but takes no space, so it comes back in the same
      // row when shown.
      if (!bar->m_hWnd || !(bar->GetStyle() & WS_VISIBLE)) continue;
      DWORD mode = horz ? (LM_HORZ | LM_HORZDOCK) : LM_VERTDOCK;
      if (m_bFloating)
        mode = (bar->m_dwStyle & CBRS_SIZE_DYNAMIC) ? (LM_HORZ | LM_MRUWIDTH | LM_COMMIT) : LM_HORZ | LM_HORZDOCK;
      const CSize size = bar->CalcDynamicLayout(-1, mode);
      CRect cur;
      bar->GetWindowRect(&cur);
      ScreenToClient(&cur);
      const int length = horz ? size.cx : size.cy;
      // A bar keeps its current place unless the one before it reaches further. If it would run
      // past the end it is pulled back, but never over its neighbour: with avail 400, a bar of
      // length 100 at 350 moves to 300, or to 320 if the previous bar ends there.
      int at = std::max(pos, int(horz ? cur.left : cur.top));
      if (at + length > avail) at = std::max(pos, avail - length);
      const CRect place =
          horz ? CRect(at, across, at + size.cx, across + size.cy) : CRect(across, at, across + size.cx, at + size.cy);
      if (place != cur)
        bar->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
      pos = at + length;
      thickness = std::max(thickness, int(horz ? size.cy : size.cx));
    }
    across += thickness;
    longest = std::max(longest, pos);
  }
  // An empty dock bar takes no depth but still spans its side, so that drags can reach it.
  if (across == 0)
    return horz ? CSize(bStretch && !m_bFloating ? 32767 : 0, 0) : CSize(0, bStretch && !m_bFloating ? 32767 : 0);
  // longest is the furthest end of a row, so gaps between bars count towards the length.
  const int length = (bStretch && !m_bFloating) ? 32767 : longest + extraAlong;
  return horz ? CSize(length, across + extraAcross) : CSize(across + extraAcross, length);
}

LRESULT CDockBar::OnSizeParent(WPARAM wParam, LPARAM lParam) { return CControlBar::OnSizeParent(wParam, lParam); }

void CDockBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

IMPLEMENT_DYNAMIC(CDockBar, CControlBar)

BEGIN_MESSAGE_MAP(CDockBar, CControlBar)
END_MESSAGE_MAP()
