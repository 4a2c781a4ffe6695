// Where the desk's windows go: showing and hiding the desk, showing a tab
// control's selected tab, placing a frame and making room for it, and the
// layout of tab controls and frames in the main window.
#include "QmDesk.h"

#include "FxFrame.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "MainFrm.h"
#include "SeriesTabCtrl.h"
#include "framework/ControlBar.h"

#include <algorithm>
#include <vector>

namespace {

// A null or windowless argument gives an empty rectangle, which ShowTab and PlaceFrame test for
// before they rely on a frame's place.
CRect WindowRectOf(CWnd* pWnd) {
  CRect rect;
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->GetWindowRect(&rect);
  else rect.SetRectEmpty();
  return rect;
}

// A screen rectangle in the client coordinates of the window.
CRect ToClient(CWnd* pWnd, CRect rect) {
  // Without a window the rectangle comes back unchanged, still in screen coordinates.
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->ScreenToClient(&rect);
  return rect;
}

// The tab control's display area in screen coordinates.
CRect DisplayAreaOnScreen(CSeriesTabCtrl* pTabCtrl) {
  // GetDisplayArea answers in the tab control's own client coordinates, so areas of different
  // controls can be compared only after this conversion.
  CRect rect = pTabCtrl->GetDisplayArea();
  if (pTabCtrl->GetSafeHwnd()) pTabCtrl->ClientToScreen(&rect);
  return rect;
}

CRect MonitorRect(CGLMonitor* pMonitor) { return pMonitor ? pMonitor->GetRect() : CRect(0, 0, 0, 0); }

}  // namespace

// --- showing and hiding ----------------------------------------------------------

int CQmDesk::Refresh() {
  Layout(CMainFrame::Get());
  return 0;
}

void CQmDesk::Show(BOOL bKeepPlace, int nRefresh) {
  std::vector<int> arrSelected;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    // One value is stored for each slot, -1 for a null one, before the continue below; the last
    // loop reads this list by the same index. The selections are taken now because showing one tab
    // control can empty others.
    arrSelected.push_back(pTabCtrl ? pTabCtrl->GetCurSel() : -1);
    if (!pTabCtrl || !pTabCtrl->GetSafeHwnd()) continue;
    pTabCtrl->ShowWindow(SW_SHOW);
    pTabCtrl->EnableWindow(TRUE);
  }
  // The frames must be visible and enabled before any tab is shown, since GetFrameForRect passes
  // over hidden and disabled ones when TrimFrames looks for the top frame.
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (!pFrame) continue;
    if (pFrame->GetSafeHwnd()) {
      pFrame->ShowWindow(SW_SHOW);
      pFrame->EnableWindow(TRUE);
    }
    pFrame->Enable(TRUE);
  }
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl || arrSelected[static_cast<size_t>(i)] < 0) continue;
    pTabCtrl->SelectTab(arrSelected[static_cast<size_t>(i)]);
    // With -1 ShowTab skips PlaceFrame and the frames stay where they were; 0x41 places them anew.
    ShowTab(pTabCtrl, bKeepPlace ? -1 : 0x41, nRefresh);
  }
  Layout(CMainFrame::Get());
}

// The counterpart of Show. Selections are left alone here, so Show can read them back from the tab
// controls. A frame without a window still gets its Enable call.
void CQmDesk::Hide() {
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl || !pTabCtrl->GetSafeHwnd()) continue;
    pTabCtrl->ShowWindow(SW_HIDE);
    pTabCtrl->EnableWindow(FALSE);
  }
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (!pFrame) continue;
    if (pFrame->GetSafeHwnd()) {
      pFrame->ShowWindow(SW_HIDE);
      pFrame->EnableWindow(FALSE);
    }
    pFrame->Enable(FALSE);
  }
  HideToolWindows();
}

