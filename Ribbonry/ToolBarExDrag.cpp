// CToolBarEx: dragging buttons within a bar, onto another bar or off every bar.
#include "ToolBarEx.h"

#include "framework/FrameWnd.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>
#include <array>

// Carries one button drag from press to release. BeginDrag asks the owner whether the button may
// go, takes the capture and fills the static drag state; DragMove keeps the drop bar, the drop
// point, the cursor and the marker up to date; EndDrag reads that state and hands over to
// DropWithin, DropOnto or a plain removal. Because the state is static, the bars share a single
// drag at a time. A drop index of -1 stands for the end of the bar.
int CToolBarEx::m_nDragButton = -1;
BOOL CToolBarEx::m_bDragging = FALSE;
BOOL CToolBarEx::m_bDragCursor = FALSE;
HCURSOR CToolBarEx::m_hDragCursor = nullptr;
HCURSOR CToolBarEx::m_hNoDragCursor = nullptr;
HCURSOR CToolBarEx::m_hOrigCursor = nullptr;
CToolBarEx* CToolBarEx::m_pDropBar = nullptr;
CPoint CToolBarEx::m_ptDrop;
BOOL CToolBarEx::m_CustomizeMode = FALSE;

namespace {

constexpr UINT kQuitCommand = 57665;  // ID_APP_EXIT
constexpr char kRefuseCaption[] = "Unable to Remove Button";
constexpr char kEssentialText[] =
    "The Preferences and Quit buttons are considered essential and\nthus may not be removed from the tool bar.";
constexpr char kLastButtonText[] = "A tool bar must keep at least one button.";

// The drop marker: the bar it was last drawn on, its rectangle and the pixels it covers.
struct Marker {
  // Kept as a handle, so SetMarker can ask IsWindow whether the bar still exists before it paints
  // there.
  HWND bar = nullptr;
  CRect rect;
  // Null while no marker is on the screen.
  HBITMAP saved = nullptr;
};
Marker& TheMarker() {
  static Marker marker;
  return marker;
}

// Two 32 x 32 cursors: an arrow with a small button (drop allowed) and an
// arrow with a crossed circle (drop refused).
HCURSOR MakeCursor(bool allowed) {
  std::array<BYTE, 128> andPlane, xorPlane{};
  // AND 1 with XOR 0 leaves the screen as it is, so the cursor starts transparent; set() clears
  // the AND bit and picks white or black through the XOR bit. A row takes 4 bytes: (12, 16) is
  // byte 16 * 4 + 1 = 65, bit 0x80 >> 4 = 0x08.
  andPlane.fill(0xFF);
  auto set = [&](int x, int y, bool white) {
    const size_t at = size_t(y) * 4 + size_t(x / 8);
    const BYTE bit = BYTE(0x80 >> (x % 8));
    andPlane[at] &= BYTE(~bit);
    if (white) xorPlane[at] |= bit;
    else xorPlane[at] &= BYTE(~bit);
  };
  // The arrow, its tip at the hot spot (4, 2).
  for (int row = 0; row < 12; ++row)
    for (int col = 0; col <= row / 1 && col < 8; ++col) set(4 + col, 2 + row, col > 0 && col < row && row < 11);
  if (allowed) {
    for (int y = 16; y < 26; ++y)
      for (int x = 12; x < 26; ++x) set(x, y, !(y == 16 || y == 25 || x == 12 || x == 25));
  } else {
    // A black ring between radius 6 and 8 around (20, 22), crossed by a diagonal from upper left
    // to lower right.
    for (int y = 14; y < 30; ++y)
      for (int x = 12; x < 28; ++x) {
        const int dx = x - 20, dy = y - 22, r2 = dx * dx + dy * dy;
        if ((r2 <= 64 && r2 >= 36) || (std::abs(dx - dy) <= 1 && r2 < 36)) set(x, y, false);
      }
  }
  return ::CreateCursor(nullptr, 4, 2, 32, 32, andPlane.data(), xorPlane.data());
}

}  // namespace

void CToolBarEx::CreateDragCursors() {
  // Frees an earlier pair, so repeated calls do not leak cursors.
  DestroyDragCursors();
  m_hDragCursor = MakeCursor(true);
  m_hNoDragCursor = MakeCursor(false);
}

