// The two other files of a study folder: baginfo.txt and images.fix.
#include <gtest/gtest.h>

#include "Ledgerly/QorBIStudyInfo.h"

namespace {

std::string Str(const CString& s) { return s.str(); }

TEST(BagInfoTest, ReadsStudyAndPatientWithoutQuotesAndParentheses) {
  const char* text =
      "BAG_SOURCE_NAME = \"Site (North)\";\r\n"
      "FACILITY_NAME = \"General Hospital\";\r\n"
      "PATIENT_BIRTH_DATE = 12-Mar-1956;\r\n"
      "PATIENT_FIRST_NAME = \"Ann\";\r\n"
      "PATIENT_GENDER = F;\r\n"
      "PATIENT_LAST_NAME = \"Roe\";\r\n"
      "PATIENT_MEDICAL_ID = MRN-5;\r\n"
      "PATIENT_PRIVATE_ID = 44;\r\n"
      "STUDY_ACCESSION = ACC9;\r\n"
      "STUDY_DATE_TIME = Tue 12-Mar-2002 2:30 PM;\r\n"
      "STUDY_DICOM_UID = 1.2.3;\r\n"
      "STUDY_ID = 310;\r\n"
      "STUDY_MODALITY = MR;\r\n"
      "Procedures = (MRI)|M1|2|,;\r\n"
      "STUDY_PUBLIC_ID = P310;\r\n";
  CQorBIStudyInfo study;
  // The reader hands back the start of the text it was given, not a position behind what it has
  // read.
  EXPECT_EQ(study.CreateIndirectFromBagInfo(text), text);
  EXPECT_TRUE(study.IsValid());
  // The parentheses inside the quotes go as well: "Site (North)" becomes Site North.
  EXPECT_EQ(Str(study.m_sSourceName), "Site North");
  EXPECT_EQ(Str(study.m_sFacility), "General Hospital");
  EXPECT_EQ(study.m_PatientInfo.m_dtBirthDate, COleDateTime(1956, 3, 12, 0, 0, 0));
  EXPECT_EQ(Str(study.m_PatientInfo.m_sFirstName), "Ann");
  EXPECT_EQ(study.m_PatientInfo.m_cGender, 'F');
  EXPECT_EQ(Str(study.m_PatientInfo.m_sLastName), "Roe");
  EXPECT_EQ(Str(study.m_PatientInfo.m_sPublicID), "MRN-5");
  EXPECT_EQ(study.m_PatientInfo.m_nPrivateID, 44);
  EXPECT_TRUE(study.m_PatientInfo.IsValid());
  EXPECT_EQ(Str(study.m_sAccession), "ACC9");
  EXPECT_EQ(study.m_dtExamDate, COleDateTime(2002, 3, 12, 14, 30, 0));
  EXPECT_EQ(Str(study.m_sUniqueID), "1.2.3");
  EXPECT_EQ(study.m_nPrivateID, 310);
  EXPECT_EQ(Str(study.m_sModality), "MR");
  ASSERT_EQ(study.m_aProcedures.GetSize(), 1);
  EXPECT_EQ(Str(study.m_aProcedures[0]->m_sProcedure), "(MRI)");  // taken from the text as given
  EXPECT_EQ(Str(study.m_sPublicID), "P310");
}

// The date follows a three-letter weekday, so "Tuesday" in full makes the value invalid. A day
// that the month lacks, such as 31-Feb, is invalid too and does not roll over into March. Month
// names and AM or PM are read in either case.
TEST(BagInfoTest, StudyDateAndTimeForms) {
  struct Case {
    const char* value;
    int y, mo, d, h, mi;  // y 0: invalid
  } cases[] = {
      {"Tue 12-Mar-2002 2:30 PM", 2002, 3, 12, 14, 30},
      {"Mon 11-Mar-2002 9:05 AM", 2002, 3, 11, 9, 5},
      {"Mon 11-mar-2002 9:05 am", 2002, 3, 11, 9, 5},
      {"Sun 10-Mar-2002", 2002, 3, 10, 12, 0},            // no time: the rule's 12:00
      {"Sun 10-Mar-2002 12:10 PM", 2002, 3, 10, 12, 10},  // 12 PM is noon
      {"Sun 10-Mar-2002 12:10 AM", 2002, 3, 10, 0, 10},   // 12 AM is midnight
      {"Sun 10-Mar-2002 17:45", 2002, 3, 10, 17, 45},
      {"Sun 10-Xyz-2002 1:00 PM", 0, 0, 0, 0, 0},
      {"Sun 31-Feb-2002 1:00 PM", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {"Tuesday 12-Mar-2002 2:30 PM", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text = std::string("STUDY_DATE_TIME = ") + c.value + ";";
    CQorBIStudyInfo study;
    // The text holds this one key, which shows that the date is read without the other keys being
    // present.
    study.CreateIndirectFromBagInfo(text.c_str());
    if (c.y == 0) {
      // A date that cannot be read has to be marked invalid, not left at some default that would
      // pass for an exam date.
      EXPECT_EQ(study.m_dtExamDate.GetStatus(), COleDateTime::invalid);
    } else {
      EXPECT_EQ(study.m_dtExamDate, COleDateTime(c.y, c.mo, c.d, c.h, c.mi, 0));
    }
  }
}

// A birth date has no weekday, and its month has to be the three-letter name: 31-dec-1999 is read,
// while 12-March-1956 and 1/1/2000 are not.
TEST(BagInfoTest, BirthDateFormsAndFacilityKeyBlank) {
  struct Case {
    const char* value;
    bool valid;
  } cases[] = {{"01-Jan-2000", true}, {"31-dec-1999", true},    {"30-Feb-2000", false},
               {"1/1/2000", false},   {"12-March-1956", false}, {"", false}};
  for (const Case& c : cases) {
    std::string text = std::string("PATIENT_BIRTH_DATE = ") + c.value + ";";
    CQorBIStudyInfo study;
    study.CreateIndirectFromBagInfo(text.c_str());
    EXPECT_EQ(study.m_PatientInfo.m_dtBirthDate.GetStatus() == COleDateTime::valid, c.valid) << c.value;
  }
  CQorBIStudyInfo study;
  // The facility key lacks the blank before its equals sign, so it is not recognised and the field
  // stays empty. The gender key is found but has no value, which gives 'O'.
  study.CreateIndirectFromBagInfo("FACILITY_NAME= Nowhere;\r\nPATIENT_GENDER = ;");
  EXPECT_TRUE(study.m_sFacility.IsEmpty());
  EXPECT_EQ(study.m_PatientInfo.m_cGender, 'O');
}

// Words may be quoted or bare and parted by blanks or bars. The word after dcm is the file's name,
// which gets .dcm added, and the fifth word after the name is the series key: behind IM0001 come
// 512, 512, 16 and 1, then 1.2.3.1.
TEST(ImagesFixTest, EntriesNameTheirFileAndSeries) {
  const char* text =
      "[1 + 0 \"dcm\" \"IM0001\" 512 512 16 1 \"1.2.3.1\" 0 x]\r\n"
      "[2 + 0 dcm|IM0002|512|512|16|1|1.2.3.2|0|x]\r\n"
      "[3 + 0 dcm IM0003 ]\r\n"     // short: series key empty
      "[x + 0 dcm IM0004 ...]\r\n"  // not a number: reading ends here
      "[5 + 0 dcm IM0005 1 1 1 1 1.2.3.5 0 x]\r\n";
  CQorBIImageInfoArray images;
  EXPECT_EQ(images.CreateIndirectFromImagesFix(text), text);
  // Of five entries three are kept. The fourth does not start with a number and ends the reading,
  // so the well-formed fifth is not reached.
  ASSERT_EQ(images.GetSize(), 3);
  EXPECT_EQ(Str(images[0]->m_sFileName), "IM0001.dcm");
  EXPECT_EQ(Str(images[0]->m_sSeriesKey), "1.2.3.1");
  EXPECT_EQ(Str(images[1]->m_sFileName), "IM0002.dcm");
  EXPECT_EQ(Str(images[1]->m_sSeriesKey), "1.2.3.2");
  EXPECT_EQ(Str(images[2]->m_sFileName), "IM0003.dcm");
  // An entry carries no folder, so the reader leaves the directory empty.
  EXPECT_TRUE(images[0]->m_sDirectory.IsEmpty());
}

// The same word of 5000 characters stands in for the file name and for the series key, so the
// limit is tried on both fields of one entry.
TEST(ImagesFixTest, OverlongWordsAreCutAndNothingOverflows) {
  std::string longWord(5000, 'A');
  std::string text = "[1 + 0 dcm " + longWord + " 1 1 1 1 " + longWord + " 0 x]";
  CQorBIImageInfoArray images;
  images.CreateIndirectFromImagesFix(text.c_str());
  ASSERT_EQ(images.GetSize(), 1);
  // A word is cut to 255 characters, and the four of ".dcm" are added after the cut, which makes
  // 259.
  EXPECT_EQ(images[0]->m_sFileName.GetLength(), 255 + 4);
  EXPECT_EQ(images[0]->m_sSeriesKey.GetLength(), 255);
}

}  // namespace
