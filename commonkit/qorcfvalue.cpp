// Typed values of the configuration store, explicit tables that a caller
// reads, changes and saves as a whole, the searches by value and the token
// tests.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QORConfigurationVariable.h"
#include "QorCfInternal.h"
#include "foundation/BFArray.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFNumber.h"
#include "foundation/BFString.h"
#include "qorcf.h"
#include "qorstr.h"

namespace {

using namespace basalt::cf;

constexpr int kLog = tr_INFORM_LOG;
constexpr int kProgrammer = tr_INFORM_PROGRAMMER;

// The written text of a typed value is at most this many characters.
constexpr int kMaxValueText = 79;

// The type code is the index into the names, so their order must follow the cf_ constants from
// cf_BYTE to cf_NSRECT. The range test keeps a bad code from reading past the table, which lets
// error reports pass one in.
const char* TypeName(int type) {
  static const char* const kNames[] = {"byte", "short", "integer", "long", "floating-point", "boolean", "NSRect"};
  return type >= cf_BYTE && type <= cf_NSRECT ? kNames[type] : "unknown";
}

// Tested before a type code is used as an index, as with the size table in
// cf_get_simple_from_table().
bool ValidType(int type) { return type >= cf_BYTE && type <= cf_NSRECT; }

// The values of a lookup, freed when it goes out of scope.
struct Values {
  // LookupInTable() fills the slots and sets count. The destructor frees exactly that many, so
  // count must match the strings really handed over.
  char* items[cf_MAX_VALUES] = {};
  int count = 0;
  ~Values() {
    for (int i = 0; i < count; ++i) std::free(items[i]);
  }
};

// Three results: 1 for a yes word, 0 for a no word, -1 for anything else. "on" gives -1, which
// Convert() turns into a failed conversion rather than a false value.
int Truthy(const char* text) {
  for (const char* w : {"yes", "1", "true"})
    if (qorstr_icmp(text, w) == 0) return 1;
  for (const char* w : {"no", "0", "false"})
    if (qorstr_icmp(text, w) == 0) return 0;
  return -1;
}

// Callers give every default as a float, whatever the type. A rectangle gets the number in all
// four fields, and the other types are copied bytewise at their own width because `out` is
// untyped.
void StoreDefault(void* out, int type, float value) {
  if (type == cf_FLOAT) {
    std::memcpy(out, &value, sizeof value);
    return;
  }
  if (type == cf_NSRECT) {
    const cf_rect_t rect{value, value, value, value};
    std::memcpy(out, &rect, sizeof rect);
    return;
  }
  // The fraction is dropped towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
  const double whole = std::trunc(static_cast<double>(value));
  // Casting NaN, an infinity or a number beyond 64 bits to an integer is undefined, so those
  // become 0. The bound 9.2e18 lies just under 2^63, about 9.223e18.
  const int64_t n = std::isfinite(whole) && std::fabs(whole) < 9.2e18 ? static_cast<int64_t>(whole) : 0;
  if (type == cf_BYTE || type == cf_BOOL) {
    const auto b = static_cast<uint8_t>(n);
    std::memcpy(out, &b, 1);
  } else if (type == cf_SHORT) {
    const auto s = static_cast<int16_t>(n);
    std::memcpy(out, &s, 2);
  } else {
    const auto i = static_cast<int32_t>(n);
    std::memcpy(out, &i, 4);
  }
}

// Converts the text to the type into `out`; false when it does not fit.
bool Convert(const char* text, int type, void* out) {
  switch (type) {
    case cf_BYTE:
    case cf_SHORT:
    case cf_INT:
    case cf_LONG: {
      // The test admits an optional minus and digits only, so strtoll reads the whole text and no
      // trailing characters are ignored. Base 10 makes "010" ten, not eight.
      if (!tk_is_int(text)) return false;
      const long long v = std::strtoll(text, nullptr, 10);
      if (type == cf_BYTE) {
        // A byte is unsigned: "255" converts, "256" and "-1" are refused instead of wrapping.
        if (v < 0 || v > 255) return false;
        const auto b = static_cast<uint8_t>(v);
        std::memcpy(out, &b, 1);
      } else if (type == cf_SHORT) {
        // The accepted range is symmetric, so "-32767" converts and "-32768" does not.
        if (v < -32767 || v > 32767) return false;
        const auto s = static_cast<int16_t>(v);
        std::memcpy(out, &s, 2);
      } else {
        const auto i = static_cast<int32_t>(v);
        std::memcpy(out, &i, 4);
      }
      return true;
    }
    case cf_FLOAT: {
      // tk_is_float() knows no exponents, so "1e5" is refused although strtod could read it.
      if (!tk_is_float(text)) return false;
      const auto f = static_cast<float>(std::strtod(text, nullptr));
      std::memcpy(out, &f, sizeof f);
      return true;
    }
    case cf_BOOL: {
      const int truth = Truthy(text);
      if (truth < 0) return false;
      const auto b = static_cast<uint8_t>(truth);
      std::memcpy(out, &b, 1);
      return true;
    }
    case cf_NSRECT: {
      // The four letters are compared exactly, so a lower-case "xywh" is refused.
      if (std::strncmp(text, "XYWH", 4) != 0) return false;
      cf_rect_t rect{0, 0, 0, 0};  // fields the text does not supply stay 0
      // Reading stops at the first field that is not a number: "XYWH 1 2" gives x 1 and y 2 with
      // width and height 0, and still counts as converted.
      std::sscanf(text, "XYWH %f %f %f %f", &rect.x, &rect.y, &rect.width, &rect.height);
      std::memcpy(out, &rect, sizeof rect);
      return true;
    }
    default: return false;
  }
}

// The written text of a typed value; false when it would pass the limit.
bool ValueText(const void* value, int type, std::string& text) {
  // Large enough for the longest case: four floats near the type's limit take about 47 characters
  // each, under 200 in all. Nothing is cut here, so the length test at the end sees the true
  // length.
  char buffer[512];
  switch (type) {
    case cf_BYTE: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<const uint8_t*>(value)); break;
    case cf_SHORT: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<const int16_t*>(value)); break;
    case cf_INT: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<const int32_t*>(value)); break;
    case cf_LONG:
      // A cf_LONG occupies 32 bits in the caller's memory, like cf_INT. The cast to long just
      // suits the format.
      std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(*static_cast<const int32_t*>(value)));
      break;
    case cf_FLOAT:
      std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(*static_cast<const float*>(value)));
      break;
    // Any nonzero byte is written as "yes", and Truthy() reads both words back.
    case cf_BOOL: std::snprintf(buffer, sizeof buffer, "%s", *static_cast<const uint8_t*>(value) ? "yes" : "no"); break;
    case cf_NSRECT: {
      const auto* r = static_cast<const cf_rect_t*>(value);
      // Each number carries six decimals. The rectangle 0, 0, 640, 480 becomes "XYWH 0.000000
      // 0.000000 640.000000 480.000000", 44 characters. Letters and spaces take 8 of the 79, which
      // leaves 71 for the four numbers together.
      std::snprintf(buffer, sizeof buffer, "XYWH %f %f %f %f", static_cast<double>(r->x), static_cast<double>(r->y),
                    static_cast<double>(r->width), static_cast<double>(r->height));
      break;
    }
    default: return false;
  }
  // The text is handed out even when it is too long, because TypedText() quotes it in its error
  // report.
  text = buffer;
  return text.size() <= static_cast<size_t>(kMaxValueText);
}

