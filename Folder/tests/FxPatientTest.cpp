// Patients and studies: opening folders, study numbering and the anchor,
// searches from two threads, the study's text by its state, names, saving
// series and a study destroyed on a worker thread.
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

using fxtest::MainWindow;
using fxtest::StudyRef;

// The tests pass the new record straight to a folder or a patient and do not release it
// themselves.
CFxPatientInfo* MakePatientInfo(int nFormalID, const char* pszLast, const char* pszFirst = "John",
                                const char* pszMiddle = "Q") {
  auto* pInfo = new CFxPatientInfo;
  pInfo->SetFormalID(nFormalID);
  pInfo->SetLastName(pszLast);
  pInfo->SetFirstName(pszFirst);
  pInfo->SetMiddleName(pszMiddle);
  return pInfo;
}

class FxPatientTest : public ::testing::Test {
 protected:
  // Pumps first so that posted messages are counted too. The list is not emptied, so the counts of
  // one test add up from call to call.
  int CountSeen(UINT nMessage) {
    m_main.Pump();
    int n = 0;
    for (const auto& m : m_main.Seen()) n += m.nMessage == nMessage;
    return n;
  }

  qor::kernel::MessageBoxScript m_boxes;
  fxtest::TestConfig m_config;
  fxtest::CurrentConfig m_current{&m_config};
  MainWindow m_main;
  // Declared last and therefore destroyed first: patients and studies go while the main window,
  // the configuration and the message box script still exist.
  CFxPatientArray m_patients;
};

