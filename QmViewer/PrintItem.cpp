#include "PrintItem.h"

#include <cmath>

namespace {

double NotZero(double dValue) { return std::trunc(dValue) == 0.0 ? 1.0 : dValue; }

}  // namespace

void CPrintItem::SetWindow(double dLower, double dUpper, bool bHasBuffer, double dSlope, double dIntercept) {
  m_dSlope = bHasBuffer ? dSlope : 0.0;
  m_dIntercept = bHasBuffer ? dIntercept : 0.0;
  const double middle = (dUpper + dLower) * 0.5;
  if (m_dSlope != 0.0) {
    m_dWindowWidth = std::fabs(m_dSlope) * (dUpper - dLower);
    m_dWindowCenter = m_dSlope * middle + m_dIntercept;
  } else {
    m_dWindowWidth = dUpper - dLower;
    m_dWindowCenter = m_dSlope * m_dIntercept + middle;
  }
  m_dWindowWidth = NotZero(m_dWindowWidth);
  m_dWindowCenter = NotZero(m_dWindowCenter);
}