// Resolves a typed value's text, or the code to return.
int TypedText(const void* value, int type, std::string& text) {
  // The type is judged first, so a bad type with a null value reports cf_ERR_BAD_TYPE.
  if (!ValidType(type)) {
    CF_ERROR(kLog, "BAD_TYPE", "Invalid type: %d", type);
    return cf_ERR_BAD_TYPE;
  }
  // ValueText() reads through the pointer without a test of its own, so null has to be stopped
  // here.
  if (!value) return cf_ERR_TYPE_MISMATCH;
  if (!ValueText(value, type, text)) {
    CF_ERROR(kLog, "BUFFER OVERFLOW", "The %s value text '%s' is longer than %d characters", TypeName(type),
             text.c_str(), kMaxValueText);
    return cf_ERR_BUFFER_OVERFLOW;
  }
  return 0;
}

// Both sides are folded to upper case. An empty needle would match every text, so the caller
// refuses an empty search text beforehand.
bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle) {
  return Upper(haystack).find(Upper(needle)) != std::string::npos;
}

// Shared first half of cf_get_simple() and cf_get_string(): the store must be initialised before
// the group's table is asked for. Both callers read the table and leave it unreleased.
int CachedTable(const char* function, const char* group, BFDictionary** table) {
  if (!CheckInit(function)) return cf_ERR_NOT_INIT;
  if (int code = get_cf_table_for_group(group, table)) {
    tr_error(__FILE__, __LINE__, kLog, "CF", "Basalt", "ERROR generating CF Table for %s", group ? group : "(null)");
    return code;
  }
  return 0;
}

