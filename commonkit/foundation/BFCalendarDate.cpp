// Calendar dates over the C library's local time.
#include "BFCalendarDate.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "../qorstr.h"
#include "BFString.h"

namespace {

// Keeps a moment as seconds since 1970 with a fraction, and turns it into calendar fields through
// the C library whenever fields are needed. Field input and date arithmetic go through makeLocal,
// which lets mktime normalise the values and pick daylight saving. Parsing and formatting walk the
// same kind of % pattern, using these English tables instead of the locale. The factories return
// autoreleased objects, so helpers that need a date for a moment open a pool of their own. The
// tables are indexed by tm_wday and tm_mon, so their order is fixed.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

struct tm fields(int year, int month, int day, int hour, int minute, int second) {
  struct tm f = {};
  f.tm_year = year - 1900;
  f.tm_mon = month - 1;
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  return f;
}

bool makeLocal(struct tm fields, double fraction, double* seconds) {
  // A negative flag makes mktime work out daylight saving for the date itself. A flag left over
  // from another date would shift the result by an hour.
  fields.tm_isdst = -1;
  errno = 0;
  time_t t = std::mktime(&fields);
  // The value -1 is also a real moment, one second before 1970 in UTC, so errno, cleared
  // beforehand, tells it from a failure.
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<double>(t) + fraction;
  return true;
}

// Reads an English name (full or its first three letters) from `p`.
int readName(const char*& p, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    size_t full = std::strlen(names[i]);
    // The full name is tried before the short one, and the next character must not be a letter. So
    // "March" is taken whole, while "Marc" matches neither form and is refused. p moves past the
    // name on success only.
    if (qorstr_nicmp(p, names[i], static_cast<int>(full)) == 0 && !std::isalpha(static_cast<unsigned char>(p[full]))) {
      p += full;
      return i;
    }
    if (qorstr_nicmp(p, names[i], 3) == 0 && !std::isalpha(static_cast<unsigned char>(p[3]))) {
      p += 3;
      return i;
    }
  }
  return -1;
}

// The sign does not count towards maxDigits. The digit limit lets fields stand without separators:
// with %Y%m%d, "20240131" splits into 2024, 01 and 31. On failure *value is untouched, though p
// may have passed a sign.
bool readNumber(const char*& p, int maxDigits, int* value) {
  int n = 0, digits = 0;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(*p))) n = n * 10 + (*p++ - '0'), ++digits;
  if (!digits) return false;
  *value = negative ? -n : n;
  return true;
}

}  // namespace

BFCalendarDate* BFCalendarDate::Now() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return WithSeconds(static_cast<double>(now.tv_sec) + now.tv_usec / 1e6);
}

BFCalendarDate* BFCalendarDate::WithSeconds(double secondsSince1970) {
  return BFAutoreleased(new BFCalendarDate(secondsSince1970));
}

BFCalendarDate* BFCalendarDate::WithFields(int year, int month, int day, int hour, int minute, int second) {
  // Seconds run to 61 to admit leap seconds, which mktime carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 61)
    return nullptr;
  double seconds;
  if (!makeLocal(fields(year, month, day, hour, minute, second), 0, &seconds)) return nullptr;
  BFCalendarDate* d = WithSeconds(seconds);
  // mktime rolls an impossible day into the next month, so 31 April comes back as 1 May and the
  // comparison catches it.
  if (d->day() != day || d->month() != month) return nullptr;  // such as 31 April
  return d;
}

