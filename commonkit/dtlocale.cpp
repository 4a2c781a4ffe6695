// Dates with the month names of the user's locale; input hints and examples.
#include <cstdio>
#include <string>

#include "foundation/BFArray.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"
#include "qordate.h"
#include "qorstd.h"
#include "qorstr.h"
#include "qortrace.h"

namespace {

// Gives the date functions a second key table with the user's month names, and supplies short
// hints and sample dates for input fields. The parsing and writing calls add only that table, and
// where needed the current layout and separator, and leave the work to the dt_ functions. The
// table is built at the first call that needs it, so a later change of locale does not reach it.
// Hints and examples are returned in static buffers, overwritten by the next call of the same
// kind.
constexpr int kHintSize = 8;
constexpr int kExampleSize = 24;
// Day 31 and year 99 are both above 12, so neither can be taken for the month in an example.
constexpr int kExampleDate = 19990131;

// `keys` must keep the index order of dt_english_keys, since the dt_ functions take either table.
struct LocaleSet {
  const char* keys[17] = {};
  std::string hintDMY, hintYMD, hintMDY;
};

// Made on first use and kept for the process: "Unknown" and the day words
// from the kit's own table, the month names from the user's LC_TIME.
const LocaleSet& localeSet() {
  // The initialiser of a function's static runs once, even when several threads arrive together.
  static const LocaleSet* set = [] {
    auto* s = new LocaleSet;
    const BFBundle& bundle = *QORCommonBundle();
    s->keys[0] = qorstr_dup(bundle.localizedString("Unknown", "locale").c_str());
    BFAutoreleasePool pool;
    BFArray* months = BFUserDefaults::ArrayForKey("MonthNameArray");
    for (size_t i = 0; i < 12; ++i) {
      // A missing array or an entry that is not a string leaves a null key, which the parser skips
      // and the writer shows as empty text.
      auto* name = months ? dynamic_cast<BFString*>(months->objectAtIndex(i)) : nullptr;
      s->keys[i + 1] = name ? qorstr_dup(name->text().c_str()) : nullptr;
    }
    for (int i = 13; i <= 15; ++i) s->keys[i] = qorstr_dup(dt_english_keys[i]);
    s->keys[16] = ".";
    s->hintDMY = bundle.localizedString("D%cM%cY", "dtlocale");
    s->hintYMD = bundle.localizedString("Y%cM%cD", "dtlocale");
    s->hintMDY = bundle.localizedString("M%cD%cY", "dtlocale");
    return s;
  }();
  return *set;
}

const char* const* localeKeys() { return localeSet().keys; }

}  // namespace

int dtlocale_str_to_date(int* date, const char* text) {
  // Read at each call, so dt_set_str_fmt also changes how the locale forms read text.
  int layout = dt_get_str_fmt(nullptr);
  return dt_str_to_date_format_keys_tense(date, text, layout, localeKeys(), dt_TENSE_PAST);
}
int dtlocale_str_to_date_tense(int* date, const char* text, int tense) {
  return dt_str_to_date_format_keys_tense(date, text, dt_get_str_fmt(nullptr), localeKeys(), tense);
}
int dtlocale_str_to_date_format(int* date, const char* text, int layout) {
  return dt_str_to_date_format_keys_tense(date, text, layout, localeKeys(), dt_TENSE_PAST);
}
int dtlocale_str_to_date_format_tense(int* date, const char* text, int layout, int tense) {
  return dt_str_to_date_format_keys_tense(date, text, layout, localeKeys(), tense);
}

int dtlocale_date_to_str(char* buffer, int date) {
  return dt_date_to_str_format_keys(buffer, date, dt_get_str_fmt(nullptr), dt_get_str_sep(nullptr), localeKeys());
}
int dtlocale_date_to_str_format(char* buffer, int date, int layout, char separator) {
  return dt_date_to_str_format_keys(buffer, date, layout, separator, localeKeys());
}

const char* dtlocale_hint_str_for_fmt_sep(int layout, char separator) {
  static char hint[kHintSize];
  const LocaleSet& set = localeSet();
  const std::string* pattern = nullptr;
  // The groups repeat the part order of each layout in dt.cpp, so a new layout needs a place here
  // as well.
  switch (layout) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 12:
    case 13: pattern = &set.hintDMY; break;
    case 8:
    case 9:
    case 10:
    case 11: pattern = &set.hintYMD; break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 14:
    case 15: pattern = &set.hintMDY; break;
    default: break;
  }
  hint[0] = '\0';
  // An unknown layout is reported and gives an empty string, not null.
  if (!pattern) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "Unrecognized Date Format", "Basalt",
             "An unrecoginized format value (%d) was passed to dtlocale_hint_str_for_fmt_sep.", layout);
    return hint;
  }
  // The pattern is the kit's own table text, with two places for the separator.
  std::string text;
  // The separator is put in by hand, so the localized text never serves as a printf format.
  // "M%cD%cY" with '/' becomes "M/D/Y"; a '%' without a 'c' after it is copied as it is.
  for (size_t i = 0; i < pattern->size(); ++i) {
    if ((*pattern)[i] == '%' && i + 1 < pattern->size() && (*pattern)[i + 1] == 'c') {
      text += separator;
      ++i;
    } else {
      text += (*pattern)[i];
    }
  }
  // Room for three one-byte letters and two separators; a longer translation is cut.
  qorstr_cpy(hint, text.c_str(), 5);
  return hint;
}

const char* dtlocale_hint_str_for_fmt(int layout) {
  return dtlocale_hint_str_for_fmt_sep(layout, dt_get_str_sep(nullptr));
}
const char* dtlocale_hint_str(void) { return dtlocale_hint_str_for_fmt(dt_get_str_fmt(nullptr)); }

// Writes the sample date as the real writer would, so example and output agree: layout 5 with '-'
// gives "01-31-1999". An unknown layout gives an empty string.
const char* dtlocale_example_str_for_fmt_sep(int layout, char separator) {
  static char example[kExampleSize];
  char text[dt_DATE_STR_SIZE + 1];
  if (dt_date_to_str_format_keys(text, kExampleDate, layout, separator, localeKeys()) != 0) text[0] = '\0';
  qorstr_cpy(example, text, kExampleSize - 1);
  return example;
}

const char* dtlocale_example_str_for_fmt(int layout) {
  return dtlocale_example_str_for_fmt_sep(layout, dt_get_str_sep(nullptr));
}
const char* dtlocale_example_str(void) { return dtlocale_example_str_for_fmt(dt_get_str_fmt(nullptr)); }
