// CGTPrintKit: the kit of the print tool window. It draws nothing of its
// own; a click over the image starts a drag during which the cell draws
// without overlay, and every step refreshes the kit while the cell has a
// series.
#pragma once

#include "GTToolKit.h"

class AFX_EXT_CLASS CGTPrintKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTPrintKit)

 public:
  CGTPrintKit();
  ~CGTPrintKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  void Draw(CDC* pDC) override;
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int Execute(int nCommand, int nArgument) override;
  CString GetInfo(int nIndex) override;
  void DoubleClick(CPoint point, UINT nFlags) override;
  void ButtonClick(CPoint point, UINT nFlags) override;

 protected:
  DECLARE_MESSAGE_MAP()
};
