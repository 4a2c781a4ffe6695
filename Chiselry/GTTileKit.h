// CGTTileKit: how many images of a series its panel shows side by side (at
// most 8 x 8). The kit binds the cell's series. Its window draws a chooser,
// a grid of the largest layout with the current one outlined; a click on a
// grid cell gives the series that many columns and rows (the columns shared
// out over the monitors the series spans). The wheel with Shift or Ctrl, or
// over the kit window, adds or removes a row and a column; other steps go to
// the series' own selection handling. SetValue sets the layout or the
// frame's panel count.
#pragma once

#include "GTToolKit.h"

class CGLSeries;

class AFX_EXT_CLASS CGTTileKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTTileKit)

 public:
  CGTTileKit();
  ~CGTTileKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  // (panels, columns, rows): the series takes columns x rows when their
  // product is not 0 (the answer its scale), else the frame takes panels.
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  // (panels of the frame, columns, rows); (0, 1, 64) without either.
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  // "%d x %d": columns and rows.
  CString GetInfo(int nIndex) override;
  // Ends the drag; the series' layout snaps to whole counts.
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  // The chooser grid with the current layout outlined.
  void Draw(CDC* pDC) override;
  // A click on the chooser's grid cell (column, row) lays the series out.
  void ButtonClick(CPoint point, UINT nFlags) override;
  void Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) override;

  // How many monitors the series' screen rectangle touches.
  static int MonitorCount(CGLSeries* pSeries);

 protected:
  void OnMouseMove(UINT nFlags, CPoint point) override;
  DECLARE_MESSAGE_MAP()

 private:
  void WheelLayout(CGLSeries* pSeries, double dy);
};
