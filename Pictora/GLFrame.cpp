/*
 * Runs a window that divides its client area among child panels, routes commands to them and puts
 * series into them. The layout calls first settle a grid, then place panels and store a global
 * rectangle for each one placed; unless exactly one panel shows, Resize rebuilds the window
 * positions from those rectangles. The current panel and the display order are kept as indexes
 * into the panel list, so both must be corrected when a panel leaves it. Screen, client and global
 * coordinates all occur, and helpers differ in which one they take. A series is held by a
 * reference while it moves into a panel.
 */
#include "GLFrame.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLProcess.h"
#include "GLRect.h"
#include "GLSeries.h"
#include "GLVector.h"

#include "framework/Dialog.h"
#include "framework/WinApp.h"

#include <cmath>
#include <map>
#include <mutex>

IMPLEMENT_DYNAMIC(CGLFrame, CGLWindow)

BEGIN_MESSAGE_MAP(CGLFrame, CGLWindow)
ON_MESSAGE(WM_GLCREATEPANEL, OnCreatePanel)
ON_MESSAGE(WM_GLDRAGREGION, OnDragRegion)
ON_MESSAGE(WM_GLDROPREGION, OnDropRegion)
ON_MESSAGE(WM_DROPFILES, OnDropFilesMessage)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_PALETTECHANGED()
ON_WM_QUERYNEWPALETTE()
END_MESSAGE_MAP()

namespace {

// Takes the series out of its links and, with link mode on, links it again.
void Relink(CGLSeries* pSeries, int nLinkMode) {
  if (!pSeries) return;
  pSeries->Link(nullptr, pSeries, 0x201, CGLVector(0, 0, 0), nullptr);
  if (nLinkMode) pSeries->Link(nullptr, pSeries, 0x101, CGLVector(0, 0, 0), nullptr);
}

// Looks at the calling thread, not at the thread that owns the frame; a thread without an MFC
// thread object gives null, and Execute then sends no notification.
CWnd* MainWindowOfThread() {
  CWinThread* pThread = AfxGetThread();
  return pThread ? pThread->GetMainWnd() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CGLFrame::CGLFrame(CGLWindow* pParent, int nValue) : CGLWindow(pParent, nValue) {
  SetFrameMode(0xC2);
  CGLGlobal::Get()->RegisterDropTarget(this);
}

// Stopping comes first, while the panels are still listed: Terminate asks their processes to stop,
// the loop then terminates each panel, and only then is the list emptied. The last steps undo the
// drop target registration made in the constructor.
CGLFrame::~CGLFrame() {
  CGLFrame::Terminate();
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) pPanel->Terminate();
  m_arrPanels.RemoveAll();
  CGLGlobal::Get()->RemoveDropTarget(this);
  m_arrOrder.clear();
}

// Stop requests go to all panel processes before the base class terminates the frame itself.
// RequestStop comes from the list, so the list must still be filled when this runs.
void CGLFrame::Terminate() {
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i))
      if (CGLProcess* pProcess = pPanel->GetProcess()) pProcess->RequestStop();
  CGLWindow::Terminate();
}

// One brush per colour is shared by all callers, under a lock because the map is static and frames
// may live on different threads. Callers must not delete the brush, since later calls return the
// same handle.
HBRUSH CGLFrame::GetBrush(COLORREF color) {
  static std::mutex lock;
  static std::map<COLORREF, HBRUSH> brushes;
  std::lock_guard guard(lock);
  // The reference points into the map, so the new handle is stored by the assignment below. If
  // creation fails the entry stays null and the next call tries again.
  HBRUSH& hBrush = brushes[color];
  if (!hBrush) hBrush = ::CreateSolidBrush(color);
  return hBrush;
}

BOOL CGLFrame::Create(CWnd* pParent, CRect rect) {
  // An all-zero rect means the whole client area of the parent given to the constructor, not of
  // the pParent passed here.
  if (rect.IsRectNull() && m_pParent && m_pParent->GetSafeHwnd()) m_pParent->GetClientRect(&rect);
  CGLConfig& config = CGLConfig::Get();
  // MFC builds the class name from the style, cursor, brush and icon, so reusing one brush per
  // colour also lets frames with the same settings share one window class.
  LPCSTR pszClass =
      AfxRegisterWndClass(CS_BYTEALIGNCLIENT, config.GetToolCursor(0), GetBrush(config.GetFrameBkgndColor()), nullptr);
  if (!CWnd::Create(pszClass, "GL Frame", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, pParent, 0))
    return FALSE;
  // The engine parent is pParent only when that is itself a CGLWindow; a plain MFC parent leaves
  // the one from the constructor in place.
  SetWindowParent(
      static_cast<CGLWindow*>(pParent && pParent->IsKindOf(RUNTIME_CLASS(CGLWindow)) ? pParent : m_pParent));
  ::DragAcceptFiles(m_hWnd, TRUE);
  return TRUE;
}

