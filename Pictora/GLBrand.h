// CGLBrand: the buffer type that carries an image's sort key (a number and
// a patient-space origin). The data model's per-image information derives
// from it and draws the cell's overlay text through Draw.
#pragma once

#include "GLBuffer.h"

class AFX_EXT_CLASS CGLBrand : public CGLBuffer {
  DECLARE_DYNAMIC(CGLBrand)

 public:
  explicit CGLBrand(void* pUnused = nullptr);
  ~CGLBrand() override = default;

  void SetSortOrigin(const CGLVector& v) { m_vSortOrigin = v; }
  CGLVector GetSortOrigin() const { return m_vSortOrigin; }
  void SetSortNumber(int nNumber) { m_nSortNumber = nNumber; }
  int GetSortNumber() const { return m_nSortNumber; }
  // The sort origin and the sort number as a double; always 1.
  int GetSortPos(CGLVector& origin, double& dNumber) const;

 private:
  int m_nSortNumber = 0;
  CGLVector m_vSortOrigin;
};
