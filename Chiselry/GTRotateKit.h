// CGTRotateKit: turns the pixels of the bound cell's image by a rotation
// code and resets the cell's view; hands the cell's zoom and shift to its
// series. Everything else is the kits' shared behaviour.
#pragma once

#include "GTToolKit.h"

class AFX_EXT_CLASS CGTRotateKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTRotateKit)

 public:
  static constexpr int CMD_APPLY_SERIES = 0x1070000;

  CGTRotateKit();
  ~CGTRotateKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  void ButtonClick(CPoint point, UINT nFlags) override;
  void DoubleClick(CPoint point, UINT nFlags) override;
  CString GetInfo(int nIndex) override;
  // 0x1070000: the series takes the cell's view; any other command turns
  // the image's pixels by nArgument (the buffer's rotation code).
  int Execute(int nCommand, int nArgument) override;

 protected:
  DECLARE_MESSAGE_MAP()
};
