// Information records: status texts, procedure lists, descriptions and
// labels, references held by the records, and the hand-over record.
#include "FxFolderInfo.h"
#include "FxPatientInfo.h"
#include "FxSeriesInfo.h"
#include "FxStudyInfo.h"
#include "FxTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using fxtest::Tracked;

// The tests pass the result on as a temporary, so a record has to copy the texts it keeps.
CStringArray Texts(std::initializer_list<const char*> texts) {
  CStringArray arr;
  for (const char* psz : texts) arr.Add(psz);
  return arr;
}

CArray<int, int> Ints(std::initializer_list<int> values) {
  CArray<int, int> arr;
  for (int n : values) arr.Add(n);
  return arr;
}

// The known states run from 0 to 3; -1 and 4 lie just outside at either end and must not index
// past the texts.
TEST(FxStudyInfoTest, StatusTexts) {
  const struct {
    int nStatus;
    const char* pszText;
  } cases[] = {{-1, "UNKNOWN"},  {0, "Scheduled"}, {1, "In Progress"},
               {2, "Performed"}, {3, "Reported"},  {4, "UNKNOWN"}};
  CFxStudyInfo info;
  for (const auto& c : cases) {
    info.SetStatus(c.nStatus);
    EXPECT_STREQ(info.GetStatusText(), c.pszText) << c.nStatus;
  }
}

// Codes, names and identifiers belong together by index, so the three lists are accepted only when
// their lengths agree. The call returns 1 when it took them and 0 when it refused.
TEST(FxStudyInfoTest, ProcedureListsChangeOnlyTogether) {
  CFxStudyInfo info;
  ASSERT_EQ(info.SetProcedureXs(Texts({"C1", "C2"}), Texts({"Head", "Neck"}), Ints({7, 8})), 1);
  EXPECT_EQ(info.GetProcedureCodes()[1], CString("C2"));
  EXPECT_EQ(info.GetProcedures()[0], CString("Head"));
  EXPECT_EQ(info.GetProcedureIDs()[1], 8);

  // Lengths 2, 2 and 3: nothing changes.
  EXPECT_EQ(info.SetProcedureXs(Texts({"X", "Y"}), Texts({"A", "B"}), Ints({1, 2, 3})), 0);
  EXPECT_EQ(info.GetProcedureCodes()[0], CString("C1"));
  EXPECT_EQ(info.GetProcedureIDs().GetSize(), 2);

  // The record's own lists may be passed back.
  EXPECT_EQ(info.SetProcedureXs(info.GetProcedureCodes(), info.GetProcedures(), info.GetProcedureIDs()), 1);
  EXPECT_EQ(info.GetProcedures()[1], CString("Neck"));

  // Three empty lists empty all three.
  EXPECT_EQ(info.SetProcedureXs(Texts({}), Texts({}), Ints({})), 1);
  EXPECT_EQ(info.GetProcedureCodes().GetSize() + info.GetProcedures().GetSize() + info.GetProcedureIDs().GetSize(), 0);
}

TEST(FxStudyInfoTest, OneLinersOfTwoRecordsUsedTogether) {
  CFxStudyInfo first, second;
  first.SetDiagnoses(Texts({"Fracture", "Oedema"}));
  second.SetDiagnoses(Texts({"Normal"}));
  // Both texts are used in one expression, so each call needs a result of its own. A shared buffer
  // would give the same text on both sides of the slash.
  const CString strBoth = first.GetDiagnosesOneLiner() + " / " + second.GetDiagnosesOneLiner();
  EXPECT_EQ(strBoth, CString("Fracture, Oedema / Normal"));
  EXPECT_EQ(CFxStudyInfo().GetDiagnosesOneLiner(), CString(""));
}

