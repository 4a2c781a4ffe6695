// Series grouping: which series an image joins, how series are numbered and
// labelled, which messages the main window sees at the end of a load, and a
// load from a second thread while the main window's handlers lock the study.
#include "FxFolderInfo.h"
#include "FxMainWindow.h"
#include "FxPatientArray.h"
#include "FxStudyFixture.h"
#include "FxTestSupport.h"

#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using fxtest::ImageSpec;
using fxtest::MainWindow;
using fxtest::SeenMessage;
using fxtest::StudyRef;

// The members are built in declaration order and destroyed in reverse. m_config therefore exists
// before m_current takes its address, and the window, whose destructor still pumps messages, goes
// first, while the configuration is current and the box script is in place.
class FxGroupingTest : public ::testing::Test {
 protected:
  FxGroupingTest() : m_current(&m_config) { m_config.m_nSeriesAutoNumberMode = 1; }

  // The messages sent so far (posted WM_SELECTSTUDY counted apart).
  std::vector<UINT> Sent(int* pnSelect = nullptr) {
    // Posted messages stay in the queue until they are pumped, so pumping has to come before
    // Take(). Take() empties the record, and a second call reports only what arrived since the
    // first.
    m_main.Pump();
    std::vector<UINT> arrSent;
    int nSelect = 0;
    for (const SeenMessage& m : m_main.Take()) {
      // A posted message is recorded when the queue is pumped, not when it was posted, so its
      // place among the sent ones says nothing. Counting it apart keeps the order of the others
      // comparable.
      if (m.nMessage == WM_SELECTSTUDY) nSelect++;
      else arrSent.push_back(m.nMessage);
    }
    if (pnSelect) *pnSelect = nSelect;
    return arrSent;
  }

  // Closing a study without a loader that saves fails: the boxes are
  // answered here.
  qor::kernel::MessageBoxScript m_boxes;
  fxtest::TestConfig m_config;
  fxtest::CurrentConfig m_current;
  MainWindow m_main;
};

struct SeriesExpect {
  const char* pszName;
  const char* pszVisualID;
  int nImages;
};

