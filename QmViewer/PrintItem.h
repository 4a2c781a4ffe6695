// One image to print (CPrintItem) or to send (CSendItem): its file, its
// BagID and, for printing, the window and rescale it is shown with.
#pragma once

#include "base/String.h"

class CPrintItem {
 public:
  CString m_strFilePath;
  int m_nBagID = 0;
  double m_dWindowWidth = 0.0;
  double m_dWindowCenter = 0.0;
  double m_dSlope = 0.0;
  double m_dIntercept = 0.0;

  // Takes the window of a cell's lookup table (its range bounds in stored
  // units) and the rescale of the image's pixel buffer. With a slope s other
  // than 0 the window is given in rescaled units: width |s| x (upper - lower),
  // centre s x (upper + lower) / 2 + intercept; with s = 0 the width is
  // upper - lower and the centre s x intercept + (upper + lower) / 2. A width
  // or centre whose integer part is 0 becomes 1.0. Without a pixel buffer
  // slope and intercept are 0.
  void SetWindow(double dLower, double dUpper, bool bHasBuffer, double dSlope, double dIntercept);
};

class CSendItem {
 public:
  CString m_strFilePath;
  int m_nBagID = 0;
};
