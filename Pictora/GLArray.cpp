/*
 * Moves a fractional position through a pointer list and reads or replaces the element at its
 * whole part.
 */
#include "GLArray.h"

#include <cmath>

IMPLEMENT_DYNAMIC(CGLArray, CPtrArray)

void CGLArray::SetAt(int nIndex, void* pElement) {
  if (nIndex < 0) return;
  CPtrArray::SetAtGrow(nIndex, pElement);
}

// With 5 elements, 7.2 becomes 4.0; with none, 0.0 becomes -1.0.
double CGLArray::SetCurrentPos(double dPos) {
  const int nCount = GetSize();
  if (!(dPos >= 0.0)) dPos = 0.0;  // negatives and NaN
  if (dPos >= nCount) dPos = nCount - 1;
  m_dCurrentPos = dPos;
  return m_dCurrentPos;
}

// Wrapping drops the fraction: in 5 elements, 4.5 plus 1.0 gives 0.0, not 0.5.
double CGLArray::GetNextPos(double dStep) const {
  const double dPos = m_dCurrentPos + dStep;
  if (dPos < 0.0) return GetSize() - 1;
  if (dPos >= GetSize()) return 0.0;
  return dPos;
}

double CGLArray::GetPrevPos(double dStep) const {
  const double dPos = m_dCurrentPos - dStep;
  if (dPos < 0.0) return GetSize() - 1;
  if (dPos >= GetSize()) return 0.0;
  return dPos;
}

void* CGLArray::GetCurrent() {
  if (m_dCurrentPos < 0.0 && GetSize() > 0) m_dCurrentPos = 0.0;
  return GetAt(static_cast<int>(std::trunc(m_dCurrentPos)));
}

// At -1.0, as left by an empty list, nothing is stored and -1 is returned.
int CGLArray::SetCurrent(void* pElement) {
  const int nIndex = static_cast<int>(std::trunc(m_dCurrentPos));
  if (IsIndexValid(nIndex)) CPtrArray::SetAt(nIndex, pElement);
  return nIndex;
}
