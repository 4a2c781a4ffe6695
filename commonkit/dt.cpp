// Dates: parsing the sixteen layouts, writing them, and date arithmetic.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "QorDateInternal.h"
#include "foundation/BFCalendarDate.h"
#include "qordate.h"
#include "qorstr.h"
#include "qortrace.h"

// Turns text into dates and back, and does date arithmetic, on an int that packs year, month and
// day as decimal digits (20240305), with 0 for an unknown date. The parsing calls all end in
// parse, which splits the text into runs of digits and of letters and picks a reader by their
// number and kind; joined digits are cut up and sent through parse again. Writing checks the date,
// then formats it by layout number. Key tables share one index order: 0 unknown, 1 to 12 the
// months, 13 to 16 the day words. The current layouts, separator and clock are process-wide
// variables without a lock.
const char* const dt_english_keys[17] = {"Unknown",  "January",   "February", "March",     "April",   "May",
                                         "June",     "July",      "August",   "September", "October", "November",
                                         "December", "Yesterday", "Today",    "Tomorrow",  "Now"};

namespace {

// The values index the widths arrays, so a new order here must also be made in the initialisers of
// singleNumber and wordAndNumber.
enum Part { kDay, kMonth, kYear };

// The two forms are what callers get as format text; `order` is what the parser uses to cut joined
// digits and to settle numbers that could be more than one part.
struct Layout {
  const char* unixForm;
  const char* pickerForm;
  Part order[3];
};

// The index is the layout number, so the rows must stay in step with the switch in
// dt_date_to_str_format_keys. Each '-' in a form stands for the separator; rows 10, 11, 14 and 15
// have none and ignore it.
const Layout kLayouts[16] = {
    {"%d-%b-%y", "dd'-'MMM'-'yy", {kDay, kMonth, kYear}},  {"%d-%b-%Y", "dd'-'MMM'-'yyy", {kDay, kMonth, kYear}},
    {"%b-%d-%y", "MMM'-'dd'-'yy", {kMonth, kDay, kYear}},  {"%b-%d-%Y", "MMM'-'dd'-'yyy", {kMonth, kDay, kYear}},
    {"%m-%d-%y", "MM'-'dd'-'yy", {kMonth, kDay, kYear}},   {"%m-%d-%Y", "MM'-'dd'-'yyy", {kMonth, kDay, kYear}},
    {"%d-%m-%y", "dd'-'MM'-'yy", {kDay, kMonth, kYear}},   {"%d-%m-%Y", "dd'-'MM'-'yyy", {kDay, kMonth, kYear}},
    {"%y-%m-%d", "yy'-'MM'-'dd", {kYear, kMonth, kDay}},   {"%Y-%m-%d", "yyy'-'MM'-'dd", {kYear, kMonth, kDay}},
    {"%y%m%d", "yyMMdd", {kYear, kMonth, kDay}},           {"%Y%m%d", "yyyMMdd", {kYear, kMonth, kDay}},
    {"%d-%B-%y", "dd'-'MMMM'-'yy", {kDay, kMonth, kYear}}, {"%d-%B-%Y", "dd'-'MMMM'-'yyy", {kDay, kMonth, kYear}},
    {"%B %d/%y", "MMMM dd'/'yy", {kMonth, kDay, kYear}},   {"%B %d, %Y", "MMMM dd',' yyy", {kMonth, kDay, kYear}}};

const char* const kTimeLayouts[5] = {"%H:%M", "%I:%M %p", "%H:%M:%S", "%I:%M:%S %p", "%X"};

constexpr int kLayoutCount = 16;
constexpr int kTimeLayoutCount = 5;
constexpr size_t kPieceSize = 18;
constexpr int kFirstYear = 1800;
constexpr int kLastYear = 9999;

// The starting layout is month, day and two-digit year, as in 03-05-24.
int ourLayout = 4;
char ourSeparator = '-';
int ourTimeLayout = 0;
basalt::DateClock ourClock = nullptr;

time_t now() { return ourClock ? ourClock() : time(nullptr); }

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month out of range has 0 days, so no day of 1 or more can pass a check against it.
int daysInMonth(int month, int year) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Returns 0 for a real date, else the code of the first part that fails, in the order year, month,
// day. The month must be tested before the day, whose limit depends on it.
int checkDate(int year, int month, int day) {
  // A date value holds four digits of year: a larger one would overflow it.
  if (year < kFirstYear || year > kLastYear) return dt_ERR_YEAR;
  if (month < 1 || month > 12) return dt_ERR_MONTH;
  if (day < 1 || day > daysInMonth(month, year)) return dt_ERR_DAY;
  return 0;
}

// Days since 1 March of year 0 of the proleptic Gregorian calendar, and back.
long daysFromCivil(int year, int month, int day) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year.
  long y = year - (month <= 2 ? 1 : 0);
  // An era is 400 years, or 146097 days. The adjustment rounds negative years down, so that the
  // year within the era stays in 0 to 399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Months from March follow a pattern of 153 days in five, so (153 * m + 2) / 5 gives the days
  // before month m: 31 for April (m = 1), 61 for May (m = 2).
  long doy = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

int civilFromDays(long days) {
  long era = (days >= 0 ? days : days - 146096) / 146097;
  long doe = days - era * 146097;
  // The corrections take out the leap days before the division by 365. On the era's last day,
  // 146096, they give 145999 / 365 = 399; without them the result would be 400, one year too far.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Anything before year 1 becomes 1 January of year 1, so day arithmetic cannot run into 0, the
  // unknown date.
  if (year < 1) return dt_create(1, 1, 1);
  return dt_create(static_cast<int>(year), month, day);
}

// Gives the calendar day in the local time zone, or 0 when the time cannot be converted.
int localDate(time_t seconds) {
  struct tm local = {};
  if (!localtime_r(&seconds, &local)) return 0;
  return dt_create(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Null on either side is no match, so a key table may have gaps.
bool sameText(const char* a, const char* b) { return a && b && qorstr_icmp(a, b) == 0; }

struct Piece {
  std::string text;
  bool number;
};

// Declared ahead because parseParts calls back into parse. The text it builds has three pieces,
// which go to threePieces and are not cut again.
int parse(int* date, const char* text, int layout, const char* const* keys, int tense);

// The pieces of a typed number, laid out in the layout's order, joined by "/".
int parseParts(int* date, const std::string& digits, const std::vector<Part>& order, const int widths[3],
               const char* word, int layout, const char* const* keys, int tense) {
  std::string joined;
  size_t at = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i) joined += '/';
    if (word && i == 1) joined += std::string(word) + "/";
    joined += digits.substr(at, static_cast<size_t>(widths[order[i]]));
    at += static_cast<size_t>(widths[order[i]]);
  }
  return parse(date, joined.c_str(), layout, keys, tense);
}

// Shares out 3 to 8 joined digits by their count. With five, the day and year get two and the
// month one, so "13124" in layout 4 becomes "1/31/24"; with eight, the year gets four, so
// "20240131" in layout 9 becomes "2024/01/31".
int singleNumber(int* date, const std::string& digits, int layout, const char* const* keys, int tense) {
  size_t n = digits.size();
  if (n < 3 || n > 8) return dt_ERR_NOT_A_DATE;
  int widths[3] = {1, 1, 1};  // by Part: day, month, year
  if (n >= 6) widths[kDay] = widths[kMonth] = widths[kYear] = 2;
  if (n == 4 || n == 5 || n == 7) widths[kYear] += 1;
  if (n == 5) widths[kDay] += 1;
  if (n == 8) widths[kYear] += 2;
  const Part* o = kLayouts[layout].order;
  return parseParts(date, digits, {o[0], o[1], o[2]}, widths, nullptr, layout, keys, tense);
}

// The word stands for the month, so the digits hold only day and year, in the layout's order.
// "March" with "1524" becomes "15/March/24": the 15th of year 24 in layout 4, but the 24th of year
// 15 in layout 8, where the year comes first.
int wordAndNumber(int* date, const std::string& word, const std::string& digits, int layout, const char* const* keys,
                  int tense) {
  size_t n = digits.size();
  if (n < 2 || n > 6) return dt_ERR_NOT_A_DATE;
  int widths[3] = {1, 0, 1};
  if (n >= 5) widths[kDay] = widths[kYear] = 2;
  if (n == 3 || n == 4 || n == 5) widths[kYear] += 1;
  if (n == 4) widths[kDay] += 1;
  if (n == 6) widths[kYear] += 2;
  std::vector<Part> order;
  for (Part p : kLayouts[layout].order)
    if (p != kMonth) order.push_back(p);
  return parseParts(date, digits, order, widths, word.c_str(), layout, keys, tense);
}

int singleWord(int* date, const std::string& word, const char* const* keys) {
  // Success without a write: parse has already set the date to 0, which is the unknown date.
  if (sameText(word.c_str(), keys[0])) return 0;
  if (sameText(word.c_str(), keys[14]) || sameText(word.c_str(), keys[16])) *date = dt_today();
  else if (sameText(word.c_str(), keys[13])) *date = dt_yesterday();
  else if (sameText(word.c_str(), keys[15])) *date = dt_tomorrow();
  else return dt_ERR_NOT_A_DATE;
  return 0;
}

// Assigns three pieces to day, month and year, the certain ones first: a word is the month, a
// number over 31 or a zero is the year. What is left is settled by elimination and then by the
// layout's order, so the layout decides only where the values do not.
int threePieces(int* date, const std::vector<Piece>& pieces, int layout, const char* const* keys, int tense) {
  int value[3];
  for (int i = 0; i < 3; ++i) {
    const Piece& p = pieces[static_cast<size_t>(i)];
    if (p.number) {
      // A run has at most 18 digits: read as 64 bits, held below the largest int.
      value[i] = static_cast<int>(std::min<long long>(std::strtoll(p.text.c_str(), nullptr, 10), INT_MAX));
      continue;
    }
    value[i] = 0;
    // Only the typed length is compared and the first match wins, so "Ma" is March, not May, and
    // "Ju" is June. Null month names are skipped.
    for (int m = 1; m <= 12 && !value[i]; ++m)
      if (keys[m] && qorstr_nicmp(keys[m], p.text.c_str(), static_cast<int>(p.text.size())) == 0) value[i] = m;
    if (!value[i]) return dt_ERR_NOT_A_DATE;
  }
  // -1 means not found yet. Zero cannot serve for that, since a typed "00" is a year.
  int year = -1, month = -1, day = -1, yearAt = -1;
  bool open[3] = {true, true, true};
  for (int i = 0; i < 3; ++i) {
    if (!pieces[static_cast<size_t>(i)].number) {
      if (month >= 0) return dt_ERR_NOT_A_DATE;
      month = value[i];
      open[i] = false;
    } else if (value[i] > 31 || value[i] == 0) {
      if (year >= 0) return dt_ERR_NOT_A_DATE;
      year = value[i];
      yearAt = i;
      open[i] = false;
    }
  }
  // Over 12 means a day only once the year is known; before that, a 24 could be either. This lets
  // "15/3/2024" through in layout 4 although the layout puts the month first.
  if (year >= 0)
    for (int i = 0; i < 3; ++i)
      if (open[i] && value[i] > 12) {
        if (day >= 0) return dt_ERR_NOT_A_DATE;
        day = value[i];
        open[i] = false;
      }
  // Each round must settle at least one open piece or the text is refused, which also bounds the
  // loop. Once two parts are known, the last piece has to be the third.
  while (open[0] || open[1] || open[2]) {
    bool settled = false;
    for (int i = 0; i < 3; ++i) {
      if (!open[i]) continue;
      int v = value[i];
      if (year >= 0 && day >= 0) {
        if (v < 1 || v > 12) return dt_ERR_NOT_A_DATE;
        month = v;
        open[i] = false;
        settled = true;
        break;
      }
      if (year >= 0 && month >= 0) {
        // The year may still have two digits here. "29/2/00" passes because year 0 counts as a
        // leap year; checkDate decides again once the century is added.
        if (v < 1 || v > daysInMonth(month, year)) return dt_ERR_NOT_A_DATE;
        day = v;
        open[i] = false;
        settled = true;
        break;
      }
      if (day >= 0 && month >= 0) {
        year = v;
        open[i] = false;
        settled = true;
        break;
      }
      // The same rule for a year found by position during this loop: in layout 8, "24/15/3" takes
      // 24 as the year, then 15 as the day, and leaves 3 as the month.
      if (year >= 0 && v > 12) {
        if (day >= 0) return dt_ERR_NOT_A_DATE;
        day = v;
        open[i] = false;
        settled = true;
        continue;
      }
      // After a leading year that its value gave away, month and day follow in that order whatever
      // the layout: "2024/3/5" is 5 March in layout 6 too.
      if (yearAt == 0) {
        if (month < 0 && open[1]) month = value[1], open[1] = false, settled = true;
        if (day < 0 && open[2]) day = value[2], open[2] = false, settled = true;
        continue;
      }
      // The layout settles the rest: "3/4/24" is 4 March in layout 4 and 3 April in layout 6. A
      // value out of range for its place stays open, and so "15/3/24" in layout 4 ends with 15 as
      // the month and is refused.
      Part part = kLayouts[layout].order[i];
      if (part == kYear && year < 0) year = v, open[i] = false, settled = true;
      else if (part == kDay && day < 0 && v >= 1 && v <= 31) day = v, open[i] = false, settled = true;
      else if (part == kMonth && month < 0 && v >= 1 && v <= 12) month = v, open[i] = false, settled = true;
    }
    if (!settled) return dt_ERR_NOT_A_DATE;
  }
  // Two-digit years start in the current century and move by at most one. The clock is read once,
  // so the year and today's date agree.
  if (year >= 0 && year <= 99) {
    struct tm today = {};
    time_t t = now();
    localtime_r(&t, &today);
    int thisYear = today.tm_year + 1900;
    int twoDigits = year;
    year += thisYear - thisYear % 100;
    // Nearest keeps the year within 50 of this one: in 2024 a typed 80 is above 74 and becomes
    // 1980, while in 2060 a typed 05 is below 10 and becomes 2105.
    if (tense == dt_TENSE_NEAREST) {
      if (twoDigits < thisYear % 100 - 50) year += 100;
      else if (twoDigits > thisYear % 100 + 50) year -= 100;
    } else {
      // Packed dates compare in calendar order. With today at 1 June 2024, a typed 31 December 24
      // becomes 1924 in the past tense and stays 2024 in the future tense. Today itself is not
      // moved by either.
      int typed = dt_create(year, month, day), todayDate = localDate(t);
      if (tense == dt_TENSE_FUTURE && typed < todayDate) year += 100;
      else if (tense != dt_TENSE_FUTURE && typed > todayDate) year -= 100;
    }
  }
  // The full check comes last because earlier steps may place a day without its month: "2024/4/31"
  // gets this far and fails with dt_ERR_DAY.
  if (int code = checkDate(year, month, day)) return code;
  *date = dt_create(year, month, day);
  return 0;
}

int parse(int* date, const char* text, int layout, const char* const* keys, int tense) {
  *date = 0;
  if (layout < 0 || layout >= kLayoutCount) return dt_ERR_NOT_A_DATE;
  // Null, empty or "unknown" text is a success with date 0, so callers must look at the date as
  // well as the return code.
  if (!text || !*text || (keys[0] && qorstr_nicmp(text, keys[0], static_cast<int>(kPieceSize)) == 0)) return 0;
  std::vector<Piece> pieces;
  int count = 0;
  for (const char* p = text; *p;) {
    auto c = static_cast<unsigned char>(*p);
    bool digit = c >= '0' && c <= '9';
    if (!digit && !qorchar_is_alpha(c)) {
      ++p;
      continue;
    }
    std::string run;
    // A run also ends where digits meet letters, so "5Mar24" gives three pieces without
    // separators. Characters beyond kPieceSize are read past but dropped, which keeps a long run
    // in one piece.
    while (*p) {
      auto d = static_cast<unsigned char>(*p);
      bool same = digit ? (d >= '0' && d <= '9') : qorchar_is_alpha(d) != 0;
      if (!same) break;
      if (run.size() < kPieceSize) run += *p;
      ++p;
    }
    // Counting goes on after the third piece, so that a text with four is refused rather than read
    // by its first three.
    if (++count <= 3) pieces.push_back({run, digit});
  }
  int numbers = 0;
  for (const Piece& piece : pieces) numbers += piece.number ? 1 : 0;
  if (count == 1)
    return pieces[0].number ? singleNumber(date, pieces[0].text, layout, keys, tense)
                            : singleWord(date, pieces[0].text, keys);
  if (count == 2 && numbers == 1) {
    const Piece& word = pieces[0].number ? pieces[1] : pieces[0];
    const Piece& number = pieces[0].number ? pieces[0] : pieces[1];
    return wordAndNumber(date, word.text, number.text, layout, keys, tense);
  }
  if (count == 3 && numbers >= 2) return threePieces(date, pieces, layout, keys, tense);
  return dt_ERR_NOT_A_DATE;
}

}  // namespace

