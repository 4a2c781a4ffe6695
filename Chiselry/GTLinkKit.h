// CGTLinkKit: the offset between linked series. The kit shows the 3-D offset
// the link applies to the bound series; a forward wheel step (function 2)
// moves it by a quarter of the slice distance per unit of wheel delta
// towards the next slice; a click (function 5 or Ctrl) sends the series its
// click command; a double click makes every other series of the link show
// the clicked point.
#pragma once

#include "GTToolKit.h"

class CGLSeries;

class AFX_EXT_CLASS CGTLinkKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTLinkKit)

 public:
  static constexpr int FUNC_OFFSET = 2;
  static constexpr int FUNC_CLICK = 5;
  static constexpr int CMD_SERIES_CLICK = 0x10c0000;

  CGTLinkKit();
  ~CGTLinkKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  // (zoom of the cell, 0, 6).
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int Execute(int nCommand, int nArgument) override;
  // "Offset\nX:%4.1f\nY:%4.1f\nZ:%4.1f" of the series' own offset.
  CString GetInfo(int nIndex) override;
  void ButtonClick(CPoint point, UINT nFlags) override;
  void DoubleClick(CPoint point, UINT nFlags) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;

  // The step from the current image's position p to its neighbour q in the
  // direction (+1 or -1): q - p along the series' parallel images, else
  // along the image's normal.
  static CGLVector NeighbourStep(CGLSeries* pSeries, int nIndex, int nDirection);

 protected:
  DECLARE_MESSAGE_MAP()
};