void CToolBarEx::DestroyDragCursors() {
  if (m_hDragCursor) ::DestroyCursor(m_hDragCursor);
  if (m_hNoDragCursor) ::DestroyCursor(m_hNoDragCursor);
  m_hDragCursor = m_hNoDragCursor = nullptr;
}

BOOL CToolBarEx::IsCustomizeMode() { return ::GetKeyState(VK_MENU) < 0 || m_CustomizeMode; }

// Accepts a window that has a permanent CToolBarEx object and the CCS_ADJUSTABLE style. *ppBar is
// written only on success, so the target in DragMove stays null when no window fits.
BOOL CToolBarEx::IsValidDropTarget(CWnd* pWnd, CToolBarEx** ppBar) {
  auto* bar = dynamic_cast<CToolBarEx*>(pWnd ? CWnd::FromHandlePermanent(pWnd->m_hWnd) : nullptr);
  if (!bar || !bar->m_hWnd || !(bar->GetStyle() & CCS_ADJUSTABLE)) return FALSE;
  if (ppBar) *ppBar = bar;
  return TRUE;
}

// Turns a screen point into an insertion index: the left half of a button gives its own index, the
// right half the next one. For a button from 20 to 43, x = 31 gives i (11 < 12) and x = 32 gives i
// + 1. The right half of the last button and a point on no button both give -1.
int CToolBarEx::FindDropButton(CPoint ptScreen) const {
  CPoint point = ptScreen;
  ScreenToClient(&point);
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    CRect rect;
    GetItemRect(i, &rect);
    if (!rect.PtInRect(point)) continue;
    if (point.x - rect.left < rect.right - point.x) return i;
    return i + 1 < count ? i + 1 : -1;
  }
  return -1;
}

// A strip 6 pixels wide, centred on the insertion edge: an item with left 50, top 2 and bottom 30
// gives (47, 3, 53, 29). An index outside the bar, such as -1, marks the right edge of the last
// item; an empty bar gives an empty rectangle, which SetMarker does not draw.
CRect CToolBarEx::GetMarkerRect(int nIndex) const {
  const int count = GetCount();
  if (count == 0) return CRect();
  CRect item;
  int x = 0;
  if (nIndex >= 0 && nIndex < count) {
    GetItemRect(nIndex, &item);
    x = item.left;
  } else {
    GetItemRect(count - 1, &item);
    x = item.right;
  }
  return CRect(x - 3, item.top + 1, x + 3, item.bottom - 1);
}

void CToolBarEx::DrawMarker(CDC& dc, const CRect& r) const {
  const COLORREF c = ::GetSysColor(COLOR_BTNTEXT);
  dc.FillSolidRect(r.left, r.top, r.Width(), 1, c);
  dc.FillSolidRect(r.left + 1, r.top + 1, r.Width() - 2, 1, c);
  dc.FillSolidRect(r.left + 2, r.top + 2, 1, r.Height() - 4, c);
  dc.FillSolidRect(r.left + 3, r.top + 2, 1, r.Height() - 4, c);
  dc.FillSolidRect(r.left + 1, r.bottom - 2, r.Width() - 2, 1, c);
  dc.FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, c);
}

