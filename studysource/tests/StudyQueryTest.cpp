// Queries of the study source and report data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "DiscTree.h"
#include "Underlay/QorBackendAbstraction.h"

namespace {

std::string Str(const CString& s) { return s.str(); }

// The disc holds three studies. Study 71 has four listed reports, one for each outcome: readable,
// empty, missing, and a name with folder parts. Study 72 has one report and study 73 has no report
// list.
class StudyQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    disc.WriteRecordStudy("S1", 71, 900, "MRN-1", 3);
    disc.WriteRecordStudy("S2", 72, 900, "MRN-1", 1);
    disc.WriteRecordStudy("S3", 73, 901, "MRN-3", 1);
    // Patient 900 lists study 71 only, although 72 holds the same patient.
    disc.Write("S1/ReportInfo.txt",
               "BEGIN_REPORT_INFO_ARRAY \r\nFinal|Dr A|2003 Apr 08||X:\\old|report1.txt|;\r\n"
               "Empty|Dr B|2003 Apr 09||X:\\old|empty.txt|;\r\nMissing|Dr C|2003 Apr 10||X:\\old|gone.txt|;\r\n"
               "Evil|Dr D|2003 Apr 11||X:\\old|..\\..\\secret.txt|;\r\nEND_REPORT_INFO_ARRAY \r\n");
    disc.Write("S1/report1.txt", "Impression: normal.");
    disc.Write("S1/empty.txt", "");
    disc.Write("secret.txt", "must not be read");
    disc.Write("S2/ReportInfo.txt",
               "BEGIN_REPORT_INFO_ARRAY \r\nR|A|2003 Apr 08||x|r.txt|;\r\nEND_REPORT_INFO_ARRAY \r\n");
    CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  }
  DiscTree disc;
  CQorBackendAbstraction source{"Mailwick", nullptr};
};

TEST_F(StudyQueryTest, TextAnswersAndCounts) {
  CString text("kept:");
  ASSERT_EQ(source.GetStudyInfo(71, text), 1);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It shows that the answer goes after the text already there.
  EXPECT_EQ(Str(text).rfind("kept:BEGIN_STUDY_INFO \r\nPrivateID=71;\r\n", 0), 0u);  // appended
  EXPECT_NE(Str(text).find("BEGIN_SERIES_INFO_ARRAY"), std::string::npos);
  CString unchanged("x");
  EXPECT_EQ(source.GetStudyInfo(99, unchanged), 0);
  EXPECT_EQ(Str(unchanged), "x");

  CString patient;
  ASSERT_EQ(source.GetPatientInfoForPublicID("MRN-3", patient), 1);
  CQorBIPatientInfo p;
  p.CreateIndirect(patient);
  EXPECT_EQ(p.m_nPrivateID, 901);
  EXPECT_EQ(source.GetPatientInfoForPublicID("nobody", patient), 0);

  CString reports;
  ASSERT_EQ(source.GetStudyReportList(71, reports), 1);
  CQorBIReportInfoArray list;
  list.CreateIndirect(reports);
  ASSERT_EQ(list.GetSize(), 4);
  // The list on the disc says X:\old, but the answer names the folder in which the study was
  // found. Reports can thus be opened wherever the disc is now.
  EXPECT_EQ(Str(list[0]->m_sDirectory), disc.Root() + "\\S1");
  CString none;
  // A known study without a report list is a success with empty text; 0 is kept for failures such
  // as an unknown study.
  EXPECT_EQ(source.GetStudyReportList(73, none), 1);
  EXPECT_TRUE(none.IsEmpty());

  EXPECT_EQ(source.GetStudyReportCount(71), 4);
  EXPECT_EQ(source.GetStudyReportCount(99), 0);
  // The count follows the study numbers in the patient record. Going by patient number would add
  // the report of 72 and give 5.
  EXPECT_EQ(source.GetPatientReportCount(900), 4);  // study 72's report is not counted
  EXPECT_EQ(source.GetPatientReportCount(12345), 0);
  EXPECT_EQ(CQorBackendAbstraction::IsUserRadiologist(nullptr), FALSE);
  EXPECT_EQ(CQorBackendAbstraction::MarkStudyReported(71, nullptr, nullptr, nullptr), 0);
}

