/*
 * Exercises COleDateTime and COleDateTimeSpan through the double m_dt, which counts days from 30
 * December 1899 and holds the time of day as its fraction. The tests go from that representation
 * to splitting it into parts, then to arithmetic, formatting and parsing, and end by feeding
 * formatted text back into the parser. Dates before day zero come up throughout, because there the
 * double no longer rises steadily with time. The tests share no state but the process locale,
 * which the fixture sets before each test and resets after it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/DateTime.h"

namespace {

// Runs with a non-English process locale when one is installed, so that
// names and parsing are seen not to follow it.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setlocale returns null for a locale that is not installed, so the first one present wins.
    // With none installed the loop just ends and the tests run in the locale already set.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_ALL, name)) break;
    }
  }
  // The locale belongs to the whole process, so leaving it changed would reach tests outside this
  // fixture.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DateTimeTest, DayZeroIsThe30thOfDecember1899) {
  const COleDateTime zero(0.0);
  EXPECT_EQ(COleDateTime::valid, zero.GetStatus());
  EXPECT_EQ(1899, zero.GetYear());
  EXPECT_EQ(12, zero.GetMonth());
  EXPECT_EQ(30, zero.GetDay());
  // Weekdays count from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(7, zero.GetDayOfWeek());  // a Saturday
  // 1899 has 365 days, so 31 December is day 365 and the 30th is day 364.
  EXPECT_EQ(364, zero.GetDayOfYear());
  EXPECT_DOUBLE_EQ(1.0, COleDateTime(1899, 12, 31, 0, 0, 0).m_dt);
  // 1 January 1900 is day 2. A hundred years with 24 leap days add 36524, which gives 36526, and
  // noon adds the half.
  EXPECT_DOUBLE_EQ(36526.5, COleDateTime(2000, 1, 1, 12, 0, 0).m_dt);
  EXPECT_EQ(1, COleDateTime(2000, 1, 2, 0, 0, 0).GetDayOfWeek());  // a Sunday
}

TEST_F(DateTimeTest, PartsRoundTripOnBothSidesOfDayZero) {
  // The rows sit on edges: one second after day zero, the last second of the day before it, the
  // first and last accepted years (100 and 9999), a leap day in 2000, and 1 March 1900, which
  // follows 28 February because 1900 has no leap day.
  struct Case {
    int y, mo, d, h, mi, s;
  } cases[] = {
      {1999, 12, 31, 22, 2, 3},   {1899, 12, 30, 0, 0, 1},   {1899, 12, 29, 6, 0, 0},
      {1899, 12, 29, 23, 59, 59}, {1800, 2, 28, 13, 14, 15}, {100, 1, 1, 0, 0, 0},
      {9999, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 30, 45}, {1900, 3, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(COleDateTime::valid, t.GetStatus()) << c.y;
    // Built from the bare double, so the parts must come out of m_dt alone. A second is 1/86400 of
    // a day and seldom exact in binary, so a decoder that cuts off instead of rounding can come
    // out one second low.
    const COleDateTime back(t.m_dt);
    EXPECT_EQ(c.y, back.GetYear());
    EXPECT_EQ(c.mo, back.GetMonth());
    EXPECT_EQ(c.d, back.GetDay());
    EXPECT_EQ(c.h, back.GetHour());
    EXPECT_EQ(c.mi, back.GetMinute());
    EXPECT_EQ(c.s, back.GetSecond()) << c.y << "-" << c.mo << "-" << c.d;
  }
  // Before day 0 the fraction counts forward within the day.
  EXPECT_DOUBLE_EQ(-1.25, COleDateTime(1899, 12, 29, 6, 0, 0).m_dt);
  // The whole part -1 selects 29 December and the fraction 0.75 gives 18:00. A later hour on such
  // a day therefore has the smaller number: 06:00 is -1.25.
  const COleDateTime early(-1.75);
  EXPECT_EQ(29, early.GetDay());
  EXPECT_EQ(18, early.GetHour());
}

TEST_F(DateTimeTest, BadPartsGiveInvalidStatus) {
  COleDateTime t;
  // The setters return 1 for rejected parts and 0 for success. A rejected call also marks the
  // object invalid, and its getters then answer -1.
  EXPECT_EQ(1, t.SetDate(1999, 2, 29));
  EXPECT_EQ(COleDateTime::invalid, t.GetStatus());
  EXPECT_EQ(-1, t.GetYear());
  EXPECT_EQ(1, t.SetDateTime(2000, 1, 1, 24, 0, 0));
  // Year 99 lies just below the lowest accepted year and is not taken as 1999. Only the parser
  // widens short years.
  EXPECT_EQ(1, t.SetDate(99, 1, 1));
  EXPECT_EQ(1, t.SetTime(12, 60, 0));
  // A successful set also clears the invalid status that the failed calls left behind.
  EXPECT_EQ(0, t.SetDate(2000, 2, 29));
  EXPECT_EQ(COleDateTime::valid, t.GetStatus());
  EXPECT_EQ(0, t.SetTime(13, 5, 0));
  // SetTime does not keep the date set before it: the value moves to day zero, hence 1899 instead
  // of 2000.
  EXPECT_EQ(1899, t.GetYear());
  EXPECT_EQ(13, t.GetHour());
  // A billion days lies far beyond the end of year 9999.
  EXPECT_EQ(COleDateTime::invalid, COleDateTime(1e9).GetStatus());
}

TEST_F(DateTimeTest, ArithmeticAndOrderAcrossDayZero) {
  // Here before is -1.75 and after is 0.25. Adding 0.5 to the raw double would give -1.25, still
  // 29 December, and subtracting the raw values would give 2 days. Both operators must therefore
  // work on a steady time scale, where before is -0.25.
  const COleDateTime before(1899, 12, 29, 18, 0, 0);
  const COleDateTime after = before + COleDateTimeSpan(0, 12, 0, 0);
  EXPECT_EQ(30, after.GetDay());
  EXPECT_EQ(6, after.GetHour());
  EXPECT_LT(before, after);
  // The raw doubles are about -1.04 and -1.96, so comparing them directly would put 23:00 ahead of
  // 01:00.
  EXPECT_LT(COleDateTime(1899, 12, 29, 1, 0, 0), COleDateTime(1899, 12, 29, 23, 0, 0));
  const COleDateTimeSpan diff = after - before;
  EXPECT_DOUBLE_EQ(0.5, diff.GetTotalDays());
  EXPECT_EQ(12, diff.GetHours());
  EXPECT_EQ(before, after - COleDateTimeSpan(0.5));
  const COleDateTimeSpan span(2, 3, 4, 5);
  EXPECT_EQ(2, span.GetDays());
  EXPECT_EQ(3, span.GetHours());
  EXPECT_EQ(4, span.GetMinutes());
  EXPECT_EQ(5, span.GetSeconds());
  // One second carries through every field, up to the year.
  COleDateTime t(2000, 12, 31, 23, 59, 59);
  t += COleDateTimeSpan(0, 0, 0, 1);
  EXPECT_EQ(2001, t.GetYear());
  EXPECT_EQ(1, t.GetDayOfYear());
}

TEST_F(DateTimeTest, FormatUsesEnglishNames) {
  const COleDateTime t(1999, 12, 31, 22, 2, 3);
  EXPECT_STREQ("1999 Dec 31 22:02", t.Format("%Y %b %d %H:%M"));
  EXPECT_STREQ("Friday, December 31, 1999", t.Format("%A, %B %#d, %Y"));
  EXPECT_STREQ("Fri 10:02:03 PM 99 365 %", t.Format("%a %I:%M:%S %p %y %j %%"));
  const COleDateTime morning(2001, 3, 4, 0, 5, 0);
  // Five past midnight is hour 12 AM on the 12-hour clock. 4 March 2001 is day 31 + 28 + 4 = 63,
  // padded to three digits.
  EXPECT_STREQ("2001 Mar 04 4 12 AM 063", morning.Format("%Y %b %d %#d %I %p %j"));
  EXPECT_STREQ("12/31/1999 10:02:03 PM", t.Format());
  EXPECT_STREQ("12/31/1999", t.Format(VAR_DATEVALUEONLY));
  EXPECT_STREQ("10:02:03 PM", t.Format(VAR_TIMEVALUEONLY));
  // Without a format, a time of midnight is left out, and so is the date when it is day zero, as
  // the next check shows.
  EXPECT_STREQ("3/4/2001", COleDateTime(2001, 3, 4, 0, 0, 0).Format());
  EXPECT_STREQ("12:00:00 PM", COleDateTime(0.5).Format());
  COleDateTime bad;
  // The status decides before the format is looked at: invalid gives a fixed text and null gives
  // an empty one.
  bad.SetStatus(COleDateTime::invalid);
  EXPECT_STREQ("Invalid DateTime", bad.Format("%Y"));
  bad.SetStatus(COleDateTime::null);
  EXPECT_STREQ("", bad.Format());
}

TEST_F(DateTimeTest, ParseAcceptsTheRecordForms) {
  // A text without a time means midnight, and one without a date means day zero. Slashed dates are
  // read month first, so 1/2/05 is 2 January, and the year 05 becomes 2005. A weekday name is
  // accepted and adds nothing to the result.
  struct Case {
    const char* text;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {"12/31/1999", 1999, 12, 31, 0, 0, 0},
      {"1999-12-31", 1999, 12, 31, 0, 0, 0},
      {"31 Dec 1999", 1999, 12, 31, 0, 0, 0},
      {"31-Dec-1999", 1999, 12, 31, 0, 0, 0},
      {"Dec. 31, 1999", 1999, 12, 31, 0, 0, 0},
      {"1999 Dec 31 22:02", 1999, 12, 31, 22, 2, 0},
      {"1975 Jan 05", 1975, 1, 5, 0, 0, 0},
      {"December 31, 1999 10:02:03 PM", 1999, 12, 31, 22, 2, 3},
      {"14:7:00 Mar. 4, 2001", 2001, 3, 4, 14, 7, 0},
      {"12:30:00 PM", 1899, 12, 30, 12, 30, 0},
      {"12:30:00 AM", 1899, 12, 30, 0, 30, 0},
      {"1/2/05 9:15 am", 2005, 1, 2, 9, 15, 0},
      {"Fri, 31 Dec 1999 23:59:59", 1999, 12, 31, 23, 59, 59},
      {"1850 Jul 04 06:30", 1850, 7, 4, 6, 30, 0},
      {"  September 9, 1960  ", 1960, 9, 9, 0, 0, 0},
  };
  for (const auto& c : cases) {
    COleDateTime t;
    ASSERT_TRUE(t.ParseDateTime(c.text)) << c.text;
    EXPECT_EQ(COleDateTime::valid, t.GetStatus()) << c.text;
    EXPECT_EQ(c.y, t.GetYear()) << c.text;
    EXPECT_EQ(c.mo, t.GetMonth()) << c.text;
    EXPECT_EQ(c.d, t.GetDay()) << c.text;
    EXPECT_EQ(c.h, t.GetHour()) << c.text;
    EXPECT_EQ(c.mi, t.GetMinute()) << c.text;
    EXPECT_EQ(c.s, t.GetSecond()) << c.text;
  }
}

TEST_F(DateTimeTest, ParseRejectsUnreadableTexts) {
  // Out-of-range parts fail instead of rolling over, and 13/1/2001 is not retried day first.
  // Incomplete dates, a second time or month name, hour 13 with PM and a five-digit year fail as
  // well. "Invalid DateTime" is what Format writes for an invalid value, so that text cannot read
  // back as a date.
  for (const char* text : {"", "   ", "Invalid DateTime", "24:02:00 Dec. 31, 1999", "2/30/2001", "13/1/2001",
                           "31 Foo 1999", "12:61", "13:00 PM", "1999", "12/31", "1999-12-31T10:00", "Dec 1999",
                           "10:00:00 11:00:00", "Jan Feb 3 1999", "31 Dec 99999"}) {
    // Starts out valid, so the status check proves that the failed parse changed it.
    COleDateTime t(2000, 1, 1, 0, 0, 0);
    EXPECT_FALSE(t.ParseDateTime(text)) << text;
    EXPECT_EQ(COleDateTime::invalid, t.GetStatus()) << text;
  }
  COleDateTime t;
  EXPECT_FALSE(t.ParseDateTime(nullptr));
}

TEST_F(DateTimeTest, ParseFlagsKeepOneHalf) {
  COleDateTime t;
  // The text holds both halves and the flag picks one: the date alone lands on midnight, the time
  // alone on day zero.
  ASSERT_TRUE(t.ParseDateTime("December 31, 1999 10:02:03 PM", VAR_DATEVALUEONLY));
  EXPECT_DOUBLE_EQ(COleDateTime(1999, 12, 31, 0, 0, 0).m_dt, t.m_dt);
  ASSERT_TRUE(t.ParseDateTime("December 31, 1999 10:02:03 PM", VAR_TIMEVALUEONLY));
  EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 30, 22, 2, 3).m_dt, t.m_dt);
}

TEST_F(DateTimeTest, FormattedTextsReadBack) {
  // Seconds are zero because the first format does not write them. The 1850 value has a negative
  // day number, and 00:01 and 12:00 test both meanings of hour 12.
  for (const COleDateTime& t :
       {COleDateTime(1999, 12, 31, 22, 2, 0), COleDateTime(1850, 1, 1, 0, 1, 0), COleDateTime(2024, 2, 29, 12, 0, 0)}) {
    for (const char* format : {"%Y %b %d %H:%M", "%B %#d, %Y %I:%M:%S %p", "%m/%d/%Y %H:%M:%S"}) {
      COleDateTime back;
      ASSERT_TRUE(back.ParseDateTime(t.Format(format))) << t.Format(format).GetString();
      EXPECT_EQ(t, back) << t.Format(format).GetString();
    }
    COleDateTime back;
    // None of the three values is at midnight or on day zero, so the default format writes both
    // halves.
    ASSERT_TRUE(back.ParseDateTime(t.Format()));
    EXPECT_EQ(t, back);
  }
}

}  // namespace
