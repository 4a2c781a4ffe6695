// CGLShape: a stack that shows a shaded surface of its slices instead of
// the slices themselves. Its image index is the threshold (0 to 65535): for
// each slice a diagonal walk finds the first pixel at or above it, and the
// depth at which it was found shades the result. Its run-time class is the
// stack's.
#pragma once

#include "GLStack.h"

class AFX_EXT_CLASS CGLShape : public CGLStack {
 public:
  explicit CGLShape(CGLWindow* pWindow = nullptr);
  ~CGLShape() override;

  int Create(int nType, int nSize, void* pData) override;
  // The threshold range: below 0 gives 0, above 65535 gives 65535.
  double CheckImageIndex(double dIndex, int nMode) override;
  // The shaded surface (mode 0: its geometry only); referenced, or null.
  CGLImage* TakeImage(double dIndex, int nMode) override;

  // Brightness by depth step: entries 0 to 16 fall from 256 to 10, the
  // rest are 40.
  static int GetShade(int nStep);
};