int CGLFrame::ProcessData(int&, CGLRegion*, CPoint&, double, double, UINT) { return 0; }

// ---------------------------------------------------------------------------
// Panels

int CGLFrame::GetDisplayedPanelCount() {
  int nCount = 0;
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && !pPanel->IsHidden()) nCount++;
  return nCount;
}

CGLPanel* CGLFrame::GetPanel(int nIndex) { return m_arrPanels.GetAt(nIndex < 0 ? m_nPanel : nIndex); }

CGLPanel* CGLFrame::GetPanel(CPoint point) {
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && WindowRect(pPanel).PtInRect(point)) return pPanel;
  return nullptr;
}

// The position goes through m_arrOrder to a list index. A position past either the panel list or
// the order entries gives null.
CGLPanel* CGLFrame::GetOrderedPanel(int nPosition) {
  if (nPosition < 0) return GetPanel(-1);
  if (nPosition >= GetPanelCount() || nPosition >= static_cast<int>(m_arrOrder.size())) return nullptr;
  return m_arrPanels.GetAt(m_arrOrder[nPosition]);
}

void CGLFrame::SetPanel(CGLPanel* pPanel) {
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (m_arrPanels.GetAt(i) == pPanel) {
      m_nPanel = i;
      return;
    }
  if (!pPanel) return;
  pPanel->SetOwned(TRUE);
  m_nPanel = m_arrPanels.Add(pPanel);
}

void CGLFrame::SetPanel(int nIndex) {
  if (nIndex >= 0 && nIndex < GetPanelCount()) m_nPanel = nIndex;
}

int CGLFrame::RemovePanel(CGLPanel* pPanel) {
  int nIndex = -1;
  for (int i = 0; i < m_arrPanels.GetSize(); i++)
    if (m_arrPanels.GetAt(i) == pPanel) nIndex = i;
  if (nIndex < 0 || !pPanel) return GetPanelCount();
  m_arrPanels.RemoveAt(nIndex);
  pPanel->SetOwned(FALSE);
  // When the current panel goes, the one before it becomes current; after index 0 it is the new
  // first panel, or -1 when the list is empty. A current panel further back only moves down by
  // one.
  if (m_nPanel == nIndex) m_nPanel = nIndex > 0 ? nIndex - 1 : (GetPanelCount() > 0 ? 0 : -1);
  else if (m_nPanel > nIndex) m_nPanel--;
  // The entries are list indexes, so the removed one is dropped and higher ones close the gap:
  // with order 2, 0, 1, removing index 1 leaves 2, 0 and then 1, 0.
  std::erase(m_arrOrder, nIndex);
  for (int& nEntry : m_arrOrder)
    if (nEntry > nIndex) nEntry--;
  return GetPanelCount();
}

// SendMessage returns only after the window's thread has handled the message, so the addresses of
// the caller's variables stay valid meanwhile; a posted message would break that. Without a frame
// window nothing is created.
void CGLFrame::CreatePanel(CGLPanel*& pPanel, CRect& rect) {
  if (m_hWnd)
    ::SendMessage(m_hWnd, WM_GLCREATEPANEL, reinterpret_cast<WPARAM>(&pPanel), reinterpret_cast<LPARAM>(&rect));
}

LRESULT CGLFrame::OnCreatePanel(WPARAM wParam, LPARAM lParam) {
  auto* ppPanel = reinterpret_cast<CGLPanel**>(wParam);
  auto* pRect = reinterpret_cast<CRect*>(lParam);
  if (ppPanel && *ppPanel && pRect) (*ppPanel)->Create(this, *pRect);
  return 0;
}