// Moves the marker to the insertion place under the point; a null bar just removes it. The old
// pixels must come back before new ones are saved, or an overlapping old marker would be saved as
// background.
void CToolBarEx::SetMarker(CToolBarEx* pBar, CPoint ptScreen) {
  Marker& marker = TheMarker();
  const CRect rect = pBar ? pBar->GetMarkerRect(pBar->FindDropButton(ptScreen)) : CRect();
  // Mouse moves that keep the same insertion place redraw nothing, which avoids flicker.
  if ((pBar ? pBar->m_hWnd : nullptr) == marker.bar && rect == marker.rect) return;
  // The pixels under the last marker come back.
  if (marker.saved) {
    if (::IsWindow(marker.bar)) {
      HDC dc = ::GetDC(marker.bar);
      HDC mem = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(mem, marker.saved);
      ::BitBlt(dc, marker.rect.left, marker.rect.top, marker.rect.Width(), marker.rect.Height(), mem, 0, 0, SRCCOPY);
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
      ::ReleaseDC(marker.bar, dc);
    }
    ::DeleteObject(marker.saved);
    marker.saved = nullptr;
  }
  marker.bar = pBar ? pBar->m_hWnd : nullptr;
  marker.rect = rect;
  if (!pBar || rect.IsRectEmpty()) return;
  CClientDC dc(pBar);
  HDC mem = ::CreateCompatibleDC(dc);
  marker.saved = ::CreateCompatibleBitmap(dc, rect.Width(), rect.Height());
  HGDIOBJ old = ::SelectObject(mem, marker.saved);
  ::BitBlt(mem, 0, 0, rect.Width(), rect.Height(), dc, rect.left, rect.top, SRCCOPY);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  pBar->DrawMarker(dc, rect);
}

// Asks the parent frame through WM_NOTIFY whether an item may be deleted or inserted. A nonzero
// answer means yes; without a parent frame the answer is no.
BOOL CToolBarEx::QueryDeleteInsert(const TBBUTTON& button, BOOL bDelete, int nIndex) {
  CWnd* owner = GetParentFrame();
  if (!owner) return FALSE;
  NMTOOLBAR nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
  nm.hdr.code = UINT(bDelete ? TBN_QUERYDELETE : TBN_QUERYINSERT);
  nm.iItem = nIndex;
  nm.tbButton = button;
  CString text;
  if (bDelete) {
    // The text must outlive the SendMessage call, because the structure points into its buffer.
    text = GetButtonText(nIndex);
    nm.pszText = const_cast<LPSTR>(text.GetString());
    nm.cchText = text.GetLength();
  }
  return owner->SendMessage(WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm)) != 0;
}

BOOL CToolBarEx::DoQueryDelete(int nIndex) {
  TBBUTTON button{};
  if (!GetToolBarCtrl().GetButton(nIndex, &button)) return FALSE;
  return QueryDeleteInsert(button, TRUE, nIndex);
}

BOOL CToolBarEx::DoQueryInsert(const TBBUTTON& button, int nIndex) { return QueryDeleteInsert(button, FALSE, nIndex); }

// Runs backwards, so a deletion does not shift the items still to be looked at, and stops at the
// first separator the owner wants to keep.
void CToolBarEx::RemoveTrailingSeparators() {
  for (int i = GetCount() - 1; i >= 0 && IsSeparator(i); --i) {
    if (!DoQueryDelete(i)) break;
    DeleteButtonAndControl(i);
  }
}

BOOL CToolBarEx::BeginDrag(CPoint ptScreen) {
  if (!m_hWnd || !(GetStyle() & CCS_ADJUSTABLE)) return FALSE;
  m_nHotButton = -1;
  CPoint point = ptScreen;
  ScreenToClient(&point);
  const int index = ButtonAt(point, TRUE);
  if (index < 0 || !DoQueryDelete(index)) return FALSE;
  m_nDragButton = index;
  {
    CRect rect;
    GetItemRect(index, &rect);
    CClientDC dc(this);
    // Two nested outlines in inverted colours. The vertical lines leave out the corners, because
    // inverting a pixel twice would restore it.
    for (int k = 0; k < 2; ++k) {
      dc.PatBlt(rect.left, rect.top, rect.Width(), 1, DSTINVERT);
      dc.PatBlt(rect.left, rect.bottom - 1, rect.Width(), 1, DSTINVERT);
      dc.PatBlt(rect.left, rect.top + 1, 1, rect.Height() - 2, DSTINVERT);
      dc.PatBlt(rect.right - 1, rect.top + 1, 1, rect.Height() - 2, DSTINVERT);
      rect.DeflateRect(1, 1);
    }
  }
  CreateDragCursors();
  SetCapture();
  SetFocus();
  m_hOrigCursor = ::SetCursor(m_hDragCursor);
  m_bDragCursor = TRUE;
  m_bDragging = TRUE;
  m_ptDrop = ptScreen;
  // The drag starts with its own bar as the target, so a release without a move counts as a drop
  // at the press point.
  m_pDropBar = this;
  SetMarker(this, ptScreen);
  return TRUE;
}

