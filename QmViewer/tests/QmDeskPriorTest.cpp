// Which earlier studies of the patient a prior-study rule loads with the
// current study, over study records built here.
#include "FxStudyInfo.h"
#include "PriorRule.h"
#include "QmDesk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Record {
  int nId;
  COleDateTime date;
  const char* pszModality;
  const char* pszProcedure;
  int nStatus;
};

COleDateTime At(int y, int m, int d, int h = 12) { return COleDateTime(y, m, d, h, 0, 0); }

// The patient's history in list order; the current study (id 100, CT on
// 10 June 2024 at noon) is listed among them.
const std::vector<Record> kHistory = {
    {1, At(2023, 1, 1), "CT", "HEAD", 3},     {2, At(2023, 6, 1), "mr", "Knee", 3},
    {3, At(2024, 1, 1), "ct", "chest", 3},    {7, At(2024, 2, 1), "CR", "CHEST", 2},
    {4, At(2024, 6, 10, 9), "CT", "HEAD", 3}, {100, At(2024, 6, 10), "CT", "HEAD", 3},
    {5, At(2024, 6, 10, 15), "CT", "HEAD", 3}, {6, At(2024, 7, 1), "CT", "HEAD", 3},
};

struct Case {
  const char* pszName;
  int nCount;
  int nIncludeSameDay;
  int nIgnoreUnreported;
  std::vector<const char*> arrModalities;   // empty: any modality
  std::vector<const char*> arrProcedures;   // empty: any procedure
  COleDateTime limit;                        // valid: the date limit is on
  std::vector<int> arrExpected;
};

class QmDeskPriorTest : public ::testing::TestWithParam<Case> {
 protected:
  QmDeskPriorTest() {
    for (const Record& record : kHistory) {
      auto* pInfo = new CFxStudyInfo;
      pInfo->SetFormalID(record.nId);
      pInfo->SetExamDate(record.date);
      pInfo->SetModality(record.pszModality);
      pInfo->SetProcedure(record.pszProcedure);
      pInfo->SetStatus(record.nStatus);
      m_history.Add(pInfo);
    }
    m_current.SetFormalID(100);
    m_current.SetExamDate(At(2024, 6, 10));
  }

  static void Fill(CStringArray& arrTarget, const std::vector<const char*>& arrTexts) {
    for (const char* pszText : arrTexts) arrTarget.Add(pszText);
  }

  CFxStudyInfoArray m_history;
  CFxStudyInfo m_current;
};

TEST_P(QmDeskPriorTest, ChoosesTheNewestMatchingEarlierStudies) {
  const Case& test = GetParam();
  CPriorRule rule;
  rule.m_nCount = test.nCount;
  rule.m_nIncludeSameDay = test.nIncludeSameDay;
  rule.m_nIgnoreUnreported = test.nIgnoreUnreported;
  rule.m_nAllModality = test.arrModalities.empty();
  Fill(rule.m_arrModalities, test.arrModalities);
  rule.m_nAllProcedure = test.arrProcedures.empty();
  Fill(rule.m_arrProcedures, test.arrProcedures);
  rule.m_nUseDateLimit = test.limit.GetStatus() == COleDateTime::valid && test.limit.GetYear() > 1900;
  rule.m_dateLimit = test.limit;

  EXPECT_EQ(QmDeskChoosePriorStudies(rule, m_current, m_history), test.arrExpected);
  // The rule the save dialog shows keeps its count.
  EXPECT_EQ(rule.m_nCount, test.nCount);
}

const COleDateTime kNoLimit;

INSTANTIATE_TEST_SUITE_P(
    Rules, QmDeskPriorTest,
    ::testing::Values(
        // Three earlier CT matches (1, 3, 4), two asked: the two newest, newest first.
        Case{"CountTwo", 2, 0, 0, {"CT"}, {}, kNoLimit, {4, 3}},
        // The same-day study performed later counts only with the option;
        // the current study itself is skipped.
        Case{"SameDayLater", 3, 1, 0, {"CT"}, {}, kNoLimit, {5, 4, 3}},
        Case{"SameDayLaterWithout", 3, 0, 0, {"CT"}, {}, kNoLimit, {4, 3, 1}},
        Case{"DateLimit", 5, 0, 0, {"CT"}, {}, At(2024, 1, 1, 18), {4, 3}},
        Case{"ModalityListUpperCases", 5, 0, 0, {"MR"}, {}, kNoLimit, {2}},
        Case{"ProcedureListUpperCases", 5, 0, 0, {}, {"CHEST"}, kNoLimit, {7, 3}},
        Case{"ProcedureListReportedOnly", 5, 0, 1, {}, {"CHEST"}, kNoLimit, {3}},
        Case{"AnyStudy", 9, 0, 0, {}, {}, kNoLimit, {4, 7, 3, 2, 1}},
        Case{"UnreportedIgnored", 9, 0, 1, {}, {}, kNoLimit, {4, 3, 2, 1}},
        Case{"CountZero", 0, 1, 0, {}, {}, kNoLimit, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.pszName); });

TEST_F(QmDeskPriorTest, InvalidDatesLoadNothing) {
  CPriorRule rule;
  rule.m_nCount = 9;
  rule.m_nIgnoreUnreported = 0;
  // An entry with an invalid date is never chosen.
  COleDateTime broken = At(2024, 3, 1);
  broken.SetStatus(COleDateTime::invalid);
  auto* pBroken = new CFxStudyInfo;
  pBroken->SetFormalID(8);
  pBroken->SetExamDate(broken);
  m_history.InsertAt(4, pBroken);
  EXPECT_EQ(QmDeskChoosePriorStudies(rule, m_current, m_history), (std::vector<int>{5, 4, 7, 3, 2, 1}));

  // An invalid exam date of the current study loads none.
  COleDateTime exam = m_current.GetExamDate();
  exam.SetStatus(COleDateTime::invalid);
  m_current.SetExamDate(exam);
  EXPECT_TRUE(QmDeskChoosePriorStudies(rule, m_current, m_history).empty());
}

}  // namespace