// The free space around a screen point: the client rectangle shrunk, along
// the point's row (a) and along its column (b), by the panels beside it,
// then cut by every panel that still overlaps it.
CRect CGLFrame::FreeSpaceAt(CPoint point) {
  // Works in screen coordinates, like the point. With a client area from x = 0 to 1000, the point
  // at x = 500 and panels at 0 to 300 and 700 to 1000 on its row, a runs from 301 to 699.
  CRect client = ClientRect(this);
  ClientToScreen(&client);
  CRect a = client, b = client;
  for (int i = 0; i < m_arrPanels.GetSize(); i++) {
    const CRect w = WindowRect(m_arrPanels.GetAt(i));
    if (w.IsRectEmpty()) continue;
    if (w.top <= point.y && point.y < w.bottom) {
      if (w.right <= point.x && w.right >= a.left) a.left = w.right + 1;
      if (w.left > point.x && w.left <= a.right) a.right = w.left - 1;
    }
    if (w.left <= point.x && point.x < w.right) {
      if (w.bottom <= point.y && w.bottom >= b.top) b.top = w.bottom + 1;
      if (w.top > point.y && w.top <= b.bottom) b.bottom = w.top - 1;
    }
  }
  CRect rect = Intersection(a, b);
  // The rectangles differ once a panel has narrowed either of them; the result is then also held
  // to the monitor that has the point.
  if (a != b)
    if (CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(point)) rect = Intersection(rect, pMonitor->GetRect());
  for (int i = 0; i < m_arrPanels.GetSize(); i++) {
    const CRect w = WindowRect(m_arrPanels.GetAt(i));
    const CRect overlap = Intersection(w, rect);
    if (overlap.IsRectEmpty()) continue;
    // The cut is made across the shorter side of the overlap, which costs less space: an overlap
    // of 200 by 50 takes 50 rows rather than 200 columns. The panel's centre decides which edge
    // moves, and later panels are tested against the rectangle already cut.
    if (overlap.Width() > overlap.Height()) {
      if (w.CenterPoint().y < point.y) rect.top = w.bottom;
      else rect.bottom = w.top;
    } else {
      if (w.CenterPoint().x < point.x) rect.left = w.right;
      else rect.right = w.left;
    }
  }
  return rect;
}

CGLPanel* CGLFrame::AddPanel(CGLPanel* pPanel, CRect rect) {
  // A point on an existing panel takes over that panel's rectangle; elsewhere the free space is
  // used. Both are in screen coordinates, hence the conversion at the end. An empty rect at (0, 0)
  // is left alone and gives a panel without a size, which the layout calls place later.
  if (rect.IsRectEmpty() && !(rect.left == 0 && rect.top == 0)) {
    const CPoint point = rect.TopLeft();
    if (CGLPanel* pUnder = GetPanel(point)) {
      rect = WindowRect(pUnder);
    } else {
      rect = FreeSpaceAt(point);
    }
    ScreenToClient(&rect);
  }
  // With no panel given, one whose global rectangle is empty is reused before a new one is made.
  // It keeps its list index and display position, and the current panel does not change.
  if (!pPanel) {
    for (int i = 0; i < m_arrPanels.GetSize(); i++) {
      CGLPanel* pFree = m_arrPanels.GetAt(i);
      if (pFree && pFree->GetGlbRect().IsRectEmpty()) {
        pFree->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
        return pFree;
      }
    }
    pPanel = new CGLPanel(this, 0, 0);
  }
  pPanel->SetOwned(TRUE);
  const int nIndex = m_arrPanels.Add(pPanel);
  m_arrOrder.push_back(nIndex);
  CreatePanel(pPanel, rect);
  if (!rect.IsRectEmpty() && pPanel->GetSafeHwnd())
    pPanel->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
  // The first panel added becomes the current one; later additions leave the choice alone.
  if (m_nPanel < 0 || m_nPanel > nIndex) m_nPanel = nIndex;
  return pPanel;
}

// ---------------------------------------------------------------------------
// Layout

int CGLFrame::CalcLayout(int& nCols, int& nRows, int& nCount) {
  // Two counts that are already set are kept. A column count alone is taken as a number of panels,
  // and with neither usable the last number is used again.
  if (nCols != 0 && nRows != 0) return 1;
  if (nCols > 0) nCount = nCols;
  if (nCount < 1) nCount = m_nLastCount;
  if (nCount < 1) return 1;
  m_nLastCount = nCount;
  // Adding 0.99 before the cut to int rounds up. Five panels give 2.24 + 0.99, so 3 rows, then
  // 1.67 + 0.99, so 2 columns; four give 2 by 2, as 2.99 is still cut to 2.
  nRows = static_cast<int>(std::sqrt(static_cast<double>(nCount)) + 0.99);
  nCols = static_cast<int>(static_cast<double>(nCount) / nRows + 0.99);
  return 1;
}