TEST_F(FxPatientTest, OpeningFoldersFindsOrCreatesPatientsAndStudies) {
  CFxFolderInfo folder;
  // The name carries the archive text in front, and the patient is recognised by the number 5, not
  // by the name.
  folder.SetPatientInfo(MakePatientInfo(5, "Retrieving from archive Smith"));
  CFxStudyInfo* pFirstInfo = fxtest::MakeStudyInfo(100);
  folder.SetStudyInfo(pFirstInfo);
  CFxPatient* pPatient = nullptr;
  CFxStudy* pStudy = nullptr;
  // The result is the index of the patient in the array; the 7 comes back as a parameter of the
  // message checked below.
  EXPECT_EQ(m_patients.OpenFolder(&folder, pPatient, pStudy, 7), 0);
  ASSERT_NE(pStudy, nullptr);
  EXPECT_EQ(m_patients.GetCurrentIndex(), 0);
  EXPECT_EQ(pStudy->GetPatient(), pPatient);
  EXPECT_EQ(pPatient->GetAnchorStudy(), pStudy);
  EXPECT_EQ(pFirstInfo->GetPrimaryStudy(), 1);
  EXPECT_EQ(pFirstInfo->GetStudyPrefix(), 1);
  // Read without a Pump, so the message must have been delivered before OpenFolder returned.
  ASSERT_EQ(m_main.Seen().size(), 1u);
  EXPECT_EQ(m_main.Seen()[0], (fxtest::SeenMessage{WM_ADDSTUDY, reinterpret_cast<WPARAM>(pStudy), 7, ""}));

  // The same folder again: the same patient and study, its load state
  // taken over, the archive prefix dropped, nothing sent.
  CFxStudyInfo* pAgain = fxtest::MakeStudyInfo(100);
  pAgain->m_nLoadState = CFxStudyInfo::LOAD_LOADING;
  // The folder now holds the new record, but the study keeps its first one, which is why the state
  // is checked on pFirstInfo below.
  folder.SetStudyInfo(pAgain);
  CFxPatient* pSamePatient = nullptr;
  CFxStudy* pSameStudy = nullptr;
  EXPECT_EQ(m_patients.OpenFolder(&folder, pSamePatient, pSameStudy, 7), 0);
  EXPECT_EQ(pSamePatient, pPatient);
  EXPECT_EQ(pSameStudy, pStudy);
  EXPECT_EQ(pFirstInfo->m_nLoadState, CFxStudyInfo::LOAD_LOADING);
  EXPECT_STREQ(pPatient->GetInfo()->GetLastName(), "Smith");
  EXPECT_EQ(CountSeen(WM_ADDSTUDY), 1);

  // A second study of the patient is numbered after the first.
  CFxStudyInfo* pSecondInfo = fxtest::MakeStudyInfo(101);
  folder.SetStudyInfo(pSecondInfo);
  m_patients.OpenFolder(&folder, pSamePatient, pSameStudy, 0);
  EXPECT_NE(pSameStudy, pStudy);
  // The prefix counts the studies of the patient. Only the first of them is primary, and it stays
  // the anchor.
  EXPECT_EQ(pSecondInfo->GetStudyPrefix(), 2);
  EXPECT_EQ(pSecondInfo->GetPrimaryStudy(), 0);
  EXPECT_EQ(pPatient->GetAnchorStudy(), pStudy);
  EXPECT_EQ(pPatient->GetStudyCount(), 2);
  EXPECT_EQ(CountSeen(WM_ADDSTUDY), 2);

  // A second patient goes after the first.
  CFxFolderInfo other;
  other.SetPatientInfo(MakePatientInfo(6, "Doe"));
  other.SetStudyInfo(fxtest::MakeStudyInfo(200));
  EXPECT_EQ(m_patients.OpenFolder(&other, pSamePatient, pSameStudy, 0), 1);

  // Bad folders: no patient record; no study record (a study of nobody).
  CFxFolderInfo empty;
  EXPECT_EQ(m_patients.OpenFolder(nullptr, pSamePatient, pSameStudy, 0), 0);
  // A failed call returns 0, which is also the index of the first patient. The two pointers, set
  // to null, are what tells failure from success.
  EXPECT_EQ(m_patients.OpenFolder(&empty, pSamePatient, pSameStudy, 0), 0);
  EXPECT_EQ(pSamePatient, nullptr);
  EXPECT_EQ(pSameStudy, nullptr);
  CFxFolderInfo noStudy;
  noStudy.SetPatientInfo(MakePatientInfo(5, "Smith"));
  m_patients.OpenFolder(&noStudy, pSamePatient, pSameStudy, 0);
  ASSERT_NE(pSameStudy, nullptr);
  EXPECT_EQ(pSamePatient, pPatient);
  // The study without a record knows its patient but is not added to the patient's list, so the
  // count stays at 2.
  EXPECT_EQ(pPatient->GetStudyCount(), 2);
  EXPECT_EQ(pSameStudy->GetInfo(), nullptr);
  // Nobody else holds this study, so taking one reference and dropping it again is what frees it.
  pSameStudy->Attach();
  pSameStudy->Release();
  // The three messages belong to studies 100, 101 and 200; the study without a record sent none.
  EXPECT_EQ(CountSeen(WM_ADDSTUDY), 3);
}

TEST_F(FxPatientTest, FindStudyFromTwoThreads) {
  CFxStudy* pWanted = nullptr;
  // Patients 10 to 12 get the studies 300 to 302, so pWanted ends as study 302 of the patient at
  // index 2.
  for (int i = 0; i < 3; i++) {
    CFxFolderInfo folder;
    folder.SetPatientInfo(MakePatientInfo(10 + i, "P"));
    folder.SetStudyInfo(fxtest::MakeStudyInfo(300 + i));
    CFxPatient* pPatient = nullptr;
    CFxStudy* pStudy = nullptr;
    m_patients.OpenFolder(&folder, pPatient, pStudy, 0);
    pWanted = pStudy;
  }
  EXPECT_EQ(m_patients.FindStudy(pWanted), 2);
  EXPECT_EQ(m_patients.FindStudy(302), 2);
  EXPECT_EQ(m_patients.FindStudy(999), -1);
  // The cast picks the search by pointer, as a bare null would not say which overload is meant.
  EXPECT_EQ(m_patients.FindStudy(static_cast<CFxStudy*>(nullptr)), -1);
  EXPECT_EQ(m_patients.GetPatient(11), m_patients.GetAt(1));
  EXPECT_EQ(m_patients.GetPatient(99), nullptr);
  // Every search let the lock go: another thread takes it at once.
  std::atomic<int> nFound{-5};
  std::atomic<BOOL> bLocked{FALSE};
  std::thread other([&] {
    // Tried from a second thread because a lock that admits its owner again would hide a missing
    // unlock if tried here. The wait is limited to 200, so a lock left held fails the test and
    // does not hang it.
    bLocked = m_patients.Lock(200);
    if (bLocked) m_patients.Unlock();
    nFound = m_patients.FindStudy(301);
  });
  other.join();
  EXPECT_TRUE(bLocked);
  EXPECT_EQ(nFound.load(), 1);

  CFxPatient* pLast = m_patients.GetAt(2);
  // Taking the patient out of the array takes its study out of the search.
  m_patients.RemovePatient(pLast);
  EXPECT_EQ(m_patients.FindStudy(302), -1);
}

