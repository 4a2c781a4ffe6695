// CGLFilter: one image operation of a cell's render pipeline, applied to the
// pixel buffer before it is stretched: value inversion (kind 1) or 3 x 3
// convolution (kind 2, smoothing for negative factors, sharpening for
// positive ones). Process reads a rectangle of a buffer and hands back a new,
// smaller buffer with the result.
#pragma once

#include "GLDataArray.h"

class CGLBuffer;

class AFX_EXT_CLASS CGLFilter : public CGLData {
  DECLARE_DYNAMIC(CGLFilter)

 public:
  static constexpr int INVERT = 1;
  static constexpr int CONVOLVE = 2;

  explicit CGLFilter(int nKind);
  ~CGLFilter() override = default;

  // The kind; it also decides the rim.
  int SetType(int nType) override;

  // --- virtual operations added here (their order is fixed) ---
  virtual double GetMinFactor();
  virtual double GetMaxFactor();
  virtual double GetFactor();
  // Stores the factor held to [GetMinFactor, GetMaxFactor].
  virtual double SetFactor(double dFactor);
  // How far inside a source rectangle the output reaches.
  virtual CRect GetRimRect();
  // Takes the rim off rect (never leaving it inverted).
  virtual void AdjustRect(CRect& rect);
  // Filters the source rectangle of pBuffer into a new buffer two units
  // narrower and two rows lower, and replaces pBuffer with it; the source
  // rectangle becomes the new buffer's. The new buffer has no reference:
  // the caller attaches it and releases the one it passed in. 1 when
  // pBuffer was replaced.
  virtual int Process(CGLBuffer*& pBuffer, CRect& rectSource, CRect& rectTarget, int nMode, int* pStop);

 private:
  double m_dFactor = 0.0;
  CRect m_rectRim;
};

// The list of a cell's filters.
class AFX_EXT_CLASS CGLFilterArray : public CGLDataArray {
  DECLARE_DYNAMIC(CGLFilterArray)
};
