// A moment in time seen in the local time zone (the C library's, so TZ
// decides), made from fields, seconds or text and written with calendar
// patterns whose names are English whatever the locale.
#ifndef BASALT_BFCALENDARDATE_H
#define BASALT_BFCALENDARDATE_H

#include <string>

#include "BFObject.h"

class BF_API BFCalendarDate : public BFObject {
 public:
  // The pattern used when none is given.
  static constexpr const char* kCanonicalFormat = "%Y-%m-%d %H:%M:%S %z";

  // Autoreleased dates; null where the fields or the text give no moment.
  static BFCalendarDate* Now();
  static BFCalendarDate* WithSeconds(double secondsSince1970);
  static BFCalendarDate* WithFields(int year, int month, int day, int hour, int minute, int second);
  // Reads a text with a pattern of the escapes `format` writes.
  static BFCalendarDate* WithText(const std::string& text, const char* format);

  // Escapes: %a %A %b %B %d %e %F (milliseconds) %H %I %j %m %M %p %S %y %Y
  // %z (offset) %Z (zone abbreviation) %%; other characters stand for themselves.
  std::string format(const char* format) const;
  BFCalendarDate* dateByAdding(int years, int months, int days, int hours, int minutes, int seconds) const;
  // The broken-down difference of this moment since `other` (all parts of one sign).
  void difference(const BFCalendarDate* other, int* years, int* months, int* days, int* hours, int* minutes,
                  int* seconds) const;

  double secondsSince1970() const { return m_seconds; }
  int year() const;
  int month() const;      // 1..12
  int day() const;        // 1..31
  int dayOfWeek() const;  // 0 Sunday .. 6 Saturday
  int dayOfYear() const;  // 1..366
  int hour() const;
  int minute() const;
  int second() const;
  std::string timeZoneAbbreviation() const;
  // -1, 0 or 1 as this moment is earlier, equal or later.
  int compare(const BFCalendarDate* other) const;

  BFString* description() const override;
  bool isEqual(const BFObject* other) const override;

  // The same wall-clock moment `years` later (Feb 29 goes to Mar 1), as seconds.
  static double AddYearsToSeconds(double secondsSince1970, int years);

 private:
  explicit BFCalendarDate(double seconds) : m_seconds(seconds) {}
  struct tm local() const;
  double m_seconds;
};

// The local time zone's name and abbreviations.
class BF_API BFTimeZone {
 public:
  static std::string LocalName();  // TZ when set, else the standard abbreviation
  static std::string Abbreviation(double secondsSince1970);
};

#endif
