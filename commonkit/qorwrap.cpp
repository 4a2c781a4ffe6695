// Opaque handles over the kit's objects.
#include "qorwrap.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/BFArray.h"
#include "foundation/BFCalendarDate.h"
#include "foundation/BFData.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFNumber.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"
#include "qordate.h"
#include "qortrace.h"

namespace {

// Gives C callers handles that are plain pointers to reference-counted foundation objects, cast
// back and forth without a wrapper in between. Creating functions build an object inside a local
// autorelease pool and take one reference before the pool drains, so the caller owns the result
// and gives it back with the matching free function. Text results and the objects behind times and
// array elements are only borrowed. Bad input is mostly answered with null or 0, and date
// exceptions raised in the two creators that catch them are logged instead of reaching the caller.
constexpr const char* kModule = "Basalt";
// Used for both writing and parsing, so text from qor_time_string can be read back by
// qor_time_create_from_string when its zone is known, as in "05-Mar-2024 14:30:00 UTC".
constexpr const char* kCanonical = "%d-%b-%Y %H:%M:%S %Z";

BFData* data(qor_data_t h) { return reinterpret_cast<BFData*>(h); }
BFDictionary* dict(qor_dict_t h) { return reinterpret_cast<BFDictionary*>(h); }
BFCalendarDate* moment(qor_time_t h) { return reinterpret_cast<BFCalendarDate*>(h); }
BFArray* array(qor_array_t h) { return reinterpret_cast<BFArray*>(h); }

// Takes one reference for the caller.
template <typename Handle>
Handle owned(BFObject* object) {
  // Null passes through, so a failed lookup or cast becomes a null handle. Otherwise the added
  // reference outlives the pool of the calling function, which drains only after the return value
  // is made.
  if (object) object->retain();
  return reinterpret_cast<Handle>(object);
}

// Works for any kind of object through its description, so a list comes back as one text for the
// whole list. The caller gets no reference and must not free the characters.
const char* textOf(BFObject* object) {
  if (!object) return nullptr;
  BFString* text = object->description();
  return text ? text->lossyCString() : nullptr;
}

// The key's list, made from a single value already there when need be.
BFArray* listFor(BFDictionary* d, const char* key) {
  // A list already there is extended in place. A single value becomes the first element of a new
  // list: setting "a" and then adding "b" leaves a list of "a" and "b".
  BFObject* current = d->objectForKey(key);
  if (auto* list = dynamic_cast<BFArray*>(current)) return list;
  BFArray* list = BFArray::Array();
  if (current) list->addObject(current);
  d->setObjectForKey(list, key);
  return list;
}

// Both bounds are inclusive. The message names qor_time_create, so the check suits only that
// function.
bool inRange(const char* name, int value, int low, int high, const char* rule) {
  if (value >= low && value <= high) return true;
  tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "Invalid Argument", kModule,
           "Invalid %s argument (%d) in qor_time_create().  Value must be %s", name, value, rule);
  return false;
}

void reportException(const BFException& e) {
  tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "Date/Time Creation Exception", kModule, "%s: %s", e.name().c_str(),
           e.reason().c_str());
}

// The zone abbreviations a time text may carry: the local zone's, UTC and GMT.
bool knownZone(const std::string& zone) {
  // Loads tzname from the current time zone setting before the comparison; its two entries are the
  // standard and the daylight saving abbreviation.
  tzset();
  return zone == "UTC" || zone == "GMT" || zone == tzname[0] || zone == tzname[1];
}

}  // namespace

// ---- byte buffers ----

qor_data_t qor_data_create(void* bytes, size_t length, unsigned char copy) {
  BFAutoreleasePool pool;
  // With copy zero the object refers to the caller's own memory, which must then stay valid as
  // long as the data is in use.
  return owned<qor_data_t>(copy ? BFData::WithBytes(bytes, length) : BFData::WithBytesNoCopy(bytes, length));
}