void CQmDesk::ShowTab(CSeriesTabCtrl* pTabCtrl, int nPlaceMode, int nRefresh) {
  if (!pTabCtrl || !IsCurrentDesk()) return;
  if (pTabCtrl->GetCurSel() < 0) pTabCtrl->SelectTab(0);
  pTabCtrl->RefreshTab(pTabCtrl->GetCurSel(), nRefresh);
  // Selecting tab 0 may have had no effect, as in a control without tabs; then there is no frame
  // to place.
  if (pTabCtrl->GetCurSel() < 0) return;

  CFxFrame* pFrame = pTabCtrl->GetActiveFrame();
  const CRect bounds = GetTabArea(pTabCtrl);
  const CRect tabRect = WindowRectOf(pTabCtrl);
  CRect area;
  // The bounds may reach over tab controls further right, while the area is kept to this control's
  // own window. PlaceFrame starts from the area and gives Expand the bounds.
  area.IntersectRect(&tabRect, &bounds);
  if (nPlaceMode != -1) PlaceFrame(pFrame, area, bounds, nPlaceMode);

  for (int j = 0; j < m_arrTabCtrls.GetSize(); ++j) {
    CSeriesTabCtrl* pOther = m_arrTabCtrls.GetAt(j);
    if (!pOther) continue;
    CFxFrame* pShown = pOther->GetActiveFrame();
    // One frame can be the active one of several tab controls. The control being shown keeps its
    // series, and the others with the same frame are emptied.
    if (pShown == pFrame) {
      if (pOther == pTabCtrl) pOther->RefreshTab(-1, nRefresh);
      else pOther->ClearSeries();
      continue;
    }
    const CRect otherRect = WindowRectOf(pOther);
    const CRect otherArea = GetTabArea(pOther);
    CRect own;
    own.IntersectRect(&otherRect, &otherArea);
    const CRect shown = WindowRectOf(pShown);
    // The control is emptied when its frame has no extent or starts at or beyond the right edge of
    // its own area. With an area from 0 to 1000, a frame starting at 1000 empties it and one
    // starting at 999 does not.
    if (shown.IsRectEmpty() || shown.left >= own.right) pOther->ClearSeries();
    pOther->RefreshTab(-1, nRefresh);
  }
}

// --- placing frames --------------------------------------------------------------

void CQmDesk::PlaceFrame(CFxFrame* pFrame, CRect area, CRect bounds, int nMode) {
  // Area and bounds are screen coordinates, and the frame must already be in the desk's list. Mode
  // -1 keeps the frame's present place if it has one, 0 uses the area as given, and other modes
  // let Expand change the area first.
  if (!pFrame || IndexOfFrame(pFrame) < 0 || !IsCurrentDesk()) return;
  if (nMode == -1) {
    const CRect own = WindowRectOf(pFrame);
    if (!own.IsRectEmpty()) area = own;
  } else if (nMode != 0) {
    pFrame->Expand(static_cast<UINT>(nMode), bounds, &area);
  }
  const CRect client = ToClient(CMainFrame::Get(), area);
  pFrame->SetPos(client.left, client.top, client.Width(), client.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
  pFrame->Enable(TRUE);
  // Raising the frame has to precede TrimFrames, which asks for the topmost frame of each monitor
  // and would otherwise find an older one still lying over this one.
  if (pFrame->GetSafeHwnd()) ::BringWindowToTop(pFrame->GetSafeHwnd());
  TrimFrames(pFrame);
  AttachShownTool(pFrame, area);
}

void CQmDesk::TrimFrames(CFxFrame* pFrame) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!pFrame || !pGlobal) return;
  const int nMonitors = pGlobal->GetMonitors()->GetSize();
  int nLeft = WindowRectOf(pFrame).left;
  CFxFrame* pNarrowed = nullptr;
  // Monitors are taken from right to left, and nLeft moves to the left edge of each frame
  // narrowed. With monitors 1000 wide and a frame placed at 2000, one reaching from 500 to 2500 is
  // cut to a width of 1500. From then on 500 is the edge that frames further left must not cross.
  for (int i = nMonitors - 1; i >= 0; --i) {
    CFxFrame* pOther = GetFrameForRect(MonitorRect(pGlobal->GetMonitor(i)));
    if (!pOther || pOther == pFrame || pOther == pNarrowed) continue;
    const CRect rect = WindowRectOf(pOther);
    // Only a frame that reaches over the placed one's left edge is narrowed.
    if (rect.left >= nLeft || rect.right <= nLeft) continue;
    const CRect client = ToClient(CMainFrame::Get(), rect);
    pOther->SetPos(client.left, client.top, nLeft - rect.left, client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    pNarrowed = pOther;
    nLeft = rect.left;
  }
  // The first monitor the placed frame tops keeps its tab control; the
  // tab controls of the later monitors it also covers are emptied, and so
  // are those of monitors without a frame. A monitor topped by another
  // frame keeps its tab control.
  bool bKept = false;
  for (int i = 0; i < nMonitors; ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    // The top frames are looked up again because the narrowing above may have uncovered others.
    // The tab control with index i is taken as the one of monitor i.
    CFxFrame* pTop = GetFrameForRect(MonitorRect(pGlobal->GetMonitor(i)));
    if (!pTabCtrl) continue;
    if (!pTop) pTabCtrl->ClearSeries();
    else if (pTop == pFrame && bKept) pTabCtrl->ClearSeries();
    else if (pTop == pFrame) bKept = true;
  }
}

// --- geometry ----------------------------------------------------------------------

