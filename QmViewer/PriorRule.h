// CPriorRule: which prior studies of the patient are loaded with a study.
// It travels as the auxiliary object of the study's information: a protocol
// load makes or drops it, the desk reads it when the study's series load,
// the save dialog edits it.
#pragma once

#include "GLData.h"
#include "base/Collections.h"
#include "base/DateTime.h"

class CPriorRule : public CGLData {
 public:
  CPriorRule() = default;
  ~CPriorRule() override = default;

  // Copies the switches, the count and the date limit; each list is
  // emptied and refilled only when its "all" switch is off.
  CPriorRule& operator=(const CPriorRule& other);

  int m_nLoad = 1;
  int m_nCount = 1;
  int m_nAllModality = 1;
  CStringArray m_arrModalities;
  int m_nAllProcedure = 1;
  CStringArray m_arrProcedures;
  int m_nIgnoreUnreported = 1;
  int m_nIncludeSameDay = 1;
  int m_nUseDateLimit = 0;
  COleDateTime m_dateLimit;
};
