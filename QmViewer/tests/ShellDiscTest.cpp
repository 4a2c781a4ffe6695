// The viewer's main window with the real image loader on the small sample
// disc: studies opened through WM_OPENSTUDY become patients with labelled
// studies and headed series, the "A" study's close takes its patient, and a
// close issued while a study loads comes back once the loader has come to
// rest.
#include "ShellTestSupport.h"

#include "FxSeries.h"
#include "QmPatient.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace shelltest;

namespace {

using ShellDiscTest = ShellDiscFixture;

}  // namespace

TEST_F(ShellDiscTest, StudiesBecomePatientsAndTheAStudysCloseTakesItsPatient) {
  ASSERT_TRUE(OpenAndLoad(1001));
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  ASSERT_TRUE(OpenAndLoad(1002));
  ASSERT_EQ(m_pFrame->m_patients.GetSize(), 1);
  CFxStudy* pCT = FindStudy(1001);
  CFxStudy* pMR = FindStudy(1002);
  EXPECT_STREQ(pCT->GetHeader(), "A");
  EXPECT_STREQ(pMR->GetHeader(), "R1");
  ASSERT_GT(pCT->GetSeriesCount(), 0);
  ASSERT_GT(pMR->GetSeriesCount(), 0);
  for (int k = 0; k < pCT->GetSeriesCount(); k++)
    EXPECT_EQ(std::string(pCT->GetSeries(k)->GetHeader()), "A:" + std::to_string(k + 1));
  EXPECT_STREQ(pMR->GetSeries(0)->GetHeader(), "R1:1");
  CFxPatientInfo* pInfoA = m_pFrame->m_patients.GetAt(0)->GetInfo();
  EXPECT_EQ(m_pFrame->GetToolInfo()->GetText().Find(pInfoA->GetLastName()), 1);

  ASSERT_TRUE(OpenAndLoad(1003));
  ASSERT_EQ(m_pFrame->m_patients.GetSize(), 2);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  CFxPatient* pPatientB = m_pFrame->m_patients.GetAt(1);
  EXPECT_STREQ(FindStudy(1003)->GetHeader(), "A");
  // The caption names patient B and lists patient A as its one item.
  EXPECT_EQ(m_pFrame->GetToolInfo()->GetItemCount(), 1);
  EXPECT_EQ(m_pFrame->GetToolInfo()->GetItemData(0), 0u);

  // The report of the open studies names them with their series. A study
  // says it finished loading before its loader writes the load's time: the
  // third study's line is waited for, so that no line comes in between.
  int nLoadTimes = 0;
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& line : PerfLines()) nLoadTimes += line.find("; Load Time = ") != std::string::npos;
    return nLoadTimes >= 3;
  }));
  m_pFrame->LogMemoryStatus("");
  const auto lines = PerfLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "There are 2 patients with 3 studies in memory:");
  EXPECT_NE(lines[6].find("0: CT performed "), std::string::npos) << lines[6];
  EXPECT_NE(lines[6].find(" series; "), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7].find("         0: \""), 0u) << lines[7];

  // Closing the CT study (labelled "A") closes patient A; B is shown.
  m_pFrame->SelectPatient(0);
  m_pFrame->CloseStudy(nullptr, nullptr, pCT, FALSE, TRUE);
  ASSERT_EQ(m_pFrame->m_patients.GetSize(), 1);
  EXPECT_EQ(m_pFrame->m_patients.GetAt(0), pPatientB);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 0);
  EXPECT_EQ(m_pFrame->GetDesk(-1), static_cast<CQmPatient*>(pPatientB)->GetDesk());
  EXPECT_EQ(m_questions.size(), 2u);  // the CT and the MR study were asked about
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  // A repeated request for an open study only brings it to front.
  m_pFrame->SendMessage(WM_OPENSTUDY, 1003, 0);
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
}

TEST_F(ShellDiscTest, CloseDuringTheLoadReturnsAfterTheLoaderCameToRest) {
  m_pFrame->SendMessage(WM_OPENSTUDY, 1001, 0);
  // The first series has arrived; the study is still loading.
  ASSERT_TRUE(PumpUntil([&] {
    CFxStudy* pStudy = FindStudy(1001);
    return pStudy && pStudy->GetSeriesCount() > 0;
  }));
  CFxStudy* pCT = FindStudy(1001);
  m_pFrame->CloseStudy(nullptr, nullptr, pCT, TRUE, TRUE);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  // Whatever the loader still sends refers to no open study; the count of
  // pending loads comes back to 0 and no wait cursor stays.
  EXPECT_TRUE(PumpUntil([&] { return m_pFrame->GetPendingOpens() == 0; }));
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
  // An unknown study is refused by the loader (its failure notice lowers
  // the count once): the count goes back to 0.
  m_pFrame->SendMessage(WM_OPENSTUDY, 424242, 0);
  EXPECT_TRUE(PumpUntil([&] { return m_pFrame->GetPendingOpens() == 0; }));
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
}