CRect CQmDesk::GetTabArea(CSeriesTabCtrl* pTabCtrl) {
  if (!pTabCtrl) return CRect(0, 0, 0, 0);
  // Starts from this control's display area and joins neighbours whose left edge equals the right
  // edge reached so far. Areas 0 to 1000, 1000 to 2000 and 2000 to 3000 give the first control 0
  // to 3000. The joining is a single pass, so it needs the controls in order from left to right.
  // Top and bottom shrink to the strip common to all controls, adjoining or not.
  CRect area = DisplayAreaOnScreen(pTabCtrl);
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pOther = m_arrTabCtrls.GetAt(i);
    if (!pOther) continue;
    const CRect other = DisplayAreaOnScreen(pOther);
    if (other.left == area.right) area.right = other.right;
    area.top = std::max(area.top, other.top);
    area.bottom = std::min(area.bottom, other.bottom);
  }
  return area;
}

// Client coordinates of the main window, as the last Layout left them.
CRect CQmDesk::GetFrameArea() { return m_rcFrameArea; }

CFxFrame* CQmDesk::GetFrameForRect(CRect rect) {
  auto* pFirst = m_arrFrames.GetSize() > 0 ? static_cast<CFxFrame*>(m_arrFrames.GetAt(0)) : nullptr;
  if (!pFirst) return nullptr;
  // The rectangle grows to the whole monitor it meets, so the frame found may lie beside the
  // rectangle asked for.
  if (CGLGlobal* pGlobal = CGLGlobal::Get())
    if (CGLMonitor* pMonitor = pGlobal->GetMonitor(rect)) rect = pMonitor->GetRect();
  HWND hParent = pFirst->GetSafeHwnd() ? ::GetParent(pFirst->GetSafeHwnd()) : nullptr;
  if (!hParent) return nullptr;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT goes down in z-order, so the first frame that
  // passes the tests is the one on top.
  for (HWND hWnd = ::GetWindow(hParent, GW_CHILD); hWnd; hWnd = ::GetWindow(hWnd, GW_HWNDNEXT)) {
    for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
      auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
      if (!pFrame || pFrame->GetSafeHwnd() != hWnd) continue;
      const CRect frameRect = WindowRectOf(pFrame);
      CRect common;
      if (common.IntersectRect(&frameRect, &rect) && pFrame->IsWindowVisible() &&
          pFrame->IsWindowEnabled())
        return pFrame;
    }
  }
  return nullptr;
}

void CQmDesk::Layout(CWnd* pMainWnd) {
  if (!pMainWnd || !pMainWnd->GetSafeHwnd()) return;
  AFX_SIZEPARENTPARAMS layout{};
  pMainWnd->GetClientRect(&layout.rect);
  // By MFC's convention each control bar cuts its strip from layout.rect when it gets this
  // message, and the null hDWP of the zeroed structure makes it a query that moves nothing. What
  // remains is the room for tab controls and frames.
  for (HWND hChild = ::GetWindow(pMainWnd->GetSafeHwnd(), GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT))
    if (CWnd::FromHandlePermanent(hChild)) ::SendMessage(hChild, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  const CRect client = layout.rect;

  int nTop = 0;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl || !pTabCtrl->GetSafeHwnd()) continue;
    const CRect monitor = ToClient(pMainWnd, MonitorRect(pTabCtrl->GetMonitor()));
    CRect rect;
    rect.IntersectRect(&monitor, &client);
    pTabCtrl->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
    // Read after the control has its new size. The tallest tab row counts for all: rows of 24 and
    // 30 under a client top of 40 put the frame area's top at 70.
    nTop = std::max<int>(nTop, pTabCtrl->GetDisplayArea().top);
  }
  m_rcFrameArea = client;
  m_rcFrameArea.top += nTop;

  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (!pGlobal) return;
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    const CRect own = WindowRectOf(pFrame);
    CRect spanned(0, 0, 0, 0);
    int nFirst = -1;
    CGLMonitor* pMonitor = nullptr;
    // Each call moves n on to the next monitor the frame meets and ends the loop when there is
    // none left.
    for (int n = -1; pGlobal->GetMonitor(own, n, pMonitor);) {
      if (nFirst < 0) nFirst = n;
      const CRect monitor = pMonitor->GetRect();
      spanned.UnionRect(&spanned, &monitor);
    }
    CSeriesTabCtrl* pFirstTabCtrl = m_arrTabCtrls.GetAt(nFirst);
    if (!pFirstTabCtrl) continue;
    const CRect tabArea = GetTabArea(pFirstTabCtrl);
    CRect target;
    // Frames snap to whole monitors. With monitors 1000 wide, a frame from 900 to 1500 meets the
    // first two, spans 0 to 2000 and gets that width, less whatever lies outside the tab area.
    target.IntersectRect(&spanned, &tabArea);
    target = ToClient(pMainWnd, target);
    pFrame->SetPos(target.left, target.top, target.Width(), target.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}
