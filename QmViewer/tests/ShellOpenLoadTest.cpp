// Opening studies and the loader's notices: the open-study limit, requests
// for open studies, a refused request, the pending count with its wait
// cursor, study labels and series headers, and the notices' bad input.
#include "ShellTestSupport.h"

#include "FxSeries.h"
#include "controls/StatusBarControl.h"

using namespace shelltest;

namespace {

class ShellOpenLoadTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp so that it already holds while that runs.
    m_bEngine = true;
    ShellFrameTest::SetUp();
    m_pLoader = new StandInLoader;
    // The fixture keeps its pointer only to steer and inspect the loader, and does not delete it.
    CGLGlobal::Get()->AddLoader(m_pLoader);
  }
  // n studies of one patient each, one patient per 5 studies.
  void OpenStudies(int nCount) {
    CFxPatient* pPatient = nullptr;
    for (int i = 0; i < nCount; i++) {
      // The 19 studies of the limit test give 4 patients, begun at 0, 5, 10 and 15, with 5, 5, 5
      // and 4 studies.
      if (i % 5 == 0) pPatient = AddPatient("P", std::to_string(i).c_str(), 100 + i);
      AddStudy(pPatient, 1000 + i, Date(2003, 1, 1 + i % 28));
    }
  }
  LRESULT Open(int nStudyId, LPARAM lParam = 0) { return m_pFrame->SendMessage(WM_OPENSTUDY, WPARAM(nStudyId), lParam); }
  int WaitLevels() const { return m_app.GetWaitCursorCount(); }
  CFxSeries* AddSeries(CFxStudy* pStudy, const char* pszUID) {
    auto* pSeries = new CFxSeries(pStudy);
    auto* pInfo = new CFxSeriesInfo;
    pInfo->SetSeriesUID(pszUID);
    pSeries->SetInfo(pInfo);
    // The info must be set by now, since the window handles the notice before this call returns.
    pStudy->AddSeries(pSeries);  // sends WM_ADDSERIES
    return pSeries;
  }

  StandInLoader* m_pLoader = nullptr;
  qor::kernel::MessageBoxScript m_boxes;
};

}  // namespace

TEST_F(ShellOpenLoadTest, LimitCountsOpenAndPendingStudies) {
  struct Case {
    int nDiscMode, nMax;
    // At the second request 19 studies are open and 1 is pending, 20 in all. A limit of 20 refuses
    // it outside disc mode, 21 still lets it in, and -1 means no limit.
    bool bRefused;
  } const cases[] = {{2, 20, true}, {1, 20, false}, {2, -1, false}, {2, 21, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disc mode " << c.nDiscMode << ", MaxStudy " << c.nMax);
    // The cases share one frame, so the patients of the case before have to go; its pending loads
    // were ended at the bottom of the loop.
    m_pFrame->m_patients.RemoveAll();
    m_config.m_nMaxPatient = c.nMax;
    g_nDiscMode = c.nDiscMode;
    OpenStudies(19);
    Open(5000);  // pending from here on
    ASSERT_EQ(m_pFrame->GetPendingOpens(), 1);
    // The list of boxes grows over the whole test, so a new box is told by the count going up.
    const size_t nBoxes = m_boxes.Shown().size();
    m_pLoader->m_arrRequests.clear();
    m_questions.clear();
    Open(5001);
    EXPECT_EQ(m_pLoader->m_arrRequests.size(), c.bRefused ? 0u : 1u);
    if (c.bRefused) {
      ASSERT_EQ(m_boxes.Shown().size(), nBoxes + 1);
      EXPECT_EQ(m_boxes.Shown().back().text,
                "Unable to open additional studies.\r\nThe number of simultaneously open studies must not exceed "
                "20.\r\nPlease close at least one study before opening another.");
      EXPECT_EQ(m_boxes.Shown().back().type & MB_TOPMOST, UINT(MB_TOPMOST));
    }
    // In disc mode the first patient made room, its studies asked about.
    if (c.nDiscMode == 1) {
      // The first patient's 5 studies are asked about and closed, which leaves 3 of 4 patients and
      // room for the request.
      EXPECT_EQ(m_questions.size(), 5u);
      EXPECT_EQ(m_pFrame->m_patients.GetSize(), 3);
    } else {
      EXPECT_TRUE(m_questions.empty());
      EXPECT_EQ(m_pFrame->m_patients.GetSize(), 4);
    }
    // End both loads.
    m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);
    // Two notices end studies 5000 and 5001. In the refused case the second finds nothing pending
    // and leaves the count at 0, so each case starts from 0.
    m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);
  }
}

