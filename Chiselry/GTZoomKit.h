// CGTZoomKit: zoom and pan of the bound cell. In zoom mode (GL_CMD_ZOOM) a
// plain drag zooms about the drag's start and Shift pans; in pan mode
// (0x20000) a plain drag pans and Shift zooms; Ctrl changes window and level
// in both. The kit's window is a navigator over the cell's thumbnail; a
// double click on an image switches the series between zoom 1 and 3.
#pragma once

#include "GTToolKit.h"

class AFX_EXT_CLASS CGTZoomKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTZoomKit)

 public:
  static constexpr int MODE_ZOOM = 0x10000;
  static constexpr int MODE_PAN = 0x20000;
  static constexpr int CMD_APPLY_SERIES = 0x1070000;

  CGTZoomKit();
  ~CGTZoomKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  // (zoom, lower limit, upper limit): the cell zooms when the range is valid.
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  // The zoom in percent and the size of the shown part.
  CString GetInfo(int nIndex) override;
  void ButtonClick(CPoint point, UINT nFlags) override;
  void DoubleClick(CPoint point, UINT nFlags) override;
  int Execute(int nCommand, int nArgument) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The buffer point under pt of rect, the whole buffer spread over rect.
  static CPoint MapToBuffer(CRect buffer, CRect rect, CPoint point);
  // Ctrl drag: window and level of q; 0 when q has a table but no pixels.
  static int StepLevel(CGLToken* q, double dx, double dy);
  // Plain zoom-mode drag: zooms q keeping the image point under the drag's start.
  void ZoomAboutStart(CGLToken* q, double dy);
};