void basalt::SetDateClock(DateClock clock) { ourClock = clock; }

// ---- settings ----

int dt_set_str_fmt(int layout) {
  if (layout < 0 || layout >= kLayoutCount) return dt_ERR_NOT_A_DATE;
  ourLayout = layout;
  return 0;
}

int dt_set_str_sep(char separator) {
  ourSeparator = separator;
  return 0;
}

int dt_set_str_time_fmt(int layout) {
  // dt_time_to_str uses this setting as an index without a check of its own, so a bad value must
  // be stopped here.
  if (layout < 0 || layout >= kTimeLayoutCount) return dt_ERR_NOT_A_DATE;
  ourTimeLayout = layout;
  return 0;
}

int dt_get_str_fmt(int* layout) {
  if (layout) *layout = ourLayout;
  return ourLayout;
}

char dt_get_str_sep(char* separator) {
  if (separator) *separator = ourSeparator;
  return ourSeparator;
}

int dt_get_str_time_fmt(int* layout) {
  if (layout) *layout = ourTimeLayout;
  return ourTimeLayout;
}

// ---- parsing ----

int dt_str_to_date_format_keys_tense(int* date, const char* text, int layout, const char* const* keys, int tense) {
  // parse writes through its pointer at once, so a null `date` gets a local stand-by; the caller
  // then learns only whether the text is valid.
  int ignored = 0;
  return parse(date ? date : &ignored, text, layout, keys ? keys : dt_english_keys, tense);
}

