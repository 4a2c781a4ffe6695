// Dates with the time zone pinned to UTC and "now" fixed at 15 June 2026, noon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "PinnedZone.h"
#include "QorDateInternal.h"
#include "foundation/BFCalendarDate.h"
#include "qordate.h"

namespace {

// Noon lies well away from both ends of the day, so yesterday, today and tomorrow are clear.
constexpr time_t kNow = 1781524800;  // 2026-06-15 12:00:00 UTC
time_t FixedNow() { return kNow; }

// The clock and the text settings belong to the library and not to an object, so they are set
// before each test. The zone is pinned by a member and therefore holds through SetUp, the test and
// TearDown.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    basalt::SetDateClock(&FixedNow);
    dt_set_str_fmt(4);
    dt_set_str_sep('-');
    dt_set_str_time_fmt(0);
  }
  void TearDown() override {
    basalt::SetDateClock(nullptr);
    // SettingsAndForms leaves layout 9 behind, so the layout is put back for code that runs after
    // these tests.
    dt_set_str_fmt(4);
  }
  basalt_test::PinnedUtc m_utc;
};

struct ParseCase {
  const char* text;
  // The layout decides only where the text leaves a choice. 1/2/2005 is 2 January with layout 4
  // and 1 February with layout 6, but 31.12.2005 is read with layout 4 too, as 31 cannot be a
  // month.
  int layout;
  // The tense picks the century of a two-digit year. Seen from 2026, nearest turns 60 into 2060,
  // 34 years on, not 1960, 66 years back; 80 becomes 1980, 46 years back against 54 on.
  int tense;
  int result;
  // A failed read stores 0, which is also the value of an unknown date. Only the result tells the
  // two apart.
  int date;
};

