// The configuration store's module state and the steps its three sources
// share: file names, keys, the table lookup and the entry writer.
#ifndef BASALT_QORCFINTERNAL_H
#define BASALT_QORCFINTERNAL_H

#include <cstdio>
#include <string>
#include <vector>

#include "qorcf.h"
#include "qortrace.h"

class BFDictionary;

#define CF_ERROR(inform, title, ...) tr_error(__FILE__, __LINE__, inform, title, "cf", __VA_ARGS__)
#define CF_TRACE(level, ...) tr_trace(__FILE__, __LINE__, level, __VA_ARGS__)

namespace basalt::cf {

// A line of a configuration file holds at most this many characters.
constexpr int kMaxLine = 8191;

// The file last searched in a domain, kept open for the next search.
struct Slot {
  std::string file;
  FILE* stream = nullptr;
  long start = 0;  // offsets of the entry last found
  long end = 0;
};

struct State {
  bool initialised = false;
  char* userName = nullptr;
  char* userDomain = nullptr;
  std::string dirs[3];
  int privilege = cf_USER_PRIV;
  BFDictionary* groups = nullptr;  // group name -> its table (retained)
  Slot slots[3];
};

State& Module();
void CloseSlot(int domain);

// False after logging "prior to init" for the function named.
bool CheckInit(const char* function);
bool ValidDomain(int domain);  // 0..2
// 0 for a domain 0..2, else cf_ERR_BAD_DOMAIN after its report.
int CheckDomain(int domain);
// CheckDomain, then a null group gives cf_ERR_FILE_NACCESS.
int CheckDomainAndGroup(int domain, const char* group);
// The privilege (SYSTEM in the SYS domain) and the value count of an entry to be
// written: 0, cf_ERR_BAD_PRIV or cf_ERR_BAD_NVALUES.
int CheckEntry(int domain, int& privilege, int count);
const char* DomainName(int domain);
const char* PrivilegeName(int level);     // "cf_USER_PRIV" ...
const char* PrivilegeWord(int level);     // "USER" ...
int PrivilegeFromWord(const char* word);  // -1 when it is not one of the four words
std::string Upper(std::string text);
// "<DOMAIN>.<NAME>" upper-cased.
std::string Key(int domain, const char* name);

// The group's file in a domain, or empty when its name would not fit.
std::string GroupFilePath(int domain, const char* group);

// The group's cached table, read on first use; -1 when no file could be read.
int get_cf_table_for_group(const char* group, BFDictionary** table);

// The lookup of one parameter in a table from the domain down to SYS (ALL as USER).
int LookupInTable(BFDictionary* table, int domain, const char* parameter, int* privilege, int* count, char** values);

// The written form of an entry (ending in a line feed), or cf_ERR_BUFFER_OVERFLOW.
int mk_entry(std::string& out, const char* name, int privilege, int count, const char* const* values);

// Creates the file's folders and an empty file (0664) when they are missing.
int force_file(const std::string& path);

// Reads one physical line of at most kMaxLine characters without its line end; false at the end.
bool ReadLine(FILE* f, std::string& line);
// The tokens of a text (tk_get).
std::vector<std::string> Tokens(std::string text);
// True when the line's last character that is not white space is a
// backslash; `cut` then gets the text before it, else the whole line.
bool Continues(const std::string& line, std::string* cut = nullptr);
bool ReadWhole(const std::string& path, std::string& text);
// A pointer as the traces print it.
unsigned Hex(const void* p);

// Writes a configuration file's new text in one step, keeping its permissions.
int ReplaceWholeFile(const std::string& path, const std::string& text);

}  // namespace basalt::cf

#endif
