// Dates held as one number, year * 10000 + month * 100 + day (0: unknown),
// read from and written as text in sixteen layouts, and date arithmetic.
// The dtlocale_ forms take the month names of the user's locale.
#ifndef BASALT_QORDATE_H
#define BASALT_QORDATE_H

#include <time.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of parsing and writing.
#define dt_ERR_NOT_A_DATE (-5)
#define dt_ERR_YEAR (-4)
#define dt_ERR_MONTH (-3)
#define dt_ERR_DAY (-2)

// Tense of two-digit years: the nearest, the future, else the past.
#define dt_TENSE_NEAREST 0
#define dt_TENSE_FUTURE 1
#define dt_TENSE_PAST (-1)

// The longest text a layout writes with the English names, before the terminator.
#define dt_DATE_STR_SIZE 18

// The English keyword set: "Unknown", the twelve months, "Yesterday",
// "Today", "Tomorrow", "Now".
BASALT_API extern const char* const dt_english_keys[17];

BASALT_API int dt_set_str_fmt(int layout);
BASALT_API int dt_set_str_sep(char separator);
BASALT_API int dt_set_str_time_fmt(int layout);
BASALT_API int dt_get_str_fmt(int* layout);
BASALT_API char dt_get_str_sep(char* separator);
BASALT_API int dt_get_str_time_fmt(int* layout);

BASALT_API int dt_str_to_date(int* date, const char* text);
BASALT_API int dt_str_to_date_tense(int* date, const char* text, int tense);
BASALT_API int dt_str_to_date_format(int* date, const char* text, int layout);
BASALT_API int dt_str_to_date_format_tense(int* date, const char* text, int layout, int tense);
BASALT_API int dt_str_to_date_format_keys(int* date, const char* text, int layout, const char* const* keys);
BASALT_API int dt_str_to_date_format_keys_tense(int* date, const char* text, int layout, const char* const* keys,
                                                int tense);
BASALT_API int dtlocale_str_to_date(int* date, const char* text);
BASALT_API int dtlocale_str_to_date_tense(int* date, const char* text, int tense);
BASALT_API int dtlocale_str_to_date_format(int* date, const char* text, int layout);
BASALT_API int dtlocale_str_to_date_format_tense(int* date, const char* text, int layout, int tense);

// Writers fill at most dt_DATE_STR_SIZE characters and the terminator.
BASALT_API int dt_date_to_str(char* buffer, int date);
BASALT_API int dt_date_to_str_format(char* buffer, int date, int layout, char separator);
BASALT_API int dt_date_to_str_format_keys(char* buffer, int date, int layout, char separator, const char* const* keys);
BASALT_API int dtlocale_date_to_str(char* buffer, int date);
BASALT_API int dtlocale_date_to_str_format(char* buffer, int date, int layout, char separator);
BASALT_API int dt_get_date(char* buffer);

BASALT_API int dt_create(int year, int month, int day);
BASALT_API int dt_year(int date);
BASALT_API int dt_month(int date);
BASALT_API int dt_day(int date);
BASALT_API void dt_get_components(int date, int* year, int* month, int* day);
BASALT_API int dt_cmp(const int* a, const int* b);
BASALT_API int dt_days_diff(const int* a, const int* b);
BASALT_API int dt_today(void);
BASALT_API int dt_yesterday(void);
BASALT_API int dt_tomorrow(void);
BASALT_API int dt_from_unix(const time_t* seconds);
BASALT_API time_t dt_to_unix(int date);
BASALT_API int dt_plus_days(int date, int count);
BASALT_API int dt_minus_days(int date, int count);
BASALT_API int dt_plus_months(int date, int count);
BASALT_API int dt_minus_months(int date, int count);
BASALT_API int dt_plus_years(int date, int count);
BASALT_API int dt_minus_years(int date, int count);

// The local midnight of the date in the current time layout (at most 11
// characters), "Unknown" for 0; -1 when there is no local time.
BASALT_API int dt_time_to_str(char* buffer, int date);
// A layout's strftime or date-picker form with the separator, in a static
// buffer that the next call overwrites; null for an unknown layout.
BASALT_API const char* dt_fmt_to_unix_str(int layout, char separator);
BASALT_API const char* dt_fmt_to_dtp_str(int layout, char separator);
BASALT_API const char* dt_time_fmt_to_unix_str(int layout);

// Input hints ("M-D-Y") and examples (31 January 1999) of a layout, in
// static buffers.
BASALT_API const char* dtlocale_hint_str_for_fmt_sep(int layout, char separator);
BASALT_API const char* dtlocale_hint_str_for_fmt(int layout);
BASALT_API const char* dtlocale_hint_str(void);
BASALT_API const char* dtlocale_example_str_for_fmt_sep(int layout, char separator);
BASALT_API const char* dtlocale_example_str_for_fmt(int layout);
BASALT_API const char* dtlocale_example_str(void);

#ifdef __cplusplus
}

class BFCalendarDate;

// The date at the local hour, minute and second of the time (autoreleased);
// null for date 0 or a date without a local time.
BASALT_API BFCalendarDate* dt_calendar_date_time(int date, time_t seconds);
#endif

#endif