// Settles the grid of a layout; false when the frame still has none.
bool CGLFrame::SettleGrid(int& nCols, int& nRows, int& nCount) {
  nCount = 0;
  // A negative count is refused before anything is stored.
  if (nCols < 0 || nRows < 0) return false;
  if (nCols && nRows) {
    m_nCols = nCols;
    m_nRows = nRows;
  } else {
    CalcLayout(nCols, nRows, nCount);
    if (!nCols) nCols = m_nCols;
    if (!nRows) nRows = m_nRows;
    // A computed grid is stored only while the frame has none. A grid given with both counts
    // replaces the stored one each time.
    if (!m_nCols || !m_nRows) {
      m_nCols = nCols;
      m_nRows = nRows;
    }
  }
  if (!m_nCols || !m_nRows || nCols <= 0 || nRows <= 0) return false;
  // No panel count came out of the calculation, so the grid is filled completely.
  if (nCount <= 0) nCount = m_nRows * m_nCols;
  return true;
}

// Takes client coordinates of the frame. The rectangle is also stored in global form, relative to
// the panel's monitor, because Resize later rebuilds the window position from it.
void CGLFrame::PlacePanel(CGLPanel* pPanel, double x, double y, double cx, double cy) {
  const CRect rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + cx), static_cast<int>(y + cy));
  CRect screen = rect;
  ClientToScreen(&screen);
  CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(screen);
  CRect global = screen;
  ScrToGlb(global, pMonitor);
  pPanel->SetPos(static_cast<int>(x), static_cast<int>(y), 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  pPanel->SetSize(static_cast<int>(cx), static_cast<int>(cy));
  pPanel->Resize(static_cast<int>(cx), static_cast<int>(cy));
  pPanel->SetGlbRect(global);
  pPanel->SetMonitor(CGLGlobal::Get()->GetMonitor(static_cast<CWnd*>(pPanel)));
}

int CGLFrame::PlaceGrid(const std::vector<CGLPanel*>& panels, CRect area, int nCols, int nRows, int nCount,
                        bool bStretch) {
  const double w = area.Width();
  const double h = area.Height();
  const double cellH = h / nRows;
  // Never more panels than the list holds. From here n counts the panels still to place, and after
  // each decrement it is the index of the next one, so the list is used from its end towards panel
  // 0.
  int n = std::min<int>(nCount, static_cast<int>(panels.size()));
  const int nPlaced = n;
  double y = area.bottom;
  double x = area.right;
  double cellW = w / nCols;
  for (int nRow = 0; nRow < nRows && n > 0; nRow++) {
    // A row with fewer panels left than columns shares the full width among them. Five panels in 3
    // rows of 2 fill the two lower rows, and panel 0 gets the whole top row. Positions stay double
    // so that cut fractions do not add up: 1000 wide in 3 columns starts at 666, 333 and 0.
    cellW = n < nCols ? w / n : w / nCols;
    y -= cellH;
    x = area.right;
    for (int nCol = 0; nCol < nCols && n > 0; nCol++) {
      x -= cellW;
      n--;
      CGLPanel* pPanel = panels[n];
      // A null entry still uses up its cell, which stays empty.
      if (!pPanel) continue;
      // The last panel placed starts at the origin and reaches to the far edges of its cell,
      // taking up what rounding left over. That holds only for an area starting at (0, 0), so the
      // monitor layout passes false.
      if (n == 0 && bStretch) PlacePanel(pPanel, 0, 0, x + cellW, y + cellH);
      else PlacePanel(pPanel, x, y, cellW, cellH);
    }
  }
  return nPlaced;
}

int CGLFrame::SetLayout(int nCols, int nRows) {
  const CRect client = ClientRect(this);
  int nCount = 0;
  if (!SettleGrid(nCols, nRows, nCount)) return 0;
  while (GetPanelCount() < nCols * nRows) AddPanel(new CGLPanel(this, 0, 0), CRect(0, 0, 0, 0));
  std::vector<CGLPanel*> panels;
  for (int i = 0; i < GetPanelCount(); i++) panels.push_back(m_arrPanels.GetAt(i));
  const int nPlaced = PlaceGrid(panels, client, nCols, nRows, nCount, true);
  // A smaller grid also lowers the remembered number: after five panels, a 2 by 1 layout makes it
  // 2, and a later layout without counts arranges two panels.
  if (m_nLastCount > nPlaced) m_nLastCount = nPlaced;
  for (int i = nPlaced; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) pPanel->Hide();
  Refresh();
  return 1;
}