BFCalendarDate* BFCalendarDate::WithText(const std::string& text, const char* format) {
  const char* p = text.c_str();
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
  int pm = -1;
  bool utc = false;
  for (const char* f = format ? format : kCanonicalFormat; *f; ++f) {
    if (*f != '%') {
      // White space in the pattern matches a run of any length in the text, even none. Other
      // characters must match exactly, and a text that has ended fails there on its terminator.
      if (std::isspace(static_cast<unsigned char>(*f))) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
      } else if (*p++ != *f) {
        return nullptr;
      }
      continue;
    }
    // A pattern ending in a lone % lands on its terminator here. The default case refuses it, so
    // the loop does not step past the end.
    ++f;
    bool ok = true;
    switch (*f) {
      case 'a':
      case 'A': ok = readName(p, kDays, 7) >= 0; break;
      case 'b':
      case 'B': {
        int m = readName(p, kMonths, 12);
        ok = m >= 0;
        month = m + 1;
        break;
      }
      case 'd':
      case 'e':
        while (*p == ' ') ++p;
        ok = readNumber(p, 2, &day);
        break;
      case 'm': ok = readNumber(p, 2, &month); break;
      case 'Y': ok = readNumber(p, 4, &year); break;
      case 'y':
        ok = readNumber(p, 2, &year);
        // Two-digit years cover 1970 to 2069: 69 gives 2069 and 70 gives 1970.
        year += year < 70 ? 2000 : 1900;
        break;
      case 'H':
      case 'I': ok = readNumber(p, 2, &hour); break;
      case 'M': ok = readNumber(p, 2, &minute); break;
      case 'S': ok = readNumber(p, 2, &second); break;
      case 'F': ok = readNumber(p, 3, &millis); break;
      case 'j': {
        int ignored;
        ok = readNumber(p, 3, &ignored);
        break;
      }
      case 'p':
        if (qorstr_nicmp(p, "AM", 2) == 0 || qorstr_nicmp(p, "PM", 2) == 0) {
          pm = (*p == 'P' || *p == 'p') ? 1 : 0;
          p += 2;
        } else {
          ok = false;
        }
        break;
      case 'Z': {
        const char* start = p;
        while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
        std::string zone(start, p);
        ok = !zone.empty();
        // GMT and UTC alone switch the reading to UTC. With another abbreviation the fields are
        // still read as local time.
        utc = zone == "GMT" || zone == "UTC";
        break;
      }
      case 'z': {
        int offset;
        ok = readNumber(p, 4, &offset);
        break;
      }
      case '%': ok = *p++ == '%'; break;
      default: ok = false;
    }
    if (!ok) return nullptr;
  }
  // Text left over after the pattern makes the whole reading fail.
  if (*p) return nullptr;
  // The half of the day is applied after the loop because %p may stand before or after the hour.
  // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; with %p, hour 0 or 13 is refused.
  if (pm >= 0) {
    if (hour < 1 || hour > 12) return nullptr;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  if (utc) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return nullptr;
    struct tm f = fields(year, month, day, hour, minute, second);
    return WithSeconds(static_cast<double>(timegm(&f)) + millis / 1000.0);
  }
  BFCalendarDate* d = WithFields(year, month, day, hour, minute, second);
  // WithFields works in whole seconds, so the milliseconds are added to the new date before anyone
  // else has seen it.
  if (d) d->m_seconds += millis / 1000.0;
  return d;
}

struct tm BFCalendarDate::local() const {
  // floor, not truncation, keeps moments before 1970 in the right second: -0.5 belongs to second
  // -1 with a fraction of 0.5.
  time_t t = static_cast<time_t>(std::floor(m_seconds));
  struct tm f = {};
  localtime_r(&t, &f);
  return f;
}

std::string BFCalendarDate::format(const char* pattern) const {
  struct tm f = local();
  std::string out;
  char buffer[64];
  for (const char* p = pattern ? pattern : kCanonicalFormat; *p; ++p) {
    // A % at the very end of the pattern has no escape letter and is written as it is.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'a': out.append(kDays[f.tm_wday], 3); break;
      case 'A': out += kDays[f.tm_wday]; break;
      case 'b': out.append(kMonths[f.tm_mon], 3); break;
      case 'B': out += kMonths[f.tm_mon]; break;
      case 'd': std::snprintf(buffer, sizeof buffer, "%02d", f.tm_mday), out += buffer; break;
      case 'e': std::snprintf(buffer, sizeof buffer, "%2d", f.tm_mday), out += buffer; break;
      case 'F': {
        int millis = static_cast<int>((m_seconds - std::floor(m_seconds)) * 1000.0 + 1e-6);
        // The small amount added before truncation could lift a fraction just under one second to
        // 1000, so the cap keeps the field at three digits.
        std::snprintf(buffer, sizeof buffer, "%03d", millis > 999 ? 999 : millis);
        out += buffer;
        break;
      }
      case 'H': std::snprintf(buffer, sizeof buffer, "%02d", f.tm_hour), out += buffer; break;
      // Maps 0..23 to 12, 1..11, 12, 1..11: hour 0 gives 11 % 12 + 1 = 12, and hour 13 gives 24 %
      // 12 + 1 = 1.
      case 'I': std::snprintf(buffer, sizeof buffer, "%02d", (f.tm_hour + 11) % 12 + 1), out += buffer; break;
      case 'j': std::snprintf(buffer, sizeof buffer, "%03d", f.tm_yday + 1), out += buffer; break;
      case 'm': std::snprintf(buffer, sizeof buffer, "%02d", f.tm_mon + 1), out += buffer; break;
      case 'M': std::snprintf(buffer, sizeof buffer, "%02d", f.tm_min), out += buffer; break;
      case 'p': out += f.tm_hour < 12 ? "AM" : "PM"; break;
      case 'S': std::snprintf(buffer, sizeof buffer, "%02d", f.tm_sec), out += buffer; break;
      case 'y': std::snprintf(buffer, sizeof buffer, "%02d", (f.tm_year + 1900) % 100), out += buffer; break;
      case 'Y': std::snprintf(buffer, sizeof buffer, "%d", f.tm_year + 1900), out += buffer; break;
      case 'Z': out += f.tm_zone ? f.tm_zone : ""; break;
      case 'z': {
        long off = f.tm_gmtoff;
        // The sign is written apart and the digits come from the absolute value: -12600 seconds
        // gives "-0330".
        std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                      std::labs(off) % 3600 / 60);
        out += buffer;
        break;
      }
      case '%': out += '%'; break;
      default: out += '%'; out += *p;
    }
  }
  return out;
}

