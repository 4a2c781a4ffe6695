// The study list's column texts and the order of its rows by each column.
#include "StudyListColumns.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using qor::inbox::CompareStudies;
using qor::inbox::StudyColumnText;

// Gives a study in its default state apart from what fill sets, so a comparison of two such
// studies depends on the one field a case names.
std::unique_ptr<CQorBIStudyInfo> Study(const std::function<void(CQorBIStudyInfo&)>& fill) {
  auto study = std::make_unique<CQorBIStudyInfo>();
  fill(*study);
  return study;
}

// Each call adds a separate series, which lets a case vary the number of images and the number of
// series independently. The series is handed to the study and not freed here.
void AddSeries(CQorBIStudyInfo& study, int images) {
  auto* series = new CQorBISeriesInfo;
  series->m_nImageCount = images;
  study.AddSeriesInfo(series);
}

void AddProcedure(CQorBIStudyInfo& study, const char* text) {
  auto* procedure = new CQorBIProcedureInfo;
  procedure->m_sProcedure = text;
  // Procedures go straight into the public array, while series pass through AddSeriesInfo.
  study.m_aProcedures.Add(procedure);
}

TEST(StudyListColumns, TextsOfEveryColumn) {
  auto study = Study([](CQorBIStudyInfo& s) {
    s.m_nPrivateID = 1001;
    s.m_nRISStatus = 3;
    // Outside the known range 0 to 3, so the column must read UNKNOWN instead of indexing a word
    // table with -1.
    s.m_nPACSStatus = -1;
    s.m_nReportCount = 2;
    s.m_PatientInfo.m_sLastName = "Doe";
    s.m_PatientInfo.m_sFirstName = "Jane";
    s.m_PatientInfo.m_sMiddleName = "Q";
    s.m_PatientInfo.m_sPublicID = "P-7";
    s.m_dtExamDate = COleDateTime(2003, 2, 1, 14, 5, 0);
    s.m_sDescription = "Chest";
    s.m_sAccession = "A1";
    s.m_sModality = "CT";
    AddProcedure(s, "CT CHEST");
    AddProcedure(s, "CT ABD");
    AddSeries(s, 40);
    AddSeries(s, 2);
    s.m_sFacilityDescription = "General";
    s.m_sSourceName = "Bag";
  });
  // Columns 11 and 12 are worked out from the series: 40 + 2 = 42 images in 2 series. Every
  // procedure is followed by a semicolon and a space, the last one too, and 14:05 is shown on the
  // twelve-hour clock.
  const char* expected[] = {"1001", "FINALIZED", "2",  "Doe, Jane Q",          "P-7", "01-Feb-2003 02:05 PM",
                            "Chest", "UNKNOWN",  "A1", "CT",                   "CT CHEST; CT ABD; ", "42",
                            "2",     "General",  "Bag", ""};
  for (int column = 0; column < qor::inbox::kStudyColumns; ++column)
    EXPECT_EQ(StudyColumnText(*study, column), expected[column]) << "column " << column;
}

TEST(StudyListColumns, ADateThatWasNotReadShowsNothing) {
  // A study whose date was never set and one whose date is marked invalid are separate states, and
  // both must give an empty text.
  auto study = Study([](CQorBIStudyInfo&) {});
  EXPECT_EQ(StudyColumnText(*study, 5), "");
  study->m_dtExamDate.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(StudyColumnText(*study, 5), "");
}

TEST(StudyListColumns, StatusWordsOfEveryValue) {
  // Both lists start at value -1, so a status is found at value + 1: 3 gives ris[4], FINALIZED.
  // The first and last entries are the values just outside the range.
  const char* ris[] = {"UNKNOWN", "NOT_COMPLETED", "COMPLETED", "NEED_REALLOC", "FINALIZED", "UNKNOWN"};
  const char* pacs[] = {"UNKNOWN", "SCHEDULED", "LIVE", "PERFORMED", "REPORTED", "UNKNOWN"};
  for (int value = -1; value <= 4; ++value) {
    auto study = Study([&](CQorBIStudyInfo& s) {
      s.m_nRISStatus = value;
      s.m_nPACSStatus = value;
    });
    EXPECT_EQ(StudyColumnText(*study, 1), ris[value + 1]);
    EXPECT_EQ(StudyColumnText(*study, 7), pacs[value + 1]);
  }
}

