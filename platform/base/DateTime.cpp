/*
 * Converts between calendar dates and DATE values, which are doubles counting days from 30
 * December 1899 with the time of day as the fraction, and formats, parses, compares and shifts
 * them. Before day 0 the fraction still counts forward from midnight, so a DATE is not in time
 * order there; helpers map it to a straight time line before arithmetic. SetDateTime and
 * CheckRange decide whether a value is valid, and fields are read through Parts, which refuses a
 * value that isn't. Parsing and formatting use English names, whatever LCID is passed.
 */
#include "base/DateTime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr long long kSecondsPerDay = 86400;
// 1 January 100 and the end of 31 December 9999 as DATE values.
constexpr double kMinDate = -657434.0;
// An exclusive limit: 31 December 9999 is day 2958465, and its times lie below this value.
constexpr double kMaxDate = 2958466.0;

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday, matching the 0-based weekday computed in Format. The first three letters of
// these and of the month names serve as abbreviations.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days from 1 January 1970 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula regular.
  y -= m <= 2;
  // Rounds down for negative years too, so yoe below always lies in 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within a year that starts on 1 March; the 153 formula gives the days before a month, for
  // example 31 for April and 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 is the distance from 1 March of year 0 to 1
  // January 1970, which therefore gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same year starting in March and the same 400-year blocks.
void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so the last day of a leap year isn't counted
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Moves January and February back into the calendar year they belong to.
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

// The day number of DATE 0 counted from 1970, which is -25569; subtracting it turns a
// DaysFromCivil result into a DATE day.
const long long kDayZero = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table; both callers test the month first in the same
  // condition.
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// A DATE as seconds on a straight time line (day 0 midnight = 0).
long long LinearSeconds(DATE dt) {
  // For -1.25 the whole part is day -1 and the fraction 0.25 means 06:00, so the result is -86400
  // + 21600 = -64800. Rounding to the nearest second absorbs the inexact binary fraction.
  const double whole = std::trunc(dt);
  const double fraction = std::fabs(dt - whole);
  return static_cast<long long>(whole) * kSecondsPerDay + std::llround(fraction * kSecondsPerDay);
}

// Like LinearSeconds but in days and unrounded: -1.25 becomes -0.75.
double Linear(DATE dt) {
  const double whole = std::trunc(dt);
  return whole + std::fabs(dt - whole);
}

// Undoes Linear: -0.75 has floor -1 and fraction 0.25, which gives -1.25 again.
DATE FromLinear(double linear) {
  const double whole = std::floor(linear);
  const double fraction = linear - whole;
  return whole >= 0 ? whole + fraction : whole - fraction;
}