TEST_F(FxPatientTest, NamesAndTheStudyTextByState) {
  CFxPatient patient;
  // Without a record both names are empty, with no stray comma.
  EXPECT_EQ(patient.GetFullName(), "");
  EXPECT_EQ(patient.GetName(), "");
  patient.SetInfo(MakePatientInfo(1, "Doe", "John", "Q"));
  EXPECT_EQ(patient.GetFullName(), "Doe, John Q");
  EXPECT_EQ(patient.GetName(), "Doe, John");
  EXPECT_EQ(patient.GetStudy(0), nullptr);
  EXPECT_EQ(patient.GetSeries(0, 0), nullptr);

  CFxStudyInfo* pInfo = fxtest::MakeStudyInfo(4);
  CStringArray arrCodes, arrNames;
  CArray<int, int> arrIDs;
  arrCodes.Add("A");
  arrCodes.Add("B");
  arrNames.Add("Head");
  arrNames.Add("Neck");
  arrIDs.Add(1);
  arrIDs.Add(2);
  ASSERT_EQ(pInfo->SetProcedureXs(arrCodes, arrNames, arrIDs), 1);
  CStringArray arrDiagnoses;
  arrDiagnoses.Add("normal");
  pInfo->SetDiagnoses(arrDiagnoses);
  StudyRef study(pInfo);
  // Date, time and modality come from the fixture's record; the procedure names are joined with a
  // comma. Each state below changes only what follows this part.
  const CString strBase = " 05-Mar-2024 02:30PM MR Head, Neck ";
  EXPECT_EQ(study->GetText(), strBase + "Loading images ...");
  study->SetLoadedImagesCount(5);
  study->SetNumberOfStudyImages(10);
  EXPECT_EQ(study->GetText(), strBase + "(Loaded 5 images of 10)");
  pInfo->m_nLoadState = CFxStudyInfo::LOAD_RETRIEVING;
  EXPECT_EQ(study->GetText(), strBase + "(Retrieving from archive ...)");
  // Stopping ends the retrieving state, and with it the text in brackets goes.
  study->Notify(CFxStudy::NOTIFY_STOP, -1);
  EXPECT_EQ(study->GetText(), strBase);

  // Diagnoses show only for a reported study.
  CFxStudyInfo* pReported = fxtest::MakeStudyInfo(5);
  pReported->SetStatus(CFxStudyInfo::STATUS_REPORTED);
  pReported->SetDiagnoses(arrDiagnoses);
  StudyRef reported(pReported);
  // This record has no procedures, so two spaces stand before the diagnosis, and the loading text
  // follows without a gap. The study above had the same diagnosis but was not reported, so it did
  // not show.
  EXPECT_EQ(reported->GetText(), " 05-Mar-2024 02:30PM MR  normalLoading images ...");
  StudyRef bare;
  EXPECT_EQ(bare->GetText(), "Folder.StudyLoading images ...");  // its data text
}