int dt_str_to_date(int* date, const char* text) {
  // The shorter forms use dt_TENSE_PAST, so a two-digit year that would fall after today goes back
  // a century.
  return dt_str_to_date_format_keys_tense(date, text, ourLayout, dt_english_keys, dt_TENSE_PAST);
}
int dt_str_to_date_tense(int* date, const char* text, int tense) {
  return dt_str_to_date_format_keys_tense(date, text, ourLayout, dt_english_keys, tense);
}
int dt_str_to_date_format(int* date, const char* text, int layout) {
  return dt_str_to_date_format_keys_tense(date, text, layout, dt_english_keys, dt_TENSE_PAST);
}
int dt_str_to_date_format_tense(int* date, const char* text, int layout, int tense) {
  return dt_str_to_date_format_keys_tense(date, text, layout, dt_english_keys, tense);
}
int dt_str_to_date_format_keys(int* date, const char* text, int layout, const char* const* keys) {
  return dt_str_to_date_format_keys_tense(date, text, layout, keys, dt_TENSE_PAST);
}

// ---- writing ----

int dt_date_to_str_format_keys(char* buffer, int date, int layout, char separator, const char* const* keys) {
  if (!buffer) return dt_ERR_NOT_A_DATE;
  if (!keys) keys = dt_english_keys;
  // The unknown date is written as the table's word and is a success; it has to be handled before
  // checkDate, which would refuse year 0.
  if (date == 0) {
    qorstr_cpy(buffer, keys[0] ? keys[0] : "", dt_DATE_STR_SIZE);
    return 0;
  }
  buffer[0] = '\0';
  int year = dt_year(date), month = dt_month(date), day = dt_day(date);
  // Also guards the key lookup below: past this point the month is 1 to 12. On failure the buffer
  // holds an empty string.
  if (int code = checkDate(year, month, day)) return code;
  if (layout < 0 || layout >= kLayoutCount) return dt_ERR_NOT_A_DATE;
  const char* name = keys[month] ? keys[month] : "";
  int yy = year % 100;
  char s = separator;
  char text[96];  // written whole, then cut to the caller's 18 characters
  constexpr size_t kSize = sizeof text;
  switch (layout) {
    // "%-3.3s" cuts or pads the month name to three bytes, so 5 March 2024 with '-' gives
    // "05-Mar-24".
    case 0: std::snprintf(text, kSize, "%2.2d%c%-3.3s%c%2.2d", day, s, name, s, yy); break;
    case 1: std::snprintf(text, kSize, "%2.2d%c%-3.3s%c%4.4d", day, s, name, s, year); break;
    case 2: std::snprintf(text, kSize, "%-3.3s%c%2.2d%c%2.2d", name, s, day, s, yy); break;
    case 3: std::snprintf(text, kSize, "%-3.3s%c%2.2d%c%4.4d", name, s, day, s, year); break;
    case 4: std::snprintf(text, kSize, "%2.2d%c%2.2d%c%2.2d", month, s, day, s, yy); break;
    case 5: std::snprintf(text, kSize, "%2.2d%c%2.2d%c%4.4d", month, s, day, s, year); break;
    case 6: std::snprintf(text, kSize, "%2.2d%c%2.2d%c%2.2d", day, s, month, s, yy); break;
    case 7: std::snprintf(text, kSize, "%2.2d%c%2.2d%c%4.4d", day, s, month, s, year); break;
    case 8: std::snprintf(text, kSize, "%2.2d%c%2.2d%c%2.2d", yy, s, month, s, day); break;
    case 9: std::snprintf(text, kSize, "%4.4d%c%2.2d%c%2.2d", year, s, month, s, day); break;
    case 10: std::snprintf(text, kSize, "%-2.2d%-2.2d%-2.2d", yy, month, day); break;
    case 11: std::snprintf(text, kSize, "%-4.4d%-2.2d%-2.2d", year, month, day); break;
    case 12: std::snprintf(text, kSize, "%2.2d%c%s%c%2.2d", day, s, name, s, yy); break;
    case 13: std::snprintf(text, kSize, "%2.2d%c%s%c%4.4d", day, s, name, s, year); break;
    case 14:
      // Names of up to four bytes stay whole and longer ones are shortened: "June 5/24", but "Mar.
      // 5/24".
      if (std::strlen(name) <= 4) std::snprintf(text, kSize, "%s %d/%2.2d", name, day, yy);
      else std::snprintf(text, kSize, "%-3.3s. %d/%2.2d", name, day, yy);
      break;
    // The longest English result, "September 30, 2024", is exactly 18 characters; longer month
    // names lose the end of the year in the copy below.
    default: std::snprintf(text, kSize, "%s %d, %4.4d", name, day, year); break;
  }
  qorstr_cpy(buffer, text, dt_DATE_STR_SIZE);
  return 0;
}