qor_data_t qor_data_create_from_file(const char* path) {
  if (!path || !*path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // The error state must be read before fclose ends the stream. A read that breaks off yields null
  // rather than a shortened buffer, while an empty file simply goes on with length 0.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return nullptr;
  BFAutoreleasePool pool;
  return owned<qor_data_t>(BFData::WithBytes(bytes.data(), bytes.size()));
}

// No bytes are duplicated: the result is the same object with one more reference, and each handle
// needs its own free.
qor_data_t qor_data_copy(qor_data_t h) { return owned<qor_data_t>(data(h)); }
void qor_data_free(qor_data_t h) {
  if (h) data(h)->release();
}
const void* qor_data_bytes(qor_data_t h) { return h ? data(h)->bytes() : nullptr; }
size_t qor_data_byte_count(qor_data_t h) { return h ? data(h)->length() : 0; }
// The extra reference is handed to the caller's autorelease pool, so the object stays usable until
// that pool drains even if the handle is freed first.
void* qor_data_object(qor_data_t h) { return h ? BFAutoreleased(data(h)->retain()) : nullptr; }
qor_data_t qor_data_create_from_object(void* object) {
  // The pointer must really be a BFObject, since the cast from void* checks nothing; an object of
  // another class then gives null.
  return owned<qor_data_t>(dynamic_cast<BFData*>(static_cast<BFObject*>(object)));
}

// ---- dictionaries ----

qor_dict_t qor_mutable_dict_create(void) {
  BFAutoreleasePool pool;
  return owned<qor_dict_t>(BFDictionary::Dictionary());
}

qor_dict_t qor_mutable_dict_create_with_capacity(unsigned int) { return qor_mutable_dict_create(); }

unsigned int qor_dict_count(qor_dict_t h) { return h ? static_cast<unsigned int>(dict(h)->count()) : 0; }

const char* qor_dict_str_value_for_str_key(qor_dict_t h, const char* key) {
  return h && key ? textOf(dict(h)->objectForKey(key)) : nullptr;
}

// A missing key, a list or a date all read as 0. A negative number wraps: a stored -1 comes back
// as 4294967295 with 32-bit integers.
unsigned int qor_dict_uint_value_for_str_key(qor_dict_t h, const char* key) {
  BFObject* value = h && key ? dict(h)->objectForKey(key) : nullptr;
  if (auto* number = dynamic_cast<BFNumber*>(value)) return static_cast<unsigned int>(number->intValue());
  if (auto* text = dynamic_cast<BFString*>(value)) return static_cast<unsigned int>(text->intValue());
  return 0;
}

qor_array_t qor_dict_all_keys(qor_dict_t h) {
  if (!h) return nullptr;
  BFAutoreleasePool pool;
  return owned<qor_array_t>(dict(h)->allKeys());
}

qor_array_t qor_dict_all_values(qor_dict_t h) {
  if (!h) return nullptr;
  BFAutoreleasePool pool;
  // The values are gathered in a separate array, so later changes to the dictionary's keys don't
  // alter the list.
  BFArray* values = BFArray::Array();
  for (const auto& entry : dict(h)->entries()) values->addObject(entry.second);
  return owned<qor_array_t>(values);
}

void qor_mutable_dict_set_int_value_for_str_key(qor_dict_t h, const char* key, int value) {
  // Integers are kept as decimal text, 42 as "42", so both the text and the unsigned getter can
  // read them.
  qor_mutable_dict_set_str_value_for_str_key(h, key, std::to_string(value).c_str());
}

void qor_mutable_dict_add_int_value_for_str_key(qor_dict_t h, const char* key, int value) {
  qor_mutable_dict_add_str_value_for_str_key(h, key, std::to_string(value).c_str());
}

void qor_mutable_dict_set_str_value_for_str_key(qor_dict_t h, const char* key, const char* value) {
  if (!h || !key) return;
  BFAutoreleasePool pool;
  // Replaces whatever the key held, a list included. A null value is stored as empty text and does
  // not remove the key.
  dict(h)->setObjectForKey(BFString::WithCString(value ? value : ""), key);
}

void qor_mutable_dict_add_str_value_for_str_key(qor_dict_t h, const char* key, const char* value) {
  if (!h || !key) return;
  BFAutoreleasePool pool;
  listFor(dict(h), key)->addObject(BFString::WithCString(value ? value : ""));
}

void qor_mutable_dict_set_datetime_value_for_str_key(qor_dict_t h, const char* key, time_t seconds) {
  if (!h || !key) return;
  BFAutoreleasePool pool;
  // When no date can be made, the key keeps its former value.
  if (BFCalendarDate* date = BFCalendarDate::WithSeconds(static_cast<double>(seconds)))
    dict(h)->setObjectForKey(date, key);
}

void qor_mutable_dict_set_date_value_for_str_key(qor_dict_t h, const char* key, int year, int month, int day) {
  if (!h || !key) return;
  BFAutoreleasePool pool;
  // The day is stored as 02:00:00, not midnight, so it doesn't compare equal to the same day from
  // qor_time_create_from_date.
  if (BFCalendarDate* date = BFCalendarDate::WithFields(year, month, day, 2, 0, 0)) dict(h)->setObjectForKey(date, key);
}

void qor_mutable_dict_remove_value_for_str_key(qor_dict_t h, const char* key) {
  if (h && key) dict(h)->removeObjectForKey(key);
}

void qor_dict_free(qor_dict_t h) {
  if (h) dict(h)->release();
}

const char* qor_dict_description(qor_dict_t h) { return h ? textOf(dict(h)) : nullptr; }

// ---- calendar times ----

qor_time_t qor_time_now(void) {
  BFAutoreleasePool pool;
  return owned<qor_time_t>(BFCalendarDate::Now());
}

qor_time_t qor_time_create(int year, int month, int day, int hour, int minute, int second) {
  // Checking stops at the first bad field, so one message is logged per call. The day is tested
  // only against 31; a date such as 31 April passes here and is left to WithFields.
  if (!inRange("year", year, 1, 2147483647, "greater than zero") ||
      !inRange("month", month, 1, 12, "between 1 and 12") || !inRange("day", day, 1, 31, "between 1 and 31") ||
      !inRange("hour", hour, 0, 23, "between 0 and 23") || !inRange("minute", minute, 0, 59, "between 0 and 59") ||
      !inRange("second", second, 0, 59, "between 0 and 59"))
    return nullptr;
  try {
    BFAutoreleasePool pool;
    return owned<qor_time_t>(BFCalendarDate::WithFields(year, month, day, hour, minute, second));
  } catch (const BFException& e) {
    reportException(e);
    return nullptr;
  }
}

qor_time_t qor_time_create_from_date(int date) {
  return qor_time_create(dt_year(date), dt_month(date), dt_day(date), 0, 0, 0);
}

qor_time_t qor_time_create_from_string(const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  size_t space = s.find_last_of(' ');
  // The zone is what follows the last space. Text without a space or with an unknown zone is
  // turned down before parsing, with no message.
  if (space == std::string::npos || !knownZone(s.substr(space + 1))) return nullptr;
  try {
    BFAutoreleasePool pool;
    return owned<qor_time_t>(BFCalendarDate::WithText(s, kCanonical));
  } catch (const BFException& e) {
    reportException(e);
    return nullptr;
  }
}

qor_time_t qor_time_create_from_reference(qor_time_t h, int years, int months, int days, int hours, int minutes,
                                          int seconds) {
  if (!h) return nullptr;
  BFAutoreleasePool pool;
  return owned<qor_time_t>(moment(h)->dateByAdding(years, months, days, hours, minutes, seconds));
}

qor_time_t qor_time_copy(qor_time_t h) { return owned<qor_time_t>(moment(h)); }
void qor_time_free(qor_time_t h) {
  if (h) moment(h)->release();
}
// For a null handle, 0 can't be mistaken for a real month or day, but for hours, minutes and
// seconds it is also a valid value.
int qor_time_year(qor_time_t h) { return h ? moment(h)->year() : 0; }
int qor_time_month(qor_time_t h) { return h ? moment(h)->month() : 0; }
int qor_time_day(qor_time_t h) { return h ? moment(h)->day() : 0; }
int qor_time_day_of_week(qor_time_t h) { return h ? moment(h)->dayOfWeek() : 0; }
int qor_time_hour(qor_time_t h) { return h ? moment(h)->hour() : 0; }
int qor_time_minutes(qor_time_t h) { return h ? moment(h)->minute() : 0; }
int qor_time_seconds(qor_time_t h) { return h ? moment(h)->second() : 0; }

int qor_time_date(qor_time_t h) { return h ? dt_create(moment(h)->year(), moment(h)->month(), moment(h)->day()) : 0; }

int qor_time_compare(qor_time_t a, qor_time_t b) {
  // Two null handles count as equal, and a null sorts before any time; the reverse comparison puts
  // it last.
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return moment(a)->compare(moment(b));
}

int qor_time_reverse_compare(qor_time_t a, qor_time_t b) { return -qor_time_compare(a, b); }

const char* qor_time_string(qor_time_t h) { return qor_time_string_format(h, kCanonical); }

const char* qor_time_string_format(qor_time_t h, const char* pattern) {
  if (!h) return nullptr;
  // No pool is opened here, because draining it could take away the string whose characters are
  // returned.
  return BFString::WithText(moment(h)->format(pattern ? pattern : kCanonical))->lossyCString();
}

void qor_time_diff(qor_time_t h, qor_time_t since, int* years, int* months, int* days, int* hours, int* minutes,
                   int* seconds) {
  // Starts as zeros, so a null handle on either side reports no difference. All six parts are
  // always computed, and null outputs are skipped.
  int parts[6] = {};
  if (h && since)
    moment(h)->difference(moment(since), &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]);
  int* out[6] = {years, months, days, hours, minutes, seconds};
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = parts[i];
}