TEST_F(ShellOpenLoadTest, PendingCountKeepsOneWaitCursorLevelAndNeverWraps) {
  EXPECT_EQ(WaitLevels(), 0);
  Open(7001);
  Open(7002);
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 2);
  // The wait cursor goes up once for the first pending load, not once per load, and comes down
  // when the last one ends.
  EXPECT_EQ(WaitLevels(), 1);
  m_pFrame->SendMessage(WM_ADDSERIES, 0, 1);  // a failed load
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 1);
  EXPECT_EQ(WaitLevels(), 1);
  m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);  // an ended load
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
  EXPECT_EQ(WaitLevels(), 0);
  // A stray notice leaves 0, and a limit still lets a request through.
  m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
  EXPECT_EQ(WaitLevels(), 0);
  // With nothing open or pending, a limit of 1 has room for one request. A count that had wrapped
  // below 0 to a huge number would be over the limit and refuse it.
  m_config.m_nMaxPatient = 1;
  Open(7003);
  EXPECT_EQ(m_pLoader->m_arrRequests.size(), 3u);
  EXPECT_EQ(m_pLoader->m_arrRequests.back().nOption, 0);
}

TEST_F(ShellOpenLoadTest, RefusedRequestIsReportedAndNotCounted) {
  m_pLoader->m_nAnswer = 0;
  Open(4242);
  ASSERT_EQ(m_boxes.Shown().size(), 1u);
  EXPECT_EQ(m_boxes.Shown()[0].text, "Could not load study #4242");
  // The low four bits of a message box type hold its set of buttons.
  EXPECT_EQ(m_boxes.Shown()[0].type & 0xF, UINT(MB_OKCANCEL));
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
  EXPECT_EQ(WaitLevels(), 0);
  // The low word of the answer is the length of the text, the high word its drawing style. A
  // length of 0 shows that no loading message is left in the first pane.
  EXPECT_EQ(::SendMessage(m_pFrame->m_wndStatusBar.m_hWnd, SB_GETTEXTLENGTH, 0, 0) & 0xFFFF, 0);
}

TEST_F(ShellOpenLoadTest, OpenStudiesAreBroughtToFrontNotLoaded) {
  m_bViewerPatients = true;
  CFxPatient* pFirst = AddPatient("Doe", "John", 1);
  AddStudy(pFirst, 11, Date(2003, 1, 1));
  CFxPatient* pSecond = AddPatient("Roe", "Jane", 2);
  AddStudy(pSecond, 21, Date(2003, 1, 1));
  // The 9 is a marker: it turns to 0 when the request switches patients, and stays when the
  // request has nothing to do.
  m_pFrame->m_nHeaderStudyId = 9;
  // Another patient's study: that patient becomes current.
  Open(21);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);
  // The current patient's study without a target: nothing more.
  m_pFrame->m_nHeaderStudyId = 9;
  Open(21);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 9);
  EXPECT_TRUE(m_pLoader->m_arrRequests.empty());
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);
}

TEST_F(ShellOpenLoadTest, PriorStudyOfTheCurrentPatientIsLoadedAndTheInBoxCloses) {
  CFxPatient* pPatient = AddPatient("Doe", "John", 1);
  AddStudy(pPatient, 11, Date(2003, 1, 1));
  auto* pPrior = new CFxStudyInfo;
  pPrior->SetFormalID(12);
  // The patient's info lists study 12, but the patient holds no such CFxStudy. The study is thus
  // known without being open, and the request has to reach the loader.
  pPatient->GetInfo()->GetStudies().Add(pPrior);
  g_nDiscMode = 2;
  m_pFrame->m_nHeaderStudyId = 9;
  Open(12);
  ASSERT_EQ(m_pLoader->m_arrRequests.size(), 1u);
  EXPECT_EQ(m_pLoader->m_arrRequests[0].nID, 12);
  EXPECT_EQ(m_pLoader->m_arrRequests[0].pData, nullptr);  // no tab strip under the cursor
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);                // a known study hides the header viewer
  EXPECT_EQ(m_nInBoxCloses, 1);
  // Ends the load so that no pending count or wait cursor outlasts the test.
  m_pFrame->SendMessage(WM_ADDSERIES, 0, 0);
}

