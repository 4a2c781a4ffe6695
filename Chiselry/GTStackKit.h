// CGTStackKit: paging and cine over a stacked series. A vertical drag or a
// wheel step moves the current image; other functions move, stretch or cut
// the cine range (the first and last image cine plays) or change the cine
// speed. The kit also offers a side view of the stack (one column of every
// image, the first image in the bottom row) and reports the cine rate.
//
// Functions (the high word of the process mode, chosen by the host):
//   0x60000  paging; with Ctrl or Shift a range move
//   0x70000  a button drag or a Ctrl wheel moves the range, a plain wheel
//            step changes the speed
//   0x1030000 range start, 0x1040000 range end, 0x1080000 range move
#pragma once

#include "GTToolKit.h"

class CGLSeries;

class AFX_EXT_CLASS CGTStackKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTStackKit)

 public:
  static constexpr int MODE_PAGE = 0x60000;
  static constexpr int MODE_SPEED = 0x70000;
  static constexpr int MODE_RANGE_START = 0x1030000;
  static constexpr int MODE_RANGE_END = 0x1040000;
  static constexpr int MODE_RANGE_MOVE = 0x1080000;
  // A stack of at most this many images has an empty side view.
  static constexpr int SIDE_VIEW_MIN_IMAGES = 11;

  CGTStackKit();
  ~CGTStackKit() override;

  // Binds the current series of the cell's panel; drops the side view.
  void Attach(int& nMode, CGLToken* pToken) override;
  // v.x becomes the speed of the series' synchroniser.
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  // (speed, 0, 24); speed 0 without series or synchroniser.
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  // The side view, built on demand (one reference held by the kit).
  CGLBuffer* GetBuffer(int nIndex) override;
  void SetBuffer(CGLBuffer* pBuffer) override;
  // "Rate %2d(%2d)fps": the rate asked for and the rate reached.
  CString GetInfo(int nIndex) override;
  // Links the other series to the point of the double click.
  void DoubleClick(CPoint point, UINT nFlags) override;

  // The column of the images the side view shows; -1 until first built.
  double GetStripPos() const { return m_dStripPos; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void Page(CGLSeries* pSeries, double d);
  void ChangeSpeed(CGLSeries* pSeries, double d);
  void MoveRange(CGLSeries* pSeries, double d, UINT nFlags);
  void MoveRangeEnd(CGLSeries* pSeries, double d, bool bStart);
  CGLBuffer* BuildSideView();

  CGLBuffer* m_pSideView = nullptr;
  double m_dStripPos = -1.0;
  int m_nStripDirection = 1;
};