// Borrowed without a new reference, unlike qor_data_object, so it is good only while the handle is
// held.
void* qor_time_object(qor_time_t h) { return moment(h); }

qor_time_t qor_time_create_from_object(void* object) {
  return owned<qor_time_t>(dynamic_cast<BFCalendarDate*>(static_cast<BFObject*>(object)));
}

// ---- arrays ----

void* qor_array_object_at_index(qor_array_t h, unsigned int index) {
  if (!h || index >= array(h)->count()) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "Invalid Parameter", kModule,
             "Invalid parameter to qor_array_object_at_index().  NULL list or invalid index!");
    return nullptr;
  }
  return array(h)->objectAtIndex(index);
}

const char* qor_array_str_at_index(qor_array_t h, unsigned int index) {
  return textOf(static_cast<BFObject*>(qor_array_object_at_index(h, index)));
}

int qor_array_int_at_index(qor_array_t h, unsigned int index) {
  const char* text = qor_array_str_at_index(h, index);
  // Reads the leading digits of the element's text, so "12 mm" gives 12; text without a number
  // gives 0, as a bad index does.
  return text ? std::atoi(text) : 0;
}

void qor_array_free(qor_array_t h) {
  // Unlike the other free functions, a null handle here leaves a warning in the trace.
  if (!h) {
    tr_warning(__FILE__, __LINE__, tr_HIGH, "Invalid parameter (NULL) to qor_array_free().");
    return;
  }
  array(h)->release();
}