// Merges the table into the domain's existing file. Entries the table knows are rewritten where
// they stand, the rest of the text is kept, and table entries the file lacked are appended. The
// new text is built in memory and replaces the file in one go at the end.
int SaveDomain(BFDictionary* table, int domain, const char* group) {
  if (int code = CheckDomainAndGroup(domain, group)) return code;
  const std::string path = GroupFilePath(domain, group);
  if (path.empty()) return cf_ERR_FILE_CREATE;
  CF_TRACE(tr_HIGH, "Writing domain '%s' for group '%s' to file '%s' ...", DomainName(domain), group, path.c_str());
  // Makes the file when it is missing, so the read below succeeds. An empty file yields no lines,
  // and all entries then come from the append loop.
  if (int code = force_file(path)) return code;
  std::string text;
  if (!ReadWhole(path, text)) return cf_ERR_FILE_NACCESS;

  // The file's lines without their line ends (line feed, carriage return or both).
  std::vector<std::string> lines;
  // Each round takes one line and one line end, so "a\r\n\r\nb" gives "a", "" and "b": a pair
  // counts once and blank lines survive. The output puts a plain line feed after each line,
  // whatever the file used.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }

  int result = 0;
  std::string out;
  // Keys already rewritten in place, which the append loop must not write a second time. A name
  // that stands twice in the file is rewritten at both places.
  std::set<std::string> written;
  auto writeEntry = [&](const std::string& name, QORConfigurationVariable* entry) {
    std::vector<std::string> values;
    // The texts are copied first and the pointers taken in a second loop, since a growing vector
    // could move its strings and leave earlier pointers dangling.
    for (BFObject* v : entry->values()->objects()) values.push_back(static_cast<BFString*>(v)->text());
    std::vector<const char*> pointers;
    for (const std::string& v : values) pointers.push_back(v.c_str());
    std::string line;
    // An entry without a permission object is written at user level.
    const int level = entry->permission() ? static_cast<int>(entry->permission()->intValue()) : cf_USER_PRIV;
    // A formatting failure is remembered but does not stop the save. The remaining entries are
    // still written, and the last failure's code is what SaveDomain() returns.
    const int code = mk_entry(line, name.c_str(), level, static_cast<int>(pointers.size()), pointers.data());
    if (code) result = code;
    else out += line;
    return code == 0;
  };
  for (size_t i = 0; i < lines.size();) {
    // An entry: the line and, while the text so far ends in a backslash, the next one.
    std::string entryText = lines[i] + "\n";
    size_t end = i + 1;
    auto continues = [&] {
      // Trailing white space, including the added line feed, is skipped before looking for the
      // backslash. A blank line after a continued one therefore leaves the backslash last, and the
      // entry runs on to the next line with text.
      size_t last = entryText.find_last_not_of(" \t\r\n\v\f");
      return last != std::string::npos && entryText[last] == '\\';
    };
    while (end < lines.size() && continues()) entryText += lines[end++] + "\n";
    i = end;
    // tk_get() moves a cursor through writable text, so it gets a copy and entryText stays intact
    // for output. The name alone is needed, hence the short piece.
    std::string head = entryText.substr(0, 79);
    char* cursor = head.data();
    const char* token = tk_get(&cursor);
    const std::string key = token ? Key(domain, token) : std::string();
    auto* entry = token ? static_cast<QORConfigurationVariable*>(table->objectForKey(key)) : nullptr;
    // The old text also stays when writeEntry() fails, so an entry that cannot be formatted is not
    // lost from the file. Such a key is not marked as written, and the loop below tries it again.
    if (!entry || !entry->values() || entry->values()->count() == 0 || !writeEntry(token, entry)) {
      out += entryText;  // kept as it was
      continue;
    }
    written.insert(key);
  }
  const std::string prefix = std::string(DomainName(domain)) + ".";
  for (const auto& [key, object] : table->entries()) {
    // One table holds several domains, told apart by the key's prefix. Entries of other domains
    // are skipped here, as each domain has its own file.
    if (key.compare(0, prefix.size(), prefix) != 0 || written.count(key)) continue;
    auto* entry = static_cast<QORConfigurationVariable*>(object);
    if (entry->values()) writeEntry(key.substr(prefix.size()), entry);
  }
  // find_entry() leaves the domain's stream and entry offsets open between calls. They describe
  // the old file, so they are dropped before it is replaced.
  CloseSlot(domain);
  if (int code = ReplaceWholeFile(path, out)) return code;
  CF_TRACE(tr_LOW, "Wrote domain '%s' for group '%s'", DomainName(domain), group);
  // Can be nonzero although the file was replaced: it then tells that at least one entry could not
  // be formatted.
  return result;
}

}  // namespace