// seconds counts forward from midnight, 0 to 86399. On negative days it is subtracted: day -1 at
// 21600 seconds is -1.25.
DATE FromDayAndSeconds(long long dayNumber, long long seconds) {
  const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
  return dayNumber >= 0 ? static_cast<double>(dayNumber) + fraction : static_cast<double>(dayNumber) - fraction;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Month 1..12 of a full English month name or its three-letter
// abbreviation ("Sept" too), 0 otherwise.
int MonthOfWord(std::string_view w) {
  for (int i = 0; i < 12; ++i) {
    const std::string_view name(kMonthNames[i]);
    if (EqualsNoCase(w, name) || EqualsNoCase(w, name.substr(0, 3))) return i + 1;
  }
  return EqualsNoCase(w, "Sept") ? 9 : 0;
}

// Accepts full names and three-letter forms, so "Tues" is not a day word and makes ParseText fail.
bool IsDayWord(std::string_view w) {
  for (const char* name : kDayNames) {
    const std::string_view n(name);
    if (EqualsNoCase(w, n) || EqualsNoCase(w, n.substr(0, 3))) return true;
  }
  return false;
}

// The digit count is kept beside the value because it helps to tell a year: "0005" and "5" have
// the same value. text is filled for words, sep for separators.
struct Token {
  enum Kind { Number, Word, Separator } kind = Number;
  long value = 0;
  int digits = 0;
  std::string text;
  char sep = 0;
};

// Answers nullopt for a character or number it can't accept, and an empty list for blank text,
// which ParseText rejects too.
std::optional<std::vector<Token>> Tokenize(const char* text) {
  std::vector<Token> tokens;
  for (const char* p = text; *p;) {
    const auto c = static_cast<unsigned char>(*p);
    if (std::isspace(c) || c == ',') {
      ++p;
    } else if (std::isdigit(c)) {
      Token t;
      t.kind = Token::Number;
      while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Stops adding up after nine digits so that value can't overflow, while the loop still
        // consumes the whole run.
        if (t.digits < 9) t.value = t.value * 10 + (*p - '0');
        ++t.digits;
        ++p;
      }
      // Applies to any number, so "19991231" fails, and so does a fraction of a second with five
      // digits.
      if (t.digits > 4) return std::nullopt;
      tokens.push_back(t);
    } else if (std::isalpha(c)) {
      Token t;
      t.kind = Token::Word;
      while (std::isalpha(static_cast<unsigned char>(*p))) t.text += *p++;
      if (*p == '.') ++p;  // "Dec." and "P.M." style abbreviations
      tokens.push_back(t);
    } else if (c == '/' || c == '-' || c == ':' || c == '.') {
      Token t;
      t.kind = Token::Separator;
      t.sep = static_cast<char>(c);
      tokens.push_back(t);
      ++p;
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// 0 for none, 1 for AM, 2 for PM.
int Meridiem(const Token& t) {
  if (t.kind != Token::Word) return 0;
  // The single letters come from "A.M." and "P.M.", which Tokenize splits into two words; a plain
  // "5 p" is accepted as well.
  if (EqualsNoCase(t.text, "AM") || EqualsNoCase(t.text, "A")) return 1;
  if (EqualsNoCase(t.text, "PM") || EqualsNoCase(t.text, "P")) return 2;
  return 0;
}

// The defaults are day 0 at midnight, so text with just a time gives a DATE from 0 up to, but not
// including, 1.
struct Parsed {
  bool hasDate = false, hasTime = false;
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

bool ParseText(const char* text, Parsed& out) {
  auto tokens = Tokenize(text);
  if (!tokens || tokens->empty()) return false;
  std::vector<Token>& tk = *tokens;

  // The time: h:mm[:ss] or a bare hour, followed by an AM or PM marker when
  // there is one. "P.M." reads as the words P and M.
  std::vector<Token> rest;
  // This pass takes the time out wherever it stands and leaves the other tokens in rest for the
  // date.
  for (size_t i = 0; i < tk.size(); ++i) {
    const bool colon = i + 2 < tk.size() && tk[i].kind == Token::Number && tk[i + 1].kind == Token::Separator &&
                       tk[i + 1].sep == ':' && tk[i + 2].kind == Token::Number;
    const bool bareHour = tk[i].kind == Token::Number && i + 1 < tk.size() && Meridiem(tk[i + 1]) != 0;
    if (!colon && !bareHour) {
      rest.push_back(tk[i]);
      continue;
    }
    // A second time in the text is an error.
    if (out.hasTime) return false;
    out.hasTime = true;
    out.hour = static_cast<int>(tk[i].value);
    size_t j = i + 1;
    if (colon) {
      if (tk[i].digits > 2 || tk[i + 2].digits > 2) return false;
      out.minute = static_cast<int>(tk[i + 2].value);
      j = i + 3;
      if (j + 1 < tk.size() && tk[j].kind == Token::Separator && tk[j].sep == ':' && tk[j + 1].kind == Token::Number) {
        if (tk[j + 1].digits > 2) return false;
        out.second = static_cast<int>(tk[j + 1].value);
        j += 2;
        // Fractions of a second are read and dropped.
        if (j + 1 < tk.size() && tk[j].kind == Token::Separator && tk[j].sep == '.' && tk[j + 1].kind == Token::Number)
          j += 2;
      }
    }
    if (j < tk.size()) {
      const int marker = Meridiem(tk[j]);
      if (marker) {
        // A marker needs a 12-hour value, so "13:00 PM" fails. 12 AM becomes 0, 12 PM stays 12 and
        // 5 PM becomes 17.
        if (out.hour < 1 || out.hour > 12) return false;
        if (marker == 1 && out.hour == 12) out.hour = 0;
        if (marker == 2 && out.hour != 12) out.hour += 12;
        ++j;
        if (j < tk.size() && tk[j].kind == Token::Word && EqualsNoCase(tk[j].text, "M")) ++j;
      }
    }
    // The loop's ++i then lands on j, the first token after the time.
    i = j - 1;
  }
  if (out.hour > 23 || out.minute > 59 || out.second > 59) return false;

  // The date: up to three numbers and one month word; day names are ignored.
  std::vector<const Token*> numbers;
  int month = 0;
  int monthAt = -1;  // number of numbers seen before the month word
  for (const Token& t : rest) {
    if (t.kind == Token::Number) {
      numbers.push_back(&t);
    } else if (t.kind == Token::Word) {
      const int m = MonthOfWord(t.text);
      if (m) {
        if (month) return false;
        month = m;
        monthAt = static_cast<int>(numbers.size());
      } else if (!IsDayWord(t.text)) {
        return false;
      }
    } else if (t.sep == ':') {
      // A colon that wasn't part of a time is an error. The other separators are skipped without a
      // look at their position, so "12/31-1999" is read like "12/31/1999".
      return false;
    }
  }
  // "45" can't be a day and "0005" has too many digits for one, so both are years; "05" is not.
  auto looksLikeYear = [](const Token* t) { return t->digits > 2 || t->value > 31; };
  auto fullYear = [](const Token* t) {
    const int y = static_cast<int>(t->value);
    if (t->digits > 2) return y;
    // Two-digit years run from 1930 to 2029: 29 gives 2029 and 30 gives 1930.
    return y < 30 ? 2000 + y : 1900 + y;
  };
  int year = 0, day = 0;
  if (month) {
    if (numbers.size() != 2) return false;
    // Day first, then year, unless the numbers show otherwise: "Dec 5 10" is 5 December 2010.
    const Token* a = numbers[0];
    const Token* b = numbers[1];
    if (looksLikeYear(a) && !looksLikeYear(b)) std::swap(a, b);  // "1999 Dec 31"
    else if (!looksLikeYear(b) && monthAt == 2) return false;    // "12 31 Dec": no year
    day = static_cast<int>(a->value);
    year = fullYear(b);
  } else if (numbers.size() == 3) {
    if (looksLikeYear(numbers[0])) {  // year first: 1999-12-31
      year = fullYear(numbers[0]);
      month = static_cast<int>(numbers[1]->value);
      day = static_cast<int>(numbers[2]->value);
    } else {  // month/day/year
      // Day and month are never swapped to make a date fit: "13/1/2000" has month 13 and is
      // rejected below.
      month = static_cast<int>(numbers[0]->value);
      day = static_cast<int>(numbers[1]->value);
      year = fullYear(numbers[2]);
    }
  } else if (!numbers.empty()) {
    // One, two or more than three numbers without a month word are no date. With no numbers at
    // all, the text may still be a time.
    return false;
  }
  if (month || !numbers.empty()) {
    // The month is tested before DaysInMonth uses it as an index.
    if (month < 1 || month > 12 || year < 100 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
    out.hasDate = true;
    out.year = year;
    out.month = month;
    out.day = day;
  }
  // False for text with neither, such as a lone day name.
  return out.hasDate || out.hasTime;
}

void AppendNumber(std::string& out, int value, int width, bool noPad) {
  char buf[16];
  // The width comes from the argument list: 5 gives "05" at width 2, or "5" with noPad.
  std::snprintf(buf, sizeof buf, "%0*d", noPad ? 1 : width, value);
  out += buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// COleDateTime

COleDateTime::COleDateTime(time_t timeSrc) {
  std::tm tm{};
  if (!localtime_r(&timeSrc, &tm)) {
    m_status = invalid;
    return;
  }
  // The fields are in local time. A leap second is reported as 60, which SetDateTime would refuse,
  // so it is cut to 59.
  SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

COleDateTime::COleDateTime(const SYSTEMTIME& st) { *this = st; }

COleDateTime::COleDateTime(const FILETIME& ft) {
  // A FILETIME counts 100-nanosecond steps from 1 January 1601, so 10000000 make a second; the
  // remainder is dropped. No time zone conversion is made.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const long long seconds = static_cast<long long>(ticks / 10000000ULL);
  const long long dayNumber = DaysFromCivil(1601, 1, 1) - kDayZero + seconds / kSecondsPerDay;
  m_dt = FromDayAndSeconds(dayNumber, seconds % kSecondsPerDay);
  CheckRange();
}

COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(std::time(nullptr)); }

// The lower bound is one day below kMinDate because fractions point away from zero there:
// -657434.75 is still 1 January 100, at 18:00. NaN and infinities are invalid.
void COleDateTime::CheckRange() {
  // The whole day number must lie from 1 January 100 to 31 December 9999.
  m_status = (std::isfinite(m_dt) && m_dt > kMinDate - 1.0 && m_dt < kMaxDate) ? valid : invalid;
}

bool COleDateTime::Parts(int& year, int& month, int& day, int& hour, int& minute, int& second, int& dayNumber) const {
  if (m_status != valid) return false;
  // Rounding may carry into the next day: 0.999999 becomes 86400 seconds, which is day 1 at
  // midnight.
  const long long total = LinearSeconds(m_dt);
  long long days = total / kSecondsPerDay;
  long long secs = total % kSecondsPerDay;
  // Division truncates toward zero, so times before day 0 need a correction: -64800 gives day 0
  // and -64800 seconds, which turns into day -1 and 21600 seconds, 06:00.
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  CivilFromDays(days + kDayZero, year, month, day);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  dayNumber = static_cast<int>(days);
  return true;
}

// Defines a getter that evaluates expr over the parts by these local names, and answers -1 if the
// value isn't valid.
#define QOR_DATE_PART(name, expr)                      \
  int COleDateTime::name() const {                     \
    int y, mo, d, h, mi, s, n;                         \
    return Parts(y, mo, d, h, mi, s, n) ? (expr) : -1; \
  }
// GetDayOfWeek answers 1 for Sunday to 7 for Saturday: day 0 gives 7 and day 1 gives 1. The added
// 7 keeps the remainder positive for negative day numbers.
QOR_DATE_PART(GetYear, y)
QOR_DATE_PART(GetMonth, mo)
QOR_DATE_PART(GetDay, d)
QOR_DATE_PART(GetHour, h)
QOR_DATE_PART(GetMinute, mi)
QOR_DATE_PART(GetSecond, s)
QOR_DATE_PART(GetDayOfWeek, ((n % 7 + 7 + 6) % 7) + 1)  // day 0 was a Saturday
QOR_DATE_PART(GetDayOfYear, static_cast<int>(DaysFromCivil(y, mo, d) - DaysFromCivil(y, 1, 1)) + 1)
#undef QOR_DATE_PART

BOOL COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
  int y, mo, d, h, mi, s, n;
  if (!Parts(y, mo, d, h, mi, s, n)) return FALSE;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  // SYSTEMTIME counts weekdays from Sunday as 0, one less than GetDayOfWeek.
  st.wDayOfWeek = static_cast<WORD>(GetDayOfWeek() - 1);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = 0;
  return TRUE;
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  // The order matters: DaysInMonth may be called only after the month has passed its test. On
  // failure the old value is lost and the result is 1, on success 0.
  if (nYear < 100 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) ||
      nHour < 0 || nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59) {
    m_dt = 0.0;
    m_status = invalid;
    return 1;
  }
  const long long dayNumber =
      DaysFromCivil(nYear, static_cast<unsigned>(nMonth), static_cast<unsigned>(nDay)) - kDayZero;
  m_dt = FromDayAndSeconds(dayNumber, nHour * 3600LL + nMin * 60LL + nSec);
  m_status = valid;
  return 0;
}

COleDateTime& COleDateTime::operator=(DATE dtSrc) {
  // The number is kept even if CheckRange marks it invalid.
  m_dt = dtSrc;
  CheckRange();
  return *this;
}

COleDateTime& COleDateTime::operator=(const SYSTEMTIME& st) {
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  return *this;
}

bool COleDateTime::operator==(const COleDateTime& date) const {
  // Two values that share a status other than valid are equal whatever they hold. Valid ones are
  // compared on the time line, so -0.25 and 0.25, both 06:00 on day 0, are equal.
  return m_status == date.m_status && (m_status != valid || Linear(m_dt) == Linear(date.m_dt));
}

// Looks at the stored numbers alone, so callers should check the status first.
bool COleDateTime::operator<(const COleDateTime& date) const { return Linear(m_dt) < Linear(date.m_dt); }

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
  COleDateTime r;
  if (m_status != valid || span.GetStatus() != COleDateTimeSpan::valid) {
    r.m_status = invalid;
    return r;
  }
  // Adding on the time line keeps the clock right before day 0: -1.25 plus half a day is -0.75 +
  // 0.5 = -0.25, stored as -1.75, 18:00 on the same day.
  return COleDateTime(FromLinear(Linear(m_dt) + span.m_span));
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const { return *this + (-span); }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const {
  // The difference is in days, with the time as a fraction, and is negative when date is the later
  // one.
  COleDateTimeSpan r(Linear(m_dt) - Linear(date.m_dt));
  if (m_status != valid || date.m_status != valid) r.SetStatus(COleDateTimeSpan::invalid);
  return r;
}

CString COleDateTime::Format(DWORD dwFlags, LCID) const {
  if (m_status == null) return CString();
  int y, mo, d, h, mi, s, n;
  if (!Parts(y, mo, d, h, mi, s, n)) return CString("Invalid DateTime");
  const bool midnight = h == 0 && mi == 0 && s == 0;
  bool showDate = !(dwFlags & VAR_TIMEVALUEONLY) && (n != 0 || (dwFlags & VAR_DATEVALUEONLY));
  bool showTime = !(dwFlags & VAR_DATEVALUEONLY) && (!midnight || (dwFlags & VAR_TIMEVALUEONLY));
  // By default day 0 hides the date and midnight hides the time. When nothing is left, the date is
  // shown, so 0.0 gives "12/30/1899"; with VAR_TIMEVALUEONLY it is the time.
  if (!showDate && !showTime) {
    if (dwFlags & VAR_TIMEVALUEONLY) showTime = true;
    else showDate = true;
  }
  if (showDate && showTime) return Format("%#m/%#d/%Y %#I:%M:%S %p");
  return Format(showDate ? "%#m/%#d/%Y" : "%#I:%M:%S %p");
}

CString COleDateTime::Format(const char* lpszFormat) const {
  if (m_status == null) return CString();
  int y, mo, d, h, mi, s, n;
  if (!Parts(y, mo, d, h, mi, s, n)) return CString("Invalid DateTime");
  if (!lpszFormat) return CString();
  const int dow = (n % 7 + 7 + 6) % 7;
  const int yday = static_cast<int>(DaysFromCivil(y, mo, d) - DaysFromCivil(y, 1, 1));
  // Hours 0 and 12 show as 12, and 13 as 1.
  const int hour12 = h % 12 == 0 ? 12 : h % 12;
  std::string out;
  for (const char* p = lpszFormat; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    // "#" drops leading zeros from numbers and selects the long form of %c and %x.
    const bool alt = *p == '#';
    if (alt) ++p;
    switch (*p) {
      case 'a': out.append(kDayNames[dow], 3); break;
      case 'A': out += kDayNames[dow]; break;
      case 'b':
      case 'h': out.append(kMonthNames[mo - 1], 3); break;
      case 'B': out += kMonthNames[mo - 1]; break;
      // %c, %x and %X call Format again with fixed patterns that contain none of these three, so
      // the recursion stops after one level.
      case 'c': out += alt ? Format("%A, %B %#d, %Y %H:%M:%S").str() : Format("%m/%d/%y %H:%M:%S").str(); break;
      case 'x': out += alt ? Format("%A, %B %#d, %Y").str() : Format("%m/%d/%y").str(); break;
      case 'X': out += Format("%H:%M:%S").str(); break;
      case 'd': AppendNumber(out, d, 2, alt); break;
      case 'H': AppendNumber(out, h, 2, alt); break;
      case 'I': AppendNumber(out, hour12, 2, alt); break;
      case 'j': AppendNumber(out, yday + 1, 3, alt); break;
      case 'm': AppendNumber(out, mo, 2, alt); break;
      case 'M': AppendNumber(out, mi, 2, alt); break;
      case 'S': AppendNumber(out, s, 2, alt); break;
      case 'p': out += h < 12 ? "AM" : "PM"; break;
      case 'w': AppendNumber(out, dow, 1, alt); break;
      case 'y': AppendNumber(out, y % 100, 2, alt); break;
      case 'Y': AppendNumber(out, y, 4, alt); break;
      case '%': out += '%'; break;
      // Steps back so that the loop's ++p reaches the terminator again instead of passing it.
      case '\0': --p; break;  // a lone "%" at the end
      default:
        // An unknown letter is copied with its percent sign, but a "#" before it is lost.
        out += '%';
        out += *p;
        break;
    }
  }
  return CString(std::move(out));
}

BOOL COleDateTime::ParseDateTime(const char* lpszDate, DWORD dwFlags, LCID) {
  Parsed parsed;
  if (!lpszDate || !ParseText(lpszDate, parsed)) {
    m_dt = 0.0;
    m_status = invalid;
    return FALSE;
  }
  if (dwFlags & VAR_DATEVALUEONLY) parsed.hour = parsed.minute = parsed.second = 0;
  // Day 0 replaces any date found in the text, leaving just the fraction. With both flags set, the
  // result is 0.0.
  if (dwFlags & VAR_TIMEVALUEONLY) {
    parsed.year = 1899;
    parsed.month = 12;
    parsed.day = 30;
  }
  SetDateTime(parsed.year, parsed.month, parsed.day, parsed.hour, parsed.minute, parsed.second);
  return m_status == valid;
}

// ---------------------------------------------------------------------------
// COleDateTimeSpan

void COleDateTimeSpan::SetDateTimeSpan(long lDays, int nHours, int nMins, int nSecs) {
  // Arguments may exceed their usual ranges or be negative: 36 hours give 1.5. The arithmetic is
  // done in double, so large values don't overflow an int.
  m_span = static_cast<double>(lDays) + ((nHours * 60.0 + nMins) * 60.0 + nSecs) / kSecondsPerDay;
  m_status = valid;
}

// The getters below share this rounded total, so their parts agree. Division truncates toward
// zero, and the parts of a negative span are negative or zero: -1.5 is -129600 seconds, giving -1
// day and -12 hours.
long long COleDateTimeSpan::TotalSeconds() const { return std::llround(m_span * kSecondsPerDay); }
LONG COleDateTimeSpan::GetDays() const { return static_cast<LONG>(TotalSeconds() / kSecondsPerDay); }
LONG COleDateTimeSpan::GetHours() const { return static_cast<LONG>(TotalSeconds() / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const { return static_cast<LONG>(TotalSeconds() / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const { return static_cast<LONG>(TotalSeconds() % 60); }