// Works on local fields, so adding a day keeps the clock time across a daylight saving change.
// Overflowing fields carry over: 31 January plus one month is 31 February, which becomes 2 or 3
// March. The fraction of a second travels separately, since struct tm has no place for it.
BFCalendarDate* BFCalendarDate::dateByAdding(int years, int months, int days, int hours, int minutes,
                                             int seconds) const {
  struct tm f = local();
  f.tm_year += years;
  f.tm_mon += months;
  f.tm_mday += days;
  f.tm_hour += hours;
  f.tm_min += minutes;
  f.tm_sec += seconds;
  double result;
  if (!makeLocal(f, m_seconds - std::floor(m_seconds), &result)) return nullptr;
  return WithSeconds(result);
}

double BFCalendarDate::AddYearsToSeconds(double secondsSince1970, int years) {
  // The pool frees the two temporary dates on return, after the result has been read. If no date
  // can be made, the input comes back unchanged.
  BFAutoreleasePool pool;
  BFCalendarDate* d = WithSeconds(secondsSince1970)->dateByAdding(years, 0, 0, 0, 0, 0);
  return d ? d->m_seconds : secondsSince1970;
}

// Works from the earlier moment to the later one and applies the sign at the end. From 15 January
// 2023 10:00 to 20 March 2024 12:30 it finds 1 year, 2 months and 5 days, then 9000 seconds, which
// is 2 hours 30 minutes. A null `other` or an equal moment gives zeros.
void BFCalendarDate::difference(const BFCalendarDate* other, int* years, int* months, int* days, int* hours,
                                int* minutes, int* seconds) const {
  int parts[6] = {0, 0, 0, 0, 0, 0};
  if (other && other->m_seconds != m_seconds) {
    BFAutoreleasePool pool;
    bool later = m_seconds > other->m_seconds;
    const BFCalendarDate* from = later ? other : this;
    const BFCalendarDate* to = later ? this : other;
    // Whole years, then months, then days, as far as each step stays at or before the later moment.
    auto fits = [&](int y, int m, int d) {
      // Every trial starts again from the earlier date, so a month-end carry in one trial does not
      // build up in the next.
      BFCalendarDate* step = from->dateByAdding(y, m, d, 0, 0, 0);
      return step && step->m_seconds <= to->m_seconds;
    };
    // The difference in year numbers can be one too many: December 2023 to January 2024 starts at
    // 1 and drops to 0.
    int y = to->year() - from->year();
    while (y > 0 && !fits(y, 0, 0)) --y;
    int m = 0;
    while (fits(y, m + 1, 0)) ++m;
    int d = 0;
    while (fits(y, m, d + 1)) ++d;
    BFCalendarDate* base = from->dateByAdding(y, m, d, 0, 0, 0);
    long rest = base ? std::lround(to->m_seconds - base->m_seconds) : 0;
    int sign = later ? 1 : -1;
    parts[0] = sign * y;
    parts[1] = sign * m;
    parts[2] = sign * d;
    parts[3] = sign * static_cast<int>(rest / 3600);
    parts[4] = sign * static_cast<int>(rest % 3600 / 60);
    parts[5] = sign * static_cast<int>(rest % 60);
  }
  int* outs[6] = {years, months, days, hours, minutes, seconds};
  for (int i = 0; i < 6; ++i)
    if (outs[i]) *outs[i] = parts[i];
}

int BFCalendarDate::year() const { return local().tm_year + 1900; }
int BFCalendarDate::month() const { return local().tm_mon + 1; }
int BFCalendarDate::day() const { return local().tm_mday; }
int BFCalendarDate::dayOfWeek() const { return local().tm_wday; }
int BFCalendarDate::dayOfYear() const { return local().tm_yday + 1; }
int BFCalendarDate::hour() const { return local().tm_hour; }
int BFCalendarDate::minute() const { return local().tm_min; }
int BFCalendarDate::second() const { return local().tm_sec; }

std::string BFCalendarDate::timeZoneAbbreviation() const {
  struct tm f = local();
  return f.tm_zone ? f.tm_zone : "";
}

int BFCalendarDate::compare(const BFCalendarDate* other) const {
  // A null date counts as earlier than this one.
  if (!other) return 1;
  return (m_seconds > other->m_seconds) - (m_seconds < other->m_seconds);
}

BFString* BFCalendarDate::description() const { return BFString::WithText(format(kCanonicalFormat)); }

bool BFCalendarDate::isEqual(const BFObject* other) const {
  auto* d = dynamic_cast<const BFCalendarDate*>(other);
  return d && d->m_seconds == m_seconds;
}

std::string BFTimeZone::LocalName() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
  // tzname is filled in by tzset, so the call has to come first. A TZ such as ":Europe/Paris" was
  // already returned above without its colon.
  tzset();
  return tzname[0] ? tzname[0] : "UTC";
}

std::string BFTimeZone::Abbreviation(double secondsSince1970) {
  BFAutoreleasePool pool;
  return BFCalendarDate::WithSeconds(secondsSince1970)->timeZoneAbbreviation();
}