TEST(StudyListColumns, CompareOrdersEachColumnBothWays) {
  using Fill = std::function<void(CQorBIStudyInfo&)>;
  // The pairs are picked to catch wrong shortcuts. The ids differ by 4000000000, which overflows a
  // 32-bit subtraction; -1 and 0 both read UNKNOWN yet must be ordered; "adams" before "Baker"
  // needs a comparison without case. Columns 11 and 12 pull against each other: 5 + 5 = 10 images
  // in two series come before 11 in one, while one series of 50 images comes before two of 1.
  struct Case {
    int column;
    Fill first;   // comes first in an ascending sort
    Fill second;
  } cases[] = {
      {0, [](auto& s) { s.m_nPrivateID = -2000000000; }, [](auto& s) { s.m_nPrivateID = 2000000000; }},
      {1, [](auto& s) { s.m_nRISStatus = -1; }, [](auto& s) { s.m_nRISStatus = 0; }},
      {2, [](auto& s) { s.m_nReportCount = 1; }, [](auto& s) { s.m_nReportCount = 2; }},
      {3, [](auto& s) { s.m_PatientInfo.m_sLastName = "adams"; }, [](auto& s) { s.m_PatientInfo.m_sLastName = "Baker"; }},
      {4, [](auto& s) { s.m_PatientInfo.m_sPublicID = "a9"; }, [](auto& s) { s.m_PatientInfo.m_sPublicID = "B1"; }},
      {5, [](auto& s) { s.m_dtExamDate = COleDateTime(2001, 1, 1, 0, 0, 0); },
       [](auto& s) { s.m_dtExamDate = COleDateTime(2001, 1, 1, 0, 0, 1); }},
      {6, [](auto& s) { s.m_sDescription = "abdomen"; }, [](auto& s) { s.m_sDescription = "Brain"; }},
      {7, [](auto& s) { s.m_nPACSStatus = 1; }, [](auto& s) { s.m_nPACSStatus = 3; }},
      {8, [](auto& s) { s.m_sAccession = "a"; }, [](auto& s) { s.m_sAccession = "B"; }},
      {9, [](auto& s) { s.m_sModality = "ct"; }, [](auto& s) { s.m_sModality = "MR"; }},
      {10, [](auto& s) { AddProcedure(s, "alpha"); }, [](auto& s) { AddProcedure(s, "Beta"); }},
      {11, [](auto& s) { AddSeries(s, 5); AddSeries(s, 5); }, [](auto& s) { AddSeries(s, 11); }},
      {12, [](auto& s) { AddSeries(s, 50); }, [](auto& s) { AddSeries(s, 1); AddSeries(s, 1); }},
      {13, [](auto& s) { s.m_sFacilityDescription = "a"; }, [](auto& s) { s.m_sFacilityDescription = "B"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const auto a = Study(c.first);
    const auto b = Study(c.second);
    // Swapping the studies or the direction must each flip the sign, as a sort relies on a
    // consistent order. Direction 1 is ascending and 0 descending.
    EXPECT_LT(CompareStudies(a.get(), b.get(), c.column, 1), 0);
    EXPECT_GT(CompareStudies(b.get(), a.get(), c.column, 1), 0);
    EXPECT_GT(CompareStudies(a.get(), b.get(), c.column, 0), 0);
    EXPECT_LT(CompareStudies(b.get(), a.get(), c.column, 0), 0);
    EXPECT_EQ(CompareStudies(a.get(), a.get(), c.column, 1), 0);
  }
  const auto a = Study([](auto& s) { s.m_sSourceName = "a"; });
  const auto b = Study([](auto& s) { s.m_sSourceName = "b"; });
  // Source and location do not sort: differing source names still compare as equal.
  for (int column : {14, 15}) EXPECT_EQ(CompareStudies(a.get(), b.get(), column, 1), 0);
  // A missing study compares as equal instead of being read.
  EXPECT_EQ(CompareStudies(a.get(), nullptr, 0, 1), 0);
}

}  // namespace
