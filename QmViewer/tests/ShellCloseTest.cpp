// Closing studies and patients: the bridge's questions and a cancel, the
// studies the loader has given up, the "A" study closing its patient, the
// scale handed to the bridge, messages taken by a close's pump, Close All
// Unreported and the start view after the last patient.
#include "ShellTestSupport.h"

using namespace shelltest;

namespace {

class ShellCloseTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_bEngine = true;
    ShellFrameTest::SetUp();
    m_pLoader = new StandInLoader;
    CGLGlobal::Get()->AddLoader(m_pLoader);
  }
  void TearDown() override {
    CMainFrame::ResetExitStep();
    ShellFrameTest::TearDown();
  }
  // A patient with studies of those ids and load states, each finished
  // loading unless said otherwise.
  CFxPatient* PatientWith(std::vector<std::pair<int, int>> studies, bool bFinished = true) {
    CFxPatient* pPatient = AddPatient("Doe", "John", 1 + m_pFrame->m_patients.GetSize());
    int nDay = 1;
    for (auto [nId, nState] : studies) {
      CFxStudy* pStudy = AddStudy(pPatient, nId, Date(2003, 1, nDay++));
      pStudy->GetInfo()->m_nLoadState = nState;
      pStudy->SetLoadingFinished(bFinished);
    }
    m_pFrame->SortStudies(pPatient);
    return pPatient;
  }
  std::vector<int> AskedIds() const {
    std::vector<int> ids;
    for (const auto& q : m_questions) ids.push_back(q.nStudyId);
    return ids;
  }
  std::vector<int> MoreFlags() const {
    std::vector<int> flags;
    for (const auto& q : m_questions) flags.push_back(q.bMoreFollow);
    return flags;
  }

  StandInLoader* m_pLoader = nullptr;
};

}  // namespace