int dt_date_to_str(char* buffer, int date) {
  return dt_date_to_str_format_keys(buffer, date, ourLayout, ourSeparator, dt_english_keys);
}

int dt_date_to_str_format(char* buffer, int date, int layout, char separator) {
  return dt_date_to_str_format_keys(buffer, date, layout, separator, dt_english_keys);
}

int dt_get_date(char* buffer) { return dt_date_to_str(buffer, dt_today()); }

// ---- conversions and arithmetic ----

int dt_create(int year, int month, int day) {
  // Unchecked, but without overflow: the packing is done in 64 bits and wraps as a 32-bit value would.
  const int64_t packed = static_cast<int64_t>(year) * 10000 + static_cast<int64_t>(month) * 100 + day;
  return static_cast<int>(static_cast<uint32_t>(packed));
}
// The reverse of dt_create by decimal places: 20240305 gives 2024, 3 and 5.
int dt_year(int date) { return date / 10000; }
int dt_month(int date) { return date / 100 % 100; }
int dt_day(int date) { return date % 100; }

void dt_get_components(int date, int* year, int* month, int* day) {
  if (year) *year = dt_year(date);
  if (month) *month = dt_month(date);
  if (day) *day = dt_day(date);
}

// Only the sign has meaning: 1 March 2024 against 29 February gives 72, not 1. A null counts as
// date 0 and so comes before real dates.
int dt_cmp(const int* a, const int* b) { return (a ? *a : 0) - (b ? *b : 0); }