// Arranges only the panels on pMonitor, within the part of the frame that lies on it; panels on
// other monitors are neither placed nor hidden, unless they have no client area and are drawn in
// to fill the grid.
int CGLFrame::SetLayout(int nCols, int nRows, CGLMonitor* pMonitor) {
  if (nCols < 0 || nRows < 0) return 0;
  CGLGlobal* pGlobal = CGLGlobal::Get();
  std::vector<CGLPanel*> panels;
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && pGlobal->GetMonitor(static_cast<CWnd*>(pPanel)) == pMonitor)
      panels.push_back(pPanel);
  // This uses the counts as requested, before the grid is settled, so a count of 0 adds no panels
  // and PlaceGrid limits itself to those found. Panels without a client area are taken before new
  // ones are made.
  if (nCols * nRows > static_cast<int>(panels.size())) {
    for (int i = 0; i < GetPanelCount(); i++) {
      CGLPanel* pPanel = m_arrPanels.GetAt(i);
      const CRect client = ClientRect(pPanel);
      if (pPanel && client.Width() == 0 && client.Height() == 0 &&
          std::find(panels.begin(), panels.end(), pPanel) == panels.end())
        panels.push_back(pPanel);
    }
    while (static_cast<int>(panels.size()) < nCols * nRows)
      panels.push_back(AddPanel(new CGLPanel(this, 0, 0), CRect(0, 0, 0, 0)));
  }
  // Monitor rectangles are in screen coordinates, so the client area is converted, cut and
  // converted back. A null monitor leaves the whole client area.
  CRect area = ClientRect(this);
  ClientToScreen(&area);
  if (pMonitor) area = Intersection(area, pMonitor->GetRect());
  ScreenToClient(&area);
  int nCount = 0;
  if (!SettleGrid(nCols, nRows, nCount)) return 0;
  const int nPlaced = PlaceGrid(panels, area, nCols, nRows, nCount, false);
  for (size_t i = nPlaced; i < panels.size(); i++)
    if (panels[i]) panels[i]->Hide();
  Refresh();
  return 1;
}

// A single visible panel is stretched over the whole new size, and its series changes its columns
// and rows in proportion: 4 columns at a width of 800 become 6 at 1200. Otherwise each panel
// returns to its stored global rectangle, cut to its monitor.
void CGLFrame::Resize(int cx, int cy) {
  int nVisible = 0;
  CGLPanel* pLast = nullptr;
  for (int i = 0; i < GetPanelCount(); i++) {
    CGLPanel* pPanel = m_arrPanels.GetAt(i);
    const CRect client = ClientRect(pPanel);
    if (pPanel && client.Width() > 0 && client.Height() > 0) {
      nVisible++;
      pLast = pPanel;
    }
  }
  if (nVisible == 1) {
    const CRect old = ClientRect(pLast);
    if (old.Width() != 0) {
      // The series takes its own lock for the new layout, which keeps its
      // drawing thread out meanwhile.
      if (CGLSeries* pSeries = pLast->GetSeries(-1))
        pSeries->SetLayout(static_cast<int>(pSeries->GetColCount() * cx / old.Width() + 0.5),
                           static_cast<int>(pSeries->GetRowCount() * cy / old.Height() + 0.5));
    }
    pLast->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOSENDCHANGING);
    pLast->Refresh();
  } else {
    for (int i = 0; i < GetPanelCount(); i++) {
      CGLPanel* pPanel = m_arrPanels.GetAt(i);
      if (!pPanel || !pPanel->GetSafeHwnd()) continue;
      CGLMonitor* pMonitor = pPanel->GetMonitor();
      CRect rect = pPanel->GetGlbRect();
      GlbToScr(rect, pMonitor);
      // A panel without a monitor gets an empty rectangle and so shrinks to nothing.
      rect = pMonitor ? Intersection(rect, pMonitor->GetRect()) : CRect(0, 0, 0, 0);
      ScreenToClient(&rect);
      pPanel->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                           SWP_NOZORDER | SWP_NOSENDCHANGING);
      pPanel->Refresh();
    }
  }
  if (m_hWnd) Invalidate(TRUE);
}