TEST_F(ShellOpenLoadTest, StudiesAreLabelledNewestFirstAndSeriesHeaded) {
  CFxPatient* pPatient = AddPatient("Doe", "John", 1);
  CFxStudy* p2001 = AddStudy(pPatient, 1, Date(2001, 5, 1));
  AddSeries(p2001, "1.1");
  EXPECT_STREQ(p2001->GetHeader(), "A");
  CFxStudy* p2003 = AddStudy(pPatient, 3, Date(2003, 5, 1));
  CFxStudy* p2002 = AddStudy(pPatient, 2, Date(2002, 5, 1));
  CFxSeries* pFirst = AddSeries(p2003, "3.1");
  CFxSeries* pSecond = AddSeries(p2003, "3.2");
  CFxSeries* pOld = p2001->GetSeries(0);
  // The oldest study keeps the "A" it got while it was alone. Only the others are ranked by date,
  // newest first, whatever the order they were added in.
  EXPECT_STREQ(p2001->GetHeader(), "A");
  EXPECT_STREQ(p2003->GetHeader(), "R1");
  EXPECT_STREQ(p2002->GetHeader(), "R2");
  EXPECT_STREQ(pFirst->GetHeader(), "R1:1");
  EXPECT_STREQ(pSecond->GetHeader(), "R1:2");
  EXPECT_STREQ(pOld->GetHeader(), "A:1");
  // Without its "A" study the newest one becomes "A" at the next sort.
  pPatient->RemoveStudy(p2001);
  // Removing the study does not relabel by itself here; the sort gives out the labels again and
  // rewrites the series headers with them.
  m_pFrame->SortStudies(pPatient);
  EXPECT_STREQ(p2003->GetHeader(), "A");
  EXPECT_STREQ(p2002->GetHeader(), "R1");
  EXPECT_STREQ(pSecond->GetHeader(), "A:2");
}

TEST_F(ShellOpenLoadTest, NoticesOfStudiesNoPatientHoldsAreIgnored) {
  // A series of a study that no open patient holds.
  auto* pStray = new CFxStudy;
  // No patient holds this study, so the test keeps its own reference until the Release below.
  pStray->Attach();
  CFxSeries* pSeries = AddSeries(pStray, "9.1");
  // The notice was sent from inside AddSeries; the empty header shows that the window passed it
  // over.
  EXPECT_STREQ(pSeries->GetHeader(), "");
  EXPECT_EQ(m_pFrame->SendMessage(WM_ENDSERIES, reinterpret_cast<WPARAM>(pSeries), 0), 0);
  EXPECT_EQ(m_pFrame->SendMessage(WM_ENDSTUDY, reinterpret_cast<WPARAM>(pStray), 0), 0);
  EXPECT_EQ(m_pFrame->SendMessage(WM_ENDSTUDY, 0, 0), 0);
  EXPECT_EQ(m_pFrame->SendMessage(WM_ADDSTUDY, 0, 0), 0);
  pStray->Release();
  // Released studies: an unknown id answers 1, a known one is marked.
  CFxPatient* pPatient = AddPatient("Doe", "John", 1);
  CFxStudy* pStudy = AddStudy(pPatient, 31, Date(2003, 1, 1));
  // The answer is 1 whether or not the study is found, so the loading flag has to tell the two
  // cases apart.
  EXPECT_EQ(m_pFrame->SendMessage(WM_STUDYRELEASED, 99, 0), 1);
  EXPECT_FALSE(pStudy->IsLoadingFinished());
  EXPECT_EQ(m_pFrame->SendMessage(WM_STUDYRELEASED, 31, 0), 1);
  EXPECT_TRUE(pStudy->IsLoadingFinished());
}

TEST_F(ShellOpenLoadTest, ImageLoadFailuresAreToldPerStudy) {
  CFxPatient* pPatient = AddPatient("Doe", "John", 1);
  AddStudy(pPatient, 31, Date(2003, 6, 14, 9, 5));
  // The last parameter is the number of failed images: 1 picks the singular wording, 3 the plural
  // one with the number in front.
  m_pFrame->SendMessage(WM_IMAGELOADFAILURE, 31, 1);
  m_pFrame->SendMessage(WM_IMAGELOADFAILURE, 31, 3);
  m_pFrame->SendMessage(WM_IMAGELOADFAILURE, 77, 3);
  const auto shown = m_boxes.Shown();
  // Three notices but two boxes: no open patient holds study 77, so its failure is not shown.
  ASSERT_EQ(shown.size(), 2u);
  const std::string strTail = "\n\nPlease contact QOR Technologies technical support\nto resolve this issue.";
  EXPECT_EQ(shown[0].text,
            "An image in the Saturday, June 14, 2003, 09:05\nstudy of Doe, John\ncould not be displayed due to a "
            "problem\nloading the file containing the image." + strTail);
  EXPECT_EQ(shown[1].text,
            "3 of the images in the Saturday, June 14, 2003, 09:05\nstudy of Doe, John\ncould not be displayed due "
            "to a problem\nloading the image files." + strTail);
  EXPECT_EQ(shown[1].caption, "Image Load Failure");
  EXPECT_EQ(shown[1].owner, m_pFrame->m_hWnd);
}