void CToolBarEx::DragMove(CPoint ptScreen) {
  CToolBarEx* target = nullptr;
  // Climbs from the window under the pointer through its parents, so a control embedded in a bar
  // still leads to that bar.
  for (CWnd* wnd = CWnd::WindowFromPoint(ptScreen); wnd && wnd->m_hWnd; wnd = wnd->GetParent())
    if (IsValidDropTarget(wnd, &target)) break;
  if (target) {
    if (!m_bDragCursor) ::SetCursor(m_hDragCursor);
    m_bDragCursor = TRUE;
  } else {
    if (m_bDragCursor) ::SetCursor(m_hNoDragCursor);
    m_bDragCursor = FALSE;
  }
  m_ptDrop = ptScreen;
  m_pDropBar = target;
  SetMarker(target, ptScreen);
}

BOOL CToolBarEx::IsEssential(UINT nCommand) const {
  // The zero test keeps an item with ID 0 from counting as essential when m_configDlgCmd is not
  // set.
  return m_bMainToolBar && (nCommand == kQuitCommand || (m_configDlgCmd && nCommand == UINT(m_configDlgCmd)));
}

int CToolBarEx::CountCommand(UINT nCommand) const {
  int n = 0;
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemID(i) == nCommand && !(GetButtonStyle(i) & TBBS_SEPARATOR)) ++n;
  return n;
}

void CToolBarEx::RefuseBox(BOOL bEssential) const {
  ::MessageBox(m_hWnd, bEssential ? kEssentialText : kLastButtonText, kRefuseCaption, MB_OK | MB_ICONINFORMATION);
}

// Handles a drop on the bar the button came from, with p from FindDropButton. A drop right behind
// the button puts a separator in front of it, one right before it takes that separator away, and
// other places move the button.
void CToolBarEx::DropWithin(int p) {
  const int d = m_nDragButton, n = GetCount();
  TBBUTTON button{};
  if (!GetToolBarCtrl().GetButton(d, &button)) return;
  // With four items, dragging item 3 to its own right half gives p = -1 and d = n - 1, so a
  // separator goes in at 3. The first button, or one that already follows a separator, gets none.
  if (p == d + 1 || (p == -1 && d == n - 1)) {
    if (d == 0 || IsSeparator(d - 1)) return;
    TBBUTTON separator{};
    separator.fsState = TBSTATE_ENABLED;
    separator.fsStyle = TBSTYLE_SEP;
    separator.iString = -1;
    if (DoQueryInsert(separator, d)) GetToolBarCtrl().InsertButton(d, &separator);
    return;
  }
  if (p == d && d > 0) {
    if (IsSeparator(d - 1) && DoQueryDelete(d - 1)) DeleteButtonAndControl(d - 1);
    return;
  }
  if (!DoQueryInsert(button, p == -1 ? n : p)) return;
  // An embedded control stays alive while its place moves.
  CWnd* control = IsControl(d) ? GetControl(d) : nullptr;
  HWND controlWnd = control ? control->m_hWnd : nullptr;
  // Takes the control out of the bar's child windows until its old item has been deleted.
  if (controlWnd) ::SetParent(controlWnd, nullptr);
  if (p == -1) GetToolBarCtrl().InsertButton(n, &button);
  else GetToolBarCtrl().InsertButton(p, &button);
  // The copy goes in first, so the original has moved up by one if the copy landed at or before
  // it. Moving item 3 to 0 deletes item 4; moving item 0 to 2 deletes item 0.
  DeleteButtonAndControl((p != -1 && p <= d) ? d + 1 : d);
  if (controlWnd) ::SetParent(controlWnd, m_hWnd);
  // Moving the last button forward can leave separators at the end of the bar.
  if (d == n - 1) RemoveTrailingSeparators();
}