// Positive when `a` is the later date: 1 March 2024 against 29 February 2024 gives 1. Either
// pointer null gives 0.
int dt_days_diff(const int* a, const int* b) {
  if (!a || !b) return 0;
  return static_cast<int>(daysFromCivil(dt_year(*a), dt_month(*a), dt_day(*a)) -
                          daysFromCivil(dt_year(*b), dt_month(*b), dt_day(*b)));
}

int dt_today(void) { return localDate(now()); }
int dt_yesterday(void) { return localDate(now() - 86400); }
int dt_tomorrow(void) { return localDate(now() + 86400); }

int dt_from_unix(const time_t* seconds) { return seconds ? localDate(*seconds) : 0; }

time_t dt_to_unix(int date) {
  struct tm local = {};
  local.tm_year = dt_year(date) - 1900;
  local.tm_mon = dt_month(date) - 1;
  local.tm_mday = dt_day(date);
  // Tells mktime that the midnight given is in standard time.
  local.tm_isdst = 0;
  return mktime(&local);
}

// The unknown date stays unknown. Others go through the day count, which takes care of month ends
// and leap years: 20240228 plus 2 is 20240301. A negative count goes back.
int dt_plus_days(int date, int count) {
  if (date == 0) return 0;
  return civilFromDays(daysFromCivil(dt_year(date), dt_month(date), dt_day(date)) + count);
}

