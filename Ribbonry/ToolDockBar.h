// The library's docking classes: dock bars painted in the desktop colour
// that give flat toolbars thin borders, and the drag tracker that keeps a
// dragged toolbar at the top or the bottom edge of the screen.
#pragma once

#include "framework/DockBar.h"
#include "framework/DockContext.h"

class CToolDockBar : public CDockBar {
  DECLARE_DYNAMIC(CToolDockBar)

 public:
  CToolDockBar() = default;
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CToolDockContext : public CDockContext {
 public:
  explicit CToolDockContext(CControlBar* pBar) : CDockContext(pBar) {}

  void StartDrag(CPoint pt) override;
  void StartResize(int nHitTest, CPoint pt) override;
  // A drag moves the outline to the point and once more to the snapped point.
  void TrackMove(CPoint pt) override;

  // The y a dragged bar snaps to: 1 in the upper half of the screen, else the
  // screen height less the given height.
  static int SnapY(int y, int nHeight);
};