// Moves the dragged button to another bar. The source item is deleted last, so a refusal by the
// owner or a failed insertion leaves it in place.
void CToolBarEx::DropOnto(CToolBarEx* pTarget, int p) {
  const int d = m_nDragButton;
  TBBUTTON button{};
  if (!GetToolBarCtrl().GetButton(d, &button)) return;
  const int index = p == -1 ? pTarget->GetCount() : p;
  if (!pTarget->DoQueryInsert(button, index)) return;
  TBBUTTON moved = button;
  // A string index refers to the source bar's own strings; the text is set separately after the
  // insertion.
  moved.iString = -1;
  if (!IsControl(d)) {
    int image = 0;
    // The image is drawn anew at the target's size and appended to its images, since an image
    // index of this bar means nothing there. If that fails, image 0 is used.
    if (HBITMAP bitmap = GetBitmap(button.iBitmap, pTarget->m_sizeImage)) {
      TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
      image = int(pTarget->SendMessage(TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&add)));
      ::DeleteObject(bitmap);
      if (image < 0) image = 0;
    }
    moved.iBitmap = image;
  }
  if (!pTarget->GetToolBarCtrl().InsertButton(index, &moved)) return;
  if (HasButtonText() && pTarget->HasButtonText()) pTarget->SetButtonText(index, GetButtonText(d));
  // Must run before the item is deleted, so that the control already belongs to the target by
  // then.
  CheckMoveControl(pTarget, button);
  const BOOL wasLast = d == GetCount() - 1;
  DeleteButtonAndControl(d);
  if (wasLast) RemoveTrailingSeparators();
  pTarget->RecalcLayout();
}

void CToolBarEx::CheckMoveControl(CToolBarEx* pTarget, const TBBUTTON& button) {
  CWnd* found = GetControl(button.idCommand, TRUE);
  if (!found) return;
  // Only an object in the permanent map can be entered in a bar's list. A temporary wrapper still
  // gets its window moved, but is not listed.
  CWnd* control = CWnd::FromHandlePermanent(found->m_hWnd);
  found->SetParent(pTarget);
  if (!control) return;
  if (m_pOwnedControls) std::erase(*m_pOwnedControls, control);
  if (!pTarget->m_pOwnedControls) pTarget->m_pOwnedControls = new std::vector<CWnd*>;
  pTarget->m_pOwnedControls->push_back(control);
  pTarget->RepositionControls();
}

// Ends the drag for a drop or a cancel. With bDrop FALSE the last two branches decide: allowedAway
// is called before bDrop is tested, so its message box appears even though nothing is removed.
void CToolBarEx::EndDrag(BOOL bDrop) {
  SetMarker(nullptr, CPoint());
  // The drag cursor has to be replaced before DestroyDragCursors frees it.
  if (m_hOrigCursor) ::SetCursor(m_hOrigCursor);
  m_hOrigCursor = nullptr;
  DestroyDragCursors();
  const int d = m_nDragButton;
  CToolBarEx* target = m_pDropBar;
  m_bDragging = FALSE;
  // The bar may have changed during the drag, so the index is checked again.
  if (d >= 0 && d < GetCount()) {
    const UINT command = GetItemID(d);
    // Rules of removing a button from this bar: the essential buttons of the
    // main bar stay unless it holds them twice; a bar keeps its only button.
    auto allowedAway = [&]() -> BOOL {
      if (IsEssential(command) && CountCommand(command) < 2) {
        RefuseBox(TRUE);
        return FALSE;
      }
      if (GetCount() == 1) {
        RefuseBox(FALSE);
        return FALSE;
      }
      return TRUE;
    };
    // Nothing leaves the bar here, so the removal rules are not asked.
    if (bDrop && target == this) {
      DropWithin(FindDropButton(m_ptDrop));
    } else if (bDrop && target) {
      if (allowedAway()) DropOnto(target, target->FindDropButton(m_ptDrop));
    } else if (allowedAway() && bDrop) {
      const BOOL wasLast = d == GetCount() - 1;
      DeleteButtonAndControl(d);
      if (wasLast) RemoveTrailingSeparators();
    } else {
      InvalidateButton(d);
    }
  }
  RecalcLayout();
  Invalidate();
  m_nDragButton = -1;
  m_pDropBar = nullptr;
  // ReleaseCapture sends WM_CAPTURECHANGED, and by now the drag state is already cleared.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}