int dt_minus_days(int date, int count) { return dt_plus_days(date, -count); }

int dt_plus_months(int date, int count) {
  if (date == 0) return 0;
  long total = static_cast<long>(dt_year(date)) * 12 + dt_month(date) - 1 + count;
  // Rounds down for negative totals too, so the month taken from the remainder stays in 1 to 12.
  long year = total >= 0 ? total / 12 : (total - 11) / 12;
  int month = static_cast<int>(total - year * 12) + 1;
  if (year < 1) year = 1;
  // The day is held to the length of the new month: 20240131 plus 1 month is 20240229. Going back
  // a month then gives 20240129, so adding and subtracting need not cancel out.
  int day = std::min(dt_day(date), daysInMonth(month, static_cast<int>(year)));
  return dt_create(static_cast<int>(year), month, day);
}

int dt_minus_months(int date, int count) { return dt_plus_months(date, -count); }

int dt_plus_years(int date, int count) {
  if (date == 0) return 0;
  long year = static_cast<long>(dt_year(date)) + count;
  if (year < 1) year = 1;
  int month = dt_month(date);
  // Matters for 29 February: 20240229 plus 1 year is 20250228.
  int day = std::min(dt_day(date), daysInMonth(month, static_cast<int>(year)));
  return dt_create(static_cast<int>(year), month, day);
}

