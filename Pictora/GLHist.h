// CGLHist: the histogram and the region statistics of an image.
//
// As a histogram it counts the values of a buffer into bins (one byte per
// bin in its own data block: logarithmic or linear picture of the counts)
// and estimates a display range that leaves out sparse tails. As a
// statistics object it measures a rectangle, the ellipse inscribed in a
// rectangle or one point: minimum, maximum (its own value range) and mean
// (its average), and for the ellipse the standard deviation, the pixel count
// and the area. Units of sources deeper than 8 bits are read as signed
// 16-bit values.
//
// Nothing happens unless a source is given and the histogram has 8 bits per
// unit.
#pragma once

#include "GLBuffer.h"

class AFX_EXT_CLASS CGLHist : public CGLBuffer {
  DECLARE_DYNAMIC(CGLHist)

 public:
  CGLHist();
  ~CGLHist() override = default;

  // --- virtual operations added here (their order is fixed) ---
  // The bin byte below which a bin counts as sparse.
  virtual int GetThreshold();
  // Bins over rect of the source (the whole source when rect is empty);
  // mode 0 logarithmic, any other linear.
  virtual int Create(CGLBuffer* pSource, CRect rect, int nMode, int nBins);
  virtual int Estimate(CGLBuffer* pSource, CPoint point, int nFirst, int nSecond);
  virtual int Estimate(CGLBuffer* pSource, CRect rect, int nFirst, int nSecond);
  virtual int EstimateEllipse(CGLBuffer* pSource, CRect rect, int nFirst, int nSecond);
  virtual void GetEstimatedRange(int& nLow, int& nHigh);
  using CGLData::Create;

  int GetNbPixels() const { return m_nPixels; }
  double GetEllipseArea() const { return m_dEllipseArea; }
  double GetStandardDeviation() const { return m_dStandardDeviation; }
  CRect GetEllipseRect() const { return m_rectEllipse; }
  CPoint GetFocus1() const { return m_ptFocus1; }
  CPoint GetFocus2() const { return m_ptFocus2; }

 private:
  void SetEllipseFromRect(CRect rect);
  BOOL IsPointWithinEllipse(int x, int y) const;
  // The part of rect (the source's rectangle when empty) inside the source
  // and its data.
  static CRect ClampToSource(CGLBuffer* pSource, CRect rect, BOOL bIntersect);
  // Whether rect (the source's rectangle when empty) shares any unit with the source.
  static BOOL OverlapsSource(CGLBuffer* pSource, const CRect& rect);

  int m_nEstimatedLow = 0;
  int m_nEstimatedHigh = 0;
  int m_nPixels = 0;
  double m_dEllipseArea = 0.0;
  double m_dStandardDeviation = 0.0;
  CRect m_rectEllipse;
  CPoint m_ptFocus1;
  CPoint m_ptFocus2;
};
