/*
 * Copies a prior rule so that a list whose "all" switch is on arrives empty, whatever the source
 * held.
 */
#include "PriorRule.h"

CPriorRule& CPriorRule::operator=(const CPriorRule& other) {
  // Without this test a self-assignment would empty a list before copying it from itself.
  if (this == &other) return *this;
  m_nLoad = other.m_nLoad;
  m_nCount = other.m_nCount;
  m_nAllModality = other.m_nAllModality;
  m_arrModalities.RemoveAll();
  if (m_nAllModality == 0) m_arrModalities.Copy(other.m_arrModalities);
  m_nAllProcedure = other.m_nAllProcedure;
  m_arrProcedures.RemoveAll();
  if (m_nAllProcedure == 0) m_arrProcedures.Copy(other.m_arrProcedures);
  m_nIgnoreUnreported = other.m_nIgnoreUnreported;
  m_nIncludeSameDay = other.m_nIncludeSameDay;
  m_nUseDateLimit = other.m_nUseDateLimit;
  m_dateLimit = other.m_dateLimit;
  return *this;
}