int dt_minus_years(int date, int count) { return dt_plus_years(date, -count); }

// Joins the day from `date` with the local hour, minute and second of `seconds`; the day that
// `seconds` falls on is ignored. Returns null for date 0 or one that dt_to_unix cannot convert.
BFCalendarDate* dt_calendar_date_time(int date, time_t seconds) {
  if (date == 0) {
    tr_trace(__FILE__, __LINE__, tr_LOW,
             "Date_val passed to dt_calendar_date_time() is 0.  Invalid date.  Returning nil.");
    return nullptr;
  }
  if (dt_to_unix(date) == static_cast<time_t>(-1)) {
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "INVALID DATE", "Basalt",
             "Could not convert date_val to ts structure.");
    return nullptr;
  }
  struct tm local = {};
  if (!localtime_r(&seconds, &local)) {
    tr_warning(__FILE__, __LINE__, tr_LOW,
               "time_val:%d conversion to local time resulted in nil value.The default of 12:00 am is used.",
               static_cast<int>(seconds));
    local = {};
  }
  return BFCalendarDate::WithFields(dt_year(date), dt_month(date), dt_day(date), local.tm_hour, local.tm_min,
                                    local.tm_sec);
}

int dt_time_to_str(char* buffer, int date) {
  if (!buffer) return -1;
  if (date == 0) {
    qorstr_cpy(buffer, dt_english_keys[0], 12);
    return 0;
  }
  time_t midnight = dt_to_unix(date);
  struct tm local = {};
  buffer[0] = '\0';
  if (midnight == static_cast<time_t>(-1) || !localtime_r(&midnight, &local)) return -1;
  // Twelve bytes just hold "12:00:00 AM" and its terminator. strftime returns 0 when the text does
  // not fit and leaves the buffer undefined, so it is emptied.
  if (std::strftime(buffer, 12, kTimeLayouts[ourTimeLayout], &local) == 0) buffer[0] = '\0';
  return 0;
}