TEST_F(ShellCloseTest, PatientCloseAsksPerStudyAndStopsAtACancel) {
  CFxPatient* pPatient = PatientWith({{1, 3}, {2, 3}, {3, 3}});
  EXPECT_TRUE(m_pFrame->ClosePatient(pPatient, FALSE));
  EXPECT_EQ(AskedIds(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(MoreFlags(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(m_questions[0].bClosingPatient, 1);
  EXPECT_EQ(m_pLoader->m_arrClosed, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m_pFrame->m_bClosingPatient, 0);

  // A cancel at the second study: the third is neither asked about nor
  // closed, and the patient stays.
  m_questions.clear();
  m_pLoader->m_arrClosed.clear();
  m_answers = {0, 2};
  EXPECT_FALSE(m_pFrame->ClosePatient(pPatient, FALSE));
  EXPECT_EQ(AskedIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(m_pLoader->m_arrClosed, (std::vector<int>{1}));
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 1);
  EXPECT_EQ(m_pFrame->m_bClosingPatient, 0);
  EXPECT_EQ(m_app.GetWaitCursorCount(), 0);
}

TEST_F(ShellCloseTest, StudiesBeingRetrievedOrGivenUpAreSkipped) {
  // The only study to close comes last: no more follow it.
  CFxPatient* pPatient = PatientWith({{1, 1}, {2, 4}, {3, 3}});
  EXPECT_TRUE(m_pFrame->ClosePatient(pPatient, FALSE));
  EXPECT_EQ(AskedIds(), (std::vector<int>{3}));
  EXPECT_EQ(MoreFlags(), (std::vector<int>{0}));
  // All given up: nothing asked, no loader told.
  m_questions.clear();
  m_pLoader->m_arrClosed.clear();
  CFxPatient* pGivenUp = PatientWith({{4, 4}, {5, 4}}, false);
  EXPECT_TRUE(m_pFrame->ClosePatient(pGivenUp, FALSE));
  EXPECT_TRUE(m_questions.empty());
  EXPECT_TRUE(m_pLoader->m_arrClosed.empty());
  // Without questions the bridge is not asked at all.
  EXPECT_TRUE(m_pFrame->ClosePatient(pPatient, TRUE));
  EXPECT_TRUE(m_questions.empty());
  EXPECT_EQ(m_pLoader->m_arrClosed, (std::vector<int>{3}));
}

TEST_F(ShellCloseTest, TheBridgeHearsScaleSecurityAndReportState) {
  m_config.m_nToolScale = 125;
  m_config.m_nSecurityLevel = 3;
  m_config.m_nStudyReportedNotify = 1;
  CFxPatient* pPatient = PatientWith({{1, 3}});
  pPatient->GetStudy(0)->GetInfo()->SetStatus(CFxStudyInfo::STATUS_REPORTED);
  EXPECT_EQ(m_pFrame->SendMessage(WM_CLOSESTUDY, 1, 1), 0);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_FLOAT_EQ(m_questions[0].fScale, 1.25f);
  EXPECT_EQ(m_questions[0].nSecurityLevel, 3);
  EXPECT_EQ(m_questions[0].bReported, 1);
  EXPECT_EQ(m_questions[0].bNotify, 1);
  EXPECT_EQ(m_questions[0].bMoreFollow, 1);
  EXPECT_EQ(m_questions[0].bClosingPatient, 0);
  EXPECT_EQ(m_questions[0].pWnd, m_pFrame.get());
  // The answer is the message's result; an unknown study counts as not reported.
  m_answers = {2};
  EXPECT_EQ(m_pFrame->SendMessage(WM_CLOSESTUDY, 99, 0), 2);
  EXPECT_EQ(m_questions[1].bReported, 0);
}

TEST_F(ShellCloseTest, ClosingAStudyRelabelsAndTheAStudyTakesItsPatient) {
  CFxPatient* pPatient = PatientWith({{1, 3}, {2, 3}, {3, 3}});
  CFxStudy* pOldest = pPatient->GetStudy(0);
  CFxStudy* pMiddle = pPatient->GetStudy(1);
  CFxStudy* pPrimary = pPatient->GetStudy(2);
  ASSERT_STREQ(pPrimary->GetHeader(), "A");
  ASSERT_STREQ(pMiddle->GetHeader(), "R1");
  ASSERT_STREQ(pOldest->GetHeader(), "R2");
  // An "R" study: asked once, the loader told, the study leaves, labels follow.
  m_pFrame->CloseStudy(nullptr, nullptr, pMiddle, FALSE, TRUE);
  EXPECT_EQ(AskedIds(), (std::vector<int>{2}));
  EXPECT_EQ(m_questions[0].bMoreFollow, 0);
  EXPECT_EQ(m_pLoader->m_arrClosed, (std::vector<int>{2}));
  ASSERT_EQ(pPatient->GetStudyCount(), 2);
  EXPECT_STREQ(pOldest->GetHeader(), "R1");
  // A cancelled close keeps the study.
  m_answers = {2};
  m_pFrame->CloseStudy(nullptr, nullptr, pOldest, FALSE, TRUE);
  EXPECT_EQ(pPatient->GetStudyCount(), 2);
  // The "A" study closes every study of the patient and removes it.
  PatientWith({{7, 3}});
  m_pFrame->m_patients.SetCurrentIndex(0);
  m_questions.clear();
  m_pFrame->CloseStudy(nullptr, nullptr, pPrimary, FALSE, TRUE);
  EXPECT_EQ(AskedIds(), (std::vector<int>{1, 3}));
  ASSERT_EQ(m_pFrame->m_patients.GetSize(), 1);
  EXPECT_TRUE(m_pFrame->m_patients.GetAt(0)->IsStudyExist(7));
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 0);
}

TEST_F(ShellCloseTest, StartViewAfterTheLastPatientOutsideDiscMode) {
  CFxPatient* pPatient = PatientWith({{1, 3}});
  g_nDiscMode = 2;
  m_config.m_nDefaultStudyList = 2;
  TakeQueued();
  m_pFrame->CloseStudy(nullptr, nullptr, pPatient->GetStudy(0), TRUE, TRUE);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  EXPECT_EQ(CountCommands(TakeQueued(), 32784), 1);
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(), "  ");
  // In disc mode nothing comes up.
  g_nDiscMode = 1;
  pPatient = PatientWith({{2, 3}});
  m_pFrame->CloseStudy(nullptr, nullptr, pPatient->GetStudy(0), TRUE, TRUE);
  EXPECT_EQ(CountCommands(TakeQueued(), 32784), 0);
}

TEST_F(ShellCloseTest, CloseAllUnreportedClosesEveryPatientWithoutQuestions) {
  PatientWith({{1, 3}, {2, 3}});
  PatientWith({{3, 3}});
  g_nDiscMode = 2;
  TakeQueued();
  m_pFrame->SendMessage(WM_COMMAND, 32923, 0);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  EXPECT_TRUE(m_questions.empty());
  EXPECT_EQ(m_pLoader->m_arrClosed, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(CountCommands(TakeQueued(), 32784), 1);
}

TEST_F(ShellCloseTest, QuitTakenByTheCloseIsPostedAgain) {
  // The study never finishes, so the pump runs until the queue is empty.
  CFxPatient* pPatient = PatientWith({{1, 3}}, false);
  TakeQueued();
  ::PostQuitMessage(7);
  m_pFrame->PostMessage(WM_USER + 999, 0, 0);
  EXPECT_TRUE(m_pFrame->ClosePatient(pPatient, TRUE));
  const auto queued = TakeQueued();
  bool bQuit = false;
  for (const MSG& msg : queued) bQuit = bQuit || (msg.message == WM_QUIT && msg.wParam == 7);
  EXPECT_TRUE(bQuit);
}

TEST_F(ShellCloseTest, ExitInsideAClosesPumpClosesNothingTwice) {
  CFxPatient* pPatient = PatientWith({{1, 3}, {2, 3}});
  CFxStudy* pStudy = pPatient->GetStudy(1);
  pStudy->Attach();  // the caller's own reference, as a desk holds its study
  TakeQueued();
  // The exit's first step closes and removes the patient from inside the
  // close's pump; the close then finds it gone.
  m_pFrame->PostMessage(WM_CLOSE, 0, 0);
  m_pFrame->CloseStudy(nullptr, nullptr, pStudy, TRUE, TRUE);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  EXPECT_EQ(CMainFrame::GetExitStep(), 1);
  // A second close of the same study, as a launcher's request would run it.
  m_pFrame->CloseStudy(nullptr, nullptr, pStudy, TRUE, TRUE);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  pStudy->Release();
  TakeQueued();
}

TEST_F(ShellCloseTest, AStudyNoOpenPatientHoldsClosesNoPatient) {
  m_bViewerPatients = true;
  PatientWith({{1, 3}});
  auto* pOrphan = new CFxStudy;
  pOrphan->Attach();
  auto* pInfo = new CFxStudyInfo;
  pInfo->SetFormalID(99);
  pOrphan->SetInfo(pInfo);
  pOrphan->SetHeader("A");
  m_pFrame->CloseStudy(nullptr, m_pFrame->GetDesk(0), pOrphan, FALSE, TRUE);
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 1);
  EXPECT_TRUE(m_questions.empty());
  EXPECT_TRUE(m_pLoader->m_arrClosed.empty());
  pOrphan->Release();
}