void CGLFrame::SetPos(int x, int y, int cx, int cy, UINT nFlags) {
  CPoint point(x, y);
  if (CWnd* pParent = GetParent(); pParent && pParent->GetSafeHwnd()) pParent->ClientToScreen(&point);
  const int nOld = std::max(GetMonitorIndex(), 0);
  if (CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(point)) SetMonitor(pMonitor);
  // Panels move by as many monitors as the frame does: from monitor 0 to 1, a panel on 1 goes to
  // 2. Panels without a monitor index are left alone.
  const int nShift = GetMonitorIndex() - nOld;
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && pPanel->GetMonitorIndex() >= 0)
      pPanel->SetMonitorIndex(pPanel->GetMonitorIndex() + nShift);
  if (!m_hWnd) return;
  const CRect client = ClientRect(this);
  // Windows sends no size message when the size is unchanged, so a first call one pixel wider
  // makes the second a real change.
  if (cx && cy && cx == client.Width() && cy == client.Height()) SetWindowPos(nullptr, x, y, cx + 1, cy, nFlags);
  SetWindowPos(nullptr, x, y, cx, cy, nFlags);
}

// Makes room for pWnd, which is about to take rect (client coordinates), by trimming the other
// panels. It does not move pWnd, and must be called while pWnd still has its old size, since the
// comparison with that size decides which directions are trimmed.
void CGLFrame::RecalcLayout(CGLWindow* pWnd, CRect rect) {
  if (!pWnd || rect.IsRectEmpty() || !m_hWnd) return;
  ClientToScreen(&rect);
  const CRect oldWindow = WindowRect(pWnd);
  const CRect oldClient = ClientRect(pWnd);
  CGLGlobal* pGlobal = CGLGlobal::Get();
  bool bPanel = false;
  for (int i = 0; i < GetPanelCount(); i++) bPanel = bPanel || m_arrPanels.GetAt(i) == pWnd;
  if (bPanel) {
    CGLMonitor* pMonitor = pGlobal->GetMonitor(rect);
    pWnd->SetMonitor(pMonitor);
    CRect global = rect;
    ScrToGlb(global, pMonitor);
    pWnd->SetGlbRect(global);
  }
  // A rectangle no larger than the window's borders leaves no client area, so the neighbours stay
  // as they are; the panel's own new rectangle is already stored.
  if (rect.Width() <= oldWindow.Width() - oldClient.Width() || rect.Height() <= oldWindow.Height() - oldClient.Height())
    return;
  auto trim = [&](bool bX) {
    for (int i = 0; i < GetPanelCount(); i++) {
      CGLPanel* pPanel = m_arrPanels.GetAt(i);
      if (!pPanel || pPanel == pWnd || !pPanel->GetSafeHwnd()) continue;
      CRect other = WindowRect(pPanel);
      if (Intersection(other, rect).IsRectEmpty()) continue;
      if (bX) {
        // With rect from 0 to 600, a neighbour from 500 to 1000 is trimmed to start at 601. One
        // lying wholly inside has both edges moved, ends up inverted and is skipped below, so it
        // keeps its place.
        if (other.left > rect.left && other.left < rect.right) other.left = rect.right + 1;
        if (other.right > rect.left && other.right < rect.right) other.right = rect.left - 1;
      } else {
        if (other.top > rect.top && other.top < rect.bottom) other.top = rect.bottom + 1;
        if (other.bottom > rect.top && other.bottom < rect.bottom) other.bottom = rect.top - 1;
      }
      if (other.left >= other.right || other.top >= other.bottom) continue;
      CGLMonitor* pMonitor = pPanel->GetMonitor();
      if (pMonitor) other = Intersection(other, pMonitor->GetRect());
      CRect global = other;
      ScrToGlb(global, pMonitor);
      pPanel->SetGlbRect(global);
      ScreenToClient(&other);
      pPanel->SetWindowPos(nullptr, other.left, other.top, other.Width(), other.Height(), SWP_NOZORDER);
    }
  };
  if (rect.Width() != oldWindow.Width()) trim(true);
  if (rect.Height() != oldWindow.Height()) trim(false);
}

// ---------------------------------------------------------------------------
// Commands and series