TEST(FxStudyInfoTest, WritersTrimAndPrimaryRecordIsCopied) {
  CFxStudyInfo primary;
  EXPECT_EQ(primary.GetText(), CString("Study info"));
  EXPECT_EQ(primary.GetStudyPrefix(), 1);
  primary.SetModality("  CT ");
  primary.SetProcedure(" Chest  ");
  // Modality and procedure lose their outer spaces, but the description is kept exactly as
  // written.
  primary.SetDescription(" as given ");
  primary.SetFormalID(42);
  primary.SetStudyPrefix(3);
  primary.SetStatus(3);
  primary.SetExamDate(COleDateTime(2024, 3, 5, 14, 7, 0));
  primary.SetDiagnoses(Texts({"Fracture"}));
  // This flag and the load state below are set to values other than the defaults, so that the
  // copy's zeros show they were left behind.
  primary.SetPrimaryStudy(1);
  primary.m_nLoadState = CFxStudyInfo::LOAD_SORTED;
  primary.SetText("Renamed");
  EXPECT_EQ(primary.GetModality(), CString("CT"));
  EXPECT_EQ(primary.GetProcedure(), CString("Chest"));
  EXPECT_EQ(primary.GetDescription(), CString(" as given "));

  // The copy takes the descriptive fields, the number, prefix and status, but starts without
  // diagnoses, as a study that is neither primary nor loading.
  CFxStudyInfo copy(&primary);
  EXPECT_EQ(copy.GetFormalID(), 42);
  EXPECT_EQ(copy.GetStudyPrefix(), 3);
  EXPECT_EQ(copy.GetStatus(), 3);
  EXPECT_EQ(copy.GetModality(), CString("CT"));
  EXPECT_EQ(copy.GetExamDate(), primary.GetExamDate());
  EXPECT_EQ(copy.GetText(), CString("Renamed"));
  EXPECT_EQ(copy.GetDiagnoses().GetSize(), 0);
  EXPECT_EQ(copy.GetPrimaryStudy(), 0);
  EXPECT_EQ(copy.m_nLoadState, 0);
}

TEST(FxStudyInfoTest, SettingTheSameReferenceAgainKeepsItAlive) {
  bool bDestroyed = false;
  auto* pAux = new Tracked<>(&bDestroyed);
  {
    CFxStudyInfo info;
    info.SetAuxInfo(pAux);
    // The record holds the only reference. Releasing the old pointer before attaching the new one
    // would destroy the object here, and attaching without a release would leave the count at 2.
    info.SetAuxInfo(pAux);
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(pAux->GetRefCount(), 1);
  }
  EXPECT_TRUE(bDestroyed);  // the record released it

  bool bSeriesGone = false, bOrphanGone = false;
  {
    CFxStudyInfo info;
    info.GetSeriesInfo().Add(new Tracked<CFxSeriesInfo>(&bSeriesGone));
    info.GetOrphanSeriesInfo().Add(new Tracked<CFxSeriesInfo>(&bOrphanGone));
    // Only the orphan list is emptied; the series in the other list lives until the record itself
    // goes.
    info.ClearOrphanSeriesInfo();
    EXPECT_TRUE(bOrphanGone);
    EXPECT_FALSE(bSeriesGone);
  }
  EXPECT_TRUE(bSeriesGone);
}

// The parts are joined as description, dot, subsequence, slash, instance. An unset instance counts
// as 0, and without a description the result is empty even though the other two are still set.
TEST(FxSeriesInfoTest, QualifiedDescription) {
  CFxSeriesInfo info;
  EXPECT_EQ(info.GetText(), CString("Series info"));
  EXPECT_EQ(info.GetQualifiedDescription(), CString(""));
  info.SetDescription("  AX T1 ");
  info.SetSubsequenceNo("2");
  EXPECT_EQ(info.GetQualifiedDescription(), CString("AX T1.2/0"));
  info.SetDescriptionInstanceNo(3);
  EXPECT_EQ(info.GetQualifiedDescription(), CString("AX T1.2/3"));
  info.SetDescription("");
  EXPECT_EQ(info.GetQualifiedDescription(), CString(""));
}

TEST(FxSeriesInfoTest, NumbersAndLabelsFollowAutomaticNumbering) {
  for (const int nAuto : {0, 1}) {
    // Made anew for each pass, so the setting written for automatic numbering does not carry over
    // to another run.
    fxtest::TempDir dir;
    fxtest::TestConfig config;
    config.LoadLayer(dir.Write("Polyscope.base", nAuto ? "System`Series`AutoNumber={1}\n" : ""));
    config.Load("Polyscope");
    // Must be in place before the series record is used, since its numbering depends on the
    // current configuration.
    fxtest::CurrentConfig current(&config);

    CFxSeriesInfo info;
    EXPECT_EQ(info.GetVisualID(), CString("0"));
    info.SetSeriesNumber(7);
    EXPECT_EQ(info.GetSeriesNumber(), 7);
    // With automatic numbering the number set by hand is still kept, but the formal number reads
    // -1.
    EXPECT_EQ(info.GetFormalID(), nAuto ? -1 : 7);
    // A null label falls back to the formal number, so it reads "-1" or "7" depending on the
    // setting.
    info.SetVisualID(nullptr);
    EXPECT_EQ(info.GetVisualID(), CString(nAuto ? "-1" : "7"));
    // An explicit label is kept as text and not read as a number.
    info.SetVisualID("7e2");
    EXPECT_EQ(info.GetVisualID(), CString("7e2"));
  }
}