namespace {

const char* withSeparator(char* buffer, size_t size, const char* form, char separator) {
  qorstr_cpy(buffer, form, static_cast<int>(size - 1));
  for (char* p = buffer; *p; ++p)
    if (*p == '-') *p = separator;
  return buffer;
}

}  // namespace

// The text is in a static buffer that the next call overwrites, so copy it to keep it. Layout 9
// with '/' gives "%Y/%m/%d"; an unknown layout gives null.
const char* dt_fmt_to_unix_str(int layout, char separator) {
  static char buffer[dt_DATE_STR_SIZE + 1];
  if (layout < 0 || layout >= kLayoutCount) return nullptr;
  return withSeparator(buffer, sizeof buffer, kLayouts[layout].unixForm, separator);
}

const char* dt_fmt_to_dtp_str(int layout, char separator) {
  static char buffer[dt_DATE_STR_SIZE + 1];
  if (layout < 0 || layout >= kLayoutCount) return nullptr;
  return withSeparator(buffer, sizeof buffer, kLayouts[layout].pickerForm, separator);
}

const char* dt_time_fmt_to_unix_str(int layout) {
  static char buffer[14];
  if (layout < 0 || layout >= kTimeLayoutCount) return nullptr;
  qorstr_cpy(buffer, kTimeLayouts[layout], sizeof buffer - 1);
  return buffer;
}