int CGLFrame::Execute(int nCommand, int nValue, CPoint point, UINT nFlags) {
  int nResult = 0;
  // A point with either coordinate 0 counts as no point, and the command goes to the current
  // panel. Otherwise every panel under the point executes it in its own client coordinates, and
  // the last result is returned.
  if (point.x && point.y) {
    CPoint screen = point;
    if (m_hWnd) ClientToScreen(&screen);
    for (int i = 0; i < GetPanelCount(); i++) {
      CGLPanel* pPanel = m_arrPanels.GetAt(i);
      if (!pPanel || !WindowRect(pPanel).PtInRect(screen)) continue;
      CPoint local = screen;
      pPanel->ScreenToClient(&local);
      nResult = pPanel->Execute(nCommand, nValue, local, nFlags);
      if (nCommand == 0x10D0000 || nCommand == 0x10E0000) m_nPanel = i;
    }
  } else if (CGLPanel* pPanel = GetPanel(-1)) {
    nResult = pPanel->Execute(nCommand, nValue, point, nFlags);
  }
  // The main window is told even when no panel took the command, and has handled the message
  // before Execute returns.
  if (CWnd* pMain = MainWindowOfThread(); pMain && pMain->GetSafeHwnd())
    pMain->SendMessage(WM_GLCOMMAND, static_cast<WPARAM>(nCommand), reinterpret_cast<LPARAM>(this));
  return nResult;
}

BOOL CGLFrame::Enable(BOOL bEnable) {
  m_bEnabled = bEnable;
  BOOL bResult = FALSE;
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) bResult |= pPanel->Enable(bEnable);
  return bResult;
}

CGLRegion* CGLFrame::GetRegion(int nIndex) {
  CGLPanel* pPanel = GetPanel(-1);
  return pPanel ? pPanel->GetRegion(nIndex) : nullptr;
}

CGLRegion* CGLFrame::GetRegion(CPoint point) {
  // The point arrives in client coordinates, the panel search needs screen coordinates and the
  // panel its own client coordinates. The qualified call below runs the CGLWindow version, past
  // any override.
  if (m_hWnd) ClientToScreen(&point);
  CGLPanel* pPanel = GetPanel(point);
  if (!pPanel) return nullptr;
  pPanel->ScreenToClient(&point);
  return pPanel->CGLWindow::GetRegion(point);
}

CGLSeries* CGLFrame::GetSeries(CGLSeries* pSeries) {
  for (int i = 0; i < GetPanelCount(); i++) {
    CGLPanel* pPanel = m_arrPanels.GetAt(i);
    if (pPanel && !ClientRect(pPanel).IsRectEmpty())
      if (CGLSeries* pShown = pPanel->GetSeries(pSeries)) return pShown;
  }
  return nullptr;
}

CGLSeries* CGLFrame::GetSeries(int nIndex) {
  CGLPanel* pPanel = GetPanel(nIndex);
  return pPanel ? pPanel->GetSeries(-1) : nullptr;
}

// The point is in screen coordinates here, unlike in GetRegion, and goes to the panel search
// unconverted.
CGLSeries* CGLFrame::GetSeries(CPoint point) {
  Lock(INFINITE);
  CGLPanel* pPanel = GetPanel(point);
  CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
  Unlock();
  return pSeries;
}

int CGLFrame::IsToolActive(int nCommand) {
  int nResult = 0;
  for (int i = 0; i < GetPanelCount(); i++) {
    CGLPanel* pPanel = m_arrPanels.GetAt(i);
    if (pPanel && !ClientRect(pPanel).IsRectEmpty()) nResult |= pPanel->IsToolActive(nCommand);
  }
  return nResult;
}

int CGLFrame::SetScale(double dScale) {
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) pPanel->SetScale(dScale);
  return 1;
}

// One reference is held from Attach or AddSeries until the Release at the end, so the series stays
// alive while it is relinked and handed to the panel. The returned pointer carries no reference
// for the caller.
CGLSeries* CGLFrame::SetSeries(CGLPanel* pPanel, CGLSeries* pSeries) {
  if (!pPanel) return nullptr;
  if (pPanel->GetSeries(-1) == pSeries) return pSeries;
  if (pSeries) {
    if (!pSeries->GetWindow()) pSeries = AddSeries(pSeries, pPanel, -1);
    else pSeries->Attach();
  }
  // Tested again because an AddSeries override may return null; the panel is then emptied.
  if (pSeries) {
    pSeries->Link(nullptr, pSeries, 0x201, CGLVector(0, 0, 0), nullptr);
    if (m_nLinkMode) pSeries->Link(nullptr, pSeries, 0x101, CGLVector(0, 0, 0), nullptr);
  }
  pPanel->SetSeries(pSeries);
  if (pSeries) pSeries->Release();
  return pSeries;
}

