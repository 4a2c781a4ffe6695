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

class ShellDiscTest : public ShellFrameTest {
 protected:
  static void SetUpTestSuite() {
    s_pDisc = new qmtest::Scratch;
    const std::string strCommand = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output '" + (*s_pDisc / "disc") +
                                   "' --size small > /dev/null 2>&1";
    s_bDiscWritten = std::system(strCommand.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete s_pDisc;
    s_pDisc = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_bDiscWritten);
    m_bEngine = true;
    ShellFrameTest::SetUp();
    ASSERT_NE(m_config.AttachLoader(m_config.GetLoaderName(), m_config.GetLoaderEntry()), nullptr);
    // The study source reads the disc above the program's folder.
    char szFolder[4096] = {};
    ASSERT_NE(::getcwd(szFolder, sizeof(szFolder)), nullptr);
    m_strFolder = szFolder;
    ASSERT_EQ(::chdir((*s_pDisc / "disc/Viewer").c_str()), 0);
  }
  void TearDown() override {
    // The patients go while the loader still exists.
    if (m_pFrame) m_pFrame->m_patients.RemoveAll();
    ShellFrameTest::TearDown();
    EXPECT_EQ(::chdir(m_strFolder.c_str()), 0);
  }

  // Runs the queue until the condition holds; false after 60 s.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Pump();
    }
    return true;
  }
  CFxStudy* FindStudy(int nStudyId) {
    const int nPatient = m_pFrame->m_patients.FindStudy(nStudyId);
    CFxPatient* pPatient = nPatient >= 0 ? m_pFrame->m_patients.GetAt(nPatient) : nullptr;
    for (int i = 0; pPatient && i < pPatient->GetStudyCount(); i++)
      if (CFxStudy* pStudy = pPatient->GetStudy(i); pStudy && pStudy->GetInfo()->GetFormalID() == nStudyId)
        return pStudy;
    return nullptr;
  }
  bool OpenAndLoad(int nStudyId) {
    m_pFrame->SendMessage(WM_OPENSTUDY, WPARAM(nStudyId), 0);
    return PumpUntil([&] {
      CFxStudy* pStudy = FindStudy(nStudyId);
      return pStudy && pStudy->IsLoadingFinished() && m_pFrame->GetPendingOpens() == 0;
    });
  }

  static inline qmtest::Scratch* s_pDisc = nullptr;
  static inline bool s_bDiscWritten = false;
  std::string m_strFolder;
};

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

  // The report of the open studies names them with their series.
  PerfLines();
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
