// The record text: field writing and reading, block lines and the lookup
// rules of named fields.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include "Ledgerly/QorBIStudyInfo.h"

namespace {

// Seconds are fixed at 0 because the date formats used here write nothing finer than minutes. A
// value with seconds would lose them in the text and no longer compare equal when read back.
COleDateTime Date(int y, int mo, int d, int h = 0, int mi = 0) { return COleDateTime(y, mo, d, h, mi, 0); }

std::string Str(const CString& s) { return s.str(); }

// One value type: what it writes as a named field and as a positional
// value, and whether it reads back equal from both.
struct ValueCase {
  const char* name;
  // Both writers append to the string they are given, so one signature serves each value type.
  std::function<void(CString&)> dumpNamed;
  std::function<void(CString&)> dumpPositional;
  const char* named;
  const char* positional;
  // The flag picks the parser: false looks up the field F and reads to ';', true reads from the
  // start of the text to '|'. Each reader starts with a value other than the expected one, so a
  // parser that leaves its output untouched fails the case.
  std::function<bool(LPCTSTR, bool)> readsBack;  // text, positional
};

TEST(RecordTextTest, EveryValueTypeRoundTripsNamedAndPositional) {
  CStringArray texts;
  texts.Add("CT");
  texts.Add("MR");
  CQorBIIntArray numbers;
  numbers.Add(7);
  numbers.Add(-3);
  // Zero has to survive as an element. A reader that took 0 for "nothing here" would return two
  // numbers instead of three.
  numbers.Add(0);
  const COleDateTime when = Date(2002, 3, 12, 14, 30);
  const COleDateTime day = Date(1956, 11, 5);

  const ValueCase cases[] = {
      {"text", [](CString& t) { CQorBIInfo::DumpVariable("F", CString("Doe^Jane"), t); },
       [](CString& t) { CQorBIInfo::DumpValue(CString("Doe^Jane"), t); }, "F=Doe^Jane;\r\n", "Doe^Jane|",
       [](LPCTSTR p, bool pos) {
         CString v;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         return v == "Doe^Jane";
       }},
      {"number", [](CString& t) { CQorBIInfo::DumpVariable("F", -42, t); },
       [](CString& t) { CQorBIInfo::DumpValue(-42, t); }, "F=-42;\r\n", "-42|",
       [](LPCTSTR p, bool pos) {
         int v = 0;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         return v == -42;
       }},
      {"character", [](CString& t) { CQorBIInfo::DumpVariable("F", 'M', t); },
       [](CString& t) { CQorBIInfo::DumpValue('M', t); }, "F=M;\r\n", "M|",
       [](LPCTSTR p, bool pos) {
         char v = 'O';
         CString s;
         // The positional form is read as a CString and its first character taken. The empty check
         // keeps s[0] from being used when nothing was read.
         if (pos) {
           CQorBIInfo::ParseValue(s, p, '|');
           v = s.IsEmpty() ? 'O' : s[0];
         } else {
           CQorBIInfo::ParseVariable("F", v, p, ';');
         }
         return v == 'M';
       }},
      {"date and time", [&](CString& t) { CQorBIInfo::DumpVariable("F", when, t, QORBI_DATETIME_FORMAT); },
       [&](CString& t) { CQorBIInfo::DumpValue(when, t, QORBI_DATETIME_FORMAT); }, "F=2002 Mar 12 14:30;\r\n",
       "2002 Mar 12 14:30|",
       [&](LPCTSTR p, bool pos) {
         COleDateTime v;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         // A date that cannot be read is reported through its status, not through the returned
         // pointer, so the status is checked along with the value.
         return v.GetStatus() == COleDateTime::valid && v == when;
       }},
      {"date", [&](CString& t) { CQorBIInfo::DumpVariable("F", day, t, QORBI_DATE_FORMAT); },
       [&](CString& t) { CQorBIInfo::DumpValue(day, t, QORBI_DATE_FORMAT); }, "F=1956 Nov 05;\r\n", "1956 Nov 05|",
       [&](LPCTSTR p, bool pos) {
         COleDateTime v;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         return v.GetStatus() == COleDateTime::valid && v == day;
       }},
      {"text list", [&](CString& t) { CQorBIInfo::DumpVariable("F", texts, t); },
       [&](CString& t) { CQorBIInfo::DumpValue(texts, t); }, "F=CT,MR,;\r\n", "CT,MR,|",
       [](LPCTSTR p, bool pos) {
         // Each element is followed by a comma, the last one too, so CT and MR become "CT,MR,"
         // before the field ends. The reader counts on that final comma: an element without one is
         // not read.
         CStringArray v;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         return v.GetSize() == 2 && v[0] == "CT" && v[1] == "MR";
       }},
      {"number list", [&](CString& t) { CQorBIInfo::DumpVariable("F", numbers, t); },
       [&](CString& t) { CQorBIInfo::DumpValue(numbers, t); }, "F=7,-3,0,;\r\n", "7,-3,0,|",
       [](LPCTSTR p, bool pos) {
         CQorBIIntArray v;
         pos ? CQorBIInfo::ParseValue(v, p, '|') : CQorBIInfo::ParseVariable("F", v, p, ';');
         return v.GetSize() == 3 && v[0] == 7 && v[1] == -3 && v[2] == 0;
       }},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CString named, positional;
    c.dumpNamed(named);
    c.dumpPositional(positional);
    EXPECT_EQ(Str(named), c.named);
    EXPECT_EQ(Str(positional), c.positional);
    // The text just written is read back, not the expected literal. If a writer changes its
    // format, the comparisons above fail even when its reader still understands the result.
    EXPECT_TRUE(c.readsBack(named, false));
    EXPECT_TRUE(c.readsBack(positional, true));
  }
}

TEST(RecordTextTest, EmptyValuesAreLeftOutOfNamedFieldsButNotOutOfPositionalOnes) {
  CString t;
  CStringArray noTexts;
  CQorBIIntArray noNumbers;
  COleDateTime nullDate;
  // A default COleDateTime is the valid date 1899 Dec 30, which would be written out. Only a date
  // whose status is not valid counts as empty.
  nullDate.SetStatus(COleDateTime::null);
  CQorBIInfo::DumpVariable("T", CString(), t);
  CQorBIInfo::DumpVariable("C", '\0', t);
  CQorBIInfo::DumpVariable("D", nullDate, t, QORBI_DATE_FORMAT);
  CQorBIInfo::DumpVariable("L", noTexts, t);
  CQorBIInfo::DumpVariable("N", noNumbers, t);
  CQorBIInfo::DumpVariable("Zero", 0, t);
  // A number has no empty state, so 0 is written like any other. It is the only one of the six
  // calls that leaves text.
  EXPECT_EQ(Str(t), "Zero=0;\r\n");

  CString p;
  CQorBIInfo::DumpValue(CString(), p);
  CQorBIInfo::DumpValue(nullDate, p, QORBI_DATE_FORMAT);
  CQorBIInfo::DumpValue(noTexts, p);
  // An empty positional value still leaves its separator, because a reader finds a value by its
  // place. Dropping one would shift the values after it.
  EXPECT_EQ(Str(p), "|||");
  COleDateTime back;
  // The offset of 1 steps over the empty text, so reading starts at the slot of the null date.
  // Nothing stands before the next '|', and the result must not be a valid date.
  CQorBIInfo::ParseValue(back, static_cast<LPCTSTR>(p) + 1, '|');
  EXPECT_NE(back.GetStatus(), COleDateTime::valid);
}

TEST(RecordTextTest, MissingFieldsReadAsTheRulesSay) {
  const char* text = "Other=1;\r\n";
  // These starting values tell "reset" from "left alone". A missing field sets the number to 0,
  // empties the text and makes the date invalid, but the character and the list keep what they
  // had. Callers must therefore set a default character and clear a reused list themselves.
  int n = 99;
  CString s("kept?");
  char c = 'O';
  COleDateTime d = Date(2000, 1, 1);
  CStringArray list;
  list.Add("kept");
  // Getting the same pointer back is the sign that the field was not found. The comparison is of
  // addresses, not of contents.
  EXPECT_EQ(CQorBIInfo::ParseVariable("Number", n, text, ';'), text);
  EXPECT_EQ(n, 0);
  CQorBIInfo::ParseVariable("Text", s, text, ';');
  EXPECT_TRUE(s.IsEmpty());
  CQorBIInfo::ParseVariable("Char", c, text, ';');
  EXPECT_EQ(c, 'O');
  CQorBIInfo::ParseVariable("Date", d, text, ';');
  EXPECT_EQ(d.GetStatus(), COleDateTime::invalid);
  CQorBIInfo::ParseVariable("List", list, text, ';');
  ASSERT_EQ(list.GetSize(), 1);  // lists are appended to, never emptied
  EXPECT_EQ(CQorBIInfo::ParseVariable("Text", s, nullptr, ';'), nullptr);
}

TEST(RecordTextTest, ListValuesStopAtTheLastComma) {
  // A text element counts only if a comma follows it before the ';', and empty ones are dropped.
  // "L=a,b,c;" gives 2 because c has no comma, "L=a,b,c" gives 0 because the ';' is missing, and
  // "L=,,a,;" gives 1 because only a has any text.
  struct Case {
    const char* text;
    int count;
  } cases[] = {{"L=a,b,c;", 2}, {"L=a,b,c", 0}, {"L=a,b,;", 2}, {"L=a,b;", 1}, {"L=abc;", 0}, {"L=,,a,;", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CStringArray texts;
    CQorBIInfo::ParseVariable("L", texts, c.text, ';');
    EXPECT_EQ(texts.GetSize(), c.count);
  }
  // Number lists keep their gaps where text lists drop them: "1,,2;" yields 1 and 0, so the
  // position of later numbers is preserved.
  CQorBIIntArray numbers;
  CQorBIInfo::ParseVariable("L", numbers, "L=1,,2;", ';');
  ASSERT_EQ(numbers.GetSize(), 2);  // an empty number element reads as 0, the last is not read
  EXPECT_EQ(numbers[1], 0);
  CQorBIIntArray none;
  CQorBIInfo::ParseVariable("L", none, "L=42;", ';');
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(RecordTextTest, OneBlankAfterTheEqualsSignIsSkipped) {
  CString v;
  CQorBIInfo::ParseVariable("Name", v, "Name= value;", ';');
  EXPECT_EQ(Str(v), "value");
  CQorBIInfo::ParseVariable("Name", v, "Name=  value;", ';');
  EXPECT_EQ(Str(v), " value");
  // The quoted reader also accepts a blank before the equals sign and removes the quotes from the
  // value.
  CQorBIInfo::ParseQuotedVariable("Name", v, "Name = \"quoted value\";", ';');
  EXPECT_EQ(Str(v), "quoted value");
}

TEST(RecordTextTest, PositionalValuesSkipLineBreaksButNotBlanks) {
  CString v;
  const char* text = "\r\n\t value|rest";
  // The carriage return, line feed and tab are skipped, but the first blank stops the skipping and
  // becomes part of the value. The returned pointer stands just after the separator, so calls can
  // be chained value by value.
  LPCTSTR p = CQorBIInfo::ParseValue(v, text, '|');
  EXPECT_EQ(Str(v), " value");
  EXPECT_STREQ(p, "rest");
  const char* noSeparator = "no separator";
  // Without a separator the pointer does not move and the value is emptied. A loop that reads
  // until the text runs out must stop on an unmoved pointer or it would never end.
  EXPECT_EQ(CQorBIInfo::ParseValue(v, noSeparator, '|'), noSeparator);
  EXPECT_TRUE(v.IsEmpty());
}

TEST(RecordTextTest, BlockLinesEndWithABlankAndCrLf) {
  CString t;
  // The block name is given in lower case here and comes out in capitals, which is the form the
  // readers search for.
  CQorBIInfoBlock::DumpBeginBlock("study_info", t);
  CQorBIInfoBlock::DumpEndBlock("STUDY_INFO", t, "");
  EXPECT_EQ(Str(t), "BEGIN_STUDY_INFO \r\nEND_STUDY_INFO \r\n");

  CQorBIStudyInfo study;
  study.m_nPrivateID = 3;
  study.m_dDuration = 12.5;
  CString s;
  study.Dump(s);
  // The 38 characters are 34 for the begin line with its duration, 2 for CR LF and the first 2 of
  // the PrivateID field. A set duration thus goes on the begin line itself, with two decimals.
  EXPECT_EQ(Str(s).substr(0, 38), "BEGIN_STUDY_INFO Duration 12.50 ms\r\nPr");
}

TEST(RecordTextTest, BeginLineWithoutCrLfIsUnreadable) {
  const char* text = "BEGIN_PATIENT_INFO PrivateID=5;END_PATIENT_INFO \r\nafter";
  CQorBIPatientInfo patient;
  // The only CR LF comes after the end mark, so the begin line is not closed inside the block and
  // PrivateID=5 is not read. The block is still passed over: a caller walking the text goes on at
  // "after".
  LPCTSTR p = patient.CreateIndirect(text);
  EXPECT_EQ(patient.m_nPrivateID, 0);
  EXPECT_FALSE(patient.m_bValid);
  EXPECT_STREQ(p, "after");
}

TEST(RecordTextTest, AMissingBlockLeavesTheRecordAndReturnsTheText) {
  // In the third text the end mark stands before the begin mark. Nothing closes the block that
  // follows, so it counts as missing although both marks occur.
  const char* texts[] = {"", "no block at all", "END_PATIENT_INFO \r\nBEGIN_PATIENT_INFO \r\nPrivateID=4;\r\n"};
  for (const char* text : texts) {
    CQorBIPatientInfo patient;
    patient.m_sLastName = "Kept";
    EXPECT_EQ(patient.CreateIndirect(text), text);
    EXPECT_EQ(Str(patient.m_sLastName), "Kept");
    EXPECT_FALSE(patient.m_bValid);
  }
}

TEST(RecordTextTest, NamedFieldsAreFoundOnlyInsideTheirOwnBlock) {
  // The patient block has no PublicID; the study block after it has one.
  const char* text =
      "BEGIN_PATIENT_INFO \r\nPrivateID=8;\r\nLastName=Roe;\r\nEND_PATIENT_INFO \r\n"
      "BEGIN_STUDY_INFO \r\nPrivateID=21;\r\nPublicID=ACC-21;\r\nEND_STUDY_INFO \r\n";
  CQorBIPatientInfo patient;
  patient.CreateIndirect(text);
  EXPECT_EQ(patient.m_nPrivateID, 8);
  // A search through the whole text would find ACC-21 here and give the patient the study's
  // number.
  EXPECT_TRUE(patient.m_sPublicID.IsEmpty());
  CQorBIStudyInfo study;
  // The study is read from the start of the same text, so it must pass the patient block and take
  // 21, not the 8 that comes first.
  study.CreateIndirect(text);
  EXPECT_EQ(study.m_nPrivateID, 21);
  EXPECT_EQ(Str(study.m_sPublicID), "ACC-21");
}

TEST(RecordTextTest, ShorterFieldNamesAreFoundInsideLongerOnesOfTheSameBlock) {
  // Neither Description nor Facility is written: substring search finds both
  // names inside FacilityDescription and reads its value. ("Modalities" does
  // not contain "Modality", so Modality stays empty.)
  CQorBIStudyInfo written;
  written.m_nPrivateID = 2;
  written.m_saModalities.Add("CT");
  written.m_saModalities.Add("MR");
  written.m_sFacilityDescription = "West";
  CString text;
  written.Dump(text);
  CQorBIStudyInfo read;
  read.CreateIndirect(text);
  EXPECT_TRUE(read.m_sModality.IsEmpty());
  EXPECT_EQ(Str(read.m_sDescription), "West");
  // Facility matches the beginning of FacilityDescription, so a match need not be followed
  // directly by '='. Adding or renaming a field whose name contains another field's name can
  // change what the shorter one reads.
  EXPECT_EQ(Str(read.m_sFacility), "West");
  ASSERT_EQ(read.m_saModalities.GetSize(), 2);
}

TEST(RecordTextTest, DatesAreEnglishWhateverTheLocale) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
  for (const char* name : locales) {
    // setlocale returns null when the machine does not have the locale, and that pass is skipped.
    // The test then checks less but does not fail.
    if (!std::setlocale(LC_ALL, name)) continue;
    SCOPED_TRACE(name);
    CString t;
    CQorBIInfo::DumpVariable("D", Date(2004, 5, 3, 0, 5), t, QORBI_DATETIME_FORMAT);
    // Month names taken from the locale would give "Mai" in German. The text must not depend on
    // the machine that wrote it, or another could not read it.
    EXPECT_EQ(Str(t), "D=2004 May 03 00:05;\r\n");
    COleDateTime back;
    CQorBIInfo::ParseVariable("D", back, "D=2004 Dec 24 23:59;", ';');
    EXPECT_EQ(back, Date(2004, 12, 24, 23, 59));
  }
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_ALL, "C");
  struct Bad {
    const char* text;
  } bad[] = {{"D=2004 Foo 24;"}, {"D=;"}, {"D=2004 Feb 30;"}, {"D=yesterday;"}};
  for (const Bad& b : bad) {
    // Starting from a valid date shows that a failed read overwrites the status. Feb 30 must be
    // refused as well, not rolled over into March: 2004 is a leap year, but its February ends at
    // 29.
    COleDateTime d = Date(2000, 1, 1);
    CQorBIInfo::ParseVariable("D", d, b.text, ';');
    EXPECT_EQ(d.GetStatus(), COleDateTime::invalid) << b.text;
  }
}

}  // namespace