// The reference added here is the one SetSeries releases, so an override must return its series
// with one as well.
CGLSeries* CGLFrame::AddSeries(CGLSeries* pSeries, CGLPanel*, int) {
  if (pSeries) pSeries->Attach();
  return pSeries;
}

void CGLFrame::EndSeries(CGLSeries*) { Refresh(); }

// A null pSeries clears every panel.
void CGLFrame::RemoveSeries(CGLSeries* pSeries) {
  for (int i = 0; i < GetPanelCount(); i++) {
    CGLPanel* pPanel = m_arrPanels.GetAt(i);
    if (pPanel && (!pSeries || pPanel->GetSeries(-1) == pSeries)) pPanel->SetSeries(nullptr);
  }
}

void CGLFrame::SetLinkMode(int nMode) {
  m_nLinkMode = nMode;
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) Relink(pPanel->GetSeries(-1), 0);
  // Linking waits until all series have been unlinked; done in the same loop, a later unlinking
  // could undo links just made.
  if (nMode)
    for (int i = 0; i < GetPanelCount(); i++)
      if (CGLPanel* pPanel = m_arrPanels.GetAt(i))
        if (CGLSeries* pSeries = pPanel->GetSeries(-1))
          pSeries->Link(nullptr, pSeries, 0x101, CGLVector(0, 0, 0), nullptr);
}

const char* CGLFrame::GetBlankPanelText(CGLPanel*) { return nullptr; }

// ---------------------------------------------------------------------------
// Painting

void CGLFrame::FillBackground(CDC* pDC, CRect rect) {
  const COLORREF color = CGLConfig::Get().GetFrameBkgndColor();
  if (pDC) {
    pDC->FillSolidRect(&rect, color);
    return;
  }
  if (!m_hWnd) return;
  // The context comes from GetDC, so it must go back through ReleaseDC. Detach keeps the CDC
  // destructor from deleting it.
  CDC dc;
  dc.Attach(::GetDC(m_hWnd));
  if (!dc.m_hDC) return;
  dc.FillSolidRect(&rect, color);
  ::ReleaseDC(m_hWnd, dc.Detach());
}

// The frame paints its own background only while it has no panels; otherwise the panels draw
// themselves and rect is not used.
void CGLFrame::Draw(CDC* pDC, CRect rect) {
  if (GetPanelCount() > 0) {
    for (int i = 0; i < GetPanelCount(); i++)
      if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) pPanel->Draw(pDC, CRect(0, 0, 0, 0));
    return;
  }
  FillBackground(pDC, pDC ? rect : ClientRect(this));
}

int CGLFrame::Refresh() {
  if (GetPanelCount() > 0) {
    for (int i = 0; i < GetPanelCount(); i++)
      if (CGLPanel* pPanel = m_arrPanels.GetAt(i)) pPanel->Refresh();
  } else {
    FillBackground(nullptr, ClientRect(this));
  }
  return 1;
}

BOOL CGLFrame::OnEraseBkgnd(CDC* pDC) {
  FillBackground(pDC, ClientRect(this));
  return TRUE;
}

void CGLFrame::OnPaint() {
  // The update rectangle is read before CPaintDC is made, because BeginPaint validates the region
  // and it would then read as empty.
  CRect update;
  ::GetUpdateRect(m_hWnd, &update, FALSE);
  CPaintDC dc(this);
  dc.FillSolidRect(&update, CGLConfig::Get().GetFrameBkgndColor());
}

// Windows sends palette messages to top-level windows, so they have to be passed on to the child
// panels. Posting means the frame does not wait for a panel while it holds its lock.
void CGLFrame::OnPaletteChanged(CWnd* pFocusWnd) {
  CGLWindow::OnPaletteChanged(pFocusWnd);
  Lock(INFINITE);
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && pPanel->GetSafeHwnd())
      pPanel->PostMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(pFocusWnd ? pFocusWnd->GetSafeHwnd() : nullptr),
                          0);
  Unlock();
}

// Returns 0 because the frame realizes no palette itself; the panels handle the posted message
// later.
BOOL CGLFrame::OnQueryNewPalette() {
  Lock(INFINITE);
  for (int i = 0; i < GetPanelCount(); i++)
    if (CGLPanel* pPanel = m_arrPanels.GetAt(i); pPanel && pPanel->GetSafeHwnd())
      pPanel->PostMessage(WM_QUERYNEWPALETTE, 0, 0);
  Unlock();
  return 0;
}
