// The configuration store: its module state, the group files, the table
// reader and the lookups.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QORConfigurationVariable.h"
#include "QORPostLoader.h"
#include "QorCfInternal.h"
#include "QorFileInternal.h"
#include "foundation/BFArray.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFNumber.h"
#include "foundation/BFString.h"
#include "qorcf.h"
#include "qorfile.h"
#include "qorpath.h"
#include "qorstr.h"

namespace basalt::cf {
namespace {

// Answers parameter lookups from dictionaries built out of a group's text files. A lookup checks
// that the module is initialised, gets the group's table from the cache or reads the user, site
// and system files into a new one, then searches it under keys made of domain and name. The static
// State behind Module() holds the directories, user, cached tables and open slots, so cf_init_ex
// has to run before the cached lookups and cf_term ends their use. ReadDomain and LookupInDomain
// also serve tables the caller owns, which bypass the cache.
constexpr int kLog = tr_INFORM_LOG;
constexpr int kProgrammer = tr_INFORM_PROGRAMMER;

// Indexed by domain, so the order must follow cf_SYS, cf_SITE, cf_USER (0, 1, 2).
const char* const kKinds[3] = {"base", "site", "user"};

// The cast matters for 8-bit text: std::isspace is undefined for negative values other than EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads one domain's file into the table.
int ReadDomain(BFDictionary** table, int domain, const char* group) {
  if (int code = CheckDomainAndGroup(domain, group)) return code;
  const std::string path = GroupFilePath(domain, group);
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (!f) {
    tr_warning(__FILE__, __LINE__, tr_HIGH, "Failed to find file '%s' when reading domain '%s' for group '%s'",
               path.c_str(), DomainName(domain), group);
    return cf_ERR_FILE_NACCESS;
  }
  CF_TRACE(tr_HIGH, "Reading domain '%s' for group '%s' from '%s'", DomainName(domain), group, path.c_str());
  // Created only once a file is open, so a missing file leaves the caller's pointer as it was. The
  // retain, made before the pool below opens, gives the caller a reference that outlives it.
  if (!*table) *table = static_cast<BFDictionary*>(BFDictionary::Dictionary()->retain());
  BFAutoreleasePool pool;
  std::string line;
  while (ReadLine(f, line)) {
    bool more = Continues(line, &line);
    std::vector<std::string> tokens = Tokens(line);
    // Checked before any continuation is joined, so a comment that ends in a backslash does not
    // swallow the next line.
    if (tokens.empty() || tokens[0][0] == '#') continue;
    // The entry goes on over its continuation lines; blank lines between are skipped.
    while (more) {
      if (!ReadLine(f, line)) break;  // the file ends inside the entry: keep what was read
      if (!qorstr_has_non_white_space(line.c_str())) continue;
      more = Continues(line, &line);
      for (std::string& t : Tokens(line)) tokens.push_back(std::move(t));
    }
    const char* word = tokens.size() > 1 ? tokens[1].c_str() : nullptr;
    const int level = PrivilegeFromWord(word);
    // By now the continuation lines have been consumed, so a bad privilege skips the whole entry
    // and reading resumes at the next one.
    if (level < 0) {
      CF_ERROR(kLog, "BAD_PRIV", "Invalid privilege value (%s) in entry for '%s'", word ? word : "non-existent",
               tokens[0].c_str());
      continue;
    }
    BFArray* values = BFArray::Array();
    for (size_t i = 2; i < tokens.size(); ++i) {
      std::string& v = tokens[i];
      if (i + 1 == tokens.size() && tokens.size() > 3 && v.size() > 1) {
        size_t end = v.size();
        while (end > 0 && IsSpace(v[end - 1])) --end;
        if (end > 0 && v[end - 1] == '"') v.erase(end - 1, 1);
      }
      values->addObject(BFString::WithText(v));
    }
    (*table)->setObjectForKey(
        QORConfigurationVariable::variableWithName(BFString::WithText(tokens[0]), BFNumber::WithInt(level), values),
        Key(domain, tokens[0].c_str()));
  }
  std::fclose(f);
  return 0;
}

// Reads the group's three files into a new table.
int ReadGroup(const char* group, BFDictionary** table) {
  *table = nullptr;
  bool any = false;
  // ReadDomain stands left of the "||" so that it runs for each domain even after one has
  // succeeded. One readable file is enough for a table, and since keys start with the domain name,
  // the files' entries do not overwrite each other.
  for (int domain = cf_USER; domain >= cf_SYS; --domain) any = ReadDomain(table, domain, group) == 0 || any;
  if (!any) {
    tr_error(__FILE__, __LINE__, kLog, "CF Read Table", "Basalt", "Failed to read cf table for %s", group);
    if (*table) (*table)->release();
    *table = nullptr;
    return -1;
  }
  return 0;
}

// One domain of a table: the host's form of the parameter first, then the plain one.
int LookupInDomain(BFDictionary* table, int domain, const char* parameter, int* privilege, int* count, char** values) {
  // Asked for once and kept for the life of the process. On host "h1", parameter "size" in cf_USER
  // is looked up as "USER.H1.SIZE", then as "USER.SIZE".
  static const std::string host = ut_gethostname();
  auto* entry =
      static_cast<QORConfigurationVariable*>(table->objectForKey(Key(domain, (host + "." + parameter).c_str())));
  if (!entry) entry = static_cast<QORConfigurationVariable*>(table->objectForKey(Key(domain, parameter)));
  if (!entry) return cf_ERR_NOT_FOUND;
  if (!entry->permission()) {
    CF_ERROR(kLog, "", "Could not get permission level.");
    return -1;
  }
  if (!entry->values()) {
    CF_ERROR(kLog, "", "Could not get values.");
    return -1;
  }
  const auto& items = entry->values()->objects();
  int n = static_cast<int>(items.size());
  // Callers provide room for cf_MAX_VALUES pointers, so the count is cut before the copying loop
  // could run past them.
  if (n > cf_MAX_VALUES) {
    CF_ERROR(kLog, "NVALUE_OVL", "Too many values for configuration parameter %s", parameter);
    n = cf_MAX_VALUES;
  }
  if (privilege) *privilege = static_cast<int>(entry->permission()->intValue());
  if (count) *count = n;
  for (int i = 0; values && i < n; ++i) values[i] = qorstr_dup(static_cast<BFString*>(items[i])->text().c_str());
  // An entry without values still reports its privilege and a count of 0. As this code differs
  // from cf_ERR_NOT_FOUND, such an entry also ends the search through lower domains.
  return n == 0 ? cf_ERR_NO_VALUES : 0;
}

int Lookup(const char* function, int domain, const char* group, const char* parameter, int* privilege, int* count,
           char** values, bool oneDomain) {
  // Has to come first: the group cache used below exists only between cf_init_ex and cf_term.
  if (!CheckInit(function)) return cf_ERR_NOT_INIT;
  if (oneDomain) {
    if (int code = CheckDomain(domain)) return code;
  }
  BFDictionary* table = nullptr;
  if (int code = get_cf_table_for_group(group, &table)) {
    tr_error(__FILE__, __LINE__, kLog, "CF", "Basalt", "ERROR generating CF Table for %s", group ? group : "(null)");
    return code;
  }
  if (oneDomain) return cf_get_from_domain_with_table(table, domain, parameter, privilege, count, values);
  return LookupInTable(table, domain, parameter, privilege, count, values);
}

}  // namespace

bool ReadLine(FILE* f, std::string& line) {
  // One fgets call takes at most kMaxLine characters; the rest of a longer line comes back from
  // the next call.
  char buffer[kMaxLine + 1];
  if (!std::fgets(buffer, sizeof buffer, f)) return false;
  line.assign(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

// Takes its own copy of the text because tk_get writes terminators into it.
std::vector<std::string> Tokens(std::string text) {
  std::vector<std::string> out;
  char* cursor = text.data();
  while (char* token = tk_get(&cursor)) out.emplace_back(token);
  return out;
}

bool Continues(const std::string& line, std::string* cut) {
  size_t end = line.size();
  while (end > 0 && (IsSpace(line[end - 1]) || line[end - 1] == '\0')) --end;
  // Blanks after the backslash do not count, and the cut drops them along with it. A line that
  // does not continue is passed on unchanged, trailing blanks included.
  const bool continues = end > 0 && line[end - 1] == '\\';
  if (cut) *cut = continues ? line.substr(0, end - 1) : line;
  return continues;
}

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // For an empty file this sets the fail bit of `s` but not of `in`, so the result is still true,
  // with empty text.
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Keeps only the low 32 bits of a 64-bit pointer, to fit the %X of the trace messages; not usable
// as an address.
unsigned Hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

State& Module() {
  static State state;
  return state;
}

// Takes `domain` unchecked as an index, so callers validate it first. An empty slot is fine.
void CloseSlot(int domain) {
  Slot& slot = Module().slots[domain];
  if (slot.stream) std::fclose(slot.stream);
  slot = Slot{};
}

bool CheckInit(const char* function) {
  if (Module().initialised) return true;
  CF_ERROR(kProgrammer, "NOT_INIT", "Attempt to use function %s prior to init", function);
  return false;
}

bool ValidDomain(int domain) { return domain >= cf_SYS && domain <= cf_USER; }

int CheckDomain(int domain) {
  if (ValidDomain(domain)) return 0;
  CF_ERROR(kProgrammer, "BAD_DOMAIN", "Invalid domain: %d.", domain);
  return cf_ERR_BAD_DOMAIN;
}

int CheckDomainAndGroup(int domain, const char* group) {
  if (int code = CheckDomain(domain)) return code;
  if (group) return 0;
  CF_ERROR(kLog, "FILE_NACCESS", "Invalid group: '%s'.", "(null)");
  return cf_ERR_FILE_NACCESS;
}

int CheckEntry(int domain, int& privilege, int count) {
  // Set before the range check, so for cf_SYS whatever level was passed in is replaced, and the
  // caller sees the change through the reference.
  if (domain == cf_SYS) privilege = cf_SYS_PRIV;
  if (privilege < cf_USER_PRIV || privilege > cf_SYS_PRIV) {
    CF_ERROR(kProgrammer, "BAD_PRIV", "Invalid permission level: %d", privilege);
    return cf_ERR_BAD_PRIV;
  }
  if (count < 1 || count > cf_MAX_VALUES) {
    CF_ERROR(kProgrammer, "BAD_NVALUES", "Invalid number of values: %d", count);
    return cf_ERR_BAD_NVALUES;
  }
  return 0;
}

const char* DomainName(int domain) {
  switch (domain) {
    case cf_SYS: return "SYS";
    case cf_SITE: return "SITE";
    case cf_USER: return "USER";
    case cf_ALL: return "ALL";
    default: return "Unrecognized-Domain";
  }
}

const char* PrivilegeName(int level) {
  static const char* const kNames[] = {"cf_USER_PRIV", "cf_ADMIN_PRIV", "cf_INST_PRIV", "cf_SYS_PRIV"};
  return level >= 0 && level <= 3 ? kNames[level] : "Unknown-Priv-Level";
}

// PrivilegeFromWord walks these words by index, so their order defines the levels read from the
// files.
const char* PrivilegeWord(int level) {
  static const char* const kWords[] = {"USER", "ADMIN", "INSTALL", "SYSTEM"};
  return level >= 0 && level <= 3 ? kWords[level] : "Unknown-Priv-Level";
}

int PrivilegeFromWord(const char* word) {
  if (!word) return -1;
  for (int level = 0; level <= 3; ++level)
    if (qorstr_icmp(word, PrivilegeWord(level)) == 0) return level;
  return -1;
}

std::string Upper(std::string text) {
  qorstr_upr(text.data());
  return text;
}

// Storing and looking up both go through here, which makes names case-insensitive: cf_SITE with
// "Size" gives "SITE.SIZE".
std::string Key(int domain, const char* name) {
  std::string key = DomainName(domain);
  key += '.';
  key += name ? name : "";
  return Upper(std::move(key));
}

std::string GroupFilePath(int domain, const char* group) {
  State& s = Module();
  if (!ValidDomain(domain) || !group) return {};
  std::string name = std::string(group) + "." + kKinds[domain];
  // Group "app" for user "u1" in user domain "d1" becomes "app.user.u1.d1"; without a user it is
  // "app.user".
  if (domain == cf_USER && s.userName) {
    name += std::string(".") + s.userName;
    if (s.userDomain) name += std::string(".") + s.userDomain;
  }
  if (name.size() > basalt::kMaxPath) {
    CF_ERROR(kLog, "FILE_NACCESS", "The file name of group '%s' is longer than %zu characters.", group,
             basalt::kMaxPath);
    return {};
  }
  return basalt::JoinWithin(s.dirs[domain], name);
}

int get_cf_table_for_group(const char* group, BFDictionary** table) {
  State& s = Module();
  if (!group) return -1;
  if (auto* cached = static_cast<BFDictionary*>(s.groups->objectForKey(group))) {
    *table = cached;
    return 0;
  }
  BFDictionary* fresh = nullptr;
  if (ReadGroup(group, &fresh) != 0) return -1;
  // The cache keeps its own reference, so ours can go and the caller gets a borrowed pointer. A
  // failed read is not cached, so the next lookup tries the files again.
  s.groups->setObjectForKey(fresh, group);
  fresh->release();
  *table = fresh;
  return 0;
}

int LookupInTable(BFDictionary* table, int domain, const char* parameter, int* privilege, int* count, char** values) {
  // cf_ALL is 4 and would fail CheckDomain, so it is mapped first.
  if (domain == cf_ALL) domain = cf_USER;
  if (int code = CheckDomain(domain)) return code;
  if (!table || !parameter) return cf_ERR_NOT_FOUND;
  // Searches from the given domain down to cf_SYS: cf_SITE tries SITE, then SYS, never USER. Only
  // cf_ERR_NOT_FOUND moves on; other errors end the search. Since each domain tries both name
  // forms, a plain user entry beats a host-specific site entry.
  for (int d = domain; d >= cf_SYS; --d) {
    const int result = LookupInDomain(table, d, parameter, privilege, count, values);
    if (result != cf_ERR_NOT_FOUND) return result;
  }
  return cf_ERR_NOT_FOUND;
}

}  // namespace basalt::cf

using namespace basalt::cf;

extern "C" {

int cf_init_ex(const char* userName, const char* userDomain) {
  CF_TRACE(tr_MID, "cf_init_ex (\"%s\",\"%s\") called", userName ? userName : "(null)",
           userDomain ? userDomain : "(null)");
  State& s = Module();
  if (s.initialised) {
    CF_ERROR(tr_INFORM_PROGRAMMER, "Re-initialization", "Re-initialization of the cf module attempted.");
    return cf_ERR_REINIT;
  }
  s = State{};
  if (userName) s.userName = qorstr_dup(userName);
  if (userName && userDomain) s.userDomain = qorstr_dup(userDomain);
  {
    // The path strings are copied into `dirs` before this pool drains.
    BFAutoreleasePool pool;
    const char* const keys[3] = {QORSysConfigPathName, QORSiteConfigPathName, QORUserConfigPathName};
    for (int d = 0; d < 3; ++d) {
      BFString* dir = ut_qor_path_with_name(keys[d]);
      s.dirs[d] = dir ? dir->text() : std::string();
    }
  }
  s.privilege = cf_USER_PRIV;
  s.groups = static_cast<BFDictionary*>(BFDictionary::Dictionary()->retain());
  // Set before processClasses, so that cf_ calls made from there pass CheckInit.
  s.initialised = true;
  QORPostLoader::processClasses();
  return 0;
}

int cf_init(const char* userName) {
  CF_TRACE(tr_MID, "cf_init (\"%s\") called", userName ? userName : "(null)");
  return cf_init_ex(userName, nullptr);
}

int cf_term(void) {
  CF_TRACE(tr_MID, "cf_term () called");
  State& s = Module();
  if (!s.initialised) return 0;
  // Streams, names and tables are released before the State is overwritten, which would lose their
  // pointers. Afterwards cf_init_ex may run again.
  for (int d = 0; d < 3; ++d) CloseSlot(d);
  std::free(s.userName);
  std::free(s.userDomain);
  if (s.groups) s.groups->release();
  s = State{};
  return 0;
}

unsigned char cf_is_init(void) { return Module().initialised ? 1 : 0; }

int cf_set_path(int domain, const char* path) {
  CF_TRACE(tr_MID, "cf_set_path (%s, \"%s\") called", DomainName(domain), path ? path : "(null)");
  if (!CheckInit("cf_set_path()")) return cf_ERR_NOT_INIT;
  if (int code = CheckDomain(domain)) return code;
  Module().dirs[domain] = path ? path : "";
  // Drops the slot kept for the old directory. Cached group tables stay, so lookups return the old
  // values until the group is refreshed.
  CloseSlot(domain);
  return 0;
}

const char* cf_path(int domain) {
  CF_TRACE(tr_MID, "cf_path (%s) called", DomainName(domain));
  if (!CheckInit("cf_path()")) return nullptr;
  if (CheckDomain(domain)) return nullptr;
  // Points into the stored string, so it must not be used after cf_set_path for this domain or
  // after cf_term.
  return Module().dirs[domain].c_str();
}

const char* cf_user_name(void) { return Module().userName; }
const char* cf_user_domain(void) { return Module().userDomain; }

int cf_set_perm(int level) {
  CF_TRACE(tr_MID, "cf_set_perm (%s) called", PrivilegeName(level));
  if (!CheckInit("cf_set_perm()")) return cf_ERR_NOT_INIT;
  if (level < cf_USER_PRIV || level > cf_SYS_PRIV) {
    CF_ERROR(tr_INFORM_LOG, "BAD_PRIV", "Invalid permission: %d", level);
    return cf_ERR_BAD_PRIV;
  }
  Module().privilege = level;
  return 0;
}

int cf_get(int domain, const char* group, const char* parameter, int* privilege, int* count, char** values) {
  CF_TRACE(tr_MID, "cf_get (%s, \"%s\", \"%s\", %X, %X, %X) called", DomainName(domain), group ? group : "(null)",
           parameter ? parameter : "(null)", Hex(privilege), Hex(count), Hex(values));
  return Lookup("cf_get()", domain, group, parameter, privilege, count, values, false);
}

int cf_get_from_domain(int domain, const char* group, const char* parameter, int* privilege, int* count,
                       char** values) {
  CF_TRACE(tr_MID, "cf_get_from_domain (%s, \"%s\", \"%s\", %X, %X, %X) called", DomainName(domain),
           group ? group : "(null)", parameter ? parameter : "(null)", Hex(privilege), Hex(count), Hex(values));
  return Lookup("cf_get_from_domain()", domain, group, parameter, privilege, count, values, true);
}

int cf_free(char** values, int count) {
  CF_TRACE(tr_LOW, "cf_free (%x, %d) called.", Hex(values), count);
  if (!CheckInit("cf_free()")) return cf_ERR_NOT_INIT;
  // Frees the strings but not the array, which is the caller's. The nulls make a second call
  // harmless. It has to happen before cf_term, after which CheckInit turns the call away.
  for (int i = 0; values && i < count; ++i) {
    std::free(values[i]);
    values[i] = nullptr;
  }
  return 0;
}

void cf_set_config_caching_in_table(void) {}  // lookups always go through the group tables

int cf_refresh_config_table_for_group(const char* group) {
  if (!CheckInit("cf_refresh_config_table_for_group()")) return cf_ERR_NOT_INIT;
  BFDictionary* fresh = nullptr;
  // The new table is read in full before the cached one is replaced, so a failed refresh leaves
  // the old values in use.
  if (!group || ReadGroup(group, &fresh) != 0) {
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "CF Read Table", "Basalt", "Failed to read cf table for %s",
             group ? group : "(null)");
    return -1;
  }
  Module().groups->setObjectForKey(fresh, group);
  fresh->release();
  return 0;
}

char* tk_get(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (*p && IsSpace(*p)) ++p;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* token = p;
  // A quote counts only at the start of a token: "a b" c gives a b, then c, while a"b stays one
  // token. A pair of quotes with nothing between gives an empty token, not null, and an unclosed
  // quote runs to the end of the text.
  if (*p == '"') {
    token = ++p;
    while (*p && *p != '"') ++p;
  } else {
    while (*p && !IsSpace(*p)) ++p;
  }
  // Steps past the terminator only if there was a delimiter to overwrite; at the end of the text
  // the cursor stays there and the next call returns null.
  if (*p) *p++ = '\0';
  *cursor = p;
  return token;
}

int cf_read_domain_with_table(cf_table_t* table, int domain, const char* group) {
  if (!table) return cf_ERR_FILE_NACCESS;
  // Adds to a table that already exists or creates one, so a caller can gather several domains by
  // passing the same pointer.
  return ReadDomain(table, domain, group);
}

int cf_get_from_domain_with_table(cf_table_t table, int domain, const char* parameter, int* privilege, int* count,
                                  char** values) {
  if (int code = CheckDomain(domain)) return code;
  if (!table || !parameter) return cf_ERR_NOT_FOUND;
  // Looks in this one domain, without falling back to lower ones.
  return LookupInDomain(table, domain, parameter, privilege, count, values);
}

}  // extern "C"