TEST_F(StudyQueryTest, StudyWithoutPatientOrImages) {
  disc.Write("Bare/baginfo.txt", "");
  disc.Write("Bare/StudyInfo.txt", "BEGIN_STUDY_INFO \r\nPrivateID=74;\r\nEND_STUDY_INFO \r\n");
  DiscTree other;  // force a rescan: switch away and back
  CQorBackendAbstraction::setSession(other.Root().c_str(), nullptr, nullptr);
  source.RefreshStudyList();
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  CString text;
  EXPECT_EQ(source.GetPatientInfoForStudy(74, text), 0);
  // Having no images is an answer, so the call returns 1 with empty text, whereas the missing
  // patient above gives 0.
  EXPECT_EQ(source.GetStudyImageList(74, eImageListAll, text), 1);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(StudyQueryTest, ReportData) {
  eQorBIReportFormat format = eQorBIReportText;
  BYTE* data = nullptr;
  int size = -1;
  // The result is 0 here and in the failing cases below as well, so callers have to tell success
  // by the data pointer and the size.
  EXPECT_EQ(source.GetStudyReportData(71, 0, &format, &data, &size), 0);
  ASSERT_NE(data, nullptr);
  // The 19 bytes are the text alone; the zero byte after them is not counted.
  EXPECT_EQ(size, 19);
  EXPECT_EQ(format, eQorBIReportNone);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "Impression: normal.");  // zero byte after the data
  // The buffer now belongs to the caller, who releases it with free.
  std::free(data);

  // For study 71, index 1 is the empty file, 2 the missing one, 3 the name with folder parts, and
  // 4 lies past the end of the four reports. Study 99 is unknown, and the last two have arguments
  // out of range.
  struct Case {
    int study, index;
  } cases[] = {{71, 1}, {71, 2}, {71, 3}, {71, 4}, {99, 0}, {0, 0}, {71, -1}};
  for (const Case& c : cases) {
    data = nullptr;
    size = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(source.GetStudyReportData(c.study, c.index, &format, &data, &size), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(data, nullptr) << c.study << "/" << c.index;
    // The size is cleared only for a positive study number and an index of 0 or more. Otherwise it
    // keeps the caller's 5, so it means nothing without the data pointer.
    EXPECT_EQ(size, c.study > 0 && c.index >= 0 ? 0 : 5);
    if (c.index == 3) { EXPECT_NE(log.find("not a plain file name"), std::string::npos) << log; }
  }
  // The format pointer may be null, and the call must not write through it.
  EXPECT_EQ(source.GetStudyReportData(71, 0, nullptr, &data, &size), 0);
}

TEST_F(StudyQueryTest, SessionChangesWhileAnotherThreadQueries) {
  DiscTree other;
  other.WriteRecordStudy("O", 81, 950, "MRN-O", 1);
  // The loader checks no results because either disc may be current at any moment. What is tested
  // is that lookups survive a session change made halfway through.
  std::thread loader([&] {
    CQorBackendAbstraction mine("loader", nullptr);
    for (int i = 0; i < 200; ++i) {
      CString text;
      mine.GetStudyInfo(71, text);
      mine.GetStudyImageList(81, eImageListAll, text);
    }
  });
  for (int i = 0; i < 200; ++i)
    CQorBackendAbstraction::setSession((i % 2 ? other : disc).Root().c_str(), nullptr, nullptr);
  // The thread must be joined before the locals go: destroying a std::thread that is still
  // joinable ends the program.
  loader.join();
  CQorBackendAbstraction::setSession(other.Root().c_str(), nullptr, nullptr);
  CString text;
  EXPECT_EQ(source.GetStudyInfo(81, text), 1);
}

}  // namespace
