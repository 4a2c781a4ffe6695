// The prior-study rule: which earlier studies of the patient load with the
// first series of a patient's only study.
#include "QmDesk.h"

#include "FxStudyInfo.h"
#include "PriorRule.h"

namespace {

// A date cut to its day as year * 10000 + month * 100 + day.
int DayOf(const COleDateTime& date) { return date.GetYear() * 10000 + date.GetMonth() * 100 + date.GetDay(); }

bool IsValid(const COleDateTime& date) { return date.GetStatus() == COleDateTime::valid; }

// True when the text, upper-cased, is exactly one of the list.
bool IsListed(const CString& strText, const CStringArray& arrList) {
  CString strUpper = strText;
  strUpper.MakeUpper();
  for (int i = 0; i < arrList.GetSize(); ++i)
    if (strUpper == arrList[i]) return true;
  return false;
}

// The last entry (from the end) that lies before the exam: on or before its
// day with the same-day option, strictly before it otherwise; -1 when none.
int LastEarlierEntry(const CPriorRule& rule, const COleDateTime& exam, CFxStudyInfoArray& history) {
  const int nExamDay = DayOf(exam);
  for (int i = history.GetSize() - 1; i >= 0; --i) {
    const CFxStudyInfo* pEntry = history.GetAt(i);
    if (!pEntry || !IsValid(pEntry->GetExamDate())) continue;
    const COleDateTime& date = pEntry->GetExamDate();
    if (rule.m_nIncludeSameDay ? DayOf(date) <= nExamDay : date < exam) return i;
  }
  return -1;
}

bool Qualifies(const CPriorRule& rule, const CFxStudyInfo& current, const CFxStudyInfo* pEntry) {
  if (!pEntry || pEntry->GetFormalID() == current.GetFormalID()) return false;
  const COleDateTime& date = pEntry->GetExamDate();
  if (!IsValid(date)) return false;
  if (!rule.m_nAllModality && !IsListed(pEntry->GetModality(), rule.m_arrModalities)) return false;
  if (!rule.m_nAllProcedure && !IsListed(pEntry->GetProcedure(), rule.m_arrProcedures)) return false;
  if (rule.m_nIgnoreUnreported && pEntry->GetStatus() != CFxStudyInfo::STATUS_REPORTED) return false;
  if (rule.m_nIncludeSameDay && DayOf(date) > DayOf(current.GetExamDate())) return false;
  if (rule.m_nUseDateLimit && IsValid(rule.m_dateLimit) && DayOf(date) < DayOf(rule.m_dateLimit)) return false;
  return true;
}

}  // namespace

std::vector<int> QmDeskChoosePriorStudies(const CPriorRule& rule, const CFxStudyInfo& current,
                                          CFxStudyInfoArray& history) {
  std::vector<int> arrIds;
  const COleDateTime& exam = current.GetExamDate();
  if (!IsValid(exam)) return arrIds;
  int nLeft = rule.m_nCount;
  for (int i = LastEarlierEntry(rule, exam, history); i >= 0 && nLeft > 0; --i) {
    const CFxStudyInfo* pEntry = history.GetAt(i);
    if (!Qualifies(rule, current, pEntry)) continue;
    arrIds.push_back(pEntry->GetFormalID());
    --nLeft;
  }
  return arrIds;
}