TEST_F(FxGroupingTest, ImageStreamsFormTheirSeries) {
  // In "echoes" the three images share a UID and a number. The first and third carry e1 and meet
  // in "1e1", while e2 gets a series of its own, "1e2". The name leaves the echo out, so both read
  // " 1 : 1 ". Scouts never meet: two with the same UID give "1s1" and "1s2".
  const struct {
    const char* pszCase;
    bool bStudyRecord;
    const char* pszSourceUID;  // a source series the study record announces
    std::vector<ImageSpec> arrImages;
    std::vector<SeriesExpect> arrSeries;
    // One WM_SELECTSTUDY is expected for each image that finds a series in a study with a record.
    // "study without record" still forms a series, yet expects none.
    int nSelect;
  } cases[] = {
      {"echoes",
       true,
       nullptr,
       {{"1.1", 5, "e1"}, {"1.1", 5, "e2"}, {"1.1", 5, "e1"}},
       {{" 1 : 1 ", "1e1", 2}, {" 1 : 1 ", "1e2", 1}},
       3},
      {"scouts",
       true,
       "2.1",
       {{"2.1", 4, "", true}, {"2.1", 4, "", true}},
       {{" 1 : 1 ", "1s1", 1}, {" 1 : 1 ", "1s2", 1}},
       2},
      {"third distinct uid",
       true,
       nullptr,
       {{"a", 7}, {"b", 8}, {"a", 7}, {"c", 9}},
       {{" 1 : 1 ", "1", 2}, {" 1 : 2 ", "2", 1}, {" 1 : 3 ", "3", 1}},
       4},
      {"source series", true, "4.1", {{"4.1", 12}, {"4.1", 12}}, {{" 1 : 1 ", "1", 2}}, 2},
      {"no record",
       true,
       nullptr,
       {{"5.1", 1, "", false, "Axial", false}, {"5.1", 1, "", false, "Axial", true, false}},
       {},
       0},
      {"study without record", false, nullptr, {{"6.1", 3}, {"6.1", 3}}, {{" 1 ", "1", 2}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CFxStudyInfo* pStudyInfo = c.bStudyRecord ? fxtest::MakeStudyInfo(77) : nullptr;
    // A case that names a source UID must also set bStudyRecord, because pStudyInfo is null
    // otherwise.
    if (c.pszSourceUID) fxtest::AddSourceSeries(pStudyInfo, c.pszSourceUID, 5);
    StudyRef study(pStudyInfo);
    for (const ImageSpec& spec : c.arrImages) study.Append(spec);
    // This has to be fatal: the loop below runs to the study's own count and uses the index on
    // c.arrSeries, which a longer study would overrun.
    ASSERT_EQ(study->GetSeriesCount(), static_cast<int>(c.arrSeries.size()));
    for (int i = 0; i < study->GetSeriesCount(); i++) {
      CFxSeries* pSeries = study->GetSeries(i);
      EXPECT_EQ(pSeries->GetName(), c.arrSeries[i].pszName) << i;
      EXPECT_STREQ(pSeries->GetSeriesInfo()->GetVisualID(), c.arrSeries[i].pszVisualID) << i;
      EXPECT_EQ(pSeries->GetImageCount(), c.arrSeries[i].nImages) << i;
      EXPECT_EQ(pSeries->GetFlag(), 0x30000) << i;
      EXPECT_EQ(pSeries->GetNumber(), i);
      EXPECT_EQ(pSeries->GetStudy(), study.Get());
      // Every image of the series shows the series' label and number.
      for (int j = 0; j < pSeries->GetImages()->GetSize(); j++) {
        CFxImageInfo* pInfo = fxtest::InfoOf(static_cast<CGLImage*>(pSeries->GetImages()->GetAt(j)));
        EXPECT_EQ(pInfo->GetValue(FX_SLOT_VISUAL_ID), c.arrSeries[i].pszVisualID);
        EXPECT_EQ(pInfo->GetSeriesInfo(), pSeries->GetSeriesInfo());
      }
    }
    int nSelect = 0;
    // The parentheses matter: they ask for as many copies of WM_ADDSERIES as there are series,
    // where braces would list two values. The message goes out per new series, not per image, so
    // "echoes" expects two for its three images.
    EXPECT_EQ(Sent(&nSelect), std::vector<UINT>(c.arrSeries.size(), WM_ADDSERIES));
    EXPECT_EQ(nSelect, c.nSelect);
  }
}

TEST_F(FxGroupingTest, SlotsSourceSeriesAndDates) {
  CFxStudyInfo* pStudyInfo = fxtest::MakeStudyInfo(12);
  CFxSeriesInfo* pSource = fxtest::AddSourceSeries(pStudyInfo, "4.1", 5);
  StudyRef study(pStudyInfo);
  study.Append({"4.1", 12, "", false, "  Sag T2 "});
  ASSERT_EQ(study->GetSeriesCount(), 1);
  // The announced record takes the file's values and becomes the series'.
  EXPECT_EQ(study->GetSeries(0)->GetSeriesInfo(), pSource);
  // The blanks around the file's "  Sag T2 " are gone, both in the record and in the image's slot
  // checked below.
  EXPECT_STREQ(pSource->GetDescription(), "Sag T2");
  // Automatic numbering gives the record the running number 1, while the image's slot keeps the
  // file's 12. The 5 handed to AddSourceSeries survives as the bag ID.
  EXPECT_EQ(pSource->GetFormalID(), 1);
  EXPECT_EQ(pSource->GetBagID(), 5);
  CFxImageInfo* pInfo = fxtest::InfoOf(static_cast<CGLImage*>(study->GetAt(0)));
  EXPECT_EQ(pInfo->GetValue(FX_SLOT_SERIES_NUMBER), "12");
  EXPECT_EQ(pInfo->GetValue(FX_SLOT_EXAM_DATE), "05-Mar-2024 02:30PM");
  EXPECT_EQ(pInfo->GetValue(FX_SLOT_EXAM_TIME), "02:30PM");
  EXPECT_EQ(pInfo->GetValue(FX_SLOT_SERIES_DESCRIPTION), "Sag T2");

  // An invalid exam date: "(invalid date)" only for an image that joins.
  CFxStudyInfo* pInvalid = fxtest::MakeStudyInfo(13, false);
  StudyRef dated(pInvalid);
  // Both images have the same UID and number, so the first one creates the series and the second
  // one joins it. Only the second gets the replacement text.
  dated.Append({"7.1", 1});
  dated.Append({"7.1", 1});
  CFxImageInfo* pFirst = fxtest::InfoOf(static_cast<CGLImage*>(dated->GetAt(0)));
  CFxImageInfo* pSecond = fxtest::InfoOf(static_cast<CGLImage*>(dated->GetAt(1)));
  EXPECT_EQ(pFirst->GetValue(FX_SLOT_EXAM_DATE), "");
  EXPECT_EQ(pSecond->GetValue(FX_SLOT_EXAM_DATE), "(invalid date)");
  EXPECT_EQ(pSecond->GetValue(FX_SLOT_EXAM_TIME), "(invalid date)");

  // Without automatic numbering the file's number labels the series.
  m_config.m_nSeriesAutoNumberMode = 0;
  StudyRef plain;
  plain.Append({"8.1", 42});
  EXPECT_STREQ(plain->GetSeries(0)->GetSeriesInfo()->GetVisualID(), "42");
  EXPECT_EQ(plain->GetSeries(0)->GetName(), " 42 ");
}

TEST_F(FxGroupingTest, DescriptionInstancesAndSequenceNumbers) {
  StudyRef study;
  // The result counts the series that share a description, ignoring case. "Axial" from 1.2 is the
  // second holder of "AXIAL" and gets 1, while asking again for 1.1 returns its old 0. "Sag"
  // starts again at 0 although 1.2 is already known.
  EXPECT_EQ(study->AddSeriesDescription("AXIAL", "1.1"), 0);
  EXPECT_EQ(study->AddSeriesDescription("Axial", "1.2"), 1);
  EXPECT_EQ(study->AddSeriesDescription("axial", "1.1"), 0);
  EXPECT_EQ(study->AddSeriesDescription("Sag", "1.2"), 0);
  // Numbers start at 1 in the order in which the keys are first seen, and a known key gets its old
  // number back.
  EXPECT_EQ(study->GetNextSeriesSequenceNo("x"), 1);
  EXPECT_EQ(study->GetNextSeriesSequenceNo("y"), 2);
  EXPECT_EQ(study->GetNextSeriesSequenceNo("X"), 3);  // exact comparison
  EXPECT_EQ(study->GetNextSeriesSequenceNo("x"), 1);
}

TEST_F(FxGroupingTest, MessagesAtTheEndOfALoad) {
  // The closing A is a WM_ADDSERIES with a null wParam, which marks the end of the load. Sent()
  // drops the parameters, so here it looks like the ones that announce a series.
  const UINT A = WM_ADDSERIES, E = WM_ENDSERIES, S = WM_ENDSTUDY;
  const struct {
    const char* pszCase;
    std::vector<int> arrNotify;  // after the images
    std::vector<UINT> arrSent;   // after the two WM_ADDSERIES of the images
  } cases[] = {
      {"finish", {CFxStudy::NOTIFY_FINISH}, {E, E, S, A}},
      {"stop", {CFxStudy::NOTIFY_STOP}, {S, A}},
      {"stop after finish", {CFxStudy::NOTIFY_FINISH, CFxStudy::NOTIFY_STOP}, {E, E, S, A}},
      {"nothing new", {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CFxStudyInfo* pStudyInfo = fxtest::MakeStudyInfo(3);
    StudyRef study(pStudyInfo);
    study.Append({"1"});
    study.Append({"2"});
    study.Append({"1"});
    // Three images with two UIDs make two series, hence two A in front of whatever the
    // notifications add. A finish sends E for both series, a stop sends none, and a stop after a
    // finish adds nothing.
    std::vector<UINT> arrExpected = {A, A};
    arrExpected.insert(arrExpected.end(), c.arrSent.begin(), c.arrSent.end());
    for (int nNotify : c.arrNotify) study->Notify(nNotify, -1);
    int nSelect = 0;
    EXPECT_EQ(Sent(&nSelect), arrExpected);
    EXPECT_EQ(nSelect, 3);
    // An empty arrSent doubles as the sign that the load has not ended, so the loading bit must
    // still be set.
    EXPECT_EQ(study->GetState() & CFxStudy::STATE_LOADING, c.arrSent.empty() ? CFxStudy::STATE_LOADING : 0);
    if (!c.arrSent.empty()) { EXPECT_EQ(pStudyInfo->m_nLoadState, CFxStudyInfo::LOAD_SORTED); }
  }
}

// The loader's path: WM_CREATEFOLDER sent from the loader thread, the study
// opened on the main thread (WM_ADDSTUDY from within), images appended and
// grouped on the loader thread while the main window's handlers lock the
// study with a time limit.
TEST_F(FxGroupingTest, ALoadFromASecondThreadWhileTheHandlersLockTheStudy) {
  CFxPatientArray patients;
  std::atomic<int> nLocks{0}, nFailedLocks{0};
  std::atomic<bool> bDone{false};
  // A plain pointer is enough between the threads: the handler fills it on the main thread during
  // WM_CREATEFOLDER, and the loader reads it after that send has returned.
  CFxStudy* pOpened = nullptr;
  m_main.m_handler = [&](UINT nMessage, WPARAM wParam, LPARAM lParam) {
    if (nMessage == WM_CREATEFOLDER) {
      CFxPatient* pPatient = nullptr;
      // WM_ADDSTUDY is sent from inside this call and carries the same lParam, 9. The window
      // records a message before it runs the handler, so WM_CREATEFOLDER still comes first in the
      // list.
      patients.OpenFolder(reinterpret_cast<CFxFolderInfo*>(wParam), pPatient, pOpened, lParam);
    }
    // The wParam test skips the closing WM_ADDSERIES, which has no series to ask for its study.
    if ((nMessage == WM_ADDSERIES || nMessage == WM_ENDSERIES) && wParam) {
      CFxStudy* pStudy = reinterpret_cast<CFxSeries*>(wParam)->GetStudy();
      // The loader thread waits in its send while this runs. If it held the study's lock at that
      // moment, the 200 limit would run out and the failure would be counted.
      if (pStudy->Lock(200)) {
        nLocks++;
        pStudy->Unlock();
      } else {
        nFailedLocks++;
      }
    }
    if (nMessage == WM_ADDSERIES && !wParam) bDone = true;
  };

  std::thread loader([&] {
    // The folder lives on the loader's stack and the handler receives its address, so the message
    // must be sent and not posted.
    CFxFolderInfo folder;
    auto* pPatientInfo = new CFxPatientInfo;
    pPatientInfo->SetFormalID(8);
    folder.SetPatientInfo(pPatientInfo);
    CFxStudyInfo* pStudyInfo = fxtest::MakeStudyInfo(21);
    folder.SetStudyInfo(pStudyInfo);
    CGLGlobal::SendMessageMainWnd(WM_CREATEFOLDER, reinterpret_cast<WPARAM>(&folder), 9);
    CFxStudy* pStudy = pOpened;
    // A failure here leaves only the thread's lambda. The main thread notices it when PumpUntil
    // gives up and bFinished is false.
    ASSERT_NE(pStudy, nullptr);
    // The loader holds its own reference for the whole load and gives it back after the last
    // notification.
    pStudy->Attach();
    for (int i = 0; i < 12; i++) {
      // Images 0 to 3 are 3.1/e2, 3.2/e1, 3.2/e2 and 3.1/e1, which creates the four series in that
      // order. The other eight repeat these pairs and join.
      pStudy->AddImage(fxtest::MakeImage({i % 3 == 0 ? "3.1" : "3.2", 1, i % 2 ? "e1" : "e2"}));
      pStudy->Notify(0, -1);
    }
    pStudy->Notify(CFxStudy::NOTIFY_FINISH, -1);
    pStudy->Release();
  });
  // The main thread asks whether the load finished while the loader runs.
  const bool bFinished = m_main.PumpUntil([&] {
    // The study is asked in every round, before bDone is looked at, so that the question really
    // meets a running load. pOpened is null until the folder has been opened.
    const bool bFlag = pOpened && pOpened->IsLoadingFinished();
    return bDone.load() && bFlag;
  });
  // Joining must follow the pumping: the loader's sends are answered only while this thread takes
  // messages, so joining first would leave both threads waiting.
  loader.join();
  ASSERT_TRUE(bFinished);
  m_main.Pump();

  std::vector<SeenMessage> arrSeen = m_main.Take();
  std::vector<SeenMessage> arrSent;
  int nSelect = 0;
  for (const SeenMessage& m : arrSeen) {
    if (m.nMessage == WM_SELECTSTUDY) {
      EXPECT_EQ(m.wParam, 21u);
      nSelect++;
    } else {
      arrSent.push_back(m);
    }
  }
  EXPECT_EQ(nSelect, 12);
  ASSERT_NE(pOpened, nullptr);
  const WPARAM s = reinterpret_cast<WPARAM>(pOpened);
  auto series = [&](int i) { return reinterpret_cast<WPARAM>(pOpened->GetSeries(i)); };
  // The expected list below calls series(0) to series(3), so a different count must stop the test
  // here.
  ASSERT_EQ(pOpened->GetSeriesCount(), 4);
  const std::vector<SeenMessage> arrExpected = {
      {WM_CREATEFOLDER, arrSent[0].wParam, 9, ""},
      {WM_ADDSTUDY, s, 9, ""},
      {WM_ADDSERIES, series(0), 0, " 1 : 1 "},
      {WM_ADDSERIES, series(1), 0, " 1 : 2 "},
      {WM_ADDSERIES, series(2), 0, " 1 : 2 "},
      {WM_ADDSERIES, series(3), 0, " 1 : 1 "},
      {WM_ENDSERIES, series(0), 0, " 1 : 1 "},
      {WM_ENDSERIES, series(1), 0, " 1 : 2 "},
      {WM_ENDSERIES, series(2), 0, " 1 : 2 "},
      {WM_ENDSERIES, series(3), 0, " 1 : 1 "},
      {WM_ENDSTUDY, s, 0, ""},
      {WM_ADDSERIES, 0, 0, ""},
  };
  EXPECT_EQ(arrSent, arrExpected);
  // Four WM_ADDSERIES and four WM_ENDSERIES carry a series, which makes eight locks.
  EXPECT_EQ(nLocks.load(), 8);
  EXPECT_EQ(nFailedLocks.load(), 0);
  // The digit is the UID's sequence number and the rest is the echo. Series 1 and 2 share UID 3.2,
  // so both are named " 1 : 2 " and only the label tells them apart.
  const char* arrLabels[] = {"1e2", "2e1", "2e2", "1e1"};
  for (int i = 0; i < 4; i++) EXPECT_STREQ(pOpened->GetSeries(i)->GetSeriesInfo()->GetVisualID(), arrLabels[i]);
  EXPECT_EQ(pOpened->GetSize(), 12);
  EXPECT_FALSE(pOpened->GetState() & CFxStudy::STATE_LOADING);
}

}  // namespace