TEST(FxSeriesInfoTest, CountersModalityAndReferences) {
  CFxSeriesInfo info;
  // Reading the number also advances it, so two calls in a row give 1 and then 2.
  EXPECT_EQ(info.GetNextScoutSequenceNo(), 1);
  EXPECT_EQ(info.GetNextScoutSequenceNo(), 2);
  EXPECT_STREQ(info.GetModality().GetTag(), "UN");
  info.SetModality("MR");
  EXPECT_EQ(info.GetModality().GetType(), 3);

  bool bStudyGone = false;
  auto* pStudy = new Tracked<CFxStudyInfo>(&bStudyGone);
  info.SetStudyInfo(pStudy);
  // As with the study's reference above, setting the same pointer twice must neither destroy the
  // object nor raise its count.
  info.SetStudyInfo(pStudy);
  EXPECT_EQ(pStudy->GetRefCount(), 1);
  info.SetStudyInfo(nullptr);
  EXPECT_TRUE(bStudyGone);
}

TEST(FxSeriesInfoTest, TokenInfoListIsOwnedAndReleasesItsTables) {
  bool bTableGone = false;
  auto* pTable = new Tracked<>(&bTableGone);
  // Stands for a second holder, so the table must outlive the record: its count is 2 while the
  // list refers to it and 1 afterwards.
  pTable->Attach();  // the cell that still shows the table
  {
    CFxSeriesInfo info;
    // Checks that a call through the base type yields the same list as one through the record.
    CGLData& data = info;  // reached as the engine reaches it
    TGLArray<CTokenInfo>* pList = data.GetTokenInfo();
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList, info.GetTokenInfo());
    auto* pRecord = new CTokenInfo;
    EXPECT_EQ(pRecord->m_nZoom + pRecord->m_nLeft + pRecord->m_nTop, 0);
    pRecord->SetData(pTable);
    pRecord->m_nZoom = 200;
    // The list takes over the record: the test does not delete it, and destroying the series
    // information drops the table reference it holds.
    pList->Add(pRecord);
    EXPECT_EQ(pTable->GetRefCount(), 2);
  }
  EXPECT_FALSE(bTableGone);
  EXPECT_EQ(pTable->GetRefCount(), 1);
  pTable->Release();
  EXPECT_TRUE(bTableGone);
}

TEST(FxPatientInfoTest, Defaults) {
  CFxPatientInfo info;
  EXPECT_EQ(info.GetFormalID(), 0);
  EXPECT_EQ(info.GetLastName(), CString(""));
  EXPECT_EQ(info.GetGender(), ' ');
  // An unset birth date still has the status valid, so the status cannot tell whether a date was
  // given.
  EXPECT_EQ(info.GetBirthDate().GetStatus(), COleDateTime::valid);
  EXPECT_EQ(info.GetStudies().GetSize(), 0);
}

TEST(FxFolderInfoTest, HoldsRecordsAndCarriesTheStudyBack) {
  bool bPatientGone = false, bStudyGone = false;
  auto* pPatient = new Tracked<CFxPatientInfo>(&bPatientGone);
  auto* pStudy = new Tracked<CFxStudyInfo>(&bStudyGone);
  {
    CFxFolderInfo folder;
    folder.SetPatientInfo(pPatient);
    folder.SetStudyInfo(pStudy);
    folder.SetStudyInfo(pStudy);
    EXPECT_EQ(folder.GetPatientInfo(), pPatient);
    EXPECT_EQ(pStudy->GetRefCount(), 1);

    // The main thread writes the result while the loader thread waits.
    auto* pResult = reinterpret_cast<CFxStudy*>(&folder);
    std::thread mainThread([&] { folder.SetStudy(pResult); });
    // The join completes the write before this thread reads the result.
    mainThread.join();
    EXPECT_EQ(folder.GetStudy(), pResult);
  }
  EXPECT_TRUE(bPatientGone);
  EXPECT_TRUE(bStudyGone);
}

}  // namespace