TEST_F(DateTest, ParsesTypedDates) {
  // The relative words and the two-digit years in the table depend on this day, so the test stops
  // here if the clock is not the fixed one.
  ASSERT_EQ(dt_today(), 20260615);
  // Digits without separators are split by their count: 1305 is month 1, day 3, year 05, while two
  // or nine digits are refused. An ambiguous month takes the earlier one, so "Ju" is June. With
  // layout 8 the year comes first, which turns "31 december 05" into 5 December 1931.
  const ParseCase cases[] = {
      {"12/31/05", 4, dt_TENSE_PAST, 0, 20051231},
      {"2005-12-31", 4, dt_TENSE_PAST, 0, 20051231},
      {"31.12.2005", 4, dt_TENSE_PAST, 0, 20051231},
      {"1/2/2005", 4, dt_TENSE_PAST, 0, 20050102},
      {"1/2/2005", 6, dt_TENSE_PAST, 0, 20050201},
      {"123105", 4, dt_TENSE_PAST, 0, 20051231},
      {"12312005", 4, dt_TENSE_PAST, 0, 20051231},
      {"1305", 4, dt_TENSE_PAST, 0, 20050103},
      {"12", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"123456789", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"Dec 31 2005", 0, dt_TENSE_PAST, 0, 20051231},
      {"Dec 31 2005", 8, dt_TENSE_PAST, 0, 20051231},
      {"31 december 05", 0, dt_TENSE_PAST, 0, 20051231},
      {"31 december 05", 4, dt_TENSE_PAST, 0, 20051231},
      {"31 december 05", 8, dt_TENSE_PAST, 0, 19311205},
      {"Ju 4 2005", 4, dt_TENSE_PAST, 0, 20050604},
      {"Dec 3105", 4, dt_TENSE_PAST, 0, 20051231},  // word and number: day 31, year 05
      {"Xyz 4 2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"Dec Jan 2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"2/30/2005", 4, dt_TENSE_PAST, dt_ERR_DAY, 0},
      {"13/13/2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"1/1/1700", 4, dt_TENSE_PAST, dt_ERR_YEAR, 0},
      {"12/31/9999", 4, dt_TENSE_PAST, 0, 99991231},  // the last year a date holds
      {"1/1/10000", 4, dt_TENSE_PAST, dt_ERR_YEAR, 0},
      {"1/1/214749", 4, dt_TENSE_PAST, dt_ERR_YEAR, 0},  // would pass the largest date value
      {"1/1/999999999999999999", 4, dt_TENSE_PAST, dt_ERR_YEAR, 0},
      {"99999999999/1/2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"2/29/2004", 4, dt_TENSE_PAST, 0, 20040229},
      {"1/1/60", 4, dt_TENSE_PAST, 0, 19600101},
      {"1/1/60", 4, dt_TENSE_FUTURE, 0, 20600101},
      {"1/1/60", 4, dt_TENSE_NEAREST, 0, 20600101},
      {"1/1/80", 4, dt_TENSE_NEAREST, 0, 19800101},
      {"7/1/26", 4, dt_TENSE_PAST, 0, 19260701},    // after today: a century back
      {"6/1/26", 4, dt_TENSE_FUTURE, 0, 21260601},  // before today: a century on
      {"today", 4, dt_TENSE_PAST, 0, 20260615},
      {"Yesterday", 4, dt_TENSE_PAST, 0, 20260614},
      {"TOMORROW", 4, dt_TENSE_PAST, 0, 20260616},
      {"now", 4, dt_TENSE_PAST, 0, 20260615},
      {"Unknown", 4, dt_TENSE_PAST, 0, 0},
      {"", 4, dt_TENSE_PAST, 0, 0},
      {"someday", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"1 2 3 4", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"12/31/05", 16, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      // A run is cut to 18 characters: eighteen zeros, a year, beside 2005.
      {"0000000000000000000000000000000000000001/1/2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
      {"Decemberrrrrrrrrrrrrrrrrrrrrrrrr 31 2005", 4, dt_TENSE_PAST, dt_ERR_NOT_A_DATE, 0},
  };
  for (const ParseCase& c : cases) {
    // No row expects -1, so it would show an output that was not written.
    int date = -1;
    EXPECT_EQ(dt_str_to_date_format_tense(&date, c.text, c.layout, c.tense), c.result) << c.text << " " << c.layout;
    EXPECT_EQ(date, c.date) << c.text << " " << c.layout << " tense " << c.tense;
  }
  int date = -1;
  // A null text counts as an empty one: success with the unknown date.
  EXPECT_EQ(dt_str_to_date(&date, nullptr), 0);
  EXPECT_EQ(date, 0);
}

TEST_F(DateTest, WritesEveryLayout) {
  struct Case {
    int date;
    int layout;
    // Layouts 10, 11, 14 and 15 have fixed forms and ignore the separator. In the whole table an
    // even layout writes two digits of the year and an odd one four.
    char separator;
    const char* text;
  } cases[] = {
      {20051231, 0, '-', "31-Dec-05"},
      {20051231, 1, '-', "31-Dec-2005"},
      {20051231, 2, '-', "Dec-31-05"},
      {20051231, 3, ' ', "Dec 31 2005"},
      {20051231, 4, '-', "12-31-05"},
      {20051231, 5, '/', "12/31/2005"},
      {20051231, 6, '.', "31.12.05"},
      {20051231, 7, '.', "31.12.2005"},
      {20051231, 8, '-', "05-12-31"},
      {20051231, 9, '/', "2005/12/31"},
      {20051231, 10, '-', "051231"},
      {20051231, 11, '-', "20051231"},
      {20051231, 12, '-', "31-December-05"},
      {20051231, 13, '-', "31-December-2005"},
      {20051231, 14, '-', "Dec. 31/05"},
      {20050531, 14, '-', "May 31/05"},
      {20050930, 15, '-', "September 30, 2005"},
      {20000101, 10, '-', "000101"},
  };
  for (const auto& c : cases) {
    // The buffer starts with a text so that the failing cases further down can show it being
    // emptied; the extra byte is for the terminator.
    char text[dt_DATE_STR_SIZE + 1] = "x";
    EXPECT_EQ(dt_date_to_str_format(text, c.date, c.layout, c.separator), 0) << c.layout;
    EXPECT_STREQ(text, c.text) << c.layout;
  }
  // The first three rows each break one part of the date: 30 February, month 13 and year 1799. The
  // last has a good date and a layout one past the highest.
  struct Bad {
    int date;
    int layout;
    int result;
  } bad[] = {{20050230, 4, dt_ERR_DAY},
             {20051331, 4, dt_ERR_MONTH},
             {17991231, 4, dt_ERR_YEAR},
             {20051231, 16, dt_ERR_NOT_A_DATE}};
  for (const auto& b : bad) {
    char text[dt_DATE_STR_SIZE + 1] = "x";
    EXPECT_EQ(dt_date_to_str_format(text, b.date, b.layout, '-'), b.result) << b.date;
    EXPECT_STREQ(text, "");
  }
  char text[dt_DATE_STR_SIZE + 1];
  // Zero is a valid input here and gives a word that the reader turns back into 0.
  EXPECT_EQ(dt_date_to_str(text, 0), 0);
  EXPECT_STREQ(text, "Unknown");
  // This uses the layout 4 and the separator set in SetUp, for the fixed day.
  EXPECT_EQ(dt_get_date(text), 0);
  EXPECT_STREQ(text, "06-15-26");
}

// Every layout reads back what it writes.
TEST_F(DateTest, WrittenTextsReadBack) {
  for (int layout = 0; layout < 16; ++layout)
    for (int date : {20051231, 19990131, 20240229, 20260101}) {
      char text[dt_DATE_STR_SIZE + 1];
      ASSERT_EQ(dt_date_to_str_format(text, date, layout, '/'), 0);
      int back = 0;
      // The text must be read with the layout that wrote it, since 051231 alone does not tell its
      // order. The tense restores the century dropped by even layouts: 99 becomes 1999, 27 years
      // back, not 2099.
      EXPECT_EQ(dt_str_to_date_format_tense(&back, text, layout, dt_TENSE_NEAREST), 0) << text;
      EXPECT_EQ(back, date) << layout << " " << text;
    }
}

TEST_F(DateTest, Arithmetic) {
  // A day the target month lacks falls back to its last day: 31 January plus one month is 28
  // February. Negative counts go the other way. Going 3000 years back from 2005 stops at 10101, 1
  // January of the year 1.
  struct Case {
    int (*shift)(int, int);
    int date;
    int count;
    int result;
  } cases[] = {
      {dt_plus_months, 20051231, 12, 20061231}, {dt_plus_months, 20050131, 1, 20050228},
      {dt_minus_months, 20050315, 3, 20041215}, {dt_minus_months, 20050315, 3 + 12, 20031215},
      {dt_plus_months, 20050315, -3, 20041215}, {dt_plus_days, 20040228, 1, 20040229},
      {dt_plus_days, 20051231, 1, 20060101},    {dt_minus_days, 20050301, 1, 20050228},
      {dt_plus_days, 20050301, -365, 20040301}, {dt_plus_years, 20040229, 1, 20050228},
      {dt_minus_years, 20040229, 4, 20000229},  {dt_minus_years, 20050101, 3000, 10101},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shift(c.date, c.count), c.result) << c.date << " " << c.count;

  int a = 20060101, b = 20051231, c = 20000301, d = 19990228;
  EXPECT_EQ(dt_days_diff(&a, &b), 1);
  EXPECT_EQ(dt_days_diff(&b, &a), -1);
  EXPECT_EQ(dt_days_diff(&a, &a), 0);
  // 28 February 1999 to the same day in 2000 is 365 days, and the leap day and 1 March add two.
  EXPECT_EQ(dt_days_diff(&c, &d), 367);
  EXPECT_GT(dt_cmp(&a, &b), 0);
  EXPECT_EQ(dt_create(2005, 12, 31), 20051231);
  int y = 0, m = 0, day = 0;
  dt_get_components(20051231, &y, &m, &day);
  // Putting the parts together again checks all three at once, as a date is year times 10000 plus
  // month times 100 plus day.
  EXPECT_EQ(y * 10000 + m * 100 + day, 20051231);
}

TEST_F(DateTest, UnixTimesAndCalendarDates) {
  // A date stands for its midnight, 43200 seconds before the fixed noon. This needs the pinned
  // zone.
  EXPECT_EQ(dt_to_unix(20260615), kNow - 12 * 3600);
  time_t t = kNow;
  EXPECT_EQ(dt_from_unix(&t), 20260615);
  EXPECT_EQ(dt_from_unix(nullptr), 0);
  EXPECT_EQ(dt_yesterday(), 20260614);
  EXPECT_EQ(dt_tomorrow(), 20260616);

  // The calendar date below is not released by hand, so the pool has to exist before it is made.
  BFAutoreleasePool pool;
  // The day comes from the first argument and only the time of day from the second, whose own day
  // in June 2026 is dropped.
  BFCalendarDate* moment = dt_calendar_date_time(20051231, kNow + 75);  // 12:01:15
  ASSERT_NE(moment, nullptr);
  EXPECT_EQ(moment->format("%Y-%m-%d %H:%M:%S"), "2005-12-31 12:01:15");
  EXPECT_EQ(dt_calendar_date_time(0, kNow), nullptr);

  char text[16];
  // The argument is a date and carries no time of day, so its midnight is written in the time
  // layout 0 from SetUp.
  EXPECT_EQ(dt_time_to_str(text, 20051231), 0);
  EXPECT_STREQ(text, "00:00");
  EXPECT_EQ(dt_time_to_str(text, 0), 0);
  EXPECT_STREQ(text, "Unknown");
}

TEST_F(DateTest, SettingsAndForms) {
  EXPECT_EQ(dt_set_str_fmt(16), dt_ERR_NOT_A_DATE);
  EXPECT_EQ(dt_set_str_fmt(-1), dt_ERR_NOT_A_DATE);
  EXPECT_EQ(dt_set_str_time_fmt(5), dt_ERR_NOT_A_DATE);
  EXPECT_EQ(dt_set_str_fmt(9), 0);
  int layout = 0;
  // The layout comes back both as the result and through the pointer. The 9 shows that the refused
  // calls above did not block a later valid one.
  EXPECT_EQ(dt_get_str_fmt(&layout), 9);
  EXPECT_EQ(layout, 9);
  EXPECT_STREQ(dt_fmt_to_unix_str(9, '/'), "%Y/%m/%d");
  // The picker form puts the separator in quotes, unlike the form for strftime above.
  EXPECT_STREQ(dt_fmt_to_dtp_str(0, '.'), "dd'.'MMM'.'yy");
  EXPECT_EQ(dt_fmt_to_unix_str(16, '/'), nullptr);
  EXPECT_STREQ(dt_time_fmt_to_unix_str(3), "%I:%M:%S %p");
  EXPECT_EQ(dt_time_fmt_to_unix_str(5), nullptr);
}

TEST_F(DateTest, LocaleHintsAndExamples) {
  EXPECT_STREQ(dtlocale_hint_str_for_fmt_sep(4, '-'), "M-D-Y");
  EXPECT_STREQ(dtlocale_hint_str_for_fmt_sep(9, '/'), "Y/M/D");
  EXPECT_STREQ(dtlocale_hint_str_for_fmt_sep(0, '.'), "D.M.Y");
  // An unknown layout gives an empty hint here, where dt_fmt_to_unix_str gives null.
  EXPECT_STREQ(dtlocale_hint_str_for_fmt_sep(16, '-'), "");
  // The example is 31 January 1999, where day, month and year cannot be taken for one another.
  EXPECT_STREQ(dtlocale_example_str_for_fmt_sep(9, '-'), "1999-01-31");
  // The test runs in the C locale: English month names.
  EXPECT_STREQ(dtlocale_example_str_for_fmt_sep(15, '-'), "January 31, 1999");
  int date = 0;
  EXPECT_EQ(dtlocale_str_to_date_format(&date, "31 jan 1999", 0), 0);
  EXPECT_EQ(date, 19990131);
}

}  // namespace
