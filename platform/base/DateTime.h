// COleDateTime and COleDateTimeSpan: dates as a DATE, days since midnight of
// 30 December 1899 (day 0) with the time of day as the fraction. Before day 0
// the fraction still counts forward in the day, away from day 0: -1.25 is
// 29 December 1899, 06:00. Valid dates run from 1 January 100 to
// 31 December 9999; parts are rounded to the second.
//
// Texts use English month and day names and the United States order
// (month/day/year) whatever the process locale.
#pragma once

#include <ctime>

#include "base/String.h"
#include "base/Types.h"

#ifndef VAR_TIMEVALUEONLY
#define VAR_TIMEVALUEONLY 0x00000001
#endif
#ifndef VAR_DATEVALUEONLY
#define VAR_DATEVALUEONLY 0x00000002
#endif
#ifndef LOCALE_NOUSEROVERRIDE
#define LOCALE_NOUSEROVERRIDE 0x80000000
#endif

class COleDateTimeSpan;

class COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  // Day 0, midnight, valid.
  COleDateTime() = default;
  COleDateTime(DATE dtSrc) : m_dt(dtSrc) { CheckRange(); }  // NOLINT
  // Local time of a calendar time.
  explicit COleDateTime(time_t timeSrc);
  COleDateTime(const SYSTEMTIME& systimeSrc);  // NOLINT
  // UTC parts of a file time (100 ns units since 1 January 1601).
  explicit COleDateTime(const FILETIME& filetimeSrc);
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);

  static COleDateTime GetCurrentTime();

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  operator DATE() const { return m_dt; }  // NOLINT

  // Parts of a valid date; -1 when the date is not valid.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
  int GetDayOfYear() const;  // 1 = 1 January
  BOOL GetAsSystemTime(SYSTEMTIME& sysTime) const;

  // Answer 0 and a valid date, or 1 with the status invalid when a part is
  // out of range. SetDate sets midnight; SetTime sets day 0.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
  int SetDate(int nYear, int nMonth, int nDay) { return SetDateTime(nYear, nMonth, nDay, 0, 0, 0); }
  int SetTime(int nHour, int nMin, int nSec) { return SetDateTime(1899, 12, 30, nHour, nMin, nSec); }

  COleDateTime& operator=(DATE dtSrc);
  COleDateTime& operator=(const SYSTEMTIME& systimeSrc);

  // Comparisons follow the time line (before day 0 included).
  bool operator==(const COleDateTime& date) const;
  bool operator!=(const COleDateTime& date) const { return !(*this == date); }
  bool operator<(const COleDateTime& date) const;
  bool operator>(const COleDateTime& date) const { return date < *this; }
  bool operator<=(const COleDateTime& date) const { return !(date < *this); }
  bool operator>=(const COleDateTime& date) const { return !(*this < date); }

  COleDateTime operator+(const COleDateTimeSpan& dateSpan) const;
  COleDateTime operator-(const COleDateTimeSpan& dateSpan) const;
  COleDateTime& operator+=(const COleDateTimeSpan& dateSpan) { return *this = *this + dateSpan; }
  COleDateTime& operator-=(const COleDateTimeSpan& dateSpan) { return *this = *this - dateSpan; }
  COleDateTimeSpan operator-(const COleDateTime& date) const;

  // The standard text: "M/D/YYYY h:mm:ss AM"; the time is left out at
  // midnight and the date on day 0; VAR_DATEVALUEONLY or VAR_TIMEVALUEONLY
  // keep one half. A null date gives "", an invalid one "Invalid DateTime".
  CString Format(DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT) const;
  // strftime-style codes: %a %A %b %B %c %d %H %I %j %m %M %p %S %w %x %X
  // %y %Y %%; "#" after "%" drops leading zeros (%#d) or gives the long
  // form (%#c, %#x).
  CString Format(const char* lpszFormat) const;

  // Reads a date, a time, or both, in the forms "12/31/1999", "1999-12-31",
  // "31 Dec 1999", "Dec. 31, 1999", "1999 Dec 31 22:02",
  // "December 31, 1999 10:02:03 PM" and "22:02:00 Dec. 31, 1999". Numeric
  // dates are month/day/year unless they start with a year; two-digit years
  // below 30 are 20xx. On failure the status becomes invalid, the value 0,
  // and FALSE is answered.
  BOOL ParseDateTime(const char* lpszDate, DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT);

  DATE m_dt = 0.0;
  DateTimeStatus m_status = valid;

 private:
  void CheckRange();
  bool Parts(int& year, int& month, int& day, int& hour, int& minute, int& second, int& dayNumber) const;
};

class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() = default;
  COleDateTimeSpan(double dblSpanSrc) : m_span(dblSpanSrc) {}  // NOLINT
  COleDateTimeSpan(long lDays, int nHours, int nMins, int nSecs) { SetDateTimeSpan(lDays, nHours, nMins, nSecs); }

  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }
  operator double() const { return m_span; }  // NOLINT
  void SetDateTimeSpan(long lDays, int nHours, int nMins, int nSecs);

  double GetTotalDays() const { return m_span; }
  double GetTotalHours() const { return m_span * 24.0; }
  double GetTotalMinutes() const { return m_span * 24.0 * 60.0; }
  double GetTotalSeconds() const { return m_span * 24.0 * 60.0 * 60.0; }
  // Whole parts of the span rounded to the second; negative spans give
  // negative parts.
  LONG GetDays() const;
  LONG GetHours() const;
  LONG GetMinutes() const;
  LONG GetSeconds() const;

  bool operator==(const COleDateTimeSpan& s) const { return m_span == s.m_span; }
  bool operator!=(const COleDateTimeSpan& s) const { return m_span != s.m_span; }
  bool operator<(const COleDateTimeSpan& s) const { return m_span < s.m_span; }
  bool operator>(const COleDateTimeSpan& s) const { return m_span > s.m_span; }
  bool operator<=(const COleDateTimeSpan& s) const { return m_span <= s.m_span; }
  bool operator>=(const COleDateTimeSpan& s) const { return m_span >= s.m_span; }
  COleDateTimeSpan operator+(const COleDateTimeSpan& s) const { return Combine(m_span + s.m_span, s); }
  COleDateTimeSpan operator-(const COleDateTimeSpan& s) const { return Combine(m_span - s.m_span, s); }
  COleDateTimeSpan& operator+=(const COleDateTimeSpan& s) { return *this = *this + s; }
  COleDateTimeSpan& operator-=(const COleDateTimeSpan& s) { return *this = *this - s; }
  COleDateTimeSpan operator-() const { return Combine(-m_span, *this); }

  double m_span = 0.0;
  DateTimeSpanStatus m_status = valid;

 private:
  COleDateTimeSpan Combine(double span, const COleDateTimeSpan& other) const {
    COleDateTimeSpan r(span);
    r.m_status = (m_status == valid && other.m_status == valid) ? valid : invalid;
    return r;
  }
  long long TotalSeconds() const;
};
