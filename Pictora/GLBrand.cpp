/*
 * Tags the buffer as type 7 and hands out its sort key.
 */
#include "GLBrand.h"

IMPLEMENT_DYNAMIC(CGLBrand, CGLBuffer)

CGLBrand::CGLBrand(void*) { SetType(7); }

int CGLBrand::GetSortPos(CGLVector& origin, double& dNumber) const {
  origin = m_vSortOrigin;
  dNumber = m_nSortNumber;
  return 1;
}