extern "C" {

// Fetches the group's table and leaves lookup, conversion and default to
// cf_get_simple_from_table(). When the table cannot be had, the function returns early and `value`
// is not touched, not even with the default.
int cf_get_simple(int domain, const char* group, const char* parameter, int* privilege, void* value, int type,
                  float defaultValue) {
  CF_TRACE(tr_MID, "cf_get_simple (%s, \"%s\", \"%s\", %x, %x, %d, %f) called", DomainName(domain),
           group ? group : "(null)", parameter ? parameter : "(null)", Hex(privilege), Hex(value), type,
           static_cast<double>(defaultValue));
  BFDictionary* table = nullptr;
  if (int code = CachedTable("cf_get_simple()", group, &table)) return code;
  return cf_get_simple_from_table(table, domain, parameter, privilege, value, type, defaultValue);
}

// As in cf_get_simple(), a failure to get the table returns before `buffer` is written.
int cf_get_string(int domain, const char* group, const char* parameter, int* privilege, char* buffer, int size,
                  const char* defaultText) {
  CF_TRACE(tr_MID, "cf_get_string (%s, \"%s\", \"%s\", %x, %x, %d, \"%s\") called", DomainName(domain),
           group ? group : "(null)", parameter ? parameter : "(null)", Hex(privilege), Hex(buffer), size,
           defaultText ? defaultText : "(null)");
  BFDictionary* table = nullptr;
  if (int code = CachedTable("cf_get_string()", group, &table)) return code;
  return cf_get_string_from_table(table, domain, parameter, privilege, buffer, size, defaultText);
}

int cf_set_simple(int domain, const char* group, const char* parameter, int privilege, const void* value, int type) {
  std::string text;
  // Conversion comes before cf_set(), so a bad type, a null value or an overlong text leaves the
  // file alone.
  if (int code = TypedText(value, type, text)) return code;
  const char* values[1] = {text.c_str()};
  return cf_set(domain, group, parameter, privilege, 1, values);
}

// A null text is stored as an empty value: mk_entry() takes null as "" and writes it in quotes.
int cf_set_string(int domain, const char* group, const char* parameter, int privilege, const char* text) {
  const char* values[1] = {text};
  return cf_set(domain, group, parameter, privilege, 1, values);
}

int cf_read_entire_file(int domain, const char* group, cf_table_t* table) {
  CF_TRACE(tr_LOW, "cf_read_entire_file( %s, '%s', %X ) called.", DomainName(domain), group ? group : "(null)",
           Hex(table));
  if (!table) return -1;
  *table = nullptr;
  // Mapped first because the loop below needs a real domain to count down from.
  if (domain == cf_ALL) domain = cf_USER;
  if (int code = CheckDomain(domain)) return code;
  bool any = false;
  // The read stands left of the || so that it runs for every domain. With the operands swapped,
  // the first success would skip the rest. One readable domain is enough for the whole call to
  // succeed.
  for (int d = domain; d >= cf_SYS; --d) any = cf_read_domain_with_table(table, d, group) == 0 || any;
  if (any) return 0;
  // A failed read may still have created the table, so it is released and the caller's pointer set
  // back to null.
  cf_free_table(table);
  return -1;
}

// The strings put into `values` belong to the caller, who frees them as the Values struct does.
// That struct also shows the room expected: cf_MAX_VALUES pointers.
int cf_get_from_table(cf_table_t table, int domain, const char* parameter, int* privilege, int* count, char** values) {
  CF_TRACE(tr_LOW, "cf_get_from_table( %X, %s, '%s', ... ) called", Hex(table), DomainName(domain),
           parameter ? parameter : "(null)");
  return LookupInTable(table, domain, parameter, privilege, count, values);
}

int cf_get_simple_from_table(cf_table_t table, int domain, const char* parameter, int* privilege, void* value, int type,
                             float defaultValue) {
  if (!ValidType(type)) {
    CF_ERROR(kLog, "BAD_TYPE", "Invalid type: '%d'", type);
    return cf_ERR_BAD_TYPE;
  }
  Values found;
  const int code = LookupInTable(table, domain, parameter, privilege, &found.count, found.items);
  if (code != 0) {
    CF_TRACE(tr_LOW, "Using default value for parameter '%s'", parameter ? parameter : "(null)");
    // The default is stored but the lookup's code is still returned, so a caller can tell a
    // default from a configured value.
    if (value) StoreDefault(value, type, defaultValue);
    return code;
  }
  // Conversion goes into a local buffer as large as the largest type. On a mismatch the caller's
  // value thus stays as it was, and the default is not used either.
  unsigned char converted[sizeof(cf_rect_t)];
  if (!Convert(found.items[0], type, converted)) {
    CF_ERROR(kProgrammer, "TYPE_MISMATCH", "'%s' is not '%s'", found.items[0], TypeName(type));
    return cf_ERR_TYPE_MISMATCH;
  }
  // Indexed by type like the names in TypeName(). The sizes must equal what Convert() writes for
  // each type, four bytes for both cf_INT and cf_LONG.
  static const size_t kSizes[] = {1, 2, 4, 4, 4, 1, sizeof(cf_rect_t)};
  if (value) std::memcpy(value, converted, kSizes[type]);
  return 0;
}

int cf_get_string_from_table(cf_table_t table, int domain, const char* parameter, int* privilege, char* buffer,
                             int size, const char* defaultText) {
  Values found;
  const int code = LookupInTable(table, domain, parameter, privilege, &found.count, found.items);
  // Without a buffer the call still serves to learn the result code and the privilege.
  if (!buffer) return code;
  if (code != 0) {
    if (defaultText) {
      CF_TRACE(tr_LOW, "Using default value '%s' for parameter '%s'", defaultText, parameter ? parameter : "");
      qorstr_cpy(buffer, defaultText, size);
    } else {
      CF_TRACE(tr_LOW, "No default value for parameter '%s', returning empty string", parameter ? parameter : "");
      buffer[0] = '\0';
    }
    return code;
  }
  // Several values are joined by line feeds with none at the end: "a" and "b" give "a\nb".
  std::string joined;
  for (int i = 0; i < found.count; ++i) {
    if (i) joined += '\n';
    joined += found.items[i];
  }
  qorstr_cpy(buffer, joined.c_str(), size);
  return 0;
}

int cf_set_from_table(cf_table_t* table, int domain, const char* parameter, int privilege, int count,
                      const char* const* values) {
  CF_TRACE(tr_LOW, "cf_set_from_table( %X, %s, '%s', %s, %d, ... ) called.", Hex(table), DomainName(domain),
           parameter ? parameter : "(null)", PrivilegeName(privilege), count);
  if (int code = CheckDomain(domain)) return code;
  if (int code = CheckEntry(domain, privilege, count)) return code;
  if (!table || !parameter) return -1;
  // A null table is created on first use. The retain is the caller's reference, which
  // cf_free_table() gives back.
  if (!*table) *table = static_cast<BFDictionary*>(BFDictionary::Dictionary()->retain());
  BFAutoreleasePool pool;
  BFArray* copies = BFArray::Array();
  // A null list or a null item becomes an empty string, so the entry holds exactly `count` values.
  for (int i = 0; i < count; ++i) copies->addObject(BFString::WithCString(values && values[i] ? values[i] : ""));
  (*table)->setObjectForKey(QORConfigurationVariable::variableWithName(BFString::WithCString(parameter),
                                                                       BFNumber::WithInt(privilege), copies),
                            Key(domain, parameter));
  return 0;
}

int cf_set_simple_from_table(cf_table_t* table, int domain, const char* parameter, int privilege, const void* value,
                             int type) {
  std::string text;
  // Done before the table is touched, so a value that cannot be written does not create a table
  // either.
  if (int code = TypedText(value, type, text)) return code;
  const char* values[1] = {text.c_str()};
  return cf_set_from_table(table, domain, parameter, privilege, 1, values);
}

int cf_set_string_from_table(cf_table_t* table, int domain, const char* parameter, int privilege, const char* text) {
  const char* values[1] = {text};
  return cf_set_from_table(table, domain, parameter, privilege, 1, values);
}

int cf_save_entire_table(cf_table_t table, int domain, const char* group) {
  CF_TRACE(tr_LOW, "cf_save_entire_table( %X, %s, '%s' ) called", Hex(table), DomainName(domain),
           group ? group : "(null)");
  if (domain == cf_ALL) domain = cf_USER;
  if (int code = CheckDomain(domain)) return code;
  int result = 0;
  // A failing domain does not keep the others from being saved. The last failure is returned, so a
  // user-domain error is still reported when the system domain succeeds after it.
  for (int d = domain; d >= cf_SYS; --d)
    if (int code = cf_save_domain_with_table(table, d, group)) result = code;
  return result;
}

int cf_save_domain_with_table(cf_table_t table, int domain, const char* group) {
  if (!table) return -1;
  return SaveDomain(table, domain, group);
}

// Works in two steps: find a key of any domain that holds the text, then look the parameter up
// across all domains. It is reported only if the effective values hold the text too. If one domain
// says "lp1" but a higher one overrides it with "lp2", a search for "lp1" finds nothing.
int cf_find_string_value_in_table(cf_table_t table, const char* text, unsigned char* found, char* name, int size) {
  if (!table || !text || !*text || !found || !name || size <= 0) {
    tr_error(__FILE__, __LINE__, kProgrammer, "Invalid Parameter", "cf_find_string_value_in_table()",
             "Invalid Parameter to cf_find_string_value_in_table()");
    return -1;
  }
  *found = 0;
  name[0] = '\0';
  BFAutoreleasePool pool;
  BFString* wanted = BFString::WithCString(text);
  const std::string* hit = nullptr;
  for (const auto& [key, object] : table->entries()) {
    BFArray* values = static_cast<QORConfigurationVariable*>(object)->values();
    for (size_t i = 0; !hit && values && i < values->count(); ++i)
      if (static_cast<BFString*>(values->objectAtIndex(i))->caseInsensitiveCompare(wanted) == 0) hit = &key;
    if (hit) break;
  }
  if (!hit) return 0;
  CF_TRACE(tr_LOW,
           "Found string value %s in the config table for key %s. Get the values from highest domain level for this "
           "key.",
           text, hit->c_str());
  // The key begins with its domain, and the lookup across domains wants the bare parameter name.
  BFArray* parts = BFString::WithText(*hit)->componentsSeparatedByString(".");
  BFString* last = parts ? static_cast<BFString*>(parts->lastObject()) : nullptr;
  if (!last) {
    CF_ERROR(kLog, "", "Failed to obtain the last part of the key %s.", hit->c_str());
    return -1;
  }
  Values effective;
  const int code = LookupInTable(table, cf_ALL, last->text().c_str(), nullptr, &effective.count, effective.items);
  // No values is an ordinary "not found", with `found` still 0 and `name` empty, not an error.
  if (code == cf_ERR_NO_VALUES) return 0;
  if (code != 0) {
    CF_ERROR(kLog, "",
             "Failed to retrieve the values from the highest domain level for this key %s from the config table.",
             hit->c_str());
    return code;
  }
  // A lone "NONE" stands for no value and never matches, even when the search text is "none". In a
  // list of several values it is compared like the others.
  if (effective.count > 1 || (effective.count == 1 && qorstr_icmp(effective.items[0], "NONE") != 0)) {
    for (int i = 0; i < effective.count; ++i) {
      if (qorstr_icmp(effective.items[i], text) != 0) continue;
      *found = 1;
      qorstr_cpy(name, last->text().c_str(), size);
      break;
    }
  }
  return 0;
}

int cf_get_string_list_for_string_value_from_table(cf_table_t table, const char* text, char*** list, int* count) {
  if (!table || !text || !*text || !list) {
    tr_error(__FILE__, __LINE__, kProgrammer, "NULL Parameter", "cf_get_string_list_for_string_value_from_table()",
             "NULL Parameter to cf_get_string_list_for_string_value_from_table()");
    return -1;
  }
  std::vector<const std::string*> keys;
  for (const auto& [key, object] : table->entries()) {
    BFArray* values = static_cast<QORConfigurationVariable*>(object)->values();
    const size_t n = values ? values->count() : 0;
    // A single value without a colon is listed whatever the search text is; one with a colon must
    // contain it. Searching for "lp" lists keys valued "raw" and "host:lp1" but not "host:x".
    if (n == 1) {
      const std::string& v = static_cast<BFString*>(values->objectAtIndex(0))->text();
      if (qorstr_icmp(v.c_str(), "none") == 0) continue;
      if (v.find(':') == std::string::npos || ContainsIgnoringCase(v, text)) keys.push_back(&key);
      continue;
    }
    // Each matching value adds the key, so a key with two matching values appears twice in the
    // list.
    for (size_t i = 0; i < n; ++i)
      if (ContainsIgnoringCase(static_cast<BFString*>(values->objectAtIndex(i))->text(), text)) keys.push_back(&key);
  }
  *list = nullptr;
  if (count) *count = 0;
  // No match is a success with a null list and a count of 0.
  if (keys.empty()) return 0;
  auto** out = static_cast<char**>(std::calloc(keys.size(), sizeof(char*)));
  if (!out) return -1;
  // These are full keys with their domain prefix, unlike the bare name from
  // cf_find_string_value_in_table(). The array and the copied strings pass to the caller.
  for (size_t i = 0; i < keys.size(); ++i) out[i] = qorstr_dup(keys[i]->c_str());
  *list = out;
  if (count) *count = static_cast<int>(keys.size());
  return 0;
}

// Gives back one reference and clears the caller's pointer, so a second call with the same
// variable does nothing.
void cf_free_table(cf_table_t* table) {
  if (!table || !*table) return;
  (*table)->release();
  *table = nullptr;
}

// "-" alone, "+5" and " 5" are refused. Length is not limited, so the range is left to the caller.
unsigned char tk_is_int(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text + (*text == '-' ? 1 : 0);
  if (!*p) return 0;
  // The cast matters because isdigit() is undefined for negative char values.
  for (; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  return 1;
}

// Accepts "5", "-.5" and "5."; refuses "." for want of a digit and "1.2.3" at its second point.
unsigned char tk_is_float(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text + (*text == '-' ? 1 : 0);
  int digits = 0, points = 0;
  for (; *p; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) ++digits;
    else if (*p == '.' && ++points == 1) continue;
    else return 0;
  }
  return digits > 0 ? 1 : 0;
}

int tk_find_key(const char* text, const char* const* table, int count) {
  if (!text || !*text || !table) return -1;
  // A null or empty word ends the table early, so a caller may pass a terminated table with a
  // larger count.
  for (int i = 0; i < count && table[i] && *table[i]; ++i)
    if (qorstr_icmp(text, table[i]) == 0) return i;
  return -1;
}

// Here the text has to contain a table word, not equal it. The first such word wins, not the
// longest: "readwrite" against "read", "readwrite" gives 0, so longer words belong before their
// parts.
int tk_find_key_loose(const char* text, const char* const* table, int count) {
  if (!text || !*text || !table) return -1;
  const std::string upper = Upper(text);
  for (int i = 0; i < count && table[i] && *table[i]; ++i)
    if (upper.find(Upper(table[i])) != std::string::npos) return i;
  return -1;
}

}  // extern "C"