// Messages raised while saving are queued for the main thread. The test therefore looks at the
// boxes both before and after each Pump.
TEST_F(FxPatientTest, SavingSeriesAndAStudyDestroyedOnAWorkerThread) {
  {
    StudyRef study;
    EXPECT_EQ(study->SaveSeries(nullptr, 0), 0);
    m_main.Pump();
    EXPECT_TRUE(m_boxes.Shown().empty());
    // The closing call asks the engine, which has no loader to save with.
    EXPECT_EQ(study->SaveSeries(nullptr, 1), 0);
    EXPECT_TRUE(m_boxes.Shown().empty());  // handed to the main thread, not shown yet
    m_main.Pump();
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, "Could not save series!");
    EXPECT_EQ(m_boxes.Shown()[0].type, UINT(MB_OKCANCEL));
  }
  // Letting the study go at the end of the block may queue a box as well. It is shown here so that
  // nBefore is a clean starting count.
  m_main.Pump();
  const size_t nBefore = m_boxes.Shown().size();

  // A loaded study whose first series asks for its annotations to be saved,
  // let go last by a worker thread: every box goes to the main thread.
  auto* pStudy = new StudyRef(fxtest::MakeStudyInfo(9));
  pStudy->Append({"1"});
  pStudy->Append({"2"});
  pStudy->Get()->GetSeries(0)->GetSeriesInfo()->SetSeriesMustSaveAnnotaions(1);
  (*pStudy)->Notify(CFxStudy::NOTIFY_FINISH, -1);
  CFxSeries* pKept = (*pStudy)->GetSeries(0);
  // The extra reference lets the series be looked at after its study is gone.
  pKept->Attach();
  m_main.Pump();
  m_main.Take();
  std::thread worker([pStudy] { delete pStudy; });
  worker.join();
  // Still unchanged after the join: the worker has queued its boxes but shown none of them.
  EXPECT_EQ(m_boxes.Shown().size(), nBefore);
  // The series outlives its study, which let it go.
  EXPECT_EQ(pKept->GetStudy(), nullptr);
  pKept->Release();
  m_main.Pump();
  ASSERT_EQ(m_boxes.Shown().size(), nBefore + 2);  // the flagged series, then the closing call
  EXPECT_EQ(m_boxes.Shown()[nBefore + 1].text, "Could not save series!");
}

TEST_F(FxPatientTest, APatientsNewSeriesEndsTheOthers) {
  CFxFolderInfo folder;
  folder.SetPatientInfo(MakePatientInfo(5, "Doe"));
  folder.SetStudyInfo(fxtest::MakeStudyInfo(1));
  CFxPatient* pPatient = nullptr;
  CFxStudy* pStudy = nullptr;
  m_patients.OpenFolder(&folder, pPatient, pStudy, 0);
  // Two different series labels, so the images end up in two series once the study is notified.
  pStudy->AddImage(fxtest::MakeImage({"1"}));
  pStudy->AddImage(fxtest::MakeImage({"2"}));
  pStudy->Notify(0, -1);
  ASSERT_EQ(pStudy->GetSeriesCount(), 2);
  m_main.Pump();
  m_main.Take();
  // Adding series 1 ends the patient's other series: series 0 becomes loaded, series 1 stays open,
  // and one message reports the end.
  EXPECT_EQ(pPatient->AddSeries(pStudy->GetSeries(1)), 0);
  EXPECT_TRUE(pStudy->GetSeries(0)->IsLoaded());
  EXPECT_FALSE(pStudy->GetSeries(1)->IsLoaded());
  EXPECT_EQ(pPatient->GetSeries(0, 1), pStudy->GetSeries(1));
  EXPECT_EQ(pPatient->GetSeries(0, 2), nullptr);
  ASSERT_EQ(m_main.Seen().size(), 1u);
  EXPECT_EQ(m_main.Seen()[0].nMessage, UINT(WM_ENDSERIES));
  // The study was the anchor, and no other is left to take its place, so the anchor becomes null.
  EXPECT_EQ(pPatient->RemoveStudy(pStudy), 0);
  EXPECT_EQ(pPatient->GetAnchorStudy(), nullptr);
}

}  // namespace
