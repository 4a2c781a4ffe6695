// Study, patient, series, image and report records and their lists.
#include <gtest/gtest.h>

#include <cstring>

#include "Ledgerly/QorBIStudyInfo.h"

namespace {

std::string Str(const CString& s) { return s.str(); }

TEST(StudyRecordTest, AFullStudyReadsBackFieldForField) {
  CQorBIStudyInfo study;
  study.m_nPrivateID = 1204;
  study.m_sUniqueID = "1.2.840.113619.2.1";
  study.m_sPublicID = "P-77";
  study.m_dtExamDate = COleDateTime(2003, 4, 7, 9, 15, 0);
  study.m_dtScheduledDate = COleDateTime(2003, 4, 6, 18, 0, 0);
  study.m_sDescription = "CT HEAD";
  study.m_sAccession = "A-1";
  study.m_sModality = "CT";
  study.m_saModalities.Add("CT");
  study.m_saModalities.Add("SR");
  study.m_sReferringPhysician = "Doe^John";
  study.m_sFacility = "General";
  study.m_sFacilityDescription = "West Wing";
  study.m_nPACSStatus = 3;
  study.m_nRISStatus = 2;
  study.m_nReportCount = 2;
  for (int i = 1; i <= 2; ++i) {
    // The list keeps the pointer, so each entry needs an object of its own. A local variable would
    // be gone at the end of the loop pass.
    auto* p = new CQorBIProcedureInfo;
    p->m_sProcedure.Format("Procedure %d", i);
    p->m_sProcedureCode.Format("C%d", i);
    p->m_nProcedureID = 10 * i;
    study.m_aProcedures.Add(p);
    auto* s = new CQorBISeriesInfo;
    s->m_sSeriesKey.Format("1.2.3.%d", i);
    s->m_nFormalID = i;
    s->m_nImageCount = 5 * i;
    s->m_sField2 = "x";
    study.AddSeriesInfo(s);
  }
  study.m_saDiagnoses.Add("none");

  CString text;
  study.Dump(text);
  // Entries nested in a named field end with ',' and their values with '|'. A ';' inside would end
  // the whole field after the first procedure.
  EXPECT_NE(Str(text).find("Procedures=Procedure 1|C1|10|,Procedure 2|C2|20|,;\r\n"), std::string::npos);
  EXPECT_NE(Str(text).find("END_STUDY_INFO \r\nBEGIN_SERIES_INFO_ARRAY \r\n1.2.3.1|x|0|1|5||;\r\n"), std::string::npos);

  CQorBIStudyInfo back;
  // The series are read into the study although the returned pointer stands before their block. A
  // caller that goes on from there will meet that block again.
  LPCTSTR after = back.CreateIndirect(text);
  EXPECT_STREQ(after, std::strstr(text, "BEGIN_SERIES_INFO_ARRAY"));  // the series block is not passed over
  EXPECT_TRUE(back.IsValid());
  EXPECT_EQ(back.m_nPrivateID, 1204);
  EXPECT_EQ(Str(back.m_sUniqueID), "1.2.840.113619.2.1");
  EXPECT_EQ(Str(back.m_sPublicID), "P-77");
  EXPECT_EQ(back.m_dtExamDate, study.m_dtExamDate);
  EXPECT_EQ(back.m_dtScheduledDate, study.m_dtScheduledDate);
  EXPECT_EQ(Str(back.m_sDescription), "CT HEAD");
  EXPECT_EQ(Str(back.m_sAccession), "A-1");
  EXPECT_EQ(Str(back.m_sModality), "CT");
  ASSERT_EQ(back.m_saModalities.GetSize(), 2);
  EXPECT_EQ(Str(back.m_sReferringPhysician), "Doe^John");
  EXPECT_EQ(Str(back.m_sFacility), "General");
  EXPECT_EQ(Str(back.m_sFacilityDescription), "West Wing");
  EXPECT_EQ(back.m_nPACSStatus, 3);
  EXPECT_EQ(back.m_nRISStatus, 2);
  EXPECT_EQ(back.m_nReportCount, 2);
  ASSERT_EQ(back.m_aProcedures.GetSize(), 2);
  EXPECT_EQ(Str(back.m_aProcedures[1]->m_sProcedureCode), "C2");
  EXPECT_EQ(back.m_aProcedures[1]->m_nProcedureID, 20);
  ASSERT_EQ(back.m_aSeriesInfo.GetNumberOfSeries(), 2);
  // The total is the sum of the counts in the series records, 5 and 10, not a count of image
  // entries.
  EXPECT_EQ(back.m_aSeriesInfo.GetNumberOfImages(), 15);
  EXPECT_EQ(back.FindSeries("1.2.3.2")->m_nFormalID, 2);
  ASSERT_EQ(back.m_saDiagnoses.GetSize(), 1);

  CString again;
  back.Dump(again);
  // Comparing the complete texts also covers values with no check of their own above, such as the
  // series keys and the diagnosis text. A field that is written but not read would be missing from
  // the second text.
  EXPECT_EQ(Str(again), Str(text));
}

TEST(StudyRecordTest, StateWordsReadWithoutRegardToCaseAndWriteBackCanonically) {
  // INPROGRESS reads as 1, and 1 is written as LIVE, so a word need not come back as it went in.
  // An unknown word, an empty field and an absent field all give -1, which is written as UNKNOWN.
  struct Case {
    const char* pacs;  // nullptr: field absent
    const char* ris;
    int pacsValue, risValue;
    const char* pacsWritten;
    const char* risWritten;
  } cases[] = {
      {"INPROGRESS", "COMPLETED", 1, 1, "LIVE", "COMPLETED"},
      {"scheduled", "not_completed", 0, 0, "SCHEDULED", "NOT_COMPLETED"},
      {"Reported", "Finalized", 3, 3, "REPORTED", "FINALIZED"},
      {nullptr, nullptr, -1, -1, "UNKNOWN", "UNKNOWN"},
      {"ARCHIVED", "", -1, -1, "UNKNOWN", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    std::string text = "BEGIN_STUDY_INFO \r\nPrivateID=1;\r\n";
    if (c.pacs) text += std::string("PACSStatus=") + c.pacs + ";\r\n";
    if (c.ris) text += std::string("RISStatus=") + c.ris + ";\r\n";
    text += "END_STUDY_INFO \r\n";
    SCOPED_TRACE(text);
    CQorBIStudyInfo study;
    study.CreateIndirect(text.c_str());
    EXPECT_EQ(study.m_nPACSStatus, c.pacsValue);
    EXPECT_EQ(study.m_nRISStatus, c.risValue);
    CString out;
    study.Dump(out);
    // Searching from the field name to the ';' compares the whole word, so NOT_COMPLETED cannot
    // pass for COMPLETED.
    EXPECT_NE(Str(out).find(std::string("PACSStatus=") + c.pacsWritten + ";"), std::string::npos);
    EXPECT_NE(Str(out).find(std::string("RISStatus=") + c.risWritten + ";"), std::string::npos);
  }
}

TEST(StudyRecordTest, OptionalStudyFieldsAndValidity) {
  CQorBIStudyInfo study;
  study.m_nPrivateID = 5;
  CString text;
  study.Dump(text);
  // Only the number and the two states remain. Empty texts, unset dates, a report count of 0 and
  // an empty series list leave no trace, while an unknown state is always spelled out.
  EXPECT_EQ(Str(text),
            "BEGIN_STUDY_INFO \r\nPrivateID=5;\r\nPACSStatus=UNKNOWN;\r\nRISStatus=UNKNOWN;\r\nEND_STUDY_INFO \r\n");

  CQorBIStudyInfo noId;
  // This old value shows that reading resets the count when the field is absent, so a reused
  // record does not keep the number of an earlier study.
  noId.m_nReportCount = 4;
  noId.CreateIndirect("BEGIN_STUDY_INFO \r\nDescription=x;\r\nEND_STUDY_INFO \r\n");
  // The flag says only that the block was found and read. IsValid asks for more, and here it fails
  // because the text gives no PrivateID.
  EXPECT_TRUE(noId.m_bValid);
  EXPECT_FALSE(noId.IsValid());
  EXPECT_EQ(noId.m_nReportCount, 0);
  EXPECT_EQ(noId.m_aSeriesInfo.GetSize(), 0);
}

TEST(StudyRecordTest, PatientRecordRoundTripAndDefaults) {
  CQorBIPatientInfo patient;
  patient.m_nPrivateID = 9;
  patient.m_sPublicID = "MRN9";
  patient.m_sLastName = "Roe";
  patient.m_sFirstName = "Ann";
  patient.m_sMiddleName = "B";
  // A leap day is a birth date that a wrong calendar rule would refuse or move.
  patient.m_dtBirthDate = COleDateTime(1940, 2, 29, 0, 0, 0);
  patient.m_cGender = 'F';
  patient.m_anStudyPrivateIDs.Add(3);
  patient.m_anStudyPrivateIDs.Add(4);
  patient.m_saStudyUniqueIDs.Add("1.2");
  CString text;
  patient.Dump(text);
  // The whole text is compared, so the order of the fields is fixed too, and the birth date is
  // written without a time.
  EXPECT_EQ(Str(text),
            "BEGIN_PATIENT_INFO \r\nPrivateID=9;\r\nPublicID=MRN9;\r\nLastName=Roe;\r\nFirstName=Ann;\r\n"
            "MiddleName=B;\r\nBirthDate=1940 Feb 29;\r\nGender=F;\r\nStudyPrivateIDs=3,4,;\r\n"
            "StudyUniqueIDs=1.2,;\r\nEND_PATIENT_INFO \r\n");
  CQorBIPatientInfo back;
  back.CreateIndirect(text);
  EXPECT_TRUE(back.IsValid());
  EXPECT_EQ(back.m_dtBirthDate, patient.m_dtBirthDate);
  EXPECT_EQ(back.m_cGender, 'F');
  ASSERT_EQ(back.m_anStudyPrivateIDs.GetSize(), 2);
  EXPECT_EQ(back.m_anStudyPrivateIDs[1], 4);
  CString name;
  EXPECT_EQ(Str(back.GetPatientName(name)), "Roe, Ann B");
  CString values;
  // This short form holds the number, the public number and the three name parts; birth date,
  // gender and study lists are not in it.
  EXPECT_EQ(Str(back.DumpValues(values)), "9|MRN9|Roe|Ann|B|");

  CQorBIPatientInfo noGender;
  noGender.CreateIndirect("BEGIN_PATIENT_INFO \r\nPrivateID=1;\r\nEND_PATIENT_INFO \r\n");
  // A missing character field leaves the variable as it was, so a record without a gender ends up
  // with 'O' and not with a zero character.
  EXPECT_EQ(noGender.m_cGender, 'O');
}

TEST(StudyRecordTest, StudyListLookups) {
  CQorBIStudyInfoArray list;
  // Both patients get the public number MRN, so only the valid flag can decide which one a search
  // returns.
  auto add = [&](int id, const char* uid, const char* publicId, int patientId, bool patientValid) {
    auto* s = new CQorBIStudyInfo;
    s->m_nPrivateID = id;
    s->m_sUniqueID = uid;
    s->m_sPublicID = publicId;
    s->m_PatientInfo.m_nPrivateID = patientId;
    s->m_PatientInfo.m_sPublicID = "MRN";
    s->m_PatientInfo.m_bValid = patientValid;
    list.Add(s);
  };
  // The public number of study 1 equals the unique number of study 2. A search in the wrong field
  // would stop at study 1, which comes first.
  add(1, "1.1", "2.2", 70, false);
  add(2, "2.2", "x", 71, true);
  EXPECT_EQ(list.FindStudy(2)->m_nPrivateID, 2);
  EXPECT_EQ(list.FindStudy(3), nullptr);
  EXPECT_EQ(list.FindStudy("2.2")->m_nPrivateID, 2);  // UniqueID, not PublicID
  // Patient 70 comes first with the same MRN but is not valid, so the search must go on to 71.
  EXPECT_EQ(list.FindPatientWithPublicID("MRN")->m_nPrivateID, 71);
  // Even an exact match of the number does not return a patient whose record is not valid.
  EXPECT_EQ(list.FindPatientWithPrivateID(70), nullptr);
  list.DeleteAll();
  EXPECT_EQ(list.GetSize(), 0);
}

TEST(StudyRecordTest, ImageListErrorBlockAndMissingBlock) {
  CQorBIImageInfoArray failed;
  // With an error code set, the block carries the code and its description in place of image
  // entries.
  failed.m_nErrorCode = 7;
  failed.m_sErrorDescription = "archive offline";
  CString text;
  failed.Dump(text);
  EXPECT_EQ(
      Str(text),
      "BEGIN_IMAGE_INFO_ARRAY \r\nERROR_CODE=7;\r\nERROR_DESCRIPTION=archive offline;\r\nEND_IMAGE_INFO_ARRAY \r\n");
  CQorBIImageInfoArray back;
  back.CreateIndirect(text);
  EXPECT_EQ(back.m_nErrorCode, 7);
  EXPECT_EQ(Str(back.m_sErrorDescription), "archive offline");
  EXPECT_EQ(back.GetSize(), 0);

  CQorBIImageInfoArray empty;
  CString none;
  empty.Dump(none);
  // An empty list without an error writes no block at all, not even its begin and end lines.
  EXPECT_TRUE(none.IsEmpty());
  CQorBIImageInfoArray missing;
  missing.CreateIndirect("BEGIN_STUDY_INFO \r\nEND_STUDY_INFO \r\n");
  // Reading a text without the block sets an error in the list itself. That sets it apart from a
  // block that was read properly, which leaves the code at 0.
  EXPECT_EQ(missing.m_nErrorCode, 1);
  EXPECT_EQ(Str(missing.m_sErrorDescription), "INVALID OBJECT");
}

TEST(StudyRecordTest, ListEntriesAreReadOnePerSemicolonAndMalformedOnesDropped) {
  const char* text =
      "BEGIN_IMAGE_INFO_ARRAY \r\n"
      "C:\\disc|IM1.dcm|1.2|flag|e|a,b,|;\r\n"
      "\r\n;\r\n"    // nothing in it: dropped
      "short|;\r\n"  // one value: kept, the rest empty
      "D:\\x|IM3.dcm|1.3|||x,|;\r\n"
      "END_IMAGE_INFO_ARRAY \r\nafter;";
  CQorBIImageInfoArray list;
  LPCTSTR after = list.CreateIndirect(text);
  EXPECT_STREQ(after, "after;");
  EXPECT_EQ(list.m_nErrorCode, 0);
  // There are four semicolons but three entries, because the one with only line breaks before it
  // is dropped. Later entries move up, so an index is not the place in the text.
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(Str(list[0]->m_sLoadFlag), "flag");
  ASSERT_EQ(list[0]->m_saField6.GetSize(), 2);
  CString path;
  EXPECT_EQ(Str(list[0]->GetLongFileName(path)), "C:\\disc\\IM1.dcm");
  // A short entry does not take values from the entry after it.
  EXPECT_EQ(Str(list[1]->m_sDirectory), "short");
  EXPECT_TRUE(list[1]->m_sFileName.IsEmpty());
  EXPECT_EQ(Str(list[2]->m_sFileName), "IM3.dcm");
  // The folder is replaced in each entry, whatever the text said; the last one had D:\x. The file
  // names stay as they are.
  list.setDirectoryName("/disc/study");
  EXPECT_EQ(Str(list[2]->m_sDirectory), "/disc/study");

  CQorBISeriesInfoArray series;
  series.CreateIndirect("BEGIN_SERIES_INFO_ARRAY \r\nEND_SERIES_INFO_ARRAY \r\n");
  EXPECT_EQ(series.GetSize(), 0);
  CString none;
  series.Dump(none);
  EXPECT_TRUE(none.IsEmpty());
}

TEST(StudyRecordTest, ReportRecordsNamesDataAndCopies) {
  // The format decides the extension, and 3 and 5 share .ps. Format 4 has none, and -1 stands for
  // a report that was never given data, which has none either.
  struct Case {
    int format;
    const char* name;
  } cases[] = {{0, "Report3.txt"}, {1, "Report3.html"}, {2, "Report3.xml"}, {3, "Report3.ps"},
               {4, "Report3"},     {5, "Report3.ps"},   {6, "Report3.pdf"}, {-1, "Report3"}};
  const BYTE bytes[] = {'a', 'b', 'c'};
  for (const Case& c : cases) {
    CQorBIReportInfo report;
    if (c.format >= 0) report.CopyData(static_cast<eQorBIReportFormat>(c.format), bytes, 3);
    report.SetFileName(3);
    EXPECT_EQ(Str(report.m_sFileName), c.name);
  }

  CQorBIReportInfo report;
  CString text;
  report.Dump(text);
  // A new report holds the valid zero date of COleDateTime and not a null one, so 1899 Dec 30 is
  // written while the other values stay empty.
  EXPECT_EQ(Str(text), "||1899 Dec 30||||");
  report.m_sDescription = "Final";
  report.m_dtDate = COleDateTime(2001, 7, 4, 0, 0, 0);
  report.CopyData(eQorBIReportText, bytes, 3);
  ASSERT_NE(report.m_pData, nullptr);
  EXPECT_EQ(report.m_pData[3], 0);  // a zero byte after the counted bytes
  CQorBIReportInfo copy(report);
  // The copy needs a buffer of its own. With a shared one, FreeData on the original would leave
  // the copy pointing at released memory.
  ASSERT_NE(copy.m_pData, report.m_pData);
  // Four bytes are compared, so the zero byte after the three counted ones has to be copied as
  // well.
  EXPECT_EQ(std::memcmp(copy.m_pData, "abc", 4), 0);
  // Assigning a report to itself must not release the buffer before copying from it. The size
  // check after FreeData shows that the data is still there.
  copy = copy;
  report.FreeData();
  EXPECT_EQ(report.m_eFormat, eQorBIReportNone);
  EXPECT_EQ(report.m_nDataSize, 0);
  EXPECT_EQ(copy.m_nDataSize, 3);
  report.CopyData(eQorBIReportText, bytes, 0);
  // Copying zero bytes leaves a null pointer and not a buffer with just the zero byte, so the
  // pointer tells whether there is data.
  EXPECT_EQ(report.m_pData, nullptr);

  CString one;
  copy.Dump(one);
  CQorBIReportInfo back;
  // A single report has no begin or end line; its text is read straight from the first value.
  back.CreateIndirect(one);
  EXPECT_EQ(Str(back.m_sDescription), "Final");
  EXPECT_EQ(back.m_dtDate, COleDateTime(2001, 7, 4, 0, 0, 0));
}

}  // namespace
